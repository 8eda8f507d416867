#pragma once
#include "app/ui/Page.hpp"
#include "app/ui/PanelContext.hpp"
#include "app/ui/SleepSetUp.hpp"
#include "kit/time/Time.hpp"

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
    std::optional<bool> ready() const { return setUp_.state().ready; }
    double hours() const { return hours_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the groups show: they are built again only when it changed.
    struct Shown {
        double hours;
        SleepSetUp::State setUp;
        bool switching, joined, active;
        std::optional<Date> until;
        std::string note;
        bool operator==(const Shown&) const = default;
    };

    void redraw();
    QWidget* keepAwakeGroup();
    QWidget* iPhoneGroup();
    QWidget* actionsGroup();
    QWidget* hourPicker();
    void switchKeepAwake(bool on);

    PanelContext& context_;
    std::function<void()> settings_;
    SleepSetUp setUp_{context_, this, [this] { redraw(); }};
    double hours_ = 3.0;
    bool switching_ = false;  // keep awake has not answered the switch yet
    Page::RedrawLater later_{this, [this] { redraw(); }};
    Page::KeptFocus kept_;
    std::optional<Shown> shown_;
    LiveDot* workingDot_;
    SyncDot* syncDot_;
    QLabel* syncText_;
    QLabel* activity_;
    QScrollArea* scroll_;
    QWidget* groups_ = nullptr;
    QVBoxLayout* column_;
};
