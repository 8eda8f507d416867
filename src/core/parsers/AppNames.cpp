#include "core/parsers/AppNames.hpp"

namespace {

std::string withoutAppSuffixes(std::string name) {
    for (auto at = name.find(".app"); at != std::string::npos; at = name.find(".app", at))
        name.erase(at, 4);
    return name;
}

std::string lastIdPiece(const std::string& bundle) {
    const auto end = bundle.find_last_not_of('.');
    if (end == std::string::npos) return bundle;
    const auto dot = bundle.rfind('.', end);
    const auto from = dot == std::string::npos ? 0 : dot + 1;
    return bundle.substr(from, end + 1 - from);
}

}  // namespace

std::optional<std::string> AppNames::appName(const std::optional<std::string>& bundle) {
    if (!bundle) return std::nullopt;
    std::lock_guard guard(lock_);
    if (auto found = appNames_.find(*bundle); found != appNames_.end()) return found->second;
    auto installed = applications_.displayName(*bundle);
    std::string name = installed ? withoutAppSuffixes(*installed) : lastIdPiece(*bundle);
    appNames_.emplace(*bundle, name);
    return name;
}
