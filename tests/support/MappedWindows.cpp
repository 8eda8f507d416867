#include "MappedWindows.hpp"

#include "ShellOutput.hpp"

#include <sstream>

std::vector<std::string> mappedPlaces(const std::string& display, const std::string& size) {
    std::vector<std::string> places;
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
        places.push_back(rest.substr(0, rest.find(' ')));
    }
    return places;
}

int mappedWindows(const std::string& display, const std::string& size) {
    return int(mappedPlaces(display, size).size());
}
