#include "app/ui/MarkShape.hpp"

#include <cmath>
#include <cstdio>

namespace MarkShape {

namespace {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string written = text;
    written.erase(written.find_last_not_of('0') + 1);
    if (written.back() == '.') written.pop_back();
    return written == "-0" ? "0" : written;
}

// Bar `bar` as a path: its top and bottom edges joined by the circle's arcs. Paths with arcs
// rather than clip paths, which not every icon renderer draws.
std::string barPath(int bar) {
    const double radius = diameter / 2, centreX = circleLeft(bar) + radius, centreY = circleTop + radius;
    const auto halfWidth = [&](double y) { return std::sqrt(std::fmax(0.0, radius * radius - (y - centreY) * (y - centreY))); };
    const double top = barTop(bar), bottom = top + barHeight;
    const double topHalf = halfWidth(top), bottomHalf = halfWidth(bottom);
    const std::string arc = "A" + number(radius) + " " + number(radius) + " 0 0 1 ";
    return "M" + number(centreX - topHalf) + " " + number(top) + "H" + number(centreX + topHalf) + arc +
           number(centreX + bottomHalf) + " " + number(bottom) + "H" + number(centreX - bottomHalf) + arc +
           number(centreX - topHalf) + " " + number(top) + "Z";
}

std::string barPaths(const std::string& attributes) {
    std::string paths;
    for (int bar = 0; bar < MarkShape::bars; ++bar) paths += "<path " + attributes + " d=\"" + barPath(bar) + "\"/>\n";
    return paths;
}

std::string document(const std::string& body) {
    const std::string side = std::to_string(size);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + side + "\" height=\"" + side + "\" viewBox=\"0 0 " +
           side + " " + side + "\">\n" + body + "</svg>\n";
}

}  // namespace

std::string appIcon() {
    return document("<rect width=\"18\" height=\"18\" rx=\"4\" fill=\"#000000\"/>\n"
                    "<g transform=\"translate(2.7 2.7) scale(0.7)\">\n" +
                    barPaths("fill=\"#ffffff\"") + "</g>\n");
}

std::string symbolicIcon() {
    // GTK paints symbolic icons in the text colour over any fill; KDE swaps this style sheet's
    // colour for its own.
    return document("<style id=\"current-color-scheme\">.ColorScheme-Text { color: #bebebe; }</style>\n" +
                    barPaths("class=\"ColorScheme-Text\" fill=\"currentColor\""));
}

}  // namespace MarkShape
