#include "core/desktop/DesktopSessions.hpp"

#include "kit/json/JsonAccess.hpp"
#include "kit/summary/Summarizer.hpp"
#include "kit/text/PathText.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "platform/files/AtomicFile.hpp"
#include "platform/files/FolderEntries.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kSessionFolders[] = {"claude-code-sessions", "local-agent-mode-sessions"};
constexpr std::string_view kTranscripts = "/.claude/projects/session";
constexpr std::size_t metadataBytes = 1 << 20;

// Of the transcripts in a folder, the one modified last (the first listed among equals).
std::optional<std::string> newestTranscript(const std::string& folder) {
    std::optional<std::string> newest;
    auto newestTime = fs::file_time_type::min();
    for (const auto& path : folderEntries(folder)) {
        if (!path.ends_with(".jsonl")) continue;
        std::error_code error;
        auto modified = fs::last_write_time(path, error);
        if (error) modified = fs::file_time_type::min();
        if (!newest || modified > newestTime) {
            newest = path;
            newestTime = modified;
        }
    }
    return newest;
}

// The maps one scan builds before they are joined into links.
struct Scan {
    std::map<std::string, std::string> cliOf;     // desktop session id -> CLI session id
    std::map<std::string, std::string> titleOf;   // CLI session id -> title
    std::map<std::string, std::string> parentOf;  // CLI session id -> parent's desktop session id

    // A FIFO named like a metadata file would hold up every lookup while it waits: only
    // regular files are read, and only up to a size no metadata comes near.
    void readMetadata(const std::string& path, Log& log) {
        auto text = readRegularFile(path, metadataBytes, log);
        if (!text) return;
        auto object = json(*text);
        if (!object) return;
        auto session = str(*object, "sessionId");
        auto cli = str(*object, "cliSessionId");
        if (!session || !cli) return;
        cliOf[*session] = *cli;
        if (auto title = str(*object, "title"); title && !title->empty()) titleOf[*cli] = *title;
        auto parent = str(member(*object, "spawnedFrom"), "sessionId");
        if (!parent) parent = str(*object, "dispatchParentId");
        if (!parent) parent = str(*object, "parentSessionId");
        if (parent) parentOf[*cli] = *parent;
    }

    // An agent folder names a desktop session; its newest transcript is the session's CLI id,
    // and wins over what a metadata file said.
    void readAgents(const std::string& folder) {
        for (const auto& agent : folderEntries(folder + "/agent")) {
            auto transcript = newestTranscript(agent + std::string(kTranscripts));
            if (!transcript) continue;
            std::string name = basename(*transcript);
            name.resize(name.size() - std::string_view(".jsonl").size());
            cliOf[basename(agent)] = name;
        }
    }

    DesktopSessions::Links links() const {
        DesktopSessions::Links links;
        for (const auto& [child, parentDesktop] : parentOf)
            if (auto parent = cliOf.find(parentDesktop); parent != cliOf.end()) links.parents[child] = parent->second;
        for (const auto& [child, parent] : links.parents)
            if (auto title = titleOf.find(child); title != titleOf.end()) links.byTitle[title->second] = parent;
        return links;
    }
};

}  // namespace

DesktopSessions::DesktopSessions(std::string root, const Clock& clock, Log& log)
    : root_(std::move(root)), clock_(clock), log_(log) {}

DesktopSessions::Links DesktopSessions::loadAll(const std::string& root, Log& log) {
    Scan scan;
    for (const char* sessions : kSessionFolders)
        for (const auto& a : folderEntries(root + "/" + sessions))
            for (const auto& b : folderEntries(a)) {
                for (const auto& file : folderEntries(b))
                    if (basename(file).starts_with("local_") && file.ends_with(".json")) scan.readMetadata(file, log);
                scan.readAgents(b);
            }
    return scan.links();
}

std::optional<std::string> DesktopSessions::parent(const std::string& session,
                                                   const std::optional<std::string>& title) {
    std::lock_guard hold(lock_);
    if (!cache_ || clock_.monotonicMs() - cache_->scannedMs > cacheSeconds * 1000) {
        Links links = loadAll(root_, log_);
        cache_ = Cache{clock_.monotonicMs(), std::move(links)};
    }
    const Links& links = cache_->links;
    if (auto found = links.parents.find(session); found != links.parents.end()) return found->second;
    if (!title) return std::nullopt;
    auto found = links.byTitle.find(*title);
    if (found == links.byTitle.end() || found->second == session) return std::nullopt;
    return found->second;
}

std::optional<std::string> DesktopSessions::lookup(const std::string& session, const std::string& title,
                                                   const std::optional<std::string>& transcriptPath) {
    if (auto found = parent(session, title)) return found;
    return Summarizer::scratchParent(transcriptPath);
}
