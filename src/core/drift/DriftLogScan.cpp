// The scan of the log folders: transcripts, rollouts and the desktop session index files.
#include "core/drift/DriftScan.hpp"

#include "core/drift/DriftSource.hpp"
#include "core/ingest/Ingest.hpp"
#include "core/ingest/LineReader.hpp"
#include "core/parsers/ClaudeParser.hpp"
#include "core/parsers/CodexParser.hpp"
#include "core/parsers/RecordDecoder.hpp"
#include "kit/json/JsonAccess.hpp"
#include "kit/text/PathText.hpp"
#include "platform/Clock.hpp"
#include "platform/files/AtomicFile.hpp"
#include "platform/files/FolderEntries.hpp"
#include "platform/files/Paths.hpp"

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <unordered_map>

namespace fs = std::filesystem;

namespace Drift {

namespace {

constexpr std::size_t indexBytes = 1 << 20;

// Each complete, non-empty line of a regular file, however long (an unfinished last line
// ignored). False when it cannot be opened.
template <class Line>
bool eachLine(const std::string& path, Line line) {
    const UniqueFd file = openRegularFile(path);
    if (!file) return false;
    LineReader lines(file.get(), 0, 0, std::numeric_limits<std::size_t>::max());
    while (const auto next = lines.next())
        if (!next->text.empty()) line(next->text);
    return true;
}

// Modified at or after `since` (a file whose date cannot be read is ancient).
bool modifiedSince(const std::string& path, Date since) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    return std::int64_t(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000 >= since.ms;
}

// The record's message content when it is a list of objects, else none.
const nlohmann::json* contentList(const nlohmann::json& record) {
    const auto message = record.find("message");
    if (message == record.end() || !message->is_object()) return nullptr;
    const auto content = message->find("content");
    if (content == message->end() || !content->is_array()) return nullptr;
    for (const auto& element : *content)
        if (!element.is_object()) return nullptr;
    return &*content;
}

void eraseAll(std::string& text, std::string_view part) {
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

// A folder itself, not a link to one.
bool realFolder(const std::string& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

}  // namespace

void Scan::claude(const std::string& file) {
    std::string source = claudeSource(file, std::nullopt);
    std::optional<std::string> version;
    std::unordered_map<std::string, std::optional<std::string>> calls;  // tool-call id to its tag
    bool counted = false;
    RecordDecoder decode;
    eachLine(file, [&](std::string_view line) {
        auto record = decode(line);
        if (!record) {
            ++out[source].errors;
            return;
        }
        if (auto entrypoint = str(*record, "entrypoint")) source = claudeSource(file, entrypoint);
        if (auto said = str(*record, "version")) version = std::move(said);
        const auto* content = contentList(*record);
        if (content)
            for (const auto& element : *content) {
                const auto id = element.find("id");
                if (str(element, "type") != "tool_use" || id == element.end() || !id->is_string()) continue;
                if (auto elementTag = tag(element)) calls[id->get<std::string>()] = std::move(elementTag);
                else calls.erase(id->get<std::string>());
            }
        if (old(*record)) return;
        if (!counted) {
            counted = true;
            ++out[source].files;
        }
        std::optional<Result> result;
        if (const auto kept = record->find("toolUseResult"); kept != record->end()) {
            std::string toolName = "?";
            if (content)
                for (const auto& element : *content)
                    if (const auto id = str(element, "tool_use_id")) {
                        if (const auto call = calls.find(*id); call != calls.end() && call->second) {
                            toolName = *call->second;
                            eraseAll(toolName, "tool_use:");
                        }
                        break;
                    }
            result = Result{std::move(*kept), std::move(toolName)};
            record->erase("toolUseResult");
        }
        std::string kind = ClaudeParser::kind(*record);
        if (kind == "system") kind = "system/" + name(str(*record, "subtype").value_or("?"));
        add(source, kind, version, *record, result);
    });
}

void Scan::codex(const std::string& file) {
    std::optional<std::string> version;
    bool counted = false;
    RecordDecoder decode;
    eachLine(file, [&](std::string_view line) {
        const auto record = decode(line);
        if (!record) {
            ++out["codex"].errors;
            return;
        }
        const std::string kind = CodexParser::kind(*record);
        if (kind == "session_meta")
            if (auto said = str(member(*record, "payload"), "cli_version")) version = std::move(said);
        if (old(*record)) return;
        if (!counted) {
            counted = true;
            ++out["codex"].files;
        }
        add("codex", kind, version, *record, std::nullopt);
    });
}

void Scan::index(const std::string& file) {
    const UniqueFd opened = openRegularFile(file);
    if (!opened) return;
    // Cut off at a size far beyond any index the app writes, it is no JSON: it counts as an error.
    const auto text = readAtMost(opened.get(), indexBytes);
    ++out["claude-desktop"].files;
    if (const auto object = json(text)) add("claude-desktop", "session-index", std::nullopt, *object, std::nullopt);
    else ++out["claude-desktop"].errors;
}

void Scan::all(const ::Paths& paths) {
    for (auto root : Ingest::roots(paths)) {
        if (root.ends_with("/.codex")) root += "/sessions";
        std::error_code error;
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error)) {
            const std::string path = it->path().string();
            if (!Ingest::wanted(path) || !modifiedSince(path, since)) continue;
            if (path.find("/.codex/") == std::string::npos) claude(path);
            else codex(path);
        }
    }
    for (const char* folder : {"claude-code-sessions", "local-agent-mode-sessions"}) {
        for (const auto& child : folderEntries(paths.claudeDesktopDir() + "/" + folder)) {
            if (!realFolder(child)) continue;
            for (const auto& grandchild : folderEntries(child)) {
                if (!realFolder(grandchild)) continue;
                for (const auto& entry : folderEntries(grandchild))
                    if (basename(entry).starts_with("local_") && entry.ends_with(".json") && modifiedSince(entry, since))
                        index(entry);
            }
        }
    }
    codexDB(paths.home() + "/.codex");
}

Sources scan(double days, const ::Paths& paths, const Redactor& redact, const Clock& clock) {
    const double startMs = double(clock.nowMs()) - days * 86'400'000;
    if (!std::isfinite(startMs) || startMs < double(Time::distantPast.ms) || startMs > 253'402'300'799'999.0)
        return {};
    Scan scan(Date{std::int64_t(startMs)}, redact);
    scan.all(paths);
    return std::move(scan.out);
}

}  // namespace Drift
