/*
 * Checks that a TickTimer turns seconds into an absolute target tick and answers its queries from
 * whatever clock it is handed. At builds a clock standing at a chosen tick, so a test can look at
 * one timer from several moments without running the ticks between.
 */
#include <gtest/gtest.h>

#include <optional>

#include "engine/net/TickClock.hpp"
#include "engine/net/TickTimer.hpp"

namespace {
// A clock standing at the given tick.
net::TickClock At(net::Tick tick, int ticksPerSecond = 60) {
    net::TickClock clock(ticksPerSecond);
    // The division rounds down, so one microsecond is added to land inside the tick: tick 100 at
    // 60 per second gives 1666666, still in tick 99, and 1666667 is in tick 100. A clock's first
    // Run goes straight to the tick it is in, so one call is enough.
    clock.Run(static_cast<int64_t>(tick) * 1'000'000 / ticksPerSecond + 1, [](net::Tick) {});
    return clock;
}
}  // namespace

TEST(TickTimer, CreateFromSecondsRoundsToTheNearestTick) {
    struct Case {
        net::Tick now;
        double seconds;
        net::Tick target;
    };
    const Case cases[] = {
        {100, 1.0, 160},   {100, 0.1, 106},  // 0.1 s is 6.000000000000001 ticks
        {100, 0.025, 102},                   // 1.5 ticks: half away from zero
        {100, 0.024, 101}, {100, 0, 100},    // expires at once
        {100, -3, 100},    {0, 0, 1},        // target 0 would mean "not running"
        {0, 0.001, 1},     {7, 1e12, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        net::TickClock clock = At(c.now);
        ASSERT_EQ(clock.Current(), c.now);
        EXPECT_EQ(net::TickTimer::CreateFromSeconds(clock, c.seconds).TargetTick(), c.target)
            << c.seconds << " s at tick " << c.now;
    }
}

TEST(TickTimer, QueriesAnswerForTheClocksCurrentTick) {
    net::TickTimer timer = net::TickTimer::CreateFromSeconds(At(100), 0.5);  // tick 130
    struct Case {
        net::Tick now;
        bool expired, expiredOrNotRunning;
        std::optional<uint32_t> ticksLeft;
    };
    for (const Case& c : {Case{100, false, false, 30}, Case{129, false, false, 1}, Case{130, true, true, 0},
                          Case{500, true, true, 0}}) {
        // At tick 500 the target of 130 is long past, and the ticks left must stop at 0 instead of
        // wrapping below it.
        net::TickClock clock = At(c.now);
        EXPECT_TRUE(timer.IsRunning());
        EXPECT_EQ(timer.Expired(clock), c.expired) << c.now;
        EXPECT_EQ(timer.ExpiredOrNotRunning(clock), c.expiredOrNotRunning) << c.now;
        EXPECT_EQ(timer.RemainingTicks(clock), c.ticksLeft) << c.now;
        ASSERT_TRUE(timer.RemainingTime(clock)) << c.now;
        EXPECT_DOUBLE_EQ(*timer.RemainingTime(clock), *c.ticksLeft / 60.0) << c.now;
    }
    net::TickTimer none = net::TickTimer::None();
    net::TickClock clock = At(130);
    EXPECT_FALSE(none.IsRunning());
    EXPECT_FALSE(none.Expired(clock));
    EXPECT_TRUE(none.ExpiredOrNotRunning(clock));
    EXPECT_EQ(none.RemainingTime(clock), std::nullopt);
}
