#include "MappedWindows.hpp"

#include "ShellOutput.hpp"

#include <sstream>
#include <utility>

namespace {

// The id and place ("+x+y") of each viewable window of `size`.
std::vector<std::pair<std::string, std::string>> viewable(const std::string& display, const std::string& size) {
    std::vector<std::pair<std::string, std::string>> windows;
    std::istringstream tree(shellOutput("DISPLAY=" + display + " /usr/bin/xwininfo -root -tree"));
    for (std::string line; std::getline(tree, line);) {
        const auto at = line.find(" " + size + "+");
        if (at == std::string::npos) continue;
        std::istringstream fields(line);
        std::string id;
        fields >> id;
        if (shellOutput("DISPLAY=" + display + " /usr/bin/xwininfo -id " + id).find("IsViewable") == std::string::npos)
            continue;
        const std::string rest = line.substr(at + 1 + size.size());
        windows.emplace_back(id, rest.substr(0, rest.find(' ')));
    }
    return windows;
}

}  // namespace

std::vector<std::string> mappedPlaces(const std::string& display, const std::string& size) {
    std::vector<std::string> places;
    for (const auto& [id, place] : viewable(display, size)) places.push_back(place);
    return places;
}

std::vector<std::string> mappedIds(const std::string& display, const std::string& size) {
    std::vector<std::string> ids;
    for (const auto& [id, place] : viewable(display, size)) ids.push_back(id);
    return ids;
}

int mappedWindows(const std::string& display, const std::string& size) {
    return int(viewable(display, size).size());
}
