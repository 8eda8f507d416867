#include "app/ui/OnboardingView.hpp"

#include "app/ui/AccessibleApplication.hpp"
#include "app/ui/Group.hpp"
#include "app/ui/Heading.hpp"
#include "app/ui/Page.hpp"
#include "app/ui/Ink.hpp"
#include "app/ui/LiveDot.hpp"
#include "app/ui/Motion.hpp"
#include "app/ui/Notice.hpp"
#include "app/ui/Pill.hpp"
#include "app/ui/Row.hpp"
#include "app/ui/SecretClipboard.hpp"
#include "app/ui/Spinner.hpp"
#include "app/ui/Symbol.hpp"
#include "app/ui/Text.hpp"
#include "app/ui/WelcomeHero.hpp"
#include "core/daemon/Daemon.hpp"
#include "core/panel/Model.hpp"
#include "core/panel/PanelTexts.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QScrollArea>

#include <algorithm>
#include <utility>

namespace {

// The three capsules of the progress bar, filled up to the step.
class Progress final : public QWidget {
public:
    Progress(int step, QWidget* parent) : QWidget(parent), step_(step) { setFixedHeight(3); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const qreal each = (width() - 12) / 3.0;
        for (int i = 1; i <= 3; ++i) {
            painter.setBrush(step_ >= i ? Ink::paper() : Ink::hairline());
            painter.drawRoundedRect(QRectF((i - 1) * (each + 6), 0, each, 3), 1.5, 1.5);
        }
    }

private:
    int step_;
};

// The pairing code, 280 x 280 with hard pixel edges, on white with 14 px around it. When a large
// font leaves the page less room, the code gives up height first (down to 200 px), so the texts
// below it stay in view.
class Code final : public QWidget {
public:
    static constexpr int side = 308;

    explicit Code(QImage image) : image_(std::move(image)) {
        AccessibleApplication::present(*this, QAccessible::Graphic, "Pairing code");
        setMinimumSize(side, 200);
        setMaximumSize(side, side);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
    }
    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal each = std::min(width(), height());
        const QRectF box((width() - each) / 2, (height() - each) / 2, each, each);
        QPainterPath card;
        card.addRoundedRect(box, 16, 16);
        painter.fillPath(card, Qt::white);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(box.adjusted(14, 14, -14, -14), image_);
    }

private:
    QImage image_;
};

// A picture of the welcome over the first step, fading out; it takes no clicks and goes when
// it has faded.
class FadeOut final : public QWidget {
public:
    FadeOut(QPixmap picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(parent->rect());
        fade_.setStartValue(0.0);
        fade_.setEndValue(1.0);
        fade_.setDuration(350);
        QObject::connect(&fade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
        QObject::connect(&fade_, &QVariantAnimation::finished, this, [this] {
            hide();
            deleteLater();
        });
        show();
        raise();
        fade_.start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(OnboardingView::leavingOpacity(fade_.currentTime() / 1000.0));
        painter.drawPixmap(0, 0, picture_);
    }

private:
    QPixmap picture_;
    QVariantAnimation fade_;
};

QLabel* centred(const QString& content, qreal pixels, const QColor& colour, QWidget* parent) {
    QLabel* label = wrapping(text(content, pixels, colour, parent));
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// A step's title: 24 px, centred, wrapping.
QLabel* centredHeading(const QString& title, QWidget* parent) {
    QLabel* heading = wrapping(new Heading(title, 24, Ink::paper(), parent));
    heading->setAlignment(Qt::AlignHCenter);
    return heading;
}

QWidget* padded(QWidget* inner, QMargins margins) {
    auto* outer = new QWidget;
    auto* layout = new QVBoxLayout(outer);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    layout->addWidget(inner);
    return outer;
}

}  // namespace

OnboardingView::OnboardingView(PanelContext& context, int step, Actions actions, SecretClipboard& clipboard,
                               QWidget* parent)
    : QWidget(parent), context_(context), actions_(std::move(actions)), clipboard_(clipboard), step_(step) {
    setFixedSize(WelcomeHero::width, WelcomeHero::height);
    // It takes Return for the default button when no control has the keyboard; Tab passes it by.
    setFocusPolicy(Qt::ClickFocus);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    Page::redrawOnPublish(context_, this, [this] { later_.request(); });
    redraw();
    if (step_ == 3) startPairing();
}

void OnboardingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Ink::ink());
    if (step_ != 0) Page::paintTopGlow(painter, width(), 420, 420);
}

void OnboardingView::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return QWidget::keyPressEvent(event);
    if (step_ == 0) hero_->press();
    else if (step_ < 3) advance();
}

void OnboardingView::advance() {
    goTo(step_ + 1);
}

qreal OnboardingView::leavingOpacity(double seconds) {
    return 1 - Motion::easeOut(std::clamp(seconds / 0.35, 0.0, 1.0));
}

// Only leaving the welcome is animated; the footer's steps change at once.
void OnboardingView::goTo(int step) {
    QPixmap welcome;
    if (step_ == 0 && step != 0 && content_) welcome = content_->grab();
    step_ = step;
    redraw();
    if (!welcome.isNull()) leaving_ = new FadeOut(welcome, this);
    if (step_ == 3) startPairing();
}

bool OnboardingView::markShown() const {
    return context_.markShown && context_.markShown();
}

void OnboardingView::redraw() {
    const Panel::State& m = context_.model.state();
    // A code that went without its phone joining (the pairing was removed elsewhere) is an
    // error the page says, not a code it keeps waiting for.
    if (m.qr) hadCode_ = true;
    else if (hadCode_ && !m.joined && !pairing_) {
        hadCode_ = false;
        pairError_ = m.sync;
    }
    const Shown shown{step_, m.joined, pairing_, setUp_.state().ready, m.qr, pairError_, markShown()};
    if (shown_ == shown) return showInPlace();
    const bool samePage = shown_ && shown_->step == step_;
    shown_ = shown;
    const QString pairingWords = std::exchange(pairingWords_, {});
    grants_.clear();
    stepGroup_ = nullptr;
    next_ = nullptr;
    QWidget* next;
    if (step_ == 0) {
        hero_ = new WelcomeHero([this] { goTo(1); });
        next = hero_;
    } else {
        hero_ = nullptr;
        next = frame();
    }
    showInPlace();
    // A new step opens on its heading, so that a screen reader says where the user is.
    Page::swap(*layout_, std::exchange(content_, next), next, kept_, this,
               samePage ? Page::Focus::kept : Page::Focus::enter);
    // The pairing page moved on by itself (a code came, the phone joined): the keyboard stayed.
    if (samePage && pairingWords_ != pairingWords && !pairingWords_.isEmpty())
        Notice::say(*this, pairingWords_, context_.main);
    update();
}

void OnboardingView::showInPlace() {
    const Panel::State& m = context_.model.state();
    for (GrantRow& grant : grants_) grant.show(m.grants);
    const SleepSetUp::State& setUp = setUp_.state();
    if (step_ == 1) {
        const auto note = PanelTexts::permissionsNote(m.grants);
        stepGroup_->setNote(note ? std::optional(q(*note)) : std::nullopt);
    } else if (step_ == 2) {
        // Beside the note, which stays.
        stepGroup_->setFailure(setUp.failure ? std::optional(q(*setUp.failure)) : std::nullopt);
    }
    if (!next_) return;
    const std::string label = PanelTexts::footerLabel(step_, m.grants, setUp.ready.value_or(false), m.joined);
    next_->setLabel(q(label));
    next_->setLook(label == "Continue" || label == "Done" ? Pill::Look::filled : Pill::Look::outlined);
}

QWidget* OnboardingView::frame() {
    auto* frame = new QWidget;
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 36, 0, 30);
    column->setSpacing(0);
    column->addWidget(padded(new Progress(step_, nullptr), QMargins(40, 0, 40, 0)));
    column->addSpacing(28);
    if (step_ < 3) {
        // The page scrolls rather than squeeze onto the footer when a large font makes it taller;
        // the pairing page makes room by shrinking its code instead.
        QScrollArea* page = Page::scrollArea(frame);
        page->setWidget(step_ == 1 ? permissions() : keepAwake());
        page->widget()->setAutoFillBackground(false);
        column->addWidget(page, 1);
    } else {
        column->addWidget(pairing(), 1);
    }
    column->addWidget(padded(footer(), QMargins(40, 0, 40, 0)));
    return frame;
}

QWidget* OnboardingView::heading(const QString& title, const QString& subtitle) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(50, 18, 50, 26);
    column->setSpacing(10);
    column->addWidget(centredHeading(title, box));
    column->addWidget(centred(subtitle, 13, Ink::text3(), box));
    return box;
}

QWidget* OnboardingView::stepPage(const QString& title, const QString& subtitle, QWidget* group) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(heading(title, subtitle));
    column->addWidget(padded(group, QMargins(40 - 18, 0, 40 - 18, 0)));
    column->addStretch(1);
    return page;
}

QWidget* OnboardingView::permissions() {
    const Permissions::Grants& grants = context_.model.state().grants;
    stepGroup_ = new Group("", std::nullopt);
    using Grants = Permissions::Grants;
    for (GrantRow::Fields fields :
         {GrantRow::Fields{"accessibility", "Accessibility", "Names the buttons and fields agents use", "Allow", "ax",
                           &Grants::ax},
          GrantRow::Fields{"camera.viewfinder", "Screen Recording", "One picture per agent action, for the quobel",
                           "Allow", "screen", &Grants::screen},
          GrantRow::Fields{"keyboard", "Input Monitoring", "Tells agent clicks apart from yours", "Allow", "input",
                           &Grants::input}}) {
        grants_.emplace_back(context_, std::move(fields), grants);
        stepGroup_->add(grants_.back().row());
    }
    return stepPage("Permissions", "So Vazezi Ruvuru can see what agents do in your apps, including computer use. Your "
                                   "own clicks and typing are never recorded.",
                    stepGroup_);
}

QWidget* OnboardingView::keepAwake() {
    const SleepSetUp::State& setUp = setUp_.state();
    const bool ready = setUp.ready.value_or(false);
    std::optional<QString> note;
    if (!ready)
        note = "Setting it up shows the system's administrator dialog once, to allow switching sleep off. Vazezi "
               "Ruvuru never sees your password.";
    stepGroup_ = new Group("", note);
    if (ready) {
        stepGroup_->add(new Row({"moon.fill", PanelTexts::keepAwakeReady,
                                 q(PanelTexts::keepAwakeReadyDetail(markShown())), {}, false,
                                 new SymbolView("checkmark.circle.fill", 16, Ink::live()), {}}));
    } else {
        auto* setUpPill = new Pill("Set up", 12, QMargins(10, 4, 10, 4), Pill::Look::outlined);
        // Until the first answer comes; while a set-up runs, a press does nothing.
        setUpPill->setEnabled(setUp.ready.has_value());
        QObject::connect(setUpPill, &Pill::clicked, this, [this] { setUp_.run(); });
        stepGroup_->add(new Row({"moon", "Keep awake", QString("One-time setup, asks for your password"), {}, false,
                                 setUpPill, {}}));
    }
    return stepPage("Keep awake", "Optional. Lets agents keep running with the lid closed. Turns off on a timer, on low "
                                  "battery, or if the computer gets hot.",
                    stepGroup_);
}

QWidget* OnboardingView::pairing() {
    const Panel::State& m = context_.model.state();
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(centredHeading(m.joined ? "iPhone paired" : "Pair your iPhone", page));

    QImage code;
    if (m.qr) {
        if (auto png = Daemon::qrPNG(*m.qr))
            code = QImage::fromData(reinterpret_cast<const uchar*>(png->data()), int(png->size()), "PNG");
    }
    switch (PanelTexts::pairingState(m.joined, !code.isNull(), pairError_.has_value())) {
    case PanelTexts::PairingState::joined: {
        column->addSpacing(30 - 14);
        column->addWidget(new SymbolView("checkmark.circle.fill", 64, Ink::live(), page), 0, Qt::AlignHCenter);
        pairingWords_ = q(PanelTexts::joinedText(markShown()));
        column->addWidget(padded(centred(pairingWords_, 13, Ink::text3(), nullptr), QMargins(50, 0, 50, 0)));
        if (pairError_)
            column->addWidget(padded(centred(q(*pairError_), 13, Ink::fail(), nullptr), QMargins(40, 0, 40, 0)));
        auto* different = new TextButton("Pair a different iPhone", 12, Ink::text2(), page);
        different->setDestructive(true);  // it unpairs
        QObject::connect(different, &TextButton::clicked, this, [this] { replacePairing(); });
        column->addWidget(different, 0, Qt::AlignHCenter);
        break;
    }
    case PanelTexts::PairingState::code: {
        pairingWords_ = "Open Vazezi Ruvuru on your iPhone and scan this.\nKeep both on the same Wi\u2011Fi.";
        column->addWidget(padded(centred(pairingWords_, 13, Ink::text3(), nullptr), QMargins(50, 0, 50, 0)));
        column->addWidget(new Code(code), 0, Qt::AlignHCenter);
        auto* waiting = new QWidget(page);
        auto* row = new QHBoxLayout(waiting);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(new LiveDot(7, waiting), 0, Qt::AlignVCenter);
        row->addWidget(text("Waiting for your iPhone\u2026", 13, Ink::paper(), waiting));
        column->addWidget(waiting, 0, Qt::AlignHCenter);
        column->addWidget(centred("The code carries your encryption key. Don't share it.", 11, Ink::dim(), page));
        auto* copy = new TextButton("Copy code", 11, Ink::text3(), page);
        QObject::connect(copy, &TextButton::clicked, this, [this, payload = q(*m.qr)] { clipboard_.put(payload); });
        column->addWidget(copy, 0, Qt::AlignHCenter);
        break;
    }
    case PanelTexts::PairingState::error: {
        pairingWords_ = q(*pairError_);
        column->addWidget(padded(centred(pairingWords_, 13, Ink::fail(), nullptr), QMargins(40, 30 - 14, 40, 0)));
        auto* again = new Pill("Try again", 12, QMargins(10, 4, 10, 4), Pill::Look::outlined, page);
        QObject::connect(again, &Pill::clicked, this, [this] { startPairing(); });
        column->addWidget(again, 0, Qt::AlignHCenter);
        break;
    }
    case PanelTexts::PairingState::making:
        column->addSpacing(60 - 14);
        column->addWidget(new Spinner(16, page), 0, Qt::AlignHCenter);
        pairingWords_ = "Making a code\u2026";
        column->addWidget(centred(pairingWords_, 13, Ink::text3(), page));
        break;
    }
    column->addStretch(1);
    return page;
}

QWidget* OnboardingView::footer() {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    if (step_ >= 2) {
        auto* back = new TextButton("Back", 13, Ink::text3(), bar);
        QObject::connect(back, &TextButton::clicked, this, [this] { goTo(step_ - 1); });
        row->addWidget(back);
    }
    row->addStretch(1);
    // Its label and look are shown in place.
    next_ = new Pill({}, 14, QMargins(22, 9, 22, 9), Pill::Look::outlined, bar, QFont::Medium);
    next_->setObjectName(Page::forward);  // one place for the keyboard, whatever it says
    QObject::connect(next_, &Pill::clicked, this, [this] {
        if (step_ < 3) return advance();
        actions_.finish();
        actions_.close();
    });
    row->addWidget(next_);
    return bar;
}

void OnboardingView::startPairing() {
    pairError_.reset();
    const Panel::State& m = context_.model.state();
    if (m.qr || m.joined || pairing_) return later_.request();
    makePairing();
}

// A new pairing replaces the joined one in one step, so a refusal leaves that one in place.
void OnboardingView::replacePairing() {
    pairError_.reset();
    if (pairing_) return later_.request();
    makePairing();
}

void OnboardingView::makePairing() {
    pairing_ = true;
    later_.request();
    const auto ended = [guard = QPointer<OnboardingView>(this)](std::optional<std::string> why) {
        if (!guard) return;
        guard->pairing_ = false;
        const Panel::State& now = guard->context_.model.state();
        if (why) guard->pairError_.emplace(std::move(*why));
        else if (!now.qr && !now.joined) guard->pairError_ = now.sync;
        guard->redraw();
    };
    context_.model.pair([ended] { ended(std::nullopt); }, ended);
}
