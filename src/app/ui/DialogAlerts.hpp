#pragma once
#include "core/panel/Alerts.hpp"

class QDialog;

// Alerts as dialogs in the panel's own look: the message, the informative text and one "OK"
// (Return or Escape too); of the window's buttons only close. Raised over other windows; the
// main loop goes on meanwhile.
class DialogAlerts final : public Alerts {
public:
    void show(const std::string& message, const std::string& informative) override;
    // The dialog, not yet shown; it goes when closed.
    static QDialog* make(const std::string& message, const std::string& informative);
};
