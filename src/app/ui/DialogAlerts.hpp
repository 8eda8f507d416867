#pragma once
#include "core/panel/Alerts.hpp"

// Alerts as Qt message boxes, raised over other windows; the main loop goes on meanwhile.
class DialogAlerts final : public Alerts {
public:
    void show(const std::string& message, const std::string& informative) override;
};
