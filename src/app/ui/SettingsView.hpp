#pragma once
#include "app/ui/Page.hpp"
#include "app/ui/PanelContext.hpp"
#include "core/daemon/Permissions.hpp"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QScrollArea;
class QVBoxLayout;
class Row;
namespace Panel {
struct State;
}

// The settings page: connection facts, summaries, the capture permissions, the log rescans
// and the version, under a header with a back arrow.
class SettingsView final : public QWidget {
public:
    SettingsView(PanelContext& context, std::function<void()> dismiss, QWidget* parent = nullptr);
    QWidget* backButton() const { return back_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the page's groups show: they are built again only when it changed (a rescan changes
    // its row alone).
    struct Shown {
        bool paired;
        Permissions::Grants grants;
        std::string sync, captureStatus;
        bool operator==(const Shown&) const = default;
    };

    void redraw();
    void build(const Panel::State& m);

    PanelContext& context_;
    QWidget* back_;
    QScrollArea* scroll_;
    QVBoxLayout* column_;
    QWidget* groups_ = nullptr;
    Row* rescan_ = nullptr;
    Page::RedrawLater later_{this, [this] { redraw(); }};
    Page::KeptFocus kept_;
    std::optional<Shown> shown_;
};
