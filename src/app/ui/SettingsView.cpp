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
#include <QVBoxLayout>

#include <utility>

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
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 6, 0, 20);
    column->setSpacing(0);
    column->addWidget(groups());
    column->addStretch(1);
    scroll_->setWidget(content);
    page->addWidget(scroll_);
    Page::redrawOnPublish(context_, this, [this] { later_.request(); });
}

void SettingsView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Ink::ink());
}

// A rescan that starts says so, and one that ends names the row that started it.
void SettingsView::redraw() {
    const Panel::State& m = context_.model.state();
    iPhone_->setValue(q(PanelTexts::iPhoneValue(m.paired, m.sync)));
    capture_->setNote(q(PanelTexts::captureNote(m.captureStatus)));
    for (GrantRow& grant : grants_) grant.show(m.grants);
    const QString rescanTitle = q(PanelTexts::rescanTitle(m.busy));
    if (rescan_->title() == rescanTitle) return;
    rescan_->setTitle(rescanTitle);
    const QString said = m.busy || pressed_.isEmpty() ? rescanTitle : std::exchange(pressed_, {});
    Notice::say(*this, said, context_.main);
}

void SettingsView::rescan(int days, const QString& row) {
    if (!context_.model.state().busy) pressed_ = row;
    context_.model.rescan(days);
}

QWidget* SettingsView::groups() {
    const Panel::State& m = context_.model.state();
    auto* groups = new QWidget;
    auto* column = new QVBoxLayout(groups);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* connection = new Group("CONNECTION", QString("Your iPhone reads your sessions straight from this computer while "
                                                       "both are on the same Wi\u2011Fi, encrypted with a key that "
                                                       "exists only on this computer and your iPhone."));
    iPhone_ = new Row({"iphone", "iPhone", {}, q(PanelTexts::iPhoneValue(m.paired, m.sync)), false, nullptr, {}});
    connection->add(iPhone_);
    connection->add(new Row({"internaldrive", "Stored in", {}, QString("This computer"), false, nullptr, {}}));
    connection->add(new Row({"lock", "Encryption", {}, QString("End-to-end"), false, nullptr, {}}));
    column->addWidget(connection);

    auto* summaries = new Group("SUMMARIES", std::nullopt);
    summaries->add(new Row({"sparkles", "AI summaries", {}, QString("On your iPhone"), false, nullptr, {}}));
    column->addWidget(summaries);

    capture_ = new Group("COMPUTER CAPTURE", q(PanelTexts::captureNote(m.captureStatus)));
    using Grants = Permissions::Grants;
    for (GrantRow::Fields fields :
         {GrantRow::Fields{"accessibility", "Accessibility", "Names the buttons agents use", "Allow\u2026", "ax", &Grants::ax},
          GrantRow::Fields{"keyboard", "Input Monitoring", "Tells agent clicks from yours", "Allow\u2026", "input",
                           &Grants::input},
          GrantRow::Fields{"camera.viewfinder", "Screen Recording", "One picture per agent action", "Allow\u2026",
                           "screen", &Grants::screen}}) {
        grants_.emplace_back(context_, std::move(fields), m.grants);
        capture_->add(grants_.back().row());
    }
    column->addWidget(capture_);

    auto* history = new Group("HISTORY", QString("Reads your agents' logs again, for example after an update."));
    rescan_ = new Row({"arrow.clockwise", q(PanelTexts::rescanTitle(m.busy)), {}, {}, false, nullptr,
                       [this] { rescan(3, q(PanelTexts::rescanTitle(false))); }});
    history->add(rescan_);
    const QString reread = "Re-read 30 days";
    history->add(new Row({"clock.arrow.circlepath", reread, {}, {}, false, nullptr, [this, reread] { rescan(30, reread); }}));
    column->addWidget(history);

    auto* about = new Group("ABOUT", std::nullopt);
    about->add(new Row({"info.circle", "Version", {}, q(context_.version), false, nullptr, {}}));
    about->add(new Row({"hand.raised", "Privacy policy", {}, {}, false, nullptr, context_.openPrivacy}));
    column->addWidget(about);
    return groups;
}
