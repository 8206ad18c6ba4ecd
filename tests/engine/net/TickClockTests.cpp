#include <gtest/gtest.h>

#include <vector>

#include "engine/net/TickClock.hpp"

namespace {
std::vector<net::Tick> RunAt(net::TickClock& clock, int64_t sessionNow) {
    std::vector<net::Tick> ran;
    clock.Run(sessionNow, [&](net::Tick tick) {
        EXPECT_EQ(clock.Current(), tick) << "the clock stands at the tick being run";
        ran.push_back(tick);
    });
    return ran;
}
}  // namespace

TEST(TickClock, TheTickIsTheFloorOfTicksSinceTheEpoch) {
    net::TickClock clock(60, 1'000'000);
    struct Case {
        int64_t now;
        net::Tick tick;
    };
    for (const Case& c :
         {Case{0, 0}, Case{1'000'000, 0}, Case{1'016'666, 0}, Case{1'016'667, 1}, Case{2'000'000, 60},
          Case{2'999'999, 119}, Case{1'000'000 + 3600LL * 1'000'000, 216000}})
        EXPECT_EQ(clock.TickAt(c.now), c.tick) << c.now;
    net::TickClock thirty(30);
    EXPECT_EQ(thirty.TickAt(100'000), 3u);
    EXPECT_DOUBLE_EQ(thirty.SimulationTime(45), 1.5);
}

TEST(TickClock, AFrameCatchesUpAtMostFiveTicksThenSnaps) {
    net::TickClock clock(60);
    auto tickTime = [](int64_t tick) { return tick * 1'000'000 / 60 + 1; };
    struct Step {
        int64_t tick;  // session time of this tick
        std::vector<net::Tick> ran;
    };
    const Step steps[] = {
        {10, {10}},  // the first frame runs just the tick it is in
        {10, {}},    // the same tick again: nothing
        {11, {11}},
        {14, {12, 13, 14}},          // three due: all three
        {19, {15, 16, 17, 18, 19}},  // five due: all five
        {40, {36, 37, 38, 39, 40}},  // twenty-one due: it snaps, the last run being the tick of now
        {30, {}},                    // session time that went back runs nothing
        {41, {41}},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(RunAt(clock, tickTime(s.tick)), s.ran) << "at tick " << s.tick;
    }
    EXPECT_EQ(clock.Current(), 41u);
    EXPECT_DOUBLE_EQ(clock.SimulationTime(), 41.0 / 60);
}
