#pragma once
#include "core/panel/Alerts.hpp"

#include <ostream>
#include <string>
#include <vector>

// Keeps every alert shown, message and informative text.
class RecordingAlerts final : public Alerts {
public:
    struct Shown {
        std::string message;
        std::string informative;
        bool operator==(const Shown&) const = default;
    };
    void show(const std::string& message, const std::string& informative) override {
        shown.push_back({message, informative});
    }
    std::vector<Shown> shown;
};

inline void PrintTo(const RecordingAlerts::Shown& alert, std::ostream* out) {
    *out << '"' << alert.message << "\" / \"" << alert.informative << '"';
}
