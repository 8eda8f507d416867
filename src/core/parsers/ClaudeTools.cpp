// Tool calls and their results in Claude transcripts. A call and its result share the tool-use
// id as their ref, so the store folds the result (status, end time, outcome details) into the
// call's event.
#include "core/parsers/ClaudeParser.hpp"

#include "core/parsers/RecordFields.hpp"
#include "kit/json/JsonAccess.hpp"
#include "kit/summary/CommandText.hpp"
#include "kit/text/Clip.hpp"
#include "kit/text/FirstMatch.hpp"
#include "kit/text/PathText.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>

namespace {

bool isComputerUse(std::string_view name) {
    return name.starts_with("mcp__computer-use__") || name.starts_with("mcp__remote-devices__computer");
}

bool isBrowser(std::string_view name) {
    return name.starts_with("mcp__claude-in-chrome__") || name.starts_with("mcp__Claude_Browser__");
}

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (const auto candidate : names)
        if (candidate == name) return true;
    return false;
}

std::string stepRef(const std::string& id, std::size_t index) { return id + "#" + std::to_string(index); }

// The digits of a leading exit line ("Exit code 2", also after "Error: "), where they lie: any
// decimal digits, as a regular expression's \d takes them. Only the text's start is looked at, so
// a long output is never searched whole.
std::optional<std::string_view> exitDigits(std::string_view text) {
    for (const std::string_view head : {"Exit code ", "Error: Exit code "}) {
        if (!text.starts_with(head)) continue;
        std::size_t end = head.size();
        while (end < text.size()) {
            std::size_t next = end;
            UChar32 c;
            U8_NEXT(text.data(), next, text.size(), c);
            if (c < 0 || !u_isdigit(c)) break;
            end = next;
        }
        if (end == head.size()) return std::nullopt;
        return text.substr(head.size(), end - head.size());
    }
    return std::nullopt;
}

// Digits other than ASCII's, or too many, make 0.
std::optional<int64_t> exitCode(std::string_view text) {
    const auto digits = exitDigits(text);
    if (!digits) return std::nullopt;
    int64_t code = 0;
    const auto [end, error] = std::from_chars(digits->data(), digits->data() + digits->size(), code);
    return error == std::errc() && end == digits->data() + digits->size() ? code : 0;
}

std::vector<std::string> hunkLines(const nlohmann::json& hunks) {
    std::vector<std::string> lines;
    for (const auto& hunk : hunks) {
        const nlohmann::json& hunkLines = member(hunk, "lines");
        if (!hunkLines.is_array()) continue;
        if (!std::all_of(hunkLines.begin(), hunkLines.end(), [](const auto& line) { return line.is_string(); }))
            continue;
        for (const auto& line : hunkLines) lines.push_back(line.get<std::string>());
    }
    return lines;
}

int64_t nonEmptyLineCount(std::string_view text) {
    int64_t count = 0;
    while (true) {
        const auto newline = text.find('\n');
        if (newline != 0 && !text.empty()) ++count;
        if (newline == std::string_view::npos) break;
        text = text.substr(newline + 1);
    }
    return count;
}

// The text after a leading exit-code line and its line feed, read where it lies.
std::string_view withoutExitLine(std::string_view text) {
    const auto digits = exitDigits(text);
    if (!digits) return text;
    std::size_t end = std::size_t(digits->data() + digits->size() - text.data());
    if (end < text.size() && text[end] == '\n') ++end;
    return text.substr(end);
}

void shellResult(const nlohmann::json& result, bool failed, std::string_view text, const Redactor& redact,
                 Event& event) {
    event.type = "terminal";
    // Read where the record holds them: a huge output is not copied again.
    const auto out = strView(result, "stdout");
    const auto err = strView(result, "stderr");
    const std::string_view stdout_ = out ? *out : failed ? std::string_view() : text;
    const std::string_view stderr_ = err ? *err : failed ? withoutExitLine(text) : std::string_view();
    int64_t code = exitCode(text).value_or(failed ? 1 : 0);
    if (event.status == "error" && code == 0) code = 1;
    event.detail["exit_code"] = JSON::n(double(code));
    event.detail["stdout_tail"] = JSON::s(redact.tail(stdout_, 400));
    event.detail["stderr_tail"] = JSON::s(redact.tail(stderr_, 400));
}

void fileEditResult(const nlohmann::json& result, Event& event) {
    event.type = "file_edit";
    if (const nlohmann::json& hunks = member(result, "structuredPatch"); isListOfObjects(hunks)) {
        const auto [added, removed] = patchCounts(hunkLines(hunks));
        event.detail["added"] = JSON::n(double(added));
        event.detail["removed"] = JSON::n(double(removed));
    }
    if (str(result, "type") != "create") return;
    event.detail["op"] = JSON::s("create");
    const auto added = event.detail.find("added");
    const bool countedAdded = added != event.detail.end() && added->second.number().value_or(0) != 0;
    if (countedAdded) return;
    if (auto content = str(result, "content")) event.detail["added"] = JSON::n(double(nonEmptyLineCount(*content)));
}

// The parts of a result's content: the list itself, or a text as its one part (made in
// `madeParts`), or none.
const nlohmann::json& contentParts(const nlohmann::json& content, nlohmann::json& madeParts) {
    if (isListOfObjects(content)) return content;
    madeParts = nlohmann::json::array();
    if (auto text = str(content)) madeParts.push_back({{"type", "text"}, {"text", *text}});
    return madeParts;
}

// The result's text, read where it lies when it is one text; several are joined into `joinedTexts`.
std::string_view resultText(const nlohmann::json& toolUseResult, const nlohmann::json& parts,
                            std::string& joinedTexts) {
    if (auto text = strView(toolUseResult)) return *text;
    std::vector<std::string_view> texts;
    for (const auto& part : parts)
        if (auto text = strView(part, "text")) texts.push_back(*text);
    if (texts.size() == 1) return texts.front();
    joinedTexts = joined(texts, "\n");
    return joinedTexts;
}

std::string resultStatus(bool failed, std::string_view text, const nlohmann::json& result) {
    if (isTrue(member(result, "interrupted"))) return "interrupted";
    if (!failed) return "ok";
    const bool denied = text.find("doesn't want to proceed") != std::string::npos ||
                        text.find("rejected") != std::string::npos || text.find("denied by") != std::string::npos;
    return denied ? "denied" : "error";
}

}  // namespace

std::vector<std::string> ClaudeParser::toolNamePieces(std::string_view name) {
    std::vector<std::string> pieces;
    while (true) {
        const auto cut = name.find("__");
        const std::string_view piece = name.substr(0, cut);
        if (!piece.empty()) pieces.emplace_back(piece);
        if (cut == std::string_view::npos) break;
        name = name.substr(cut + 2);
    }
    return pieces;
}

std::string ClaudeParser::lastToolNamePiece(std::string_view name) {
    auto pieces = toolNamePieces(name);
    return pieces.empty() ? std::string() : pieces.back();
}

std::vector<Event> ClaudeParser::toolUse(const Record& record, const nlohmann::json& block) {
    const auto id = str(block, "id");
    const auto name = str(block, "name");
    if (!id || !name) return {};
    const nlohmann::json& input = objectOrEmpty(member(block, "input"));
    tools_[*id] = ToolCall{*name, member(input, "actions")};

    Event event = linkedEvent(record, "tool", "running", *id);
    if (auto title = str(input, "action_summary")) event.title = std::move(title);
    else event.title = str(input, "description");

    if (*name == "Bash") {
        // Read where the record holds it: a huge command is not copied.
        const std::string_view command = strView(input, "command").value_or("");
        event.type = "terminal";
        const std::string shown = context_.redact.clip(command, 2000);
        event.target = shortCommand(shown, 80);
        event.detail = {{"command", JSON::s(shown)}, {"category", JSON::s(commandCategory(command))}};
    } else if (isOneOf(*name, {"Read", "Grep", "Glob", "LS", "NotebookRead"})) {
        const std::string path = firstText(input, {"file_path", "path", "pattern"}).value_or("");
        event.type = "file_read";
        event.target = basename(path);
        event.detail["path"] = JSON::s(path);
        if (*name != "Read")
            if (auto pattern = str(input, "pattern")) event.detail["pattern"] = JSON::s(std::move(*pattern));
    } else if (isOneOf(*name, {"Write", "Edit", "MultiEdit", "NotebookEdit"})) {
        const std::string path = firstText(input, {"file_path", "notebook_path"}).value_or("");
        event.type = "file_edit";
        event.target = basename(path);
        event.detail = {{"path", JSON::s(path)}, {"op", JSON::s(*name == "Write" ? "create" : "edit")}};
    } else if (*name == "WebFetch") {
        event.type = "web";
        event.target = str(input, "url");
        event.detail = {{"op", JSON::s("fetch")}, {"url", JSON::s(event.target.value_or(""))}};
    } else if (*name == "WebSearch") {
        event.type = "web";
        event.target = str(input, "query");
        event.detail = {{"op", JSON::s("search")}, {"query", JSON::s(event.target.value_or(""))}};
    } else if (isComputerUse(*name)) {
        return computerUseCall(record, std::move(event), *id, *name, input);
    } else if (isBrowser(*name)) {
        return browserCall(record, std::move(event), *id, *name, input);
    } else {
        const auto pieces = toolNamePieces(*name);
        const std::string last = pieces.empty() ? *name : pieces.back();
        event.target = last;
        event.detail["name"] = JSON::s(last);
        if (pieces.size() >= 3) event.detail["server"] = JSON::s(pieces[1]);
    }
    return {std::move(event)};
}

std::vector<Event> ClaudeParser::computerUseCall(const Record& record, Event base, const std::string& id,
                                                 const std::string& name, const nlohmann::json& input) const {
    const std::string action = withoutAll(withoutAll(lastToolNamePiece(name), "app_"), "computer_");
    const auto bundle = str(input, "app");
    const nlohmann::json& steps = member(input, "actions");
    if (action != "batch" || !isListOfObjects(steps)) return {gui(record, id, std::nullopt, action, input, bundle, std::nullopt, name)};

    base.detail = {{"name", JSON::s(name)},
                   {"server", JSON::s("computer-use")},
                   {"actions", JSON::n(double(steps.size()))}};
    base.bundle = bundle;
    base.app = context_.appNames.appName(bundle);
    std::vector<Event> events{std::move(base)};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const nlohmann::json& step = steps[i];
        Event event = gui(record, stepRef(id, i), id, str(step, "action").value_or(""), step, bundle,
                          std::nullopt, std::nullopt);
        event.detail["step"] = JSON::n(double(i));
        events.push_back(std::move(event));
    }
    return events;
}

std::vector<Event> ClaudeParser::browserCall(const Record& record, Event base, const std::string& id,
                                             const std::string& name, const nlohmann::json& input) const {
    std::string action = lastToolNamePiece(name);
    const nlohmann::json& steps = member(input, "actions");
    if (action != "browser_batch" || !isListOfObjects(steps)) {
        if (action == "computer") action = str(input, "action").value_or("");
        return {gui(record, id, std::nullopt, action, input, std::nullopt, "Browser", name)};
    }

    base.detail = {{"name", JSON::s(name)}, {"server", JSON::s("browser")}, {"actions", JSON::n(double(steps.size()))}};
    base.app = "Browser";
    std::vector<Event> events{std::move(base)};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const nlohmann::json& step = steps[i];
        const nlohmann::json& stepInput = objectOrEmpty(member(step, "input"));
        std::string stepAction = str(step, "name").value_or("");
        if (stepAction == "computer") stepAction = str(stepInput, "action").value_or("");
        Event event = gui(record, stepRef(id, i), id, stepAction, stepInput, std::nullopt, "Browser", std::nullopt);
        event.detail["step"] = JSON::n(double(i));
        events.push_back(std::move(event));
    }
    return events;
}

std::vector<Event> ClaudeParser::toolResult(const Record& record, const nlohmann::json& block) {
    const auto id = str(block, "tool_use_id");
    if (!id) return {};
    std::optional<ToolCall> call;
    if (auto found = tools_.find(*id); found != tools_.end()) {
        call = std::move(found->second);
        tools_.erase(found);
    }
    const bool failed = isTrue(member(block, "is_error"));
    nlohmann::json madeParts;
    const nlohmann::json& parts = contentParts(member(block, "content"), madeParts);
    const nlohmann::json& toolUseResult = member(record.json, "toolUseResult");
    const nlohmann::json& result = objectOrEmpty(toolUseResult);
    std::string joinedTexts;
    const std::string_view text = resultText(toolUseResult, parts, joinedTexts);

    Event event = linkedEvent(record, "tool", resultStatus(failed, text, result), *id);
    event.end_ts = record.ts;

    std::string name;
    if (call) name = call->name;
    else if (result.contains("stdout")) name = "Bash";
    else if (result.contains("structuredPatch")) name = "Edit";

    if (name == "Bash") {
        shellResult(result, failed, text, context_.redact, event);
    } else if (isOneOf(name, {"Write", "Edit", "MultiEdit"})) {
        fileEditResult(result, event);
    } else if (isComputerUse(name) || name.ends_with("__browser_batch")) {
        if (name.ends_with("batch")) return computerUseBatchResult(record, event, call, parts, text);
        apply(event, text);
        if (!event.frame) event.frame = saveImage(parts, *id);
        rememberAX(record.session, text);
    } else if (isBrowser(name)) {
        event.frame = saveImage(parts, *id);
        coordFrame(event, text);
        if (failed) event.detail["error"] = JSON::s(context_.redact.clip(text, 300));
    } else {
        if (failed) event.detail["error"] = JSON::s(context_.redact.clip(text, 300));
        if (name == "WebFetch")
            if (auto code = num(result, "code")) event.detail["http_code"] = JSON::n(*code);
    }
    return {std::move(event)};
}

std::vector<Event> ClaudeParser::computerUseBatchResult(const Record& record, const Event& base,
                                                        const std::optional<ToolCall>& call,
                                                        const nlohmann::json& parts,
                                                        std::string_view text) {
    const std::string& id = base.src.ref;
    std::vector<Event> steps = batchResults(record, id, parts);
    static const nlohmann::json noActions;
    const nlohmann::json& actions = call ? call->actions : noActions;
    if (steps.empty() && actions.is_array() && !actions.empty()) {
        for (std::size_t j = 0; j < actions.size(); ++j) {
            Event step = linkedEvent(record, "tool", base.status, stepRef(id, j));
            step.end_ts = record.ts;
            steps.push_back(std::move(step));
        }
        // The screenshot belongs to the last step that asked for one, else to the last step.
        std::size_t picked = steps.size() - 1;
        if (isListOfObjects(actions))
            for (std::size_t k = actions.size(); k-- > 0;)
                if (str(member(actions[k], "input"), "action") == "screenshot") {
                    picked = k;
                    break;
                }
        steps[picked].frame = saveImage(parts, steps[picked].src.ref);
        coordFrame(steps[picked], text);
    }
    rememberAX(record.session, text);
    std::vector<Event> events{base};
    for (auto& step : steps) events.push_back(std::move(step));
    return events;
}
