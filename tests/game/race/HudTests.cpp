#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/core/GameObject.hpp"
#include "engine/core/Template.hpp"
#include "engine/ui/Label.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiQuery.hpp"
#include "game/core/GameManager.hpp"
#include "game/ui/UI.hpp"
#include "game/ui/forms/HUD.hpp"
#include "tests/game/race/RunnerFixture.hpp"
#include "tests/game/ui/FormsFixture.hpp"
#include "tests/support/TempDir.hpp"

namespace {
using Phase = GameStateController::State;

// The root scene's UI object as shipped, over races of the in-process relay; the race object
// opens the HUD when its scene is up.
class RaceHud {
public:
    explicit RaceHud(Application& app) {
        // The localization's cache goes to a folder of the test's own.
        app.Services().dataFolder = dir.Path();
        // The menu's forms read the configuration and the profile when their texts are set.
        GameManager* manager = GameObject::Create("GameManager")->AddComponent<GameManager>();
        manager->LoadGameConfig();
        manager->Profile = std::make_shared<PlayerProfile>();
        manager->Profile->Level = std::make_shared<ProfileLevel>();
        ui = Instantiate(*Game::RootUiTemplate())->GetComponent<UI>();
        ui->Init("en");
        hud = ui->GetForm<HUD>(FormId::HUD);
    }
    GameObject& At(const std::string& path) const {
        GameObject* element = hud->GetGameObject().Find("Group/SafeArea/" + path);
        EXPECT_TRUE(element) << path;
        return *element;
    }
    std::string Text(const std::string& path) const { return UiQuery::Text(At(path)); }
    static std::string Pin(int colour) { return "TopBar/Player_" + std::to_string(colour + 1); }
    bool PinShown(int colour) const { return At(Pin(colour)).ActiveSelf(); }
    float PinX(int colour) const {
        return At(Pin(colour)).GetComponent<RectTransform>()->AnchoredPosition().x;
    }

    TempDir dir;
    UI* ui = nullptr;
    HUD* hud = nullptr;
};

// A flat course of 70 units.
const std::vector<int32_t> FlatMap = {4, 5, 6, 10, 11};
}  // namespace

// The race object's countdown on the shipped HUD: 3, 2, 1, and the start line at the very tick
// the timer expires and the race runs; a second later the countdown is gone.
TEST_F(RaceTest, TheHudCountsThreeTwoOneAndShowsTheStartLineAtTheTickTheRaceRuns) {
    RaceHud screen(app);
    TestPeer& a = JoinRace();
    LoadRace();
    ASSERT_TRUE(screen.ui->IsFormOpen(FormId::HUD)) << "the race scene opens the HUD";
    Run(0.6);
    EXPECT_EQ(screen.Text("Countdown/Start"), screen.ui->GetText("match_wait"));

    GameStateController* race = RaceOf(a);
    race->ReceivedStartSignal();
    std::vector<int> shown;
    int atRunning = -2, beforeRunning = -2;
    std::string lineAtRunning;
    ASSERT_TRUE(RunUntil(
        [&] {
            const int number = screen.hud->CountdownNumber();
            if (race->IsRunning()) {
                atRunning = number;
                lineAtRunning = screen.Text("Countdown/Start");
                return true;
            }
            if (number != -1 && (shown.empty() || shown.back() != number)) shown.push_back(number);
            beforeRunning = number;
            if (number > 0) {
                EXPECT_EQ(screen.Text("Countdown/Text"), std::to_string(number));
            }
            return false;
        },
        4));
    EXPECT_EQ(shown, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(beforeRunning, 1) << "the last tick before the race runs still shows 1";
    EXPECT_EQ(atRunning, 0);
    EXPECT_EQ(lineAtRunning, screen.ui->GetText("match_start"));
    EXPECT_EQ(screen.Text("Countdown/Text"), "");
    Run(1.1);
    EXPECT_FALSE(screen.At("Countdown").ActiveSelf()) << "the start line faded out";
    EXPECT_EQ(screen.hud->CountdownNumber(), -1);
}

// Each runner's pin shows when it spawns, stands at the start, slides with its progress and
// goes when the runner leaves the race; the runners' colours here are their lines' (no match).
TEST_F(RunnerTest, TheHudsPinsComeAndGoWithTheRunnersAndFollowTheirProgress) {
    RaceHud screen(app);
    TestPeer& a = JoinRunners();
    BuildCourse(FlatMap, 1);
    AddBots({"bot-a", "bot-b"}, 3);
    Player* me = PlayerOf(a, "user-1");
    Bot* out = BotOf(a, "bot-b");
    ASSERT_TRUE(me && out);
    const std::vector<int> colours = {me->ColorIndex(), BotOf(a, "bot-a")->ColorIndex(), out->ColorIndex()};
    EXPECT_EQ(colours, (std::vector<int>{0, 3, 2}));
    for (int colour = 0; colour < HUD::PinCount; ++colour)
        EXPECT_EQ(screen.PinShown(colour), colour != 1) << "colour " << colour;
    for (int colour : colours) EXPECT_FLOAT_EQ(screen.PinX(colour), screen.hud->PinX(0)) << colour;

    StartRace();
    a.callbacks->holding = true;
    ASSERT_TRUE(RunUntilAt(me, 30));
    Run(0.05);
    a.callbacks->holding = false;
    Run(0.2);
    // At rest the pin stands exactly where the runner's progress puts it.
    EXPECT_NEAR(screen.PinX(0), screen.hud->PinX(me->Percentage() / 100), 0.5f);
    EXPECT_GT(screen.PinX(0), screen.hud->PinX(0.3f) - 1);

    // After round 1 the third is out and its pin goes; the two best start over.
    EventManager::Broadcast("match:end", EndOfRound(1, {{"user-1", 1}, {"bot-a", 2}, {"bot-b", 3}}));
    ASSERT_TRUE(RunUntil([&] { return !BotOf(a, "bot-b"); }, 3));
    Run(0.1);
    EXPECT_FALSE(screen.PinShown(2));
    EXPECT_TRUE(screen.PinShown(0));
    EXPECT_TRUE(screen.PinShown(3));
    EXPECT_FLOAT_EQ(screen.PinX(0), screen.hud->PinX(0)) << "back at the start";
}
