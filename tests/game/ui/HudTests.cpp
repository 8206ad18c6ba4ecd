/*
 * Drives the HUD form through its own calls and through broadcast events, then reads the resulting
 * objects, texts, scales and alphas back by path. The fixture creates the interface and opens the
 * HUD before each HudTest body, so those tests begin with an open form. Animated parts are checked
 * by running the application for a set time and sampling just before and just after a change is
 * due. Closing is part of several tests, because it has to finish tweens, clear panels and stop
 * the HUD from hearing events. The last test uses the plain forms fixture, since its countdown
 * effect is instantiated on its own and runs without calls from the HUD.
 */
#include "engine/audio/AudioPlayer.hpp"
#include "engine/core/EventManager.hpp"
#include "engine/core/Transform.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Sprite.hpp"
#include "game/ui/forms/HUD.hpp"
#include "tests/game/ui/FormsFixture.hpp"

namespace {
// The template's pin limits, in pixels of the bar's sprite.
constexpr float PinMinX = 56;
constexpr float PinMaxX = 888;
// Put in front of the paths given to the helpers below: At("TopBar") looks up
// "Group/SafeArea/TopBar".
const std::string Safe = "Group/SafeArea/";

// The shipped HUD form of the root scene's UI, open.
class HudTest : public FormsTest {
protected:
    // The default initialisers of ui and hud run before this body, so the interface already exists
    // when the form is opened.
    HudTest() { game.Open(FormId::HUD); }

    GameObject& At(const std::string& path) { return game.At(FormId::HUD, Safe + path); }
    RectTransform& Rect(const std::string& path) { return *At(path).GetComponent<RectTransform>(); }
    std::string Text(const std::string& path) { return game.Text(FormId::HUD, Safe + path); }
    // Reads the element's own flag and not ActiveInHierarchy, so a check after closing tells what
    // happened to the element itself and not just to the form around it.
    bool Shown(const std::string& path) { return At(path).ActiveSelf(); }
    // Indices count from 0 and object names from 1: Pin(0) is "TopBar/Player_1".
    static std::string Pin(int index) { return "TopBar/Player_" + std::to_string(index + 1); }
    float PinX(int index) { return Rect(Pin(index)).AnchoredPosition().x; }
    float Scale(const std::string& path) { return At(path).GetTransform().LocalScale().x; }
    float Alpha(const std::string& path) { return At(path).GetComponent<FadeGroup>()->Alpha(); }
    Vec3 World(const std::string& path) {
        Rect(path).Refresh();
        return At(path).GetTransform().Position();
    }
    // Goes through the event and not through hud.UpdateProgress, so the HUD's subscription is
    // tested along with the movement.
    void Progress(int index, float progress) { EventManager::Broadcast("hud:progress", index, progress); }

    // Must stay declared above hud: members are initialised in declaration order, and hud is
    // looked up through ui.
    UI& ui = game.CreateUI();
    HUD& hud = *ui.GetForm<HUD>(FormId::HUD);
};
}  // namespace

TEST_F(HudTest, PinsStandAtTheStartAndFollowTheirRunnersProgressOnAnyBarWidth) {
    const Sprite* bar = SpriteRegistry::Find("hud_bar");
    ASSERT_TRUE(bar);
    for (float width : {static_cast<float>(bar->width), 600.0f, 1010.0f}) {
        // The bar laid out narrower or wider than its sprite scales the template's limits.
        RectTransform& topBar = Rect("TopBar");
        // Only the width changes; the height is read back and kept.
        topBar.SetSizeDelta({width, topBar.SizeDelta().y});
        const float s = width / static_cast<float>(bar->width);
        for (int i = 0; i < HUD::PinCount; ++i) {
            // From the second width on, the pins are still shown from the pass before, so each is
            // removed first. The progress of 0.7 is sent while the pin is away, and adding the
            // runner must still put it at the start and not at 0.7.
            hud.RemovePlayer(i);
            EXPECT_FALSE(Shown(Pin(i))) << i;
            Progress(i, 0.7f);
            hud.AddPlayer(i);
            EXPECT_TRUE(Shown(Pin(i))) << i;
            EXPECT_FLOAT_EQ(PinX(i), s * PinMinX) << "a new runner's pin is at the start, " << width;
        }
        for (float progress : {0.0f, 0.25f, 0.5f, 1.0f}) {
            Progress(2, progress);
            // At scale 1 the pin's range is 888 - 56 = 832 pixels, so progress 0.25 expects 56 +
            // 832 * 0.25 = 264. Both limits are scaled by s, so the pin covers the same share of a
            // bar of another width.
            EXPECT_NEAR(PinX(2), s * PinMinX + (s * PinMaxX - s * PinMinX) * progress, 1e-3)
                << progress << " on a bar " << width << " wide";
            EXPECT_FLOAT_EQ(PinX(1), s * PinMinX) << "only that colour's pin moves";
        }
    }
    const float y = Rect(Pin(3)).AnchoredPosition().y;
    Progress(3, 0.5f);
    EXPECT_FLOAT_EQ(Rect(Pin(3)).AnchoredPosition().y, y) << "pins move along the bar only";

    // Colours outside 0..3 change nothing.
    std::vector<float> before;
    // Here pins 0 and 1 stand at the start, pin 2 at the end and pin 3 halfway, so a stray change
    // to one of them shows up in its position or its visibility.
    for (int i = 0; i < HUD::PinCount; ++i) before.push_back(PinX(i));
    // Both sides of the range are tried. Wrapped round by four, 4 and 7 would hit pins 0 and 3,
    // and the checks below would notice. Progress is sent by direct call and by event, as either
    // way in must ignore such an index.
    for (int index : {4, 7, -1, -4}) {
        hud.AddPlayer(index);
        hud.UpdateProgress(index, 0.9f);
        Progress(index, 0.9f);
        hud.RemovePlayer(index);
    }
    for (int i = 0; i < HUD::PinCount; ++i) {
        EXPECT_FLOAT_EQ(PinX(i), before[i]) << i;
        EXPECT_TRUE(Shown(Pin(i))) << i;
    }

    // A runner that leaves takes its pin along; closing takes them all, and a closed HUD stops
    // listening to the runners.
    hud.RemovePlayer(1);
    EXPECT_FALSE(Shown(Pin(1)));
    EXPECT_TRUE(Shown(Pin(0)));
    game.Close(FormId::HUD);
    for (int i = 0; i < HUD::PinCount; ++i) EXPECT_FALSE(Shown(Pin(i))) << i;
    // Pin 0 was left at the start, so progress 0.6 would visibly move it if the HUD were still
    // listening.
    Progress(0, 0.6f);
    EXPECT_FLOAT_EQ(PinX(0), before[0]) << "no progress reaches a closed HUD";
}

TEST_F(HudTest, TheCountdownShowsEachNumberOnceAndTheStartLineFadesAway) {
    EXPECT_TRUE(Shown("Countdown"));
    EXPECT_EQ(Text("Countdown/Start"), ui.GetText("match_wait"))
        << "the wait line stands until the countdown";
    // -1 stands for no number on display, also while the wait line is up.
    EXPECT_EQ(hud.CountdownNumber(), -1);

    hud.UpdateCountdown(3);
    EXPECT_EQ(Text("Countdown/Text"), "3");
    EXPECT_EQ(Text("Countdown/Shadow"), "3");
    EXPECT_EQ(Text("Countdown/Start"), "");
    // The same number every tick changes the display only once.
    At("Countdown/Text").GetComponent<Label>()->SetText("drawn over");
    hud.UpdateCountdown(3);
    EXPECT_EQ(Text("Countdown/Text"), "drawn over");
    hud.UpdateCountdown(2);
    EXPECT_EQ(Text("Countdown/Text"), "2");
    hud.UpdateCountdown(1);
    EXPECT_EQ(Text("Countdown/Shadow"), "1");

    // 0: the start line, fading out over a second, after which the countdown is clear.
    hud.UpdateCountdown(0);
    EXPECT_EQ(Text("Countdown/Text"), "");
    EXPECT_EQ(Text("Countdown/Shadow"), "");
    EXPECT_EQ(Text("Countdown/Start"), ui.GetText("match_start"));
    Label& start = *At("Countdown/Start").GetComponent<Label>();
    EXPECT_EQ(start.Alpha(), 1);
    // With InCubic, half the time gives 0.5 cubed = 0.125 of the way, so alpha should be near
    // 0.875; a linear fade would be near 0.5. The second run brings the total to 1.05 s, just past
    // the end of the fade.
    game.app.RunFor(0.5);
    EXPECT_GT(start.Alpha(), 0.5f) << "InCubic: slow at first";
    EXPECT_LT(start.Alpha(), 1);
    EXPECT_TRUE(Shown("Countdown"));
    game.app.RunFor(0.55);
    EXPECT_FALSE(Shown("Countdown"));
    EXPECT_EQ(Text("Countdown/Start"), "");
    EXPECT_EQ(hud.CountdownNumber(), -1);
    // Cleared, the same number shows again.
    hud.UpdateCountdown(0);
    EXPECT_EQ(Text("Countdown/Start"), ui.GetText("match_start"));
    // Comes while the start line has only just been shown, so a negative number has to clear the
    // countdown at once without waiting for the fade.
    hud.UpdateCountdown(-1);
    EXPECT_FALSE(Shown("Countdown"));
    EXPECT_EQ(Text("Countdown/Start"), "");

    // Any panel on screen keeps the countdown clear, from the moment it shows.
    struct Case {
        const char* panel;
        std::function<void()> show;
    };
    for (const Case& c :
         {Case{"VS", [&] { hud.ShowVersusPanel(0, 1); }}, Case{"WinPanel", [&] { hud.ShowWinPanel(); }},
          Case{"LosePanel", [&] { hud.ShowLosePanel(); }}}) {
        // Shows that the countdown works while no panel is up; otherwise the checks after c.show()
        // would pass without proving anything.
        hud.UpdateCountdown(5);
        ASSERT_TRUE(Shown("Countdown")) << c.panel;
        c.show();
        EXPECT_FALSE(Shown("Countdown")) << c.panel << " hides what stood before it at once";
        // 4 would fill the number labels and 0 the start line, so both kinds of display are tried
        // against the panel.
        for (int num : {4, 0}) {
            hud.UpdateCountdown(num);
            EXPECT_FALSE(Shown("Countdown")) << c.panel << " " << num;
            EXPECT_EQ(Text("Countdown/Text"), "") << c.panel << " " << num;
            EXPECT_EQ(Text("Countdown/Start"), "") << c.panel << " " << num;
            EXPECT_EQ(hud.CountdownNumber(), -1) << c.panel << " " << num;
        }
        // Takes the panel away again, since one left on screen would keep the next case's
        // countdown from showing.
        At(c.panel).SetActive(false);
    }
}

TEST_F(HudTest, EveryRaceOpensWithTheWaitLineAndWithoutTheLastRacesPanels) {
    for (int i = 0; i < HUD::PinCount; ++i) hud.AddPlayer(i);
    hud.ShowVersusPanel(0, 1);
    hud.ShowWinPanel();
    hud.ShowLosePanel();
    hud.UpdateCountdown(2);
    game.Close(FormId::HUD);
    EXPECT_FALSE(game.FormObject(FormId::HUD).ActiveSelf());
    // The form object is already inactive here; these look at each part's own flag, which must be
    // off too, or the part would reappear with the form on the next open.
    for (const char* part : {"VS", "WinPanel", "LosePanel", "Countdown"}) EXPECT_FALSE(Shown(part)) << part;
    EXPECT_EQ(hud.CountdownNumber(), -1);

    game.Open(FormId::HUD);
    EXPECT_TRUE(Shown("Countdown")) << "the second race shows the wait line too";
    EXPECT_EQ(Text("Countdown/Start"), ui.GetText("match_wait"));
    // The wait line uses the same label that the start line fades out on, so its alpha has to be
    // full for the line to be seen.
    EXPECT_EQ(At("Countdown/Start").GetComponent<Label>()->Alpha(), 1);
    for (int i = 0; i < HUD::PinCount; ++i) EXPECT_FALSE(Shown(Pin(i))) << i;
    hud.UpdateCountdown(2);
    EXPECT_EQ(Text("Countdown/Text"), "2") << "the number the last race ended on shows again";
}

TEST_F(HudTest, TheVersusPanelShowsTheQualifiersAvatarsOrTheWaitLine) {
    struct Case {
        int first, second;
        const char* firstSprite;  // null: the wait line instead of an avatar
        const char* secondSprite;
    };
    // The panel is not hidden between cases, so each call must replace what the one before left.
    // An index outside 0..3 means no qualifier yet: {3, 4} shows avatar 3 on the first side and
    // the wait line on the second.
    for (const Case& c : {Case{2, -1, "hud_avatar_2", nullptr}, Case{2, 0, "hud_avatar_2", "hud_avatar_0"},
                          Case{-1, -1, nullptr, nullptr}, Case{3, 4, "hud_avatar_3", nullptr},
                          Case{-2, 1, nullptr, "hud_avatar_1"}}) {
        hud.ShowVersusPanel(c.first, c.second);
        const std::string name = std::to_string(c.first) + " and " + std::to_string(c.second);
        EXPECT_TRUE(Shown("VS")) << name;
        for (const auto& [side, sprite] :
             {std::pair{"First", c.firstSprite}, std::pair{"Second", c.secondSprite}}) {
            const std::string avatar = std::string("VS/") + side + "Avatar";
            EXPECT_EQ(Shown(avatar), sprite != nullptr) << name << ": " << side;
            if (sprite) {
                EXPECT_EQ(At(avatar).GetComponent<Image>()->SpriteName(), sprite) << name;
            }
            EXPECT_EQ(Text(std::string("VS/") + side + "Text"), sprite ? "" : ui.GetText("match_wait"))
                << name << ": " << side;
        }
    }
    hud.HideVersusPanel();
    EXPECT_FALSE(Shown("VS"));
}

TEST_F(HudTest, TheWinPanelGrowsItsBoardCrossesItsBarsAndFansItsStarsOut) {
    // Half of each bar's width. The right bar is expected to travel from r to -r and the left one
    // from -l to l, so they pass each other.
    const float r = Rect("WinPanel/RightBar").Size().x / 2, l = Rect("WinPanel/LeftBar").Size().x / 2;
    hud.ShowWinPanel();
    EXPECT_TRUE(Shown("WinPanel"));
    EXPECT_FLOAT_EQ(Scale("WinPanel/WinBoard"), 0.001f);
    EXPECT_FLOAT_EQ(Rect("WinPanel/RightBar").AnchoredPosition().x, r);
    EXPECT_FLOAT_EQ(Rect("WinPanel/LeftBar").AnchoredPosition().x, -l);
    // The entrance component: stars where they wait, the glow clear.
    EXPECT_NEAR(glm::length(World("WinPanel/LeftStar") - World("WinPanel/LeftIdle")), 0, 1e-3);
    EXPECT_NEAR(glm::length(World("WinPanel/RightStar") - World("WinPanel/RightIdle")), 0, 1e-3);
    EXPECT_EQ(Alpha("WinPanel/Glow"), 0);
    EXPECT_EQ(Text("WinPanel/WinBoard/Text"), ui.GetText("match_win"));

    // The board is full size by 0.52 s, so this is about halfway: InCubic gives a scale near
    // 0.125, where linear growth would be near 0.5. At 0.52 s the glow and the stars must still be
    // on their way, which shows that they run longer than the board.
    game.app.RunFor(0.25);
    EXPECT_GT(Scale("WinPanel/WinBoard"), 0.001f);
    EXPECT_LT(Scale("WinPanel/WinBoard"), 0.5f) << "InCubic";
    game.app.RunFor(0.27);
    EXPECT_FLOAT_EQ(Scale("WinPanel/WinBoard"), 1);
    EXPECT_FLOAT_EQ(Rect("WinPanel/RightBar").AnchoredPosition().x, -r) << "the bars crossed";
    EXPECT_FLOAT_EQ(Rect("WinPanel/LeftBar").AnchoredPosition().x, l);
    EXPECT_GT(Alpha("WinPanel/Glow"), 0.5f);
    EXPECT_LT(Alpha("WinPanel/Glow"), 1);
    // Makes sure the star has a real distance to cover, so that the quarter of the way compared
    // below is not lost in rounding.
    ASSERT_GT(glm::length(World("WinPanel/LeftIdle") - World("WinPanel/LeftTarget")), 100);
    const float leftOnTheWay = glm::length(World("WinPanel/LeftStar") - World("WinPanel/LeftTarget"));
    const float leftWay = glm::length(World("WinPanel/LeftIdle") - World("WinPanel/LeftTarget"));
    // OutCirc at half time has covered the square root of 0.75, about 0.87 of the way, leaving
    // some 13 percent; linear motion would leave half.
    EXPECT_LT(leftOnTheWay, leftWay * 0.25f) << "OutCirc: most of the way at half the time";
    EXPECT_GT(leftOnTheWay, 0);
    game.app.RunFor(0.5);
    EXPECT_EQ(Alpha("WinPanel/Glow"), 1);
    EXPECT_NEAR(glm::length(World("WinPanel/LeftStar") - World("WinPanel/LeftTarget")), 0, 1e-3);
    EXPECT_NEAR(glm::length(World("WinPanel/RightStar") - World("WinPanel/RightTarget")), 0, 1e-3);

    // Shown again, it starts over.
    At("WinPanel").SetActive(false);
    hud.ShowWinPanel();
    EXPECT_FLOAT_EQ(Scale("WinPanel/WinBoard"), 0.001f);
    EXPECT_EQ(Alpha("WinPanel/Glow"), 0);
    EXPECT_NEAR(glm::length(World("WinPanel/LeftStar") - World("WinPanel/LeftIdle")), 0, 1e-3);
    game.app.RunFor(1.05);
    EXPECT_NEAR(glm::length(World("WinPanel/LeftStar") - World("WinPanel/LeftTarget")), 0, 1e-3);
}

TEST_F(HudTest, TheLosePanelGrowsItsBoardAndFadesItsShadeIn) {
    hud.ShowLosePanel();
    EXPECT_TRUE(Shown("LosePanel"));
    EXPECT_FLOAT_EQ(Scale("LosePanel/LoseBoard"), 0.001f);
    EXPECT_EQ(Alpha("LosePanel/Shade"), 0);
    EXPECT_EQ(Text("LosePanel/LoseBoard/Text"), ui.GetText("match_lose"));
    // The shade is sampled partway at 0.3 s, the board must be done by 0.52 s and the shade by
    // 0.62 s.
    game.app.RunFor(0.3);
    EXPECT_GT(Alpha("LosePanel/Shade"), 0);
    EXPECT_LT(Alpha("LosePanel/Shade"), 1);
    game.app.RunFor(0.22);
    EXPECT_FLOAT_EQ(Scale("LosePanel/LoseBoard"), 1);
    game.app.RunFor(0.1);
    EXPECT_EQ(Alpha("LosePanel/Shade"), 1);
}

TEST_F(HudTest, ClosingDuringTheEntranceFinishesItAndTheRaceMusicPlaysWhileOpen) {
    // Finds the playing voice that carries the HUD's music key and id, or null if there is none.
    // It searches anew on each call, so a check sees the state at that moment.
    const auto music = [&]() -> const Audio::SourceData* {
        for (const Audio::SourceData& voice : game.audio->MusicSources())
            if (voice.key == HUD::Music && voice.id == HUD::MusicId && voice.src->IsPlaying()) return &voice;
        return nullptr;
    };
    ASSERT_TRUE(music()) << "the race music started with the HUD";
    EXPECT_TRUE(music()->src->Loop());

    hud.ShowWinPanel();
    game.app.RunFor(0.1);
    // Closed 0.1 s into the entrance, and no frame runs before the next two checks, so the close
    // call itself must bring the tweens to their end values.
    game.ui->CloseForm(FormId::HUD);
    EXPECT_FLOAT_EQ(Scale("WinPanel/WinBoard"), 1) << "the HUD's tweens complete when it closes";
    EXPECT_EQ(Tweens::Count(static_cast<int>(FormId::HUD)), 1) << "only the fade-out runs";
    // At 0.6 s after closing the music must still be playing, and at 1.1 s it must be gone, which
    // brackets the one-second fade.
    game.app.RunFor(0.6);
    EXPECT_TRUE(music()) << "the music fades out over a second";
    game.app.RunFor(0.5);
    EXPECT_FALSE(music());
}

// The self-running countdown: "3" at once, "2" at 1 s, "1" at 2.5 s and "GO!" at 3.5 s, its copy
// always reading the same.
TEST_F(FormsTest, TheCountdownEffectCountsThreeTwoOneGoByItself) {
    game.CreateUI();
    GameObject* vfx = Instantiate(*Assets::Load("ui/HudCountDownVfx"), game.uiObject);
    ASSERT_TRUE(vfx);
    Label& number = *vfx->Find("Number")->GetComponent<Label>();
    Label& copy = *vfx->Find("Number/Face")->GetComponent<Label>();
    Transform& moving = number.GetGameObject().GetTransform();
    // Taken before time runs, so it is the resting place to which the shake has to return.
    const Vec3 home = moving.LocalPosition();
    EXPECT_EQ(number.Text(), "3");
    EXPECT_EQ(moving.LocalScale().x, 0) << "the 3 grows in";
    struct Step {
        double at;
        const char* shown;
    };
    double now = 0;
    // Each change of text is bracketed 0.05 s before and after it is due. RunFor takes a duration,
    // so the difference to the last step is run: from 1.05 to 2.45 that is 1.4 s.
    for (const Step& step : {Step{0.45, "3"}, Step{0.95, "3"}, Step{1.05, "2"}, Step{2.45, "2"},
                             Step{2.55, "1"}, Step{3.45, "1"}, Step{3.55, "GO!"}, Step{4.5, "GO!"}}) {
        game.app.RunFor(step.at - now);
        now = step.at;
        EXPECT_EQ(number.Text(), step.shown) << step.at;
        EXPECT_EQ(copy.Text(), number.Text()) << step.at;
    }
    EXPECT_NEAR(moving.LocalScale().x, 1, 1e-4) << "the punches spring back";
    EXPECT_NEAR(glm::length(moving.LocalPosition() - home), 0, 1e-3) << "the shake ends where it began";
    // The copy lies under the number and moves along with it, so its own local scale must stay 1;
    // animating it as well would apply the punch twice.
    EXPECT_EQ(copy.GetGameObject().GetTransform().LocalScale().x, 1) << "only the number itself moves";
}
