#pragma once
#include <string>

// Tells the user an outcome in a small dialog with one button; returns at once.
class Alerts {
public:
    virtual ~Alerts() = default;
    virtual void show(const std::string& message, const std::string& informative) = 0;
};
