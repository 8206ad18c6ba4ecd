#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "engine/net/SessionClock.hpp"

namespace {
constexpr int64_t Ms = 1000;
// The relay's clock runs this far ahead of the peer's in every test.
constexpr int64_t TrueOffset = 5'000 * Ms;

// One ping sent at local time sent that takes up to the relay and down back.
void Ping(net::SessionClock& clock, int64_t sent, int64_t up, int64_t down) {
    ASSERT_TRUE(clock.AddSample(sent, sent + up + TrueOffset, sent + up + down));
}
}  // namespace

TEST(SessionClock, TheShortestRoundTripOfTheLastSixteenSetsTheTarget) {
    net::SessionClock clock;
    EXPECT_FALSE(clock.Synchronised());
    EXPECT_EQ(clock.Now(123), 0);
    Ping(clock, 0, 10 * Ms, 10 * Ms);                                            // symmetric: exactly right
    for (int i = 1; i <= 15; ++i) Ping(clock, i * 250 * Ms, 150 * Ms, 50 * Ms);  // slow and lopsided
    EXPECT_EQ(clock.BestRoundTrip(), 20 * Ms);
    EXPECT_EQ(clock.TargetOffset(), TrueOffset);
    Ping(clock, 16 * 250 * Ms, 150 * Ms, 50 * Ms);  // the good sample is now seventeen back
    EXPECT_EQ(clock.BestRoundTrip(), 200 * Ms);
    EXPECT_EQ(clock.TargetOffset(), TrueOffset + 50 * Ms)
        << "half the asymmetry is all a round trip can't tell";
}

TEST(SessionClock, AsymmetricJitteryLinksLandWithinHalfTheirAsymmetry) {
    struct Link {
        int64_t up, down, jitter;
    };
    for (const Link& link : {Link{30 * Ms, 10 * Ms, 40 * Ms}, Link{10 * Ms, 60 * Ms, 10 * Ms},
                             Link{120 * Ms, 120 * Ms, 40 * Ms}}) {
        std::mt19937 random(42);
        std::uniform_int_distribution<int64_t> jitter(0, link.jitter);
        net::SessionClock clock;
        for (int i = 0; i < 40; ++i)
            Ping(clock, i * 250 * Ms, link.up + jitter(random), link.down + jitter(random));
        int64_t error = clock.TargetOffset() - TrueOffset;
        // The fastest exchange's legs differ by the base asymmetry give or take one jitter.
        int64_t asymmetry = (link.up - link.down) / 2;
        EXPECT_LE(std::abs(error - asymmetry), link.jitter / 2 + 1) << link.up << "/" << link.down;
    }
}

TEST(SessionClock, SmallCorrectionsSlewAtMostOnePercent) {
    net::SessionClock clock;
    Ping(clock, 0, 50 * Ms, 50 * Ms);
    int64_t local = 100 * Ms;
    int64_t last = clock.Now(local);
    EXPECT_EQ(last, local + TrueOffset);
    // A faster exchange says the relay is 100 ms further ahead than thought.
    ASSERT_TRUE(clock.AddSample(local, local + 5 * Ms + TrueOffset + 100 * Ms, local + 10 * Ms));
    ASSERT_EQ(clock.TargetOffset(), TrueOffset + 100 * Ms);
    int frames = 0;
    while (clock.Offset() != clock.TargetOffset() && frames < 100'000) {
        local += 16'667;
        int64_t now = clock.Now(local);
        int64_t step = now - last;
        EXPECT_GE(step, 16'667) << "frame " << frames;
        EXPECT_LE(step, 16'667 + 167) << "frame " << frames;
        last = now;
        ++frames;
    }
    // 100 ms at 1 % of the time passing is ten seconds of frames.
    EXPECT_GE(frames, 600);
    EXPECT_LE(frames, 610);
}

TEST(SessionClock, LargeErrorsJumpForwardButNeverRunBackwards) {
    net::SessionClock clock;
    Ping(clock, 0, 50 * Ms, 50 * Ms);
    int64_t local = 100 * Ms;
    int64_t before = clock.Now(local);

    // 300 ms ahead of the estimate: it jumps at the next reading.
    ASSERT_TRUE(clock.AddSample(local, local + 5 * Ms + TrueOffset + 300 * Ms, local + 10 * Ms));
    local += 16 * Ms;
    EXPECT_EQ(clock.Now(local), local + TrueOffset + 300 * Ms);
    EXPECT_GT(clock.Now(local), before);

    // Then 600 ms behind: the estimate jumps back, but what it reads stands still until the
    // time catches up, and only then moves again.
    int64_t high = clock.Now(local);
    ASSERT_TRUE(clock.AddSample(local, local + 1 * Ms + TrueOffset - 300 * Ms, local + 2 * Ms));
    int64_t previous = high;
    for (int frame = 0; frame < 70; ++frame) {
        local += 10 * Ms;
        int64_t now = clock.Now(local);
        EXPECT_GE(now, previous) << "frame " << frame;
        if (local + TrueOffset - 300 * Ms < high) {
            EXPECT_EQ(now, high) << "frame " << frame;
        }
        previous = now;
    }
    EXPECT_EQ(previous, local + TrueOffset - 300 * Ms) << "past 600 ms it runs with the new estimate";
    EXPECT_EQ(clock.Now(local - 50 * Ms), previous) << "a local clock that goes back reads no earlier time";
}

TEST(SessionClock, ImpossibleSamplesAreRefused) {
    net::SessionClock clock;
    EXPECT_FALSE(clock.AddSample(100, 5, 99)) << "back before it left";
    EXPECT_FALSE(clock.AddSample(0, 5, net::SessionClock::LongestRoundTrip + 1))
        << "too slow to tell anything";
    EXPECT_FALSE(clock.Synchronised());
}
