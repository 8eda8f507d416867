#pragma once
#include <string>

// What the control tools and the status line need of computer-use capture's permissions.
class Permissions {
public:
    struct Grants {
        bool ax = false;      // Accessibility
        bool input = false;   // Input Monitoring
        bool screen = false;  // Screen Recording
        bool operator==(const Grants&) const = default;
    };
    virtual ~Permissions() = default;
    // The permission set as it is now.
    virtual Grants grants() const = 0;
    // Asks the system for "ax", "input" or (any other text) Screen Recording.
    virtual void request(const std::string& which) = 0;
    // Capture's own state, for the status line.
    virtual std::string status() const = 0;
};
