/*
 * Checks which despawned objects the pool keeps for reuse. A spawned Tally must be kept,
 * deactivated, and returned by the next spawn with its template's values, both on the peer that
 * spawned it and on another. A Tally that belongs to a scene must be destroyed instead. The pool's
 * free count per template shows which of the two happened.
 */
#include <gtest/gtest.h>

#include "engine/net/NetworkObject.hpp"
#include "tests/game/session/SessionFixture.hpp"

namespace {
// Whose copy of the tally is watched: the peer that spawns and despawns it, or another one.
struct PoolCase {
    const char* name;
    bool spawner;
};

class PoolReuse : public GameSessionTest, public ::testing::WithParamInterface<PoolCase> {};

// Gives null until the peer has the object, so it can serve directly as a wait condition.
Tally* TallyOf(const GamePeer& peer, net::ObjectId id) {
    net::NetworkObject* object = peer.runner->FindObject(id);
    return object ? object->GetGameObject().GetComponent<Tally>() : nullptr;
}
}  // namespace

TEST_P(PoolReuse, ADespawnedTallyComesBackForTheNextSpawnWithTheTemplatesValues) {
    GamePeer& spawner = JoinGame();
    GamePeer& other = JoinGame();
    const GamePeer& watched = GetParam().spawner ? spawner : other;
    const uint32_t templateId = TallyId(spawner);

    // The callback sets 7, a value the template does not have, so that a leftover from the first
    // use can be recognised in the second.
    net::NetworkObject* first =
        spawner.runner->Spawn(tally, Vec3(3, 0, 0), Quat(1, 0, 0, 0), net::NoPlayer,
                              [](net::NetworkRunner&, net::NetworkObject& object) {
                                  object.GetGameObject().GetComponent<Tally>()->State().Value = 7;
                              });
    ASSERT_NE(first, nullptr);
    const net::ObjectId firstId = first->Id();
    ASSERT_TRUE(
        RunUntil([&] { return TallyOf(watched, firstId) && TallyOf(watched, firstId)->State().Value == 7; }));
    // A Ref tests false once its object is destroyed, which a raw pointer could not show after the
    // despawn.
    Ref<Tally> copy = TallyOf(watched, firstId);
    EXPECT_EQ(watched.pool->FreeCount(templateId), 0u);

    spawner.runner->Despawn(*first);
    ASSERT_TRUE(RunUntil([&] { return !watched.runner->FindObject(firstId); }));
    ASSERT_TRUE(copy) << "the despawned instance was destroyed instead of kept";
    EXPECT_FALSE(copy->GetGameObject().ActiveSelf());
    EXPECT_EQ(watched.pool->FreeCount(templateId), 1u);

    net::NetworkObject* second = spawner.runner->Spawn(tally);
    ASSERT_NE(second, nullptr);
    const net::ObjectId secondId = second->Id();
    ASSERT_TRUE(RunUntil([&] { return TallyOf(watched, secondId); }));
    EXPECT_EQ(TallyOf(watched, secondId), copy.Get()) << "a new instance instead of the kept one";
    EXPECT_EQ(watched.pool->FreeCount(templateId), 0u);
    EXPECT_TRUE(copy->GetGameObject().ActiveInHierarchy());
    // The counter is a plain member that reuse does not reset: 2 means this same instance was
    // spawned twice.
    EXPECT_EQ(copy->spawned, 2);
    // This was recorded inside Spawned, so the 7 must already be gone when that runs. The wait
    // below then catches an old value arriving late.
    EXPECT_EQ(copy->spawnedValue, 0);
    Run(0.2);
    EXPECT_EQ(copy->State().Value, 0);
}

INSTANTIATE_TEST_SUITE_P(Peers, PoolReuse,
                         ::testing::Values(PoolCase{"TheSpawner", true}, PoolCase{"AnotherPeer", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameSessionTest, ASceneObjectTheSessionReleasesIsDestroyedNotKept) {
    GamePeer& peer = JoinGame();
    ASSERT_TRUE(RunUntil([&] { return peer.scenes->IsReady(*peer.runner); }));
    peer.runner->SetActiveScene(1);
    ASSERT_TRUE(RunUntil([&] {
        return peer.runner->CurrentScene() == 1 && peer.scenes->IsReady(*peer.runner) &&
               SceneTallies(peer).size() == static_cast<size_t>(TalliesPerScene);
    }));
    const uint32_t templateId = TallyId(peer);
    // A spawned tally despawned first gives the template a stack a scene object could wrongly
    // go to.
    net::NetworkObject* spawned = peer.runner->Spawn(tally);
    ASSERT_NE(spawned, nullptr);
    peer.runner->Despawn(*spawned);
    ASSERT_EQ(peer.pool->FreeCount(templateId), 1u);

    // The pointer is fetched before the despawn, and the Ref made from it is what reports the
    // destruction.
    Tally* placed = SceneTallies(peer).front();
    Ref<GameObject> object = &placed->GetGameObject();
    peer.runner->Despawn(*placed->Object());
    Run(0.1);
    EXPECT_FALSE(object) << "the scene object was kept";
    EXPECT_EQ(peer.pool->FreeCount(templateId), 1u);
    EXPECT_EQ(peer.pool->FreeCount(0), 0u);
}
