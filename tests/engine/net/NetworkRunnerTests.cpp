/*
 * Joins several network runners in one process to an in-memory relay and compares what each of
 * them holds for the same object. A test usually joins its peers, spawns or changes something on
 * one of them, lets simulated time pass with Run or RunUntil, and then looks the object up by id
 * on the others. Nothing crosses between peers until that time passes, so a check placed before a
 * Run covers the local effect and one placed after it covers the relayed effect. Peers are indexed
 * from 0 in join order while players are numbered from 1, so peers[i] is player i + 1 as long as
 * every join succeeded.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "RunnerTestSupport.hpp"
#include "base/Log.hpp"
#include "engine/net/TickTimer.hpp"

using net::NetworkObject;
using net::ObjectId;
using net::PlayerIndex;

namespace {
const Quat Facing(1, 0, 0, 0);

// Impaired lines to the relay, one per peer.
const LocalRelay::Impairment Lines[] = {
    {0.020, 0.010, 0.05},
    {0.040, 0.020, 0.05},
    {0.010, 0.000, 0.00},
    {0.060, 0.030, 0.10},
};

// The flag is captured by value because the callback runs after this function has returned.
// Setting Moving before the spawn completes means the first state other peers receive already has
// it.
net::NetworkRunner::BeforeSpawned Moving(bool moving = true) {
    return [moving](net::NetworkRunner&, NetworkObject& object) {
        object.GetGameObject().GetComponent<Mover>()->State().Moving = moving;
    };
}

// The drawn position sits on a child called "Visual", apart from the object's own transform, which
// carries the simulated position. The difference between the two z values is how far drawing
// trails the simulation. The child is used without a null check, so a template passed here must
// have it.
float VisualZ(const NetworkObject& object) {
    return object.GetGameObject().Find("Visual")->GetTransform().Position().z;
}

// Collects the error lines logged while run executes. The subscriber holds a reference to the
// local list, so it has to be unsubscribed before the function returns. Each line arrives as a
// string_view and is copied into a string, so the result doesn't depend on the logger's buffer.
std::vector<std::string> ErrorsDuring(const std::function<void()>& run) {
    std::vector<std::string> errors;
    int id = Log::Subscribe([&](LogType type, std::string_view line) {
        if (type == LogType::Error) errors.emplace_back(line);
    });
    run();
    Log::Unsubscribe(id);
    return errors;
}
}  // namespace

TEST_F(SessionTest, FourPeersJoinWithIndicesAndTheFirstIsTheMaster) {
    for (const auto& line : Lines) Join(line);
    for (size_t i = 0; i < peers.size(); ++i) {
        const TestPeer& peer = *peers[i];
        ASSERT_TRUE(peer.start.IsDone());
        EXPECT_TRUE(peer.start.StateForPolling()->value->ok) << i;
        EXPECT_EQ(peer.runner->LocalPlayer(), i + 1);
        EXPECT_EQ(peer.runner->IsMasterClient(), i == 0);
        EXPECT_EQ(peer.runner->DeltaTime(), 1.0f / 60);
    }
    Run(0.5);
    for (const auto& peer : peers) {
        EXPECT_EQ(peer->runner->ActivePlayers(), (std::vector<PlayerIndex>{1, 2, 3, 4}));
        EXPECT_EQ(peer->runner->UserIdOf(3), "user-3");
    }
    // A peer is told only of players who come after it and not of itself: player 1 hears of 2, 3
    // and 4, and player 4 hears of nobody. Those already present are found through ActivePlayers,
    // which lists all four on every peer.
    EXPECT_EQ(peers[0]->callbacks->joined, (std::vector<PlayerIndex>{2, 3, 4}));
    EXPECT_EQ(peers[3]->callbacks->joined, (std::vector<PlayerIndex>{})) << "it joined last";
    // Every peer runs the same ticks at the same moments, within a tick of each other.
    net::Tick first = peers[0]->runner->Tick();
    // Both ticks are widened to int64_t before the subtraction, so a peer one tick behind the
    // first gives -1 and then 1 from abs, whatever the signedness of Tick.
    for (const auto& peer : peers) EXPECT_LE(std::abs(int64_t(peer->runner->Tick()) - int64_t(first)), 1);
}

// Checks in two phases. While the objects move, a view can only be held to a range of lag; once
// they stop, the lag runs out and views can be compared for equality.
TEST_F(SessionTest, ViewsConvergeToTheOwnersQuantisedStateWithinTheBuffer) {
    for (const auto& line : Lines) Join(line);
    std::vector<ObjectId> ids;
    for (const auto& peer : peers) {
        // Each object starts at an x equal to its owner's player number. The lag checks below read
        // z, the axis along which the objects move.
        float x = static_cast<float>(peer->runner->LocalPlayer());
        NetworkObject* object =
            peer->runner->Spawn(templates.mover, Vec3(x, 0, 0), Facing, net::NoPlayer, Moving());
        ASSERT_TRUE(object);
        ids.push_back(object->Id());
    }
    Run(1.0);
    for (size_t owner = 0; owner < peers.size(); ++owner) {
        const Mover* mine = MoverOf(*peers[owner], ids[owner]);
        for (size_t viewer = 0; viewer < peers.size(); ++viewer) {
            if (viewer == owner) continue;
            const Mover* seen = MoverOf(*peers[viewer], ids[owner]);
            ASSERT_TRUE(seen) << viewer << " sees " << owner;
            int behind = mine->State().Steps - seen->State().Steps;
            // At most two lines' delay and jitter, a send interval each side and the loss.
            EXPECT_GE(behind, 0) << viewer << " sees " << owner;
            // The slowest pair, peers[1] and peers[3], adds up to 0.040 + 0.020 + 0.060 + 0.030 =
            // 0.15 s, which is 9 ticks at 60 a second. Two send intervals at 30 a second add 4
            // more. What remains up to 24 is room for lost state packets, after which a view waits
            // for a later one.
            EXPECT_LE(behind, 24) << viewer << " sees " << owner;
            // Drawn about three send intervals and the line's lag behind the newest state
            // (half a unit a tick), never ahead of it.
            float trails = seen->GetTransform().Position().z - VisualZ(*seen->Object());
            // At half a unit a tick, the range of 1 to 8 units stands for drawing 2 to 16 ticks
            // behind the newest state the viewer holds.
            EXPECT_GE(trails, 1.0f) << viewer << " sees " << owner;
            EXPECT_LE(trails, 8.0f) << viewer << " sees " << owner;
        }
    }
    for (size_t owner = 0; owner < peers.size(); ++owner) {
        // The owner draws its own object between its last two ticks: at most a tick behind.
        const Mover* mine = MoverOf(*peers[owner], ids[owner]);
        float trails = mine->GetTransform().Position().z - VisualZ(*mine->Object());
        EXPECT_GE(trails, 0.0f) << owner;
        // One tick of movement is 0.5 units, and the extra thousandth absorbs float rounding.
        EXPECT_LE(trails, 0.5f + 1e-3f) << owner;
    }
    // The flag is cleared on the owners' copies alone, since only the state authority may write.
    // The viewers learn of the stop through replicated state, so their step counts catch up rather
    // than being set here.
    for (size_t owner = 0; owner < peers.size(); ++owner)
        MoverOf(*peers[owner], ids[owner])->State().Moving = false;
    // Within the buffer (about 100 ms) and the lines' delay every view holds exactly what its
    // owner holds, and draws it there.
    Run(0.5);
    for (size_t owner = 0; owner < peers.size(); ++owner) {
        const Mover* mine = MoverOf(*peers[owner], ids[owner]);
        const auto* mineTransform = mine->GetGameObject().GetComponent<net::NetworkTransform>();
        for (size_t viewer = 0; viewer < peers.size(); ++viewer) {
            const Mover* seen = MoverOf(*peers[viewer], ids[owner]);
            ASSERT_TRUE(seen);
            EXPECT_EQ(seen->State().Steps, mine->State().Steps) << viewer << " sees " << owner;
            EXPECT_EQ(seen->State().Progress.Step(), mine->State().Progress.Step())
                << viewer << " sees " << owner;
            if (viewer == owner) continue;
            // The expected position comes from the owner's replicated state, not from its
            // transform. The transform may hold a finer value than the one that was sent, and the
            // exact comparison below would then fail on the rounding. That is also why the owner
            // skips this check on itself.
            Vec3 quantised = mineTransform->State().Body.Position();
            EXPECT_EQ(seen->GetTransform().Position(), quantised) << viewer << " sees " << owner;
            EXPECT_NEAR(VisualZ(*seen->Object()), quantised.z, 1e-4) << viewer << " sees " << owner;
        }
    }
}

TEST_F(SessionTest, FinishTimesInSimulationMillisecondsAgreeWithinOneTick) {
    for (const auto& line : Lines) Join(line);
    NetworkObject* race =
        peers[0]->runner->Spawn(templates.race, Vec3(0), Facing, net::NoPlayer,
                                [](net::NetworkRunner& runner, NetworkObject& object) {
                                    // The timer is set in the pre-spawn step, so the race is never
                                    // seen without its start. It expires 1.5 s after the runner's
                                    // clock at the spawn.
                                    object.GetGameObject().GetComponent<Race>()->State().Start =
                                        net::TickTimer::CreateFromSeconds(runner.Clock(), 1.5);
                                });
    ASSERT_TRUE(race);
    ObjectId raceId = race->Id();
    std::vector<ObjectId> ids;
    for (const auto& peer : peers)
        ids.push_back(peer->runner
                          ->Spawn(templates.mover, Vec3(0), Facing, net::NoPlayer,
                                  [raceId](net::NetworkRunner&, NetworkObject& object) {
                                      // Unlike Start or FinishMs, raceId is a plain member outside
                                      // State(). It is set only on the owner's instance, and the
                                      // other peers see the outcome through the replicated
                                      // FinishMs.
                                      object.GetGameObject().GetComponent<Mover>()->raceId = raceId;
                                  })
                          ->Id());
    ASSERT_TRUE(RunUntil(
        [&] {
            // Each owner is asked about its own mover, with 0 meaning not finished yet. The half
            // second run afterwards lets the last finish reach the other peers before all copies
            // are compared.
            for (size_t i = 0; i < peers.size(); ++i)
                if (MoverOf(*peers[i], ids[i])->State().FinishMs == 0) return false;
            return true;
        },
        10));
    Run(0.5);
    int32_t earliest = INT32_MAX, latest = INT32_MIN;
    for (size_t owner = 0; owner < peers.size(); ++owner)
        for (const auto& viewer : peers) {
            int32_t finish = MoverOf(*viewer, ids[owner])->State().FinishMs;
            earliest = std::min(earliest, finish);
            latest = std::max(latest, finish);
        }
    EXPECT_GT(earliest, 1500);
    // The integer division gives 16 ms, just under the 16.67 ms a tick lasts. The spread covers
    // four owners as seen by four peers, so it fails both when owners disagree and when a copy
    // differs from its owner.
    EXPECT_LE(latest - earliest, 1000 / 60) << "every peer's finish, as every peer sees it";
}

TEST_F(SessionTest, ALateJoinerGetsEveryObjectWithItsLatestState) {
    for (int i = 0; i < 3; ++i) Join(Lines[i]);
    std::vector<ObjectId> ids;
    for (const auto& peer : peers)
        ids.push_back(peer->runner->Spawn(templates.mover, Vec3(0), Facing, net::NoPlayer, Moving())->Id());
    Run(0.5);
    // The movers are stopped and given 0.3 s to settle before the fourth peer joins. The step
    // counts are constant from then on, so the value recorded at the late peer's spawn can be
    // compared exactly with the owner's current one.
    for (size_t i = 0; i < ids.size(); ++i) MoverOf(*peers[i], ids[i])->State().Moving = false;
    Run(0.3);
    TestPeer& late = Join(Lines[3]);
    ASSERT_TRUE(late.start.StateForPolling()->value->ok);
    for (size_t i = 0; i < ids.size(); ++i) {
        const Mover* seen = MoverOf(late, ids[i]);
        ASSERT_TRUE(seen) << "object of player " << i + 1;
        EXPECT_EQ(seen->spawnedCount, 1);
        EXPECT_EQ(seen->spawnedSteps, MoverOf(*peers[i], ids[i])->State().Steps)
            << "it is spawned with the relay's latest state, not the first one";
        EXPECT_EQ(seen->Object()->StateAuthority(), i + 1);
    }
    // And it keeps up from there: its first state packet is a keyframe.
    MoverOf(*peers[1], ids[1])->State().Moving = true;
    Run(0.5);
    MoverOf(*peers[1], ids[1])->State().Moving = false;
    Run(0.5);
    EXPECT_EQ(MoverOf(late, ids[1])->State().Steps, MoverOf(*peers[1], ids[1])->State().Steps);
}

TEST_F(SessionTest, ALeavingPeerIsToldToEveryoneAndTheRelaysShutdownReachesAll) {
    for (const auto& line : Lines) Join(line);
    TestPeer& leaving = *peers[3];
    ObjectId leaver = leaving.runner->Spawn(templates.leaver, Vec3(0), Facing)->Id();
    ObjectId stays = leaving.runner->Spawn(templates.mover, Vec3(0), Facing)->Id();
    Run(0.3);
    // The reference is taken while the object is still known by id. After the leave, View no
    // longer finds it, and the despawn record can be read only through this reference.
    Ref<Mover> leaverOnPeer1 = MoverOf(*peers[0], leaver);
    ASSERT_TRUE(leaverOnPeer1);
    // Shutting down reports its reason at once, so the callback is checked before any frame runs.
    // The runner itself goes later, which is why it is tested only after the Run.
    leaving.runner->Shutdown();
    EXPECT_EQ(leaving.callbacks->shutdowns, (std::vector<net::ShutdownReason>{net::ShutdownReason::Ok}));
    Run(0.3);
    EXPECT_FALSE(leaving.runner) << "the session object goes with its runner";
    for (int i = 0; i < 3; ++i) {
        const TestPeer& peer = *peers[i];
        EXPECT_EQ(peer.callbacks->left, (std::vector<PlayerIndex>{4})) << i;
        EXPECT_EQ(peer.runner->ActivePlayers(), (std::vector<PlayerIndex>{1, 2, 3})) << i;
        EXPECT_FALSE(View(peer, leaver)) << "its destroy-on-leave object went with it";
        ASSERT_TRUE(View(peer, stays)) << "the rest stay, ownerless";
        EXPECT_EQ(View(peer, stays)->StateAuthority(), net::NoPlayer);
    }
    EXPECT_EQ(leaverOnPeer1->despawnedCount, 1);
    // On a peer that merely hears of the removal, the state is no longer available in the despawn
    // callback. The authority that despawns its own object still has it there, as the despawn test
    // below checks.
    EXPECT_FALSE(leaverOnPeer1->despawnedWithState);

    relay->Shutdown("the match is over");
    Run(0.3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(peers[i]->callbacks->shutdowns,
                  (std::vector<net::ShutdownReason>{net::ShutdownReason::SessionEnded}))
            << i;
        EXPECT_FALSE(peers[i]->runner) << i;
    }
}

TEST_F(SessionTest, ALostConnectionDisconnectsAndShutsTheRunnerDown) {
    Join();
    TestPeer& dropped = Join();
    // Unlike a leave, this end isn't chosen by the peer: it gets one disconnect callback and the
    // reason ConnectionLost instead of Ok. The remaining peer sees the same thing in both cases, a
    // player who left.
    relay->Drop(dropped.runner->LocalPlayer());
    Run(0.2);
    EXPECT_EQ(dropped.callbacks->disconnects, 1);
    EXPECT_EQ(dropped.callbacks->shutdowns,
              (std::vector<net::ShutdownReason>{net::ShutdownReason::ConnectionLost}));
    EXPECT_EQ(peers[0]->callbacks->left, (std::vector<PlayerIndex>{2}));
}

TEST_F(SessionTest, SpawnSetsPreSpawnValuesBeforeSpawnedOnEveryPeer) {
    for (int i = 0; i < 3; ++i) Join(Lines[i]);
    TestPeer& owner = *peers[1];
    // Starts at -1 so that a callback that never ran can't be mistaken for one that ran before
    // Spawned, which leaves 0.
    int spawnedBefore = -1;
    NetworkObject* object =
        owner.runner->Spawn(templates.mover, Vec3(1, 2, 3), Facing, owner.runner->LocalPlayer(),
                            [&](net::NetworkRunner&, NetworkObject& o) {
                                auto* mover = o.GetGameObject().GetComponent<Mover>();
                                spawnedBefore = mover->spawnedCount;
                                mover->State().Tag = "blue";
                                mover->State().Steps = 7;
                            });
    ASSERT_TRUE(object);
    EXPECT_EQ(spawnedBefore, 0) << "the pre-spawn step runs first";
    // A raw id holds the spawning player's number from bit 24 up and that player's own counter
    // below it. Player 2's first object is therefore 0x02000001. Peers can hand out ids without
    // asking the relay, because no two share the upper part.
    EXPECT_EQ(object->RawId(), (2u << 24) | 1u);
    EXPECT_TRUE(object->HasStateAuthority());
    EXPECT_TRUE(object->HasInputAuthority());
    Mover* mine = object->GetGameObject().GetComponent<Mover>();
    // No time has passed since Spawn, so on the owner the spawned callback has already run by the
    // time Spawn returns. The other peers need the wait below.
    EXPECT_EQ(mine->spawnedTag, "blue");
    EXPECT_EQ(mine->spawnedSteps, 7);
    EXPECT_TRUE(mine->spawnedWithAuthority);
    ASSERT_TRUE(RunUntil([&] { return View(*peers[0], object->Id()) && View(*peers[2], object->Id()); }));
    for (int i : {0, 2}) {
        const Mover* seen = MoverOf(*peers[i], object->Id());
        EXPECT_EQ(seen->spawnedTag, "blue") << i;
        EXPECT_EQ(seen->spawnedSteps, 7) << i;
        EXPECT_FALSE(seen->spawnedWithAuthority) << i;
        EXPECT_EQ(seen->Object()->StateAuthority(), 2) << i;
        EXPECT_EQ(seen->Object()->InputAuthority(), 2) << i;
        EXPECT_FALSE(seen->Object()->HasInputAuthority()) << i;
        EXPECT_EQ(seen->GetTransform().Position(), Vec3(1, 2, 3)) << i;
    }
    EXPECT_FALSE(owner.runner->Spawn(
        Assets::Parse("net/Stray", R"({"name": "Stray", "components": [{"type": "NetworkObject"}]})"),
        Vec3(0), Facing))
        << "a template outside the table is refused";
}

TEST_F(SessionTest, DespawnReachesEveryPeerAndThePoolHandsTheInstanceOutAgain) {
    Join();
    Join();
    TestPeer& owner = *peers[0];
    NetworkObject* object = owner.runner->Spawn(templates.mover, Vec3(0), Facing, net::NoPlayer, Moving());
    ObjectId first = object->Id();
    ASSERT_TRUE(RunUntil([&] { return View(*peers[1], first) != nullptr; }));
    // These references go on being used after the despawn. The pool keeps the instance, so the
    // despawn record stays readable, and the same component shows the fresh values once the
    // instance is handed out again.
    Ref<Mover> mine = object->GetGameObject().GetComponent<Mover>();
    Ref<Mover> seen = MoverOf(*peers[1], first);
    owner.runner->SetPlayerObject(1, object);
    NetworkObject* found = nullptr;
    EXPECT_TRUE(owner.runner->TryGetPlayerObject(1, found));
    EXPECT_EQ(found, object);

    EXPECT_FALSE(View(*peers[1], first)->HasStateAuthority());
    // The attempt is made by the peer that lacks the authority, and it must change nothing even
    // locally: its own view still finds the object afterwards.
    peers[1]->runner->Despawn(*View(*peers[1], first));
    Run(0.1);
    EXPECT_TRUE(View(*peers[1], first)) << "only its state authority despawns it";

    owner.runner->Despawn(*object);
    EXPECT_FALSE(object->IsValid());
    EXPECT_EQ(mine->despawnedCount, 1);
    EXPECT_TRUE(mine->despawnedWithState);
    EXPECT_FALSE(owner.runner->TryGetPlayerObject(1, found)) << "a despawned player object is forgotten";
    ASSERT_TRUE(RunUntil([&] { return View(*peers[1], first) == nullptr; }));
    EXPECT_EQ(seen->despawnedCount, 1);
    EXPECT_FALSE(seen->despawnedWithState);

    NetworkObject* again = owner.runner->Spawn(templates.mover, Vec3(0), Facing);
    EXPECT_EQ(again, object) << "the pool reused the instance";
    EXPECT_EQ(owner.pool->reused, 1);
    // The instance and the id have separate lifetimes: the pointer is the same as before while the
    // id is new. A late message about the first id can't reach the object now using that instance.
    EXPECT_NE(again->Id(), first) << "ids are never used twice";
    EXPECT_EQ(mine->State().Steps, 0) << "a reused instance starts from the template's values";
    // The first use left Moving true through the pre-spawn step, and this spawn passes no such
    // step. Without the reset the instance would start off moving.
    EXPECT_FALSE(mine->State().Moving);
}

TEST_F(SessionTest, StateAuthorityIsRequestedAndReleasedThroughTheRelay) {
    for (int i = 0; i < 3; ++i) Join(Lines[i]);
    ObjectId plain = peers[0]->runner->Spawn(templates.mover, Vec3(0), Facing)->Id();
    ObjectId shared = peers[0]->runner->Spawn(templates.shared, Vec3(0), Facing)->Id();
    Run(0.3);
    // Lists the state authority as each peer sees it: a player number, 0 for ownerless, or -1 if
    // the peer doesn't have the object, which keeps a missing view apart from an ownerless one.
    auto authorityEverywhere = [&](ObjectId id) {
        std::vector<int> seen;
        for (const auto& peer : peers)
            seen.push_back(View(*peer, id) ? View(*peer, id)->StateAuthority() : -1);
        return seen;
    };
    struct Step {
        const char* what;
        int peer;  // who acts
        ObjectId id;
        bool request;                // or release
        std::vector<int> authority;  // then, on every peer
    };
    // The rows run in order and build on each other: the second frees the object that the first
    // failed to get, so the third can succeed. The peer column is an index and the authority
    // column holds player numbers, so a grant to peer 1 reads as 2.
    const Step steps[] = {
        {"a request for an owned object is denied", 1, plain, true, {1, 1, 1}},
        {"a release leaves it ownerless", 0, plain, false, {0, 0, 0}},
        {"then a request is granted", 1, plain, true, {2, 2, 2}},
        {"an object that allows it is taken over", 2, shared, true, {3, 3, 3}},
        {"releasing what one does not hold does nothing", 0, shared, false, {3, 3, 3}},
    };
    for (const Step& step : steps) {
        NetworkObject* object = View(*peers[step.peer], step.id);
        ASSERT_TRUE(object) << step.what;
        // Noted before the call, so that the check for an early grant applies only to a peer that
        // didn't already hold the object. A release acts locally at once, while a request changes
        // nothing until the relay answers.
        bool had = object->HasStateAuthority();
        if (step.request) {
            object->RequestStateAuthority();
        } else {
            object->ReleaseStateAuthority();
            EXPECT_FALSE(object->HasStateAuthority()) << step.what << ": it stops writing at once";
        }
        if (step.request && !had) {
            EXPECT_FALSE(object->HasStateAuthority()) << step.what << ": only once granted";
        }
        Run(0.3);
        EXPECT_EQ(authorityEverywhere(step.id), step.authority) << step.what;
    }
    // The new owner writes from the state it had, and every peer follows it.
    Mover* taken = MoverOf(*peers[1], plain);
    ASSERT_TRUE(taken->HasStateAuthority());
    // The object was spawned without Moving, so its steps are still 0 here. Any count above that
    // was written by the new authority.
    taken->State().Moving = true;
    Run(0.3);
    taken->State().Moving = false;
    Run(0.3);
    EXPECT_GT(taken->State().Steps, 0);
    EXPECT_EQ(MoverOf(*peers[0], plain)->State().Steps, taken->State().Steps);
    EXPECT_EQ(MoverOf(*peers[2], plain)->State().Steps, taken->State().Steps);
}

TEST_F(SessionTest, TheMasterRoleAndItsObjectsMoveToTheLowestIndexWhenTheMasterLeaves) {
    for (int i = 0; i < 3; ++i) Join(Lines[i]);
    ObjectId masters = peers[0]->runner->Spawn(templates.masterOwned, Vec3(0), Facing)->Id();
    ObjectId plain = peers[0]->runner->Spawn(templates.mover, Vec3(0), Facing)->Id();
    Run(0.3);
    peers[0]->runner->Shutdown();
    Run(0.3);
    EXPECT_TRUE(peers[1]->runner->IsMasterClient());
    EXPECT_FALSE(peers[2]->runner->IsMasterClient());
    EXPECT_EQ(peers[2]->runner->MasterClient(), 2);
    // Both objects were spawned by the same player and differ only in template. The one tied to
    // the master role passes to player 2, and the ordinary one falls to nobody until someone
    // requests it.
    for (int i : {1, 2}) {
        EXPECT_EQ(View(*peers[i], masters)->StateAuthority(), 2) << "the master's object goes with the role";
        EXPECT_EQ(View(*peers[i], plain)->StateAuthority(), net::NoPlayer) << "the rest is left ownerless";
    }
    EXPECT_TRUE(View(*peers[1], masters)->HasStateAuthority());
    View(*peers[2], plain)->RequestStateAuthority();
    Run(0.3);
    EXPECT_TRUE(View(*peers[2], plain)->HasStateAuthority()) << "an ownerless object is claimable";
}

TEST_F(SessionTest, SceneObjectsGetTheSameIdsOnEveryPeerAndTheMasterHoldsThemFirst) {
    Join(Lines[0]);
    Join(Lines[1]);
    EXPECT_EQ(peers[0]->runner->CurrentScene(), -1);
    peers[1]->runner->SetActiveScene(2);
    Run(0.2);
    EXPECT_EQ(peers[0]->runner->CurrentScene(), -1) << "only the master sets the scene";
    peers[0]->runner->SetActiveScene(2);
    Run(0.5);
    for (const auto& peer : peers) {
        EXPECT_EQ(peer->runner->CurrentScene(), 2);
        EXPECT_EQ(peer->callbacks->loadsDone, 1);
        for (uint32_t i = 0; i < 3; ++i) {
            NetworkObject* object = View(*peer, ObjectId::SceneObject(i));
            ASSERT_TRUE(object) << i;
            EXPECT_EQ(object, peer->scenes->registered[i]) << "ids follow the scene's order";
            // Scene objects are numbered from 1 with no player number in the upper bits, so they
            // can't clash with spawned ids, which start at 1 << 24. Every peer derives the same
            // ids from the scene's order.
            EXPECT_EQ(object->RawId(), i + 1);
            EXPECT_TRUE(object->IsSceneObject());
            EXPECT_EQ(object->StateAuthority(), 1) << "the master holds the scene's objects";
            EXPECT_TRUE(object->GetGameObject().ActiveSelf()) << "registered objects are switched on";
        }
    }
    MoverOf(*peers[0], ObjectId::SceneObject(1))->State().Moving = true;
    Run(0.3);
    MoverOf(*peers[0], ObjectId::SceneObject(1))->State().Moving = false;
    // A late joiner loads the scene and gets the objects' latest states.
    TestPeer& late = Join(Lines[2]);
    Run(0.5);
    int steps = MoverOf(*peers[0], ObjectId::SceneObject(1))->State().Steps;
    EXPECT_GT(steps, 0);
    // The loop includes the late joiner, which came after the movement had ended. It can have the
    // count only from stored state, not from having followed the steps.
    for (const auto& peer : peers) EXPECT_EQ(MoverOf(*peer, ObjectId::SceneObject(1))->State().Steps, steps);
    EXPECT_EQ(View(late, ObjectId::SceneObject(1))->StateAuthority(), 1);

    // The next scene's objects take the same ids; the last scene's are gone.
    Ref<NetworkObject> old = View(late, ObjectId::SceneObject(0));
    peers[0]->runner->SetActiveScene(3);
    Run(0.5);
    // The reference tests false once its object is destroyed. That separates a real removal from
    // the id simply being given to another object, which also happens here.
    EXPECT_FALSE(old) << "the last scene's objects went with it";
    for (const auto& peer : peers) {
        EXPECT_EQ(peer->runner->CurrentScene(), 3);
        EXPECT_EQ(View(*peer, ObjectId::SceneObject(0)), peer->scenes->registered[0]);
        // The earlier scene's object with this id had moved, so a count of 0 shows that its state
        // wasn't carried over to the new object.
        EXPECT_EQ(MoverOf(*peer, ObjectId::SceneObject(1))->State().Steps, 0);
    }
}

TEST_F(SessionTest, ObjectsSpawnedWhileAPeerLoadsTheSceneJoinItOnceLoaded) {
    TestPeer& master = Join();
    TestPeer& slow = Join();
    // Set before the scene changes, so that this peer is still loading while the master's scene is
    // already up.
    slow.scenes->loadFrames = 30;
    master.runner->SetActiveScene(2);
    ASSERT_TRUE(RunUntil([&] { return master.scenes->current == 2; }));
    // The master lays its objects out as soon as its scene is up; the slow peer still loads.
    NetworkObject* kept = master.runner->Spawn(templates.mover, Vec3(0, 0, 4));
    NetworkObject* dropped = master.runner->Spawn(templates.mover, Vec3(0, 0, 8));
    const ObjectId keptId = kept->Id();
    const ObjectId droppedId = dropped->Id();
    Run(0.1);
    // Guards the test's premise: had the slow peer finished loading by now, the checks on waiting
    // spawns would prove nothing.
    ASSERT_NE(slow.scenes->current, 2);
    EXPECT_FALSE(View(slow, keptId)) << "not made in the scene being left";
    // This despawn arrives for an object the slow peer hasn't made yet. It has to cancel the
    // waiting spawn, or the object would appear after the load with nothing left to remove it.
    master.runner->Despawn(*dropped);
    ASSERT_TRUE(RunUntil([&] { return slow.scenes->current == 2; }));
    Run(0.2);
    ASSERT_TRUE(View(slow, keptId));
    EXPECT_EQ(MoverOf(slow, keptId)->spawnedCount, 1);
    EXPECT_NEAR(View(slow, keptId)->GetTransform().Position().z, 4, 0.01f);
    EXPECT_FALSE(View(slow, droppedId)) << "despawned while it waited";
    ASSERT_TRUE(View(slow, ObjectId::SceneObject(0))) << "the scene's objects came first";
}

TEST_F(SessionTest, WritesWithoutStateAuthorityAreRefused) {
    Join();
    Join();
    NetworkObject* object = peers[0]->runner->Spawn(
        templates.mover, Vec3(0), Facing, net::NoPlayer,
        [](auto&, NetworkObject& o) { o.GetGameObject().GetComponent<Mover>()->State().Steps = 5; });
    ASSERT_TRUE(RunUntil([&] { return View(*peers[1], object->Id()) != nullptr; }));
    Mover* seen = MoverOf(*peers[1], object->Id());
    // The writes themselves go through, since State() gives direct access to the fields. They are
    // noticed when the runner next runs, so the Run must be inside the watched section for the
    // error to be caught.
    std::vector<std::string> errors = ErrorsDuring([&] {
        seen->State().Steps = 999;
        seen->State().Tag = "mine";
        Run(0.1);
    });
    EXPECT_EQ(seen->State().Steps, 5) << "put back as the state authority has it";
    EXPECT_EQ(seen->State().Tag.View(), "");
    // Two changed fields and several frames give one error line, so a refused write is neither
    // reported per field nor repeated each tick.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("without state authority was refused"), std::string::npos) << errors[0];
    EXPECT_EQ(MoverOf(*peers[0], object->Id())->State().Steps, 5) << "nothing of it reached the owner";
}

TEST_F(SessionTest, WritesWithoutStateAuthorityFailAnAssertionInDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are off";
#else
    Join();
    JoinOptions asserting;
    asserting.refusedWrites = net::RefusedWrites::Assert;
    Join(asserting);
    NetworkObject* object = peers[0]->runner->Spawn(templates.mover, Vec3(0), Facing);
    ASSERT_TRUE(RunUntil([&] { return View(*peers[1], object->Id()) != nullptr; }));
    Mover* seen = MoverOf(*peers[1], object->Id());
    // The statement runs in a child process, so the death doesn't end the test program. Both the
    // write and the Run belong inside, because the assertion fires when the runner checks the
    // state and not at the assignment.
    EXPECT_DEATH(
        {
            seen->State().Steps = 999;
            Run(0.1);
        },
        "without state authority");
#endif
}

TEST_F(SessionTest, EachTicksInputReachesTheObjectsStateAuthority) {
    // Neither line has jitter or loss, so the ticks for which input is held can be counted
    // closely.
    Join(LocalRelay::Impairment{0.020, 0, 0});
    Join(LocalRelay::Impairment{0.030, 0, 0});
    TestPeer& player = *peers[1];
    TestPeer& other = *peers[0];
    NetworkObject* object = player.runner->Spawn(
        templates.shared, Vec3(0), Facing, player.runner->LocalPlayer(),
        [](auto&, NetworkObject& o) { o.GetGameObject().GetComponent<Mover>()->followInput = true; });
    ObjectId id = object->Id();
    Mover* mine = object->GetGameObject().GetComponent<Mover>();
    Run(0.2);
    EXPECT_EQ(mine->State().Steps, 0) << "nothing held, nothing moved";
    EXPECT_GT(player.callbacks->inputs, 10) << "asked once a tick";
    player.callbacks->holding = true;
    Run(0.25);
    player.callbacks->holding = false;
    int held = mine->State().Steps;
    EXPECT_NEAR(held, 15, 1) << "a quarter of a second held at 60 ticks";
    Run(0.2);
    EXPECT_EQ(mine->State().Steps, held);

    // Another peer takes the object over: the player's input now travels to it.
    Mover* taken = MoverOf(other, id);
    // followInput isn't part of the replicated state, so setting it on the player's instance did
    // nothing for this copy. It must be set here before this peer starts to simulate the object.
    taken->followInput = true;
    View(other, id)->RequestStateAuthority();
    ASSERT_TRUE(RunUntil([&] { return View(other, id)->HasStateAuthority(); }));
    EXPECT_TRUE(View(player, id)->HasInputAuthority());
    Run(0.2);
    int before = taken->State().Steps;
    player.callbacks->holding = true;
    Run(0.5);
    player.callbacks->holding = false;
    Run(0.3);
    int moved = taken->State().Steps - before;
    // 0.5 s at 60 ticks is 30 steps. The tolerance is wider than in the local case because the
    // input now crosses two lines, and the 0.3 s run after letting go gives input still under way
    // time to be used.
    EXPECT_NEAR(moved, 30, 3) << "half a second of the remote player's holding";
    EXPECT_EQ(MoverOf(player, id)->State().Steps, taken->State().Steps);
}

TEST_F(SessionTest, TicksRunAfterTheFixedStepsAndTheirRenderBeforeUpdate) {
    Join();
    ASSERT_TRUE(peers[0]->runner->Spawn(templates.recorder, Vec3(0), Facing));
    Run(0.1);
    Recorder::calls.clear();
    // A frame of 1/50 s covers 1.2 ticks of 1/60 s, so at least one tick is due and sometimes two.
    // Repeated calls are folded together below, so the expected order holds either way.
    app.RunFrame(1.0f / 50);
    std::vector<std::string> order;
    for (const std::string& call : Recorder::calls)
        if (order.empty() || order.back() != call) order.push_back(call);
    EXPECT_EQ(order, (std::vector<std::string>{"FixedUpdate", "FixedUpdateNetwork", "Render", "Update",
                                               "LateUpdate"}));
    // A long frame catches up at most five ticks.
    Recorder::calls.clear();
    // Half a second is 30 ticks' worth, of which only 5 may run in this frame.
    app.RunFrame(0.5f);
    EXPECT_EQ(std::count(Recorder::calls.begin(), Recorder::calls.end(), "FixedUpdateNetwork"), 5);
}

TEST_F(SessionTest, AStartTheRelayRefusesFailsAndShutsTheRunnerDown) {
    struct Case {
        const char* name;
        bool first;  // the peer would be the first in the session
        JoinOptions options;
        net::ShutdownReason reason;
    };
    auto options = [](auto change) {
        JoinOptions o;
        change(o);
        return o;
    };
    const Case cases[] = {
        {"no session and no creating", true, options([](JoinOptions& o) { o.allowCreate = false; }),
         net::ShutdownReason::Denied},
        {"other networked templates", false,
         options([&](JoinOptions& o) { o.templates = {templates.mover}; }), net::ShutdownReason::Denied},
        {"another input record", false, options([](JoinOptions& o) { o.withInput = false; }),
         net::ShutdownReason::Denied},
    };
    for (const Case& c : cases) {
        // The first case needs an empty session, and being denied leaves it empty. The second case
        // then joins a regular peer to open one, and the third reuses it. So peers[0] is the first
        // refused peer and peers[1] is the one that runs, which the checks after the loop rely on.
        if (!c.first && !relay->Session()) Join();
        TestPeer& peer = Join(c.options);
        ASSERT_TRUE(peer.start.IsDone()) << c.name;
        net::StartGameResult result = peer.start.Result();
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_EQ(result.reason, c.reason) << c.name;
        EXPECT_FALSE(result.error.empty()) << c.name;
        EXPECT_EQ(peer.callbacks->shutdowns, (std::vector<net::ShutdownReason>{c.reason})) << c.name;
    }
    Run(0.1);
    EXPECT_EQ(peers[0]->runner.Get(), nullptr) << "a runner that failed to start is gone";
    // A runner starts once.
    ASSERT_TRUE(peers[1]->runner && peers[1]->runner->IsRunning());
    // StartGame only prepares the work, and Start sets it going. A refusal for a runner already
    // started needs no answer from the relay, so the result can be read without running a frame.
    auto again = peers[1]->runner->StartGame({});
    again.Start();
    EXPECT_EQ(again.Result().reason, net::ShutdownReason::AlreadyStarted);
}

TEST_F(SessionTest, AStartWithATemplateThatIsNoNetworkedObjectFailsAndSaysWhich) {
    const TemplateAsset broken =
        Assets::Parse("test/Broken", R"({"name": "Broken", "components": [{"type": "NoSuchBehaviour"}]})");
    const TemplateAsset plain = Assets::Parse("test/Plain", R"({"name": "Plain"})");
    for (const TemplateAsset& bad : {broken, plain}) {
        JoinOptions options;
        options.templates = {templates.mover, bad};
        TestPeer& peer = StartJoining(options);
        // A bad template must be reported within a second, well before the limit that ends a start
        // whose clock gets no answer.
        ASSERT_TRUE(RunUntil([&] { return peer.start.IsDone(); }, 1))
            << bad->Name() << ": the start finishes";
        const net::StartGameResult result = peer.start.Result();
        EXPECT_FALSE(result.ok) << bad->Name();
        // The error has to name what is wrong: the unknown component type for the first template,
        // the template itself for the second. Name() gives the path passed to Parse, not the
        // "name" field in the JSON.
        EXPECT_NE(result.error.find(bad->Name() == "test/Broken" ? "NoSuchBehaviour" : "test/Plain"),
                  std::string::npos)
            << result.error;
    }
}

// The join's burst of pings goes in one datagram on a real line, so one loss can take it, or its
// answers, whole: the runner goes on pinging until the session clock hears back, and a start
// whose clock never hears back fails at the start's limit.
TEST_F(SessionTest, AStartWhoseFirstPingsAreLostPingsOnUntilTheClockAnswers) {
    JoinOptions options;
    // This is a moment on the engine clock, not a time since the join. Pings sent up to then are
    // lost in both directions, so the start can succeed only if the runner is still pinging
    // afterwards.
    options.impairment.clockLostUntil = 1.0;
    TestPeer& peer = StartJoining(options);
    ASSERT_TRUE(RunUntil([&] { return peer.start.IsDone(); }, 1.5)) << "the start never finished";
    net::StartGameResult result = peer.start.Result();
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(peer.runner->IsRunning());
}

TEST_F(SessionTest, AStartWhoseClockNeverAnswersFailsAtItsLimit) {
    JoinOptions options;
    options.impairment.clockLostUntil = 1e9;
    TestPeer& peer = StartJoining(options);
    // The two waits bracket the limit: the start must still be pending after 9.5 s and be over
    // within 1 s more. A limit of 10 s fits, while one of 9 s or 11 s would fail the test.
    EXPECT_FALSE(RunUntil([&] { return peer.start.IsDone(); }, 9.5)) << "it gave up early";
    ASSERT_TRUE(RunUntil([&] { return peer.start.IsDone(); }, 1)) << "the start never finished";
    net::StartGameResult result = peer.start.Result();
    EXPECT_FALSE(result.ok);
    // ConnectionFailed marks a start that never completed. A peer that was already running and
    // then loses the relay gets ConnectionLost instead.
    EXPECT_EQ(result.reason, net::ShutdownReason::ConnectionFailed);
    EXPECT_EQ(peer.callbacks->shutdowns,
              (std::vector<net::ShutdownReason>{net::ShutdownReason::ConnectionFailed}));
}
