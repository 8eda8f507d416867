// The real companion against what may stand at its paths: other programs on its sockets, a lock
// file that is no lock file or that another process holds, a socket path that is a folder, a
// home too long for a socket's address, and its files deleted while it runs. The resident lock
// decides who runs; every start ends at once saying what it found, and afterwards exactly one
// companion runs and answers.
#include "Companion.hpp"
#include "CompanionProcesses.hpp"
#include "CompanionTest.hpp"
#include "FakeLog.hpp"
#include "FileText.hpp"
#include "ForeignLock.hpp"
#include "FreePort.hpp"
#include "SocketPeer.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"
#include "core/control/Control.hpp"
#include "core/control/UnixSocket.hpp"
#include "core/health/HealthCount.hpp"
#include "core/health/HealthTick.hpp"
#include "kit/store/Store.hpp"
#include "platform/files/FileLock.hpp"
#include "platform/files/Paths.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Bounds on the waits the issue names: a start ends within 11 s, and status reaches the
// companion within 15 s of a change.
constexpr auto startEnds = 11s;
constexpr auto reached = 15s;

const std::string alreadyRunning = "Vazezi Ruvuru is already running; there is no display to show its window on.\n";

// The servers that stand in for other programs run for the life of the process, so their log does too.
FakeLog& otherLog() {
    static auto* log = new FakeLog;
    return *log;
}

// One case's home, of a given length, and the companion's paths in it.
struct World {
    explicit World(std::size_t homeLength) {
        if (homeLength > folder.path().size() + 1)
            home += "/" + std::string(homeLength - folder.path().size() - 1, 'h');
        fs::create_directories(home + "/run");
    }
    std::string file(const std::string& name) const { return home + "/" + name; }
    Paths paths() const { return Paths::fromEnvironment({{"HOME", home}}); }
    std::string lock() const { return paths().supportDir() + "/resident.lock"; }
    std::string mcp() const { return Control::mcpPath(paths()); }
    std::string hook() const { return Control::hookPath(paths()); }
    // As the service starts it, with nothing of the desktop to reach.
    std::vector<std::string> environment() const {
        return {"HOME=" + home, "XDG_RUNTIME_DIR=" + file("run"), "PATH=/usr/bin:/bin",
                "QUOBEL_PORT=" + std::to_string(port), "REVEDOZOVEZ_SERVICE=1",
                "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + file("run/no-bus"),
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + file("run/no-bus")};
    }
    // The companion's own status answers (not another program's).
    bool statusAnswers() const {
        const auto answer = Control::ask(mcp(), "status", json::object()).answer;
        return answer && answer->text.starts_with("iPhone: ");
    }

    TempDir folder;
    std::string home = folder.path();
    std::uint16_t port = freePort();
    // A lock another process holds (this test, standing in for it).
    UniqueFd otherLock;
};

// Another program on "mcp.sock", served from this process: `answer` gets each connection. A
// start looks at who listens and closes at once, so an answer may find no reader: answers are
// sent without SIGPIPE, which would end this process.
void otherProgram(const World& world, std::function<void(Control::Connection&)> answer) {
    (void)Control::listen(world.mcp(), std::move(answer), otherLog());
}

void readLine(int descriptor) {
    char byte;
    while (::read(descriptor, &byte, 1) == 1 && byte != '\n') {
    }
}

struct Case {
    std::string name;
    std::size_t homeLength = 0;  // 0: the temporary folder's own
    // Set up before the first start.
    std::function<void(World&)> before = [](World&) {};
    // The first start ends at once (status 1) with a line saying this ...
    std::string refused;
    // ... or it stays, unreachable, and logs this.
    std::string logged;
    // What clears the way again, as the user would.
    std::function<void(World&)> remedy = [](World&) {};
    // Done to the running companion.
    std::function<void(World&)> whileRunning = [](World&) {};
};

// Exactly one companion runs in `world` (`pid`) and both of its sockets answer.
void expectOneReachable(const World& world, pid_t pid, const std::string& name) {
    EXPECT_TRUE(waitUntil([&] { return world.statusAnswers(); }, reached)) << name << ": status never reached it";
    EXPECT_TRUE(SocketPeer(world.hook()).connected()) << name << ": the hook socket refused";
    EXPECT_EQ(companionsIn(world.home), std::vector<pid_t>{pid}) << name;
}

}  // namespace

TEST(ResidentLockEndToEnd, WhateverStandsAtItsPathsOneCompanionRunsAndAnswers) {
    const auto release = std::make_shared<Signal>();
    const std::vector<Case> cases = {
        {.name = "another program answering every request with success",
         .before = [](World& world) {
             otherProgram(world, [](Control::Connection& connection) {
                 readLine(connection.descriptor);
                 const std::string success = R"({"jsonrpc":"2.0","id":1,"result":{}})" "\n";
                 (void)::send(connection.descriptor, success.data(), success.size(), MSG_NOSIGNAL);
             });
         }},
        {.name = "another program that accepts and closes",
         .before = [](World& world) { otherProgram(world, [](Control::Connection&) {}); }},
        {.name = "another program that never answers",
         .before = [release](World& world) {
             otherProgram(world, [release](Control::Connection&) { (void)release->waitFor(1, 120s); });
         }},
        {.name = "another program answering junk",
         .before = [](World& world) {
             otherProgram(world, [](Control::Connection& connection) {
                 readLine(connection.descriptor);
                 (void)::send(connection.descriptor, "junk\n", 5, MSG_NOSIGNAL);
             });
         }},
        {.name = "a lock that is a folder",
         .before = [](World& world) { fs::create_directories(world.lock()); },
         .refused = " is a folder, not a lock file",
         .remedy = [](World& world) { fs::remove(world.lock()); }},
        {.name = "a lock that is a dangling link",
         .before = [](World& world) { fs::create_symlink(world.file("gone"), world.lock()); },
         .refused = " is a symbolic link to ",
         .remedy = [](World& world) { fs::remove(world.lock()); }},
        {.name = "a lock another process holds",
         .before = [](World& world) { world.otherLock = lockFile(world.lock()); },
         .refused = "process " + std::to_string(::getpid()),
         .remedy = [](World& world) { world.otherLock.reset(); }},
        {.name = "a socket path that is a folder",
         .before = [](World& world) { fs::create_directories(world.mcp()); },
         .logged = ": it is a folder",
         .remedy = [](World& world) { fs::remove(world.mcp()); }},
        {.name = "a home of 100 characters", .homeLength = 100},
        {.name = "sockets deleted while it runs",
         .whileRunning = [](World& world) {
             fs::remove(world.mcp());
             fs::remove(world.hook());
         }},
        {.name = "the lock and the sockets deleted while it runs",
         .whileRunning = [](World& world) {
             for (const auto& path : {world.lock(), world.mcp(), world.hook()}) fs::remove(path);
         }},
    };
    for (const auto& c : cases) {
        World world(c.homeLength);
        if (c.homeLength) {
            ASSERT_EQ(world.home.size(), c.homeLength) << c.name;
        }
        c.before(world);
        const std::string printed = world.file("first.out");
        Companion first;
        ASSERT_TRUE(first.launch({}, world.environment(), printed)) << c.name;
        if (!c.refused.empty()) {
            EXPECT_EQ(first.ended(startEnds), 1) << c.name;
            const std::string said = fileText(printed).value_or("");
            EXPECT_TRUE(said.starts_with("Vazezi Ruvuru can't start: ") && said.find(c.refused) != std::string::npos)
                << c.name << ": " << said;
            EXPECT_TRUE(companionsIn(world.home).empty()) << c.name;
            c.remedy(world);
            ASSERT_TRUE(first.launch({}, world.environment(), printed)) << c.name;
        } else if (!c.logged.empty()) {
            EXPECT_TRUE(waitUntil(
                [&] { return fileText(world.paths().logFile()).value_or("").find(c.logged) != std::string::npos; },
                loadedWait))
                << c.name << ": " << fileText(world.paths().logFile()).value_or("");
            c.remedy(world);
        }
        ASSERT_TRUE(waitUntil([&] { return world.statusAnswers(); }, loadedWait)) << c.name << ": it never answered";
        c.whileRunning(world);
        expectOneReachable(world, first.pid(), c.name);
        EXPECT_TRUE(waitUntil([&] { return lockState(world.lock()).holder == first.pid(); }, reached))
            << c.name << ": it does not hold its lock";

        // A later start finds it and hands over.
        Companion later;
        const std::string laterOut = world.file("later.out");
        ASSERT_TRUE(later.launch({}, world.environment(), laterOut)) << c.name;
        EXPECT_EQ(later.ended(startEnds), 0) << c.name;
        EXPECT_EQ(fileText(laterOut), alreadyRunning) << c.name;
        expectOneReachable(world, first.pid(), c.name);
    }
    release->notify();
}

namespace {

// The one companion left in `world`: alone, holding the lock and listening on both sockets.
std::optional<pid_t> theOneLeft(const World& world) {
    const auto running = companionsIn(world.home);
    if (running.size() != 1) return std::nullopt;
    const pid_t pid = running.front();
    for (const auto& socket : {world.mcp(), world.hook()}) {
        const auto listening = UnixSocket::listenerAt(socket);
        if (!listening || listening->pid != pid) return std::nullopt;
    }
    if (lockState(world.lock()).holder != pid) return std::nullopt;
    return pid;
}

}  // namespace

// Its lock deleted while it runs (a clean-up, a careless rm), then a start at once and another
// a second later: one companion is left, both sockets answer it, and lines written afterwards
// are stored once and counted once. With the sockets deleted too, the start at once finds no
// copy and takes the place, and the first copy gives way to it: it ends with status 0 and
// leaves the other's sockets in place.
TEST(ResidentLockEndToEnd, ItsLockDeletedWhileItRunsOneCompanionIsLeftAndCountsEachLaterLineOnce) {
    struct Case {
        std::string name;
        std::function<std::vector<std::string>(const World&)> deleted;
    };
    const std::vector<Case> cases = {
        {"the lock", [](const World& world) { return std::vector{world.lock()}; }},
        {"the lock and the sockets",
         [](const World& world) { return std::vector{world.lock(), world.mcp(), world.hook()}; }},
    };
    constexpr int lines = 200;
    for (const auto& c : cases) {
        World world(0);
        // The report is on and its window open, so the hourly step leaves the counts alone.
        fs::create_directories(world.file(".config/RevedOzovez"));
        std::ofstream(world.file(".config/RevedOzovez/defaults.json")) << R"({"health.share":true})";
        FakeLog log;
        SystemClock clock;
        const std::string storePath = world.paths().supportDir() + "/quobel.sqlite";
        ASSERT_TRUE(Store(storePath, log, clock).set(Health::sinceKey, Health::sinceText(double(clock.nowMs()) / 1000)));

        std::vector<std::unique_ptr<Companion>> started;
        const auto start = [&] {
            started.push_back(std::make_unique<Companion>());
            return started.back()->launch({}, world.environment(), world.file("start" + std::to_string(started.size())));
        };
        ASSERT_TRUE(start()) << c.name;
        ASSERT_TRUE(waitUntil([&] { return world.statusAnswers(); }, loadedWait)) << c.name;
        const pid_t first = started.front()->pid();
        for (const auto& path : c.deleted(world)) fs::remove(path);
        ASSERT_TRUE(start()) << c.name;
        std::this_thread::sleep_for(1s);  // a step of the scenario, not a wait for a state
        ASSERT_TRUE(start()) << c.name;

        std::optional<pid_t> left;
        EXPECT_TRUE(waitUntil([&] { return (left = theOneLeft(world)).has_value(); }, loadedWait))
            << c.name << ": " << testing::PrintToString(companionsIn(world.home));
        for (auto& companion : started) {
            if (companion->pid() == left.value_or(-1)) continue;
            EXPECT_EQ(companion->ended(loadedWait), 0) << c.name;
        }
        EXPECT_TRUE(waitUntil([&] { return world.statusAnswers(); }, loadedWait)) << c.name;
        EXPECT_TRUE(SocketPeer(world.hook()).connected()) << c.name;
        const std::string logged = fileText(world.paths().logFile()).value_or("");
        const std::string gaveWay = "RevedOzovez: " + world.lock() + " is now held by process " +
                                    std::to_string(left.value_or(-1)) + " (vazezi-ruvuru), so this copy stops serving and ends\n";
        EXPECT_EQ(logged.find(gaveWay) != std::string::npos, left != first) << c.name << ": " << logged;

        const std::string transcript = world.file(".claude/projects/proj/s.jsonl");
        for (int line = 0; line < lines; ++line)
            append(transcript, claudePrompt("s", "u" + std::to_string(line), "line " + std::to_string(line)));
        Store store(storePath, log, clock);
        const Health::Counts once = {{"claude-code unknown", {lines, lines, 0, {}}}};
        EXPECT_TRUE(waitUntil(
            [&] {
                return store.eventCount() == lines &&
                       Health::decode(store.get("health.counts").value_or("")) == once;
            },
            loadedWait))
            << c.name << ": " << store.eventCount() << " events, counts " << store.get("health.counts").value_or("");
        EXPECT_EQ(companionsIn(world.home), std::vector<pid_t>{left.value_or(-1)}) << c.name;
    }
}

namespace {

// Whom the companion runs as in the next test: this user, or, as CI runs as root and nothing
// keeps root out of a folder, an unprivileged one, whose programs start through setpriv from a
// copy of the executable it can reach.
class Account {
public:
    Account() {
        if (::geteuid() != 0) return;
        uid_ = 65534;
        as_ = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        ::chmod(copy_.path().c_str(), 0755);
        program_ = copy_.file("vazezi-ruvuru");
        fs::copy_file(REVEDOZOVEZ_EXE, program_);
        fs::permissions(program_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    }
    // Gives `home` and all in it to this user.
    void owns(const std::string& home) const {
        (void)::lchown(home.c_str(), uid_, uid_);
        for (const auto& entry : fs::recursive_directory_iterator(home))
            (void)::lchown(entry.path().c_str(), uid_, uid_);
    }
    std::unique_ptr<Companion> companion() const { return std::make_unique<Companion>(program_, as_); }
    const std::vector<std::string>& as() const { return as_; }

private:
    uid_t uid_ = ::geteuid();
    std::vector<std::string> as_;
    TempDir copy_;
    std::string program_ = REVEDOZOVEZ_EXE;
};

// One row's companion, run as the account, and what the test reads of it. Every path is named
// before it starts: naming the data folder makes it, which must not happen while it is away.
struct Resident {
    explicit Resident(const Account& user) : account(user) {
        for (const std::string& folder : {data, world.file(".local/state")}) fs::create_directories(folder);
        account.owns(world.home);
        first = account.companion();
    }
    // The status its user's command line prints; empty when none came.
    std::string status() const {
        const auto command = account.companion();
        const std::string printed = outputs.file("status");
        if (!command->launch({"status"}, world.environment(), printed)) return "";
        return command->ended(loadedWait) == 0 ? fileText(printed).value_or("") : "";
    }
    std::string logged() const { return fileText(log).value_or(""); }
    // A second copy started now hands over to it.
    void secondStartHandsOver(const std::string& name) const {
        const auto later = account.companion();
        const std::string printed = outputs.file("later");
        ASSERT_TRUE(later->launch({}, world.environment(), printed)) << name;
        EXPECT_EQ(later->ended(loadedWait), 0) << name;
        EXPECT_EQ(fileText(printed), alreadyRunning) << name;
    }
    // The first companion is the only one.
    bool alone() const { return companionsIn(world.home) == std::vector<pid_t>{first->pid()}; }
    // It is alone, holds its lock, and answers with nothing to say of its lock or sockets.
    bool settled(std::string& status) const {
        status = this->status();
        return alone() && lockState(lock).holder == first->pid() && status.starts_with("iPhone: ") &&
               status.find("\nResident lock: ") == std::string::npos && status.find(" off: ") == std::string::npos;
    }

    const Account& account;
    World world{0};
    TempDir outputs;
    const std::string data = world.home + "/.local/share/RevedOzovez", lock = data + "/resident.lock",
                      log = world.paths().logFile();
    std::unique_ptr<Companion> first;
};

}  // namespace

// What happens to its lock while it runs leaves the companion serving, as long as no other copy
// of it took the lock: its data folder moved away and back, or unreadable for a while (a
// problem that clears is forgotten, where it once took its own lock for another copy's and
// ended), its lock re-created and held by another program (said in its status while it lasts,
// the lock taken back once let go), or removed while a second copy starts. Each time the same
// process answers, holds the lock afterwards, and is the only one.
TEST(ResidentLockEndToEnd, ItsLockInTroubleItServesOnAndHoldsItAgainOnceItCan) {
    const Account account;
    std::unique_ptr<ForeignLock> other;
    const auto byOther = [&other](const Resident& resident) {
        return "\nResident lock: " + resident.lock + " is held by process " + std::to_string(other->pid()) +
               " (python3)\n";
    };
    struct Row {
        std::string name;
        std::function<void(Resident&)> make;
        // What shows that the companion has met it.
        std::function<bool(const Resident&)> met;
        // Checked while it lasts.
        std::function<void(const Resident&)> during = [](const Resident&) {};
        std::function<void(Resident&)> clear = [](Resident&) {};
    };
    const auto logSays = [](const std::string& line) {
        return [line](const Resident& r) { return r.logged().find(r.lock + line + "\n") != std::string::npos; };
    };
    const std::vector<Row> rows = {
        {.name = "the data folder moved away and back",
         .make = [](Resident& r) { fs::rename(r.data, r.data + ".away"); },
         .met = logSays(" cannot be made: No such file or directory"),
         .clear = [](Resident& r) { fs::rename(r.data + ".away", r.data); }},
        {.name = "the data folder unreadable for a while",
         .make = [](Resident& r) { fs::permissions(r.data, fs::perms::none); },
         .met = logSays(" cannot be read: Permission denied"),
         .clear = [](Resident& r) { fs::permissions(r.data, fs::perms::owner_all); }},
        {.name = "the lock re-created and held by another program",
         .make =
             [&](Resident& r) {
                 fs::remove(r.lock);
                 other = std::make_unique<ForeignLock>(r.lock, account.as());
                 ASSERT_TRUE(other->held());
             },
         .met = [&](const Resident& r) { return r.status().find(byOther(r)) != std::string::npos; },
         .during =
             [&](const Resident& r) {
                 r.secondStartHandsOver("the lock held by another program");
                 EXPECT_EQ(lockState(r.lock).holder, other->pid());
                 EXPECT_TRUE(r.alone());
                 EXPECT_NE(r.status().find(byOther(r)), std::string::npos) << "said while it lasts";
             },
         .clear = [&](Resident&) { other->release(); }},
        {.name = "the lock removed and a second copy started",
         .make = [](Resident& r) { fs::remove(r.lock); },
         .met = [](const Resident&) { return true; },
         .during = [](const Resident& r) { r.secondStartHandsOver("the lock removed"); }},
    };
    for (const auto& row : rows) {
        Resident resident(account);
        ASSERT_TRUE(resident.first->launch({}, resident.world.environment(), resident.outputs.file("first")))
            << row.name;
        std::string status;
        ASSERT_TRUE(waitUntil([&] { return resident.settled(status); }, loadedWait)) << row.name << ": " << status;
        row.make(resident);
        EXPECT_TRUE(waitUntil([&] { return row.met(resident); }, loadedWait)) << row.name << ": " << resident.logged();
        row.during(resident);
        row.clear(resident);
        // Afterwards the same process answers, says nothing of its lock, and holds it.
        EXPECT_TRUE(waitUntil([&] { return resident.settled(status); }, loadedWait))
            << row.name << ": " << testing::PrintToString(companionsIn(resident.world.home)) << "\n" << status;
        EXPECT_EQ(resident.first->ended(std::chrono::milliseconds(0)), std::nullopt) << row.name;
        EXPECT_EQ(resident.logged().find("so this copy stops serving"), std::string::npos) << row.name;
        other.reset();
    }
}

// Another program holds its lock and its "mcp.sock" is removed: until its next check binds the
// socket again, the companion is found on its hook socket, so a start hands over to it and
// `status` waits for its answer, where the start said the lock was not Vazezi Ruvuru's and
// failed, and `status` said it did not answer.
TEST(ResidentLockEndToEnd, ItsLockHeldByAnotherProgramAndItsSocketGoneAStartStillFindsIt) {
    World world(0);
    Companion first;
    ASSERT_TRUE(first.launch({}, world.environment(), world.file("first.out")));
    ASSERT_TRUE(waitUntil([&] { return world.statusAnswers(); }, loadedWait)) << "it never answered";
    fs::remove(world.lock());
    const ForeignLock other(world.lock());
    ASSERT_TRUE(other.held());
    const std::string byOther =
        "\nResident lock: " + world.lock() + " is held by process " + std::to_string(other.pid()) + " (python3)\n";
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto answer = Control::ask(world.mcp(), "status", json::object()).answer;
            return answer && answer->text.find(byOther) != std::string::npos;
        },
        loadedWait))
        << "it never saw the other program's lock";
    // Removed once, the socket is bound again at a check, and removed again just after it: the
    // starts below come well before the next one.
    const std::string boundAgain = world.mcp() + " was gone or replaced; listening there again\n";
    fs::remove(world.mcp());
    ASSERT_TRUE(waitUntil([&] { return fileText(world.paths().logFile()).value_or("").find(boundAgain) != std::string::npos; },
                          loadedWait));
    fs::remove(world.mcp());

    Companion later, status;
    ASSERT_TRUE(later.launch({}, world.environment(), world.file("later.out")));
    ASSERT_TRUE(status.launch({"status"}, world.environment(), world.file("status.out")));
    EXPECT_EQ(later.ended(loadedWait), 0);
    EXPECT_EQ(fileText(world.file("later.out")), alreadyRunning);
    EXPECT_EQ(status.ended(loadedWait), 0);
    const std::string said = fileText(world.file("status.out")).value_or("");
    EXPECT_TRUE(said.starts_with("iPhone: ") && said.find(byOther) != std::string::npos) << said;
    EXPECT_EQ(companionsIn(world.home), std::vector<pid_t>{first.pid()});
    EXPECT_EQ(lockState(world.lock()).holder, other.pid());
}
