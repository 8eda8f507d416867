#pragma once
#include "core/panel/Alerts.hpp"

class QDialog;
class QWidget;

// Alerts as dialogs in the panel's own look: the message, the informative text and one "OK"
// (Return or Escape too); of the window's buttons only close. Raised over other windows; the
// main loop goes on meanwhile. Over the tray's panel, a popup, the alert is a popup above it:
// another window would close the panel, and the keyboard stays with the top popup.
class DialogAlerts final : public Alerts {
public:
    void show(const std::string& message, const std::string& informative) override;
    // The dialog, not yet shown, over `panel` when given; it goes when closed.
    static QDialog* make(const std::string& message, const std::string& informative, QWidget* panel = nullptr);
};
