#include "app/ui/SettingsView.hpp"

#include "app/ui/Chrome.hpp"
#include "app/ui/Group.hpp"
#include "app/ui/Page.hpp"
#include "app/ui/Ink.hpp"
#include "app/ui/Notice.hpp"
#include "app/ui/Row.hpp"
#include "app/ui/Text.hpp"
#include "core/panel/Model.hpp"
#include "core/panel/PanelTexts.hpp"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

SettingsView::SettingsView(PanelContext& context, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), context_(context) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* chrome = new Chrome(std::move(dismiss), "Settings", this);
    back_ = chrome->backButton();
    page->addWidget(chrome);
    scroll_ = Page::scrollArea(this);
    auto* content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 6, 0, 20);
    column_->setSpacing(0);
    column_->addStretch(1);
    scroll_->setWidget(content);
    page->addWidget(scroll_);
    Page::redrawOnPublish(context_, this, [this] { later_.request(); });
    redraw();
}

void SettingsView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Ink::ink());
}

// A rescan that starts or ends changes its row in place, so that the keyboard stays where it is,
// and says so.
void SettingsView::redraw() {
    const Panel::State& m = context_.model.state();
    const QString rescanTitle = q(PanelTexts::rescanTitle(m.busy));
    const bool rescanChanged = rescan_ && rescan_->title() != rescanTitle;
    const Shown shown{m.paired, m.grants, m.sync, m.captureStatus};
    if (shown_ != shown) {
        shown_ = shown;
        build(m);
    } else if (rescanChanged) {
        rescan_->setTitle(rescanTitle);
    }
    if (rescanChanged) Notice::say(*this, rescanTitle, context_.main);
}

void SettingsView::build(const Panel::State& m) {
    auto* groups = new QWidget;
    auto* column = new QVBoxLayout(groups);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* connection = new Group("CONNECTION", QString("Your iPhone reads your sessions straight from this computer while "
                                                       "both are on the same Wi\u2011Fi, encrypted with a key that "
                                                       "exists only on this computer and your iPhone."));
    connection->add(new Row({"iphone", "iPhone", {}, q(PanelTexts::iPhoneValue(m.paired, m.sync)), false, nullptr, {}}));
    connection->add(new Row({"internaldrive", "Stored in", {}, QString("This computer"), false, nullptr, {}}));
    connection->add(new Row({"lock", "Encryption", {}, QString("End-to-end"), false, nullptr, {}}));
    column->addWidget(connection);

    auto* summaries = new Group("SUMMARIES", std::nullopt);
    summaries->add(new Row({"sparkles", "AI summaries", {}, QString("On your iPhone"), false, nullptr, {}}));
    column->addWidget(summaries);

    auto* capture = new Group("COMPUTER CAPTURE", q(PanelTexts::captureNote(m.captureStatus)));
    capture->add(Page::grantRow(context_, "accessibility", "Accessibility", "Names the buttons agents use", m.grants.ax,
                                "Allow\u2026", "ax"));
    capture->add(Page::grantRow(context_, "keyboard", "Input Monitoring", "Tells agent clicks from yours", m.grants.input,
                                "Allow\u2026", "input"));
    capture->add(Page::grantRow(context_, "camera.viewfinder", "Screen Recording", "One picture per agent action",
                                m.grants.screen, "Allow\u2026", "screen"));
    column->addWidget(capture);

    auto* history = new Group("HISTORY", QString("Reads your agents' logs again, for example after an update."));
    rescan_ = new Row({"arrow.clockwise", q(PanelTexts::rescanTitle(m.busy)), {}, {}, false, nullptr,
                       [this] { context_.model.rescan(3); }});
    history->add(rescan_);
    history->add(new Row({"clock.arrow.circlepath", "Re-read 30 days", {}, {}, false, nullptr,
                          [this] { context_.model.rescan(30); }}));
    column->addWidget(history);

    auto* about = new Group("ABOUT", std::nullopt);
    about->add(new Row({"info.circle", "Version", {}, q(context_.version), false, nullptr, {}}));
    about->add(new Row({"hand.raised", "Privacy policy", {}, {}, false, nullptr, context_.openPrivacy}));
    column->addWidget(about);

    const int scrolled = scroll_->verticalScrollBar()->value();
    Page::swap(*column_, groups_, groups, kept_, this);
    groups_ = groups;
    scroll_->verticalScrollBar()->setValue(scrolled);
}
