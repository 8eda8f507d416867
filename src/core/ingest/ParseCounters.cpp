#include "core/ingest/ParseCounters.hpp"

#include "core/drift/DriftSource.hpp"
#include "core/ingest/RecordParser.hpp"
#include "kit/json/JsonAccess.hpp"

#include <algorithm>

namespace {

ParseCounters::Agent defaultAgent(std::string_view path) {
    if (familyOf(path) == LogFamily::codex) return {"codex", std::nullopt};
    return {Drift::claudeSource(path, std::nullopt), std::nullopt};
}

// "n thing" or "n things".
std::string counted(std::int64_t n, std::string_view thing) {
    return std::to_string(n) + " " + std::string(thing) + (n == 1 ? "" : "s");
}

// The kinds seen at least 20 times, most frequent first, at most three, as "kind ×n".
std::vector<std::string> frequentKinds(const std::map<std::string, std::int64_t>& kinds) {
    std::vector<std::pair<std::string, std::int64_t>> frequent;
    for (const auto& entry : kinds)
        if (entry.second >= 20) frequent.push_back(entry);
    std::stable_sort(frequent.begin(), frequent.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (frequent.size() > 3) frequent.resize(3);
    std::vector<std::string> texts;
    for (const auto& [kind, n] : frequent) texts.push_back(kind + " \u00D7" + std::to_string(n));
    return texts;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : std::string(separator)) + part;
    return text;
}

}  // namespace

ParseCounters::ParseCounters(Health::Counts health) : health_(std::move(health)), kept_(health_) {}

ParseCounters::Told ParseCounters::Told::by(const std::string& path, const nlohmann::json& record) {
    if (familyOf(path) == LogFamily::codex) return {std::nullopt, str(member(record, "payload"), "cli_version")};
    return {str(record, "entrypoint"), str(record, "version")};
}

void ParseCounters::Told::then(const Told& later) {
    if (later.entrypoint) entrypoint = later.entrypoint;
    if (later.version) version = later.version;
}

std::string ParseCounters::whose(const std::string& path, const Told* told) {
    auto known = agentOf_.find(path);
    Agent agent = known != agentOf_.end() ? known->second : defaultAgent(path);
    if (told) {
        if (told->entrypoint) agent.source = Drift::claudeSource(path, told->entrypoint);
        if (told->version) agent.version = told->version;
        agentOf_[path] = agent;
    }
    return agent.source + " " + agent.version.value_or("unknown");
}

void ParseCounters::tally(const std::string& key, const Health::Count& count) {
    health_[key].add(count);
    healthDirty_ = true;
}

void ParseCounters::badLine(const std::string& path) {
    ++badLines_;
    tally(whose(path, nullptr), {0, 0, 1, {}});
}

Health::Counts ParseCounters::take() {
    healthDirty_ = true;
    return std::exchange(health_, {});
}

void ParseCounters::add(const Health::Counts& counts) {
    for (const auto& [key, count] : counts) tally(key, count);
}

std::string ParseCounters::stored() {
    healthDirty_ = false;
    return Health::encode(health_);
}

void ParseCounters::settle(bool committed) {
    if (committed) kept_ = health_;
    else health_ = kept_;
    healthDirty_ = false;
}

void ParseCounters::unknownKind(const std::string& kind) {
    std::lock_guard lock(noteLock_);
    ++unknownKinds_[kind];
}

void ParseCounters::silentFile() {
    std::lock_guard lock(noteLock_);
    ++silentFiles_;
}

void ParseCounters::skippedFile(const std::string& path) {
    std::lock_guard lock(noteLock_);
    skippedFiles_.push_back(path);
}

std::optional<std::string> ParseCounters::driftNote() const {
    std::map<std::string, std::int64_t> kinds;
    std::int64_t silent = 0;
    std::size_t skipped = 0;
    {
        std::lock_guard lock(noteLock_);
        kinds = unknownKinds_;
        silent = silentFiles_;
        skipped = skippedFiles_.size();
    }
    return driftNote(kinds, silent, skipped);
}

std::optional<std::string> ParseCounters::driftNote(const std::map<std::string, std::int64_t>& unknownKinds,
                                                    std::int64_t silentFiles, std::size_t skippedFiles) {
    std::vector<std::string> parts;
    if (auto kinds = frequentKinds(unknownKinds); !kinds.empty())
        parts.push_back("unknown record kinds: " + joined(kinds, ", "));
    if (silentFiles > 0) parts.push_back(counted(silentFiles, "log file") + " parsed to nothing");
    if (skippedFiles > 0) parts.push_back("skipped " + counted(std::int64_t(skippedFiles), "file") + " that crashed the app");
    if (parts.empty()) return std::nullopt;
    return "Agent log format may have changed \u2014 " + joined(parts, "; ");
}
