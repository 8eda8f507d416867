#pragma once
#include "platform/files/Defaults.hpp"
#include "platform/Log.hpp"

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <sys/types.h>
#include <cstddef>
#include <ctime>

// The settings as one JSON object in a file (Paths::defaultsFile()), replaced atomically on
// each change. Read again whenever the file changes, so that other processes' changes show.
// A damaged file reads as empty (logged once); the first change then keeps it beside as
// "<file>.damaged" before writing a fresh one. So does one that is no regular file or is larger
// than `maxBytes`.
class JsonDefaults final : public Defaults {
public:
    static constexpr std::size_t maxBytes = 1 << 20;

    JsonDefaults(std::string file, Log& log);

    std::optional<nlohmann::json> get(const std::string& key) const override;
    [[nodiscard]] bool set(const std::string& key, const nlohmann::json& value) override;
    bool remove(const std::string& key) override;

private:
    struct Version {
        bool exists = false;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified {};
        bool operator==(const Version& other) const;
    };

    Version versionOnDisk() const;
    // The values as the file holds them now; call with mutex_ held.
    const nlohmann::json& current() const;
    bool save(const nlohmann::json& values);

    const std::string file_;
    Log& log_;
    mutable std::mutex mutex_;
    mutable nlohmann::json values_ = nlohmann::json::object();
    mutable Version version_;
    mutable bool loaded_ = false;
    mutable bool damaged_ = false;
};
