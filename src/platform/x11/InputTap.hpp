#pragma once
#include <cstdint>
#include <functional>
#include <string>

// One input event as the desktop saw it. Listen-only: nothing is grabbed or held back.
struct InputEvent {
    enum class Type { leftDown, rightDown, keyDown, scroll, moved, dragged };
    Type type = Type::moved;
    // Made by another program rather than a device.
    bool synthetic = false;
    // The program that made it; 0 for a device's own or when unknown.
    std::int32_t sender = 0;
    // Where the pointer was, in screen pixels.
    double x = 0, y = 0;
    // For a synthesised key: its characters without modifiers ("" when none) and the held
    // modifiers. A device's keys carry nothing but their type and time.
    std::string characters;
    bool cmd = false, ctrl = false, alt = false;
};

// The desktop's input, as a listener.
class InputTap {
public:
    using Sink = std::function<void(const InputEvent&)>;
    virtual ~InputTap() = default;
    // Input can be listened to on this desktop. Any thread.
    virtual bool available() const = 0;
    // Starts listening; events arrive on a thread of the tap. False when it cannot start.
    [[nodiscard]] virtual bool start(Sink sink) = 0;
};
