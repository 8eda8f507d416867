#pragma once
#include "app/ui/Page.hpp"
#include "app/ui/PanelContext.hpp"
#include "app/ui/SleepSetUp.hpp"

#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class Group;
class LiveDot;
class Pill;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class Row;
class Switch;
class SyncDot;

// The panel's home page: the logo (with a live dot while an agent works), the sync and
// activity lines, and the keep-awake, iPhone and actions groups. Redrawn whenever the model
// publishes: a group is built again only when its rows change, and what changes within them
// changes in place, so that the keyboard stays on what it is on and a screen reader, which says
// again a control that takes the keyboard, says nothing twice. The outcome of what the user
// switched, set up or unpaired is said.
class Home final : public QWidget {
public:
    Home(PanelContext& context, std::function<void()> settings, QWidget* parent = nullptr);

    // Whether keep awake is set up: absent until the first answer, asked once per page.
    std::optional<bool> ready() const { return setUp_.state().ready; }
    double hours() const { return hours_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the groups are built from: whether keep awake is set up (nothing until the system
    // answered) and whether a phone is joined. The rest changes in place.
    struct Shown {
        std::optional<bool> ready;
        bool joined;
        bool operator==(const Shown&) const = default;
    };
    // The keep-awake group's parts that change in place.
    struct KeepAwakeParts {
        Group* group = nullptr;
        Row* row = nullptr;
        Switch* toggle = nullptr;  // once set up
        QWidget* picker = nullptr;
        std::vector<std::pair<double, Pill*>> hours;
    };

    void redraw();
    KeepAwakeParts keepAwakeGroup();
    // What the keep-awake group shows within its rows.
    void showKeepAwake(const KeepAwakeParts& parts);
    QWidget* hourPicker(KeepAwakeParts& parts);
    QWidget* iPhoneGroup();
    QWidget* actionsGroup();
    void switchKeepAwake(bool on);
    void unpair();

    PanelContext& context_;
    std::function<void()> settings_;
    SleepSetUp setUp_{context_, this, [this] { redraw(); }};
    double hours_ = 3.0;
    bool switching_ = false;  // keep awake has not answered the switch yet
    Page::RedrawLater later_{this, [this] { redraw(); }};
    Page::KeptFocus kept_;
    std::optional<Shown> shown_;
    KeepAwakeParts keepAwake_;
    LiveDot* workingDot_;
    SyncDot* syncDot_;
    QLabel* syncText_;
    QLabel* activity_;
    QScrollArea* scroll_;
    QWidget* groups_ = nullptr;
    QVBoxLayout* column_;
};
