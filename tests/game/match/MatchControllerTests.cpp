/*
 * Plays the client's match flow from the play button to the race, or back to the menu, against a
 * server running in the same process. Each test first calls ReachMainMenu, which builds the
 * application and the server. Some tests then use the server's own matchmaking; those that need
 * exact messages call ScriptTheMatches before PlayAndJoin, because it replaces the find_match call
 * that the search makes. Client state is read through Match, Forms and Game, while ServerProfile
 * asks the server for its side. Time is virtual: server messages and timers move on only while
 * frames run, so the durations are margins in simulated seconds, not real waits.
 */
#include <fmt/format.h>

#include "engine/net/NetworkObject.hpp"
#include "engine/ui/Image.hpp"
#include "game/race/GameStateController.hpp"
#include "game/ui/forms/ErrorPopup.hpp"
#include "game/ui/forms/MainMenu.hpp"
#include "game/ui/forms/MatchmakingScreen.hpp"
#include "tests/game/match/MatchFixture.hpp"

namespace {
using State = MatchController::MatchState;
}  // namespace

TEST_F(MatchTest, PlayFromTheMainMenuFillsTheMatchWithThreeBotsAndShowsTheMapsObstacles) {
    ReachMainMenu();
    // Taken before the play click, so that the later comparisons measure exactly what the search
    // charged.
    const int coins = LocalCoins();
    const int price = Game().Config->General->MatchCost->Amount;
    const float preparation = static_cast<float>(Game().Config->General->MatchPhasePreparationLength);
    const std::string self = NakamaHub::Instance->GetUserId();
    PlayAndJoin();

    EXPECT_TRUE(Forms().IsFormOpen(FormId::Matchmaking));
    EXPECT_FALSE(Forms().IsFormOpen(FormId::Main));
    EXPECT_EQ(Match().State(), State::Matchmaking);
    EXPECT_FALSE(Match().MatchId().empty());
    // The timer already runs when PlayAndJoin returns, hence the tolerance of one second instead
    // of an exact match.
    EXPECT_NEAR(Match().Timer(), preparation + MatchController::PreparationGraceSeconds, 1);
    EXPECT_EQ(Platform::Screen().SleepTimeout(), -1) << "the screen stays on during a match";
    EXPECT_EQ(LocalCoins(), coins - price);
    EXPECT_EQ(ServerProfile()->Coin, coins - price) << "the price is charged once, alike on both sides";
    ASSERT_EQ(Match().Players().size(), 1u);
    EXPECT_EQ(Match().Players().at(self).ColorIndex, 0);
    app->RunFor(0.6);
    EXPECT_EQ(Text(FormId::Matchmaking, Counter), "1 / 4");
    // rfind with position 0 can match only at the very beginning, so it gives 0 for a prefix and
    // npos otherwise. Whatever the screen appends after the looked-up text is left unchecked.
    EXPECT_EQ(
        Text(FormId::Matchmaking, Description).rfind(Forms().GetText("matchmaking_waiting_text_3_remain"), 0),
        0u);
    EXPECT_FALSE(Shown(FormId::Matchmaking, "Group/SafeArea/Obstacles"));
    EXPECT_EQ(LineUpShown(), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(BodyColor(LineUp(0)), Match().GetColor(0));

    // The gathering ends: bots take the free seats and the course is known.
    ASSERT_TRUE(RunUntil([&] { return Match().State() == State::Start; }, 10));
    EXPECT_EQ(Match().Timer(), 0);
    // The pointers are asserted, not merely expected, because the lines below dereference them and
    // a null would crash the whole test run.
    ASSERT_TRUE(Match().MatchData() && Match().MatchData()->Players && Match().MatchData()->Map);
    // This refers into the controller's own match data, as does the obstacle list below, so both
    // are read before LeaveMatch at the end of the test.
    const auto& seats = *Match().MatchData()->Players;
    ASSERT_EQ(seats.size(), 4u);
    std::vector<int> colours;
    for (const MatchPresenceProfile& seat : seats)
        colours.push_back(Match().Players().at(UserIdOf(seat)).ColorIndex);
    EXPECT_EQ(colours, (std::vector<int>{0, 1, 2, 3})) << "the player first, then the bots in seat order";
    EXPECT_EQ(UserIdOf(seats[0]), self);
    EXPECT_TRUE(Match().StartingRaceSession());
    app->RunFor(0.1);
    EXPECT_EQ(LineUpShown(), (std::vector<bool>{true, true, true, true}));
    // Slot i of the line-up wears colour i, which ties the characters on show to the colour
    // indexes checked above.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(BodyColor(LineUp(i)), Match().GetColor(i)) << i;

    // The race session starts meanwhile, and the screen says so over the map's obstacles.
    ASSERT_TRUE(RunUntil(
        [&] {
            return Text(FormId::Matchmaking, Description).rfind(Forms().GetText("matchmaking_all_done"), 0) ==
                   0;
        },
        4));
    EXPECT_EQ(Text(FormId::Matchmaking, Counter), "4 / 4");
    ASSERT_TRUE(Shown(FormId::Matchmaking, "Group/SafeArea/Obstacles"));
    const auto& obstacles = *Match().MatchData()->Map->Obstacles;
    ASSERT_EQ(obstacles.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        auto& icon = *At(FormId::Matchmaking, fmt::format("Group/SafeArea/Obstacles/{0}/Icon", i))
                          .GetComponent<Image>();
        // The map carries plain indexes, while icons and course pieces are keyed by the index plus
        // 999: an entry of 3 shows the icon for 1002 and is laid out as Obstacle_1002.
        EXPECT_EQ(icon.SpriteName(), Forms().GetObstacleIcon(obstacles[i] + 999)) << i;
    }
    // Then the race scene takes the line-up's place and its race object closes the screen (how
    // the icons come in is the screen's own test).
    ASSERT_TRUE(RunUntil([&] { return !Forms().IsFormOpen(FormId::Matchmaking); }, 4));
    // Asserted before the next wait, whose predicate calls through Instance without a null check.
    ASSERT_TRUE(GameStateController::Instance) << "the race scene's race object";
    // The race lays the map's course out in the session and joins the pieces' lanes.
    ASSERT_TRUE(RunUntil([&] { return !GameStateController::Instance->GetCourse().Empty(); }, 2));
    std::vector<std::string> course;
    // The pieces are compared by name and in order, so the start, the five obstacles in map order
    // and the finish must give exactly seven names.
    for (const net::NetworkObject* piece : GameStateController::Instance->Obstacles())
        course.push_back(piece->GetGameObject().Name());
    std::vector<std::string> expected = {"StartPart"};
    for (int index : obstacles) expected.push_back(fmt::format("Obstacle_{}", index + 999));
    expected.push_back("FinishPart");
    EXPECT_EQ(course, expected);

    // The player's runner and the three bots stand at the start, each on its line, and report
    // ready: the server starts the race, which counts down and runs. The price stays paid.
    ASSERT_TRUE(RunUntil([&] { return Runners().size() == 4; }, 2));
    // Keyed by user id because Runners walks the scenes root by root and takes human players
    // before bots within a root, so its order says nothing about seats.
    std::map<std::string, int> lines;
    for (const Seat& runner : Runners()) lines[runner.userId] = runner.line;
    EXPECT_EQ(lines.at(self), 0);
    EXPECT_EQ(lines.at(UserIdOf(seats[1])), 3) << "bots count down from the last line";
    EXPECT_EQ(lines.at(UserIdOf(seats[3])), 1);
    ASSERT_TRUE(RunUntil([&] { return GameStateController::Instance->Countdown() == 3; }, preparation + 5))
        << "every runner reported ready, so the server started the race";
    EXPECT_EQ(Match().State(), State::Round1);
    // The countdown was just seen at 3, so three seconds and a small margin must be enough for the
    // race to run.
    ASSERT_TRUE(RunUntil([&] { return GameStateController::Instance->IsRunning(); }, 3.1));
    EXPECT_EQ(LocalCoins(), coins - price);
    EXPECT_EQ(ServerProfile()->Coin, coins - price);

    // Leaving now goes back to the menu without the price: the race had started.
    Match().LeaveMatch();
    // The open menu alone is not enough: the loading screen may still be up over it, so the wait
    // ends only when that has closed too.
    ASSERT_TRUE(RunUntil(
        [&] { return Forms().IsFormOpen(FormId::Main) && !Forms().IsFormOpen(FormId::Loading); }, 5));
    EXPECT_EQ(Match().State(), State::None);
    // The value of -1 held during the match must not outlive it.
    EXPECT_EQ(Platform::Screen().SleepTimeout(), -2);
    EXPECT_EQ(LocalCoins(), coins - price);
}

TEST_F(MatchTest, TwoClientsInOneProcessMeetInOneMatchWithTwoBots) {
    ReachMainMenu();
    OtherPlayer& other = AddPlayer("device-the-other-player");
    // Logging in takes several round trips that use up virtual time. Doing it before PlayAndJoin
    // keeps them out of the gathering, which is already running when Enter is called.
    ASSERT_TRUE(other.Login());
    PlayAndJoin();
    ASSERT_TRUE(other.Enter());
    EXPECT_EQ(other.matchId, Match().MatchId()) << "the gathering race takes the second player";
    // Enter returns once the other client's own join is answered. This client hears of it through
    // a separate presence event, so it has to be waited for.
    ASSERT_TRUE(RunUntil([&] { return Match().Players().size() == 2; }, 2));
    EXPECT_EQ(Match().Players().at(other.UserId()).ColorIndex, 1);
    app->RunFor(0.1);
    EXPECT_EQ(Text(FormId::Matchmaking, Counter), "2 / 4");
    EXPECT_EQ(
        Text(FormId::Matchmaking, Description).rfind(Forms().GetText("matchmaking_waiting_text_2_remain"), 0),
        0u);
    EXPECT_EQ(LineUpShown(), (std::vector<bool>{true, true, false, false}));

    ASSERT_TRUE(RunUntil([&] { return Match().State() == State::Start; }, 10));
    const auto& seats = *Match().MatchData()->Players;
    ASSERT_EQ(seats.size(), 4u);
    // Pairs the bot flag with the colour for each seat, so one comparison covers both that the
    // humans sit before the bots and that colours follow the seats.
    std::vector<std::pair<bool, int>> seen;
    for (const MatchPresenceProfile& seat : seats)
        seen.emplace_back(seat.Bot, Match().Players().at(UserIdOf(seat)).ColorIndex);
    EXPECT_EQ(seen, (std::vector<std::pair<bool, int>>{{false, 0}, {false, 1}, {true, 2}, {true, 3}}));
    // Both clients got the same course.
    auto theirs = std::find_if(other.states.begin(), other.states.end(),
                               [](const MatchState& s) { return s.opCode == 1; });
    // Op-code 1 is the preparation. The other client has no match controller and merely keeps the
    // raw messages, so the JSON is read here by hand.
    ASSERT_NE(theirs, other.states.end());
    auto read = json::Read<MatchStartMessage>(theirs->data);
    // Three things can be missing: the parse may fail, the message may be null, and the map may be
    // absent.
    ASSERT_TRUE(read && *read && (*read)->Map);
    EXPECT_EQ(*(*read)->Map->Obstacles, *Match().MatchData()->Map->Obstacles);
}

TEST_F(MatchTest, ColoursGoByArrivalAndALeaversColourGoesToTheNextToJoin) {
    ReachMainMenu();
    // Plain pointers stay valid while more players are added, because the fixture holds each one
    // through its own unique_ptr and growing its list does not move them.
    std::vector<OtherPlayer*> players;
    for (const char* device : {"device-colour-a", "device-colour-b", "device-colour-c"}) {
        players.push_back(&AddPlayer(device));
        ASSERT_TRUE(players.back()->Login());
    }
    PlayAndJoin();
    // Gives -1 for someone who is not in the match, a value that no colour index takes, so absence
    // and colour can be checked the same way.
    auto colourOf = [&](OtherPlayer& p) {
        auto entry = Match().Players().find(p.UserId());
        return entry == Match().Players().end() ? -1 : entry->second.ColorIndex;
    };
    // Each Enter waits for its join to finish before the next begins, which fixes the order of
    // arrival and with it the colours 1 and 2.
    ASSERT_TRUE(players[0]->Enter());
    ASSERT_TRUE(players[1]->Enter());
    ASSERT_TRUE(RunUntil([&] { return Match().Players().size() == 3; }, 2));
    EXPECT_EQ(colourOf(*players[0]), 1);
    EXPECT_EQ(colourOf(*players[1]), 2);
    // A baseline for the character that stays. Were the whole line-up set up afresh when someone
    // leaves, its trigger count would go up.
    const int firstMoves = AnimatorOf(1).TriggerCount();

    players[1]->Leave();
    ASSERT_TRUE(RunUntil([&] { return Match().Players().size() == 2; }, 2));
    EXPECT_EQ(colourOf(*players[1]), -1);
    EXPECT_EQ(LineUpShown(), (std::vector<bool>{true, true, false, false}))
        << "only the leaver's character goes";
    EXPECT_EQ(AnimatorOf(1).TriggerCount(), firstMoves) << "the others keep their move";

    ASSERT_TRUE(players[2]->Enter());
    ASSERT_TRUE(RunUntil([&] { return Match().Players().size() == 3; }, 2));
    // Colours 0 and 1 are still held by the local player and the first to join, so 2 is the lowest
    // one free.
    EXPECT_EQ(colourOf(*players[2]), 2) << "the freed colour";
    // Still gathering, so the seats were refilled by players and not by the bots that come at the
    // end of this phase.
    EXPECT_EQ(Match().State(), State::Matchmaking);
}

TEST_F(MatchTest, ColourRulesOfPresenceEvents) {
    ReachMainMenu();
    // The scripted match sends nothing unasked, so no bots arrive to disturb the participants
    // while the presence events are made up by hand.
    ScriptTheMatches();
    PlayAndJoin();
    const std::string self = NakamaHub::Instance->GetUserId();
    struct Step {
        const char* what;
        std::vector<std::string> joins, leaves;
        std::map<std::string, int> colours;  // every participant afterwards
    };
    // The rows build on one another: each expects the participants left by the row before. With
    // all four colours taken, u4 falls back to 0 and shares it with the local player. When u2 and
    // u4 leave, 0 is still held, so u5 gets 2, the only colour nobody has.
    const std::vector<Step> steps = {
        {"alone", {}, {}, {{self, 0}}},
        {"three others by arrival", {"u1", "u2"}, {}, {{self, 0}, {"u1", 1}, {"u2", 2}}},
        {"the third other", {"u3"}, {}, {{self, 0}, {"u1", 1}, {"u2", 2}, {"u3", 3}}},
        {"a fifth distinct user", {"u4"}, {}, {{self, 0}, {"u1", 1}, {"u2", 2}, {"u3", 3}, {"u4", 0}}},
        {"leavers free their colours", {}, {"u2", "u4"}, {{self, 0}, {"u1", 1}, {"u3", 3}}},
        {"the next one takes the freed colour", {"u5"}, {}, {{self, 0}, {"u1", 1}, {"u3", 3}, {"u5", 2}}},
        {"a repeated join keeps its colour", {"u1", self}, {}, {{self, 0}, {"u1", 1}, {"u3", 3}, {"u5", 2}}},
    };
    for (const Step& step : steps) {
        // The first row has no event and checks the state right after joining.
        if (!step.joins.empty() || !step.leaves.empty()) Presence(step.joins, step.leaves);
        // Comparing whole maps also catches a participant who should have gone, not just a wrong
        // colour.
        std::map<std::string, int> colours;
        for (const auto& [id, info] : Match().Players()) colours[id] = info.ColorIndex;
        EXPECT_EQ(colours, step.colours) << step.what;
    }
}

TEST_F(MatchTest, TheSearchGivesUpWhenThePreparationNeverComes) {
    ReachMainMenu();
    ScriptTheMatches();
    // The scripted find_match charges nothing on the server, so the price is followed on the
    // client's count alone.
    const int coins = LocalCoins();
    PlayAndJoin();
    // The same sum that the match timer starts from, so the search should end just after this many
    // seconds.
    const float wait = static_cast<float>(Game().Config->General->MatchPhasePreparationLength) +
                       MatchController::PreparationGraceSeconds;

    // What the runners send reaches the match while there is one.
    Match().SendMatchState(MatchOpCode::ClientReadyOpCode, R"({"UserId":"u","Index":3})");
    // The scripted match ticks ten times a second and stores incoming messages on a tick, so 0.3
    // seconds leaves room for the trip and the next tick.
    app->RunFor(0.3);
    ASSERT_EQ(script->received.size(), 1u);
    // Compared as a bare number, which pins the value that ClientReadyOpCode has on the wire.
    EXPECT_EQ(script->received[0].opCode, 101);
    EXPECT_EQ(script->received[0].data, R"({"UserId":"u","Index":3})");

    // With the 0.3 seconds already run this stops 1.2 seconds short of the full wait, and the next
    // 1.5 seconds end 0.3 past it. The two checks so bracket the moment of giving up.
    app->RunFor(wait - 1.5);
    EXPECT_EQ(Match().State(), State::Matchmaking);
    EXPECT_TRUE(Forms().IsFormOpen(FormId::Matchmaking));
    app->RunFor(1.5);
    EXPECT_EQ(Match().State(), State::None);
    EXPECT_FALSE(Forms().IsFormOpen(FormId::Matchmaking));
    EXPECT_TRUE(Forms().IsFormOpen(FormId::Main));
    EXPECT_EQ(MenuNotice(), Forms().GetText(MatchController::CancelledNotice));
    EXPECT_EQ(LocalCoins(), coins) << "the price comes back";

    Match().SendMatchState(MatchOpCode::ClientFinishOpCode, R"({"UserId":"u","Time":1})");
    app->RunFor(0.3);
    // The count stays at the one message from before, which shows that the second send never
    // reached the server.
    EXPECT_EQ(script->received.size(), 1u) << "nothing is sent without a match";
}

TEST_F(MatchTest, AFailedSearchReturnsToTheMainMenuAndSaysWhy) {
    ReachMainMenu();
    const int coins = ServerProfile()->Coin;
    struct Case {
        const char* what;
        RpcResult answer;
        const char* notice;  // null: the price notice
    };
    // The first three cases fail on the answer to find_match itself. The fourth gets a usable
    // answer but then fails to join the match it names. The last one is told apart from the others
    // by its status code and leads to the price notice.
    const std::vector<Case> cases = {
        {"refused", RpcResult::Ok(R"({"StatusCode":"BadRequest"})"), MatchController::FailedNotice},
        {"a server error", RpcResult::Fail(13, "Internal server error"), MatchController::FailedNotice},
        {"no match id", RpcResult::Ok(R"({"StatusCode":"Ok","Data":{}})"), MatchController::FailedNotice},
        {"a match that is not there",
         RpcResult::Ok(
             R"({"StatusCode":"Ok","Data":{"MatchId":"0f8b6c1e-2a4d-4f7b-9e3c-5d6a7b8c9d0e.racer"}})"),
         MatchController::FailedNotice},
        {"too few coins on the server", RpcResult::Ok(R"({"StatusCode":"NotEnoughCoin"})"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server->Nakama().Rpcs().Register(
            "find_match", [answer = c.answer](const RpcContext&, const std::string&) { return answer; });
        // The client believes it has more than the server says.
        Game().Profile->Coin = coins + 1000;
        // The balance was written straight into the profile, so the menu is told to show it.
        // Setting it on each pass also gives all cases the same start, whatever the one before
        // left behind.
        Forms().GetForm<MainMenu>(FormId::Main)->UpdateCurrencies();
        ASSERT_EQ(Click(FormId::Main, "Group/SafeArea/Play"), ClickResult::Clicked);
        // The opening of the search screen must be seen first. The menu is still open right after
        // the click, so waiting for it alone could succeed before the search had even begun.
        ASSERT_TRUE(RunUntil([&] { return Forms().IsFormOpen(FormId::Matchmaking); }, 2));
        ASSERT_TRUE(RunUntil([&] { return Forms().IsFormOpen(FormId::Main); }, 10));
        EXPECT_FALSE(Forms().IsFormOpen(FormId::Matchmaking));
        EXPECT_TRUE(Match().MatchId().empty());
        EXPECT_EQ(Match().State(), State::None);
        app->RunFor(0.6);
        if (c.notice) {
            EXPECT_EQ(MenuNotice(), Forms().GetText(c.notice));
            EXPECT_EQ(LocalCoins(), coins + 1000) << "the price comes back";
        } else {
            EXPECT_EQ(MenuNotice(), fmt::format("You need {0} <sprite name=\"coin\"> to race.",
                                                Game().Config->General->MatchCost->Amount));
            EXPECT_EQ(LocalCoins(), coins) << "the server's balance is the one shown";
        }
        EXPECT_EQ(ServerProfile()->Coin, coins);
        // Besides checking that the notice expires, this leaves the menu without one, so the next
        // case cannot pass on an old text.
        app->RunFor(MainMenu::NoticeSeconds);
        EXPECT_EQ(MenuNotice(), "") << "the notice goes";
    }
}

TEST_F(MatchTest, EveryWayOutOfTheSearchGoesBackToTheMenuWithThePrice) {
    ReachMainMenu();
    const int coins = LocalCoins();
    // In the menu with no match, pausing changes nothing.
    app->SetPaused(true);
    app->RunFrame();
    app->SetPaused(false);
    app->RunFor(0.6);
    EXPECT_TRUE(Forms().IsFormOpen(FormId::Main));
    EXPECT_EQ(MenuNotice(), "");

    struct Case {
        const char* what;
        std::function<void()> leave;
    };
    const std::vector<Case> cases = {
        {"the cancel button",
         [&] { EXPECT_EQ(Click(FormId::Matchmaking, "Group/SafeArea/Cancel"), ClickResult::Clicked); }},
        {"the back key",
         [&] {
             Input::Enqueue(InputEvent::KeyPressed(Key::Escape));
             // A frame has to run between press and release for the game to see the key go down.
             // The release stays queued for the frames that follow the case.
             app->RunFrame();
             Input::Enqueue(InputEvent::KeyReleased(Key::Escape));
         }},
        {"the application paused",
         [&] {
             app->SetPaused(true);
             // The frame runs while the application is paused, so the pause is in force for a
             // whole frame and not undone at once.
             app->RunFrame();
             app->SetPaused(false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayAndJoin();
        app->RunFor(0.6);
        // Shows that the price really was taken in this pass. Without it, the balance check after
        // leaving would also hold if nothing had ever been charged.
        ASSERT_EQ(LocalCoins(), coins - Game().Config->General->MatchCost->Amount);
        c.leave();
        app->RunFor(0.6);
        EXPECT_EQ(Match().State(), State::None);
        EXPECT_TRUE(Forms().IsFormOpen(FormId::Main));
        EXPECT_FALSE(Forms().IsFormOpen(FormId::Matchmaking));
        EXPECT_FALSE(Forms().IsFormOpen(FormId::Quit)) << "back leaves the search, it does not offer to quit";
        EXPECT_EQ(MenuNotice(), Forms().GetText(MatchController::CancelledNotice));
        EXPECT_EQ(LocalCoins(), coins);
        EXPECT_EQ(ServerProfile()->Coin, coins) << "the server gave the price back too";
        // Lets the notice expire, so that the next way out has to bring up its own.
        app->RunFor(MainMenu::NoticeSeconds);
    }
}

TEST_F(MatchTest, ALostConnectionDuringTheSearchLeavesItForTheMenu) {
    ReachMainMenu();
    const int coins = LocalCoins();
    // The first server was given any free port. It is kept because the client goes on looking for
    // the server there, so the new one has to listen on the same port.
    const uint16_t port = NakamaHub::Settings().port;
    PlayAndJoin();
    // Destroying the host drops the client's connection in the middle of the search.
    server.reset();
    ASSERT_TRUE(RunUntil([&] { return Forms().IsFormOpen(FormId::Error); }, 3));
    EXPECT_EQ(Forms().GetForm<ErrorPopup>(FormId::Error)->Mode(), ErrorPopupMode::Connection);
    EXPECT_EQ(Match().State(), State::None);
    EXPECT_TRUE(Forms().IsFormOpen(FormId::Main)) << "the menu waits under the popup";
    EXPECT_FALSE(Forms().IsFormOpen(FormId::Matchmaking));
    // The server is gone at this point, so the client has restored the price by itself, without an
    // answer from the other side.
    EXPECT_EQ(LocalCoins(), coins);

    ServerHostSettings settings;
    settings.nakama.host = "127.0.0.1";
    settings.nakama.port = port;
    settings.nakama.serverKey = serverKey;
    // The same data directory as before, so the new server finds the stored profile and the charge
    // made for the unfinished race. The final balance check depends on it.
    settings.nakama.dataDir = data.Path() / "server";
    // Back on its HTTP port; no race follows, so the relay takes any free UDP port.
    settings.relayPort = 0;
    server = std::make_unique<ServerHost>(app->IoContext(), clock.get());
    std::string error;
    ASSERT_TRUE(server->Start(settings, error)) << error;
    // Nothing is pressed here: the popup has to close by itself once the client has reached the
    // new server.
    ASSERT_TRUE(RunUntil([&] { return !Forms().IsFormOpen(FormId::Error); }, 30));
    EXPECT_TRUE(Forms().IsFormOpen(FormId::Main));
    EXPECT_EQ(ServerProfile()->Coin, coins)
        << "a race that never started is given back at the server's start";
}

TEST_F(MatchTest, MessagesOfOtherMatchesOrOutOfTurnAreIgnored) {
    ReachMainMenu();
    ScriptTheMatches();
    // Without a match nothing counts, not even what names no match.
    MatchPresenceEvent nameless;
    // Without a match the controller's own match id is empty too, so an event with an empty id
    // would pass a plain comparison of ids. It must be turned down for want of a match.
    nameless.joins.push_back({"stranger", "s", "stranger"});
    EventManager::Broadcast("match:presence", nameless);
    EventManager::Broadcast("match:state", std::string(), int64_t{1}, Preparation("stranger"));
    EXPECT_TRUE(Match().Players().empty());
    EXPECT_EQ(Match().State(), State::None);
    PlayAndJoin();
    const std::string self = NakamaHub::Instance->GetUserId();
    const std::string id = Match().MatchId();
    // Broadcasts on the event bus directly, because the scripted match can send only under its own
    // id.
    auto fromElsewhere = [&](MatchOpCode opCode, const std::string& data) {
        EventManager::Broadcast("match:state", std::string("0f8b6c1e-2a4d-4f7b-9e3c-5d6a7b8c9d0e.racer"),
                                static_cast<int64_t>(opCode), data);
    };
    // Doubled braces are fmt's escape for single ones, and the rank is the third argument although
    // it comes first in the text. For example, finish("bot-1", 2, 1) gives rank 1 in round 2.
    auto finish = [](const std::string& user, int round, int rank) {
        return fmt::format(R"({{"Player":{{"Profile":{{"UserId":"{0}"}},"Rank":{2}}},"Round":{1}}})", user,
                           round, rank);
    };

    // Another match's preparation and presences.
    fromElsewhere(MatchOpCode::MatchPreparationOpCode, Preparation(self));
    MatchPresenceEvent stranger;
    stranger.matchId = "0f8b6c1e-2a4d-4f7b-9e3c-5d6a7b8c9d0e.racer";
    stranger.joins.push_back({"stranger", "s", "stranger"});
    EventManager::Broadcast("match:presence", stranger);
    EXPECT_EQ(Match().State(), State::Matchmaking);
    EXPECT_EQ(Match().Players().size(), 1u);

    // Out of turn while matchmaking; an op-code nobody knows; a preparation nobody can read.
    ServerSends(MatchOpCode::MatchStartOpCode, Preparation(self));
    ServerSends(MatchOpCode::MatchFinishOpCode, finish(self, 1, 1));
    // Only queued here, with no frame run: it goes out on the same tick as the message below, just
    // ahead of it.
    script->toSend.emplace_back(7, "{}");
    ServerSends(MatchOpCode::MatchPreparationOpCode, R"({"Map":{"Obstacles":[2,)");
    EXPECT_EQ(Match().State(), State::Matchmaking);
    EXPECT_EQ(Match().Players().at(self).Rank, 0);
    // Each line must appear exactly once, so messages that are merely out of turn may not be
    // logged as invalid or unreadable.
    EXPECT_EQ(Logged("ReceivedMatchState, Invalid OpCode (7)"), 1);
    EXPECT_EQ(Logged("ReceivedMatchState, unreadable message (1)"), 1);
    EXPECT_GT(Match().Timer(), 0) << "an unreadable preparation leaves the timer running";

    ServerSends(MatchOpCode::MatchPreparationOpCode, Preparation(self));
    ASSERT_EQ(Match().State(), State::Start);
    // Kept only to compare addresses: the same object afterwards means that the second
    // preparation, with its different course, did not replace the first.
    const MatchStartMessage* prepared = Match().MatchData().get();
    ServerSends(MatchOpCode::MatchPreparationOpCode, Preparation(self, {2, 2, 2, 2, 2}));
    EXPECT_EQ(Match().MatchData().get(), prepared) << "a second preparation changes nothing";
    ServerSends(MatchOpCode::MatchFinishOpCode, finish("bot-1", 1, 1));
    EXPECT_EQ(Match().Players().at("bot-1").Rank, 0) << "no round runs yet";

    ServerSends(MatchOpCode::MatchStartOpCode,
                R"({"Players":[{"State":"joined","Ready":true},{"State":"joined","Ready":true}]})");
    ASSERT_EQ(Match().State(), State::Round1);
    EXPECT_TRUE((*Match().MatchData()->Players)[1].Ready);
    // The state and the ready flag differ from those in the first start, so the check below would
    // notice if this message were taken over.
    ServerSends(MatchOpCode::MatchStartOpCode, R"({"Players":[{"State":"left","Ready":false}]})");
    EXPECT_EQ(Match().State(), State::Round1);
    EXPECT_EQ(*(*Match().MatchData()->Players)[0].State, "joined") << "a second start is ignored";

    ServerSends(MatchOpCode::MatchFinishOpCode, finish("bot-1", 2, 1));
    EXPECT_EQ(Match().Players().at("bot-1").Rank, 0) << "the second round's finish in the first round";
    // The same user and rank as in the message just ignored, with only the round changed, which
    // shows that the round number alone decided.
    ServerSends(MatchOpCode::MatchFinishOpCode, finish("bot-1", 1, 1));
    EXPECT_EQ(Match().Players().at("bot-1").Rank, 1);
    EXPECT_EQ(Match().MatchId(), id);

    // The first round ends with this player third: out, and 3 seconds later the match is over.
    ServerSends(
        MatchOpCode::MatchEndOpCode,
        fmt::format(R"({{"Results":[{{"Player":{{"Profile":{{"UserId":"{0}"}},"State":"joined","Rank":3}},)"
                    R"("Rewards":[{{"Id":"Coin","Amount":60}}]}}],"Round":1}})",
                    self));
    // The state moves on to the second round even though this player is out; the match is dropped
    // only after the delay.
    EXPECT_EQ(Match().State(), State::Round2);
    EXPECT_EQ(Match().Players().at(self).Rank, 3);
    ASSERT_TRUE(Match().Players().at(self).Rewards);
    EXPECT_EQ((*Match().Players().at(self).Rewards)[0].Amount, 60);
    // ServerSends has already run 0.2 seconds, so this check comes at about 2.7 seconds and the
    // next one at about 3.3, on either side of the three-second delay.
    app->RunFor(2.5);
    EXPECT_EQ(Match().State(), State::Round2);
    app->RunFor(0.6);
    EXPECT_EQ(Match().State(), State::None);
    EXPECT_TRUE(Match().Players().empty());
}

TEST_F(MatchTest, ASearchLeftBeforeItJoinedLetsTheMatchGo) {
    ReachMainMenu();
    const int coins = LocalCoins();
    // Clicked directly instead of through PlayAndJoin, which returns only after the match is
    // joined and so would be too late for this case.
    ASSERT_EQ(Click(FormId::Main, "Group/SafeArea/Play"), ClickResult::Clicked);
    ASSERT_TRUE(RunUntil([&] { return Forms().IsFormOpen(FormId::Matchmaking); }, 2));
    // At once, while the search still waits for the server.
    ASSERT_EQ(Match().State(), State::None);
    // No frame runs between the state check above and this call, so the cancel is certain to come
    // before the join.
    Forms().GetForm<MatchmakingScreen>(FormId::Matchmaking)->OnCancel();
    // Leaves time for the late find_match answer to arrive; checking at once would prove nothing
    // about how it is handled.
    app->RunFor(1);
    EXPECT_TRUE(Forms().IsFormOpen(FormId::Main));
    EXPECT_FALSE(Forms().IsFormOpen(FormId::Matchmaking));
    EXPECT_EQ(Match().State(), State::None);
    EXPECT_TRUE(Match().MatchId().empty()) << "the answer that came later is let go";
    EXPECT_EQ(LocalCoins(), coins);
    // The server gives the price back once it sees the seat stay empty.
    app->RunFor(Game().Config->General->MatchPhaseStartLength + 1);
    // The two sides settle at different times: the client's count was already right a second after
    // the cancel, while the server's is read only after its start phase has passed.
    EXPECT_EQ(ServerProfile()->Coin, coins);
}
