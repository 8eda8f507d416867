#include "MappedWindows.hpp"

#include "ShellOutput.hpp"

#include <sstream>

int mappedWindows(const std::string& display, const std::string& size) {
    int count = 0;
    std::istringstream tree(shellOutput("DISPLAY=" + display + " /usr/bin/xwininfo -root -tree"));
    for (std::string line; std::getline(tree, line);) {
        if (line.find(" " + size + "+") == std::string::npos) continue;
        std::istringstream fields(line);
        std::string id;
        fields >> id;
        if (shellOutput("DISPLAY=" + display + " /usr/bin/xwininfo -id " + id).find("IsViewable") != std::string::npos)
            ++count;
    }
    return count;
}
