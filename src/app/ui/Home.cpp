#include "app/ui/Home.hpp"

#include "app/ui/Glow.hpp"
#include "app/ui/Group.hpp"
#include "app/ui/Heading.hpp"
#include "app/ui/Ink.hpp"
#include "app/ui/LiveDot.hpp"
#include "app/ui/Notice.hpp"
#include "app/ui/Page.hpp"
#include "app/ui/Pill.hpp"
#include "app/ui/Row.hpp"
#include "app/ui/Switch.hpp"
#include "app/ui/Symbol.hpp"
#include "app/ui/Text.hpp"
#include "core/daemon/KeepAwake.hpp"
#include "core/panel/Model.hpp"
#include "core/panel/PanelTexts.hpp"
#include "kit/time/LocalCalendar.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

namespace {

constexpr qreal logoSide = 72;
constexpr qreal logoShadow = 26;
// The keep-awake row's control, "Set up" and then the switch, for the keyboard.
constexpr char keepAwakePlace[] = "keep awake";

// The 72 px logo: an ember-to-violet disc with its glow and the laptop symbol.
class Logo final : public QWidget {
public:
    explicit Logo(QWidget* parent) : QWidget(parent) {
        const int side = int(logoSide + 2 * pad());
        setFixedSize(side, side);
        // A decoration: its glow lies under the name below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QPainterPath disc;
        disc.addEllipse(QRectF(pad(), pad(), logoSide, logoSide));
        shadow_ = Glow::blurred(disc, Ink::withAlpha(Ink::ember(), 0.4), logoShadow, devicePixelRatioF());
        shadowAt_ = Glow::origin(disc, logoShadow);
    }
    static qreal pad() { return logoShadow; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawImage(shadowAt_, shadow_);
        const QRectF disc(pad(), pad(), logoSide, logoSide);
        QLinearGradient fill(disc.topLeft(), disc.bottomRight());
        fill.setColorAt(0, Ink::ember());
        fill.setColorAt(1, Ink::violet());
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(disc);
        const qreal symbol = 26;
        Symbol::paint(painter, QRectF(disc.center() - QPointF(symbol / 2, symbol / 2), QSizeF(symbol, symbol)),
                      "laptopcomputer", Ink::paper());
    }

private:
    QImage shadow_;
    QPointF shadowAt_;
};

}  // namespace

// The 6 px dot of the sync line.
class SyncDot final : public QWidget {
public:
    explicit SyncDot(QWidget* parent) : QWidget(parent) { setFixedSize(6, 6); }
    void setColour(const QColor& colour) {
        colour_ = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor colour_ = Ink::meta();
};

Home::Home(PanelContext& context, std::function<void()> settings, QWidget* parent)
    : QWidget(parent), context_(context), settings_(std::move(settings)) {
    scroll_ = Page::scrollArea(this);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 44 - int(Logo::pad()), 0, 0);
    column_->setSpacing(0);

    auto* logo = new Logo(content);
    workingDot_ = new LiveDot(9, logo);
    // The logo's top-right corner, 6 px in from each side.
    workingDot_->move(int(Logo::pad() + logoSide - 6 - 9 / 2.0), int(Logo::pad() + 6 - 9 / 2.0));
    column_->addWidget(logo, 0, Qt::AlignHCenter);
    column_->addSpacing(12 - int(Logo::pad()));
    column_->addWidget(new Heading("Vazezi Ruvuru", 22, Ink::paper(), content), 0, Qt::AlignHCenter);
    column_->addSpacing(4);

    // A sync error is shown in full: it wraps inside the groups' insets.
    auto* syncLine = new QHBoxLayout;
    syncLine->setContentsMargins(18, 0, 18, 0);
    syncLine->setSpacing(6);
    syncDot_ = new SyncDot(content);
    syncText_ = wrapping(text("", 12.5, Ink::text3(), content));
    syncLine->addStretch(1);
    syncLine->addWidget(syncDot_, 0, Qt::AlignVCenter);
    syncLine->addWidget(syncText_);
    syncLine->addStretch(1);
    column_->addLayout(syncLine);
    column_->addSpacing(3);
    activity_ = wrapping(text("", 11.5, Ink::dim(), content));
    activity_->setAlignment(Qt::AlignHCenter);
    activity_->setContentsMargins(18, 0, 18, 0);
    column_->addWidget(activity_);
    column_->addSpacing(26);
    column_->addStretch(1);
    scroll_->setWidget(content);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(scroll_);

    Page::redrawOnPublish(context_, this, [this] { later_.request(); });
    redraw();
}

void Home::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Ink::ink());
    Page::paintTopGlow(painter, width(), 360, 320);
}

void Home::redraw() {
    const Panel::State& m = context_.model.state();
    workingDot_->setVisible(m.working);
    syncDot_->setColour(m.joined ? Ink::live() : Ink::meta());
    syncText_->setText(q(PanelTexts::syncLine(m.joined, m.sync)));
    activity_->setText(q(PanelTexts::activityLine(m.working, m.sessionsToday)));
    QPalette palette = activity_->palette();
    palette.setColor(QPalette::WindowText, m.working ? Ink::live() : Ink::dim());
    activity_->setPalette(palette);

    // The groups are built again only when their rows change.
    const Shown shown{setUp_.state().ready, m.joined};
    if (shown_ != shown) {
        shown_ = shown;
        const int scrolled = scroll_->verticalScrollBar()->value();
        auto* groups = new QWidget;
        auto* stack = new QVBoxLayout(groups);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        KeepAwakeParts keepAwake = keepAwakeGroup();
        showKeepAwake(keepAwake);
        stack->addWidget(keepAwake.group);
        stack->addWidget(iPhoneGroup());
        stack->addWidget(actionsGroup());
        Page::swap(*column_, groups_, groups, kept_, this);
        groups_ = groups;
        keepAwake_ = std::move(keepAwake);
        scroll_->verticalScrollBar()->setValue(scrolled);
    } else {
        showKeepAwake(keepAwake_);
    }
}

Home::KeepAwakeParts Home::keepAwakeGroup() {
    KeepAwakeParts parts{.group = new Group("", QString())};
    if (!setUp_.state().ready.value_or(false)) {
        parts.row = new Row({"moon", "Keep awake", QString("One-time setup, asks for your password"), QString("Set up"),
                             false, nullptr, [this] { setUp_.run(); }});
        parts.row->button()->setObjectName(keepAwakePlace);  // the switch takes its place once set up
        parts.group->add(parts.row);
        return parts;
    }
    parts.toggle = new Switch;
    parts.toggle->setObjectName(keepAwakePlace);
    parts.toggle->setPressAsks(true);
    QObject::connect(parts.toggle, &Switch::clicked, this, [this, toggle = parts.toggle] {
        switchKeepAwake(!toggle->isChecked());
    });
    parts.row = new Row({"moon", "Keep awake", QString(), {}, false, parts.toggle, {}});
    parts.group->add(parts.row);
    parts.group->add(hourPicker(parts));
    return parts;
}

void Home::showKeepAwake(const KeepAwakeParts& parts) {
    KeepAwake& lid = context_.lid;
    const SleepSetUp::State& setUp = setUp_.state();
    if (!parts.toggle) {
        parts.group->setNote(q(setUp.failure ? *setUp.failure : PanelTexts::keepAwakeNote(lid.note())));
        // Until the first answer comes; while a set-up runs, a press does nothing.
        parts.row->setEnabled(setUp.ready.has_value());
        return;
    }
    parts.group->setNote(q(PanelTexts::keepAwakeNote(lid.note())));
    const bool active = lid.active();
    std::optional<std::string> until;
    if (auto end = lid.until()) until = context_.calendar.shortTime(*end);
    parts.row->setIcon(active ? "moon.fill" : "moon");
    parts.row->setDetail(q(PanelTexts::keepAwakeDetail(until)));
    parts.toggle->setChecked(active);
    // A session started elsewhere takes the picker away: the keyboard goes to the switch.
    if (active && parts.picker->isAncestorOf(QApplication::focusWidget()))
        parts.toggle->setFocus(Qt::OtherFocusReason);
    parts.group->setShown(parts.picker, !active);
    for (const auto& [hours, button] : parts.hours) {
        button->setChecked(hours == hours_);
        button->setLook(hours == hours_ ? Pill::Look::filled : Pill::Look::outlined);
    }
}

QWidget* Home::hourPicker(KeepAwakeParts& parts) {
    parts.picker = new QWidget;
    auto* row = new QHBoxLayout(parts.picker);
    row->setContentsMargins(50, 10, 0, 10);
    row->setSpacing(8);
    row->addWidget(text("For", 12.5, Ink::text3(), parts.picker));
    // Radio buttons to the keyboard and to assistive technologies: one of them is chosen.
    for (double hours : {1.0, 3.0, 8.0}) {
        auto* button = new Pill(QString::number(int(hours)) + " h", 12.5, QMargins(12, 4, 12, 4),
                                Pill::Look::outlined, parts.picker);
        button->setCheckable(true);
        button->setAutoExclusive(true);
        button->setChecked(hours == hours_);
        button->setAccessibleDescription("Keep awake for");
        QObject::connect(button, &Pill::clicked, this, [this, hours] {
            hours_ = hours;
            later_.request();
        });
        row->addWidget(button);
        parts.hours.emplace_back(hours, button);
    }
    row->addStretch(1);
    return parts.picker;
}

QWidget* Home::iPhoneGroup() {
    auto* group = new Group("", std::nullopt);
    // One place for the keyboard: "Pair an iPhone" takes it from "Unpair iPhone" once that is
    // done, while "Unpair iPhone", which undoes, takes it from no other.
    Row* row;
    if (context_.model.state().joined) {
        group->add(new Row({"iphone", "iPhone", {}, QString("Paired"), false, nullptr, {}}));
        row = new Row({"link", "Unpair iPhone", {}, {}, true, nullptr, [this] { unpair(); }});
    } else {
        row = new Row({"qrcode", "Pair an iPhone", {}, {}, false, nullptr, [this] { context_.showOnboarding(3); }});
    }
    row->button()->setObjectName("iphone");
    group->add(row);
    return group;
}

QWidget* Home::actionsGroup() {
    auto* group = new Group("", std::nullopt);
    group->add(new Row({"gearshape", "Settings", {}, {}, false, nullptr, settings_}));
    group->add(new Row({"sparkles.rectangle.stack", "Set up again", {}, {}, false, nullptr,
                        [this] { context_.showOnboarding(0); }}));
    group->add(new Row({"arrow.down.circle", "Check for Updates\u2026", {}, {}, false, nullptr, context_.checkForUpdates}));
    group->add(new Row({"power", "Quit Vazezi Ruvuru", {}, {}, true, nullptr, context_.quit}));
    return group;
}

// Keep awake starts and stops on a thread of its own and answers on the main loop: a press
// meanwhile does nothing, and the row shows what it did at once; a start's outcome is said (the
// end of the session, or why it did not start), where the keyboard stays on the switch.
void Home::switchKeepAwake(bool on) {
    if (switching_) return;
    switching_ = true;
    const auto answered = [guard = QPointer<Home>(this)](const std::optional<std::string>& outcome) {
        if (!guard) return;
        guard->switching_ = false;
        guard->redraw();
        if (outcome) Notice::say(*guard, q(*outcome), guard->context_.main);
    };
    if (!on) return context_.lid.stop("stopped", [answered] { answered(std::nullopt); });
    context_.lid.start(hours_, [answered, &calendar = context_.calendar](const KeepAwake::Started& started) {
        if (started.until) answered(PanelTexts::keepAwakeDetail(calendar.shortTime(*started.until)));
        else answered(started.note.empty() ? PanelTexts::keepAwakeDetail(std::nullopt) : started.note);
    });
}

// Once the page shows the iPhone's new state: the keyboard is on what took the pressed row's place.
void Home::unpair() {
    context_.model.unpair([guard = QPointer<Home>(this)] {
        if (!guard) return;
        guard->redraw();
        const Panel::State& m = guard->context_.model.state();
        Notice::say(*guard, q(PanelTexts::syncLine(m.joined, m.sync)), guard->context_.main);
    });
}
