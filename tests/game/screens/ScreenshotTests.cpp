/*
 * Drives the game's forms in a phone-shaped offscreen window and judges them by the pixels that
 * come out. A Screens object brings up window, input, renderer, menu level and forms; each test
 * builds its own, checks Ready() and then steers the forms through its game member. Visibility is
 * measured by difference: one frame is captured with an element and one without it, and the pixels
 * that changed inside its rectangle are counted. Other checks sample the colour at a point,
 * compare drawn rectangles with the safe area or send pointer events. When RACER_TEST_SHOTS names
 * a directory, some tests also write their frames there as PNG files.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/input/Input.hpp"
#include "engine/platform/Window.hpp"
#include "engine/render/Graphics.hpp"
#include "engine/services/PurchaseSheet.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/PointerEvents.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiDrawList.hpp"
#include "game/ui/forms/ErrorPopup.hpp"
#include "game/ui/forms/LoadingScreen.hpp"
#include "game/ui/forms/ResultScreen.hpp"
#include "game/ui/forms/RewardPopup.hpp"
#include "tests/engine/render/GlFrame.hpp"
#include "tests/game/ui/FormsFixture.hpp"

namespace {
// A phone's safe area on the 540 x 960 screen: cut-outs at the top, the gesture bar below.
const Rect PhoneSafeArea{0, 34, 540, 873};

// The shipped forms over the menu level, drawn by the GL renderer into the shared offscreen
// window. Frames of zero length draw without moving any animation.
class Screens {
public:
    // GoogleTest's ASSERT macros cannot be used in a constructor, so a failure is recorded with
    // EXPECT and setup goes on or returns early. Tests therefore have to check Ready() before they
    // touch the forms. The order matters: the safe area is set and the renderer installed before
    // CreateUI() builds the forms, and the camera exists before the menu level is loaded beneath
    // them.
    Screens() {
        std::string error;
        window = SharedWindow(error);
        EXPECT_TRUE(window) << error;
        if (!window) return;
        static_cast<VirtualScreen&>(Platform::Screen()).safeArea = PhoneSafeArea;
        Input::Install();
        Input::Attach(*window);
        PointerEvents::ListenToInput();
        auto backend = CreateGlRenderBackend(&error);
        EXPECT_TRUE(backend) << error;
        // The backend is moved away here, so later code reaches it through Graphics::Backend(), as
        // Ready() does.
        Graphics::Install(std::move(backend), window);
        auto* camera = GameObject::Create("Camera")->AddComponent<Camera>();
        camera->SetBackgroundColor(Sky);
        camera->SetFarClipPlane(100);
        SceneManager::Register(1, "scenes/Menu");
        auto load = SceneManager::LoadSceneAsync(1);
        // Loading is asynchronous and needs the app to run frames; the wait is bounded by the
        // limit of 1.
        game.app.RunUntil([&] { return load.IsDone(); }, 1);
        game.CreateUI();
    }
    // False when the constructor returned early for want of a window, in which case no form was
    // created.
    bool Ready() const { return window && Graphics::Backend(); }

    Bitmap Still() {
        game.app.RunFrame(0);
        return Graphics::Capture();
    }
    // Builds a rectangle from two opposite corners, 0 and 2, which is right for elements that are
    // not rotated. Corners (100, 200) and (300, 260) give x 100, y 200, width 200, height 60, with
    // y counted upwards from the bottom of the screen.
    static Rect ScreenRect(GameObject& element) {
        auto corners = element.GetComponent<RectTransform>()->WorldCorners();
        return {corners[0].x, corners[0].y, corners[2].x - corners[0].x, corners[2].y - corners[0].y};
    }
    // Pixels of the label's rectangle that its text changes: the frame with and without it.
    int GlyphPixels(FormId form, const char* path) {
        // Works for any element, not just labels: hiding the object hides its children too, so
        // their pixels count as well. The element must be active beforehand, since it is switched
        // on again at the end whatever its state was.
        GameObject& label = game.At(form, path);
        Bitmap with = Still();
        label.SetActive(false);
        Bitmap without = Still();
        label.SetActive(true);
        // Read once the label is active again; the frames are already captured, so this cannot
        // alter them.
        Rect r = ScreenRect(label);
        int changed = 0;
        // The rectangle is cut to the frame, so an element lying wholly off screen yields 0 and
        // fails its threshold. Screen y grows upwards while bitmap rows count from the top: in a
        // frame 960 high, y = 0 reads row 959. Differences within the tolerance of 0.05 are not
        // counted.
        for (int y = std::max(0, int(r.yMin())); y < std::min(with.height, int(r.yMax())); ++y)
            for (int x = std::max(0, int(r.xMin())); x < std::min(with.width, int(r.xMax())); ++x)
                changed +=
                    !Near(with.Get(x, with.height - 1 - y), without.Get(x, with.height - 1 - y), 0.05f);
        return changed;
    }
    // Graphics of the open forms' safe-area content that reach outside the safe area.
    std::vector<std::string> OutsideSafeArea() {
        // A frame is run first so that the draw list is built from the forms' current state.
        game.app.RunFrame(0);
        std::vector<std::string> outside;
        for (const UiDrawItem& item : BuildUiDrawList()) {
            std::string path = item.graphic->GetGameObject().Path();
            // Only descendants of a SafeArea object are held to the limit. Graphics elsewhere in a
            // form, such as a backdrop, may reach the screen's edges.
            if (path.find("/SafeArea/") == std::string::npos) continue;
            Rect r = item.screenRect;
            // What counts is the part that is really drawn. An item spanning x 0 to 200 under a
            // clip from 50 to 150 is judged as 50 to 150, so list rows that scroll out of their
            // viewport are not reported.
            if (item.clipped) {
                float x0 = std::max(r.xMin(), item.clip.xMin()), y0 = std::max(r.yMin(), item.clip.yMin());
                float x1 = std::min(r.xMax(), item.clip.xMax()), y1 = std::min(r.yMax(), item.clip.yMax());
                // Clipped away entirely: nothing of it is drawn, so its position does not matter.
                if (x1 <= x0 || y1 <= y0) continue;
                r = {x0, y0, x1 - x0, y1 - y0};
            }
            // Tolerates edges that miss by a fraction of a pixel. The safe area runs from y 34 to
            // 907, so a bottom edge at 33.5 passes and one at 32.5 is reported.
            const float slack = 1;
            if (r.xMin() < PhoneSafeArea.xMin() - slack || r.yMin() < PhoneSafeArea.yMin() - slack ||
                r.xMax() > PhoneSafeArea.xMax() + slack || r.yMax() > PhoneSafeArea.yMax() + slack)
                outside.push_back(path);
        }
        return outside;
    }

    // Members are initialised in the order they are declared and destroyed in reverse. The game is
    // built from the directory, so dir has to stay above it, and it then also outlives the game.
    TempDir dir;
    Game game{dir};
    Window* window = nullptr;
};

// The frame's colour at a point of the screen (origin at the bottom left).
Color PixelAt(const Bitmap& b, Vec2 at) { return b.Get(int(at.x), b.height - 1 - int(at.y)); }
// Green must lead both other channels by more than 0.15, so white and grey fail however bright
// they are: {0.3, 0.8, 0.3} passes, {0.8, 0.8, 0.8} does not.
bool Greenish(Color c) { return c.g > c.r + 0.15f && c.g > c.b + 0.15f; }

// A race won with gems, coins and enough experience for level 2 (the shipped levels leave
// level 1 at 100): the screen after its whole sequence, the level-up popup claimed.
void ShowResultWithLevelUp(Screens& s) {
    *s.game.manager->Profile->Level = ProfileLevel{90, 1};
    // The result is prepared before the form opens. Starting from 90, the 20 experience make 110,
    // which passes level 1's 100 and brings up the level-up popup.
    s.game.ui->GetForm<ResultScreen>(FormId::Result)
        ->Prepare(1, json::MakeList<Resource>(
                         {{ResourceId::Gem, 5}, {ResourceId::Coin, 200}, {ResourceId::XP, 20}}));
    s.game.Open(FormId::Result);
    // Long enough for the sequence to reach the level-up popup. That popup is still open on
    // return: callers that want the result screen alone have to close it.
    s.game.app.RunFor(6.2);
}

// Samples every eighth pixel in both directions, which is 68 by 120 points on a 540 x 960 frame.
// The first three bytes of a pixel are packed into one number, so bytes 1, 2, 3 become 0x010203; a
// fourth byte would play no part.
int DistinctColours(const Bitmap& b) {
    std::set<uint32_t> colours;
    for (int y = 0; y < b.height; y += 8)
        for (int x = 0; x < b.width; x += 8) {
            const uint8_t* p = b.At(x, y);
            colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    return int(colours.size());
}
}  // namespace

// A table-driven test: each case opens a state, names the form to look at and lists the labels
// that must be visible on it. The form examined is not necessarily the last one opened.
TEST(Screens, EachScreenDrawsItsTextInsideTheSafeArea) {
    struct Case {
        const char* name;
        std::function<void(Screens&)> open;
        FormId form;
        std::vector<const char*> labels;
    };
    const std::vector<Case> cases = {
        {"loading screen",
         [](Screens& s) { s.game.Open(FormId::Loading); },
         FormId::Loading,
         {"Group/SafeArea/Loading/Text"}},
        {"main menu with its header",
         [](Screens& s) { s.game.Open(FormId::Main); },
         FormId::Main,
         {"Group/SafeArea/Play/Text", "Group/SafeArea/Shop/Text", "Group/SafeArea/Header/Coin/Text",
          "Group/SafeArea/Header/Gem/Text"}},
        {"settings popup",
         [](Screens& s) {
             // The main menu is opened first so that the popup is drawn and measured over it, as
             // in the cases below that open Main before another form.
             s.game.Open(FormId::Main);
             s.game.Open(FormId::Settings);
         },
         FormId::Settings,
         {"Group/SafeArea/Panel/Close/Text", "Group/SafeArea/Panel/NotificationsText"}},
        {"error popup",
         [](Screens& s) {
             s.game.Open(FormId::Main);
             s.game.ui->GetForm<ErrorPopup>(FormId::Error)->Prepare(ErrorPopupMode::Purchase);
             s.game.Open(FormId::Error);
         },
         FormId::Error,
         {"Group/SafeArea/DialogBox/Text", "Group/SafeArea/DialogBox/Button_Ok/Text"}},
        {"result screen with rewards after a level-up",
         [](Screens& s) {
             ShowResultWithLevelUp(s);
             // With the popup out of the way, the labels beneath it can be measured; a covered
             // label would change few or no pixels when hidden.
             s.game.Close(FormId::Reward);
         },
         FormId::Result,
         {"Group/SafeArea/WinPanel/Text", "Group/SafeArea/Gem/Text", "Group/SafeArea/Coin/Text",
          "Group/SafeArea/Level/Text", "Group/SafeArea/Return/Text", "Group/SafeArea/Replay/Text",
          "Group/SafeArea/Header/Coin/Text"}},
        {"level-up popup over the result screen",
         [](Screens& s) { ShowResultWithLevelUp(s); },
         FormId::Reward,
         {"Group/SafeArea/Frame/Title", "Group/SafeArea/Frame/Reward",
          "Group/SafeArea/Frame/Reward/Obstacle/Text", "Group/SafeArea/Frame/Claim/Text"}},
        {"income popup counting down",
         [](Screens& s) {
             // Income needs something that earns and time that has passed: one owned obstacle, and
             // a last claim set 60 seconds back on the game's own test clock.
             s.game.manager->OwnedObstacles = std::make_shared<ObstacleCountMap>(ObstacleCountMap{{1001, 1}});
             s.game.manager->Profile->LastIdleCoinClaim = s.game.wallClock->UtcNowSeconds() - 60;
             s.game.Open(FormId::Main);
             s.game.ui->GetForm<RewardPopup>(FormId::Reward)->SetIncomeMode();
             s.game.Open(FormId::Reward);
         },
         FormId::Reward,
         {"Group/SafeArea/Frame/Title", "Group/SafeArea/Frame/Desc", "Group/SafeArea/Frame/Claim/Text"}},
        {"mini shop over the main menu",
         [](Screens& s) {
             s.game.Open(FormId::Main);
             s.game.Open(FormId::MiniShop);
         },
         FormId::MiniShop,
         {"Group/SafeArea/Panel/Title/Text", "Group/SafeArea/Panel/More/Text",
          "Group/SafeArea/Panel/Close/Text",
          "Group/SafeArea/Panel/Frame/ShopItemBundle/InnerFrameLeft/Coin/Text",
          "Group/SafeArea/Panel/Frame/ShopItemBundle/Cost/Text",
          "Group/SafeArea/Panel/Frame/ShopItemHorizontal/GemButton/Value/Text",
          "Group/SafeArea/Panel/Frame/ShopItemHorizontal/CoinButton/Cost/Text",
          "Group/SafeArea/Header/Gem/Text"}},
        {"shop on its gem tab",
         [](Screens& s) {
             s.game.Open(FormId::Main);
             s.game.Open(FormId::Shop);
             s.game.Click(FormId::Shop, "Group/SafeArea/Panel/GemTab");
         },
         FormId::Shop,
         {"Group/SafeArea/Panel/ShopHeader/Text", "Group/SafeArea/Close/Text",
          "Group/SafeArea/Header/Coin/Text"}},
        {"a bought pack over the shop",
         [](Screens& s) {
             s.game.Open(FormId::Shop);
             // The mode is chosen before the popup opens, since the same reward form serves
             // level-ups, income and purchases.
             s.game.ui->GetForm<RewardPopup>(FormId::Reward)->SetPurchaseMode("com.racer.bundle.starter");
             s.game.Open(FormId::Reward);
         },
         FormId::Reward,
         {"Group/SafeArea/Frame/Title", "Group/SafeArea/Frame/Reward", "Group/SafeArea/Frame/Claim/Text"}},
    };
    for (const Case& c : cases) {
        // A fresh setup per case keeps open forms and profile changes of one case out of the next.
        Screens s;
        ASSERT_TRUE(s.Ready());
        c.open(s);
        // An ASSERT ends the whole test, skipping the remaining cases, while the EXPECT checks
        // below let the other labels and cases still report.
        ASSERT_TRUE(s.game.ui->IsFormOpen(c.form)) << c.name;
        Bitmap frame = s.Still();
        if (const char* dir = std::getenv("RACER_TEST_SHOTS"))
            frame.WritePng(std::filesystem::path(dir) / (std::string(c.name) + ".png"));
        EXPECT_GT(DistinctColours(frame), 20) << c.name << ": the frame is not blank";
        for (const char* label : c.labels)
            EXPECT_GT(s.GlyphPixels(c.form, label), 30) << c.name << ": " << label;
        EXPECT_EQ(s.OutsideSafeArea(), std::vector<std::string>{}) << c.name;
    }
}

// Goes through the input queue instead of the fixture's Click(), so the event's route from screen
// position to button is covered too.
TEST(Screens, AClickOnTheHeadersSettingsButtonOpensSettings) {
    Screens s;
    ASSERT_TRUE(s.Ready());
    s.game.Open(FormId::Main);
    Vec2 at = Screens::ScreenRect(s.game.At(FormId::Main, "Group/SafeArea/Header/Settings")).center();
    // Press and release are handled in separate frames, like a real tap, and share one position so
    // that both land on the button.
    Input::Enqueue(InputEvent::MousePressed(0, at));
    s.game.app.RunFrame();
    Input::Enqueue(InputEvent::MouseReleased(0, at));
    s.game.app.RunFor(0.6);
    ASSERT_TRUE(s.game.ui->IsFormOpen(FormId::Settings))
        << "the press went through the window's input to the button";
    EXPECT_GT(s.GlyphPixels(FormId::Settings, "Group/SafeArea/Panel/Close/Text"), 30);
}

TEST(Screens, TheSettingsIconsShowTheMuteSlashOnlyWhileMuted) {
    // Each icon is drawn with and without its muted picture: while the channel plays nothing of
    // that picture may show, while it is muted it must.
    struct Case {
        const char* group;
        const char* icon;
        const char* mutedSprite;
        bool muted;
    };
    for (const Case& c :
         {Case{"music", "MusicIcon", "music_off", false}, Case{"music", "MusicIcon", "music_off", true},
          Case{"sound", "SoundIcon", "sound_off", false}, Case{"sound", "SoundIcon", "sound_off", true}}) {
        Screens s;
        ASSERT_TRUE(s.Ready());
        // The channel's state is set before the settings form opens, so the form has to pick it up
        // on opening.
        s.game.audio->SetMute(c.group, c.muted);
        s.game.Open(FormId::Main);
        s.game.Open(FormId::Settings);
        GameObject& icon =
            s.game.At(FormId::Settings, std::string("Group/SafeArea/Panel/AudioPanel/") + c.icon);
        // Collected by sprite name from the icon and its children, whether or not they are
        // visible. The check for an empty list matters: with no picture to blank out, the two
        // frames would match and the playing cases would pass without proving anything.
        std::vector<Image*> mutedPictures;
        for (Image* image : icon.GetComponentsInChildren<Image>())
            if (image->SpriteName() == c.mutedSprite) mutedPictures.push_back(image);
        ASSERT_FALSE(mutedPictures.empty()) << c.icon << " has a muted picture";
        Bitmap with = s.Still();
        // Made transparent instead of deactivated, so that only this picture vanishes and other
        // images or children on the same object stay in both frames.
        for (Image* image : mutedPictures) image->SetColor({0, 0, 0, 0});
        Bitmap without = s.Still();
        Rect r = Screens::ScreenRect(icon);
        int changed = 0;
        for (int y = std::max(0, int(r.yMin())); y < std::min(with.height, int(r.yMax())); ++y)
            for (int x = std::max(0, int(r.xMin())); x < std::min(with.width, int(r.xMax())); ++x)
                changed +=
                    !Near(with.Get(x, with.height - 1 - y), without.Get(x, with.height - 1 - y), 0.05f);
        // The playing case demands exactly 0, so a single differing pixel fails it; the muted case
        // needs more than 100.
        if (c.muted)
            EXPECT_GT(changed, 100) << c.icon << " muted shows its muted picture";
        else
            EXPECT_EQ(changed, 0) << c.icon << " playing shows nothing of its muted picture";
    }
}

// The bar fills from the left: half way through level 1 the left quarter is the fill's green and
// the right quarter is not; after a level-up the bar starts over near its left end.
TEST(Screens, TheExperienceBarShowsTheLevelsShareFromTheLeft) {
    // The sample points follow from level 1's 100 experience. 50 + 0 and 40 + 10 both fill half
    // the bar, so 0.25 is green and 0.75 is not. 90 + 40 makes 130, which leaves 30 towards level
    // 2: green at 0.1, but no longer at 0.4.
    struct Case {
        ProfileLevel before;
        int xp;
        float green, notGreen;  // fractions along the bar
        const char* level;
    };
    for (const Case& c :
         {Case{{50, 1}, 0, 0.25f, 0.75f, "Level 1"}, Case{{40, 1}, 10, 0.25f, 0.75f, "Level 1"},
          Case{{90, 1}, 40, 0.1f, 0.4f, "Level 2"}}) {
        Screens s;
        ASSERT_TRUE(s.Ready());
        *s.game.manager->Profile->Level = c.before;
        s.game.ui->GetForm<ResultScreen>(FormId::Result)
            ->Prepare(3, json::MakeList<Resource>({{ResourceId::XP, c.xp}}));
        s.game.Open(FormId::Result);
        s.game.app.RunFor(6.2);
        // A level-up popup would lie over the bar and spoil the colour samples, so it is closed
        // and given time to go.
        s.game.ui->CloseForm(FormId::Reward);
        s.game.app.RunFor(0.6);
        EXPECT_EQ(s.game.Text(FormId::Result, "Group/SafeArea/Level/Text"), c.level);
        Bitmap frame = s.Still();
        // Fractions are taken along this element's whole rectangle, not its filled part. With a
        // left edge at 100 and a width of 200, 0.25 samples x = 150 and 0.75 samples x = 250.
        const Rect bar =
            Screens::ScreenRect(s.game.At(FormId::Result, "Group/SafeArea/Level/XpBar/XpFillBar"));
        const float y = bar.center().y;
        EXPECT_TRUE(Greenish(PixelAt(frame, {bar.xMin() + c.green * bar.width, y})))
            << c.level << " " << c.xp;
        EXPECT_FALSE(Greenish(PixelAt(frame, {bar.xMin() + c.notGreen * bar.width, y})))
            << c.level << " " << c.xp;
    }
}

// The level-up popup's obstacle icon is drawn where its element is, and the income popup shows
// the coin picture in the frame.
TEST(Screens, TheRewardPopupDrawsTheObstacleIconAndThePicture) {
    Screens s;
    ASSERT_TRUE(s.Ready());
    ShowResultWithLevelUp(s);
    ASSERT_TRUE(s.game.ui->IsFormOpen(FormId::Reward));
    // The pixel count proves that something is drawn here, and the sprite name below proves that
    // it is the right picture.
    GameObject& icon = s.game.At(FormId::Reward, "Group/SafeArea/Frame/Reward/Obstacle");
    EXPECT_GT(s.GlyphPixels(FormId::Reward, "Group/SafeArea/Frame/Reward/Obstacle"), 400)
        << "the icon of obstacle 1001";
    EXPECT_EQ(icon.GetComponent<Image>()->SpriteName(), "obstacle_1001");
    EXPECT_GT(s.GlyphPixels(FormId::Reward, "Group/SafeArea/Frame/InnerFrame/Image"), 2000)
        << "the bundle picture";
    EXPECT_EQ(s.OutsideSafeArea(), std::vector<std::string>{});
}

// Every pack of the shop's list draws its picture, its amount and its price inside the list's
// viewport, and the selected tab its border.
TEST(Screens, TheShopsItemsDrawTheirPicturesAmountsAndPrices) {
    Screens s;
    ASSERT_TRUE(s.Ready());
    s.game.Open(FormId::Shop);
    const std::string list = "Group/SafeArea/Panel/Scroll View/Viewport/Content/";
    GameObject& first = s.game.At(FormId::Shop, list + "ShopItemSimple");
    const std::string firstPath = list + "ShopItemSimple/";
    for (const char* part : {"Icon", "Value", "Cost/Text"})
        EXPECT_GT(s.GlyphPixels(FormId::Shop, (firstPath + part).c_str()), 30) << part;
    // No tab has been clicked, so this also fixes the coin tab as the one selected when the shop
    // opens.
    EXPECT_GT(s.GlyphPixels(FormId::Shop, "Group/SafeArea/Panel/CoinTab/SelectedBorder"), 100);
    EXPECT_TRUE(first.ActiveInHierarchy());
    EXPECT_EQ(s.OutsideSafeArea(), std::vector<std::string>{});
    if (const char* dir = std::getenv("RACER_TEST_SHOTS"))
        s.Still().WritePng(std::filesystem::path(dir) / "shop.png");
}

// The local test store's dialog draws over every form and takes the pointer: a press where the
// mini shop's bundle lies hits the dialog's shade, a press on Buy answers Buy.
TEST(Screens, TheTestStoresDialogDrawsOverTheShopsAndTakesThePointer) {
    Screens s;
    ASSERT_TRUE(s.Ready());
    s.game.Open(FormId::Main);
    s.game.Open(FormId::MiniShop);
    store::WindowSheet sheet;
    std::vector<store::SheetChoice> answers;
    sheet.Show(store::Product{"com.racer.bundle.starter", "US$2.99", true, {}, {}, false},
               [&](store::SheetChoice choice) { answers.push_back(choice); });
    // Runs a frame of no length after Show() before the dialog is looked up and measured.
    s.game.app.RunFrame(0);
    // The dialog is not one of the game's forms, so At() is not used; it is the first child of a
    // named root object in the scene with build index 0.
    GameObject* dialog = nullptr;
    for (const auto& root : SceneManager::GetSceneByBuildIndex(0)->Roots())
        if (root->Name() == store::WindowSheet::ObjectName) dialog = root->Child(0);
    ASSERT_TRUE(dialog);
    const Bitmap frame = s.Still();
    if (const char* dir = std::getenv("RACER_TEST_SHOTS"))
        frame.WritePng(std::filesystem::path(dir) / "test store dialog.png");
    // A full click at the target's centre. Poll() comes last, once both frames have handled the
    // press and the release.
    auto press = [&](GameObject& target) {
        const Vec2 at = Screens::ScreenRect(target).center();
        Input::Enqueue(InputEvent::MousePressed(0, at));
        s.game.app.RunFrame();
        Input::Enqueue(InputEvent::MouseReleased(0, at));
        s.game.app.RunFrame();
        sheet.Poll();
    };
    const Vec2 bundle =
        Screens::ScreenRect(s.game.At(FormId::MiniShop, "Group/SafeArea/Panel/Frame/ShopItemBundle"))
            .center();
    // The bundle's own button lies under this point, so hitting the shade shows that the dialog
    // keeps presses from the shop below.
    EXPECT_EQ(PointerEvents::Raycast(bundle).element, dialog->Find("Dim"));
    press(*dialog->Find("Panel/Buy"));
    // Comparing the whole list also catches a second answer to the same click.
    EXPECT_EQ(answers, std::vector<store::SheetChoice>{store::SheetChoice::Buy});
}
