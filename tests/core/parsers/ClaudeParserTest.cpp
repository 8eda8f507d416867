#include "core/parsers/ClaudeParser.hpp"
#include "kit/store/Store.hpp"
#include "kit/text/Regex.hpp"

#include "FakeApplications.hpp"
#include "FakeClock.hpp"
#include "FakeLog.hpp"
#include "ParseOutJson.hpp"
#include "TempDir.hpp"
#include "TestRedactor.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

// Transcript lines. Every record is in session "s"; assistant records are at "T" (uuid a1),
// user records at "T2" (uuid u2), both in turn "p".
std::string assistant(const std::string& blocks, const std::string& more = "") {
    return R"({"type":"assistant","entrypoint":"cli","sessionId":"s","timestamp":"T","uuid":"a1","promptId":"p",)"
           R"("message":{"content":[)" + blocks + "]}" + more + "}";
}

std::string user(const std::string& blocks, const std::string& more = "") {
    return R"({"type":"user","sessionId":"s","timestamp":"T2","uuid":"u2","promptId":"p",)"
           R"("message":{"content":[)" + blocks + "]}" + more + "}";
}

std::string call(const std::string& id, const std::string& name, const std::string& input = "{}") {
    return R"({"type":"tool_use","id":")" + id + R"(","name":")" + name + R"(","input":)" + input + "}";
}

std::string result(const std::string& id, const std::string& content, bool failed = false) {
    return R"({"type":"tool_result","tool_use_id":")" + id + R"(","content":)" + content +
           (failed ? R"(,"is_error":true})" : "}");
}

std::string text(const std::string& words) { return nlohmann::json{{"type", "text"}, {"text", words}}.dump(); }

// Puts session "s" into the parser's seen set, so a case shows no start metadata.
const std::string prime = R"({"type":"user","sessionId":"s","message":{"content":"<prime>"}})";

// Base64 of the first bytes of a PNG and of a JPEG.
const std::string png = R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORw0KGgo="}})";
const std::string jpeg = R"({"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"/9j/4AAQ"}})";

const std::string axSummary =
    "<ax-summary>\n[3] AXButton [10,20 100×40] Save\n[4] AXTextField [0,0 10×10] Name\n</ax-summary>\n"
    "coordinate frame: 1280x800";
const std::string screenCall = assistant(call("t0", "mcp__computer-use__get_app_state"));
const std::string rememberScreen = user(result("t0", nlohmann::json(axSummary).dump()));

// Digits of a number near the largest double: half of it more is past every number.
const std::string huge = "17" + std::string(307, '0');

const std::string desktopPath = "/home/u/.claude/projects/p/s.jsonl";

struct Case {
    std::string name;
    std::vector<std::string> before;  // fed first, their output not looked at
    std::string line;
    std::string out;  // the ParseOut as JSON; "$FRAMES" and "$HOME" stand for the test's folders
    // When given: session "s" in a store into which every event of `before` and `line` was
    // upserted, by ref, ids left out.
    std::string stored = "";
    std::string path = desktopPath;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        // Record kinds.
        {"no type", {}, R"({"sessionId":"s","timestamp":"T"})", "{}"},
        {"type that is a number", {}, R"({"type":7,"sessionId":"s"})", "{}"},
        {"unknown kind", {}, R"({"type":"file-history-snapshot","sessionId":"s"})", "{}"},
        {"ai title that is a number", {}, R"({"type":"ai-title","sessionId":"s","aiTitle":5})", "{}"},
        {"ai title", {}, R"({"type":"ai-title","sessionId":"s","aiTitle":"Fix login"})",
         R"({"meta":[{"session":"s","fields":{"ai_title":"Fix login"}}]})"},
        {"custom title", {}, R"({"type":"custom-title","sessionId":"s","customTitle":"Mine"})",
         R"({"meta":[{"session":"s","fields":{"title":"Mine"}}]})"},
        {"agent name", {}, R"({"type":"agent-name","sessionId":"s","agentName":"Ada"})",
         R"({"meta":[{"session":"s","fields":{"agent_name":"Ada"}}]})"},
        {"cost without numbers", {}, R"({"type":"cost-state","sessionId":"s","totalCostUSD":"1"})",
         R"({"meta":[{"session":"s","fields":{}}]})"},
        {"cost", {}, R"({"type":"cost-state","sessionId":"s","totalCostUSD":1.25,"totalLinesAdded":10,"totalLinesRemoved":0})",
         R"({"meta":[{"session":"s","fields":{"cost_usd":1.25,"lines_added":10,"lines_removed":0}}]})"},
        {"pr link without number, desktop entry point", {},
         R"({"type":"pr-link","entrypoint":"claude-desktop","sessionId":"s","timestamp":"T","prUrl":"https://h/pr/1"})", R"({"events":[{"agent":"claude-code","detail":{"op":"pr","pr_url":"https://h/pr/1"},"session":"s","src":{"kind":"cc-jsonl","ref":"pr:https://h/pr/1"},"status":"ok","title":"Opened PR #0","ts":"T","type":"git"}]})"},
        {"pr number with a fraction", {}, R"({"type":"pr-link","sessionId":"s","timestamp":"T","prUrl":"u","prNumber":42.7})", R"({"events":[{"agent":"claude-code","detail":{"op":"pr","pr_url":"u"},"session":"s","src":{"kind":"cc-jsonl","ref":"pr:u"},"status":"ok","title":"Opened PR #42","ts":"T","type":"git"}]})"},
        {"pr number too large", {}, R"({"type":"pr-link","sessionId":"s","timestamp":"T","prUrl":"u","prNumber":2000000000})", R"({"events":[{"agent":"claude-code","detail":{"op":"pr","pr_url":"u"},"session":"s","src":{"kind":"cc-jsonl","ref":"pr:u"},"status":"ok","title":"Opened PR #0","ts":"T","type":"git"}]})"},
        {"pr link without url", {}, R"({"type":"pr-link","sessionId":"s","prNumber":3})", "{}"},
        {"turn duration of the desktop app", {},
         R"({"type":"system","subtype":"turn_duration","entrypoint":"claude-desktop","sessionId":"s","timestamp":"T","uuid":"u","durationMs":1500})",
         "{}"},
        {"turn duration of claude code", {},
         R"({"type":"system","subtype":"turn_duration","entrypoint":"cli","sessionId":"s","timestamp":"T","uuid":"u","durationMs":1500})", R"({"events":[{"agent":"claude-code","detail":{"duration_ms":1500,"op":"turn_end"},"session":"s","src":{"kind":"cc-jsonl","ref":"turn:u"},"status":"ok","ts":"T","type":"session"}]})"},
        {"turn duration without uuid", {}, R"({"type":"system","subtype":"turn_duration","sessionId":"s","timestamp":"T"})", R"({"events":[{"agent":"claude-code","detail":{"op":"turn_end"},"session":"s","src":{"kind":"cc-jsonl","ref":"turn:T"},"status":"ok","ts":"T","type":"session"}]})"},
        {"compaction", {}, R"({"type":"system","subtype":"compact_boundary","entrypoint":"claude-desktop","sessionId":"s","timestamp":"T","uuid":"u"})", R"({"events":[{"agent":"claude-desktop","detail":{"op":"compact"},"session":"s","src":{"kind":"cc-jsonl","ref":"compact:T"},"status":"ok","ts":"T","type":"session"}]})"},
        {"other system record", {}, R"({"type":"system","subtype":"stop_hook_summary","sessionId":"s","timestamp":"T"})", "{}"},

        // Conversation records.
        {"first record of a session", {},
         R"({"type":"user","sessionId":"s","timestamp":"T","uuid":"u1","promptId":"p","cwd":"/home/u/proj","version":"2.1.7","gitBranch":"main","message":{"role":"user","content":"hello"}})", R"({"events":[{"agent":"claude-code","detail":{"text":"hello"},"session":"s","src":{"kind":"cc-jsonl","ref":"prompt:u1"},"status":"ok","ts":"T","turn":"p","type":"prompt"}],"meta":[{"fields":{"agent":"claude-code","branch":"main","cwd":"/home/u/proj","cwd_label":"proj","version":"2.1.7"},"session":"s"}]})"},
        {"second record of a session",
         {R"({"type":"user","sessionId":"s","timestamp":"T","uuid":"u1","cwd":"/x","message":{"content":"hello"}})"},
         R"({"type":"user","sessionId":"s","timestamp":"T2","uuid":"u2","cwd":"/x","message":{"content":"again"}})", R"({"events":[{"agent":"claude-code","detail":{"text":"again"},"session":"s","src":{"kind":"cc-jsonl","ref":"prompt:u2"},"status":"ok","ts":"T2","type":"prompt"}]})"},
        {"empty session id", {}, R"({"type":"user","sessionId":"","timestamp":"T","uuid":"u0","message":{"content":"hi"}})", R"({"events":[{"agent":"claude-code","detail":{"text":"hi"},"session":"","src":{"kind":"cc-jsonl","ref":"prompt:u0"},"status":"ok","ts":"T","type":"prompt"}]})"},
        {"session after an empty session id",
         {R"({"type":"user","sessionId":"","timestamp":"T","uuid":"u0","message":{"content":"hi"}})"},
         R"({"type":"user","sessionId":"s","timestamp":"T","uuid":"u1","message":{"content":"<x>"}})", R"({"meta":[{"fields":{"agent":"claude-code"},"session":"s"}]})"},
        {"synthetic model", {},
         R"({"type":"assistant","entrypoint":"cli","sessionId":"s","timestamp":"T","uuid":"a1","message":{"id":"m1","model":"<synthetic>","usage":{"input_tokens":1},"content":[{"type":"text","text":"No response requested."}],"stop_reason":"end_turn"}})", R"({"events":[{"agent":"claude-code","detail":{"text":"No response requested."},"session":"s","src":{"kind":"cc-jsonl","ref":"msg:a1"},"status":"ok","ts":"T","type":"message"}],"meta":[{"fields":{"agent":"claude-code"},"session":"s"}]})"},
        {"usage", {prime},
         R"({"type":"assistant","entrypoint":"cli","sessionId":"s","timestamp":"T","uuid":"a1","promptId":"p","effort":"high","message":{"id":"m1","model":"claude-x","usage":{"input_tokens":10,"cache_creation_input_tokens":5,"output_tokens":7},"content":[{"type":"text","text":" Done. "}],"stop_reason":"end_turn"}})", R"({"events":[{"agent":"claude-code","detail":{"cache":0,"effort":"high","in":15,"model":"claude-x","out":7},"session":"s","src":{"kind":"cc-jsonl","ref":"usage:m1"},"status":"ok","ts":"T","turn":"p","type":"usage"},{"agent":"claude-code","detail":{"text":"Done."},"session":"s","src":{"kind":"cc-jsonl","ref":"msg:a1"},"status":"ok","ts":"T","turn":"p","type":"message"}],"meta":[{"fields":{"model":"claude-x"},"session":"s"}]})"},
        {"usage too large to store", {prime},
         R"({"type":"assistant","entrypoint":"cli","sessionId":"s","timestamp":"T","uuid":"a1","message":{"id":"m1","model":"claude-x","usage":{"input_tokens":1.7e308,"cache_creation_input_tokens":1.7e308},"content":"x"}})",
         R"({"meta":[{"session":"s","fields":{"model":"claude-x"}}]})"},
        {"prompt that begins with <", {prime}, R"({"type":"user","sessionId":"s","timestamp":"T","uuid":"u","message":{"content":"<command-name>/clear</command-name>"}})", "{}"},
        {"prompt that is only a reminder", {prime},
         R"({"type":"user","sessionId":"s","timestamp":"T","uuid":"u","message":{"content":"<system-reminder>\nbe kind\n</system-reminder>\n"}})", "{}"},
        {"caveat", {prime}, R"({"type":"user","sessionId":"s","timestamp":"T","uuid":"u","message":{"content":"Caveat: The messages below"}})", "{}"},
        {"interruption in the desktop app", {prime},
         R"({"type":"user","entrypoint":"claude-desktop","sessionId":"s","timestamp":"T","uuid":"u","message":{"content":[{"type":"text","text":"[Request interrupted by user]"}]}})", R"({"events":[{"agent":"claude-desktop","detail":{"op":"turn_end"},"session":"s","src":{"kind":"cc-jsonl","ref":"turn:u"},"status":"interrupted","ts":"T","type":"session"}]})"},
        {"interruption in claude code", {prime},
         R"({"type":"user","entrypoint":"cli","sessionId":"s","timestamp":"T","uuid":"u","message":{"content":"[Request interrupted by user]"}})", "{}"},
        {"prompt with an image line and a reminder", {prime},
         R"({"type":"user","sessionId":"s","timestamp":"T","uuid":"u","message":{"content":"<system-reminder>x</system-reminder>Look at this\n  [Image: source: /tmp/a.png]"}})", R"({"events":[{"agent":"claude-code","detail":{"text":"Look at this"},"session":"s","src":{"kind":"cc-jsonl","ref":"prompt:u"},"status":"ok","ts":"T","type":"prompt"}]})"},
        {"meta record with a tool result", {prime},
         R"({"type":"user","isMeta":true,"sessionId":"s","timestamp":"T","uuid":"u","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"ok"}]}})",
         "{}"},
        {"two text blocks that end a desktop turn", {prime},
         R"({"type":"assistant","entrypoint":"claude-desktop","sessionId":"s","timestamp":"T","uuid":"a1","message":{"id":"m1","content":[{"type":"text","text":"a"},{"type":"text","text":"b"}],"stop_reason":"end_turn"}})", R"({"events":[{"agent":"claude-desktop","detail":{"text":"a\nb"},"session":"s","src":{"kind":"cc-jsonl","ref":"msg:a1"},"status":"ok","ts":"T","type":"message"},{"agent":"claude-desktop","detail":{"op":"turn_end","text":"ab"},"session":"s","src":{"kind":"cc-jsonl","ref":"turn:m1"},"status":"ok","ts":"T","type":"session"}]})"},
        {"stop for a tool use", {prime},
         R"({"type":"assistant","entrypoint":"claude-desktop","sessionId":"s","timestamp":"T","uuid":"a1","message":{"id":"m1","content":[{"type":"text","text":"x"}],"stop_reason":"tool_use"}})", R"({"events":[{"agent":"claude-desktop","detail":{"text":"x"},"session":"s","src":{"kind":"cc-jsonl","ref":"msg:a1"},"status":"ok","ts":"T","type":"message"}]})"},
        {"api error at max tokens", {prime},
         R"({"type":"assistant","entrypoint":"claude-desktop","isApiErrorMessage":true,"sessionId":"s","timestamp":"T","uuid":"a1","message":{"content":[{"type":"text","text":"x"}],"stop_reason":"max_tokens"}})", R"({"events":[{"agent":"claude-desktop","detail":{"text":"x"},"session":"s","src":{"kind":"cc-jsonl","ref":"msg:a1"},"status":"ok","ts":"T","type":"message"},{"agent":"claude-desktop","detail":{"op":"turn_end","text":"x"},"session":"s","src":{"kind":"cc-jsonl","ref":"turn:a1"},"status":"error","ts":"T","type":"session"}]})"},
        {"sidechain", {prime},
         R"({"type":"assistant","entrypoint":"claude-desktop","isSidechain":true,"agentId":"x1","sessionId":"s","timestamp":"T","uuid":"a1","message":{"id":"m1","model":"claude-x","usage":{"input_tokens":1,"output_tokens":2},"content":[{"type":"text","text":"sub"}],"stop_reason":"end_turn"}})", R"({"events":[{"agent":"claude-desktop","detail":{"cache":0,"in":1,"model":"claude-x","out":2},"parent":"agent-x1","session":"s","src":{"kind":"cc-jsonl","ref":"usage:m1"},"status":"ok","ts":"T","type":"usage"},{"agent":"claude-desktop","detail":{"text":"sub"},"parent":"agent-x1","session":"s","src":{"kind":"cc-jsonl","ref":"msg:a1"},"status":"ok","ts":"T","type":"message"}],"meta":[{"fields":{"model":"claude-x"},"session":"s"}]})"},
        {"local agent transcript", {},
         R"({"type":"user","sessionId":"s","timestamp":"T","uuid":"u","message":{"content":"go"}})", R"({"events":[{"agent":"claude-cowork","detail":{"text":"go"},"session":"s","src":{"kind":"cc-jsonl","ref":"prompt:u"},"status":"ok","ts":"T","type":"prompt"}],"meta":[{"fields":{"agent":"claude-cowork"},"session":"s"}]})",
         "", "/home/u/.config/Claude/local-agent-mode-sessions/a/.claude/projects/p/s.jsonl"},

        {"message that is text", {prime}, R"({"type":"user","sessionId":"s","timestamp":"T","uuid":"u","message":"hi"})", "{}"},
        {"content with an element that is not an object", {prime},
         R"({"type":"user","sessionId":"s","timestamp":"T","uuid":"u","message":{"content":["a",{"type":"text","text":"b"}]}})", "{}"},
        {"usage that is not an object", {prime},
         R"({"type":"assistant","entrypoint":"cli","sessionId":"s","timestamp":"T","uuid":"a1","message":{"id":"m1","model":"claude-x","usage":[1],"content":"text content"}})",
         R"({"meta":[{"session":"s","fields":{"model":"claude-x"}}]})"},

        // Tool calls.
        {"call without a name", {prime}, assistant(R"({"type":"tool_use","id":"t1","input":{}})"), "{}"},
        {"result of a call without a name", {prime, assistant(R"({"type":"tool_use","id":"t1","input":{}})")},
         user(result("t1", R"("fine")")), R"({"events":[{"agent":"claude-code","end_ts":"T2","session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"ok","ts":"T2","turn":"p","type":"tool"}]})"},
        {"shell call", {prime}, assistant(call("t1", "Bash", R"({"command":"cd /x && git status","description":"Show status"})")),
         R"({"events":[{"ts":"T","agent":"claude-code","session":"s","turn":"p","type":"terminal","status":"running","title":"Show status","target":"git status","detail":{"command":"cd /x && git status","category":"git"},"src":{"kind":"cc-jsonl","ref":"t1"}}]})"},
        {"glob with only a pattern", {prime}, assistant(call("t1", "Glob", R"({"pattern":"src/**/*.cpp"})")), R"({"events":[{"agent":"claude-code","detail":{"path":"src/**/*.cpp","pattern":"src/**/*.cpp"},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","target":"*.cpp","ts":"T","turn":"p","type":"file_read"}]})"},
        {"read never gets a pattern", {prime}, assistant(call("t1", "Read", R"({"file_path":"/a/b.txt","pattern":"x"})")), R"({"events":[{"agent":"claude-code","detail":{"path":"/a/b.txt"},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","target":"b.txt","ts":"T","turn":"p","type":"file_read"}]})"},
        {"write", {prime}, assistant(call("t1", "Write", R"({"file_path":"/a/new.txt","content":"x"})")), R"({"events":[{"agent":"claude-code","detail":{"op":"create","path":"/a/new.txt"},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","target":"new.txt","ts":"T","turn":"p","type":"file_edit"}]})"},
        {"fetch without url", {prime}, assistant(call("t1", "WebFetch", R"({"prompt":"p"})")), R"({"events":[{"agent":"claude-code","detail":{"op":"fetch","url":""},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","ts":"T","turn":"p","type":"web"}]})"},
        {"search", {prime}, assistant(call("t1", "WebSearch", R"({"query":"icu regex"})")), R"({"events":[{"agent":"claude-code","detail":{"op":"search","query":"icu regex"},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","target":"icu regex","ts":"T","turn":"p","type":"web"}]})"},
        {"tool name of two parts", {prime}, assistant(call("t1", "mcp__thing")), R"({"events":[{"agent":"claude-code","detail":{"name":"thing"},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","target":"thing","ts":"T","turn":"p","type":"tool"}]})"},
        {"tool name of four parts", {prime}, assistant(call("t1", "mcp__srv__a__b", R"({"action_summary":"Do b"})")), R"({"events":[{"agent":"claude-code","detail":{"name":"b","server":"srv"},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","target":"b","title":"Do b","ts":"T","turn":"p","type":"tool"}]})"},
        {"calls in block order before the text", {prime},
         assistant(text("Let me look.") + "," + call("t1", "Read", R"({"file_path":"/a"})") + "," + call("t2", "Grep", R"({"pattern":"x","path":"/b"})")), R"({"events":[{"agent":"claude-code","detail":{"path":"/a"},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","target":"a","ts":"T","turn":"p","type":"file_read"},{"agent":"claude-code","detail":{"path":"/b","pattern":"x"},"session":"s","src":{"kind":"cc-jsonl","ref":"t2"},"status":"running","target":"b","ts":"T","turn":"p","type":"file_read"},{"agent":"claude-code","detail":{"text":"Let me look."},"session":"s","src":{"kind":"cc-jsonl","ref":"msg:a1"},"status":"ok","ts":"T","turn":"p","type":"message"}]})"},

        {"call whose input is not an object", {prime}, assistant(call("t1", "Bash", R"("ls")")),
         R"({"events":[{"ts":"T","agent":"claude-code","session":"s","turn":"p","type":"terminal","status":"running","target":"","detail":{"command":"","category":"other"},"src":{"kind":"cc-jsonl","ref":"t1"}}]})"},

        // Tool results.
        {"failed shell result with exit code 0", {prime, assistant(call("t1", "Bash", R"({"command":"make"})"))},
         user(result("t1", R"("Exit code 0\nboom")", true)), R"({"events":[{"agent":"claude-code","detail":{"exit_code":1,"stderr_tail":"boom","stdout_tail":""},"end_ts":"T2","session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"error","ts":"T2","turn":"p","type":"terminal"}]})"},
        {"failed shell result without exit line", {prime, assistant(call("t1", "Bash", R"({"command":"make"})"))},
         user(result("t1", R"("make: not found")", true)), R"({"events":[{"agent":"claude-code","detail":{"exit_code":1,"stderr_tail":"make: not found","stdout_tail":""},"end_ts":"T2","session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"error","ts":"T2","turn":"p","type":"terminal"}]})"},
        {"shell result with an exit line", {prime, assistant(call("t1", "Bash", R"({"command":"make"})"))},
         user(result("t1", R"("Error: Exit code 2\nfailed")", true)), R"({"events":[{"agent":"claude-code","detail":{"exit_code":2,"stderr_tail":"failed","stdout_tail":""},"end_ts":"T2","session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"error","ts":"T2","turn":"p","type":"terminal"}]})"},
        {"successful shell result", {prime, assistant(call("t1", "Bash", R"({"command":"make"})"))},
         user(result("t1", R"("built")")), R"({"events":[{"agent":"claude-code","detail":{"exit_code":0,"stderr_tail":"","stdout_tail":"built"},"end_ts":"T2","session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"ok","ts":"T2","turn":"p","type":"terminal"}]})"},
        {"shell result object", {prime, assistant(call("t1", "Bash", R"({"command":"make"})"))},
         user(result("t1", R"([{"type":"text","text":"ignored"}])"), R"(,"toolUseResult":{"stdout":"  out\n","stderr":"warn","interrupted":false})"), R"({"events":[{"agent":"claude-code","detail":{"exit_code":0,"stderr_tail":"warn","stdout_tail":"out"},"end_ts":"T2","session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"ok","ts":"T2","turn":"p","type":"terminal"}]})"},
        {"refused call", {prime, assistant(call("t1", "Bash", R"({"command":"rm -rf /"})"))},
         user(result("t1", R"("The user doesn't want to proceed with this tool use.")", true)), R"({"events":[{"agent":"claude-code","detail":{"exit_code":1,"stderr_tail":"The user doesn't want to proceed with this tool use.","stdout_tail":""},"end_ts":"T2","session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"denied","ts":"T2","turn":"p","type":"terminal"}]})"},
        {"denied by a rule", {prime, assistant(call("t1", "mcp__x__y"))}, user(result("t1", R"("denied by policy")", true)), R"({"events":[{"agent":"claude-code","detail":{"error":"denied by policy"},"end_ts":"T2","session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"denied","ts":"T2","turn":"p","type":"tool"}]})"},
        {"interrupted wins over denied", {prime, assistant(call("t1", "mcp__x__y"))},
         user(result("t1", R"("denied by policy")", true), R"(,"toolUseResult":{"interrupted":true})"), R"({"events":[{"agent":"claude-code","detail":{"error":"denied by policy"},"end_ts":"T2","session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"interrupted","ts":"T2","turn":"p","type":"tool"}]})"},
        {"result text from the record", {prime, assistant(call("t1", "Bash", R"({"command":"make"})"))},
         user(result("t1", "[" + text("ignored") + "]", true), R"(,"toolUseResult":"Error: Exit code 3\nbad")"),
         R"({"events":[{"ts":"T2","end_ts":"T2","agent":"claude-code","session":"s","turn":"p","type":"terminal","status":"error","detail":{"exit_code":3,"stdout_tail":"","stderr_tail":"bad"},"src":{"kind":"cc-jsonl","ref":"t1"}}]})"},
        {"shell call and result in the store",
         {prime, assistant(call("t1", "Bash", R"({"command":"npm test","description":"Run the tests"})"))},
         user(result("t1", R"("Exit code 1\n1 failing")", true), R"(,"toolUseResult":{"stdout":"ran 3 tests","stderr":"1 failing"})"),
         R"({"events":[{"ts":"T2","end_ts":"T2","agent":"claude-code","session":"s","turn":"p","type":"terminal","status":"error","detail":{"exit_code":1,"stdout_tail":"ran 3 tests","stderr_tail":"1 failing"},"src":{"kind":"cc-jsonl","ref":"t1"}}]})",
         R"([{"v":1,"ts":"T","end_ts":"T2","agent":"claude-code","session":"s","turn":"p","type":"terminal","status":"error","title":"Run the tests","target":"npm test","detail":{"command":"npm test","category":"test","exit_code":1,"stdout_tail":"ran 3 tests","stderr_tail":"1 failing"},"src":{"kind":"cc-jsonl","ref":"t1"}}])"},
        {"unknown call with stdout", {prime}, user(result("t9", R"("hi")"), R"(,"toolUseResult":{"stdout":"hi","stderr":""})"), R"({"events":[{"agent":"claude-code","detail":{"exit_code":0,"stderr_tail":"","stdout_tail":"hi"},"end_ts":"T2","session":"s","src":{"kind":"cc-jsonl","ref":"t9"},"status":"ok","ts":"T2","turn":"p","type":"terminal"}]})"},
        {"unknown call with a patch", {prime},
         user(result("t9", R"("ok")"), R"(,"toolUseResult":{"structuredPatch":[{"lines":["-a","+b","+c"," d"]},{"oldStart":1}]})"), R"({"events":[{"agent":"claude-code","detail":{"added":2,"removed":1},"end_ts":"T2","session":"s","src":{"kind":"cc-jsonl","ref":"t9"},"status":"ok","ts":"T2","turn":"p","type":"file_edit"}]})"},
        {"unknown call with neither", {prime}, user(result("t9", R"("ok")"), R"(,"toolUseResult":{"file":{}})"), R"({"events":[{"agent":"claude-code","end_ts":"T2","session":"s","src":{"kind":"cc-jsonl","ref":"t9"},"status":"ok","ts":"T2","turn":"p","type":"tool"}]})"},
        {"write that creates a file", {prime, assistant(call("t1", "Write", R"({"file_path":"/a/new.txt"})"))},
         user(result("t1", R"("File created")"), R"(,"toolUseResult":{"type":"create","content":"one\n\nthree"})"), R"({"events":[{"agent":"claude-code","detail":{"added":2,"op":"create"},"end_ts":"T2","session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"ok","ts":"T2","turn":"p","type":"file_edit"}]})"},
        {"failed fetch", {prime, assistant(call("t1", "WebFetch", R"({"url":"https://x"})"))},
         user(result("t1", R"("Request failed with status code 404")", true), R"(,"toolUseResult":{"code":404})"), R"({"events":[{"agent":"claude-code","detail":{"error":"Request failed with status code 404","http_code":404},"end_ts":"T2","session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"error","ts":"T2","turn":"p","type":"tool"}]})"},

        // Computer use.
        {"left click", {prime}, assistant(call("t1", "mcp__computer-use__left_click", R"({"coordinate":[100,200],"action_summary":"Click Save"})")), R"({"events":[{"agent":"claude-code","detail":{"button":"left","count":1,"via":"ax"},"point":[100,200],"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","title":"Click Save","ts":"T","turn":"p","type":"click"}]})"},
        {"right click", {prime}, assistant(call("t1", "mcp__computer-use__right_click")), R"({"events":[{"agent":"claude-code","detail":{"button":"right","count":1,"via":"ax"},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","ts":"T","turn":"p","type":"click"}]})"},
        {"double click", {prime}, assistant(call("t1", "mcp__computer-use__double_click")), R"({"events":[{"agent":"claude-code","detail":{"button":"left","count":2,"via":"ax"},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","ts":"T","turn":"p","type":"click"}]})"},
        {"triple click", {prime}, assistant(call("t1", "mcp__computer-use__triple_click")), R"({"events":[{"agent":"claude-code","detail":{"button":"left","count":3,"via":"ax"},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","ts":"T","turn":"p","type":"click"}]})"},
        {"middle click", {prime}, assistant(call("t1", "mcp__computer-use__middle_click")), R"({"events":[{"agent":"claude-code","detail":{"button":"left","count":1,"via":"ax"},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","ts":"T","turn":"p","type":"click"}]})"},
        {"tap", {prime}, assistant(call("t1", "mcp__remote-devices__computer__tap")), R"({"events":[{"agent":"claude-code","detail":{"button":"left","count":1,"via":"ax"},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","ts":"T","turn":"p","type":"click"}]})"},
        {"coordinate of three numbers", {prime}, assistant(call("t1", "mcp__computer-use__left_click", R"({"coordinate":[1,2,3]})")), R"({"events":[{"agent":"claude-code","detail":{"button":"left","count":1,"via":"ax"},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","ts":"T","turn":"p","type":"click"}]})"},
        {"coordinate of texts", {prime}, assistant(call("t1", "mcp__computer-use__left_click", R"({"coordinate":["1","2"]})")), R"({"events":[{"agent":"claude-code","detail":{"button":"left","count":1,"via":"ax"},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","ts":"T","turn":"p","type":"click"}]})"},
        {"click by remembered element", {prime, screenCall, rememberScreen},
         assistant(call("t1", "mcp__computer-use__left_click", R"({"element_index":3})")), R"({"events":[{"agent":"claude-code","detail":{"button":"left","count":1,"element_index":3,"h":800,"via":"ax","w":1280},"point":[60,40],"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","ts":"T","turn":"p","type":"click"}]})"},
        {"click by element in another session", {prime, screenCall, rememberScreen},
         R"({"type":"assistant","entrypoint":"cli","sessionId":"s2","timestamp":"T","uuid":"a1","message":{"content":[)" +
             call("t1", "mcp__computer-use__left_click", R"({"element_index":3})") + "]}}", R"({"events":[{"agent":"claude-code","detail":{"button":"left","count":1,"element_index":3,"via":"ax"},"session":"s2","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","ts":"T","type":"click"}],"meta":[{"fields":{"agent":"claude-code"},"session":"s2"}]})"},
        {"click by element with a coordinate", {prime, screenCall, rememberScreen},
         assistant(call("t1", "mcp__computer-use__left_click", R"({"element_index":3,"coordinate":[5,5]})")), R"({"events":[{"agent":"claude-code","detail":{"button":"left","count":1,"element_index":3,"via":"ax"},"point":[5,5],"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","ts":"T","turn":"p","type":"click"}]})"},
        {"summary without coordinate frame", {prime, screenCall, user(result("t0", R"("<ax-summary>[7] AXLink [0,0 4×2] x")"))},
         assistant(call("t1", "mcp__computer-use__left_click", R"({"element_index":7})")), R"({"events":[{"agent":"claude-code","detail":{"button":"left","count":1,"element_index":7,"via":"ax"},"point":[2,1],"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","ts":"T","turn":"p","type":"click"}]})"},
        {"summary without elements keeps the memory", {prime, screenCall, rememberScreen, assistant(call("t5", "mcp__computer-use__zoom")), user(result("t5", R"("<ax-summary>nothing</ax-summary>")"))},
         assistant(call("t1", "mcp__computer-use__left_click", R"({"element_index":3})")), R"({"events":[{"agent":"claude-code","detail":{"button":"left","count":1,"element_index":3,"h":800,"via":"ax","w":1280},"point":[60,40],"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","ts":"T","turn":"p","type":"click"}]})"},
        {"element too far away to store", {prime, screenCall, user(result("t0", nlohmann::json("<ax-summary>[3] AXButton [" + huge + ",0 " + huge + "×2] x").dump()))},
         assistant(call("t1", "mcp__computer-use__left_click", R"({"element_index":3})")),
         R"({"events":[{"ts":"T","agent":"claude-code","session":"s","turn":"p","type":"click","status":"running","detail":{"button":"left","count":1,"element_index":3,"via":"ax"},"src":{"kind":"cc-jsonl","ref":"t1"}}]})"},
        {"typing", {prime}, assistant(call("t1", "mcp__computer-use__type", R"({"text":"héllo"})")), R"({"events":[{"agent":"claude-code","detail":{"chars":5},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","ts":"T","turn":"p","type":"type"}]})"},
        {"typing nothing", {prime}, assistant(call("t1", "mcp__computer-use__type")), R"({"events":[{"agent":"claude-code","detail":{"chars":0},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","ts":"T","turn":"p","type":"type"}]})"},
        {"key from keys", {prime}, assistant(call("t1", "mcp__computer-use__key", R"({"keys":"ctrl+c"})")), R"({"events":[{"agent":"claude-code","detail":{"combo":"ctrl+c"},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","ts":"T","turn":"p","type":"key"}]})"},
        {"scroll amount wins over dy", {prime}, assistant(call("t1", "mcp__computer-use__scroll", R"({"scroll_amount":3,"dy":7})")), R"({"events":[{"agent":"claude-code","detail":{"dy":3},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","ts":"T","turn":"p","type":"scroll"}]})"},
        {"scroll direction only", {prime}, assistant(call("t1", "mcp__computer-use__scroll", R"({"scroll_direction":"down"})")), R"({"events":[{"agent":"claude-code","detail":{"direction":"down"},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","ts":"T","turn":"p","type":"scroll"}]})"},
        {"drag", {prime}, assistant(call("t1", "mcp__computer-use__left_click_drag", R"({"coordinate":[1,2],"to_coordinate":[3,4]})")), R"({"events":[{"agent":"claude-code","detail":{"to":[3,4]},"point":[1,2],"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","ts":"T","turn":"p","type":"drag"}]})"},
        {"navigate without url", {prime}, assistant(call("t1", "mcp__computer-use__navigate")), R"({"events":[{"agent":"claude-code","detail":{"op":"navigate","url":""},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","target":"","ts":"T","turn":"p","type":"web"}]})"},
        {"open an application by name", {prime}, assistant(call("t1", "mcp__computer-use__open_application", R"({"name":"Safari"})")), R"({"events":[{"agent":"claude-code","session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","target":"Safari","ts":"T","turn":"p","type":"app_open"}]})"},
        {"open an installed application", {prime},
         assistant(call("t1", "mcp__computer-use__app_open_application", R"({"app":"org.example.Editor"})")), R"({"events":[{"agent":"claude-code","app":"Text Editor","bundle":"org.example.Editor","session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","target":"org.example.Editor","ts":"T","turn":"p","type":"app_open"}]})"},
        {"unknown action", {prime}, assistant(call("t1", "mcp__computer-use__wait")), R"({"events":[{"agent":"claude-code","detail":{"name":"wait"},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","target":"wait","ts":"T","turn":"p","type":"tool"}]})"},
        {"batch", {prime},
         assistant(call("t1", "mcp__computer-use__computer_batch",
                        R"({"app":"com.example.Notes","actions":[{"action":"wait"},{"action":"type","text":"hi","action_summary":"Type hi"}]})")), R"({"events":[{"agent":"claude-code","app":"Notes","bundle":"com.example.Notes","detail":{"actions":2,"name":"mcp__computer-use__computer_batch","server":"computer-use"},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","ts":"T","turn":"p","type":"tool"},{"agent":"claude-code","app":"Notes","bundle":"com.example.Notes","detail":{"name":"wait","step":0},"parent":"t1","session":"s","src":{"kind":"cc-jsonl","ref":"t1#0"},"status":"running","target":"wait","ts":"T","turn":"p","type":"tool"},{"agent":"claude-code","app":"Notes","bundle":"com.example.Notes","detail":{"chars":2,"step":1},"parent":"t1","session":"s","src":{"kind":"cc-jsonl","ref":"t1#1"},"status":"running","title":"Type hi","ts":"T","turn":"p","type":"type"}]})"},
        {"batch whose actions are not objects", {prime}, assistant(call("t1", "mcp__computer-use__batch", R"({"actions":[1,2]})")), R"({"events":[{"agent":"claude-code","detail":{"name":"batch"},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","target":"batch","ts":"T","turn":"p","type":"tool"}]})"},
        {"browser batch", {prime},
         assistant(call("t1", "mcp__claude-in-chrome__browser_batch",
                        R"({"actions":[{"name":"computer","input":{"action":"left_click","coordinate":[5,6]}},{"input":{"url":"u"}},{"name":"navigate","input":{"url":"https://x"}}]})")), R"({"events":[{"agent":"claude-code","app":"Browser","detail":{"actions":3,"name":"mcp__claude-in-chrome__browser_batch","server":"browser"},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","ts":"T","turn":"p","type":"tool"},{"agent":"claude-code","app":"Browser","detail":{"button":"left","count":1,"step":0,"via":"ax"},"parent":"t1","point":[5,6],"session":"s","src":{"kind":"cc-jsonl","ref":"t1#0"},"status":"running","ts":"T","turn":"p","type":"click"},{"agent":"claude-code","app":"Browser","detail":{"name":"","step":1},"parent":"t1","session":"s","src":{"kind":"cc-jsonl","ref":"t1#1"},"status":"running","target":"","ts":"T","turn":"p","type":"tool"},{"agent":"claude-code","app":"Browser","detail":{"op":"navigate","step":2,"url":"https://x"},"parent":"t1","session":"s","src":{"kind":"cc-jsonl","ref":"t1#2"},"status":"running","target":"https://x","ts":"T","turn":"p","type":"web"}]})"},
        {"browser computer action", {prime},
         assistant(call("t1", "mcp__Claude_Browser__computer", R"({"action":"scroll","scroll_direction":"up"})")), R"({"events":[{"agent":"claude-code","app":"Browser","detail":{"direction":"up"},"session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"running","ts":"T","turn":"p","type":"scroll"}]})"},

        // Computer-use results.
        {"click result with element, raw input and image path",
         {prime, assistant(call("t1", "mcp__computer-use__left_click", R"({"coordinate":[1,2]})"))},
         user(result("t1", R"("Clicked via raw input on AXButton 'Save' [Image: source: ~/shots/a.png]")")), R"({"events":[{"agent":"claude-code","detail":{"ax_role":"AXButton","ax_title":"Save","via":"raw"},"end_ts":"T2","frame":"$HOME/shots/a.png","session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"ok","target":"AXButton 'Save'","ts":"T2","turn":"p","type":"tool"}]})"},
        {"screenshot result saved as jpg", {prime, assistant(call("t1", "mcp__computer-use__screenshot"))},
         user(result("t1", "[" + text("shot") + "," + jpeg + "]")), R"({"events":[{"agent":"claude-code","end_ts":"T2","frame":"$FRAMES/t1.jpg","session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"ok","ts":"T2","turn":"p","type":"tool"}]})"},
        {"last image without source", {prime, assistant(call("t1", "mcp__computer-use__screenshot"))},
         user(result("t1", "[" + png + R"(,{"type":"image"}])")), R"({"events":[{"agent":"claude-code","end_ts":"T2","session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"ok","ts":"T2","turn":"p","type":"tool"}]})"},
        {"ref that names folders", {prime, assistant(call("../a/bé", "mcp__computer-use__zoom"))},
         user(result("../a/bé", "[" + png + "]")), R"({"events":[{"agent":"claude-code","end_ts":"T2","frame":"$FRAMES/___a_b_.png","session":"s","src":{"kind":"cc-jsonl","ref":"../a/bé"},"status":"ok","ts":"T2","turn":"p","type":"tool"}]})"},
        {"batch result with step outcomes",
         {prime, assistant(call("t1", "mcp__computer-use__batch", R"({"actions":[{"action":"type"},{"action":"left_click"}]})"))},
         user(result("t1", "[" + text("actions[1] left_click: ok") + "," + text("clicked on AXButton 'Save'") + "," +
                               text("actions[0] type: failed") + "]")), R"({"events":[{"agent":"claude-code","end_ts":"T2","session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"ok","ts":"T2","turn":"p","type":"tool"},{"agent":"claude-code","session":"s","src":{"kind":"cc-jsonl","ref":"t1#0"},"status":"error","ts":"T2","turn":"p","type":"tool"},{"agent":"claude-code","detail":{"ax_role":"AXButton","ax_title":"Save"},"session":"s","src":{"kind":"cc-jsonl","ref":"t1#1"},"status":"ok","target":"AXButton 'Save'","ts":"T2","turn":"p","type":"tool"}]})"},
        {"batch call and step outcomes in the store",
         {prime, assistant(call("t1", "mcp__computer-use__batch", R"({"actions":[{"action":"left_click","coordinate":[1,2]},{"action":"type","text":"hi"}]})"))},
         user(result("t1", "[" + text("actions[0] left_click: ok") + "," + text("pressed on AXButton 'OK'") + "," +
                               text("actions[1] type: error") + "]")),
         R"({"events":[)"
         R"({"ts":"T2","end_ts":"T2","agent":"claude-code","session":"s","turn":"p","type":"tool","status":"ok","src":{"kind":"cc-jsonl","ref":"t1"}},)"
         R"({"ts":"T2","agent":"claude-code","session":"s","turn":"p","type":"tool","status":"ok","target":"AXButton 'OK'","detail":{"ax_role":"AXButton","ax_title":"OK"},"src":{"kind":"cc-jsonl","ref":"t1#0"}},)"
         R"({"ts":"T2","agent":"claude-code","session":"s","turn":"p","type":"tool","status":"error","src":{"kind":"cc-jsonl","ref":"t1#1"}}]})",
         R"([{"v":1,"ts":"T","end_ts":"T2","agent":"claude-code","session":"s","turn":"p","type":"tool","status":"ok","detail":{"actions":2,"name":"mcp__computer-use__batch","server":"computer-use"},"src":{"kind":"cc-jsonl","ref":"t1"}},)"
         R"({"v":1,"ts":"T","agent":"claude-code","session":"s","turn":"p","parent":"t1","type":"click","status":"ok","target":"AXButton 'OK'","point":[1,2],"detail":{"ax_role":"AXButton","ax_title":"OK","button":"left","count":1,"step":0,"via":"ax"},"src":{"kind":"cc-jsonl","ref":"t1#0"}},)"
         R"({"v":1,"ts":"T","agent":"claude-code","session":"s","turn":"p","parent":"t1","type":"type","status":"error","detail":{"chars":2,"step":1},"src":{"kind":"cc-jsonl","ref":"t1#1"}}])"},
        {"batch result without step outcomes",
         {prime, assistant(call("t1", "mcp__computer-use__batch",
                                R"({"actions":[{"action":"left_click"},{"action":"zoom","input":{"action":"screenshot"}},{"action":"type"}]})"))},
         user(result("t1", "[" + text("done; coordinate frame: 640x480") + "," + png + "]")), R"({"events":[{"agent":"claude-code","end_ts":"T2","session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"ok","ts":"T2","turn":"p","type":"tool"},{"agent":"claude-code","end_ts":"T2","session":"s","src":{"kind":"cc-jsonl","ref":"t1#0"},"status":"ok","ts":"T2","turn":"p","type":"tool"},{"agent":"claude-code","detail":{"h":480,"w":640},"end_ts":"T2","frame":"$FRAMES/t1_1.png","session":"s","src":{"kind":"cc-jsonl","ref":"t1#1"},"status":"ok","ts":"T2","turn":"p","type":"tool"},{"agent":"claude-code","end_ts":"T2","session":"s","src":{"kind":"cc-jsonl","ref":"t1#2"},"status":"ok","ts":"T2","turn":"p","type":"tool"}]})"},
        {"batch result with neither outcomes nor actions", {prime, assistant(call("t1", "mcp__computer-use__batch"))},
         user(result("t1", "[" + text("preamble") + "]")), R"({"events":[{"agent":"claude-code","end_ts":"T2","session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"ok","ts":"T2","turn":"p","type":"tool"}]})"},
        {"browser result", {prime, assistant(call("t1", "mcp__claude-in-chrome__navigate", R"({"url":"https://x"})"))},
         user(result("t1", "[" + text("coordinate frame: 800x600") + "," + png + "]")), R"({"events":[{"agent":"claude-code","detail":{"h":600,"w":800},"end_ts":"T2","frame":"$FRAMES/t1.png","session":"s","src":{"kind":"cc-jsonl","ref":"t1"},"status":"ok","ts":"T2","turn":"p","type":"tool"}]})"},
    };
    return all;
}

class ClaudeParserCases : public ::testing::Test {
protected:
    ClaudeParserCases() { applications.installed = {{"org.example.Editor", "Text Editor"}}; }

    ParseOut run(const Case& c, Store& store) {
        ClaudeParser parser(c.path, {home(), frames(), names, testRedactor(home())});
        for (const auto& line : c.before) upsert(store, feed(parser, line));
        ParseOut out = feed(parser, c.line);
        upsert(store, out);
        return out;
    }

    static void upsert(Store& store, const ParseOut& out) {
        for (const auto& event : out.events) EXPECT_TRUE(store.upsert(event));
    }

    static nlohmann::json storedByRef(Store& store) {
        auto events = store.events("s");
        std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.src.ref < b.src.ref; });
        nlohmann::json list = nlohmann::json::array();
        for (const auto& event : events) {
            list.push_back(*event.toJson<nlohmann::json>());
            list.back().erase("id");
        }
        return list;
    }

    static ParseOut feed(ClaudeParser& parser, const std::string& line) {
        const auto record = decodeRecord(line);
        EXPECT_TRUE(record) << line;
        return record ? parser.feed(*record) : ParseOut{};
    }

    ClaudeParser parser() { return ClaudeParser(desktopPath, {home(), frames(), names, testRedactor(home())}); }

    std::string home() const { return root.path() + "/home"; }
    std::string frames() const { return root.path() + "/frames"; }

    std::string expand(std::string text) const {
        for (const auto& [mark, value] : {std::pair{std::string("$FRAMES"), frames()}, {std::string("$HOME"), home()}})
            for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) text.replace(at, mark.size(), value);
        return text;
    }

    TempDir root;
    FakeApplications applications;
    AppNames names{applications};
};

}  // namespace

TEST_F(ClaudeParserCases, EachRecordGivesItsParseOut) {
    std::filesystem::create_directories(frames());
    for (const auto& c : cases()) {
        FakeLog log;
        FakeClock clock;
        Store store(":memory:", log, clock);
        const nlohmann::json got = toJson(run(c, store));
        EXPECT_EQ(got, withDefaults(nlohmann::json::parse(expand(c.out)))) << c.name << "\n" << got.dump();
        if (c.stored.empty()) continue;
        const nlohmann::json stored = storedByRef(store);
        EXPECT_EQ(stored, nlohmann::json::parse(expand(c.stored))) << c.name << " in the store\n" << stored.dump();
    }
}

TEST_F(ClaudeParserCases, ASavedScreenshotIsNeverRewritten) {
    std::filesystem::create_directories(frames());
    ClaudeParser transcript = parser();
    const auto shoot = [&](const std::string& image) {
        (void)feed(transcript, assistant(call("t1", "mcp__computer-use__screenshot")));
        return feed(transcript, user(result("t1", "[" + image + "]"))).events.at(0).frame;
    };
    const std::string otherPng = R"({"type":"image","source":{"media_type":"image/png","data":"iVBORw0KGgoAAAANSUhEUg=="}})";

    EXPECT_EQ(shoot(png), frames() + "/t1.png");
    EXPECT_EQ(shoot(otherPng), frames() + "/t1.png");
    std::ifstream file(frames() + "/t1.png", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "\x89PNG\r\n\x1a\n");
}

TEST_F(ClaudeParserCases, AScreenshotThatCannotBeWrittenIsStillNamed) {
    ClaudeParser transcript = parser();  // the frames folder was never made
    (void)feed(transcript, prime);
    (void)feed(transcript, assistant(call("t1", "mcp__computer-use__screenshot")));
    const auto out = feed(transcript, user(result("t1", "[" + png + "]")));

    EXPECT_EQ(out.events.at(0).frame, frames() + "/t1.png");  // the phone's image reader skips it
    EXPECT_FALSE(std::filesystem::exists(frames()));
}

TEST(ClaudeParser, KindsAreTheRecordTypes) {
    EXPECT_EQ(ClaudeParser::kind(nlohmann::json::parse(R"({"type":"summary"})")), "summary");
    EXPECT_EQ(ClaudeParser::kind(nlohmann::json::parse(R"({"type":3})")), "?");
    EXPECT_EQ(ClaudeParser::kind(nlohmann::json::parse("{}")), "?");
    EXPECT_EQ(ClaudeParser::known().size(), 37u);
    EXPECT_EQ(ClaudeParser::read().size(), 8u);
    for (const auto& kind : ClaudeParser::read()) EXPECT_TRUE(ClaudeParser::known().contains(kind)) << kind;
    EXPECT_TRUE(ClaudeParser::known().contains("file-history-snapshot"));
    EXPECT_FALSE(ClaudeParser::known().contains("?"));
}

TEST(ClaudeParser, TheAgentComesFromTheEntryPointElseTheTranscriptsFolder) {
    FakeApplications applications;
    AppNames names(applications);
    const ClaudeParser code("/home/u/.claude/projects/p/s.jsonl", {"/home/u", "/tmp", names, testRedactor("/home/u")});
    const ClaudeParser cowork("/home/u/.config/Claude/local-agent-mode-sessions/x/s.jsonl", {"/home/u", "/tmp", names, testRedactor("/home/u")});
    EXPECT_EQ(code.defaultAgent(), "claude-code");
    EXPECT_EQ(cowork.defaultAgent(), "claude-cowork");

    const std::pair<const char*, const char*> rule[] = {
        {R"({"entrypoint":"claude-desktop"})", "claude-desktop"}, {R"({"entrypoint":"local-agent"})", "claude-cowork"},
        {R"({"entrypoint":"cli"})", "claude-code"},               {R"({"entrypoint":"sdk-cli"})", "claude-code"},
        {R"({"entrypoint":"vscode"})", "claude-cowork"},          {R"({"entrypoint":1})", "claude-cowork"},
        {"{}", "claude-cowork"},
    };
    for (const auto& [record, agent] : rule) EXPECT_EQ(cowork.agent(nlohmann::json::parse(record)), agent) << record;
}

TEST(ClaudeParser, UserWordsDropRemindersAttachmentsAndImageLines) {
    const std::pair<const char*, const char*> cases[] = {
        {"  fix it  ", "fix it"},
        {"<system-reminder>a\nb</system-reminder>\nfix it", "fix it"},
        {"<attached-files>x</attached-files>one<preview-annotation-context>y</preview-annotation-context>two", "onetwo"},
        {"<system-reminder>open</attached-files>", "<system-reminder>open</attached-files>"},
        {"Look\n\t[Image: source: /a.png]\n\nmore", "Look\n\nmore"},
        {"[Image: source: /a.png]", ""},
        // Each block ends at the first closing tag of its name; one left open hides nothing.
        {"<system-reminder>a</system-reminder>b</system-reminder>", "b</system-reminder>"},
        {"<system-reminder>open <attached-files>x</attached-files> end", "<system-reminder>open  end"},
        {"<system-reminder>x</system-reminder><system-reminder>y</system-reminder>z", "z"},
        {"<<system-reminder>x</system-reminder>>", "<>"},
        {"<system-reminder >x</system-reminder>", "<system-reminder >x</system-reminder>"},
        {"<System-Reminder>x</System-Reminder>", "<System-Reminder>x</System-Reminder>"},
        {"\u00e9<system-reminder>\u00fc\n</system-reminder>\u00df", "\u00e9\u00df"},
        {"a\n<system-reminder>x</system-reminder>[Image: source: /b.png]\nb\n", "a\nb"},
        {" see [Image: source: /a.png] here\n", "see [Image: source: /a.png] here"},  // not a line of its own
        {"\tfix \xff it\n", "fix \uFFFD it"},
        // Nested, overlapping, adjacent and left open, with closing tags met before and after.
        {"<system-reminder>a<system-reminder>b</system-reminder>c</system-reminder>d", "c</system-reminder>d"},
        {"<system-reminder>a<attached-files>b</system-reminder>c<attached-files>d</attached-files>e", "ce"},
        {"<attached-files><system-reminder>x</attached-files>y</system-reminder>", "y</system-reminder>"},
        {"<system-reminder>a<attached-files>b</system-reminder>c<system-reminder>d</attached-files>e</system-reminder>f",
         "cf"},
        {"<attached-files>a</attached-files><attached-files>b", "<attached-files>b"},
        {"<attached-files>x<system-reminder>y</system-reminder><attached-files>z", "<attached-files>x<attached-files>z"},
        {"<system-reminder>a<system-reminder>b", "<system-reminder>a<system-reminder>b"},
        {"</system-reminder><system-reminder>x", "</system-reminder><system-reminder>x"},
        {"<system-reminder></system-reminder>ok", "ok"},
        {"<system-reminder>x</system-reminder", "<system-reminder>x</system-reminder"},
        {"<system-reminder<system-reminder>x</system-reminder>", "<system-reminder"},
        {"<system-remind>x</system-remind><attached-file>y</attached-file>",
         "<system-remind>x</system-remind><attached-file>y</attached-file>"},
        {"<preview-annotation-context>a<preview-annotation-context>b</preview-annotation-context>c", "c"},
    };
    for (const auto& [text, words] : cases) {
        std::string edited;
        EXPECT_EQ(ClaudeParser::userWords(text, edited), words) << text;
    }
}

// Every sequence of up to five pieces (opening and closing tags of two names, their prefixes,
// a letter) loses exactly the blocks that the search for them takes out.
TEST(ClaudeParser, UserWordsTakeOutWhatTheBlockSearchFinds) {
    const Regex blocks(R"(<(system-reminder|preview-annotation-context|attached-files)>[\s\S]*?</\1>)");
    const std::string pieces[] = {"<system-reminder>", "</system-reminder>", "<attached-files>", "</attached-files>",
                                  "<system-reminder", "</", "x"};
    const std::size_t n = std::size(pieces);
    std::size_t compared = 0;
    for (std::size_t length = 1; length <= 5; ++length) {
        std::vector<std::size_t> at(length, 0);
        for (bool more = true; more;) {
            std::string text;
            for (const std::size_t i : at) text += pieces[i];
            std::string edited;
            ASSERT_EQ(ClaudeParser::userWords(text, edited), blocks.replaceAll(text, "")) << text;
            ++compared;
            more = false;
            for (std::size_t k = 0; k < length && !more; ++k) {
                more = ++at[k] < n;
                if (!more) at[k] = 0;
            }
        }
    }
    EXPECT_EQ(compared, 19'607u);
}
