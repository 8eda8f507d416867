#pragma once
#include "app/ui/Page.hpp"
#include "app/ui/PanelContext.hpp"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class LiveDot;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class SyncDot;

// The panel's home page: the logo (with a live dot while an agent works), the sync and
// activity lines, and the keep-awake, iPhone and actions groups. Redrawn whenever the model
// publishes.
class Home final : public QWidget {
public:
    Home(PanelContext& context, std::function<void()> settings, QWidget* parent = nullptr);

    // Whether keep awake is set up: absent until the first answer, asked once per page.
    std::optional<bool> ready() const { return ready_; }
    double hours() const { return hours_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void redraw();
    QWidget* keepAwakeGroup();
    QWidget* iPhoneGroup();
    QWidget* actionsGroup();
    QWidget* hourPicker();
    void switchKeepAwake(bool on);

    PanelContext& context_;
    std::function<void()> settings_;
    std::optional<bool> ready_;
    double hours_ = 3.0;
    bool lidBusy_ = false;  // a prompt or the lid's programs are running
    bool setUpFailed_ = false;  // the last set-up answered no
    Page::RedrawLater later_{this, [this] { redraw(); }};
    std::string shown_;  // what the groups were built from
    LiveDot* workingDot_;
    SyncDot* syncDot_;
    QLabel* syncText_;
    QLabel* activity_;
    QScrollArea* scroll_;
    QWidget* groups_ = nullptr;
    QVBoxLayout* column_;
};
