// Capture going while its own queue and the shots queue, which outlive it, still hold its jobs:
// on real queues, held by a job of the test's until capture is gone. Meant for the sanitizer
// build, where a job that touched the freed capture is a report.
#include "core/capture/Capture.hpp"
#include "kit/redact/Redactor.hpp"
#include "kit/store/Store.hpp"
#include "platform/Clock.hpp"
#include "platform/files/Paths.hpp"
#include "platform/process/SerialQueue.hpp"
#include "platform/x11/InputTap.hpp"

#include "FakeAccessibility.hpp"
#include "FakeDefaults.hpp"
#include "FakeInputTap.hpp"
#include "FakeLog.hpp"
#include "FakeScreen.hpp"
#include "FakeWorkspace.hpp"
#include "FileText.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>

namespace {

constexpr std::int32_t pid = 4312;
constexpr std::int32_t self = 900;

// Holds a queue with a job of the test's until `release`.
class Hold {
public:
    explicit Hold(Executor& queue) {
        queue.post([this, gate = gate_.get_future().share()] {
            held_ = true;
            gate.wait();
        });
    }
    [[nodiscard]] bool held() const {
        return waitUntil([&] { return held_.load(); });
    }
    void release() { gate_.set_value(); }

private:
    std::promise<void> gate_;
    std::atomic<bool> held_ = false;
};

TEST(CaptureTeardown, JobsLeftOnItsQueuesDoNothingOnceCaptureIsGone) {
    TempDir home;
    const Paths paths = Paths::fromEnvironment({{"HOME", home.path()}});
    std::filesystem::create_directories(paths.supportDir());
    SystemClock clock;
    FakeLog log;
    FakeDefaults defaults;
    Store store(home.file("store.sqlite"), log, clock);
    Redactor redactor(home.path(), "", defaults, log);
    FakeAccessibility accessibility;
    FakeWorkspace workspace;
    workspace.run(pid, "org.gnome.TextEditor", "Text Editor");
    FakeInputTap tap;
    FakeScreen screen;
    Screen::Window window;
    window.width = 800;
    window.height = 600;
    window.layer0 = true;
    screen.byPid[pid] = {window};
    // As in the daemon, both queues outlive capture: capture's own is the platform's.
    SerialQueue executor("test.capture"), shots("test.shots");
    auto capture = std::make_unique<Capture>(
        CaptureLayers{store, redactor, executor, clock, accessibility, workspace, tap, screen, shots, defaults, paths, self});
    capture->start();
    ASSERT_TRUE(waitUntil([&] { return capture->status() != "off"; }));

    // An agent's click closes as a burst and is attributed; its shot waits behind the held job.
    Hold shooting(shots);
    ASSERT_TRUE(shooting.held());
    executor.post([&, at = Date{clock.nowMs()}] {
        Capture::Synthetic click{at, "claude-code", "xdotool", "click"};
        click.point = std::vector<double>{500, 300};
        capture->add(pid, [&](Capture::Burst& burst) { burst.synthetic.push_back(click); });
    });
    const std::string captureLog = paths.supportDir() + "/capture.log";
    ASSERT_TRUE(waitUntil([&] { return fileText(captureLog).value_or("").find("click by claude-code") != std::string::npos; }));
    // Held behind the attribution job, which has handed the shot on by the time this runs; the
    // tap's next input becomes a job behind it.
    Hold recording(executor);
    ASSERT_TRUE(recording.held());
    InputEvent input;
    input.type = InputEvent::Type::leftDown;
    input.synthetic = true;
    input.sender = 77;
    input.x = 500;
    input.y = 300;
    tap.sink(input);

    capture.reset();
    shooting.release();
    recording.release();
    shots.stop();
    executor.stop();
    EXPECT_EQ(screen.grabs, 0) << "a window was pictured for a capture that was gone";
    EXPECT_TRUE(store.events(Date{0}, Date{clock.nowMs() + 86'400'000}).empty());
}

}  // namespace
