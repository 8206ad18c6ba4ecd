/*
 * Runs one race object across sessions of one to three peers and checks course layout, seating,
 * phases, termination and the hand-over after round one. Tests join their peers first, then call
 * LoadRace, and only after that reach the race through RaceOf. The first peer to join, a, holds
 * the race, so obstacles, bots and effective signals go through it, and what it changes reaches
 * the others as frames run. That is why results are awaited with RunUntil, while Run steps a fixed
 * time to one side of a deadline or the other.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/Log.hpp"
#include "engine/net/NetworkObject.hpp"
#include "protocol/MatchMessages.hpp"
#include "tests/game/race/RaceFixture.hpp"

namespace {
using Phase = GameStateController::State;

// Log lines of the test, from its start.
class LogLines {
public:
    // The callback holds this, so the object must stay where it was built until the destructor
    // unsubscribes. lines is declared before _id and is therefore ready before the first log line
    // can arrive.
    LogLines() : _id(Log::Subscribe([this](LogType, const std::string& line) { lines.push_back(line); })) {}
    ~LogLines() { Log::Unsubscribe(_id); }
    int Count(const std::string& text) const {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        }));
    }
    std::vector<std::string> lines;

private:
    int _id;
};
}  // namespace

TEST_F(RaceTest, TheHoldingPeerLaysTheCourseOutAndEveryPeerBuildsTheSameLines) {
    TestPeer& a = JoinRace();
    TestPeer& b = JoinRace();
    LoadRace();
    GameStateController* holder = RaceOf(a);
    ASSERT_TRUE(holder->HasStateAuthority());
    ASSERT_TRUE(holder->SpawnObstacles(Map));
    ASSERT_TRUE(RunUntil([&] { return !RaceOf(a)->GetCourse().Empty() && !RaceOf(b)->GetCourse().Empty(); }));

    // Start piece, the map in its order, finish piece, at the places of the layout rule.
    const std::vector<Vec3> layout = Course::LayOut(std::vector<int>{0, 2, 4, 9, 3, 12, 1});
    for (TestPeer* peer : {&a, &b}) {
        const std::vector<net::NetworkObject*> spawned = RaceOf(*peer)->Obstacles();
        ASSERT_EQ(spawned.size(), 7u);
        for (size_t i = 0; i < spawned.size(); ++i) {
            const Vec3 p = spawned[i]->GetTransform().Position();
            EXPECT_NEAR(glm::length(p - layout[i]), 0, 0.01f) << "piece " << i;
        }
    }
    EXPECT_FLOAT_EQ(layout[1].y, 6.0f) << "the drop comes first, so the start stands 6 up";
    for (int line = 0; line < K::MaxPlayerCount; ++line) {
        const Course::Line& mine = RaceOf(a)->GetCourse().Lines()[line];
        const Course::Line& theirs = RaceOf(b)->GetCourse().Lines()[line];
        // Each piece brings an entry and an exit node, 14 in all, and the six joints between
        // neighbours merge two nodes into one: 14 - 6 = 8.
        ASSERT_EQ(mine.size(), 8u) << "seven pieces of two nodes meet in eight points";
        ASSERT_EQ(theirs.size(), mine.size());
        for (size_t k = 0; k < mine.size(); ++k) {
            EXPECT_NEAR(glm::length(mine[k].position - theirs[k].position), 0, 1e-4);
            EXPECT_FLOAT_EQ(mine[k].percentage, theirs[k].percentage);
            // True for points 0 to 6 and false for point 7, the end of the course.
            EXPECT_EQ(mine[k].checkpoint, k + 1 < mine.size()) << "every joint is a checkpoint";
        }
        EXPECT_FLOAT_EQ(mine.front().position.x, line - 1.5f);
    }
    EXPECT_FLOAT_EQ(RaceOf(a)->GetCourse().PathLength(), RaceOf(b)->GetCourse().PathLength());
}

TEST_F(RaceTest, AMapThatIsNotFiveObstaclesLaysNothingOut) {
    TestPeer& a = JoinRace();
    LoadRace();
    LogLines log;
    // Four entries, six entries, five with 13, five with the start piece 0, and none. The third
    // and fourth have the right length, so only their ids can get them refused.
    const std::vector<std::vector<int32_t>> bad = {
        {2, 3, 4, 5}, {2, 3, 4, 5, 6, 7}, {2, 3, 4, 5, 13}, {0, 3, 4, 5, 6}, {}};
    for (const std::vector<int32_t>& map : bad) EXPECT_FALSE(RaceOf(a)->SpawnObstacles(map));
    // Gives a wrongly spawned piece half a second to show up; checked at once, the empty lists
    // would prove little.
    Run(0.5);
    EXPECT_EQ(log.Count("SpawnObstacles: invalid obstacle list!"), static_cast<int>(bad.size()));
    EXPECT_TRUE(Pieces(a).empty());
    EXPECT_TRUE(RaceOf(a)->GetCourse().Empty());
}

TEST_F(RaceTest, HumansTakeLinesByPlayerIndexAndBotsCountDownFromTheLast) {
    TestPeer& a = JoinRace();
    TestPeer& b = JoinRace();
    LoadRace();
    // Each peer spawns its own runner when its lines are built; the holder spawns the bots.
    RaceOf(a)->SpawnObstacles(Map);
    ASSERT_TRUE(RunUntil([&] { return Runners(a).size() == 2 && Runners(b).size() == 2; }));
    RaceOf(a)->SpawnBots(
        {Seat("user-1", false), Seat("bot-a", true), Seat("user-2", false), Seat("bot-b", true)});
    ASSERT_TRUE(RunUntil([&] { return Runners(b).size() == 4; }));
    std::map<std::string, int> lines;
    for (SeatedRunner* seated : Runners(b)) lines[seated->State().User.Str()] = seated->State().Line;
    EXPECT_EQ(lines, (std::map<std::string, int>{{"user-1", 0}, {"user-2", 1}, {"bot-a", 3}, {"bot-b", 2}}));
    // Each human runner is its peer's player object.
    net::NetworkObject* own = nullptr;
    ASSERT_TRUE(b.runner->TryGetPlayerObject(b.runner->LocalPlayer(), own));
    EXPECT_EQ(own->GetGameObject().GetComponent<SeatedRunner>()->State().User.Str(), "user-2");
    RaceOf(b)->DespawnPlayer(b.runner->LocalPlayer());
    ASSERT_TRUE(RunUntil([&] { return Runners(a).size() == 3; }));
    EXPECT_FALSE(b.runner->TryGetPlayerObject(b.runner->LocalPlayer(), own) && own);
}

TEST_F(RaceTest, PhasesFollowTheSignalsOnTheHoldersClockAndEveryPeerCountsDown) {
    TestPeer& a = JoinRace();
    TestPeer& b = JoinRace();
    LoadRace();
    GameStateController* holder = RaceOf(a);
    GameStateController* other = RaceOf(b);
    EXPECT_EQ(holder->Phase(), Phase::Waiting);

    // The start counts 3, 2, 1 on both peers and runs at the tick the timer expires.
    other->ReceivedStartSignal();
    Run(0.1);
    EXPECT_EQ(other->Phase(), Phase::Waiting) << "only the holder changes the phase";
    std::vector<int> shownHere, shownThere;
    holder->ReceivedStartSignal();
    const net::Tick started = a.runner->Tick();
    ASSERT_TRUE(RunUntil(
        [&] {
            // Only changes are noted, so the lists hold the order of values however many frames
            // each lasts. Noting comes before the return, which lets the closing 0 in on the frame
            // that ends the wait.
            if (shownHere.empty() || shownHere.back() != holder->Countdown())
                shownHere.push_back(holder->Countdown());
            if (shownThere.empty() || shownThere.back() != other->Countdown())
                shownThere.push_back(other->Countdown());
            return holder->IsRunning() && other->IsRunning();
        },
        4));
    EXPECT_EQ(shownHere, (std::vector<int>{0, 3, 2, 1, 0}));
    EXPECT_EQ(shownThere, (std::vector<int>{0, 3, 2, 1, 0}));
    EXPECT_NEAR(static_cast<double>(a.runner->Tick() - started) * a.runner->DeltaTime(), 3.0, 0.1);

    // After round 1 the second round counts down from 8.
    holder->ReceivedEndSignal(EndOfRound(1, {}));
    Run(0.1);
    EXPECT_EQ(other->Phase(), Phase::Starting);
    EXPECT_EQ(other->Countdown(), 8);
    // With the 0.1 above this is 8.1 seconds after the signal, just past the countdown of 8.
    Run(8);
    EXPECT_TRUE(other->IsRunning());

    // After round 2 the race ends, and five seconds later the holder's session closes.
    holder->ReceivedEndSignal(EndOfRound(2, {}));
    Run(0.1);
    EXPECT_TRUE(other->IsFinished());
    // 0.1 + 4.5 = 4.6 seconds, short of five; the 0.6 below makes 5.2 and passes it.
    Run(4.5);
    EXPECT_TRUE(a.runner->IsRunning());
    Run(0.6);
    EXPECT_FALSE(a.runner && a.runner->IsRunning());
}

TEST_F(RaceTest, TerminationEndsTheRaceWhenTheRunningTimerRunsOut) {
    TestPeer& a = JoinRace();
    LoadRace();
    // Terminated during the countdown: the countdown's timer is the one that ends the session.
    RaceOf(a)->ReceivedStartSignal();
    Run(1);
    RaceOf(a)->ReceivedTerminateSignal();
    EXPECT_TRUE(RaceOf(a)->IsFinished());
    // 1 + 1.8 = 2.8 seconds of the three-second countdown; 0.4 more makes 3.2, so the session
    // outlives the signal until that timer expires.
    Run(1.8);
    EXPECT_TRUE(a.runner->IsRunning());
    Run(0.4);
    EXPECT_FALSE(a.runner && a.runner->IsRunning());
}

TEST_F(RaceTest, TerminationWithoutARunningTimerEndsTheSessionAtOnce) {
    TestPeer& a = JoinRace();
    LoadRace();
    RaceOf(a)->ReceivedTerminateSignal();
    Run(0.1);
    EXPECT_FALSE(a.runner && a.runner->IsRunning());
}

TEST_F(RaceTest, TheWinnerOfRoundOneTakesTheRaceAndTheCourseAndTheOutPlayerLeaves) {
    TestPeer& a = JoinRace();
    TestPeer& b = JoinRace();
    TestPeer& c = JoinRace();
    LoadRace();
    RaceOf(a)->SpawnObstacles(Map);
    ASSERT_TRUE(RunUntil([&] { return Pieces(b).size() == 7 && Pieces(c).size() == 7; }));
    RaceOf(a)->ReceivedStartSignal();
    // Half a second past the three-second countdown, so the round is under way when its end
    // arrives.
    Run(3.5);

    // user-2 won, user-3 came second, user-1 (who holds the race) is out.
    const MatchEndMessage end = EndOfRound(1, {{"user-1", 3}, {"user-2", 1}, {"user-3", 2}});
    for (TestPeer* peer : {&a, &b, &c}) RaceOf(*peer)->ReceivedEndSignal(end);
    ASSERT_TRUE(RunUntil([&] { return RaceOf(b)->HasStateAuthority(); }, 1));
    for (net::NetworkObject* piece : Pieces(b)) EXPECT_TRUE(piece->HasStateAuthority());
    EXPECT_FALSE(RaceOf(c)->HasStateAuthority());
    // The new holder runs the second round's countdown on.
    Run(2);
    EXPECT_TRUE(a.runner->IsRunning()) << "the out player stays three seconds";
    EXPECT_EQ(RaceOf(c)->Phase(), Phase::Starting);
    Run(1.5);
    EXPECT_FALSE(a.runner && a.runner->IsRunning());
    // At least 3.5 seconds of the eight are gone, so the limit of 6 covers the rest. The out
    // player has left by now, so the countdown can only finish under the new holder.
    ASSERT_TRUE(RunUntil([&] { return RaceOf(c)->IsRunning(); }, 6));
    EXPECT_EQ(b.runner->ActivePlayers().size(), 2u);
}
