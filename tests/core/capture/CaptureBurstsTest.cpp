#include "CaptureFixture.hpp"

#include "FileText.hpp"

#include <sys/stat.h>

#include <filesystem>

namespace {

using Burst = CaptureFixture;

TEST_F(Burst, ASyntheticClickAndTheChangesItCausedBecomeOneClickOnTheClickedElement) {
    accessibility.windowTitles[pid] = "notes.txt";
    const Date start = now();
    add(synthetic("click", "AXButton 'Save'"));
    executor.advance(0.3);
    change("AXValueChanged", "AXTextField", "AXTextField 'Name'");
    executor.advance(0.4);
    change("AXFocusedUIElementChanged", "AXTextField", "AXTextField 'Name'");
    const Date last = now();
    settle();

    const auto events = stored();
    ASSERT_EQ(events.size(), 1u);
    const Event& event = events[0];
    EXPECT_EQ(event.type, "click");
    EXPECT_EQ(event.agent, "claude-code");
    EXPECT_EQ(event.session, "macos-claude-code");
    EXPECT_EQ(event.target, "AXButton 'Save'");
    EXPECT_EQ(event.title, "Clicked the 'Save' button \u00b7 Text Editor");
    EXPECT_EQ(event.app, "Text Editor");
    EXPECT_EQ(event.bundle, "org.gnome.TextEditor");
    EXPECT_EQ(event.ts, Time::string(start));
    EXPECT_EQ(event.end_ts, Time::string(last));
    EXPECT_EQ(event.point, (std::vector<double>{500, 300}));
    EXPECT_EQ(event.src, (Src{"macos", "ax|4312|" + std::to_string(start.ms)}));
    EXPECT_EQ(textAt(event.detail, "via"), "cgevent");
    EXPECT_EQ(textAt(event.detail, "sender"), "xdotool");
    EXPECT_EQ(textAt(event.detail, "window"), "notes.txt");
    EXPECT_FALSE(event.frame);  // the marker never reaches the store
    EXPECT_FALSE(event.frame_hi);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(fileText(paths.supportDir() + "/capture.log")->ends_with(" capture: Text Editor click by claude-code\n"));
}

TEST_F(Burst, ClosesAfterAQuietSpellWithOneTimerWhileRecordsKeepComing) {
    add(synthetic("click", "AXButton 'Save'"));
    executor.advance(0.7);
    change("AXValueChanged", "AXTextField");
    EXPECT_EQ(executor.delayedCount(), 1u);
    // The first check at 0.8 s finds a record 0.1 s old and looks again 0.8 s later.
    executor.advance(0.8);
    EXPECT_EQ(accessibility.titleReads, 0);
    EXPECT_EQ(executor.delayedCount(), 1u);
    executor.advance(0.1);
    EXPECT_EQ(accessibility.titleReads, 1);  // closed 0.9 s after its last record
    executor.advance(1.4);
    EXPECT_TRUE(stored().empty());  // attribution waits 1.5 s for the agent's own log line
    executor.advance(0.1);
    EXPECT_EQ(stored().size(), 1u);

    // A record after the close opens a burst of its own.
    add(synthetic("click", "AXButton 'Open'"));
    settle();
    EXPECT_EQ(stored().size(), 2u);
}

TEST_F(Burst, TheUsersOwnInputDropsABurstWithoutSyntheticRecords) {
    claudeLog("x [remote-tools-device] keep-awake held\n");
    workspace.front = 1;  // another application is frontmost, so only the burst's own input counts
    struct Case {
        double inputBefore;
        bool withSynthetic;
        std::size_t events;
    } cases[] = {
        {1.4, false, 0},
        {1.6, false, 1},
        {1.4, true, 1},
    };
    std::int32_t next = 100;
    for (const Case& c : cases) {
        const std::int32_t target = next++;
        workspace.run(target, "org.example.App" + std::to_string(target), "App");
        const auto before = stored().size();
        capture->noteHuman(target);
        executor.advance(c.inputBefore);
        change("AXFocusedUIElementChanged", "AXButton", "AXButton 'Go'", target);
        if (c.withSynthetic) add(synthetic("click", "AXButton 'Go'"), target);
        settle();
        EXPECT_EQ(stored().size() - before, c.events) << c.inputBefore << " " << c.withSynthetic;
    }
}

TEST_F(Burst, InputDuringTheBurstMarksItToo) {
    claudeLog("x [remote-tools-device] keep-awake held\n");
    change("AXFocusedUIElementChanged", "AXButton", "AXButton 'Go'");
    executor.advance(0.5);
    capture->noteHuman(pid);
    executor.advance(0.2);
    change("AXValueChanged", "AXTextField");
    settle();
    EXPECT_TRUE(stored().empty());
}

TEST_F(Burst, NoisyApplicationsAndMeaninglessBurstsAreDropped) {
    claudeLog("x [remote-tools-device] keep-awake held\n");
    workspace.run(7, "org.gnome.Terminal", "Terminal");
    add(synthetic("key"), 7);
    change("AXFocusedWindowChanged", "AXWindow");
    change("AXValueChanged", "AXStaticText", std::nullopt, 8);
    settle();
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(changes, 0);
}

TEST_F(Burst, AChatBurstOfTheFrontmostApplicationTheUserWorksInIsTheUsers) {
    claudeLog("x [remote-tools-device] keep-awake held\n");
    workspace.front = pid;
    capture->noteHuman(pid);
    executor.advance(20);  // long past the burst's own window, within the 30 s of the app
    change("AXWindowCreated", "AXWindow");
    settle();
    EXPECT_TRUE(stored().empty());

    executor.advance(30);
    change("AXWindowCreated", "AXWindow");
    settle();
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].agent, "claude-chat");
}

TEST_F(Burst, TheChatCheckIsCachedForFiveSeconds) {
    claudeLog("x [remote-tools-device] keep-awake held\n");
    change("AXWindowCreated", "AXWindow");
    executor.advance(1);  // closed, and read the log, 0.8 s in
    claudeLog("x [remote-tools-device] keep-awake released\n");
    executor.advance(1);
    change("AXWindowCreated", "AXWindow", std::nullopt, 9);  // closes 2 s after the check: still held
    settle();
    EXPECT_EQ(stored().size(), 2u);

    change("AXWindowCreated", "AXWindow");  // closes 7.8 s after the check: read again
    settle();
    EXPECT_EQ(stored().size(), 2u);
}

TEST_F(Burst, TheChatLogIsReadFromItsLastBytesAndAMissingLogIsNoChat) {
    change("AXWindowCreated", "AXWindow");
    settle();
    EXPECT_TRUE(stored().empty());

    // 300,000 bytes whose last 200,000 begin with the second byte of a two-byte character.
    const auto logOf = [](const std::string& head, const std::string& end) {
        std::string text = head;
        text += std::string(99'999 - text.size(), 'a');
        text += "\u00e9";
        text += std::string(300'000 - text.size() - end.size(), 'b');
        return text + end;
    };
    const std::string held = "\n[remote-tools-device] keep-awake held\n";
    const std::string heldLog = logOf("", held);
    ASSERT_EQ(heldLog.size(), 300'000u);
    ASSERT_EQ(static_cast<unsigned char>(heldLog[100'000]) & 0xC0, 0x80);
    claudeLog(heldLog);
    executor.advance(6);
    change("AXWindowCreated", "AXWindow");
    settle();
    EXPECT_EQ(stored().size(), 1u);

    // A keep-awake line before the last 200,000 bytes is not read.
    claudeLog(logOf(held, "\n"));
    executor.advance(6);
    change("AXWindowCreated", "AXWindow");
    settle();
    EXPECT_EQ(stored().size(), 1u);
}

// In place of the log, a FIFO would never answer and /dev/zero never end: no chat, said once.
TEST_F(Burst, AChatLogThatIsNoRegularFileIsNoChatAndSaidOnce) {
    const std::string chatLog = home.file(".config/Claude/logs/main.log");
    for (const bool fifo : {true, false}) {
        std::filesystem::remove(chatLog);
        std::filesystem::create_directories(home.file(".config/Claude/logs"));
        if (fifo) {
            ASSERT_EQ(::mkfifo(chatLog.c_str(), 0600), 0);
        } else {
            std::filesystem::create_symlink("/dev/zero", chatLog);
        }
        for (int burst = 0; burst < 2; ++burst) {
            executor.advance(6);
            change("AXWindowCreated", "AXWindow");
            settle();
        }
        EXPECT_TRUE(stored().empty()) << fifo;
    }
    const auto told = fileText(paths.supportDir() + "/capture.log").value_or("");
    std::size_t times = 0;
    for (auto at = told.find(chatLog + " is not a regular file"); at != std::string::npos; at = told.find(chatLog, at + 1))
        ++times;
    EXPECT_EQ(times, 1u) << told;
}

TEST_F(Burst, NothingRunsForACaptureThatIsGone) {
    add(synthetic("click", "AXButton 'Save'"));
    capture.reset();
    settle();
    EXPECT_TRUE(stored().empty());
}

TEST_F(Burst, ANotificationAfterTheCaptureIsGoneIsDropped) {
    capture->start();
    executor.runAll();
    ASSERT_TRUE(accessibility.sink);
    capture.reset();
    // The accessibility layer may still deliver one that was under way.
    accessibility.sink(pid, "AXWindowCreated", *FakeElement::make("AXWindow"));
    settle();
    EXPECT_TRUE(stored().empty());
}

}  // namespace
