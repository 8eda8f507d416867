#include "core/control/Control.hpp"
#include "core/control/UnixSocket.hpp"

#include "FakeLog.hpp"
#include "SocketPeer.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <memory>

using nlohmann::json;

namespace {

// The servers run for the life of the process, so their log does too.
FakeLog& serverLog() {
    static auto* log = new FakeLog;
    return *log;
}

// Hook payloads that reached the handler.
struct Hooks {
    std::mutex mutex;
    std::vector<json> payloads;
    Signal handled;
};

std::shared_ptr<Hooks> startHooks(const std::string& path, const Control::Limits& limits = {}) {
    auto hooks = std::make_shared<Hooks>();
    Control::startHooks(path, [hooks](const json& payload) {
        {
            std::lock_guard lock(hooks->mutex);
            hooks->payloads.push_back(payload);
        }
        hooks->handled.notify();
    }, serverLog(), limits);
    return hooks;
}

const std::vector<Control::Tool> tools = {Control::Tool("status", "How things are."),
                                          Control::Tool("pair", "Pair a phone.")};

void startMCP(const std::string& path, Control::Call call, const Control::Limits& limits = {}) {
    Control::startMCP(path, tools, std::move(call), serverLog(), limits);
}

void answerStatus(const std::string& name, const json& arguments, Control::Reply reply) {
    reply(Control::text(name + ":" + arguments.dump()));
}

json parsed(const std::optional<std::string>& line) {
    return line ? json::parse(*line, nullptr, false) : json();
}

}  // namespace

TEST(McpSocket, TwoRequestsInOneWriteGetTwoRepliesInOrder) {
    TempDir folder;
    const std::string path = folder.file("mcp.sock");
    startMCP(path, answerStatus);
    SocketPeer peer(path);
    ASSERT_TRUE(peer.connected());
    peer.write("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"
               "{\"jsonrpc\":\"2.0\",\"id\":\"x\",\"method\":\"tools/call\",\"params\":{\"name\":\"status\"}}\n");
    EXPECT_EQ(parsed(peer.readLine()), json({{"jsonrpc", "2.0"}, {"id", 1}, {"result", json::object()}}));
    json second = parsed(peer.readLine());
    EXPECT_EQ(second["id"], "x");
    EXPECT_EQ(second["result"]["content"][0]["text"], "status:{}");
}

TEST(McpSocket, SkipsBadLinesAndNotificationsAndALastLineWithoutNewline) {
    TempDir folder;
    const std::string path = folder.file("mcp.sock");
    startMCP(path, answerStatus);
    SocketPeer peer(path);
    ASSERT_TRUE(peer.connected());
    peer.write("not json\n[1,2]\n\r\n   \n"
               "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
               "{\"jsonrpc\":\"2.0\",\"id\":null,\"method\":\"ping\"}\n"
               "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\r\n"
               "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"}");
    peer.finishWriting();
    auto everything = peer.readToEnd();
    ASSERT_TRUE(everything) << "the server kept the connection open after end of file";
    EXPECT_EQ(*everything, "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

TEST(McpSocket, RequestsSplitAcrossWritesAreAnsweredWhenTheirLineEnds) {
    TempDir folder;
    const std::string path = folder.file("mcp.sock");
    startMCP(path, answerStatus);
    SocketPeer peer(path);
    peer.write("{\"jsonrpc\":\"2.0\",\"id\":5,");
    peer.write("\"method\":\"ping\"}");
    peer.write("\n");
    EXPECT_EQ(parsed(peer.readLine())["id"], 5);
}

TEST(McpSocket, ConnectionsAreServedInParallel) {
    TempDir folder;
    const std::string path = folder.file("mcp.sock");
    // The first call holds its reply until the second connection has been answered.
    auto held = std::make_shared<std::promise<Control::Reply>>();
    auto first = std::make_shared<std::atomic<bool>>(true);
    startMCP(path, [held, first](const std::string& name, const json&, Control::Reply reply) {
        if (first->exchange(false)) return held->set_value(std::move(reply));
        reply(Control::text(name));
    });
    SocketPeer slow(path);
    slow.write("{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"status\"}}\n");
    auto reply = held->get_future().get();
    SocketPeer quick(path);
    quick.write("{\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"pair\"}}\n");
    EXPECT_EQ(parsed(quick.readLine())["result"]["content"][0]["text"], "pair");
    reply(Control::text("status at last"));
    EXPECT_EQ(parsed(slow.readLine())["result"]["content"][0]["text"], "status at last");
}

TEST(McpSocket, ACallThatNeverRepliesLeavesTheConnectionUsable) {
    TempDir folder;
    const std::string path = folder.file("mcp.sock");
    startMCP(path, [](const std::string& name, const json&, Control::Reply reply) {
        if (name == "pair") reply(Control::text("paired"));
        // "status" drops its reply without calling it.
    });
    SocketPeer peer(path);
    peer.write("{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"status\"}}\n"
               "{\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"pair\"}}\n");
    EXPECT_EQ(parsed(peer.readLine())["id"], 2);
}

TEST(McpSocket, AReplyToAPeerThatLeftFailsQuietly) {
    TempDir folder;
    const std::string path = folder.file("mcp.sock");
    Control::Limits limits;
    limits.connections = 1;  // so a later connection is served only once the first has ended
    auto held = std::make_shared<std::promise<Control::Reply>>();
    auto replyLater = held->get_future();
    auto first = std::make_shared<std::atomic<bool>>(true);
    startMCP(path, [held, first](const std::string& name, const json&, Control::Reply reply) {
        if (first->exchange(false)) return held->set_value(std::move(reply));
        reply(Control::text(name));
    }, limits);
    {
        SocketPeer leaving(path);
        leaving.write("{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"status\"}}\n");
        replyLater.wait();
    }
    // The reply goes to a closed connection: no broken-pipe signal may end this process.
    replyLater.get()(Control::text("too late"));
    // Refused while the server has not yet seen the first one end.
    EXPECT_TRUE(waitUntil([&] {
        SocketPeer next(path);
        next.write("{\"id\":2,\"method\":\"ping\"}\n");
        return parsed(next.readLine()) == json({{"jsonrpc", "2.0"}, {"id", 2}, {"result", json::object()}});
    }));
}

TEST(McpSocket, ALineOverTheLimitClosesTheConnection) {
    TempDir folder;
    const std::string path = folder.file("mcp.sock");
    Control::Limits limits;
    limits.lineBytes = 1000;
    startMCP(path, answerStatus, limits);

    SocketPeer fits(path);
    fits.write("{\"id\":1,\"method\":\"ping\",\"pad\":\"" + std::string(900, 'a') + "\"}\n");
    EXPECT_EQ(parsed(fits.readLine())["id"], 1);

    for (bool withNewline : {false, true}) {
        SocketPeer peer(path);
        std::string tooLong = "{\"id\":2,\"method\":\"ping\",\"pad\":\"" + std::string(5000, 'a') + "\"}";
        peer.write(withNewline ? tooLong + "\n" : tooLong);
        auto rest = peer.readToEnd();
        ASSERT_TRUE(rest) << "still open after an over-long line, newline " << withNewline;
        EXPECT_EQ(*rest, "");
    }
    EXPECT_TRUE(serverLog().contains("RevedOzovez: line of more than 1000 bytes on " + path + "; connection closed"));
}

TEST(HookSocket, AnObjectSplitOverThreeWritesIsHandledOnce) {
    TempDir folder;
    const std::string path = folder.file("hook.sock");
    auto hooks = startHooks(path);
    SocketPeer peer(path);
    ASSERT_TRUE(peer.connected());
    peer.write("{\"session_id\":");
    peer.write("\"abc\",\"transcript_path\":\"/t/abc.jsonl\"");
    peer.write("}\n");
    // The connection is handled (and closed by the server) without our side closing.
    EXPECT_TRUE(hooks->handled.waitFor(1));
    auto rest = peer.readToEnd();
    ASSERT_TRUE(rest);
    EXPECT_EQ(*rest, "") << "a hook is never answered";
    std::lock_guard lock(hooks->mutex);
    ASSERT_EQ(hooks->payloads.size(), 1u);
    EXPECT_EQ(hooks->payloads[0], json({{"session_id", "abc"}, {"transcript_path", "/t/abc.jsonl"}}));
}

TEST(HookSocket, DataThatIsNotOneObjectIsNeverHandled) {
    TempDir folder;
    const std::string path = folder.file("hook.sock");
    auto hooks = startHooks(path);
    for (const char* data : {"[{\"session_id\":\"a\"}]", "42", "{\"broken\":", "{\"a\":1}{\"b\":2}", ""}) {
        SocketPeer peer(path);
        peer.write(data);
        peer.finishWriting();
        ASSERT_TRUE(peer.readToEnd()) << data;  // the server has finished with it
    }
    EXPECT_EQ(hooks->handled.count(), 0);
}

// Nesting this deep would overflow the stack of whatever copies or writes out the value.
std::string deeplyNested() {
    return std::string(300'000, '[') + std::string(300'000, ']');
}

TEST(HookSocket, APayloadNestedTooDeeplyIsNeverHandled) {
    TempDir folder;
    const std::string path = folder.file("hook.sock");
    auto hooks = startHooks(path);
    {
        SocketPeer peer(path);
        peer.write("{\"session_id\":" + deeplyNested() + "}");
        peer.finishWriting();
        ASSERT_TRUE(peer.readToEnd());
    }
    SocketPeer next(path);
    next.write("{\"session_id\":\"b\"}");
    EXPECT_TRUE(hooks->handled.waitFor(1));
    std::lock_guard lock(hooks->mutex);
    ASSERT_EQ(hooks->payloads.size(), 1u);
    EXPECT_EQ(hooks->payloads[0], json({{"session_id", "b"}}));
}

TEST(McpSocket, ALineNestedTooDeeplyIsSkipped) {
    TempDir folder;
    const std::string path = folder.file("mcp.sock");
    startMCP(path, answerStatus);
    SocketPeer peer(path);
    ASSERT_TRUE(peer.connected());
    peer.write("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"status\","
               "\"arguments\":{\"x\":" + deeplyNested() + "}}}\n"
               "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n");
    EXPECT_EQ(parsed(peer.readLine()), json({{"jsonrpc", "2.0"}, {"id", 2}, {"result", json::object()}}));
}

TEST(HookSocket, AnIdleConnectionIsClosed) {
    TempDir folder;
    const std::string path = folder.file("hook.sock");
    Control::Limits limits;
    limits.idleSeconds = 1;
    auto hooks = startHooks(path, limits);
    SocketPeer peer(path);
    peer.write("{\"session_id\":");
    ASSERT_TRUE(peer.readToEnd()) << "the server kept an idle connection open";
    EXPECT_EQ(hooks->handled.count(), 0);
    EXPECT_TRUE(serverLog().contains("RevedOzovez: hook connection idle for 1 s; closed"));
}

TEST(HookSocket, APayloadOverTheLimitIsDropped) {
    TempDir folder;
    const std::string path = folder.file("hook.sock");
    Control::Limits limits;
    limits.hookBytes = 100'000;
    auto hooks = startHooks(path, limits);
    SocketPeer peer(path);
    peer.write("{\"pad\":\"" + std::string(200'000, 'a') + "\"}");
    ASSERT_TRUE(peer.readToEnd()) << "the server kept reading past its limit";
    EXPECT_EQ(hooks->handled.count(), 0);
    EXPECT_TRUE(serverLog().contains("RevedOzovez: hook payload of more than 100000 bytes dropped"));
}

TEST(ControlSockets, AFullTableOfIdleConnectionsGivesWayToTheCommandLine) {
    TempDir folder;
    const std::string path = folder.file("mcp.sock");
    startMCP(path, answerStatus);
    // Agents' connections, each used once and then left open and idle; the first is idle longest.
    std::vector<std::unique_ptr<SocketPeer>> agents;
    for (int i = 0; i < Control::Limits{}.connections; ++i) {
        agents.push_back(std::make_unique<SocketPeer>(path));
        agents.back()->write("{\"id\":" + std::to_string(i) + ",\"method\":\"ping\"}\n");
        ASSERT_EQ(parsed(agents.back()->readLine())["id"], i);
    }
    const auto asked = Control::ask(path, "status", json::object());
    ASSERT_TRUE(asked.answer);
    EXPECT_EQ(asked.answer->text, "status:{}");
    EXPECT_TRUE(agents.front()->readToEnd()) << "the connection idle the longest stayed open";
    EXPECT_TRUE(serverLog().contains("RevedOzovez: 64 connections open on " + path +
                                     "; closed the one idle the longest for a new one"));
    agents.back()->write("{\"id\":99,\"method\":\"ping\"}\n");
    EXPECT_EQ(parsed(agents.back()->readLine())["id"], 99);
}

TEST(ControlSockets, AConnectionBusyWithARequestNeverGivesWay) {
    TempDir folder;
    const std::string path = folder.file("mcp.sock");
    Control::Limits limits;
    limits.connections = 2;
    // "status" holds its reply until the test lets it go.
    struct Held {
        std::mutex mutex;
        std::vector<Control::Reply> replies;
        Signal arrived;
    };
    auto held = std::make_shared<Held>();
    startMCP(path, [held](const std::string& name, const json&, Control::Reply reply) {
        if (name != "status") return reply(Control::text(name));
        {
            std::lock_guard lock(held->mutex);
            held->replies.push_back(std::move(reply));
        }
        held->arrived.notify();
    }, limits);
    const std::string status = "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"status\"}}\n";
    SocketPeer busy(path), idle(path);
    busy.write(status);
    ASSERT_TRUE(held->arrived.waitFor(1));
    idle.write("{\"id\":2,\"method\":\"ping\"}\n");
    ASSERT_EQ(parsed(idle.readLine())["id"], 2);

    // Full: the idle one gives way, though the busy one is older.
    SocketPeer newer(path);
    newer.write(status);
    ASSERT_TRUE(held->arrived.waitFor(2));
    EXPECT_TRUE(idle.readToEnd());

    // Full of busy ones: the newcomer is turned away, and the command line can tell.
    const auto refused = Control::ask(path, "pair", json::object());
    EXPECT_FALSE(refused.answer);
    EXPECT_TRUE(refused.reached);
    EXPECT_TRUE(serverLog().contains("RevedOzovez: 2 connections busy on " + path + "; closed the new one"));

    std::vector<Control::Reply> replies;
    {
        std::lock_guard lock(held->mutex);
        replies = held->replies;
    }
    for (auto& reply : replies) reply(Control::text("at last"));
    EXPECT_EQ(parsed(busy.readLine())["result"]["content"][0]["text"], "at last");
    EXPECT_EQ(parsed(newer.readLine())["result"]["content"][0]["text"], "at last");
}

TEST(ControlSockets, AFullHookSocketClosesTheConnectionIdleTheLongest) {
    TempDir folder;
    const std::string path = folder.file("hook.sock");
    Control::Limits limits;
    limits.connections = 2;
    auto hooks = startHooks(path, limits);
    SocketPeer first(path), second(path), third(path);
    EXPECT_TRUE(first.readToEnd()) << "the first connection was kept";
    third.write("{\"n\":3}");
    EXPECT_TRUE(hooks->handled.waitFor(1));
    second.write("{\"n\":2}");
    EXPECT_TRUE(hooks->handled.waitFor(2));
}

TEST(ControlSockets, TheSocketIsOwnerOnlyAndAStaleOneIsReplaced) {
    TempDir folder;
    const std::string path = folder.file("hook.sock");
    std::ofstream(path) << "left over";
    auto hooks = startHooks(path);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    SocketPeer peer(path);
    peer.write("{}");
    EXPECT_TRUE(hooks->handled.waitFor(1));
}

TEST(ControlSockets, ASocketAnotherProgramServesIsTakenOver) {
    // The caller holds the resident place, so what serves the path is no copy of ours.
    TempDir folder;
    const std::string mcp = folder.file("mcp.sock"), hook = folder.file("hook.sock");
    startMCP(mcp, [](const std::string&, const json&, Control::Reply reply) { reply(Control::text("other")); });
    auto otherHooks = startHooks(hook);

    startMCP(mcp, [](const std::string&, const json&, Control::Reply reply) { reply(Control::text("ours")); });
    auto ourHooks = startHooks(hook);

    const auto asked = Control::ask(mcp, "status", json::object());
    ASSERT_TRUE(asked.answer);
    EXPECT_EQ(asked.answer->text, "ours");
    SocketPeer peer(hook);
    peer.write("{}");
    EXPECT_TRUE(ourHooks->handled.waitFor(1));
    EXPECT_EQ(otherHooks->handled.count(), 0);
}

TEST(ControlSockets, APathTooLongForTheAddressIsServedAtThatVeryPath) {
    TempDir folder;
    const std::string longFolder = folder.file(std::string(120, 'd'));
    ASSERT_TRUE(std::filesystem::create_directories(longFolder));
    const std::string path = longFolder + "/mcp.sock";
    Control::startMCP(path, tools, answerStatus, serverLog());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    const auto asked = Control::ask(path, "status", json::object());
    ASSERT_TRUE(asked.answer);
    EXPECT_EQ(asked.answer->text, "status:{}");
    // Nothing was bound at a cut-down path.
    EXPECT_EQ(::access(path.substr(0, 107).c_str(), F_OK), -1);
}

TEST(ControlSockets, ASocketGoneOrReplacedIsBoundAgainAndAFolderIsNamedUntilItGoes) {
    struct Case {
        std::string name;
        std::function<void(const std::string& path)> change;
    };
    const std::vector<Case> cases = {
        {"deleted", [](const std::string& path) { std::filesystem::remove(path); }},
        {"replaced by a file",
         [](const std::string& path) {
             std::filesystem::remove(path);
             std::ofstream(path) << "not a socket";
         }},
        {"replaced by another program's socket",
         [](const std::string& path) {
             std::filesystem::remove(path);
             startMCP(path, [](const std::string&, const json&, Control::Reply reply) { reply(Control::text("other")); });
         }},
    };
    for (const auto& c : cases) {
        TempDir folder;
        const std::string path = folder.file("mcp.sock");
        auto served = Control::startMCP(path, tools, answerStatus, serverLog());
        EXPECT_EQ(served.keep(), std::nullopt) << c.name << ": nothing changed yet";
        c.change(path);
        EXPECT_EQ(served.keep(), std::nullopt) << c.name;
        const auto asked = Control::ask(path, "status", json::object());
        ASSERT_TRUE(asked.answer) << c.name;
        EXPECT_EQ(asked.answer->text, "status:{}") << c.name;
        EXPECT_TRUE(serverLog().contains("RevedOzovez: " + path + " was gone or replaced; listening there again"))
            << c.name;
    }

    // A folder at the path is never removed: it is named, once, for as long as it stands.
    TempDir folder;
    const std::string path = folder.file("hook.sock");
    auto hooks = std::make_shared<Hooks>();
    auto served = Control::startHooks(path, [hooks](const json&) { hooks->handled.notify(); }, serverLog());
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    const std::string problem = "cannot listen on " + path + ": it is a folder";
    const auto logged = [&] { return serverLog().count("RevedOzovez: " + problem); };
    EXPECT_EQ(served.keep(), problem);
    EXPECT_EQ(served.keep(), problem);
    EXPECT_EQ(logged(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    std::filesystem::remove(path);
    EXPECT_EQ(served.keep(), std::nullopt);
    EXPECT_TRUE(serverLog().contains("RevedOzovez: " + path + ": listening there again"));
    SocketPeer peer(path);
    peer.write("{}");
    EXPECT_TRUE(hooks->handled.waitFor(1));
}

// A copy giving way to the one that took its place leaves that one's sockets at the paths.
TEST(ControlSockets, AClosedListenerAcceptsNoMoreAndLeavesThePathAlone) {
    TempDir folder;
    const std::string path = folder.file("mcp.sock");
    auto served = Control::startMCP(path, tools, answerStatus, serverLog());
    ASSERT_EQ(UnixSocket::listenerAt(path)->pid, ::getpid());
    served.close();
    EXPECT_FALSE(UnixSocket::listenerAt(path)) << "it still accepts";
    EXPECT_TRUE(std::filesystem::exists(path));
    // Another's socket there now, and one deleted, are left as they are.
    startMCP(path, [](const std::string&, const json&, Control::Reply reply) { reply(Control::text("other")); });
    EXPECT_EQ(served.keep(), std::nullopt);
    EXPECT_EQ(Control::ask(path, "status", json::object()).answer.value_or(Control::Answer{}).text, "other");
    std::filesystem::remove(path);
    EXPECT_EQ(served.keep(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ControlSockets, AConnectionFromAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    TempDir folder;
    ::chmod(folder.path().c_str(), 0755);
    const std::string path = folder.file("hook.sock");
    auto hooks = startHooks(path);
    ::chmod(path.c_str(), 0666);  // let the other user reach the socket, so only the peer check stands

    pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here: we are a fork of a threaded process.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        for (size_t i = 0; i < path.size(); ++i) address.sun_path[i] = path[i];
        if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) ::_exit(4);
        const char payload[] = "{\"session_id\":\"intruder\"}";
        ::send(descriptor, payload, sizeof payload - 1, MSG_NOSIGNAL);
        char byte;
        ::_exit(::recv(descriptor, &byte, 1, 0) <= 0 ? 0 : 5);  // closed on us without a word
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(serverLog().contains("RevedOzovez: refused a connection on " + path + " from uid 65534"));
    // Our own connection still works, and only ours was handled.
    SocketPeer own(path);
    own.write("{\"session_id\":\"own\"}");
    ASSERT_TRUE(hooks->handled.waitFor(1));
    std::lock_guard lock(hooks->mutex);
    ASSERT_EQ(hooks->payloads.size(), 1u);
    EXPECT_EQ(hooks->payloads[0]["session_id"], "own");
}

TEST(Ask, MakesOneToolCallAndJoinsTheTexts) {
    TempDir folder;
    const std::string path = folder.file("mcp.sock");
    startMCP(path, [](const std::string& name, const json& arguments, Control::Reply reply) {
        if (name == "status") return reply(Control::ToolResult{json::array(), false});
        reply(Control::ToolResult{json::array({{{"type", "image"}, {"data", "AAAA"}},
                                               {{"type", "text"}, {"text", "line one"}},
                                               {{"type", "text"}, {"text", arguments.dump()}},
                                               {{"type", "text"}, {"text", 3}}}),
                                  true});
    });
    auto paired = Control::ask(path, "pair", {{"show", "terminal"}}).answer;
    ASSERT_TRUE(paired);
    EXPECT_EQ(paired->text, "line one\n{\"show\":\"terminal\"}");
    EXPECT_TRUE(paired->isError);

    auto status = Control::ask(path, "status", json::object()).answer;
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text, "");
    EXPECT_FALSE(status->isError);

    const auto failed = Control::ask(path, "unpair", json::object());
    EXPECT_FALSE(failed.answer) << "a JSON-RPC error is no answer";
    EXPECT_TRUE(failed.reached);
}

TEST(Ask, NothingWithoutAServerOrAnAnswer) {
    TempDir folder;
    const auto nobody = Control::ask(folder.file("mcp.sock"), "status", json::object());
    EXPECT_FALSE(nobody.answer);
    EXPECT_FALSE(nobody.reached) << "nothing listens";

    struct Case {
        const char* name;
        std::string reply;  // written back before closing; empty: closes without a word
    };
    for (const Case& c : std::vector<Case>{
             {"closes", ""},
             {"not json", "hello\n"},
             {"no result", "{\"jsonrpc\":\"2.0\",\"id\":1}\n"},
             {"result not an object", "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":[]}\n"},
         }) {
        const std::string path = folder.file(std::string(c.name).substr(0, 6) + ".sock");
        Control::listen(path, [reply = c.reply](Control::Connection& connection) {
            char buffer[4096];
            (void)::recv(connection.descriptor, buffer, sizeof buffer, 0);
            if (!reply.empty()) (void)::send(connection.descriptor, reply.data(), reply.size(), MSG_NOSIGNAL);
        }, serverLog());
        const auto asked = Control::ask(path, "status", json::object());
        EXPECT_FALSE(asked.answer) << c.name;
        EXPECT_TRUE(asked.reached) << c.name << ": a server took the call";
    }
}

TEST(Ask, AServerThatTakesTheCallAndNeverAnswersIsGivenUpOn) {
    TempDir folder;
    const std::string path = folder.file("mcp.sock");
    auto release = std::make_shared<Signal>();
    // It reads the call, and even a first part of a reply, but never ends the line.
    Control::listen(path, [release](Control::Connection& connection) {
        char buffer[4096];
        (void)::recv(connection.descriptor, buffer, sizeof buffer, 0);
        (void)::send(connection.descriptor, "{\"jsonrpc\"", 11, MSG_NOSIGNAL);
        (void)release->waitFor(1, std::chrono::seconds(120));
    }, serverLog());
    auto asked = std::async(std::launch::async, [&] { return Control::ask(path, "status", json::object(), 0.5); });
    const bool ended = asked.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    release->notify();
    ASSERT_TRUE(ended) << "the call still waits";
    const auto result = asked.get();
    EXPECT_FALSE(result.answer);
    EXPECT_TRUE(result.reached);
    EXPECT_TRUE(result.timedOut);
}

