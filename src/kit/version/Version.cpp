#include "kit/version/Version.hpp"

namespace Version {

std::string orDev(std::string_view compiled) {
    return compiled.empty() ? "dev" : std::string(compiled);
}

std::string current() {
    return orDev(REVEDOZOVEZ_VERSION);
}

}  // namespace Version
