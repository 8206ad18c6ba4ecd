/*
 * Checks that the move in a player's input agrees with the pointer on each simulated tick, for a
 * mouse button and for a finger. One peer spawns a Tally, which records both values per tick while
 * the test presses and releases the pointer. The record is compared afterwards.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/input/Input.hpp"
#include "engine/net/NetworkObject.hpp"
#include "tests/game/session/SessionFixture.hpp"

namespace {
// How the player holds the screen.
struct HoldCase {
    const char* name;
    InputEvent press;
    InputEvent release;
};

class HeldInput : public GameSessionTest, public ::testing::WithParamInterface<HoldCase> {};
}  // namespace

TEST_P(HeldInput, EveryTicksMoveIsWhetherThePointerIsHeld) {
    const HoldCase& c = GetParam();
    GamePeer& peer = JoinGame();
    // The local player is passed to the spawn because Tally records a tick only when it gets
    // input.
    net::NetworkObject* object =
        peer.runner->Spawn(tally, Vec3(0), Quat(1, 0, 0, 0), peer.runner->LocalPlayer());
    ASSERT_NE(object, nullptr);
    Tally& seen = *object->GetGameObject().GetComponent<Tally>();

    Run(0.2);
    // The record's length at the press and at the release splits it into three phases.
    const size_t released = seen.ticks.size();
    Input::Enqueue(c.press);
    Run(0.3);
    const size_t held = seen.ticks.size();
    Input::Enqueue(c.release);
    Run(0.3);

    ASSERT_GT(released, 5u);
    ASSERT_GT(held, released + 10);
    ASSERT_GT(seen.ticks.size(), held + 10);
    for (size_t i = 0; i < seen.ticks.size(); ++i) {
        EXPECT_EQ(seen.ticks[i].move, seen.ticks[i].held) << "tick " << seen.ticks[i].tick;
        // Long after the press and the release, the pointer is as the player left it.
        if (i + 3 < released || (i > released + 3 && i + 3 < held) || i > held + 3) {
            EXPECT_EQ(seen.ticks[i].held, i >= released && i < held) << "tick " << seen.ticks[i].tick;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pointers, HeldInput,
                         ::testing::Values(HoldCase{"MouseButton", InputEvent::MousePressed(0, {100, 200}),
                                                    InputEvent::MouseReleased(0, {100, 200})},
                                           HoldCase{"Finger", InputEvent::FingerDown(1, {100, 200}),
                                                    InputEvent::FingerUp(1, {100, 200})}),
                         [](const auto& info) { return std::string(info.param.name); });
