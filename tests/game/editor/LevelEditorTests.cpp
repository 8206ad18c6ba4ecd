/*
 * These tests play the level editor through its buttons, with the client running against the
 * bundled server. Most checks compare what the screen shows with the client's copy of the data and
 * with the server's own answer, which must agree after a purchase or a save. The level is raised
 * before the editor is opened, because a new player's button is locked. Buying and saving finish
 * later, so a test waits until the screen takes input again before it reads the outcome.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/Image.hpp"
#include "tests/game/editor/EditorFixture.hpp"

namespace {
// Starts with a space so that it can be put straight after a price, as in "16" + Gem.
const std::string Gem = " <sprite name=\"gem\">";
}  // namespace

TEST_F(EditorTest, TheEditorButtonSaysItsLevelAndOpensTheEditorThereWithAWayBack) {
    EXPECT_EQ(Text(FormId::Main, "Group/SafeArea/Editor/Text"), "<sprite name=\"lock\"> Level 3");
    EXPECT_EQ(Click(FormId::Main, "Group/SafeArea/Editor"), ClickResult::NotInteractable);
    // SetLevel closes and reopens the main menu when it is showing, so the button's text is read
    // from a refreshed form.
    SetLevel(3);
    EXPECT_EQ(Text(FormId::Main, "Group/SafeArea/Editor/Text"), "Editor");
    OpenEditor();
    EXPECT_FALSE(Forms().IsFormOpen(FormId::Main));
    EXPECT_EQ(SceneManager::GetActiveScene()->BuildIndex(), 3);
    EXPECT_TRUE(Editor().Placed().empty()) << "a new player has no map";
    EXPECT_EQ(Row()->Sequence(), std::vector<int>{0});
    EXPECT_EQ(GemText(), "60");
    EXPECT_EQ(Editor().Buttons().size(), 11u) << "every obstacle on sale";
    EXPECT_EQ(Text(FormId::Editor, std::string(Panel) + "Return/Text"), "Back");
    EXPECT_EQ(Text(FormId::Editor, std::string(Panel) + "Remove/Text"), "Remove");
    EXPECT_EQ(Text(FormId::Editor, std::string(Panel) + "Save/Text"), "Save");
    EXPECT_FALSE(SaveEnabled());

    struct Case {
        int id;
        const char* count;
        std::string action;
    };
    // The count reads copies still free to place, then copies owned. "0/0" is thus an unlocked
    // obstacle without a copy, whose button offers a price, while a locked one shows no count at
    // all.
    const std::vector<Case> cases = {
        {1001, "2/2", "Place"},
        {1003, "1/1", "Place"},
        // Unlocked at level 3 (level 2's reward) though no copy came yet: the base price.
        {1004, "0/0", "16" + Gem},
        // Level 3's reward, so level 4's; and level 4's, level 5's.
        {1005, "", "<sprite name=\"lock\"> Level 4"},
        {1006, "", "<sprite name=\"lock\"> Level 5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Count(c.id), c.count) << c.id;
        EXPECT_EQ(Action(c.id), c.action) << c.id;
    }

    ASSERT_EQ(Press("Return"), ClickResult::Clicked);
    // The main menu can be open while the loading form still covers it, so both are awaited.
    ASSERT_TRUE(RunUntil(
        [this] { return Forms().IsFormOpen(FormId::Main) && !Forms().IsFormOpen(FormId::Loading); }, 10));
    EXPECT_FALSE(Forms().IsFormOpen(FormId::Editor));
    EXPECT_EQ(SceneManager::GetActiveScene()->BuildIndex(), 1);
    EXPECT_FALSE(Row()) << "the editor level is gone";
    EXPECT_EQ(CameraFollow::Instance->Target(), nullptr);
}

// The price of the next copy is the server's: what the button asks is what the server charges,
// copy after copy, and the counts and the balance shown are the server's answer.
TEST_F(EditorTest, BuyingShowsTheServersCountsAndBalanceAtTheInflatingPrice) {
    SetLevel(3);
    OpenEditor();
    // Both owned copies are placed first, because the button offers a price only when no copy is
    // free. Obstacle 1001 is piece 2 in the placed list and in the row.
    ASSERT_EQ(Tap(1001), ClickResult::Clicked);
    ASSERT_EQ(Tap(1001), ClickResult::Clicked);
    EXPECT_EQ(Count(1001), "0/2");
    // 10 -> 11 -> 12 for two copies owned, less 10 %.
    EXPECT_EQ(Action(1001), "11" + Gem);
    EXPECT_EQ(Editor().Placed(), (std::vector<int>{2, 2}));
    EXPECT_EQ(Row()->Sequence(), (std::vector<int>{0, 2, 2}));

    int gems = 60;
    // The three purchases cost 36 in all and take the balance from 60 to 49, 37 and 24.
    for (const int price : {11, 12, 13}) {
        ASSERT_EQ(Action(1001), std::to_string(price) + Gem);
        ASSERT_EQ(Tap(1001), ClickResult::Clicked);
        EXPECT_EQ(Tap(1002), ClickResult::NotInteractable) << "the screen waits for the server";
        // Only the start of the text is matched, because the owned total grows with each pass:
        // "1/3", "1/4", "1/5".
        ASSERT_TRUE(RunUntil([this] { return Count(1001).rfind("1/", 0) == 0; }, 5));
        EXPECT_EQ(Action(1001), "Place");
        // Half a second in, the shown balance must lie strictly between the old and new amounts,
        // for the first copy between 60 and 49. The exact figure is read only after WaitReady.
        app->RunFor(0.5);
        const int shown = std::stoi(GemText());
        EXPECT_LT(shown, gems) << "the balance counts down";
        EXPECT_GT(shown, gems - price);
        ASSERT_TRUE(WaitReady());
        gems -= price;
        EXPECT_EQ(GemText(), std::to_string(gems));
        EXPECT_EQ(Game().Profile->Gem, gems);
        EXPECT_EQ(ServerProfile()->Gem, gems) << "the server charged the price shown";
        // Placing the new copy brings the free count back to 0, so the next pass finds a price on
        // the button again.
        ASSERT_EQ(Tap(1001), ClickResult::Clicked) << "the new copy is placed";
    }
    EXPECT_EQ(ServerOwned(1001), 5);
    EXPECT_EQ(Count(1001), "0/5");
    EXPECT_EQ(Editor().Placed(), (std::vector<int>{2, 2, 2, 2, 2}));
}

TEST_F(EditorTest, FivePlacedAtMostSavedOnceAndTheSaveButtonFollowsTheStoredMap) {
    SetLevel(3);
    OpenEditor();
    ASSERT_EQ(Press("Remove"), ClickResult::Clicked) << "nothing to remove is nothing";
    EXPECT_TRUE(Editor().Placed().empty());
    for (int id : {1001, 1002, 1001, 1002}) ASSERT_EQ(Tap(id), ClickResult::Clicked) << id;
    EXPECT_FALSE(SaveEnabled()) << "four are not a map";
    ASSERT_EQ(Tap(1003), ClickResult::Clicked);
    EXPECT_TRUE(SaveEnabled());
    EXPECT_EQ(Row()->Sequence(), (std::vector<int>{0, 2, 3, 2, 3, 4, 1}));
    EXPECT_EQ(Count(1003), "0/1");
    // 14 raised by 15 % is 16.1, shown as 16.
    EXPECT_EQ(Action(1003), "16" + Gem) << "14 and 15 % for the copy owned";
    // A copy bought now cannot go in: five are placed.
    ASSERT_EQ(Tap(1004), ClickResult::Clicked);
    // With no copy of 1004 owned, the first tap bought one. The next tap tries to place it and is
    // turned down, so the count stays at "1/1".
    ASSERT_TRUE(WaitReady());
    EXPECT_EQ(Count(1004), "1/1");
    ASSERT_EQ(Tap(1004), ClickResult::Clicked);
    EXPECT_EQ(Editor().Placed().size(), 5u) << "a sixth is not placed";
    EXPECT_EQ(Dialog(), "Your map holds five obstacles. Remove one to place another.");
    EXPECT_EQ(Count(1004), "1/1");
    // The icons of the slots.
    EXPECT_EQ(At(FormId::Editor, "Group/SafeArea/PlacedItems/Item4/Icon").GetComponent<Image>()->SpriteName(),
              "obstacle_1003");

    ASSERT_EQ(Press("Save"), ClickResult::Clicked);
    ASSERT_TRUE(WaitReady());
    EXPECT_EQ(StoredMap(), (std::vector<int>{2, 3, 2, 3, 4}));
    EXPECT_EQ(ServerMap(), StoredMap());
    EXPECT_FALSE(SaveEnabled()) << "the stored map is the one shown";
    EXPECT_EQ(Dialog(), "Map saved! Other players can race it now.");

    // Changing it makes it savable again; the stored map placed again does not.
    ASSERT_EQ(Press("Remove"), ClickResult::Clicked);
    EXPECT_EQ(Row()->Sequence(), (std::vector<int>{0, 2, 3, 2, 3}));
    // Saving needs five obstacles as well as a difference from the stored map. These four differ
    // from it but are too few.
    EXPECT_FALSE(SaveEnabled());
    ASSERT_EQ(Tap(1004), ClickResult::Clicked);
    // Obstacle 1004 in the fifth slot makes five that differ from the stored map. Putting 1003
    // back there restores the stored order, and the button goes off again.
    EXPECT_TRUE(SaveEnabled());
    ASSERT_EQ(Press("Remove"), ClickResult::Clicked);
    ASSERT_EQ(Tap(1003), ClickResult::Clicked);
    EXPECT_FALSE(SaveEnabled());

    // Unsaved changes are dropped on leaving; the next visit starts from the stored map.
    ASSERT_EQ(Press("Remove"), ClickResult::Clicked);
    ASSERT_EQ(Press("Return"), ClickResult::Clicked);
    ASSERT_TRUE(RunUntil(
        [this] { return Forms().IsFormOpen(FormId::Main) && !Forms().IsFormOpen(FormId::Loading); }, 10));
    // Gives the main menu time to settle before OpenEditor presses its button.
    app->RunFor(0.6);
    OpenEditor();
    EXPECT_EQ(Editor().Placed(), (std::vector<int>{2, 3, 2, 3, 4}));
    EXPECT_EQ(Row()->Sequence(), (std::vector<int>{0, 2, 3, 2, 3, 4, 1}));
}

// Whatever goes wrong, the screen is usable again with the list as it was, the player is told
// why in words, and nothing is charged that the server did not charge.
TEST_F(EditorTest, FailedPurchasesAndSavesLeaveTheScreenUsableAndTheListIntact) {
    SetLevel(3);
    OpenEditor();
    // This uses up the free copies of 1001, so each later tap on it is an attempt to buy. One slot
    // stays open, so a full map is not what stops the purchase.
    for (int id : {1001, 1001, 1002, 1002}) ASSERT_EQ(Tap(id), ClickResult::Clicked);

    // A locked obstacle says the level it unlocks at and asks the server nothing.
    FailWith(Rpc::BuyObstacle, [] { return RpcResult::Fail(3, "not now"); });
    ASSERT_EQ(Tap(1005), ClickResult::Clicked);
    EXPECT_EQ(Dialog(), "This obstacle unlocks at level 4.");
    // The replaced procedure counts a call before it fails, so zero shows that the request was
    // never sent.
    EXPECT_EQ(calls[Rpc::BuyObstacle], 0);

    // The two gem amounts differ when the client's copy is out of date. A null failure leaves the
    // server's own procedure to answer, and asked tells whether a request should reach it.
    struct Case {
        const char* what;
        int localGems, serverGems;
        std::function<RpcResult()> failure;
        bool asked;
        std::string dialog;
    };
    const std::vector<Case> cases = {
        {"too few gems", 5, 5, nullptr, false, "You need 11" + Gem + " to buy this obstacle."},
        {"the server counts too few gems", 60, 5, nullptr, true,
         "You need 11" + Gem + " to buy this obstacle."},
        {"a refusal", 60, 60, [] { return RpcResult::Ok(R"({"StatusCode":"BadRequest"})"); }, true,
         "The obstacle could not be bought. Nothing was charged; please try again."},
        {"an error instead of an answer", 60, 60, [] { return RpcResult::Fail(3, "not now"); }, true,
         "The obstacle could not be bought. Nothing was charged; please try again."},
    };
    for (const Case& c : cases) {
        // Without a failure the flag must be off, so that the switch put in earlier passes calls
        // on to the real procedure. FailWith turns it on again for the others.
        failing = static_cast<bool>(c.failure);
        if (c.failure) FailWith(Rpc::BuyObstacle, c.failure);
        calls[Rpc::BuyObstacle] = 0;
        ChangeProfile([&](ProfileRecord& p) { p.gem = c.serverGems; });
        // Must follow ChangeProfile, which writes the server's amount into the client's copy as
        // well. In the second case this leaves 60 on the client against 5 on the server.
        Game().Profile->Gem = c.localGems;
        ASSERT_EQ(Tap(1001), ClickResult::Clicked) << c.what;
        ASSERT_TRUE(WaitReady()) << c.what;
        EXPECT_EQ(calls[Rpc::BuyObstacle] > 0, c.asked) << c.what;
        EXPECT_EQ(Dialog(), c.dialog) << c.what;
        // A refused purchase leaves the client's amount alone, even where it differs from the
        // server's.
        EXPECT_EQ(Game().Profile->Gem, c.localGems) << c.what << ": nothing charged";
        EXPECT_EQ(ServerProfile()->Gem, c.serverGems) << c.what;
        EXPECT_EQ(Count(1001), "0/2") << c.what;
        EXPECT_EQ(ServerOwned(1001), 2) << c.what;
        EXPECT_EQ(Editor().Placed(), (std::vector<int>{2, 2, 3, 3})) << c.what;
    }

    // The fifth obstacle, without which Save could not be pressed.
    ASSERT_EQ(Tap(1003), ClickResult::Clicked);
    // The two ways a save can fail: an answer with a bad status, and an error with no answer.
    for (const auto& failure : std::vector<std::function<RpcResult()>>{
             [] { return RpcResult::Ok(R"({"StatusCode":"BadRequest"})"); },
             [] { return RpcResult::Fail(3, "not now"); }}) {
        FailWith(Rpc::UpdateGameMap, failure);
        ASSERT_EQ(Press("Save"), ClickResult::Clicked);
        ASSERT_TRUE(WaitReady());
        EXPECT_EQ(Dialog(), "The map could not be saved. Please try again.");
        EXPECT_EQ(Game().GameMap, nullptr) << "the stored map stays as it was: none";
        EXPECT_EQ(Editor().Placed(), (std::vector<int>{2, 2, 3, 3, 4}));
        EXPECT_TRUE(SaveEnabled()) << "the list still differs from the stored one";
    }
    // Both switches installed by the loop read this one flag. Clearing it lets the request pass
    // through them to the server's own procedure, and the unchanged list is saved without being
    // built again.
    failing = false;
    ASSERT_EQ(Press("Save"), ClickResult::Clicked);
    ASSERT_TRUE(WaitReady());
    EXPECT_EQ(ServerMap(), (std::vector<int>{2, 2, 3, 3, 4}));
}

// From the main menu of a player who has just reached the editor's level to a match that races
// the map the player built.
TEST_F(EditorTest, AMapBuiltAndSavedInTheEditorIsTheOneRaced) {
    EXPECT_FALSE(At(FormId::Main, "Group/SafeArea/Editor").GetComponent<::Button>()->Interactable());
    SetLevel(3);
    OpenEditor();
    ASSERT_EQ(Tap(1003), ClickResult::Clicked);
    ASSERT_EQ(Tap(1003), ClickResult::Clicked) << "none left: this buys one";
    ASSERT_TRUE(WaitReady());
    // The purchase adds a copy without placing it, so the server counts two while the list holds a
    // single 4. The four taps below then fill the map.
    EXPECT_EQ(ServerOwned(1003), 2);
    for (int id : {1001, 1002, 1001, 1002}) ASSERT_EQ(Tap(id), ClickResult::Clicked) << id;
    EXPECT_EQ(Editor().Placed(), (std::vector<int>{4, 2, 3, 2, 3}));
    ASSERT_EQ(Press("Save"), ClickResult::Clicked);
    ASSERT_TRUE(WaitReady());
    ASSERT_EQ(Press("Return"), ClickResult::Clicked);
    ASSERT_TRUE(RunUntil(
        [this] { return Forms().IsFormOpen(FormId::Main) && !Forms().IsFormOpen(FormId::Loading); }, 10));
    app->RunFor(0.6);

    PlayAndJoin();
    // The match data arrives some time after joining, so it is awaited before the map in it is
    // read.
    ASSERT_TRUE(RunUntil([this] { return Match().MatchData() != nullptr; }, 60)) << "no course came";
    const MatchStartMessage& start = *Match().MatchData();
    ASSERT_TRUE(start.Map && start.Map->Obstacles);
    // The order counts as well as the contents: the race must get the pieces in the order they
    // were placed.
    EXPECT_EQ(std::vector<int>(start.Map->Obstacles->begin(), start.Map->Obstacles->end()),
              (std::vector<int>{4, 2, 3, 2, 3}));
    EXPECT_EQ(start.Map->CreatorName, ServerProfile()->Name);
}
