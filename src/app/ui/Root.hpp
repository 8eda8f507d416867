#pragma once
#include "app/ui/PanelContext.hpp"

#include <QWidget>

#include <string>
#include <vector>

class Home;
class QStackedLayout;
class SettingsView;

// The panel: home and settings as a two-page stack, 360 x 660 on black, one path per host
// (the tray's popup and the panel window each make their own). Escape closes it. Each time it
// shows and each time the page changes, the keyboard goes to the page's heading.
class Root final : public QWidget {
public:
    static constexpr int width = 360;
    static constexpr int height = 660;

    Root(PanelContext& context, std::vector<std::string> path = {}, QWidget* parent = nullptr);

    const std::vector<std::string>& path() const { return path_; }
    void push(const std::string& page);
    void back();
    Home* home() const { return home_; }
    // While it shows, else null.
    SettingsView* settings() const { return settings_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showTop();

    PanelContext& context_;
    std::vector<std::string> path_;
    QStackedLayout* stack_;
    Home* home_;
    SettingsView* settings_ = nullptr;
};
