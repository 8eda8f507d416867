#include "app/ui/Root.hpp"

#include "app/ui/Home.hpp"
#include "app/ui/Ink.hpp"
#include "app/ui/Page.hpp"
#include "app/ui/SettingsView.hpp"

#include <QKeyEvent>
#include <QStackedLayout>
#include <QTimer>

Root::Root(PanelContext& context, std::vector<std::string> path, QWidget* parent)
    : QWidget(parent), context_(context), path_(std::move(path)) {
    setFixedSize(width, height);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Ink::ink());
    palette.setColor(QPalette::WindowText, Ink::paper());
    palette.setColor(QPalette::ButtonText, Ink::paper());
    setPalette(palette);
    setAutoFillBackground(true);
    stack_ = new QStackedLayout(this);
    home_ = new Home(context, [this] { push("settings"); }, this);
    stack_->addWidget(home_);
    showTop();
}

void Root::push(const std::string& page) {
    path_.push_back(page);
    showTop();
}

void Root::back() {
    if (!path_.empty()) path_.pop_back();
    showTop();
}

// Any page on the path shows the settings. Its heading takes the keyboard (without a ring, so a
// pointer's user sees nothing of it): first as the page's own, which the stack hands the keyboard
// to from the page it hides, else (the keyboard was elsewhere) once the page shows.
// The settings page is made as it opens and goes as it closes: a screen reader that looked at it
// while it was hidden keeps it as not visible (Qt tells it only that it shows), and its review
// would pass over everything on it.
void Root::showTop() {
    if (!path_.empty() && !settings_) {
        settings_ = new SettingsView(context_, [this] { back(); }, this);
        stack_->addWidget(settings_);
    }
    QWidget* top = path_.empty() ? static_cast<QWidget*>(home_) : settings_;
    Page::enter(top);
    stack_->setCurrentWidget(top);
    Page::enter(top);
    if (path_.empty() && settings_) {
        // Out of the tree at once, though its back arrow may still be running.
        stack_->removeWidget(settings_);
        settings_->hide();
        settings_->setParent(nullptr);
        settings_->deleteLater();
        settings_ = nullptr;
    }
}

void Root::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) return QWidget::keyPressEvent(event);
    event->accept();
    window()->close();
}

// Opened, or opened again, it says where it is. A window that is not active yet hands the
// keyboard to the heading once it is, after it has said that it opened; a popup is active as soon
// as it shows, but says that it opened only once its children are shown: its heading takes the
// keyboard on the next turn of the loop.
void Root::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!isActiveWindow()) return Page::enter(stack_->currentWidget());
    QTimer::singleShot(0, this, [this] {
        if (isVisible()) Page::enter(stack_->currentWidget());
    });
}

