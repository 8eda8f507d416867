#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

class Clock;
class Log;

// The parent links between the Claude desktop app's sessions. The app writes one small
// metadata file per desktop session, naming the desktop session that started it; the store
// knows sessions by the Claude Code (CLI) session id of their transcripts, so the links are
// translated into that id space. Serves the daemon's parent lookup and the outbox.
class DesktopSessions {
public:
    // One scan's result.
    struct Links {
        std::map<std::string, std::string> parents;  // child CLI session id -> parent CLI session id
        std::map<std::string, std::string> byTitle;  // child's title -> parent CLI session id
        bool operator==(const Links&) const = default;
    };

    // Seconds a scan is trusted before the next lookup scans again.
    static constexpr std::int64_t cacheSeconds = 60;

    // `root`: the desktop app's data folder (Paths::claudeDesktopDir()).
    DesktopSessions(std::string root, const Clock& clock, Log& log);

    // Reads the session folders "claude-code-sessions" and "local-agent-mode-sessions" below
    // `root`. Anything missing or unreadable is left out, a metadata file that cannot be read
    // with a log line; never fails.
    static Links loadAll(const std::string& root, Log& log);

    // The parent's CLI session id of the CLI session `session`, else of a session titled
    // `title`; never the session itself. Scans at the first call and whenever the last scan is
    // more than `cacheSeconds` old. Callable from any thread; a call during a scan waits for it.
    std::optional<std::string> parent(const std::string& session, const std::optional<std::string>& title);

    // `parent`, else the scratch-pad parent of the transcript path: the shape of ParentLookup.
    std::optional<std::string> lookup(const std::string& session, const std::string& title,
                                      const std::optional<std::string>& transcriptPath);

private:
    struct Cache {
        std::int64_t scannedMs;  // monotonic
        Links links;
    };

    const std::string root_;
    const Clock& clock_;
    Log& log_;
    std::mutex lock_;
    std::optional<Cache> cache_;  // guarded by lock_
};
