#include "platform/xdg/Applications.hpp"

#include "platform/xdg/DesktopEntry.hpp"

DesktopEntryApplications::DesktopEntryApplications(std::vector<std::string> dataDirs)
    : dataDirs_(std::move(dataDirs)) {}

std::optional<std::string> DesktopEntryApplications::displayName(std::string_view appId) const {
    return DesktopEntry::value(dataDirs_, appId, "Name");
}
