/*
 * Checks the three steps between received states and what is drawn. StateRing finds the two states
 * around a time and how far the time lies between them, Lerp and Discrete turn such a pair into a
 * value, and RenderTimeline decides which time to show. All of it runs on ticks handed in by the
 * tests, with no real clock, so the expected numbers can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/net/Interpolator.hpp"
#include "engine/net/RenderTimeline.hpp"
#include "engine/net/StateRing.hpp"

namespace {
// Teleporting to the place the pose already holds leaves position and yaw alone, so the result
// differs from a plain pose only in having teleported.
net::Pose PoseAt(Vec3 position, float yaw, int teleports = 0) {
    net::Pose pose({-100, -100, -100}, {100, 100, 100}, 0.01f, 0.5f);
    pose.SetPosition(position);
    pose.SetYaw(yaw);
    for (int i = 0; i < teleports; ++i) pose.Teleport(position, yaw);
    return pose;
}

net::Float Number(float value) {
    net::Float f(-100, 100, 0.001f);
    f = value;
    return f;
}
}  // namespace

TEST(Interpolation, NumbersLerpYawsTakeTheShortArcAndJumpsAreNotSlidAcross) {
    struct Case {
        const char* name;
        net::Pose from, to;
        float alpha;
        Vec3 position;
        float yaw;
    };
    // From 350 to 10 the short way is +20 degrees, so a quarter gives 355 and a half gives 360,
    // shown as 0. From 10 to 340 it is -30, and half of that gives -5, shown as 355. In the
    // teleport case sliding would give x = 5 at alpha 0.1, but the new place, 50, is expected.
    const Case cases[] = {
        {"halfway", PoseAt({0, 0, 0}, 10), PoseAt({2, 4, -6}, 30), 0.5f, {1, 2, -3}, 20},
        {"at the start", PoseAt({0, 0, 0}, 10), PoseAt({2, 4, -6}, 30), 0, {0, 0, 0}, 10},
        {"across north", PoseAt({0, 0, 0}, 350), PoseAt({0, 0, 0}, 10), 0.5f, {0, 0, 0}, 0},
        {"across north, a quarter", PoseAt({0, 0, 0}, 350), PoseAt({0, 0, 0}, 10), 0.25f, {0, 0, 0}, 355},
        {"the other way round", PoseAt({0, 0, 0}, 10), PoseAt({0, 0, 0}, 340), 0.5f, {0, 0, 0}, 355},
        {"alpha past the end holds the newer",
         PoseAt({0, 0, 0}, 0),
         PoseAt({1, 0, 0}, 90),
         1.5f,
         {1, 0, 0},
         90},
        {"a teleport shows the new place",
         PoseAt({0, 0, 0}, 0),
         PoseAt({50, 0, 0}, 180, 1),
         0.1f,
         {50, 0, 0},
         180},
    };
    for (const Case& c : cases) {
        net::PoseValue value = net::Lerp(net::Interpolated<net::Pose>{c.from, c.to, c.alpha});
        EXPECT_NEAR(value.position.x, c.position.x, 1e-3) << c.name;
        EXPECT_NEAR(value.position.y, c.position.y, 1e-3) << c.name;
        EXPECT_NEAR(value.position.z, c.position.z, 1e-3) << c.name;
        EXPECT_NEAR(value.yaw, c.yaw, 1e-3) << c.name;
        // The nearness check would let a yaw of -0.0005 pass for 0; these two bounds hold the
        // result to 0 up to, but not including, 360.
        EXPECT_GE(value.yaw, 0) << c.name;
        EXPECT_LT(value.yaw, 360) << c.name;
    }
    // 1 + 0.25 * (3 - 1) = 1.5.
    EXPECT_FLOAT_EQ(net::Lerp(net::Interpolated<net::Float>{Number(1), Number(3), 0.25f}), 1.5f);
    // An alpha below zero holds the older value; carried on along the line it would give 1 - 2 =
    // -1.
    EXPECT_FLOAT_EQ(net::Lerp(net::Interpolated<net::Float>{Number(1), Number(3), -1}), 1);
    net::Int from(0, 9), to(0, 9);
    from = 2;
    to = 7;
    EXPECT_EQ(net::Discrete(net::Interpolated<net::Int>{from, to, 0.9f}), 2) << "a discrete field shows from";
}

TEST(StateRing, GivesTheTwoStatesAroundATimeAndHoldsAtTheEnds) {
    net::StateRing ring;
    EXPECT_FALSE(ring.At(5)) << "nothing received";
    // The word is the tick times 100, so the expected values below show which state was picked.
    // The gap from 12 to 16 stands for a missing update.
    for (net::Tick tick : {10u, 12u, 16u}) ring.Push(tick, std::vector<uint32_t>{tick * 100});
    ring.Push(12, std::vector<uint32_t>{1});  // not newer: ignored
    struct Case {
        double time;
        uint32_t from, to;
        float alpha;
    };
    // Time 13 is one of the four ticks from 12 to 16, hence alpha 0.25. A time exactly on tick 10
    // starts the pair 10 and 12, but on the newest tick there is no later state, so both sides are
    // the same one. Times before the first or after the last hold that end.
    for (const Case& c : {Case{9, 1000, 1000, 0}, Case{10, 1000, 1200, 0}, Case{11, 1000, 1200, 0.5f},
                          Case{13, 1200, 1600, 0.25f}, Case{16, 1600, 1600, 0}, Case{40, 1600, 1600, 0}}) {
        auto around = ring.At(c.time);
        ASSERT_TRUE(around) << c.time;
        EXPECT_EQ(around->from->words[0], c.from) << c.time;
        EXPECT_EQ(around->to->words[0], c.to) << c.time;
        EXPECT_FLOAT_EQ(around->alpha, c.alpha) << c.time;
    }
    // It keeps the newest 32.
    for (net::Tick tick = 17; tick < 17 + 40; ++tick) ring.Push(tick, std::vector<uint32_t>{tick});
    EXPECT_EQ(ring.Size(), net::StateRing::Capacity);
    // Ticks 17 to 56 were pushed after the first three, so the 32 kept are 25 to 56.
    EXPECT_EQ(ring.Oldest()->tick, 17u + 40 - 32);
    EXPECT_EQ(ring.Newest()->tick, 17u + 40 - 1);
}

TEST(RenderTimeline, TrailsTheNewestTickByThreeSendIntervalsAndMoreUnderJitter) {
    // 60 ticks a second, a send every 2 ticks, arriving 3 ticks late.
    net::RenderTimeline steady(60, 2);
    // The first argument is the tick of arrival and the second the tick sent, so every packet here
    // is 3 ticks late.
    for (int i = 0; i < 32; ++i) steady.OnPacket(100 + 2 * i + 3, 100 + 2 * i);
    EXPECT_NEAR(steady.Buffer(), 6, 1e-9) << "three send intervals when arrivals are even";
    // The lag of 3 and the buffer of 6 both come off the present tick: 200 - 3 - 6 = 191.
    EXPECT_NEAR(steady.Target(200), 200 - 3 - 6, 1e-9);

    net::RenderTimeline jittery(60, 2);
    // Packets are 1 and 5 ticks late by turns. The mean is still 3, but each is 2 away from it, so
    // the buffer grows from 6 to 10.
    for (int i = 0; i < 32; ++i) jittery.OnPacket(100 + 2 * i + 3 + (i % 2 ? 2 : -2), 100 + 2 * i);
    EXPECT_NEAR(jittery.Jitter(), 2, 1e-9);
    EXPECT_NEAR(jittery.Buffer(), 6 + 4, 1e-9) << "twice the deviation more";
}

TEST(RenderTimeline, SpeedsUpTwoPercentWhenBehindAndSlowsFourPercentWhenAhead) {
    net::RenderTimeline timeline(60, 2);
    EXPECT_FALSE(timeline.Started()) << "no packet yet";
    for (int i = 0; i < 8; ++i) timeline.OnPacket(100 + 2 * i + 3, 100 + 2 * i);
    // The first Advance has no earlier time to move on from, so it goes straight to the target,
    // 120 - 3 - 6 = 111.
    timeline.Advance(120);
    EXPECT_TRUE(timeline.Started());
    EXPECT_NEAR(timeline.Time(), timeline.Target(120), 1e-9) << "it starts on its target";
    struct Case {
        const char* name;
        double lagChange;  // how much later packets come from now on
        double speed;
    };
    // Each timeline starts at 170 - 9 = 161. By the sum in the test above, a lag of -7 puts the
    // target for 171 at 171 + 7 - 6 = 172, well ahead of the clock, and a lag of 13 puts it at
    // 152, behind it. With the lag unchanged the target is 162, one normal step on.
    for (const Case& c : {Case{"on target", 0, 1.0}, Case{"packets come sooner: behind", -10, 1.02},
                          Case{"packets come later: ahead", 10, 0.96}}) {
        net::RenderTimeline t(60, 2);
        for (int i = 0; i < 32; ++i) t.OnPacket(100 + 2 * i + 3, 100 + 2 * i);
        t.Advance(170);
        for (int i = 0; i < 32; ++i) t.OnPacket(170 + 2 * i + 3 + c.lagChange, 170 + 2 * i);
        double before = t.Time();
        t.Advance(171);
        EXPECT_DOUBLE_EQ(t.Speed(), c.speed) << c.name;
        // One tick of real time passes between the two readings, so the distance moved equals the
        // speed.
        EXPECT_NEAR(t.Time() - before, c.speed, 1e-9) << c.name;
    }
    // Far off, it jumps.
    net::RenderTimeline far(60, 2);
    far.OnPacket(103, 100);
    far.Advance(103);
    far.OnPacket(400, 397);
    for (int i = 0; i < 40; ++i) far.OnPacket(400, 397);
    far.Advance(400);
    EXPECT_NEAR(far.Time(), far.Target(400), 1e-9);
}
