#include "core/entry/Launcher.hpp"

#include "core/entry/EntryContext.hpp"
#include "core/entry/Setup.hpp"
#include "platform/Paths.hpp"
#include "platform/ProcessRunner.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>

namespace fs = std::filesystem;

namespace {

using nlohmann::json;

constexpr int showTries = 40;
constexpr double showPause = 0.25;

// An earlier name of the install location, removed when installing.
std::string olderHome(const Paths& paths) { return paths.installRoot() + "/RevedOzovez.app"; }

std::string installedExecutable(const std::string& home) { return home + "/Contents/MacOS/vazezi-ruvuru"; }

bool samePath(const std::string& a, const std::string& b) {
    std::error_code ignored;
    return fs::weakly_canonical(a, ignored) == fs::weakly_canonical(b, ignored);
}

// A complete copy of `source` in a fresh hidden folder beside `target`; nothing when the copy
// failed (and then nothing of it is left).
std::optional<std::string> copyBeside(const std::string& source, const std::string& target) {
    const fs::path destination(target);
    std::string staged = (destination.parent_path() / ("." + destination.filename().string() + ".XXXXXX")).string();
    if (!::mkdtemp(staged.data())) return std::nullopt;
    std::error_code error;
    fs::copy(source, staged, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (!error) fs::permissions(staged, fs::status(source, error).permissions(), error);
    if (error) {
        fs::remove_all(staged, error);
        return std::nullopt;
    }
    return staged;
}

// Puts the staged copy at `target`, moving any earlier tree aside first and putting it back
// when that fails.
bool replace(const std::string& staged, const std::string& target) {
    const std::string previous = staged + "-previous";
    std::error_code error;
    const bool hadOne = fs::symlink_status(target, error).type() != fs::file_type::not_found;
    if (hadOne) {
        fs::rename(target, previous, error);
        if (error) return false;
    }
    fs::rename(staged, target, error);
    if (error) {
        if (hadOne) fs::rename(previous, target, error);
        return false;
    }
    if (hadOne) fs::remove_all(previous, error);
    return true;
}

}  // namespace

namespace Launcher {

std::string home(const Paths& paths) { return paths.installRoot() + "/Vazezi Ruvuru.app"; }

std::string bundle(const std::string& executable) {
    const fs::path folder = fs::path(executable).parent_path();
    if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents" &&
        folder.parent_path().parent_path().extension() == ".app")
        return folder.parent_path().parent_path().string();
    return folder.string();
}

bool openedByUser(const EntryContext& context) {
    if (!bundle(context.executable).ends_with(".app")) return false;
    auto service = context.environment.find("XPC_SERVICE_NAME");
    return service == context.environment.end() || service->second != Setup::label;
}

bool install(const EntryContext& context) {
    const std::string target = home(context.paths);
    const std::string source = bundle(context.executable);
    if (samePath(source, target)) {
        if (context.ask("status", json::object()).answer) return true;
        const bool loaded = Setup::launchd(context);
        Setup::terminalCommand(context);
        return loaded;
    }
    std::error_code ignored;
    fs::create_directories(fs::path(target).parent_path(), ignored);
    if (!samePath(olderHome(context.paths), target)) fs::remove_all(olderHome(context.paths), ignored);
    auto staged = copyBeside(source, target);
    if (!staged) return false;
    if (!replace(*staged, target)) {
        fs::remove_all(*staged, ignored);
        return false;
    }
    // The installed copy writes the unit, so the service runs it; its restart replaces a running
    // resident copy.
    return context.runner.sh(installedExecutable(target), {"setup"});
}

int run(const EntryContext& context) {
    if (!install(context)) {
        context.alert("Vazezi Ruvuru couldn't start",
                      "It could not install itself in your Applications folder. Move it there and open it again.");
        return 1;
    }
    return handOver(context, "Vazezi Ruvuru is running", context.ask("show", json::object()));
}

std::optional<int> reopen(const EntryContext& context) {
    auto asked = context.ask("show", json::object());
    if (!asked.reached) return std::nullopt;
    return handOver(context, "Vazezi Ruvuru is already running", std::move(asked));
}

int handOver(const EntryContext& context, const std::string& running, Control::Asked asked) {
    bool restarted = false;
    for (int tries = 1;; ++tries) {
        if (const auto& answer = asked.answer) {
            if (!answer->isError) return 0;
            // A resident copy without a display: once, give it this session's display.
            if (restarted || !Setup::importDisplay(context)) {
                context.out << running << "; there is no display to show its window on.\n" << std::flush;
                return 0;
            }
            restarted = true;
            (void)Setup::restart(context);
        }
        context.sleep(showPause);
        if (tries == showTries) break;
        asked = context.ask("show", json::object());
    }
    context.out << "Vazezi Ruvuru did not answer; see " << context.paths.logFile() << "\n" << std::flush;
    return 1;
}

}  // namespace Launcher
