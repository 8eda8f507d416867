#pragma once
#include "core/capture/Capture.hpp"
#include "kit/redact/Redactor.hpp"
#include "kit/store/Store.hpp"
#include "platform/files/Paths.hpp"

#include "FakeAccessibility.hpp"
#include "FakeClock.hpp"
#include "FakeDefaults.hpp"
#include "FakeInputTap.hpp"
#include "FakeLog.hpp"
#include "FakeScreen.hpp"
#include "FakeWorkspace.hpp"
#include "ManualExecutor.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

// A capture over fakes and a real store in a temporary home; time moves only when the test
// advances the executor.
class CaptureFixture : public ::testing::Test {
protected:
    static constexpr std::int32_t pid = 4312;

    TempDir home;
    Paths paths = Paths::fromEnvironment({{"HOME", home.path()}});
    FakeClock clock{1'773'000'000'000};
    ManualExecutor executor{&clock};
    FakeLog log;
    FakeDefaults defaults;
    Store store{home.file("store.sqlite"), log, clock};
    Redactor redactor{home.path(), "", defaults, log};
    FakeAccessibility accessibility;
    FakeWorkspace workspace;
    FakeInputTap tap;
    FakeScreen screen;
    static constexpr std::int32_t self = 900;
    CaptureLayers layers{store, redactor, executor, clock, accessibility, workspace, tap, screen, executor, defaults, paths, self};
    int changes = 0;

    std::unique_ptr<Capture> capture = [this] {
        auto made = std::make_unique<Capture>(layers);
        made->onChange = [this] { ++changes; };
        return made;
    }();

    CaptureFixture() { workspace.run(pid, "org.gnome.TextEditor", "Text Editor"); }

    Date now() const { return Date{clock.nowMs()}; }

    Capture::Synthetic synthetic(std::string kind, std::optional<std::string> label = {},
                                 std::optional<std::string> combo = {}) const {
        Capture::Synthetic record{now(), "claude-code", "xdotool", std::move(kind)};
        record.label = std::move(label);
        record.combo = std::move(combo);
        if (record.kind != "key") record.point = std::vector<double>{500, 300};
        return record;
    }

    void add(Capture::Synthetic record, std::int32_t to = pid) {
        capture->add(to, [&](Capture::Burst& burst) { burst.synthetic.push_back(record); });
    }
    void change(std::string note, std::string role, std::optional<std::string> label = {}, std::int32_t to = pid) {
        Capture::Change record{now(), std::move(note), std::move(role), std::move(label)};
        capture->add(to, [&](Capture::Burst& burst) { burst.changes.push_back(record); });
    }

    // The Claude desktop app's log, as the chat check reads it.
    void claudeLog(const std::string& text) { home.write(".config/Claude/logs/main.log", text); }

    // Every burst closed and attributed.
    void settle() { executor.advance(5); }

    std::vector<Event> stored() { return store.events(Date{0}, Date{clock.nowMs() + 86'400'000}); }
};
