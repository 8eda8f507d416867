#include "core/ingest/RecordParser.hpp"

#include "core/parsers/CodexParser.hpp"
#include "kit/text/PathText.hpp"

namespace {

template <class Parser>
class Adapter final : public RecordParser {
public:
    template <class... Args>
    explicit Adapter(Args&&... args) : parser_(std::forward<Args>(args)...) {}
    ParseOut feed(const nlohmann::json& record) override { return parser_.feed(record); }

private:
    Parser parser_;
};

}  // namespace

ParserMaker agentParsers(ClaudeParser::Context claude, std::string home) {
    return [claude, home](LogFamily family, const std::string& path) -> std::unique_ptr<RecordParser> {
        if (family == LogFamily::codex) return std::make_unique<Adapter<CodexParser>>(home, claude.redact);
        return std::make_unique<Adapter<ClaudeParser>>(path, claude);
    };
}

LogFamily familyOf(std::string_view path) {
    if (path.find("/.codex/") != std::string_view::npos || basename(path).starts_with("rollout-"))
        return LogFamily::codex;
    return LogFamily::claude;
}

std::string kindOf(LogFamily family, const nlohmann::json& record) {
    return family == LogFamily::codex ? CodexParser::kind(record) : ClaudeParser::kind(record);
}

bool knownKind(LogFamily family, std::string_view kind) {
    return family == LogFamily::codex ? CodexParser::known().contains(kind) : ClaudeParser::known().contains(kind);
}
