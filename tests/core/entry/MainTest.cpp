#include "core/entry/Main.hpp"
#include "core/entry/Setup.hpp"

#include "EntryFixture.hpp"

#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string usage = "usage: vazezi-ruvuru setup | pair | status\n";
const std::string scanLines =
    "Scan it with Vazezi Ruvuru on your iPhone (same Wi\u2011Fi as this computer). Don't share this code: it opens your "
    "agent history.\n"
    "Waiting for your iPhone\u2026 (Ctrl\u2011C to stop waiting; the code keeps working)\n";
const std::string stillNotScanned =
    "Still not scanned after 10 minutes. Run `vazezi-ruvuru pair` again for a fresh code.\n";

std::optional<Control::Answer> answer(std::string text, bool isError = false) {
    return Control::Answer{std::move(text), isError};
}

}  // namespace

class MainTest : public EntryFixture {
protected:
    int main(std::vector<std::string> arguments) { return Main::main(arguments, context()); }
    // With nothing installed and no terminal command, the running executable is what starts it.
    std::string notRunning() const { return "Vazezi Ruvuru isn't running. Start it with: " + executable + "\n"; }
};

TEST_F(MainTest, WordsThatAreNoCommandPrintTheUsageLine) {
    for (const char* word : {"help", "Pair", "STATUS", "", "setup-now"}) {
        out.str("");
        EXPECT_EQ(main({word}), 2) << word;
        EXPECT_EQ(out.str(), usage) << word;
    }
    EXPECT_EQ(applicationRuns, 0);
    EXPECT_TRUE(asked.empty());
}

// `setup` asked for help, with the option anywhere after it, installs nothing.
TEST_F(MainTest, HelpAndVersionNeitherStartNorAskAnything) {
    // A copy runs and would answer: still nobody is asked.
    resident = [](const std::string&) { return answer("ok"); };
    const std::string version = "vazezi-ruvuru " + std::string(REVEDOZOVEZ_VERSION) + "\n";
    for (const auto& [words, begins] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--help", "status"}, usage},
             {{"-h", "status"}, usage},
             {{"--version", "status"}, version},
             {{"-V", "status"}, version},
             {{"setup", "--help"}, usage},
             {{"setup", "--force", "-h"}, usage}}) {
        out.str("");
        EXPECT_EQ(main(words), 0) << words.front();
        EXPECT_TRUE(out.str().starts_with(begins)) << words.front() << ": " << out.str();
    }
    EXPECT_FALSE(fs::exists(Setup::unitFile(paths)));
    EXPECT_EQ(applicationRuns, 0);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(runner.calls().empty());
}

TEST_F(MainTest, NoWordOrAnOptionStartsTheApplication) {
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{}, {"--"}, {"-psn_0_12345"}, {"-NSDocumentRevisionsDebugMode", "YES"}}) {
        EXPECT_EQ(main(arguments), 7);
    }
    EXPECT_EQ(applicationRuns, 4);
    EXPECT_EQ(out.str(), "");
}

TEST_F(MainTest, AStartWhileACopyRunsOnlyShowsIt) {
    struct Case {
        std::string name;
        std::optional<Control::Answer> shown;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {"with windows", answer("ok"), ""},
        {"without a display", answer("No display: this copy runs without windows.", true),
         "Vazezi Ruvuru is already running; there is no display to show its window on.\n"},
    };
    place = heldByACopy;
    for (const auto& c : cases) {
        resident = [&](const std::string&) { return c.shown; };
        for (std::vector<std::string> arguments : {std::vector<std::string>{}, {"--"}, {"-psn_0_12345"}}) {
            out.str("");
            asked.clear();
            EXPECT_EQ(main(arguments), 0) << c.name;
            EXPECT_EQ(out.str(), c.printed) << c.name;
            ASSERT_EQ(asked.size(), 1u) << c.name;
            EXPECT_EQ(asked[0].tool, "show");
        }
    }
    EXPECT_EQ(applicationRuns, 0);
    EXPECT_TRUE(runner.calls().empty()) << "nothing was set up or restarted";
}

TEST_F(MainTest, TheResidentPlaceDecidesWhoRuns) {
    const std::string lock = home.file(".local/share/RevedOzovez/resident.lock");
    struct Case {
        std::string name;
        LockState place;
        int exit;
        std::string printed;
        bool shown;  // the running copy was asked to show itself
        LockState listening = {};  // what listens on "mcp.sock"
    };
    const std::vector<Case> cases = {
        // Whatever answers on the socket is no copy of ours: this start is the resident one.
        {"free", {}, 7, "", false},
        {"free, another program on the socket", {}, 7, "", false, {LockState::Kind::held, 77, "socat", {}}},
        {"free, a process on the socket that cannot be told", {}, 7, "", false, {LockState::Kind::held, 0, {}, {}}},
        // Its lock deleted, held by another program or unusable while it runs: the copy on the
        // socket is the resident one.
        {"free, a copy on the socket", {}, 0, "", true, heldByACopy},
        {"held by another program, a copy on the socket", {LockState::Kind::held, 99, "flock", {}}, 0, "", true,
         heldByACopy},
        {"a folder, a copy on the socket", {LockState::Kind::unusable, 0, {}, lock + " is a folder, not a lock file"}, 0,
         "", true, heldByACopy},
        {"held by a copy", heldByACopy, 0, "", true},
        {"held by another program", {LockState::Kind::held, 99, "flock", {}}, 1,
         "Vazezi Ruvuru can't start: process 99 (flock) holds " + lock + ", and it is not Vazezi Ruvuru.\n", false},
        {"a folder", {LockState::Kind::unusable, 0, {}, lock + " is a folder, not a lock file"}, 1,
         "Vazezi Ruvuru can't start: " + lock + " is a folder, not a lock file.\n", false},
    };
    resident = [](const std::string&) { return answer("ok"); };
    for (const auto& c : cases) {
        place = c.place;
        listening = c.listening;
        out.str("");
        asked.clear();
        applicationRuns = 0;
        EXPECT_EQ(main({}), c.exit) << c.name;
        EXPECT_EQ(out.str(), c.printed) << c.name;
        EXPECT_EQ(applicationRuns, c.exit == 7 ? 1 : 0) << c.name;
        EXPECT_EQ(asked.size(), c.shown ? 1u : 0u) << c.name;
    }
}

TEST_F(MainTest, ACopyOnTheSocketWhoseLockIsGoneOrTakenIsTheOneThatRuns) {
    listening = heldByACopy;
    resident = [](const std::string& tool) { return answer(tool == "show" ? "ok" : "iPhone: not paired"); };
    const std::map<std::string, LockState> locks = {
        {"gone", {}},
        {"held by another program", {LockState::Kind::held, 99, "python3", {}}},
        {"held by a process that cannot be told", {LockState::Kind::held, 0, {}, {}}},
    };
    for (const auto& [name, lock] : locks) {
        place = lock;
        // Opened by the user as well: nothing is installed or restarted, it is only shown.
        for (const bool service : {true, false}) {
            environment["REVEDOZOVEZ_SERVICE"] = service ? "1" : "";
            asked.clear();
            EXPECT_EQ(main({}), 0) << name << ", " << service;
            ASSERT_EQ(asked.size(), 1u) << name << ", " << service;
            EXPECT_EQ(asked[0].tool, "show") << name;
        }
        out.str("");
        EXPECT_EQ(main({"status"}), 0) << name;
        EXPECT_EQ(out.str(), "iPhone: not paired\n") << name;
    }
    EXPECT_EQ(applicationRuns, 0);
    EXPECT_TRUE(runner.calls().empty()) << "nothing was set up or restarted";
}

// Its "mcp.sock" removed while another program holds its lock, the resident copy is still found
// on "hook.sock": a start hands over to it and the command line waits for it, until it binds
// the socket again at its next check (here, once asked `boundAtCall` times). Without a copy on
// either socket nothing is waited for.
TEST_F(MainTest, ACopyWhoseSocketIsGoneIsFoundOnItsOtherSocketAndWaitedFor) {
    const std::string lock = home.file(".local/share/RevedOzovez/resident.lock");
    const LockState byFlock{LockState::Kind::held, 99, "flock", {}};
    const std::string notOurs =
        "Vazezi Ruvuru can't start: process 99 (flock) holds " + lock + ", and it is not Vazezi Ruvuru.\n";
    const std::string copyDidNot =
        "Vazezi Ruvuru did not answer: process 4242 (vazezi-ruvuru) holds " + lock + "; see " + paths.logFile() + "\n";
    struct Case {
        std::string name;
        LockState place;
        LockState onHooks;
        int boundAtCall;  // 0: never
        std::vector<std::string> words;
        int exit;
        std::string printed;
        std::size_t calls;  // how often the copy was asked
    };
    const std::vector<Case> cases = {
        {"a start, the lock held by another program", byFlock, heldByACopy, 5, {}, 0, "", 5},
        {"status, the lock held by another program", byFlock, heldByACopy, 5, {"status"}, 0, "iPhone: not paired\n", 5},
        {"status, the lock its own", heldByACopy, {}, 3, {"status"}, 0, "iPhone: not paired\n", 3},
        {"status, bound again only past its next check", heldByACopy, {}, 0, {"status"}, 1, copyDidNot, 25},
        {"a start, no copy on either socket", byFlock, {}, 1, {}, 1, notOurs, 0},
        {"status, no copy on either socket", byFlock, {}, 0, {"status"}, 1,
         "Vazezi Ruvuru did not answer: process 99 (flock) holds " + lock + "; see " + paths.logFile() + "\n", 1},
        {"status, another program on the hook socket", byFlock, {LockState::Kind::held, 77, "socat", {}}, 0, {"status"},
         1, "Vazezi Ruvuru did not answer: process 99 (flock) holds " + lock + "; see " + paths.logFile() + "\n", 1},
    };
    for (const auto& c : cases) {
        place = c.place;
        listeningOnHooks = c.onHooks;
        resident = [&](const std::string& tool) {
            if (int(asked.size()) < c.boundAtCall || !c.boundAtCall) return std::optional<Control::Answer>();
            return answer(tool == "show" ? "ok" : "iPhone: not paired");
        };
        out.str("");
        asked.clear();
        EXPECT_EQ(main(c.words), c.exit) << c.name;
        EXPECT_EQ(out.str(), c.printed) << c.name;
        EXPECT_EQ(asked.size(), c.calls) << c.name;
    }
    EXPECT_EQ(applicationRuns, 0);
}

TEST_F(MainTest, WhenNothingAnswersStatusSaysWhatHoldsTheResidentPlace) {
    const std::string lock = home.file(".local/share/RevedOzovez/resident.lock");
    const std::string log = "; see " + paths.logFile() + "\n";
    struct Case {
        std::string name;
        LockState place;
        std::string printed;
    };
    for (const auto& c : std::vector<Case>{
             {"free", {}, notRunning()},
             {"held by a copy", heldByACopy,
              "Vazezi Ruvuru did not answer: process 4242 (vazezi-ruvuru) holds " + lock + log},
             {"held by a process that cannot be told", {LockState::Kind::held, 0, {}, {}},
              "Vazezi Ruvuru did not answer: another process holds " + lock + log},
             {"a dangling link", {LockState::Kind::unusable, 0, {}, lock + " is a symbolic link to /gone"},
              "Vazezi Ruvuru did not answer: " + lock + " is a symbolic link to /gone" + log},
         }) {
        place = c.place;
        for (const char* word : {"status", "pair"}) {
            out.str("");
            EXPECT_EQ(main({word}), 1) << c.name << ", " << word;
            EXPECT_EQ(out.str(), c.printed) << c.name << ", " << word;
        }
    }
}

TEST_F(MainTest, ACopyTooBusyToAnswerIsWaitedForNotJoined) {
    place = heldByACopy;
    runsSilently = true;
    resident = [&](const std::string&) { return asked.size() == 3 ? answer("ok") : std::nullopt; };
    EXPECT_EQ(main({}), 0);
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(applicationRuns, 0);
}

TEST_F(MainTest, OfTwoStartsAtOnceTheOneWithoutThePlaceHandsOver) {
    placeAtClaim = heldByACopy;
    // The other start answers once its sockets are up.
    resident = [&](const std::string&) { return asked.size() == 4 ? answer("ok") : std::nullopt; };
    EXPECT_EQ(main({}), 0);
    EXPECT_EQ(applicationRuns, 0);

    // It never answers: this start gives up after 40 tries and says so.
    asked.clear();
    out.str("");
    resident = [](const std::string&) { return std::optional<Control::Answer>(); };
    EXPECT_EQ(main({}), 1);
    EXPECT_EQ(asked.size(), 40u);
    EXPECT_EQ(out.str(), "Vazezi Ruvuru did not answer: process 4242 (vazezi-ruvuru) holds " +
                             home.file(".local/share/RevedOzovez/resident.lock") + "; see " + paths.logFile() + "\n");
    EXPECT_EQ(applicationRuns, 0);
}

TEST_F(MainTest, StatusPrintsTheAnswerOrThatNothingRuns) {
    // Whatever answers on the socket while the resident place is free is no copy of ours.
    resident = [&](const std::string&) { return answer("another program's answer"); };
    EXPECT_EQ(main({"status"}), 1);
    EXPECT_EQ(out.str(), notRunning());
    EXPECT_TRUE(asked.empty());

    place = heldByACopy;
    struct Case {
        bool isError;
        int exit;
    };
    for (Case c : {Case{false, 0}, Case{true, 1}}) {
        out.str("");
        resident = [&](const std::string&) { return answer("iPhone: not paired (use `pair`)\nSync: idle", c.isError); };
        EXPECT_EQ(main({"status", "ignored"}), c.exit);
        EXPECT_EQ(out.str(), "iPhone: not paired (use `pair`)\nSync: idle\n");
    }
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked.back().tool, "status");
    EXPECT_EQ(asked.back().arguments, json::object());
}

TEST_F(MainTest, PairAsksForATerminalCodeThenWaitsForThePhone) {
    place = heldByACopy;
    int statusCalls = 0;
    resident = [&](const std::string& tool) {
        if (tool == "pair") return answer("<QR>");
        return answer(++statusCalls < 3 ? "iPhone: waiting for the QR scan" : "iPhone: paired, 1 connected now");
    };
    EXPECT_EQ(main({"pair", "--extra", "words"}), 0);
    EXPECT_EQ(asked.front().tool, "pair");
    EXPECT_EQ(asked.front().arguments, json({{"show", "terminal"}}));
    EXPECT_EQ(statusCalls, 3);
    const std::string banner =
        "\n\x1b[32m"
        "   ┌──────────────┐                    ┌─────┐\n"
        "   │  ▶  ▶  ▶  ▶  │   ⇢ ⇢ ⇢ ⇢ ⇢ ⇢ ⇢    │ ▶▶▶ │\n"
        "   │  ▶  ▶  ▶  ▶  │   ⇠ ⇠ ⇠ ⇠ ⇠ ⇠ ⇠    │ ▶▶▶ │\n"
        "   └──────┬───────┘                    │ ▶▶▶ │\n"
        "      ════╧════                        └──○──┘"
        "\x1b[0m\n\n   \x1b[1m\x1b[32m✓ Connected.\x1b[0m Your iPhone is paired with this computer.\n"
        "     End-to-end encrypted, straight over your Wi\u2011Fi. Open Vazezi Ruvuru to watch your agents.\n\n";
    EXPECT_EQ(out.str(), "<QR>\n" + scanLines + banner);
}

TEST_F(MainTest, APairingErrorIsPrintedWithoutWaiting) {
    place = heldByACopy;
    resident = [](const std::string&) { return answer("Could not draw the QR code", true); };
    EXPECT_EQ(main({"pair"}), 1);
    EXPECT_EQ(out.str(), "Could not draw the QR code\n");
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(MainTest, ARunningCopyThatGivesNoAnswerIsAskedOnceMore) {
    place = heldByACopy;
    runsSilently = true;
    struct Case {
        std::string name;
        int answerOnCall;  // 0: never
        int exit;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {"answers the second time", 2, 0, "iPhone: not paired (use `pair`)\n"},
        {"never answers", 0, 1,
         "Vazezi Ruvuru is running but did not answer (it may be busy). Try again in a moment.\n"},
    };
    for (const auto& c : cases) {
        out.str("");
        asked.clear();
        resident = [&](const std::string&) {
            return int(asked.size()) == c.answerOnCall ? answer("iPhone: not paired (use `pair`)") : std::nullopt;
        };
        EXPECT_EQ(main({"status"}), c.exit) << c.name;
        EXPECT_EQ(out.str(), c.printed) << c.name;
        EXPECT_EQ(asked.size(), 2u) << c.name;
    }
}

TEST_F(MainTest, ACopyThatLetsTheCallWaitIsGivenUpOnAtOnce) {
    neverAnswers = true;
    place = heldByACopy;
    const std::string noAnswer = "Vazezi Ruvuru took the request but gave no answer in 10 seconds; see " + paths.logFile() + "\n";
    struct Case {
        std::vector<std::string> words;
        std::string printed;
    };
    for (const auto& c : std::vector<Case>{{{"status"}, noAnswer},
                                           {{"pair"}, noAnswer},
                                           {{}, "Vazezi Ruvuru did not answer: process 4242 (vazezi-ruvuru) holds " +
                                                    home.file(".local/share/RevedOzovez/resident.lock") + "; see " +
                                                    paths.logFile() + "\n"}}) {
        out.str("");
        asked.clear();
        EXPECT_EQ(main(c.words), 1) << c.printed;
        EXPECT_EQ(out.str(), c.printed);
        // Asked again, it would only keep the user waiting as long again.
        EXPECT_EQ(asked.size(), 1u) << c.printed;
    }
    EXPECT_EQ(applicationRuns, 0);
}

TEST_F(MainTest, PairWithNothingRunning) {
    EXPECT_EQ(main({"pair"}), 1);
    EXPECT_EQ(out.str(), notRunning());
}

TEST_F(MainTest, NothingRunningNamesAStartThatWorksHere) {
    const std::string service = "systemctl --user start com.revedozovez.companion";
    const std::string onPath = home.write("bin/vazezi-ruvuru", "#!/bin/sh\n");
    fs::permissions(onPath, fs::perms::owner_all);
    struct Case {
        std::string name;
        bool unitInstalled;
        bool managerRuns;
        bool commandOnPath;
        std::string command;
    };
    const std::vector<Case> cases = {
        {"the service", true, true, true, service},
        {"a unit but no user manager", true, false, true, "vazezi-ruvuru"},
        {"a user manager but no unit", false, true, true, "vazezi-ruvuru"},
        {"no terminal command on the search path", true, false, false, executable},
    };
    // The manager is asked about only where the unit is installed, in this order.
    for (const auto& c : cases)
        if (c.unitInstalled) runner.script(systemctl, c.managerRuns ? managerRuns : ProcessRunner::Result{false, "offline\n"});
    for (const auto& c : cases) {
        fs::remove(Setup::unitFile(paths));
        if (c.unitInstalled) home.write(".config/systemd/user/com.revedozovez.companion.service", "[Unit]\n");
        environment["PATH"] = c.commandOnPath ? "/nowhere:" + home.file("bin") : home.file("nowhere");
        out.str("");
        EXPECT_EQ(main({"status"}), 1) << c.name;
        EXPECT_EQ(out.str(), "Vazezi Ruvuru isn't running. Start it with: " + c.command + "\n") << c.name;
    }
}

TEST_F(MainTest, SetupExitsByWhetherTheServiceLoaded) {
    runner.script(systemctl, managerRuns);
    EXPECT_EQ(main({"setup"}), 0);
    runner.script(systemctl, {false, "running\n"});
    EXPECT_EQ(main({"setup"}), 1);
}

class PhoneWaitTest : public EntryFixture {};

TEST_F(PhoneWaitTest, GivesUpSixHundredSecondsAfterItsStart) {
    int polls = 0;
    resident = [&](const std::string&) {
        ++polls;
        // An error flag does not count; only the text does.
        return polls % 2 ? answer("iPhone: waiting for the QR scan", true) : std::nullopt;
    };
    const int64_t start = clock.monotonicMs();
    waitForPhone(context());
    EXPECT_EQ(polls, 600);
    EXPECT_EQ(clock.monotonicMs() - start, 600'000);
    EXPECT_EQ(out.str(), scanLines + stillNotScanned);
}

TEST_F(PhoneWaitTest, AStatusCallThatBlocksCountsItsTime) {
    int polls = 0;
    resident = [&](const std::string&) {
        ++polls;
        clock.advance(99);  // each call takes 99 s, each pause 1 s
        return answer("iPhone: waiting for the QR scan");
    };
    waitForPhone(context());
    EXPECT_EQ(polls, 6);
    EXPECT_EQ(out.str(), scanLines + stillNotScanned);
}

TEST_F(PhoneWaitTest, ThePhoneJoiningOnTheLastPollStillCounts) {
    int polls = 0;
    resident = [&](const std::string&) {
        return answer(++polls == 600 ? "iPhone: paired, 0 connected now" : "iPhone: waiting for the QR scan");
    };
    waitForPhone(context());
    EXPECT_NE(out.str().find("✓ Connected."), std::string::npos);
    EXPECT_EQ(out.str().find("Still not scanned"), std::string::npos);
}
