#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The installed desktop applications, looked up by application id (the name of the
// application's ".desktop" file without the extension, such as "org.gnome.Nautilus").
class Applications {
public:
    virtual ~Applications() = default;
    // The display name of the installed application with this id; absent when none is installed.
    virtual std::optional<std::string> displayName(std::string_view appId) const = 0;
};

// Reads the "Name" of the "[Desktop Entry]" group from "<dir>/applications/<id>.desktop",
// the first folder that holds the file winning (`Paths::dataDirs`, in their order).
class DesktopEntryApplications final : public Applications {
public:
    explicit DesktopEntryApplications(std::vector<std::string> dataDirs);
    std::optional<std::string> displayName(std::string_view appId) const override;

private:
    std::vector<std::string> dataDirs_;
};
