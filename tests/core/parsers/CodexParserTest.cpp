#include "core/codexdb/CodexDB.hpp"
#include "core/parsers/CodexParser.hpp"
#include "kit/store/Store.hpp"

#include "ApplyParseOut.hpp"
#include "FakeClock.hpp"
#include "FakeLog.hpp"
#include "ParseOutJson.hpp"
#include "TestRedactor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

// One step of a scenario: a line fed to one parser (a rollout record, or with `item` an item
// of Codex's database mapped with that parser) and what it must give.
//
// `expected` is {"events": [...], "meta": [...], "drops": [...]}; a missing list must come out
// empty. An expected event names only the fields that matter: "ref" stands for the source ref,
// null for "absent", and "detail" is compared whole.
struct Step {
    std::string line;
    std::string expected;
    bool item = false;
};

Step feed(std::string line, std::string expected = "{}") { return {std::move(line), std::move(expected)}; }
Step dbItem(std::string line, std::string expected = "{}") { return {std::move(line), std::move(expected), true}; }

struct Scenario {
    std::string name;
    std::vector<Step> steps;
};

constexpr const char* home = "/home/u";
constexpr const char* itemStart = "2025-01-01T00:00:00.000Z";
constexpr const char* itemEnd = "2025-01-01T00:00:05.000Z";

ParseOut run(CodexParser& parser, const Step& step) {
    const Json line = Json::parse(step.line);
    if (!step.item) return parser.feed(line);
    ParseOut out;
    if (auto made = CodexDB::event(parser, line, itemStart, itemEnd)) out.events.push_back(*made);
    return out;
}

// Every expected key of an event must match: "ref" the source ref, null an absent field.
void expectEvent(const Json& expected, const Json& actual, const std::string& where) {
    for (const auto& [key, value] : expected.items()) {
        const Json* got = key == "ref" ? &actual["src"]["ref"] : actual.contains(key) ? &actual[key] : nullptr;
        if (value.is_null())
            EXPECT_EQ(got, nullptr) << where << ": " << key << " should be absent in " << actual.dump();
        else
            EXPECT_TRUE(got && *got == value) << where << ": " << key << " should be " << value.dump()
                                              << " in " << actual.dump();
    }
    EXPECT_EQ(actual["src"]["kind"], "codex-jsonl") << where;
}

void expectOut(const std::string& expectedText, const ParseOut& out, const std::string& where) {
    const Json expected = Json::parse(expectedText);
    const Json actual = toJson(out);
    EXPECT_EQ(actual["meta"], expected.value("meta", Json::array())) << where;
    for (const char* list : {"events", "drops"}) {
        const Json wanted = expected.value(list, Json::array());
        ASSERT_EQ(actual[list].size(), wanted.size()) << where << ": " << list << " " << actual[list].dump();
        for (std::size_t i = 0; i < wanted.size(); ++i) expectEvent(wanted[i], actual[list][i], where + " " + list);
    }
}

// A header that names the session "s", so that every later event has a session.
const Step header = feed(R"({"type":"session_meta","payload":{"id":"s"}})",
                         R"({"meta":[{"session":"s","fields":{"agent":"codex-cli"}}]})");

Step event(std::string type, std::string itemJson) {
    return feed(R"({"timestamp":"T","type":"event_msg","payload":{"type":")" + type + R"(","item":)" + itemJson + "}}");
}

Step completed(std::string itemJson, std::string expected = "{}") {
    Step step = event("item_completed", std::move(itemJson));
    step.expected = std::move(expected);
    return step;
}

const std::vector<Scenario> scenarios = {
    // Session headers.
    {"desktop originator wins over any source",
     {feed(R"({"type":"session_meta","payload":{"id":"s","originator":"Codex Desktop","source":"cli"}})",
           R"({"meta":[{"session":"s","fields":{"agent":"codex-desktop"}}]})")}},
    {"vscode source is the desktop app",
     {feed(R"({"type":"session_meta","payload":{"id":"s","source":"vscode"}})",
           R"({"meta":[{"session":"s","fields":{"agent":"codex-desktop"}}]})")}},
    {"other sources are the command line",
     {feed(R"({"type":"session_meta","payload":{"id":"s","source":"VSCode"}})",
           R"({"meta":[{"session":"s","fields":{"agent":"codex-cli"}}]})"),
      feed(R"({"type":"session_meta","payload":{"session_id":"s2","source":{"x":1}}})",
           R"({"meta":[{"session":"s2","fields":{"agent":"codex-cli"}}]})")}},
    {"header with cwd and version",
     {feed(R"({"type":"session_meta","payload":{"id":"s","cwd":"/w/proj","cli_version":"0.1"}})",
           R"({"meta":[{"session":"s","fields":{"agent":"codex-cli","cwd":"/w/proj","cwd_label":"proj","version":"0.1"}}]})")}},
    {"sub-agent rollout files its events under the parent",
     {feed(R"({"type":"session_meta","payload":{"id":"S","source":{"subagent":{"thread_spawn":{"parent_thread_id":"P"}}},"subagent_history_start_ordinal":40}})"),
      feed(R"({"type":"turn_context","ordinal":39,"payload":{"turn_id":"old","model":"m0"}})"),
      feed(R"({"type":"turn_context","ordinal":40,"payload":{"model":"m1","effort":"high"}})"),
      feed(R"({"timestamp":"T","type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":5}}}})",
           R"({"events":[{"session":"P","parent":"agent-S","turn":null,"detail":{"in":5,"cache":0,"out":0,"model":"m1","effort":"high"}}]})"),
      feed(R"({"timestamp":"T","type":"event_msg","payload":{"type":"task_complete","turn_id":"t"}})")}},

    // Turns, models and usage.
    {"turn context names the model and effort of later usage",
     {header,
      feed(R"({"type":"turn_context","payload":{"turn_id":"t1","model":"gpt","reasoning_effort":"low"}})",
           R"({"meta":[{"session":"s","fields":{"model":"gpt"}}]})"),
      feed(R"({"timestamp":"T","type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":1000,"cached_input_tokens":1500,"output_tokens":7}}}})",
           R"({"events":[{"ts":"T","type":"usage","status":"ok","ref":"usage:T","turn":"t1","session":"s","agent":"codex-cli","detail":{"in":0,"cache":1500,"out":7,"model":"gpt","effort":"low"}}]})")}},
    {"token counts without usage make nothing",
     {feed(R"({"timestamp":"T","type":"event_msg","payload":{"type":"token_count","info":null}})"),
      feed(R"({"timestamp":"T","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":1}}}})")}},
    {"a repeated running total adds no usage",
     {feed(R"({"timestamp":"T1","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":10},"last_token_usage":{"input_tokens":10}}}})",
           R"({"events":[{"ref":"usage:T1","detail":{"in":10,"cache":0,"out":0}}]})"),
      feed(R"({"timestamp":"T2","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":10},"last_token_usage":{"input_tokens":10}}}})"),
      feed(R"({"timestamp":"T3","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":15},"last_token_usage":{"input_tokens":5}}}})",
           R"({"events":[{"ref":"usage:T3","detail":{"in":5,"cache":0,"out":0}}]})"),
      feed(R"({"timestamp":"T3","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":20},"last_token_usage":{"input_tokens":5}}}})",
           R"({"events":[{"ref":"usage:T3"}]})")}},
    {"task complete ends the turn",
     {header,
      feed(R"({"timestamp":"T","type":"event_msg","payload":{"type":"task_complete","turn_id":"t9","duration_ms":1200,"last_agent_message":"done"}})",
           R"({"events":[{"type":"session","status":"ok","ref":"turn:t9","turn":"t9","detail":{"op":"turn_end","duration_ms":1200,"text":"done"}}]})"),
      feed(R"({"timestamp":"T2","type":"event_msg","payload":{"type":"task_complete"}})",
           R"({"events":[{"ref":"turn:T2","detail":{"op":"turn_end"}}]})")}},
    {"records without type or payload make nothing",
     {feed(R"({"type":"event_msg"})"), feed(R"({"payload":{"type":"token_count","turn_id":"t"}})"),
      feed(R"({"type":"response_item","payload":{"type":"reasoning"}})")}},

    // Function calls and their outputs.
    {"function call and its output share the call id",
     {header,
      feed(R"({"timestamp":"T","type":"response_item","payload":{"type":"function_call","call_id":"c1","name":"shell","arguments":"{}"}})",
           R"({"events":[{"type":"tool","status":"running","ref":"c1","target":"shell","title":null,"detail":{"name":"shell"}}]})"),
      feed(R"({"timestamp":"T2","type":"response_item","payload":{"type":"function_call_output","call_id":"c1","output":[{"text":"a"},{"x":1},{"text":"b"}]}})",
           R"({"events":[{"ts":"T2","type":"tool","status":"ok","ref":"c1","detail":{}}]})")}},
    {"function outputs that report errors",
     {feed(R"({"type":"response_item","payload":{"type":"function_call_output","call_id":"c","output":"ERROR: no such file"}})",
           R"({"events":[{"status":"error","detail":{"error":"ERROR: no such file"}}]})"),
      feed(R"({"type":"response_item","payload":{"type":"function_call_output","call_id":"c","output":"Script failed at line 2"}})",
           R"({"events":[{"status":"error","detail":{"error":"Script failed at line 2"}}]})"),
      feed(R"({"type":"response_item","payload":{"type":"function_call_output","call_id":"c","output":"script failed, error"}})",
           R"({"events":[{"status":"ok","detail":{}}]})"),
      feed(R"({"type":"response_item","payload":{"type":"function_call_output","call_id":"c","output":{"text":"error"}}})",
           R"({"events":[{"status":"ok","detail":{}}]})"),
      feed(R"({"type":"response_item","payload":{"type":"function_call_output","output":"x"}})")}},
    {"MCP call and sub-agent start",
     {feed(R"({"timestamp":"T","type":"response_item","payload":{"type":"function_call","call_id":"c","name":"get","namespace":"mcp__docs__mcp__x","arguments":"{\"q\":1}"}})",
           R"({"events":[{"type":"tool","target":"get","detail":{"name":"get","server":"docs__x"}}]})"),
      feed(R"({"timestamp":"T","type":"response_item","payload":{"type":"function_call","name":"spawn_agent","arguments":"{\"task_name\":\"Fix it\"}"}})",
           R"({"events":[{"ref":"T","title":"Fix it","target":"Agent","detail":{"name":"spawn_agent"}}]})"),
      feed(R"({"timestamp":"T","type":"response_item","payload":{"type":"function_call","call_id":"c","name":"spawn_agent","arguments":"not json"}})",
           R"({"events":[{"title":null,"target":"Agent"}]})")}},
    {"computer-use script actions",
     {feed(R"({"type":"response_item","payload":{"type":"function_call","call_id":"c","name":"exec","namespace":"mcp__cua_repl","arguments":"{\"code\":\"await page.getByRole('button', { name: 'Save' }).click()\",\"title\":\"Save\"}"}})",
           R"({"events":[{"type":"click","status":"running","title":"Save","target":"button 'Save'","detail":{"name":"exec","server":"cua_repl","via":"cua"}}]})"),
      feed(R"({"type":"response_item","payload":{"type":"function_call","call_id":"c","name":"exec","namespace":"mcp__cua_repl","arguments":"{\"code\":\"await page.goto('https://example.com/a?b=1'); await page.screenshot()\"}"}})",
           R"({"events":[{"type":"web","title":null,"target":"https://example.com/a?b=1","detail":{"op":"navigate","url":"https://example.com/a?b=1","via":"cua"}}]})"),
      feed(R"({"type":"response_item","payload":{"type":"function_call","call_id":"c","name":"exec","namespace":"mcp__cua_repl","arguments":"{\"code\":\"await box.fill('héllo'); await ok.click()\"}"}})",
           R"({"events":[{"type":"type","target":null,"detail":{"name":"exec","server":"cua_repl","chars":5,"via":"cua"}}]})"),
      feed(R"({"type":"response_item","payload":{"type":"function_call","call_id":"c","name":"exec","namespace":"mcp__cua_repl","arguments":"{\"code\":\"await ok.click(); await box.fill('x')\"}"}})",
           R"({"events":[{"type":"click"}]})"),
      feed(R"({"type":"response_item","payload":{"type":"function_call","call_id":"c","name":"exec","namespace":"mcp__cua_repl","arguments":"{\"code\":\"const x = 1\"}"}})",
           R"({"events":[{"type":"tool","target":null,"detail":{"name":"exec","server":"cua_repl","via":"cua"}}]})")}},

    // Custom tool calls and their outputs.
    {"exec call with escaped quotes",
     {feed(R"J({"type":"response_item","payload":{"type":"custom_tool_call","call_id":"e","name":"exec","input":"exec_command({cmd: \"echo \\\"hi\\\" && git status\"})"}})J",
           R"({"events":[{"type":"terminal","status":"running","ref":"e","target":"echo \"hi\" && git status","detail":{"command":"echo \"hi\" && git status","category":"git"}}]})"),
      feed(R"J({"type":"response_item","payload":{"type":"custom_tool_call","call_id":"e","name":"exec","input":"exec_command({cmd: \"ls \\q\"})"}})J",
           R"({"events":[{"type":"terminal","detail":{"command":"ls \\q","category":"fs"}}]})"),
      feed(R"J({"type":"response_item","payload":{"type":"custom_tool_call","call_id":"e","name":"exec","input":"print(1)"}})J",
           R"J({"events":[{"type":"tool","target":"exec","detail":{"name":"exec","code":"print(1)"}}]})J")}},
    {"patches as file edits",
     {feed(R"({"type":"response_item","payload":{"type":"custom_tool_call","call_id":"p","name":"apply_patch","input":"*** Begin Patch\n*** Update File: src/a.c\n-x\n+y\n+z\n*** Update File: b.c\n*** End Patch"}})",
           R"({"events":[{"type":"file_edit","status":"running","target":"a.c","detail":{"path":"src/a.c","op":"edit","added":2,"removed":1,"files":2}}]})"),
      feed(R"({"type":"response_item","payload":{"type":"custom_tool_call","call_id":"p","name":"other","input":"*** Begin Patch\n*** Add File: new.txt\n+hi\n*** End Patch"}})",
           R"({"events":[{"type":"file_edit","target":"new.txt","detail":{"path":"new.txt","op":"create","added":1,"removed":0}}]})"),
      feed(R"({"type":"response_item","payload":{"type":"custom_tool_call","call_id":"p","name":"apply_patch","input":"nothing"}})",
           R"({"events":[{"type":"file_edit","target":null,"detail":{"path":"","op":"edit","added":0,"removed":0}}]})")}},
    {"custom outputs: failures, exit codes, wall time",
     {feed(R"({"type":"response_item","payload":{"type":"custom_tool_call_output","call_id":"o","output":[{"text":"Script failed"},{"text":"boom"}]}})",
           R"({"events":[{"status":"error","ref":"o","detail":{"stdout_tail":"boom","error":"Script failed\nboom"}}]})"),
      feed(R"({"type":"response_item","payload":{"type":"custom_tool_call_output","call_id":"o","output":[{"text":"Wall time 1.5 seconds"},{"text":"plain"},{"text":"{\"exit_code\":2,\"output\":\"bad\"}"}]}})",
           R"({"events":[{"status":"error","detail":{"wall_ms":1500,"exit_code":2,"stdout_tail":"bad"}}]})"),
      feed(R"({"type":"response_item","payload":{"type":"custom_tool_call_output","call_id":"o","output":[{"text":"Wall time 1.2.3 seconds"},{"text":"{\"exit_code\":0}"},{"text":"later"}]}})",
           R"({"events":[{"status":"ok","detail":{"exit_code":0,"stdout_tail":"later"}}]})"),
      feed(R"({"type":"response_item","payload":{"type":"custom_tool_call_output","call_id":"o","output":7}})",
           R"({"events":[{"status":"ok","detail":{}}]})")}},
    {"web custom calls and their outputs are ignored once",
     {feed(R"J({"type":"response_item","payload":{"type":"custom_tool_call","call_id":"w","name":"js","input":"await web.search('x')"}})J"),
      feed(R"({"type":"response_item","payload":{"type":"custom_tool_call_output","call_id":"w","output":"r"}})"),
      feed(R"({"type":"response_item","payload":{"type":"custom_tool_call_output","call_id":"w","output":"r"}})",
           R"({"events":[{"ref":"w"}]})")}},
    {"exec call, completed item, then output: the item replaces the call",
     {header,
      feed(R"J({"timestamp":"T1","type":"response_item","payload":{"type":"custom_tool_call","call_id":"e1","name":"exec","input":"exec_command({cmd: \"make\"})"}})J",
           R"({"events":[{"type":"terminal","status":"running","ref":"e1"}]})"),
      completed(R"({"type":"CommandExecution","id":"i1","command":["bash","-lc","make"],"exit_code":0,"status":"completed"})",
                R"({"drops":[{"type":"tool","status":"ok","ref":"e1","session":"s","detail":{}}],"events":[{"type":"terminal","status":"ok","ref":"i1"}]})"),
      feed(R"({"timestamp":"T3","type":"response_item","payload":{"type":"custom_tool_call_output","call_id":"e1","output":"done"}})",
           R"({"events":[{"type":"tool","ref":"i1"}]})"),
      feed(R"({"timestamp":"T4","type":"response_item","payload":{"type":"custom_tool_call_output","call_id":"e1","output":"again"}})",
           R"({"events":[{"ref":"e1"}]})")}},
    {"exec call, output, then completed item: two events, nothing withdrawn",
     {header,
      feed(R"J({"type":"response_item","payload":{"type":"custom_tool_call","call_id":"e1","name":"exec","input":"exec_command({cmd: \"make\"})"}})J",
           R"({"events":[{"ref":"e1"}]})"),
      feed(R"({"type":"response_item","payload":{"type":"custom_tool_call_output","call_id":"e1","output":"done"}})",
           R"({"events":[{"ref":"e1"}]})"),
      completed(R"({"type":"CommandExecution","id":"i1","command":["make"]})", R"({"events":[{"ref":"i1"}]})")}},
    {"a patch withdrawn by its file change, even when the item makes nothing",
     {feed(R"({"type":"response_item","payload":{"type":"custom_tool_call","call_id":"p1","name":"apply_patch","input":"*** Begin Patch"}})",
           R"({"events":[{"ref":"p1"}]})"),
      completed(R"({"type":"FileChange","id":"f1","changes":{}})", R"({"drops":[{"ref":"p1"}]})"),
      completed(R"({"type":"FileChange","id":"f2","changes":{}})")}},

    // Completed items.
    {"user messages",
     {completed(R"({"type":"UserMessage","id":"u","content":[{"text":"  fix"},{"text":"it  "}]})",
                R"({"events":[{"type":"prompt","ref":"prompt:u","ts":"T","end_ts":null,"detail":{"text":"fix\nit"}}]})"),
      completed(R"({"type":"UserMessage","id":"u","content":[{"text":"<env>"}]})"),
      completed(R"({"type":"UserMessage","id":"u","content":[{"text":"\n\n<env>"}]})"),
      completed(R"({"type":"UserMessage","id":"u","content":[{"image":"x"}]})")}},
    {"agent messages",
     {feed(R"({"type":"event_msg","payload":{"type":"item_completed","started_at_ms":1735689600000,"completed_at_ms":1735689605000,"item":{"type":"AgentMessage","id":"a","phase":"final","content":[{"text":"one"},{"text":"two"}]}}})",
           R"({"events":[{"type":"message","ref":"msg:a","ts":"2025-01-01T00:00:00.000Z","end_ts":null,"detail":{"text":"one\ntwo","phase":"final"}}]})"),
      completed(R"({"type":"AgentMessage","id":"a","content":["text"]})"),
      completed(R"({"type":"AgentMessage","content":[{"text":"x"}]})"),
      completed(R"({"type":"Reasoning","id":"r"})")}},
    {"command statuses, outputs and durations",
     {completed(R"({"type":"CommandExecution","id":"c","command":["bash","-lc","cd /w && npm test"],"status":"completed","exit_code":1,"stdout":"  out  ","stderr":"err","duration":{"secs":2,"nanos":500000000}})",
                R"({"events":[{"type":"terminal","status":"error","ref":"c","target":"npm test","detail":{"command":"cd /w && npm test","exit_code":1,"category":"test","stdout_tail":"out","stderr_tail":"err","duration_ms":2500}}]})"),
      completed(R"({"type":"CommandExecution","id":"c","command":["x"],"status":"failed","exit_code":0,"aggregated_output":"agg","duration":{"nanos":1000000}})",
                R"({"events":[{"status":"error","detail":{"command":"x","exit_code":0,"category":"other","stdout_tail":"agg","stderr_tail":"","duration_ms":1}}]})"),
      feed(R"({"timestamp":"T","type":"event_msg","payload":{"type":"item_completed","completed_at_ms":0,"item":{"type":"CommandExecution","id":"c","command":["a",1],"status":"completed","duration":5}}})",
           R"({"events":[{"status":"ok","ts":"T","end_ts":"1970-01-01T00:00:00.000Z","target":"","detail":{"command":"","exit_code":0,"category":"other","stdout_tail":"","stderr_tail":""}}]})")}},
    {"commands that only read files",
     {completed(R"({"type":"CommandExecution","id":"c","command":["cat x.txt"],"cwd":"/r","parsed_cmd":[{"type":"read","path":"src/x.txt"}]})",
                R"({"events":[{"type":"file_read","status":"ok","target":"x.txt","detail":{"command":"cat x.txt","exit_code":0,"category":"fs","stdout_tail":"","stderr_tail":"","path":"/r/src/x.txt"}}]})"),
      completed(R"({"type":"CommandExecution","id":"c","command":["cat /etc/hosts"],"cwd":"/r","parsed_cmd":[{"type":"read","path":"/etc/hosts"}]})",
                R"({"events":[{"type":"file_read","target":"hosts","detail":{"command":"cat /etc/hosts","exit_code":0,"category":"fs","stdout_tail":"","stderr_tail":"","path":"/etc/hosts"}}]})"),
      completed(R"({"type":"CommandExecution","id":"c","command":["cat ~/n"],"cwd":"/r","parsed_cmd":[{"type":"read","path":"~/n"}]})",
                R"({"events":[{"type":"file_read","target":"n"}]})"),
      completed(R"({"type":"CommandExecution","id":"c","command":["rg -l x | xargs cat"],"cwd":"/r","parsed_cmd":[{"type":"search","query":"q0"},{"type":"read","path":"a.c","query":"q1"}]})",
                R"({"events":[{"type":"file_read","target":"a.c","detail":{"command":"rg -l x | xargs cat","exit_code":0,"category":"fs","stdout_tail":"","stderr_tail":"","path":"/r/a.c","pattern":"q1","files":2}}]})"),
      completed(R"({"type":"CommandExecution","id":"c","command":["cat a && make"],"parsed_cmd":[{"type":"read","path":"a"},{"type":"unknown"}]})",
                R"({"events":[{"type":"terminal","target":"cat a && make","detail":{"command":"cat a && make","exit_code":0,"category":"fs","stdout_tail":"","stderr_tail":""}}]})"),
      completed(R"({"type":"CommandExecution","id":"c","command":["ls src"],"parsed_cmd":[{"type":"list_files","path":"src"}]})",
                R"({"events":[{"type":"file_read","target":"src","detail":{"command":"ls src","exit_code":0,"category":"fs","stdout_tail":"","stderr_tail":"","path":"src"}}]})"),
      completed(R"({"type":"CommandExecution","id":"c","command":["rg x"],"parsed_cmd":[{"type":"search","query":"x"}]})",
                R"({"events":[{"type":"file_read","target":"rg x","detail":{"command":"rg x","exit_code":0,"category":"fs","stdout_tail":"","stderr_tail":"","pattern":"x"}}]})")}},
    {"MCP tool call items",
     {completed(R"({"type":"McpToolCall","id":"m","tool":"t","server":"srv","status":"completed","result":{"isError":true},"duration":{"secs":1}})",
                R"({"events":[{"type":"tool","status":"error","ref":"m","end_ts":null,"detail":{"name":"t","server":"srv","duration_ms":1000}}]})"),
      completed(R"({"type":"McpToolCall","id":"m","result":{"isError":false}})",
                R"({"events":[{"status":"ok","detail":{"name":"","server":""}}]})"),
      completed(R"({"type":"McpToolCall","id":"m","status":"failed","result":"x"})", R"({"events":[{"status":"error"}]})")}},
    {"file changes",
     {completed(R"({"type":"FileChange","id":"f","changes":{"b":{"type":"add","content":"1\n2\n\n3\n"},"a":{"type":"update","unified_diff":"@@ -1 +1 @@\n-old\n+new\n"},"c":"skip"}})",
                R"({"events":[{"type":"file_edit","status":"ok","ref":"f","target":"a","detail":{"path":"a","op":"edit","added":4,"removed":1,"files":2}}]})"),
      completed(R"({"type":"FileChange","id":"f","status":"failed","changes":{"/w/gone.txt":{"type":"delete","content":"x\n\ny\n"}}})",
                R"({"events":[{"status":"error","target":"gone.txt","detail":{"path":"/w/gone.txt","op":"delete","added":0,"removed":2}}]})"),
      completed(R"({"type":"FileChange","id":"f","changes":{"n.txt":{"type":"add"}}})",
                R"({"events":[{"detail":{"path":"n.txt","op":"create","added":0,"removed":0}}]})")}},
    {"web searches, images and compactions",
     {completed(R"({"type":"Extension","id":"x","kind":"web.search","query":"icu"})",
                R"({"events":[{"type":"web","ref":"x","target":"icu","detail":{"op":"search","query":"icu"}}]})"),
      completed(R"({"type":"Extension","id":"x","kind":"web.search"})",
                R"({"events":[{"target":"","detail":{"op":"search","query":""}}]})"),
      completed(R"({"type":"Extension","id":"x","kind":"other"})"),
      completed(R"({"type":"ImageView","id":"v","path":"~/shot.png"})",
                R"({"events":[{"type":"screenshot","ref":"v","frame":"/home/u/shot.png","detail":{}}]})"),
      completed(R"({"type":"ImageView","id":"v"})", R"({"events":[{"type":"screenshot","frame":null}]})"),
      completed(R"({"type":"ContextCompaction","id":"k"})",
                R"({"events":[{"type":"session","ref":"compact:k","detail":{"op":"compact"}}]})")}},

    // Items of Codex's database, mapped with the same parser and the same refs.
    {"database items without id or type",
     {dbItem(R"({"type":"userMessage","content":[{"text":"hi"}]})"), dbItem(R"({"id":"a","type":3})")}},
    {"database messages",
     {header,
      dbItem(R"({"id":"u","type":"userMessage","content":[{"text":"hi"},{"text":7}]})",
             R"({"events":[{"type":"prompt","ref":"prompt:u","session":"s","ts":"2025-01-01T00:00:00.000Z","end_ts":null,"detail":{"text":"hi"}}]})"),
      dbItem(R"({"id":"u","type":"userMessage","content":[{"text":"<ctx>"}]})"),
      dbItem(R"({"id":"u","type":"userMessage","content":[]})"),
      dbItem(R"({"id":"a","type":"agentMessage","text":"   ","content":[{"text":"x"}]})"),
      dbItem(R"({"id":"a","type":"agentMessage","content":[{"text":" from content "}],"phase":"p"})",
             R"({"events":[{"type":"message","ref":"msg:a","detail":{"text":"from content","phase":"p"}}]})")}},
    {"database commands",
     {dbItem(R"({"id":"c","type":"commandExecution","command":"bash -lc x","commandActions":[{"command":"git log"},{"type":"x"},{"command":"git status"}],"status":"completed","durationMs":42,"aggregatedOutput":"ok\n"})",
             R"({"events":[{"type":"terminal","status":"ok","ref":"c","end_ts":"2025-01-01T00:00:05.000Z","target":"git status","detail":{"command":"git status","exit_code":0,"category":"git","stdout_tail":"ok","duration_ms":42}}]})"),
      dbItem(R"({"id":"c","type":"commandExecution","command":"make","exitCode":2})",
             R"({"events":[{"status":"error","detail":{"command":"make","exit_code":2,"category":"build","stdout_tail":""}}]})"),
      dbItem(R"({"id":"c","type":"commandExecution","status":"failed","exitCode":0})",
             R"({"events":[{"status":"error","target":"","detail":{"command":"","exit_code":0,"category":"other","stdout_tail":""}}]})"),
      dbItem(R"({"id":"c","type":"commandExecution","cwd":"/r","commandActions":[{"type":"read","command":"cat a.c","path":"a.c"}]})",
             R"({"events":[{"type":"file_read","target":"a.c","detail":{"command":"cat a.c","exit_code":0,"category":"fs","stdout_tail":"","path":"/r/a.c"}}]})")}},
    {"database MCP calls never stay running",
     {dbItem(R"({"id":"m","type":"mcpToolCall","tool":"t","arguments":{"a":"/x"},"status":"completed","result":{"isError":"true"}})",
             R"({"events":[{"type":"tool","status":"ok","ref":"m","target":"t","end_ts":"2025-01-01T00:00:05.000Z","detail":{"name":"t","server":""}}]})"),
      dbItem(R"J({"id":"m","type":"mcpToolCall","server":"cua_repl","tool":"exec","status":"failed","arguments":{"code":"await b.click()"}})J",
             R"({"events":[{"type":"click","status":"error","detail":{"name":"exec","server":"cua_repl","via":"cua"}}]})"),
      dbItem(R"({"id":"m","type":"mcpToolCall","status":"inProgress"})", R"({"events":[{"status":"ok"}]})")}},
    {"database searches, images, file changes, sub-agents",
     {dbItem(R"({"id":"w","type":"webSearch"})", R"({"events":[{"type":"web","target":"","detail":{"op":"search","query":""}}]})"),
      dbItem(R"({"id":"v","type":"imageView","path":"~/a.png"})",
             R"({"events":[{"type":"screenshot","frame":"/home/u/a.png","end_ts":null,"detail":{}}]})"),
      dbItem(R"({"id":"v","type":"imageView"})", R"({"events":[{"type":"screenshot","frame":null}]})"),
      dbItem(R"({"id":"f","type":"fileChange","changes":[{"kind":{"type":"add"},"diff":"x"},{"path":"b","diff":"+a\n-b\n+c"},{"path":"c","kind":{"type":"delete"}}]})",
             R"({"events":[{"type":"file_edit","ref":"f","target":"b","detail":{"path":"b","op":"edit","added":2,"removed":1,"files":2}}]})"),
      dbItem(R"({"id":"f","type":"fileChange","changes":[]})"),
      dbItem(R"({"id":"g","type":"subAgentActivity","kind":"started","agentPath":"/agents/reviewer"})",
             R"({"events":[{"type":"tool","status":"ok","title":"reviewer","target":"Agent","detail":{"name":"spawn_agent"}}]})"),
      dbItem(R"({"id":"g","type":"subAgentActivity","kind":"completed"})"),
      dbItem(R"({"id":"g","type":"subAgentActivity"})"),
      dbItem(R"({"id":"k","type":"contextCompaction"})", R"({"events":[{"type":"session","ref":"compact:k","detail":{"op":"compact"}}]})"),
      dbItem(R"({"id":"r","type":"reasoning"})"), dbItem(R"({"id":"r","type":"collabAgentToolCall"})"),
      dbItem(R"({"id":"r","type":"somethingNew"})")}},
};

}  // namespace

TEST(CodexParser, ScenariosGiveTheirParseOut) {
    for (const auto& scenario : scenarios) {
        CodexParser parser(home, testRedactor(home));
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            const Step& step = scenario.steps[i];
            expectOut(step.expected, run(parser, step), scenario.name + ", step " + std::to_string(i + 1));
        }
    }
}

TEST(CodexParser, OneItemGivesOneSourceKeyInTheRolloutAndTheDatabase) {
    struct Pair { std::string rollout; std::string database; };
    const Pair pairs[] = {
        {R"({"type":"UserMessage","id":"i","content":[{"text":"hi"}]})", R"({"type":"userMessage","id":"i","content":[{"text":"hi"}]})"},
        {R"({"type":"AgentMessage","id":"i","content":[{"text":"hi"}]})", R"({"type":"agentMessage","id":"i","text":"hi"})"},
        {R"({"type":"CommandExecution","id":"i","command":["ls"]})", R"({"type":"commandExecution","id":"i","command":"ls"})"},
        {R"({"type":"FileChange","id":"i","changes":{"a":{"type":"add"}}})", R"({"type":"fileChange","id":"i","changes":[{"path":"a","kind":{"type":"add"}}]})"},
        {R"({"type":"Extension","id":"i","kind":"web.search"})", R"({"type":"webSearch","id":"i"})"},
        {R"({"type":"ImageView","id":"i"})", R"({"type":"imageView","id":"i"})"},
        {R"({"type":"ContextCompaction","id":"i"})", R"({"type":"contextCompaction","id":"i"})"},
        {R"({"type":"McpToolCall","id":"i"})", R"({"type":"mcpToolCall","id":"i"})"},
    };
    CodexParser parser(home, testRedactor(home));
    parser.session = "s";
    for (const auto& pair : pairs) {
        const auto fromRollout = parser.item("T", Json{{"item", Json::parse(pair.rollout)}});
        const auto fromDatabase = CodexDB::event(parser, Json::parse(pair.database), itemStart, itemEnd);
        ASSERT_TRUE(fromRollout && fromDatabase) << pair.rollout;
        EXPECT_EQ(fromRollout->sourceKey(), fromDatabase->sourceKey());
        EXPECT_EQ(fromRollout->type, fromDatabase->type) << pair.rollout;
    }
}

TEST(CodexParser, AVeryLongExecCommandStaysATerminalEvent) {
    const std::string body = std::string(400'000, 'x') + R"( \"q\" \\n)";
    CodexParser parser(home, testRedactor(home));
    parser.session = "s";
    const ParseOut out = parser.feed(Json{
        {"type", "response_item"},
        {"payload", {{"type", "custom_tool_call"}, {"call_id", "e"}, {"name", "exec"},
                     {"input", "exec_command({cmd: \"echo " + body + "\"})"}}}});
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0].type, "terminal");
    EXPECT_EQ(out.events[0].detail.at("category"), JSON::s("fs"));
}

TEST(CodexParser, RecordKinds) {
    const auto kind = [](const char* record) { return CodexParser::kind(Json::parse(record)); };
    EXPECT_EQ(kind(R"({"type":"session_meta","payload":{"id":"s"}})"), "session_meta");
    EXPECT_EQ(kind(R"({"type":"event_msg","payload":{"type":"token_count"}})"), "event_msg/token_count");
    EXPECT_EQ(kind(R"({"type":7,"payload":{"type":"x"}})"), "?/x");
    EXPECT_EQ(kind(R"({"type":"event_msg","payload":"token_count"})"), "event_msg");
    EXPECT_EQ(CodexParser::known().size(), 31u);
    EXPECT_EQ(CodexParser::read().size(), 10u);
    for (const auto& kindRead : CodexParser::read()) EXPECT_TRUE(CodexParser::known().contains(kindRead));
    EXPECT_EQ(CodexDB::read().size(), 9u);
    EXPECT_EQ(CodexDB::known().size(), 11u);
}

TEST(CodexParser, AnExecCallEndsAsTheItemsEventWhenTheItemCompletesFirst) {
    const std::string call =
        R"J({"timestamp":"T1","type":"response_item","payload":{"type":"custom_tool_call","call_id":"e1","name":"exec","input":"exec_command({cmd: \"make\"})"}})J";
    const std::string item =
        R"({"timestamp":"T2","type":"event_msg","payload":{"type":"item_completed","item":{"type":"CommandExecution","id":"i1","command":["make"],"exit_code":0}}})";
    const std::string output =
        R"({"timestamp":"T3","type":"response_item","payload":{"type":"custom_tool_call_output","call_id":"e1","output":[{"text":"Wall time 2 seconds"},{"text":"{\"exit_code\":0,\"output\":\"built\"}"}]}})";
    struct Order { std::vector<std::string> lines; std::string stored; };
    const Order orders[] = {
        {{call, item, output},
         R"([{"ref":"i1","type":"terminal","status":"ok","detail":{"category":"build","command":"make","exit_code":0,"stderr_tail":"","stdout_tail":"built","wall_ms":2000}}])"},
        {{call, output, item},
         R"([{"ref":"e1","type":"terminal","status":"ok","detail":{"category":"build","command":"make","exit_code":0,"stdout_tail":"built","wall_ms":2000}},)"
         R"({"ref":"i1","type":"terminal","status":"ok","detail":{"category":"build","command":"make","exit_code":0,"stderr_tail":"","stdout_tail":""}}])"},
    };
    for (const auto& order : orders) {
        FakeLog log;
        FakeClock clock;
        Store store(":memory:", log, clock);
        CodexParser parser(home, testRedactor(home));
        for (const auto& line : {header.line, order.lines[0], order.lines[1], order.lines[2]})
            ASSERT_TRUE(applyTo(store, parser.feed(Json::parse(line))));
        Json stored = Json::array();
        for (const auto& event : store.events("s"))
            stored.push_back({{"ref", event.src.ref}, {"type", event.type}, {"status", event.status},
                              {"detail", *toJson<Json>(event.detail)}});
        EXPECT_EQ(stored, Json::parse(order.stored));
    }
}

TEST(CodexParser, AnExecCommandCallIsAShellCommandWhenItsArgumentsHoldACommandText) {
    struct Shape { const char* name; std::string arguments; std::string event; };
    const std::string plainTool = R"({"type":"tool","target":"exec_command","detail":{"name":"exec_command"}})";
    const Shape shapes[] = {
        {"cmd text", R"({"cmd":"git status && echo \"ok\"","workdir":"/w","yield_time_ms":1000})",
         R"({"type":"terminal","status":"running","ref":"c","target":"git status && echo \"ok\"","detail":{"command":"git status && echo \"ok\"","category":"git"}})"},
        {"cmd as an array", R"({"cmd":["bash","-lc","ls"]})", plainTool},
        {"no cmd", R"({"workdir":"/w"})", plainTool},
        {"not JSON", "git status", plainTool},
        {"JSON but not an object", R"(["git status"])", plainTool},
    };
    for (const auto& shape : shapes) {
        CodexParser parser(home, testRedactor(home));
        const Json record = {{"type", "response_item"},
                             {"payload", {{"type", "function_call"}, {"call_id", "c"}, {"name", "exec_command"},
                                          {"arguments", shape.arguments}}}};
        expectOut(R"({"events":[)" + shape.event + "]}", parser.feed(record), shape.name);
    }
}

TEST(CodexParser, AnExecCommandIsCompletedByItsOutputOrItsEnd) {
    const auto call = [](const char* id, const char* name) {
        return Json{{"timestamp", "T1"}, {"type", "response_item"},
                    {"payload", {{"type", "function_call"}, {"call_id", id}, {"name", name},
                                 {"arguments", R"({"cmd":"make","workdir":"/w"})"}}}}.dump();
    };
    const auto output = [](const char* id, const char* text) {
        return Json{{"timestamp", "T2"}, {"type", "response_item"},
                    {"payload", {{"type", "function_call_output"}, {"call_id", id}, {"output", text}}}}.dump();
    };
    const auto end = [](const char* id, int exitCode, const char* printed) {
        return Json{{"timestamp", "T3"}, {"type", "event_msg"},
                    {"payload", {{"type", "exec_command_end"}, {"call_id", id}, {"exit_code", exitCode},
                                 {"stdout", ""}, {"aggregated_output", printed},
                                 {"status", exitCode == 0 ? "completed" : "failed"}}}}.dump();
    };
    const char* exited0 = "Chunk ID: a1\nWall time: 0.0000 seconds\nProcess exited with code 0\nOriginal token count: 2\nOutput:\nbuilt\n";
    const char* exited2 = "Chunk ID: a1\nWall time: 0.2 seconds\nProcess exited with code 2\nOutput:\nmake: *** [all] Error 2\n";
    const char* running = "Chunk ID: a1\nWall time: 1.0 seconds\nProcess running with session ID 7\nOriginal token count: 0\nOutput:\n";
    const char* runningSaysExited = "Process running with session ID 7\nOutput:\nProcess exited with code 9\n";

    struct Case { const char* name; std::vector<std::string> lines; std::string stored; };
    const Case cases[] = {
        {"the output says the exit code", {call("c", "exec_command"), output("c", exited0)},
         R"([{"ref":"c","type":"terminal","status":"ok","detail":{"category":"build","command":"make","exit_code":0,"stdout_tail":"built"}}])"},
        {"a failing exit code", {call("c", "exec_command"), output("c", exited2)},
         R"([{"ref":"c","type":"terminal","status":"error","detail":{"category":"build","command":"make","exit_code":2,"stdout_tail":"make: *** [all] Error 2"}}])"},
        {"still running, then its end", {call("c", "exec_command"), output("c", running), end("c", 1, "boom\n")},
         R"([{"ref":"c","type":"terminal","status":"error","detail":{"category":"build","command":"make","exit_code":1,"stdout_tail":"boom"}}])"},
        {"an end after the exit code adds nothing", {call("c", "exec_command"), output("c", exited0), end("c", 1, "x")},
         R"([{"ref":"c","type":"terminal","status":"ok","detail":{"category":"build","command":"make","exit_code":0,"stdout_tail":"built"}}])"},
        {"the printed text is no header", {call("c", "exec_command"), output("c", runningSaysExited)},
         R"([{"ref":"c","type":"terminal","status":"ok","detail":{"category":"build","command":"make","stdout_tail":"Process exited with code 9"}}])"},
        {"an answer without its header is all output", {call("c", "exec_command"), output("c", "sandbox denied")},
         R"([{"ref":"c","type":"terminal","status":"ok","detail":{"category":"build","command":"make","stdout_tail":"sandbox denied"}}])"},
        {"another function's output says no exit code", {call("w", "write_stdin"), output("w", exited2), end("w", 2, "x")},
         R"([{"ref":"w","type":"tool","status":"ok","detail":{"name":"write_stdin"}}])"},
        {"an end of a call never seen makes nothing", {end("c", 1, "x")}, "[]"},
    };
    for (const auto& c : cases) {
        FakeLog log;
        FakeClock clock;
        Store store(":memory:", log, clock);
        CodexParser parser(home, testRedactor(home));
        ASSERT_TRUE(applyTo(store, parser.feed(Json::parse(header.line))));
        for (const auto& line : c.lines) ASSERT_TRUE(applyTo(store, parser.feed(Json::parse(line))));
        Json stored = Json::array();
        for (const auto& event : store.events("s"))
            stored.push_back({{"ref", event.src.ref}, {"type", event.type}, {"status", event.status},
                              {"detail", *toJson<Json>(event.detail)}});
        EXPECT_EQ(stored, Json::parse(c.stored)) << c.name;
    }
}
