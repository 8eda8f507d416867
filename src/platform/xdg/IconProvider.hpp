#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Log;

// Application icons by application id (the desktop entry's file name without ".desktop").
class IconProvider {
public:
    virtual ~IconProvider() = default;
    // The bytes of the application's icon image (PNG); absent when there is none.
    virtual std::optional<std::string> iconImage(std::string_view appId) const = 0;
};

// The desktop entry's "Icon": an absolute path to a PNG file, or a name looked up as
// "<dataDir>/icons/hicolor/<size>x<size>/apps/<name>.png" (96 px first, then larger, then
// smaller sizes), then "<dataDir>/pixmaps/<name>.png".
class DesktopEntryIcons final : public IconProvider {
public:
    DesktopEntryIcons(std::vector<std::string> dataDirs, Log& log);
    std::optional<std::string> iconImage(std::string_view appId) const override;

private:
    std::optional<std::string> readIcon(const std::string& path) const;

    std::vector<std::string> dataDirs_;
    Log& log_;
};
