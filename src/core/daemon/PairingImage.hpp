#pragma once
#include <optional>
#include <string>
#include <string_view>

class Paths;

// The pairing code as an image file for the desktop's viewer. It carries the pairing key, so
// it is the user's alone (mode 0600, in the user's runtime folder, else the support folder)
// and lives only until a phone joins or the pairing ends.
class PairingImage {
public:
    static constexpr const char* fileName = "vazezi-ruvuru-pair.png";

    explicit PairingImage(const Paths& paths);

    // Where the file lives.
    const std::string& path() const { return path_; }
    // Replaces the file with `png`; false when it could not be written.
    [[nodiscard]] bool write(std::string_view png) const;
    void remove() const;

private:
    std::string path_;
};
