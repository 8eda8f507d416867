// The concept table: each user-facing feature, the event field it becomes and the log fields,
// per source, that the parsers read it from.
#include "core/drift/DriftCompare.hpp"

namespace Drift {

namespace {

std::vector<Concept> table() {
    std::vector<Concept> rows;
    rows.push_back({
        .name = "Sessions (agent, project, branch)",
        .event = "session · agent · cwd",
        .claude = {
            "user sessionId",
            "assistant sessionId",
            "assistant entrypoint",
            "assistant cwd",
            "assistant gitBranch",
            "assistant version",
        },
        .codex = {
            "session_meta payload.id",
            "session_meta payload.originator",
            "session_meta payload.source",
            "session_meta payload.cwd",
            "session_meta payload.cli_version",
            "table:threads id",
            "table:threads source",
            "table:threads originator",
            "table:threads cwd",
            "table:threads cli_version",
            "table:threads git_branch",
        },
    });
    rows.push_back({
        .name = "Times on the timeline",
        .event = "ts · end_ts",
        .claude = {
            "assistant timestamp",
            "user timestamp",
        },
        .codex = {
            "turn_context timestamp",
            "event_msg/item_completed payload.started_at_ms",
            "event_msg/item_completed payload.completed_at_ms",
            "table:thread_items created_at_ms",
            "table:thread_items started_at_ms",
            "table:thread_items completed_at_ms",
            "table:threads updated_at_ms",
        },
    });
    rows.push_back({
        .name = "Your prompts",
        .event = "prompt",
        .claude = {
            "user message.content",
            "user message.content[]<text>.text",
            "user promptId",
        },
        .codex = {
            "event_msg/item_completed payload.item.content",
            "item:userMessage content[]<text>.text",
        },
    });
    rows.push_back({
        .name = "Agent replies",
        .event = "message",
        .claude = {
            "assistant message.content[]<text>.text",
        },
        .codex = {
            "event_msg/item_completed payload.item.phase",
            "item:agentMessage text",
        },
    });
    rows.push_back({
        .name = "Terminal commands",
        .event = "terminal",
        .claude = {
            "assistant message.content[]<tool_use:Bash>.id",
            "assistant message.content[]<tool_use:Bash>.input.command",
            "assistant message.content[]<tool_use:Bash>.input.description",
        },
        .codex = {
            "response_item/custom_tool_call payload.call_id",
            "response_item/custom_tool_call payload.name",
            "event_msg/item_completed payload.item.command",
            "item:commandExecution command",
            "item:commandExecution commandActions",
        },
    });
    rows.push_back({
        .name = "Step results (ok, failed, output)",
        .event = "status · exit_code · stdout_tail",
        .claude = {
            "user message.content[]<tool_result>.tool_use_id",
            "user message.content[]<tool_result>.is_error",
            "user message.content[]<tool_result>.content",
            "user toolUseResult<Bash>.stdout",
            "user toolUseResult<Bash>.stderr",
            "user toolUseResult<Bash>.interrupted",
        },
        .codex = {
            "response_item/custom_tool_call_output payload.call_id",
            "response_item/custom_tool_call_output payload.output",
            "event_msg/item_completed payload.item.exit_code",
            "event_msg/item_completed payload.item.aggregated_output",
            "item:commandExecution exitCode",
            "item:commandExecution aggregatedOutput",
            "item:commandExecution durationMs",
            "item:commandExecution status",
        },
    });
    rows.push_back({
        .name = "Files read",
        .event = "file_read",
        .claude = {
            "assistant message.content[]<tool_use:Read>.input.file_path",
            "assistant message.content[]<tool_use:Grep>.input.pattern",
        },
        .codex = {
            "event_msg/item_completed payload.item.parsed_cmd[]<read>.path",
            "event_msg/item_completed payload.item.parsed_cmd[]<list_files>.path",
            "event_msg/item_completed payload.item.parsed_cmd[]<search>.query",
            "event_msg/item_completed payload.item.cwd",
            "item:commandExecution commandActions[]<read>.path",
            "item:commandExecution commandActions[]<listFiles>.path",
            "item:commandExecution commandActions[]<search>.query",
            "item:commandExecution cwd",
        },
    });
    rows.push_back({
        .name = "Files edited (lines added, removed)",
        .event = "file_edit",
        .claude = {
            "assistant message.content[]<tool_use:Edit>.input.file_path",
            "assistant message.content[]<tool_use:Write>.input.file_path",
            "user toolUseResult<Edit>.structuredPatch",
            "user toolUseResult<Edit>.structuredPatch[].lines",
            "user toolUseResult<Write>.type",
        },
        .codex = {
            "response_item/custom_tool_call payload.input",
            "event_msg/item_completed payload.item.changes",
            "item:fileChange changes[].path",
            "item:fileChange changes[].kind.type",
            "item:fileChange changes[].diff",
        },
    });
    rows.push_back({
        .name = "Web activity",
        .event = "web",
        .claude = {
            "assistant message.content[]<tool_use:WebFetch>.input.url",
            "assistant message.content[]<tool_use:WebSearch>.input.query",
            "user toolUseResult<WebFetch>.code",
        },
        .codex = {
            "event_msg/item_completed payload.item.query",
            "item:webSearch query",
        },
    });
    rows.push_back({
        .name = "Tools, browser and computer use",
        .event = "tool · click · point",
        .claude = {
            "assistant message.content[]<tool_use:mcp__claude-in-chrome>.input.action",
            "assistant message.content[]<tool_use:mcp__claude-in-chrome>.input.actions",
            "assistant message.content[]<tool_use:mcp__claude-in-chrome>.input.coordinate",
        },
        .desktop = {
            "assistant message.content[]<tool_use:mcp__computer-use>.input.coordinate",
            "assistant message.content[]<tool_use:mcp__computer-use>.input.action_summary",
            "assistant message.content[]<tool_use:mcp__computer-use>.input.app",
            "assistant message.content[]<tool_use:mcp__computer-use>.input.actions",
            "assistant message.content[]<tool_use:mcp__computer-use>.input.element_index",
            "assistant message.content[]<tool_use:mcp__computer-use>.input.text",
            "assistant message.content[]<tool_use:mcp__Claude_Browser>.input.action",
            "assistant message.content[]<tool_use:mcp__Claude_Browser>.input.actions",
            "assistant message.content[]<tool_use:mcp__Claude_Browser>.input.coordinate",
            "assistant message.content[]<tool_use:mcp__Claude_Browser>.input.url",
        },
        .codex = {
            "response_item/function_call payload.call_id",
            "response_item/function_call payload.name",
            "response_item/function_call payload.namespace",
            "response_item/function_call payload.arguments",
            "response_item/function_call_output payload.output",
            "event_msg/item_completed payload.item.server",
            "event_msg/item_completed payload.item.tool",
            "item:mcpToolCall server",
            "item:mcpToolCall tool",
            "item:mcpToolCall arguments",
            "item:mcpToolCall status",
        },
    });
    rows.push_back({
        .name = "Screenshots",
        .event = "frame",
        .claude = {
            "user message.content[]<tool_result>.content[]<image>.source.data",
            "user message.content[]<tool_result>.content[]<image>.source.media_type",
        },
        .codex = {
            "event_msg/item_completed payload.item.path",
            "item:imageView path",
        },
    });
    rows.push_back({
        .name = "Model and token usage",
        .event = "model · usage",
        .claude = {
            "assistant message.model",
            "assistant message.id",
            "assistant message.usage.input_tokens",
            "assistant message.usage.output_tokens",
            "assistant message.usage.cache_read_input_tokens",
            "assistant message.usage.cache_creation_input_tokens",
            "assistant effort",
        },
        .codex = {
            "turn_context payload.model",
            "turn_context payload.effort",
            "event_msg/token_count payload.info.last_token_usage.input_tokens",
            "event_msg/token_count payload.info.last_token_usage.cached_input_tokens",
            "event_msg/token_count payload.info.last_token_usage.output_tokens",
            "table:threads model",
        },
    });
    rows.push_back({
        .name = "Turn ends (notifications)",
        .event = "session · turn_end",
        .claude = {
            "system/turn_duration durationMs",
            "system/turn_duration uuid",
        },
        .desktop = {
            "assistant message.stop_reason",
            "assistant message.id",
            "user message.content[]<text>.text",
        },
        .codex = {
            "event_msg/task_complete payload.turn_id",
            "event_msg/task_complete payload.duration_ms",
            "event_msg/task_complete payload.last_agent_message",
            "table:thread_turns thread_id",
            "table:thread_turns turn_id",
            "table:thread_turns status",
            "table:thread_turns completed_at",
            "table:thread_turns duration_ms",
            "table:thread_turns rollout_ordinal",
        },
        .notDesktop = {
            "system/turn_duration durationMs",
            "system/turn_duration uuid",
        },
    });
    rows.push_back({
        .name = "Session titles",
        .event = "title",
        .claude = {
            "ai-title aiTitle",
            "custom-title customTitle",
            "agent-name agentName",
        },
        .desktop = {
            "session-index title",
        },
        .codex = {
            "table:threads title",
            "table:threads name",
        },
        .notDesktop = {
            "ai-title aiTitle",
        },
    });
    rows.push_back({
        .name = "Subagents and who started which session",
        .event = "parent",
        .claude = {
            "assistant isSidechain",
            "assistant agentId",
        },
        .desktop = {
            "session-index sessionId",
            "session-index cliSessionId",
            "session-index spawnedFrom.sessionId",
            "session-index dispatchParentId",
            "session-index parentSessionId",
        },
        .codex = {
            "session_meta payload.source.subagent.thread_spawn.parent_thread_id",
            "session_meta payload.subagent_history_start_ordinal",
            "event_msg/item_completed ordinal",
            "item:subAgentActivity kind",
            "item:subAgentActivity agentPath",
            "table:threads source",
        },
    });
    rows.push_back({
        .name = "Cost and lines changed",
        .event = "cost_usd · lines",
        .claude = {
            "cost-state totalCostUSD",
            "cost-state totalLinesAdded",
            "cost-state totalLinesRemoved",
        },
        .codex = {
            "turn_context payload.model",
            "event_msg/token_count payload.info.last_token_usage.input_tokens",
            "event_msg/token_count payload.info.last_token_usage.cached_input_tokens",
            "event_msg/token_count payload.info.last_token_usage.output_tokens",
        },
    });
    rows.push_back({
        .name = "Opened PRs",
        .event = "git (pr)",
        .claude = {
            "pr-link prUrl",
            "pr-link prNumber",
        },
        .codex = {
            "event_msg/item_completed payload.item.command",
            "event_msg/item_completed payload.item.aggregated_output",
            "item:commandExecution command",
            "item:commandExecution aggregatedOutput",
        },
    });
    rows.push_back({
        .name = "Compactions",
        .event = "session (compact)",
        .claude = {
            "system/compact_boundary timestamp",
        },
        .codex = {
            "event_msg/item_completed payload.item.type",
            "event_msg/item_completed payload.item.id",
            "item:contextCompaction id",
        },
    });
    rows.push_back({
        .name = "Reading Codex's database",
        .event = "(paging)",
        .codex = {
            "table:thread_items thread_id",
            "table:thread_items item_id",
            "table:thread_items turn_id",
            "table:thread_items rollout_ordinal",
            "table:thread_items item_json",
        },
        .na = {
            {"claude", "Claude Code keeps no database: everything is in its transcripts"},
            {"desktop", "Claude Desktop keeps no database: everything is in its transcripts"},
        },
    });
    return rows;
}

}  // namespace

const std::vector<Concept>& concepts() {
    static const std::vector<Concept> built = table();
    return built;
}

}  // namespace Drift
