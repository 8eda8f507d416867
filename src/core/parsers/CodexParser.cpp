#include "core/parsers/CodexParser.hpp"

#include "core/parsers/Frames.hpp"
#include "core/parsers/RecordFields.hpp"
#include "kit/json/JsonAccess.hpp"
#include "kit/text/Clip.hpp"
#include "kit/text/PathText.hpp"
#include "kit/text/Text.hpp"

namespace {

using Json = nlohmann::json;

ParseOut withEvent(Event event) {
    ParseOut out;
    out.events.push_back(std::move(event));
    return out;
}

}  // namespace

CodexParser::CodexParser(std::string home, Redactor redact) : home_(std::move(home)), redact_(std::move(redact)) {}

const std::set<std::string, std::less<>>& CodexParser::known() {
    static const std::set<std::string, std::less<>> kinds{
        "session_meta", "turn_context", "world_state", "token_usage_record", "compacted",
        "response_item/function_call", "response_item/function_call_output",
        "response_item/custom_tool_call", "response_item/custom_tool_call_output",
        "response_item/message", "response_item/reasoning", "response_item/web_search_call",
        "response_item/local_shell_call", "response_item/ghost_snapshot",
        "event_msg/item_completed", "event_msg/task_complete", "event_msg/task_started",
        "event_msg/token_count", "event_msg/thread_settings_applied", "event_msg/agent_message",
        "event_msg/user_message", "event_msg/agent_reasoning", "event_msg/exec_command_begin",
        "event_msg/exec_command_end", "event_msg/turn_aborted", "event_msg/item_started",
        "event_msg/item_updated", "event_msg/context_compacted", "response_item/additional_tools",
        "response_item/agent_message", "inter_agent_communication_metadata"};
    return kinds;
}

const std::set<std::string, std::less<>>& CodexParser::read() {
    static const std::set<std::string, std::less<>> kinds{
        "session_meta", "turn_context", "event_msg/token_count", "response_item/function_call",
        "response_item/function_call_output", "response_item/custom_tool_call",
        "response_item/custom_tool_call_output", "event_msg/item_completed",
        "event_msg/task_complete", "event_msg/exec_command_end"};
    return kinds;
}

std::string CodexParser::kind(const Json& record) {
    std::string result = str(record, "type").value_or("?");
    if (auto payloadType = str(member(record, "payload"), "type"))
        result += "/" + *payloadType;
    return result;
}

Event CodexParser::event(const std::string& ts, std::string type, std::string status,
                         std::string ref) const {
    Event made(ts, agent, session, std::move(type), std::move(status), std::nullopt,
               Src{"codex-jsonl", std::move(ref)});
    made.turn = turn;
    made.parent = parent;
    return made;
}

std::string CodexParser::expandHome(std::string_view path) const {
    return expandTilde(path, home_);
}

ParseOut CodexParser::feed(const Json& record) {
    const std::string ts = str(record, "timestamp").value_or("");
    const Json& payload = member(record, "payload");
    if (!payload.is_object()) return {};
    // A sub-agent's rollout first repeats its parent's history, which the parent's file holds.
    const double ordinal = num(record, "ordinal").value_or(historyStart_);
    if (!(ordinal >= historyStart_)) return {};
    if (auto turnId = str(payload, "turn_id")) turn = *turnId;

    const auto type = str(record, "type");
    if (!type) return {};
    const std::string payloadType = str(payload, "type").value_or("");
    if (*type == "session_meta") return sessionMeta(payload);
    if (*type == "turn_context") return turnContext(payload);
    if (*type == "event_msg") {
        if (payloadType == "token_count") return tokenCount(ts, payload);
        if (payloadType == "item_completed") return itemCompleted(ts, payload);
        if (payloadType == "task_complete") return taskComplete(ts, payload);
        if (payloadType == "exec_command_end") return commandEnd(ts, payload);
    }
    if (*type == "response_item") {
        if (payloadType == "function_call") return functionCallRecord(ts, payload);
        if (payloadType == "function_call_output") return functionOutput(ts, payload);
        if (payloadType == "custom_tool_call") return customCall(ts, payload);
        if (payloadType == "custom_tool_call_output") return customCallOutput(ts, payload);
    }
    return {};
}

ParseOut CodexParser::sessionMeta(const Json& payload) {
    if (auto id = firstText(payload, {"id", "session_id"})) session = *id;
    const Json& source = member(payload, "source");
    agent = str(payload, "originator") == "Codex Desktop" || str(source) == "vscode"
                ? "codex-desktop"
                : "codex-cli";

    const Json& spawn = member(member(source, "subagent"), "thread_spawn");
    if (auto parentThread = str(spawn, "parent_thread_id")) {
        parent = "agent-" + session;
        session = *parentThread;
        historyStart_ = num(payload, "subagent_history_start_ordinal").value_or(0);
        return {};  // a sub-agent's events belong to its parent's session, which has its own header
    }

    JSONMap fields{{"agent", JSON::s(agent)}};
    if (auto cwd = str(payload, "cwd")) {
        fields["cwd_label"] = JSON::s(basename(*cwd));
        fields["cwd"] = JSON::s(*cwd);
    }
    if (auto version = str(payload, "cli_version")) fields["version"] = JSON::s(*version);
    ParseOut out;
    out.meta.push_back({session, std::move(fields)});
    return out;
}

ParseOut CodexParser::turnContext(const Json& payload) {
    ParseOut out;
    if (auto model = str(payload, "model")) {
        if (!parent) out.meta.push_back({session, {{"model", JSON::s(*model)}}});
        model_ = *model;
    }
    if (auto effort = firstText(payload, {"effort", "reasoning_effort"})) effort_ = *effort;
    return out;
}

ParseOut CodexParser::tokenCount(const std::string& ts, const Json& payload) {
    const Json& info = member(payload, "info");
    if (!info.is_object()) return {};
    if (const Json& total = member(info, "total_token_usage"); total.is_object()) {
        if (lastTotal_ == total) return {};  // the same count written again
        lastTotal_ = total;
    }
    const Json& last = member(info, "last_token_usage");
    if (!last.is_object()) return {};
    const double cached = num(last, "cached_input_tokens").value_or(0);
    const double input = num(last, "input_tokens").value_or(0);
    const double output = num(last, "output_tokens").value_or(0);

    Event usage = event(ts, "usage", "ok", "usage:" + ts);
    usage.detail["in"] = JSON::n(input - cached >= 0 ? input - cached : 0);
    usage.detail["cache"] = JSON::n(cached);
    usage.detail["out"] = JSON::n(output);
    if (model_) usage.detail["model"] = JSON::s(*model_);
    if (effort_) usage.detail["effort"] = JSON::s(*effort_);
    return withEvent(std::move(usage));
}

ParseOut CodexParser::functionCallRecord(const std::string& ts, const Json& payload) {
    Event call = functionCall(ts, payload);
    if (call.type == "terminal") openCommands_.insert(call.src.ref);
    return withEvent(std::move(call));
}

ParseOut CodexParser::functionOutput(const std::string& ts, const Json& payload) {
    auto id = str(payload, "call_id");
    if (!id) return {};
    const std::string text = joined(outputParts(member(payload, "output")), "\n");
    Event result = event(ts, "tool", "ok", *id);
    // Only the first characters decide, so a long output is not lower-cased whole.
    if (text.starts_with("Script failed") || Text::lower(Text::prefix(text, 16)).starts_with("error")) {
        result.status = "error";
        result.detail["error"] = JSON::s(redact_.clip(text, 300));
    }
    if (openCommands_.contains(*id)) shellOutput(result, text);
    return withEvent(std::move(result));
}

ParseOut CodexParser::customCall(const std::string& ts, const Json& payload) {
    const std::string input = str(payload, "input").value_or("");
    if (input.find("web__run") != std::string::npos || input.find("web.search") != std::string::npos) {
        if (auto id = str(payload, "call_id")) skipped_.insert(*id);
        return {};
    }
    return withEvent(customToolCall(ts, payload));
}

ParseOut CodexParser::customCallOutput(const std::string& ts, const Json& payload) {
    auto id = str(payload, "call_id");
    if (!id) return {};
    if (skipped_.erase(*id) > 0) return {};
    if (openExec_ == *id) openExec_.reset();
    std::string ref = *id;
    if (auto entry = execItem_.find(*id); entry != execItem_.end()) {
        ref = entry->second;
        execItem_.erase(entry);
    }
    return withEvent(customOutput(ts, ref, outputParts(member(payload, "output"))));
}

ParseOut CodexParser::itemCompleted(const std::string& ts, const Json& payload) {
    ParseOut out;
    const Json& completed = member(payload, "item");
    const std::string itemType = str(completed, "type").value_or("");
    const auto itemId = str(completed, "id");
    // The item that finishes an apply-patch or exec call replaces the call's running event;
    // the call's output, when it follows, is filed under the item.
    if ((itemType == "CommandExecution" || itemType == "FileChange") && itemId && openExec_) {
        out.drops.push_back(event(ts, "tool", "ok", *openExec_));
        execItem_[*openExec_] = *itemId;
        openExec_.reset();
    }
    if (auto made = item(ts, payload)) out.events.push_back(std::move(*made));
    return out;
}

ParseOut CodexParser::taskComplete(const std::string& ts, const Json& payload) const {
    if (parent) return {};
    auto turnId = str(payload, "turn_id");
    Event end = event(ts, "session", "ok", "turn:" + turnId.value_or(ts));
    end.detail["op"] = JSON::s("turn_end");
    if (auto duration = num(payload, "duration_ms")) end.detail["duration_ms"] = JSON::n(*duration);
    if (auto message = str(payload, "last_agent_message"))
        end.detail["text"] = JSON::s(redact_.clip(*message, 300));
    return withEvent(std::move(end));
}
