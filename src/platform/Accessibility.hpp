#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// One element of another application's accessibility tree, as capture reads it. Texts come
// as the application gives them; capture applies its own cut.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;
    // The role in capture's stored vocabulary ("AXButton", "AXTextField", ...); absent when
    // the application does not answer.
    virtual std::optional<std::string> role() const = 0;
    // A password field: nothing of its text is ever read.
    virtual bool secure() const = 0;
    virtual std::optional<std::string> title() const = 0;
    virtual std::optional<std::string> description() const = 0;
    virtual std::optional<std::string> placeholder() const = 0;
    // Absent at the top of the tree or when the application does not answer.
    virtual std::unique_ptr<AccessibleElement> parent() const = 0;
};

// The desktop's accessibility layer.
class Accessibility {
public:
    virtual ~Accessibility() = default;
    // The title of the process's focused window; absent when it has none or does not answer
    // within a second.
    virtual std::optional<std::string> focusedWindowTitle(std::int32_t pid) = 0;
};
