#include "platform/files/JsonDefaults.hpp"

#include "platform/files/AtomicFile.hpp"
#include "platform/formats/BoundedJson.hpp"
#include "platform/files/Paths.hpp"

#include <cstdio>
#include <sys/stat.h>

bool JsonDefaults::Version::operator==(const Version& other) const {
    return exists == other.exists && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

JsonDefaults::JsonDefaults(std::string file, Log& log) : file_(std::move(file)), log_(log) {}

JsonDefaults::Version JsonDefaults::versionOnDisk() const {
    struct stat info {};
    if (::stat(file_.c_str(), &info) != 0) return {};
    return {true, info.st_ino, info.st_size, info.st_mtim};
}

const nlohmann::json& JsonDefaults::current() const {
    const Version onDisk = versionOnDisk();
    if (loaded_ && onDisk == version_) return values_;
    loaded_ = true;
    version_ = onDisk;
    damaged_ = false;
    values_ = nlohmann::json::object();
    if (!onDisk.exists) return values_;
    const auto text = readRegularFile(file_, maxBytes, log_);
    auto parsed = text ? boundedJson(*text) : std::nullopt;
    if (parsed && parsed->is_object()) {
        values_ = std::move(*parsed);
    } else {
        damaged_ = true;
        log_.write("RevedOzovez: the settings file " + file_ + " is damaged; reading it as empty");
    }
    return values_;
}

bool JsonDefaults::save(const nlohmann::json& values) {
    const auto slash = file_.rfind('/');
    if (slash != std::string::npos && slash > 0 && !Paths::ensureDirectory(file_.substr(0, slash), 0700)) {
        log_.write("RevedOzovez: cannot make the folder of the settings file " + file_);
        return false;
    }
    if (damaged_) {
        const std::string kept = file_ + ".damaged";
        if (std::rename(file_.c_str(), kept.c_str()) == 0)
            log_.write("RevedOzovez: kept the damaged settings file as " + kept);
    }
    const std::string text = values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (!writeFileAtomically(file_, text, 0600)) {
        log_.write("RevedOzovez: cannot write the settings file " + file_);
        loaded_ = false;
        return false;
    }
    values_ = values;
    version_ = versionOnDisk();
    damaged_ = false;
    return true;
}

std::optional<nlohmann::json> JsonDefaults::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto& values = current();
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return *found;
}

bool JsonDefaults::set(const std::string& key, const nlohmann::json& value) {
    std::lock_guard lock(mutex_);
    nlohmann::json values = current();
    values[key] = value;
    return save(values);
}

bool JsonDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    nlohmann::json values = current();
    if (!values.contains(key)) return true;
    values.erase(key);
    return save(values);
}
