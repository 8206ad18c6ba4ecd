/*
 * Checks how an animator's state crosses from one peer to another: the interpolation of clip time
 * as a plain table, then snapshots between two live peers, then the error logged at set-up. A
 * request on the spawning peer's copy writes the state, its clip time and a tick into the
 * replicated State(). The other peer's copy plays that in its own animator and keeps the tick as
 * LastVisibleSyncTick(), which takes some frames of the application to happen. Tick 0 stands for
 * no snapshot taken or seen.
 */
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "base/Log.hpp"
#include "engine/core/Template.hpp"
#include "engine/net/NetworkObject.hpp"
#include "game/race/AnimationHash.hpp"
#include "game/race/AnimatorStateSync.hpp"
#include "tests/engine/net/RunnerTestSupport.hpp"

// A time that falls means the clip passed its end. Within one state the target counts as to + 1
// and the result stops at 1; after a change of state the start counts as from - 1 and the result
// stops at 0. From 0.75 to 0.25 at alpha 0.25 the first gives 0.75 + 0.25 * 0.5 = 0.875. At alpha
// 0.75 the second gives -0.25 + 0.75 * 0.5 = 0.125, and at 0.25 it would give -0.125, held to 0.
TEST(InterpolateTime, GoesStraightBetweenSnapshotsOrAcrossTheClipsWrap) {
    struct Case {
        float from, to, alpha;
        bool stateChanged;
        float expected;
    };
    const Case cases[] = {
        {0.25f, 0.75f, 0.5f, false, 0.5f},
        {0.25f, 0.75f, 0.5f, true, 0.5f},
        {0.25f, 0.75f, 2.0f, false, 0.75f},  // alpha held to 0..1
        {0.25f, 0.75f, -1.0f, false, 0.25f},
        // The clip wrapped between them.
        {0.75f, 0.25f, 0.5f, false, 1},
        {0.75f, 0.25f, 0.5f, true, 0},
        {0.75f, 0.25f, 0.75f, false, 1},
        {0.75f, 0.25f, 0.75f, true, 0.125f},
        {0.75f, 0.25f, 0.25f, false, 0.875f},
        {0.75f, 0.25f, 0.25f, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(AnimatorStateSync::InterpolateTime(c.from, c.to, c.alpha, c.stateChanged), c.expected)
            << c.from << " -> " << c.to << " at " << c.alpha << (c.stateChanged ? ", another state" : "");
}

namespace {
// Two peers of one session; the first spawns a runner model whose animator the sync replicates.
class AnimatorSyncTest : public SessionTest {
protected:
    // Fatal assertions cannot be used in a constructor, so a failed spawn or one that never
    // arrives leaves mine or theirs empty. That is why the tests of this fixture begin by
    // asserting both.
    AnimatorSyncTest() {
        dancer = Assets::Parse("race/Dancer", R"({"name": "Dancer",
            "components": [{"type": "NetworkObject"}, {"type": "AnimatorStateSync", "animator": "Model"}],
            "children": [{"template": "characters/Character"}]})");
        JoinOptions options;
        options.templates = {dancer};
        owner = &Join(options);
        viewer = &Join(options);
        net::NetworkObject* spawned = owner->runner->Spawn(dancer);
        EXPECT_TRUE(spawned);
        if (!spawned) return;
        id = spawned->Id();
        mine = spawned->GetGameObject().GetComponent<AnimatorStateSync>();
        EXPECT_TRUE(RunUntil([&] { return View(*viewer, id); })) << "the viewer never got the spawn";
        if (net::NetworkObject* view = View(*viewer, id))
            theirs = view->GetGameObject().GetComponent<AnimatorStateSync>();
    }

    // The full path includes the layer: Run is hashed as "Base Layer.Run", which is not the hash
    // of the bare state name.
    static uint32_t FullPath(const char* state) {
        return Animator::StringToHash(std::string("Base Layer.") + state);
    }
    static AnimatorStateInfo Info(const AnimatorStateSync* sync) {
        return sync->GetAnimator()->GetCurrentAnimatorStateInfo(0);
    }
    // The cast keeps the 32 bits of the replicated field as they are, so a hash with its top bit
    // set still equals what StringToHash() returns.
    uint32_t SnapshotState() const { return std::bit_cast<uint32_t>(mine->State().state.StateHash.Value()); }

    TemplateAsset dancer;
    TestPeer* owner = nullptr;
    TestPeer* viewer = nullptr;
    net::ObjectId id;
    Ref<AnimatorStateSync> mine;
    Ref<AnimatorStateSync> theirs;
};
}  // namespace

TEST_F(AnimatorSyncTest, ASnapshotAskedForDuringATransitionIsTakenAtTheFirstTickAfterIt) {
    ASSERT_TRUE(mine && theirs);
    Animator* animator = mine->GetAnimator();
    animator->SetTrigger(AnimationHash::Running);
    app.RunFrame(FrameTime);
    ASSERT_TRUE(animator->IsInTransition(0));
    mine->RequestSync();
    EXPECT_TRUE(mine->SyncPending());
    int framesInTransition = 0;
    net::Tick lastTickInTransition = 0;
    // The cap on frames keeps a blend that never ends from hanging the test.
    while (animator->IsInTransition(0) && framesInTransition < 600) {
        lastTickInTransition = owner->runner->Tick();
        app.RunFrame(FrameTime);
        ++framesInTransition;
        EXPECT_EQ(mine->State().syncTick.Value(), 0) << "a snapshot in the middle of a blend";
    }
    ASSERT_GT(framesInTransition, 3) << "the blend should span several ticks for this to show anything";
    // The frame that ended the blend ran its ticks before the animator's update: they still refused.
    lastTickInTransition = owner->runner->Tick();
    EXPECT_TRUE(mine->SyncPending());
    ASSERT_TRUE(RunUntil([&] { return !mine->SyncPending(); }, 1));
    // If the runner stands at tick 40 once the blend is over, the snapshot has to carry 41: the
    // request is neither served early nor left waiting for a further tick.
    EXPECT_EQ(static_cast<net::Tick>(mine->State().syncTick.Value()), lastTickInTransition + 1);
    EXPECT_EQ(SnapshotState(), FullPath("Run"));

    ASSERT_TRUE(RunUntil([&] { return Info(theirs.Get()).fullPathHash == FullPath("Run"); }))
        << "the viewer plays the snapshot";
}

TEST_F(AnimatorSyncTest, AViewerPlaysEachSnapshotOnceAtItsPointOfTheClip) {
    ASSERT_TRUE(mine && theirs);
    mine->GetAnimator()->Play("Sad", 0, 0.6f);
    mine->RequestSync();
    // No frame runs between the request and this read: outside a transition the snapshot is taken
    // within RequestSync() itself.
    const int first = mine->State().syncTick.Value();
    ASSERT_GT(first, 0);
    EXPECT_NEAR(mine->State().state.NormalizedTime, 0.6f, 0.01f);
    ASSERT_TRUE(RunUntil([&] { return theirs->LastVisibleSyncTick() == first; }));
    EXPECT_EQ(Info(theirs.Get()).fullPathHash, FullPath("Sad"));
    // Played where the snapshot was, then running on: a frame or two of the render delay behind.
    EXPECT_NEAR(Info(theirs.Get()).normalizedTime, 0.6f, 0.05f);
    EXPECT_NEAR(Info(theirs.Get()).normalizedTime, Info(mine.Get()).normalizedTime, 0.1f);

    // The same snapshot stays in the viewer's states for a while; it is not played again.
    theirs->GetAnimator()->Play("Dance");
    Run(1);
    // Dance differs from the snapshot's Sad, so a replay would show here. The viewer has to go by
    // the tick it last played, not by whether its animator matches the snapshot.
    EXPECT_EQ(Info(theirs.Get()).fullPathHash, FullPath("Dance")) << "the snapshot was played again";
    EXPECT_EQ(theirs->LastVisibleSyncTick(), first);

    // A new snapshot is.
    mine->GetAnimator()->Play("Hanging");
    mine->RequestSync();
    const int second = mine->State().syncTick.Value();
    ASSERT_GT(second, first);
    ASSERT_TRUE(RunUntil([&] { return theirs->LastVisibleSyncTick() == second; }));
    EXPECT_EQ(Info(theirs.Get()).fullPathHash, FullPath("Hanging"));
    // The owner's own animator is never driven by its snapshots.
    EXPECT_EQ(mine->LastVisibleSyncTick(), 0);
}

TEST_F(AnimatorSyncTest, AutoSyncTakesASnapshotEveryInterval) {
    ASSERT_TRUE(mine && theirs);
    TemplateAsset periodic = Assets::Parse("race/Periodic", R"({"name": "Periodic",
        "components": [{"type": "NetworkObject"},
                       {"type": "AnimatorStateSync", "animator": "Model", "enableAutoSync": true, "autoSyncInterval": 0.5}],
        "children": [{"template": "characters/Character"}]})");
    JoinOptions options;
    options.templates = {periodic};
    // The name has to change before Join(), so that this host opens a session apart from the one
    // the fixture's two peers are in.
    sessionName = "match-2";
    TestPeer& host = Join(options);
    net::NetworkObject* spawned = host.runner->Spawn(periodic);
    ASSERT_TRUE(spawned);
    AnimatorStateSync* sync = spawned->GetGameObject().GetComponent<AnimatorStateSync>();
    std::vector<int> ticks;
    for (int i = 0; i < 120; ++i) {
        app.RunFrame(FrameTime);
        if (ticks.empty() || ticks.back() != sync->State().syncTick.Value())
            ticks.push_back(sync->State().syncTick.Value());
    }
    // Two seconds at 60 ticks a second: a snapshot about every 30 ticks.
    ASSERT_GE(ticks.size(), 4u);
    // The first entry may be the 0 from before any snapshot, so the gap after it is no interval
    // and the loop starts at 2. Gaps of 30 to 32 ticks pass.
    for (size_t i = 2; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i] - ticks[i - 1], 31, 1) << i;
}

TEST(AnimatorStateSyncSetUp, WithoutAnAnimatorOfOneLayerItSaysSo) {
    Application app(PlatformServices{});
    SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
    SceneManager::LoadScene(0);
    std::vector<std::string> errors;
    const int logs = Log::Subscribe([&](LogType type, const std::string& line) {
        if (type == LogType::Error) errors.push_back(line);
    });
    Instantiate(*Assets::Parse("race/Unanimated",
                               R"({"name": "Unanimated", "components": [{"type": "AnimatorStateSync"}]})"));
    // Comparing the whole list also rules out a second error. No frame has run, so the message has
    // to come from instantiation.
    EXPECT_EQ(errors, std::vector<std::string>{"AnimatorStateSync: ERROR!"});
    errors.clear();
    Instantiate(*Assets::Parse("race/Animated", R"({"name": "Animated",
        "components": [{"type": "AnimatorStateSync", "animator": "Model"}],
        "children": [{"template": "characters/Character"}]})"));
    EXPECT_TRUE(errors.empty());
    // The handler writes to the local errors, which is destroyed before app. Unsubscribing first
    // keeps a line logged while app shuts down from reaching a dead vector.
    Log::Unsubscribe(logs);
    SceneManager::ClearRegistry();
}
