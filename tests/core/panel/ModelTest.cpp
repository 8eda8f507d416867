#include "core/panel/Model.hpp"

#include "FakeClock.hpp"
#include "FakePanelCore.hpp"
#include "ManualExecutor.hpp"
#include "core/panel/StatusIcon.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace {

class RecordingIcon final : public StatusIcon {
public:
    void show(bool running, const std::string& activity) override { shown.emplace_back(running, activity); }
    std::vector<std::pair<bool, std::string>> shown;
};

struct ModelTest : ::testing::Test {
    FakeClock clock;
    ManualExecutor main{&clock};
    ManualExecutor work{&clock};
    FakePanelCore core{main};

    std::unique_ptr<Panel::Model> make() {
        return std::make_unique<Panel::Model>(Panel::Model::Layers{core, main, work, clock});
    }
    // A pairing the fake always makes: a refusal fails the test.
    static void pair(Panel::Model& model) {
        model.pair({}, [](const std::string& why) { ADD_FAILURE() << "refused: " << why; });
    }
    // One refresh to its end: the main loop's part, the store's part, the main loop again.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            main.runAll();
            work.runAll();
        }
    }
};

TEST_F(ModelTest, HoldsItsInitialValuesUntilTheFirstRefreshEnds) {
    core.granted = {true, false, true};
    core.status = "Synced";
    core.capture = "on";
    core.counts = {4, true};
    auto model = make();
    const Panel::State& state = model->state();
    EXPECT_EQ(state.sync, "Not paired");
    EXPECT_EQ(state.captureStatus, "off");
    EXPECT_EQ(state.sessionsToday, 0);
    EXPECT_FALSE(state.working);
    EXPECT_FALSE(state.paired);
    EXPECT_FALSE(state.qr);
    EXPECT_EQ(state.grants, (Permissions::Grants{true, false, true}));  // read at creation

    settle();
    EXPECT_EQ(state.sync, "Synced");
    EXPECT_EQ(state.captureStatus, "on");
    EXPECT_EQ(state.sessionsToday, 4);
    EXPECT_TRUE(state.working);
}

TEST_F(ModelTest, RefreshesEveryTwoSecondsAndTellsObserversOfEveryWrite) {
    auto model = make();
    int told = 0;
    model->observe([&] {
        ++told;
        return true;
    });
    settle();
    const int perRefresh = told;
    EXPECT_GE(perRefresh, 9);  // every field but `busy` written, also with unchanged values

    main.advance(1.9);
    settle();
    EXPECT_EQ(told, perRefresh);
    main.advance(0.1);
    settle();
    EXPECT_EQ(told, 2 * perRefresh);
}

// A page that opens and closes many times leaves no observer behind, and one added while the
// others are told is kept.
TEST_F(ModelTest, AnObserverThatIsDoneIsForgottenAndOneAddedMeanwhileIsKept) {
    auto model = make();
    int done = 0, added = 0;
    bool addedOnce = false;
    model->observe([&] {
        ++done;
        return false;
    });
    model->observe([&] {
        if (!std::exchange(addedOnce, true))
            model->observe([&] {
                ++added;
                return true;
            });
        return true;
    });
    settle();
    EXPECT_EQ(done, 1);
    EXPECT_GE(added, 8);
}

TEST_F(ModelTest, KeepsTheCodeWhileUnjoinedAndClearsItOnceJoined) {
    auto model = make();
    settle();
    pair(*model);
    settle();
    EXPECT_EQ(model->state().qr, "code:key1@10.0.0.2");
    EXPECT_TRUE(model->state().paired);
    EXPECT_FALSE(model->state().joined);

    core.addresses = "10.0.0.3";  // a new address alone keeps the shown code
    model->tick();
    settle();
    EXPECT_EQ(model->state().qr, "code:key1@10.0.0.2");

    core.stored->joined = true;
    model->tick();
    settle();
    EXPECT_TRUE(model->state().joined);
    EXPECT_FALSE(model->state().qr);
}

TEST_F(ModelTest, ACodeFollowsAPairingMadeElsewhereAndGoesWithARemovedOne) {
    auto model = make();
    pair(*model);
    settle();
    ASSERT_EQ(model->state().qr, "code:key1@10.0.0.2");

    core.stored = LocalPairing{"tool-key", false};  // the "pair" tool made a new one
    model->tick();
    settle();
    EXPECT_EQ(model->state().qr, "code:tool-key@10.0.0.2");

    core.stored.reset();  // the phone unpaired
    model->tick();
    settle();
    EXPECT_FALSE(model->state().qr);
    EXPECT_FALSE(model->state().paired);
}

TEST_F(ModelTest, AStoredUnjoinedPairingWithoutACodeShowsNone) {
    core.stored = LocalPairing{"old", false};
    auto model = make();
    settle();
    EXPECT_TRUE(model->state().paired);
    EXPECT_FALSE(model->state().qr);
}

TEST_F(ModelTest, UnpairForgetsThePairingClearsTheCodeAndRefreshes) {
    auto model = make();
    pair(*model);
    settle();
    core.stored->joined = true;
    core.status = "Synced";
    bool done = false;
    model->unpair([&] { done = true; });
    settle();
    EXPECT_TRUE(done);
    EXPECT_FALSE(core.stored);
    EXPECT_FALSE(model->state().paired);
    EXPECT_FALSE(model->state().joined);
    EXPECT_FALSE(model->state().qr);
    EXPECT_EQ(model->state().sync, "Not paired");
}

TEST_F(ModelTest, ASecondRescanIsIgnoredUntilTheFirstEnds) {
    auto model = make();
    settle();
    model->rescan(3);
    model->rescan(30);
    EXPECT_EQ(core.rescans, std::vector<int>{3});
    EXPECT_TRUE(model->state().busy);

    core.finishRescan();
    settle();
    EXPECT_FALSE(model->state().busy);
    EXPECT_EQ(core.dirtyMarks, 1);
    model->rescan(30);
    EXPECT_EQ(core.rescans, (std::vector<int>{3, 30}));
}

TEST_F(ModelTest, ASlowRefreshIsNeverOvertakenAndItsFollowerReadsTheNewState) {
    auto model = make();
    main.runAll();  // the first refresh waits for the store
    ASSERT_EQ(work.readyCount(), 1u);
    core.counts = {1, true};

    // The timer fires twice and a tick is asked for while the store is slow: no second
    // refresh starts, so no older one can finish last.
    main.advance(4.0);
    bool done = false;
    model->tick([&] { done = true; });
    EXPECT_EQ(work.readyCount(), 1u);

    core.stored = LocalPairing{"k", true};
    work.runAll();
    main.runAll();
    EXPECT_FALSE(done);  // its refresh began after the request
    EXPECT_EQ(work.readyCount(), 1u);

    core.counts = {2, false};
    work.runAll();
    main.runAll();
    EXPECT_TRUE(done);
    EXPECT_TRUE(model->state().joined);
    EXPECT_EQ(model->state().sessionsToday, 2);
    EXPECT_FALSE(model->state().working);
    EXPECT_EQ(work.readyCount(), 0u);
}

// The tray is told its mark and its tooltip's activity line as soon as it is attached, then
// only when either changes: a count that changes while an agent works changes neither.
TEST_F(ModelTest, TellsTheTrayItsMarkAndActivityLineWhenEitherChanges) {
    auto model = make();
    RecordingIcon icon;
    model->setStatusIcon(&icon);
    settle();
    const auto refreshWith = [&](PanelCore::Today counts) {
        core.counts = counts;
        main.advance(Panel::Model::refreshSeconds);
        settle();
    };
    for (PanelCore::Today counts : {PanelCore::Today{1, true}, {1, true}, {2, true}, {2, false}, {2, false}, {3, false}})
        refreshWith(counts);
    EXPECT_EQ(icon.shown, (std::vector<std::pair<bool, std::string>>{{false, "0 sessions today"},
                                                                      {true, "An agent is working now"},
                                                                      {false, "2 sessions today"},
                                                                      {false, "3 sessions today"}}));
}

TEST_F(ModelTest, NothingRunsForAModelThatIsGone) {
    auto model = make();
    main.runAll();
    model.reset();
    work.runAll();
    main.advance(10);
    EXPECT_EQ(main.readyCount(), 0u);
}

// The daemon's own poll sees a grant up to 3 s late; the panel asks anew at each refresh.
TEST_F(ModelTest, EachRefreshAsksForTheGrantsAnew) {
    core.cached = Permissions::Grants{};  // the set the daemon saw last
    auto model = make();
    settle();
    core.granted.ax = true;
    main.advance(Panel::Model::refreshSeconds);
    settle();
    EXPECT_TRUE(model->state().grants.ax);
}

TEST_F(ModelTest, AGrantsQuestionThatHangsIsAskedOnceAndHoldsNoRefreshUp) {
    core.holdGrants = true;
    auto model = make();
    settle();
    core.counts = {3, false};
    for (int i = 0; i < 3; ++i) {
        main.advance(Panel::Model::refreshSeconds);
        settle();
    }
    EXPECT_EQ(core.grantReads, 1);
    EXPECT_EQ(model->state().sessionsToday, 3);
    ASSERT_EQ(core.heldGrants.size(), 1u);
    core.heldGrants.front()({true, true, true});
    EXPECT_TRUE(model->state().grants.screen);
    core.holdGrants = false;
    main.advance(Panel::Model::refreshSeconds);
    settle();
    EXPECT_EQ(core.grantReads, 2);
}

}  // namespace
