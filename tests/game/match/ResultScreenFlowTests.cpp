/*
 * Plays a match to its end and checks what the result screen shows and what the menu holds
 * afterwards. The first test runs a whole race and compares the cached profile and obstacles with
 * fresh answers from the server. The second scripts the server's messages, so rank, coins and XP
 * are known numbers. Both wait by running the app until a condition holds or a time limit passes,
 * and both leave the result screen only once it takes input. Values that a later step changes are
 * read before that step.
 */
#include <fmt/format.h>

#include <map>

#include "engine/ui/FadeGroup.hpp"
#include "game/ui/forms/ResultScreen.hpp"
#include "game/ui/forms/RewardPopup.hpp"
#include "tests/game/match/MatchFixture.hpp"

namespace {
using State = MatchController::MatchState;

// The open check comes first, so the form is looked up only while it is open. An open form is not
// enough for a click: its group must also have become interactable.
bool ResultTakesInput() {
    return UI::Instance->IsFormOpen(FormId::Result) && UI::Instance->FindForm(FormId::Result)
                                                           ->GetGameObject()
                                                           .Find("Group")
                                                           ->GetComponent<FadeGroup>()
                                                           ->Interactable();
}
// Both halves are needed, since the main form being open does not by itself mean that the loading
// form has gone.
bool MenuIsBack() {
    return UI::Instance->IsFormOpen(FormId::Main) && !UI::Instance->IsFormOpen(FormId::Loading);
}

// Copies the counts into an ordered map, so two sets compare equal whatever order they arrived in.
// Null counts give an empty map, the same as a set with nothing in it.
std::map<int, int> Counts(const ObstacleCounts& counts) {
    std::map<int, int> sorted;
    if (counts)
        for (const auto& [id, count] : *counts) sorted[id] = count;
    return sorted;
}
}  // namespace

// A whole race against the bundled server's match: the result screen follows the last round,
// a level reached is claimed on its popup, and back in the menu the cached profile and
// obstacles are what the server granted.
TEST_F(MatchTest, AfterTheRaceTheMenuShowsWhatTheServerGranted) {
    ReachMainMenu();
    PlayAndJoin();
    const std::string self = NakamaHub::Instance->GetUserId();
    const float preparation = static_cast<float>(Game().Config->General->MatchPhasePreparationLength);
    const float roundLength = static_cast<float>(Game().Config->General->MatchPhaseGameLength);
    // The controller instance is tested first, so the match state is not asked for until there is
    // one.
    ASSERT_TRUE(RunUntil([&] { return GameStateController::Instance && Match().State() == State::Round1; },
                         preparation + 10));
    // The press is held until the result opens and released only then, so input is still down
    // while the race ends.
    Input::Enqueue(InputEvent::MousePressed(0, {100, 200}));
    ASSERT_TRUE(RunUntil([] { return UI::Instance->IsFormOpen(FormId::Result); }, 3 * roundLength));
    Input::Enqueue(InputEvent::MouseReleased(0, {100, 200}));
    EXPECT_EQ(Match().State(), State::None) << "the match is forgotten once the result shows";

    ASSERT_TRUE(RunUntil(ResultTakesInput, 10));
    ResultScreen& result = *Forms().GetForm<ResultScreen>(FormId::Result);
    EXPECT_GT(result.CoinsWon(), 0);
    // Compared before the return to the menu, while the cached profile is expected to hold the
    // level from before the race.
    const bool levelUp = result.LevelAfterRace().Level > Game().Profile->Level->Level;
    EXPECT_EQ(Forms().IsFormOpen(FormId::Reward), levelUp);
    if (levelUp) {
        ASSERT_EQ(Click(FormId::Reward, "Group/SafeArea/Frame/Claim"), ClickResult::Clicked);
        app->RunFor(1.1);
    }
    ASSERT_EQ(Click(FormId::Result, "Group/SafeArea/Return"), ClickResult::Clicked);
    ASSERT_TRUE(RunUntil(MenuIsBack, 10));
    EXPECT_FALSE(Forms().IsFormOpen(FormId::Result));

    const std::shared_ptr<PlayerProfile> server = ServerProfile();
    const PlayerProfile& local = *Game().Profile;
    EXPECT_EQ(local.Coin, server->Coin);
    EXPECT_EQ(local.Gem, server->Gem);
    EXPECT_EQ(local.Level->XP, server->Level->XP);
    EXPECT_EQ(local.Level->Level, server->Level->Level);
    // The task does nothing for the test until it is started, and its result is read only after
    // the app has run long enough for it to be done.
    Task<CallResult<PlayerObstacles>> obstacles = MetaHub::GetPlayerObstacles();
    obstacles.Start();
    ASSERT_TRUE(RunUntil([&] { return obstacles.IsDone(); }, 5));
    CallResult<PlayerObstacles> owned = obstacles.Result();
    // Checks the call and then its data, because the comparison below dereferences both.
    ASSERT_TRUE(owned && owned->Data);
    EXPECT_EQ(Counts(Game().OwnedObstacles), Counts(owned->Data->Convert()));
    EXPECT_EQ(Text(FormId::Main, "Group/SafeArea/Header/Coin/Text"), std::to_string(server->Coin));
}

// Out after the first round, third: the lose panel and the coins won, and "play again" goes
// through the menu straight into the next search.
TEST_F(MatchTest, OutInTheFirstRoundTheResultScreenOffersTheNextRace) {
    ReachMainMenu();
    // The script has to be in place before joining, so that the messages below decide how this
    // match goes.
    ScriptTheMatches();
    PlayAndJoin();
    const std::string self = NakamaHub::Instance->GetUserId();
    ServerSends(MatchOpCode::MatchPreparationOpCode, Preparation(self));
    ServerSends(MatchOpCode::MatchStartOpCode, R"({"Players":[{"State":"joined","Ready":true}]})");
    // Taken before the end message, as the base for the final sum of reward and match cost.
    const int coins = LocalCoins();
    // Doubled braces are literal ones to fmt; only {0} is filled in, with this player's id, so the
    // rank and rewards belong to the local player.
    ServerSends(
        MatchOpCode::MatchEndOpCode,
        fmt::format(R"({{"Results":[{{"Player":{{"Profile":{{"UserId":"{0}"}},"State":"joined","Rank":3}},)"
                    R"("Rewards":[{{"Id":"Coin","Amount":60}},{{"Id":"XP","Amount":5}}]}}],"Round":1}})",
                    self));
    ASSERT_TRUE(RunUntil([] { return UI::Instance->IsFormOpen(FormId::Result); }, 3.5));
    EXPECT_TRUE(Shown(FormId::Result, "Group/SafeArea/LosePanel"));
    EXPECT_FALSE(Shown(FormId::Result, "Group/SafeArea/WinPanel"));
    EXPECT_EQ(Text(FormId::Result, "Group/SafeArea/LosePanel/Text"),
              Forms().GetText("matchresult_3rd_place"));
    EXPECT_FALSE(Shown(FormId::Result, "Group/SafeArea/Gem"));
    EXPECT_EQ(Forms().GetForm<ResultScreen>(FormId::Result)->CoinsWon(), 60);

    ASSERT_TRUE(RunUntil(ResultTakesInput, 6));
    EXPECT_EQ(Text(FormId::Result, "Group/SafeArea/Coin/Text"), "60");
    // The 5 XP are not in the cached profile yet. They are expected there only after the return,
    // hence xp + 5 below.
    const int xp = Game().Profile->Level->XP;
    ASSERT_EQ(Click(FormId::Result, "Group/SafeArea/Replay"), ClickResult::Clicked);
    ASSERT_TRUE(RunUntil(MenuIsBack, 5));
    EXPECT_FALSE(Forms().IsFormOpen(FormId::Result));
    EXPECT_EQ(Game().Profile->Level->XP, xp + 5) << "the next result's bar starts from here";
    ASSERT_TRUE(RunUntil([] { return UI::Instance->IsFormOpen(FormId::Matchmaking); }, 2))
        << "play again searches at once";
    // The reward is added and the new search already paid for: from 200 coins, with a cost of 50,
    // this would be 210.
    EXPECT_EQ(LocalCoins(), coins + 60 - Game().Config->General->MatchCost->Amount);
    EXPECT_EQ(SceneManager::GetActiveScene()->BuildIndex(), MatchController::MenuScene);
}
