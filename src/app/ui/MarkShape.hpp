#pragma once
#include <string>

// The mark's one shape, on an 18 x 18 grid: a circle cut into five slanted bars. Bar i is the
// horizontal strip from barTop(i), barHeight high, cut out of the circle of `diameter` whose
// box starts at (circleLeft(i), circleTop); each bar's circle sits a little further right,
// which slants the stack. The tray's pixmaps (Mark) and the installed icons are drawn from it.
// Free of Qt, so the installer can write the icons.
namespace MarkShape {

inline constexpr int size = 18;
inline constexpr int bars = 5;
inline constexpr double diameter = 15.2;
inline constexpr double circleTop = 1.4;
inline constexpr double barHeight = 2.16;
constexpr double circleLeft(int bar) { return 0.16 + 0.62 * bar; }
constexpr double barTop(int bar) { return 1.4 + 3.26 * bar; }

// The application's icon: the mark in white on a black rounded tile, an SVG document.
std::string appIcon();
// The tray's symbolic icon: the mark alone, in the colour the desktop paints symbolic icons.
std::string symbolicIcon();

}  // namespace MarkShape
