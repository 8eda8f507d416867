#pragma once
#include "ShellOutput.hpp"

#include <string>

// Sets a text property of the X root window, as a desktop's accessibility launcher announces its
// bus on X11; whether the root window then holds it.
inline bool setRootProperty(const std::string& display, const std::string& property, const std::string& value) {
    const std::string root = "xprop -display '" + display + "' -root ";
    shellOutput(root + "-f " + property + " 8s -set " + property + " '" + value + "'");
    return shellOutput(root + property).find(value) != std::string::npos;
}
