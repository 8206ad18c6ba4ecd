/*
 * Plays races against the server over the players' connections and checks the messages, ranks and
 * balances that come out. A full race goes through gathering, preparation, a first round of four,
 * a second round of two and an ending, and the tests push it along with Wait, Tick and
 * ToEarliestFinish. The op-codes checked are 1 for the preparation, 2 for the start, 3 for a
 * finish, 4 for a round's results and 5 for a race called off. Received is expected to hold only
 * what came since the previous read, so moving one such call changes what later checks see.
 */
#include "ContractFixture.hpp"
#include "tests/server/support/RaceSteps.hpp"

namespace {
class Race : public RaceSteps<ContractFixture> {};
RACER_CONTRACT_SUITE(Race);

TEST_P(Race, OneHumanAndThreeBotsFromFindMatchToTheStoredRewards) {
    Racer& a = Login("device-race-one-human");
    EXPECT_EQ(Profile(a).coin, 500);
    ASSERT_EQ(JsonField(Enter(a), {"StatusCode"}), "Ok");
    EXPECT_EQ(Profile(a).coin, 450) << "the match price is charged by the server";

    // With a single human the race waits out the gathering, and bots then take the three empty
    // seats. The human comes first in the seats, followed by the bots in the order of Bots().
    Wait(GatheringMillis());
    std::string preparation = Only(Received(a), 1);
    auto seats = Players(preparation);
    ASSERT_EQ(seats.size(), 4u);
    EXPECT_EQ(seats[0].userId, a.userId);
    EXPECT_FALSE(seats[0].bot);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_TRUE(seats[i].bot);
        EXPECT_EQ(seats[i].userId, Bots()[i - 1]);
        EXPECT_EQ(seats[i].state, "joined");
    }
    boost::json::value map = boost::json::parse(preparation).at("Map");
    EXPECT_EQ(map.at("Obstacles").as_array().size(), 5u);
    EXPECT_FALSE(map.at("CreatorName").as_string().empty());
    boost::json::value parsed = boost::json::parse(preparation);
    for (const auto& s : parsed.at("Players").as_array())
        EXPECT_FALSE(s.at("Profile").at("Name").as_string().empty());

    Ready(a, a.userId);
    // A human's client reports for the bots too. A bot that nobody reports ready counts as left
    // once the preparation runs out.
    for (size_t i = 1; i < 4; ++i) Ready(a, seats[i].userId);
    Tick();
    for (const auto& p : Players(Only(Received(a), 2))) EXPECT_TRUE(p.ready);

    // Time has to reach the shortest possible finish first; a finish that is faster than the
    // course allows is refused.
    ToEarliestFinish(preparation, RaceMatch::Round1CountdownMillis);
    Finish(a, a.userId, 20000);
    Finish(a, Bots()[0], 21000);
    Tick();
    auto round1 = Received(a);
    // Two finishes close the first round: the results come in the same tick, with two runners
    // still on the course.
    EXPECT_EQ(Ops(round1), (std::vector<int>{3, 3, 4}));
    EXPECT_EQ(Finished(round1[0].payload).rank, 1);
    EXPECT_EQ(Finished(round1[1].payload).rank, 2);
    auto results = Results(round1[2].payload);
    EXPECT_EQ(Round(round1[2].payload), 1);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(std::tie(results[0].userId, results[0].rank, results[0].finishTime),
              std::make_tuple(a.userId, 1, 20000));
    EXPECT_TRUE(results[0].rewards.empty()) << "a qualified runner is paid after the second round";
    EXPECT_EQ(results[1].userId, Bots()[0]);
    EXPECT_EQ(results[2].rank, 3);
    // Third place is out of the race, so its rewards already come with this round's results,
    // unlike those of the two who go on.
    EXPECT_EQ(results[2].rewards, (std::map<std::string, int64_t>{{"Coin", 60}, {"Gem", 1}, {"XP", 50}}));
    EXPECT_EQ(results[3].rank, 4);

    ToEarliestFinish(preparation, RaceMatch::Round2CountdownMillis);
    Finish(a, a.userId, 45000);
    Finish(a, Bots()[0], 46000);
    Tick();
    auto round2 = Received(a);
    EXPECT_EQ(Ops(round2), (std::vector<int>{3, 3, 4}));
    int round = 0;
    EXPECT_EQ(Finished(round2[0].payload, &round).rank, 1);
    EXPECT_EQ(round, 2);
    auto final = Results(round2[2].payload);
    EXPECT_EQ(Round(round2[2].payload), 2);
    ASSERT_EQ(final.size(), 2u);
    EXPECT_EQ(std::tie(final[0].userId, final[0].rank), std::make_tuple(a.userId, 1));
    EXPECT_EQ(final[0].rewards, (std::map<std::string, int64_t>{{"Coin", 200}, {"Gem", 5}, {"XP", 120}}));
    EXPECT_EQ(final[1].rank, 2);

    // 120 experience passes the first level: its rewards come on top of the match's.
    Balance after = Profile(a);
    // 450 coins were left after the price, the win adds 200 and the new level 150. The extra copy
    // of each obstacle below belongs to the level too, since the match's own rewards hold only
    // coins, gems and experience.
    EXPECT_EQ(after.coin, 450 + 200 + 150);
    EXPECT_EQ(after.gem, 60 + 5 + 2);
    EXPECT_EQ(after.xp, 120);
    EXPECT_EQ(after.level, 2);
    EXPECT_EQ(Obstacles(a), (std::map<int, int>{{1001, 3}, {1002, 3}, {1003, 2}}));

    EXPECT_EQ(Matches(), 1u) << "the clients still play out their ending";
    // The extra 100 ms take the clock past the end of the ending instead of just onto it.
    Wait(RaceMatch::EndingMillis + 100);
    EXPECT_EQ(Matches(), 0u);
}

TEST_P(Race, TwoHumansAndTwoBotsWithOneHumanOutAfterTheFirstRound) {
    Racer& a = Play("device-race-two-a");
    Racer& b = Play("device-race-two-b");
    ASSERT_EQ(a.matchId, b.matchId);
    std::string preparation = ToStart({&a, &b});
    auto seats = Players(preparation);
    ASSERT_EQ(seats.size(), 4u);
    EXPECT_EQ(std::vector<bool>({seats[0].bot, seats[1].bot, seats[2].bot, seats[3].bot}),
              std::vector<bool>({false, false, true, true}));

    ToEarliestFinish(preparation, RaceMatch::Round1CountdownMillis);
    // A bot qualifies like a human: it takes rank 1 here, and a goes on from rank 2.
    Finish(a, Bots()[0], 18000);
    Finish(a, a.userId, 19000);
    Tick();
    auto atB = Received(b);
    EXPECT_EQ(Ops(atB), (std::vector<int>{3, 3, 4}));
    // Both humans get the same sequence, although a sent both finishes.
    EXPECT_EQ(Ops(Received(a)), Ops(atB));
    auto results = Results(atB.back().payload);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].userId, Bots()[0]);
    EXPECT_EQ(results[1].userId, a.userId);
    // b never finished: ranked after the finishers, before the bot that did not either.
    EXPECT_EQ(std::tie(results[2].userId, results[2].rank), std::make_tuple(b.userId, 3));
    EXPECT_EQ(results[2].rewards.at("Coin"), 60);
    Balance out = Profile(b);
    // The price left 450 coins, and third place adds 60 coins, 1 gem and 50 experience. That is
    // too little for the next level, so no level reward is mixed in.
    EXPECT_EQ(std::tie(out.coin, out.gem, out.xp, out.level), std::make_tuple(450 + 60, 61, 50, 1));
    EXPECT_EQ(Profile(a).coin, 450) << "a races on and is paid at the end";

    ToEarliestFinish(preparation, RaceMatch::Round2CountdownMillis);
    Finish(b, b.userId, 40000);  // out of the race: refused
    Finish(a, a.userId, 40000);
    Finish(a, Bots()[0], 41000);
    Tick();
    auto final = Results(Only(Received(a), 4));
    ASSERT_EQ(final.size(), 2u);
    // This also shows that b's finish did not count: it had the same time and was sent first, so
    // in a tie b would have been placed ahead of a.
    EXPECT_EQ(std::tie(final[0].userId, final[0].rank), std::make_tuple(a.userId, 1));
    EXPECT_EQ(Profile(a).coin, 450 + 200 + 150);
}

TEST_P(Race, AHumanLeavingDuringTheFirstRoundIsRankedLastAndEarnsNothing) {
    Racer& a = Play("device-race-leave-a");
    Racer& b = Play("device-race-leave-b");
    std::string preparation = ToStart({&a, &b});
    // b leaves after the start, which is worse than being slow: a human who stays but does not
    // finish ranks ahead of an unfinished bot, while one who left ranks behind it.
    Leave(b);
    ToEarliestFinish(preparation, RaceMatch::Round1CountdownMillis);
    Finish(a, a.userId, 18000);
    Finish(a, Bots()[1], 18500);
    Tick();
    auto results = Results(Only(Received(a), 4));
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(std::tie(results[3].userId, results[3].state, results[3].rank),
              std::make_tuple(b.userId, std::string("left"), 4));
    EXPECT_TRUE(results[3].rewards.empty());
    EXPECT_EQ(Profile(b).coin, 450) << "no refund once the race ran";

    // The last human gone: the race ends at once and leaves the registry.
    Leave(a);
    EXPECT_EQ(Matches(), 0u);
}

TEST_P(Race, OneHumanLeavingLeavesTheRaceToTheOthers) {
    Racer& a = Play("device-race-alone-a");
    Racer& b = Play("device-race-alone-b");
    ToStart({&a, &b});
    Leave(a);
    Tick();
    // One human leaving must neither call the race off (5) nor close the round (4), so b receives
    // nothing.
    EXPECT_EQ(Ops(Received(b)), std::vector<int>{}) << "b still races";
    Leave(b);
    EXPECT_EQ(Matches(), 0u);
}

TEST_P(Race, NobodyReadyTerminatesAndRefunds) {
    Racer& a = Play("device-race-idle");
    EXPECT_EQ(Profile(a).coin, 450);
    Wait(GatheringMillis());
    EXPECT_EQ(Ops(Received(a)), std::vector<int>{1});
    // The preparation runs out with nobody ready, so the race is called off instead of started,
    // and the price of 50 comes back.
    Wait(PreparationMillis() + 100);
    EXPECT_EQ(Ops(Received(a)), std::vector<int>{5});
    EXPECT_EQ(Profile(a).coin, 500);
    EXPECT_EQ(Matches(), 0u);
}

TEST_P(Race, UnreadyRunnersAreTreatedAsLeft) {
    Racer& a = Play("device-race-half-a");
    Racer& b = Play("device-race-half-b");
    Wait(GatheringMillis());
    auto seats = Players(Only(Received(a), 1));
    Ready(a, a.userId);
    Ready(b, seats[2].userId);  // b takes one bot and never reports itself
    Wait(PreparationMillis() + 100);
    auto started = Players(Only(Received(a), 2));
    ASSERT_EQ(started.size(), 4u);
    std::vector<std::string> states;
    for (const auto& s : started) states.push_back(s.state + (s.ready ? "+ready" : ""));
    // The seats are a, b and two bots. The bot that b reported stays in although b itself is out;
    // the last bot was reported by nobody and is out as well.
    EXPECT_EQ(states, (std::vector<std::string>{"joined+ready", "left", "joined+ready", "left"}));
    EXPECT_EQ(Profile(b).coin, 450) << "the race started: the price stays paid";
}

TEST_P(Race, ImpossibleForeignAndRepeatedFinishesAreRefused) {
    Racer& a = Play("device-race-cheat-a");
    Racer& b = Play("device-race-cheat-b");
    std::string preparation = ToStart({&a, &b});
    Finish(a, a.userId, 1);  // faster than the course allows
    Tick();
    EXPECT_EQ(Ops(Received(a)), std::vector<int>{});

    ToEarliestFinish(preparation, RaceMatch::Round1CountdownMillis);
    // By now a proper finish would count, so silence means that the message itself was refused.
    // a's own finish further down then shows that the race still accepts good ones.
    Finish(b, a.userId, 18000);                           // someone else's runner
    Finish(b, Bots()[0], 18000);                          // a bot that a runs
    Send(b, 7, "{}");                                     // no such op-code
    Send(b, 102, "{broken");                              // not a finish record
    Send(b, 101, R"({"UserId":")" + b.userId + R"("})");  // ready again in mid-race
    Tick();
    EXPECT_EQ(Ops(Received(a)), std::vector<int>{});

    Finish(a, a.userId, 18000);
    Finish(a, a.userId, 17000);  // once per runner
    Tick();
    auto seen = Received(a);
    // One op 3 and no op 4: had the repeated report counted as a second finisher, the round would
    // have closed. Had it replaced the first, the time below would read 17000.
    ASSERT_EQ(Ops(seen), std::vector<int>{3});
    EXPECT_EQ(Finished(seen[0].payload).finishTime, 18000);
    EXPECT_EQ(Matches(), 1u) << "nothing of that ended the match";
}

TEST_P(Race, RanksFollowReportedTimesAndTiesGoToTheEarlierArrival) {
    Racer& a = Play("device-race-ties-a");
    std::string preparation = ToStart({&a});
    ToEarliestFinish(preparation, RaceMatch::Round1CountdownMillis);
    Finish(a, Bots()[0], 20000);
    Tick();
    Finish(a, a.userId, 19500);  // later, but faster
    Tick();
    auto seen = Received(a);
    // Two finishers give three announcements. The bot is first announced at rank 1; then a's 19500
    // beats its 20000, and the bot is announced again at rank 2. An announced rank is therefore
    // provisional until the results arrive.
    ASSERT_EQ(Ops(seen), (std::vector<int>{3, 3, 3, 4}));
    std::vector<std::pair<std::string, int>> announced;
    for (size_t i = 0; i < 3; ++i)
        announced.emplace_back(Finished(seen[i].payload).userId, Finished(seen[i].payload).rank);
    EXPECT_EQ(announced,
              (std::vector<std::pair<std::string, int>>{{Bots()[0], 1}, {a.userId, 1}, {Bots()[0], 2}}));
    auto results = Results(seen[3].payload);
    EXPECT_EQ(std::tie(results[0].userId, results[1].userId), std::make_tuple(a.userId, Bots()[0]));

    ToEarliestFinish(preparation, RaceMatch::Round2CountdownMillis);
    // Both reports are sent within one tick, so the order of arrival has to hold inside a tick as
    // well, not just from one tick to the next.
    Finish(a, Bots()[0], 40000);
    Finish(a, a.userId, 40000);
    Tick();
    auto final = Results(Only(Received(a), 4));
    EXPECT_EQ(std::tie(final[0].userId, final[0].rank, final[1].userId, final[1].rank),
              std::make_tuple(Bots()[0], 1, a.userId, 2));
}

TEST_P(Race, FinishesAreJudgedByTheirArrivalOnTheServersClock) {
    // a finishes first and honestly; b's finish reaches the server a little later, claiming a
    // time of its own; a bot of a's finishes two seconds after a.
    struct Case {
        const char* what;
        int64_t bArrivesAfter;
        bool bReportsZero;
        int64_t bReportedVersusA;        // b's reported time minus a's
        std::vector<std::string> order;  // the first two of round 1, by letter
        int bRank;
    };
    // Measured from a's arrival: in the second case b comes 1000 ms later and claims 400 ms less,
    // a gap of 1400 ms between claim and arrival, and is placed behind a. In the third the gap is
    // 200 + 300 = 500 ms, and b's claim wins. A reported zero is not counted at all, so the bot
    // takes second place and b is third, the first of the unfinished.
    const Case cases[] = {
        {"a second late claiming no time at all", 1000, true, 0, {"a", "bot"}, 3},
        {"a second late claiming to be faster", 1000, false, -400, {"a", "b"}, 2},
        {"a slower connection carrying a faster finish", 200, false, -300, {"b", "a"}, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh device ids keep seats and balances of one case out of the next.
        std::string tag = std::to_string(++n);
        Racer& a = Play("device-judge-a-" + tag);
        Racer& b = Play("device-judge-b-" + tag);
        std::string preparation = ToStart({&a, &b});
        const std::string bot = Bots()[0];
        ToEarliestFinish(preparation, RaceMatch::Round1CountdownMillis);
        // The race session started with the preparation, a tick before the start.
        int64_t aTime = 1000 / RaceMatch::TickRate + RaceMatch::Round1CountdownMillis + Shortest(preparation);
        Finish(a, a.userId, aTime);
        Wait(c.bArrivesAfter);
        Finish(b, b.userId, c.bReportsZero ? 0 : aTime + c.bReportedVersusA);
        // Puts the bot's arrival two seconds after a's in every case: 1000 + 1000 or 200 + 1800.
        // Where b was refused, the bot is the second finisher and closes the round; where b
        // counted, the round already has its two.
        Wait(2000 - c.bArrivesAfter);
        Finish(a, bot, aTime + 2000);
        Tick();
        // User ids differ from case to case, so they are turned into the letters that the table of
        // cases uses.
        std::map<std::string, std::string> letter{{a.userId, "a"}, {b.userId, "b"}, {bot, "bot"}};
        auto seen = Received(a);
        std::vector<std::string> announced;
        for (const auto& d : seen)
            if (d.op == 3) announced.push_back(letter[Finished(d.payload).userId]);
        if (c.bReportsZero) {
            EXPECT_EQ(std::count(announced.begin(), announced.end(), "b"), 0) << "b's finish is refused";
        }
        auto results = Results(Only(seen, 4));
        ASSERT_EQ(results.size(), 4u);
        EXPECT_EQ((std::vector<std::string>{letter[results[0].userId], letter[results[1].userId]}), c.order);
        auto bResult =
            std::find_if(results.begin(), results.end(), [&](const Seen& r) { return r.userId == b.userId; });
        // Has to be an ASSERT: bResult is dereferenced next, and an EXPECT would carry on with the
        // end iterator.
        ASSERT_NE(bResult, results.end());
        EXPECT_EQ(bResult->rank, c.bRank);
        // With both humans gone the race ends, so the next case does not meet this one's match.
        Leave(a);
        Leave(b);
    }
}

TEST_P(Race, TheRoundEndsWhenItsTimeRunsOut) {
    Racer& a = Play("device-race-slow");
    std::string preparation = ToStart({&a});
    ToEarliestFinish(preparation, RaceMatch::Round1CountdownMillis);
    Finish(a, Bots()[2], 30000);
    // One finisher does not close the round, so only its time limit can; a still goes on to the
    // second round, as the best of the unfinished.
    Wait(GameMillis());
    auto seen = Received(a);
    EXPECT_EQ(Ops(seen), (std::vector<int>{3, 4}));
    auto results = Results(seen.back().payload);
    EXPECT_EQ(results[0].userId, Bots()[2]);
    EXPECT_EQ(std::tie(results[1].userId, results[1].rank), std::make_tuple(a.userId, 2))
        << "unfinished, after the finisher";
    Finish(a, a.userId, 200000);  // past the round's limit
    Wait(RaceMatch::Round2CountdownMillis + GameMillis() + 100);
    auto final = Results(Only(Received(a), 4));
    // A finish time of 0 means that no finish was counted: the late report was refused, and the
    // second round still closed on time and sent its results.
    EXPECT_EQ(final[0].finishTime, 0);
}

TEST_P(Race, FindMatchChargesSeatsAndRefuses) {
    Racer& a = Login("device-find-a");
    Enter(a);
    EXPECT_EQ(JsonField(Call(a, "find_match"), {"Data", "MatchId"}), a.matchId) << "seated: the same match";
    EXPECT_EQ(Profile(a).coin, 450) << "and no second charge";

    std::vector<Racer*> more;
    // a already holds one seat, so the first three fill the race and the fourth is sent to
    // another. The vector only points at racers that Play returns by reference; it does not own
    // them.
    for (int i = 0; i < 4; ++i) more.push_back(&Play("device-find-" + std::to_string(i)));
    EXPECT_EQ(more[2]->matchId, a.matchId);
    EXPECT_NE(more[3]->matchId, a.matchId) << "four seats at most";

    // Four humans present: no need to wait for the gathering to end.
    Tick();
    auto seats = Players(Only(Received(a), 1));
    for (const auto& s : seats) EXPECT_FALSE(s.bot);
}

TEST_P(Race, LeavingWhileGatheringRefundsAndEmptyMatchesGo) {
    Racer& a = Play("device-gather-a");
    // Neither the refund nor the removal may wait for the gathering to run out, so no Wait comes
    // before the checks.
    Leave(a);
    EXPECT_EQ(Profile(a).coin, 500);
    EXPECT_EQ(Matches(), 0u);

    // Seated but never joined: refunded when the gathering ends.
    Racer& b = Login("device-gather-b");
    Call(b, "find_match");
    EXPECT_EQ(Profile(b).coin, 450);
    // When the gathering ends with no human present, the match is dropped instead of being filled
    // with bots.
    Wait(GatheringMillis());
    EXPECT_EQ(Profile(b).coin, 500);
    EXPECT_EQ(Matches(), 0u);
}

TEST_P(Race, AHumanLeavingBeforeTheStartIsRefundedWhileTheOthersRace) {
    Racer& a = Play("device-prepared-a");
    Racer& b = Play("device-prepared-b");
    Wait(GatheringMillis());
    auto seats = Players(Only(Received(a), 1));
    Leave(b);
    EXPECT_EQ(Profile(b).coin, 500) << "nobody has raced yet";
    Ready(a, a.userId);
    // seats was read before b left and still lists b, so only the bots are picked from it. With
    // everyone who remains ready, one Tick starts the race and the preparation need not run out.
    for (const auto& s : seats)
        if (s.bot) Ready(a, s.userId);
    Tick();
    EXPECT_EQ(Ops(Received(a)), std::vector<int>{2});
    EXPECT_EQ(Profile(a).coin, 450) << "the one who raced pays";
    // b was refunded on leaving; a second refund at the start would show here as 550.
    EXPECT_EQ(Profile(b).coin, 500) << "and the refund is given once";
    Leave(a);
}

TEST_P(Race, OnlyASeatedHumanStillInTheRaceIsSeatedForItsSession) {
    Racer& a = Play("device-seated-a");
    Racer& b = Play("device-seated-b");
    auto seated = [&](const std::string& matchId, const std::string& userId) {
        return Seated(matchId, userId);
    };
    EXPECT_TRUE(seated(a.matchId, a.userId)) << "seated from find_match on";
    EXPECT_TRUE(seated(a.matchId, b.userId));
    EXPECT_FALSE(seated(a.matchId + "x", a.userId)) << "not in another match";
    Wait(GatheringMillis());
    auto seats = Players(Only(Received(a), 1));
    EXPECT_FALSE(seated(a.matchId, seats[2].userId)) << "a bot is nobody's to join as";
    // Only a reports ready. b keeps its connection open, so losing the seat below comes from the
    // missing report and not from a leave.
    Ready(a, a.userId);
    Wait(PreparationMillis() + 100);
    EXPECT_TRUE(seated(a.matchId, a.userId));
    EXPECT_FALSE(seated(a.matchId, b.userId)) << "b never reported ready and counts as left";
    Leave(a);
    Tick();
    // b was already out and bots do not keep a race going, so a's leave ends it and a's seat goes
    // with it.
    EXPECT_FALSE(seated(a.matchId, a.userId)) << "the race is over";
}
}  // namespace

namespace {
TEST_P(Race, AServerStoppedBeforeTheRaceStartsGivesThePriceBack) {
    Racer& a = Play("device-restart-a");
    Racer& b = Login("device-restart-b");
    // b has no connection to the match that could close, so its refund has to come from the stop
    // or the new start, not from a leave.
    Call(b, "find_match");  // seated, never joined
    EXPECT_EQ(Profile(a).coin, 450);
    EXPECT_EQ(Profile(b).coin, 450);
    a.socket.reset();
    Restart();
    EXPECT_EQ(Profile(a).coin, 500);
    EXPECT_EQ(Profile(b).coin, 500);
    EXPECT_EQ(Matches(), 0u);
    Racer& c = Play("device-restart-c");
    EXPECT_NE(c.matchId, a.matchId) << "a new race after the restart";
}

TEST_P(Race, AKilledServerGivesThePricesOfRacesThatNeverStartedBackAtItsNextStart) {
    Racer& a = Login("device-killed-a");
    Call(a, "find_match");
    EXPECT_EQ(Profile(a).coin, 450);
    if (!server->KillAndStart()) GTEST_SKIP() << "racer-server is killed as a process in tests/server/app";
    // The server was started anew, so the port is read again and a new session is fetched. The
    // same device id leads back to the same account, where the price must have been returned.
    port = server->Port();
    TestHttp http(port);
    a.token = JsonField(http.AuthenticateDevice(a.deviceId).body, {"token"});
    EXPECT_EQ(Profile(a).coin, 500);
    // The unstarted match is gone after the kill, so the 500 above can only rest on data stored
    // before it.
    EXPECT_EQ(Matches(), 0u);
    EXPECT_EQ(Status(Call(a, "find_match")), "Ok") << "and plays again";
    EXPECT_EQ(Profile(a).coin, 450);
}
}  // namespace
