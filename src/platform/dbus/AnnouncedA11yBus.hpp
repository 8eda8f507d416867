#pragma once
#include <optional>
#include <string>

// A desktop's accessibility bus as the desktop announces it without its launcher, looked up in
// the order the accessibility library (libatspi) looks: the AT_SPI_BUS_ADDRESS variable, then,
// on X11 and not under Wayland, the X root window's AT_SPI_BUS property. Read from this
// process's environment, which is the one libatspi reads.
struct AnnouncedA11yBus {
    std::string address;
    std::string where;  // "AT_SPI_BUS_ADDRESS" or "the X root window's AT_SPI_BUS property"

    // Absent when the desktop announces none: libatspi then asks the launcher.
    static std::optional<AnnouncedA11yBus> find();
    // The X root window's AT_SPI_BUS property alone, which Qt's bridge reads beside asking the
    // launcher; absent without one or without a display.
    static std::optional<std::string> onRootWindow();
};
