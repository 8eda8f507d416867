#include "app/ui/Onboarding.hpp"

#include "app/ui/OnboardingView.hpp"
#include "app/ui/Page.hpp"
#include "app/ui/TopWindow.hpp"
#include "core/panel/Model.hpp"
#include "platform/Log.hpp"
#include "platform/files/Defaults.hpp"

#include <QEvent>
#include <QLayout>

#include <nlohmann/json.hpp>

// Hides its content while minimised, so the welcome's animation stops there too.
class Onboarding::Window final : public QWidget {
public:
    Window() { TopWindow::dress(*this, QSize(Onboarding::width, Onboarding::height)); }
    // The new content has the keyboard before the old goes, which would hand it to whatever follows.
    void setContent(QWidget* content) {
        QWidget* old = content_;
        if (old) layout()->removeWidget(old);
        content_ = content;
        layout()->addWidget(content_);
        content_->show();
        Page::enter(content_);
        if (old) {
            old->hide();
            old->deleteLater();
        }
    }

protected:
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange && content_)
            content_->setVisible(!(windowState() & Qt::WindowMinimized));
    }

private:
    QWidget* content_ = nullptr;
};

Onboarding::Onboarding(PanelContext& context, Defaults& defaults, Log& log, std::string profile)
    : context_(context), defaults_(defaults), log_(log), doneKey_(doneKey(profile)) {
    // The code on the clipboard goes once it has served or died.
    context_.model.observe([this] {
        const Panel::State& m = context_.model.state();
        if (m.joined || !m.paired) clipboard_.clear();
        return true;
    });
}

Onboarding::~Onboarding() = default;

bool Onboarding::done() const {
    const auto value = defaults_.get(doneKey_);
    return value && value->is_boolean() && value->get<bool>();
}

QWidget* Onboarding::window() const {
    return window_.get();
}

void Onboarding::show(int step) {
    if (!window_) window_ = std::make_unique<Window>();
    view_ = new OnboardingView(context_, step,
                               {.close = [this] { window_->close(); },
                                .finish =
                                    [this] {
                                        if (!defaults_.set(doneKey_, true))
                                            log_.write("RevedOzovez: could not save that the first run is finished; "
                                                       "its window comes back at the next start");
                                    }},
                               clipboard_);
    window_->setContent(view_);
    TopWindow::centre(*window_);
    TopWindow::bringForward(*window_);
    Page::enter(view_);
}
