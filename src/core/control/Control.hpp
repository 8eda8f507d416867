#pragma once
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Log;
class Paths;

// The local control plane: two Unix-domain stream sockets in the support folder.
// "hook.sock" takes one JSON object per connection from agent hooks and never answers;
// "mcp.sock" is an MCP server (newline-delimited JSON-RPC 2.0) over the tools it is given.
// `ask` is the command line's client of "mcp.sock".
namespace Control {

// An MCP tool declaration; `schema` is {"type": "object", "properties": ..., "required": [...]}.
struct Tool {
    Tool(std::string name, std::string description,
         nlohmann::json properties = nlohmann::json::object(), std::vector<std::string> required = {});
    std::string name;
    std::string description;
    nlohmann::json schema;
};

// What every tool returns: `content` is a list of maps such as {"type": "text", "text": ...}.
struct ToolResult {
    nlohmann::json content = nlohmann::json::array();
    bool isError = false;
    // Set for arguments out of their range: answered as a JSON-RPC "invalid params" error.
    std::optional<std::string> invalidParams;
};

// The answer to arguments out of their range, with a message naming it.
ToolResult invalidParams(const std::string& message);

// The one-text tool result.
ToolResult text(const std::string& text, bool error = false);

// A tool call's completion; called once, from any thread.
using Reply = std::function<void(ToolResult)>;
// Carries out a declared tool. Called from a connection's thread; it may reply later from
// another thread (the daemon moves the work to its main loop). Must be safe from any thread.
using Call = std::function<void(const std::string& name, const nlohmann::json& arguments, Reply reply)>;
// One accepted connection, as its handler sees it.
struct Connection {
    int descriptor;
    // Marks the connection busy with a request, or (false) idle from now on; repeating the
    // same mark changes nothing. When a socket's connections are all taken, the one idle the
    // longest gives way to a new one; a busy one never does.
    std::function<void(bool busy)> busy;
};
// Gets each accepted connection on that connection's own thread; its descriptor is closed
// when it returns.
using Handler = std::function<void(Connection& connection)>;
// Gets each hook payload that parsed as a JSON object, on its connection's thread.
using HookHandler = std::function<void(const nlohmann::json& payload)>;

// What a peer may cost. Peers are already our own uid, but a stuck or broken hook script must
// not pin threads or memory for good.
struct Limits {
    std::size_t hookBytes = 8 * 1024 * 1024;  // a hook payload stops accumulating here
    std::size_t lineBytes = 1024 * 1024;      // an MCP line longer than this closes the connection
    int idleSeconds = 10;                     // a hook connection silent this long is closed; also
                                              // how long a reply may wait for a peer that won't read
    // Open connections per socket, a thread each. Agents keep MCP connections open and idle
    // between tool calls, so idleness alone closes none: when all are taken, the one idle the
    // longest gives way to the newcomer (the command line is never locked out by idle ones);
    // when all are busy with requests, the newcomer is closed.
    int connections = 64;
};

std::string hookPath(const Paths& paths);
std::string mcpPath(const Paths& paths);

struct Server;

// A socket served at its path for the life of the process. Whatever was at the path when it
// started (a stale socket, another program's) was replaced, but never a folder: the caller
// holds the place of the one resident process, so nothing there is a copy of ours.
class Listener {
public:
    explicit Listener(std::shared_ptr<Server> server) : server_(std::move(server)) {}
    // Checks that the socket at the path is still the one served, and binds a new one there
    // when it is gone or replaced. What keeps it from being served now, or nothing. A change
    // of either is a log line.
    std::optional<std::string> keep();
    // Stops serving for good: the socket accepts no more and `keep` binds none. The file at the
    // path stays as it is, as it may be another process's socket by now.
    void close();

private:
    std::shared_ptr<Server> server_;
};

// Serves a stream socket at `path` (mode 0600), one detached thread accepting and one per
// connection. Only peers with our own uid are served. When the socket cannot be set up, logs
// "RevedOzovez: cannot listen on <path>: <why>" and the server is absent until `keep` binds it.
// `log` must live as long as the process.
Listener listen(const std::string& path, Handler handler, Log& log, const Limits& limits = {});

// Serves "hook.sock" at `path`: hands each connection's data to `handler` once it parses as a
// JSON object; nothing is written back.
Listener startHooks(const std::string& path, HookHandler handler, Log& log, const Limits& limits = {});

// Serves "mcp.sock" at `path` with `tools` (in declaration order) carried out by `call`.
Listener startMCP(const std::string& path, std::vector<Tool> tools, Call call, Log& log,
                  const Limits& limits = {});

// Answers one decoded JSON-RPC message: `done` gets the reply, or nothing when none is due
// (a notification, a malformed message). `done` may run on the thread `call` replies on.
void respond(const nlohmann::json& message, const std::vector<Tool>& tools, const Call& call,
             std::function<void(std::optional<nlohmann::json>)> done);

// A tool call's answer as the command line sees it: the text items joined with "\n".
struct Answer {
    std::string text;
    bool isError = false;
};

// What one tool call came to: the answer, or none, and then whether a server took the
// connection at all (it runs, but refused or failed the call) or nothing listens, and whether
// it took the call but gave no answer in time.
struct Asked {
    std::optional<Answer> answer;
    bool reached = false;
    bool timedOut = false;
};

// How long the command line waits for an answer: a process that takes the call and never
// answers must not hold it up for good.
constexpr double answerSeconds = 10;

// One tool call over the MCP socket at `path`, waiting at most `seconds` for the answer. No
// answer when no server answers, the reply does not parse, or it is a JSON-RPC error.
[[nodiscard]] Asked ask(const std::string& path, const std::string& tool, const nlohmann::json& arguments,
                        double seconds = answerSeconds);

}  // namespace Control
