/*
 * Drives one match from the menu to the course and checks, step by step, what the matchmaking
 * screen and the character line-up show. Presence changes and the server's preparation message are
 * fed in by hand, and frames are run between them where texts or fades need time. Each step starts
 * from the seats and the screen state the previous one left, so the order matters.
 */
#include "engine/ui/Image.hpp"
#include "game/ui/forms/MatchmakingScreen.hpp"
#include "tests/game/match/MatchFixture.hpp"

TEST_F(MatchTest, TheMatchmakingScreenAndTheLineUpFollowThePlayers) {
    ReachMainMenu();
    ScriptTheMatches();
    PlayAndJoin();
    app->RunFor(0.6);
    const std::string self = NakamaHub::Instance->GetUserId();

    // Four joined: the counter is full and the line awaits nobody.
    Presence({"u1", "u2", "u3"}, {});
    app->RunFor(1.2);
    EXPECT_EQ(Text(FormId::Matchmaking, Counter), "4 / 4");
    EXPECT_EQ(Text(FormId::Matchmaking, Description), "");
    EXPECT_EQ(LineUpShown(), (std::vector<bool>{true, true, true, true}));

    // One leaves: only that character goes, the others keep their moves.
    const int moves0 = AnimatorOf(0).TriggerCount(), moves2 = AnimatorOf(2).TriggerCount();
    // The trigger counts are read before this leave, so equal counts afterwards show that seats 0
    // and 2 were not animated again.
    Presence({}, {"u1"});
    app->RunFor(0.1);
    // Seats don't close up: u1 leaves a gap at index 1, while u2 and u3 stay at 2 and 3.
    EXPECT_EQ(LineUpShown(), (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(AnimatorOf(0).TriggerCount(), moves0);
    EXPECT_EQ(AnimatorOf(2).TriggerCount(), moves2);
    EXPECT_EQ(Text(FormId::Matchmaking, Counter), "3 / 4");
    // A result of 0 means the description starts with this text; whatever follows it is not
    // checked.
    EXPECT_EQ(
        Text(FormId::Matchmaking, Description).rfind(Forms().GetText("matchmaking_waiting_text_1_remain"), 0),
        0u);

    // While the screen is closed it stays as it was left, and the line-up still follows.
    Forms().CloseForm(FormId::Matchmaking);
    app->RunFor(0.6);
    Presence({"u4"}, {});
    // Seats 0, 2 and 3 are taken, so the newcomer gets the freed index 1.
    EXPECT_EQ(Match().Players().at("u4").ColorIndex, 1);
    EXPECT_EQ(LineUpShown(), (std::vector<bool>{true, true, true, true}));
    Forms().OpenForm(FormId::Matchmaking);
    app->RunFor(0.6);
    // Reopening gives a blank screen, even with four players present, until another state arrives.
    EXPECT_EQ(Text(FormId::Matchmaking, Counter), "");
    EXPECT_EQ(Forms().GetForm<MatchmakingScreen>(FormId::Matchmaking)->ShownState(), MatchmakingState::None);

    // The course: its obstacles come in one after the other, once.
    Presence({}, {"u2", "u3", "u4"});
    ServerSends(MatchOpCode::MatchPreparationOpCode, Preparation(self, {2, 4, 6, 8, 10}));
    ASSERT_EQ(Match().State(), MatchController::MatchState::Start);
    auto icon = [&](int i) {
        return At(FormId::Matchmaking, fmt::format("Group/SafeArea/Obstacles/{0}/Icon", i))
            .GetComponent<Image>();
    };
    // Course id 2 shows obstacle_1001 and id 10 shows obstacle_1009.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(icon(i)->SpriteName(), fmt::format("obstacle_{0}", 1001 + 2 * i));
    app->RunFor(2.0);
    EXPECT_FLOAT_EQ(icon(0)->Alpha(), 1);
    EXPECT_LT(icon(4)->Alpha(), 0.01f) << "the last icon comes in at the end";
    const float second = icon(1)->Alpha();
    EventManager::Broadcast("matchmaking:state", MatchmakingState::Level);
    EXPECT_FLOAT_EQ(icon(0)->Alpha(), 1) << "a second course event does not start the row again";
    EXPECT_GE(icon(1)->Alpha(), second);
    EXPECT_EQ(Text(FormId::Matchmaking, Counter), "4 / 4");
    EXPECT_EQ(Text(FormId::Matchmaking, Description), Forms().GetText("matchmaking_finding_level"));
    app->RunFor(2.1);
    // By now 4.1 seconds have run since the course arrived, enough for the last icon's fade.
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(icon(i)->Alpha(), 1) << i;
}
