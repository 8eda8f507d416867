#include "app/ui/Root.hpp"

#include "app/ui/Home.hpp"
#include "app/ui/Ink.hpp"
#include "app/ui/Page.hpp"
#include "app/ui/SettingsView.hpp"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QStackedLayout>

#include <algorithm>

Root::Root(PanelContext& context, std::vector<std::string> path, QWidget* parent)
    : QWidget(parent), path_(std::move(path)) {
    setFixedSize(width, height);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Ink::ink());
    palette.setColor(QPalette::WindowText, Ink::paper());
    palette.setColor(QPalette::ButtonText, Ink::paper());
    setPalette(palette);
    setAutoFillBackground(true);
    stack_ = new QStackedLayout(this);
    home_ = new Home(context, [this] { push("settings"); }, this);
    settings_ = new SettingsView(context, [this] { back(); }, this);
    stack_->addWidget(home_);
    stack_->addWidget(settings_);
    showTop();
    // The panel opens with the keyboard on none of its controls (Qt would pick the first), so no
    // ring shows until Tab is pressed.
    setFocus();
}

void Root::push(const std::string& page) {
    auto* focused = qobject_cast<QAbstractButton*>(window()->focusWidget());
    const bool keyboard = focused && home_->isAncestorOf(focused);
    opener_ = keyboard ? Page::name(*focused) : QString();
    path_.push_back(page);
    showTop();
    if (keyboard && settings_->backButton()) settings_->backButton()->setFocus(Qt::OtherFocusReason);
}

void Root::back() {
    const QWidget* focused = window()->focusWidget();
    const bool keyboard = focused && settings_->isAncestorOf(focused);
    if (!path_.empty()) path_.pop_back();
    showTop();
    if (!keyboard) return;
    const auto controls = Page::controls(home_);
    const auto opener = std::find_if(controls.begin(), controls.end(),
                                     [this](QAbstractButton* control) { return Page::name(*control) == opener_; });
    if (opener != controls.end()) (*opener)->setFocus(Qt::OtherFocusReason);
    else if (!controls.empty()) controls.front()->setFocus(Qt::OtherFocusReason);
}

// Any page on the path shows the settings.
void Root::showTop() {
    stack_->setCurrentWidget(path_.empty() ? static_cast<QWidget*>(home_) : settings_);
}

void Root::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) return QWidget::keyPressEvent(event);
    event->accept();
    window()->close();
}

// Closed, it opens again as new: no control keeps the keyboard.
void Root::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    setFocus();
}
