/*
 * Draws the game's forms with the GL renderer and judges them by the pixels that come out. Each
 * Screens object sets up a fresh Game in its own temporary directory, with the menu scene behind
 * the forms, so one case's open forms and mute settings do not reach the next. The central
 * technique is a pair of still frames, one with an element and one without it: the number of
 * differing pixels tells whether the element is visible. Construction can stop early, so a test
 * has to assert Ready() before using the object.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/input/Input.hpp"
#include "engine/platform/Window.hpp"
#include "engine/render/Graphics.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/PointerEvents.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiDrawList.hpp"
#include "game/ui/forms/ErrorPopup.hpp"
#include "game/ui/forms/LoadingScreen.hpp"
#include "tests/engine/render/GlFrame.hpp"
#include "tests/game/ui/FormsFixture.hpp"

namespace {
// A phone's safe area on the 540 x 960 screen: cut-outs at the top, the gesture bar below.
const Rect PhoneSafeArea{0, 34, 540, 873};

// The shipped forms over the menu level, drawn by the GL renderer into the shared offscreen
// window. Frames of zero length draw without moving any animation.
class Screens {
public:
    // The ASSERT macros return from the function and cannot be used in a constructor, so failures
    // are recorded with EXPECT and left for Ready() to report.
    Screens() {
        std::string error;
        window = SharedWindow(error);
        EXPECT_TRUE(window) << error;
        if (!window) return;
        // Set before CreateUI, so the forms are built with the cut-outs in place. The area spans y
        // from 34 to 907, which leaves 53 pixels free at the top of the 960.
        static_cast<VirtualScreen&>(Platform::Screen()).safeArea = PhoneSafeArea;
        Input::Install();
        Input::Attach(*window);
        PointerEvents::ListenToInput();
        auto backend = CreateGlRenderBackend(&error);
        EXPECT_TRUE(backend) << error;
        Graphics::Install(std::move(backend), window);
        auto* camera = GameObject::Create("Camera")->AddComponent<Camera>();
        camera->SetBackgroundColor(Sky);
        camera->SetFarClipPlane(100);
        SceneManager::Register(1, "scenes/Menu");
        auto load = SceneManager::LoadSceneAsync(1);
        game.app.RunUntil([&] { return load.IsDone(); }, 1);
        game.CreateUI();
    }
    bool Ready() const { return window && Graphics::Backend(); }

    // Since no time passes, two stills differ only by what the caller changed between them; the
    // pixel comparisons depend on that.
    Bitmap Still() {
        game.app.RunFrame(0);
        return Graphics::Capture();
    }
    // Corners 0 and 2 lie diagonally opposite, so their difference is the size. This holds for
    // elements that are not rotated.
    static Rect ScreenRect(GameObject& element) {
        auto corners = element.GetComponent<RectTransform>()->WorldCorners();
        return {corners[0].x, corners[0].y, corners[2].x - corners[0].x, corners[2].y - corners[0].y};
    }
    // Pixels of the label's rectangle that its text changes: the frame with and without it.
    int GlyphPixels(FormId form, const char* path) {
        GameObject& label = game.At(form, path);
        Bitmap with = Still();
        label.SetActive(false);
        Bitmap without = Still();
        label.SetActive(true);
        Rect r = ScreenRect(label);
        int changed = 0;
        // The rectangle is clamped to the bitmap because a label may reach past the frame. Its y
        // counts up from the bottom while bitmap rows count down from the top, so in a frame 960
        // high y = 34 reads row 925.
        for (int y = std::max(0, int(r.yMin())); y < std::min(with.height, int(r.yMax())); ++y)
            for (int x = std::max(0, int(r.xMin())); x < std::min(with.width, int(r.xMax())); ++x)
                changed +=
                    !Near(with.Get(x, with.height - 1 - y), without.Get(x, with.height - 1 - y), 0.05f);
        return changed;
    }
    // Graphics of the open forms' safe-area content that reach outside the safe area.
    std::vector<std::string> OutsideSafeArea() {
        // A frame runs first so that the draw list is built from the current layout.
        game.app.RunFrame(0);
        std::vector<std::string> outside;
        for (const UiDrawItem& item : BuildUiDrawList()) {
            std::string path = item.graphic->GetGameObject().Path();
            // Graphics outside a SafeArea node, such as full-screen backgrounds, may cover the
            // whole screen and are not checked.
            if (path.find("/SafeArea/") == std::string::npos) continue;
            Rect r = item.screenRect;
            if (item.clipped) {
                // Only the visible part counts. An item from y = -100 to 200 under a clip from 34
                // to 907 shrinks to 34 to 200 and passes, while one lying wholly outside its clip
                // draws nothing and is skipped.
                float x0 = std::max(r.xMin(), item.clip.xMin()), y0 = std::max(r.yMin(), item.clip.yMin());
                float x1 = std::min(r.xMax(), item.clip.xMax()), y1 = std::min(r.yMax(), item.clip.yMax());
                if (x1 <= x0 || y1 <= y0) continue;
                r = {x0, y0, x1 - x0, y1 - y0};
            }
            // One pixel of tolerance: a lower edge at y = 33 still passes, one at 32.5 is
            // reported.
            const float slack = 1;
            if (r.xMin() < PhoneSafeArea.xMin() - slack || r.yMin() < PhoneSafeArea.yMin() - slack ||
                r.xMax() > PhoneSafeArea.xMax() + slack || r.yMax() > PhoneSafeArea.yMax() + slack)
                outside.push_back(path);
        }
        return outside;
    }

    // The order of these members matters: game is initialised from dir, and because destruction
    // runs in reverse, the directory outlives the game.
    TempDir dir;
    Game game{dir};
    Window* window = nullptr;
};

// Samples every eighth pixel in both directions, which is 68 x 120 = 8160 samples for a 540 x 960
// frame, and packs red, green and blue into one key. A frame of a single colour gives 1.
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
             s.game.Open(FormId::Main);
             s.game.Open(FormId::Settings);
         },
         FormId::Settings,
         {"Group/SafeArea/Panel/Close/Text", "Group/SafeArea/Panel/NotificationsText"}},
        {"error popup",
         [](Screens& s) {
             s.game.Open(FormId::Main);
             // Prepare goes before Open, so the popup already has its mode when it appears.
             s.game.ui->GetForm<ErrorPopup>(FormId::Error)->Prepare(ErrorPopupMode::Purchase);
             s.game.Open(FormId::Error);
         },
         FormId::Error,
         {"Group/SafeArea/DialogBox/Text", "Group/SafeArea/DialogBox/Button_Ok/Text"}},
    };
    for (const Case& c : cases) {
        Screens s;
        ASSERT_TRUE(s.Ready());
        c.open(s);
        ASSERT_TRUE(s.game.ui->IsFormOpen(c.form)) << c.name;
        Bitmap frame = s.Still();
        if (const char* dir = std::getenv("RACER_TEST_SHOTS"))
            frame.WritePng(std::filesystem::path(dir) / (std::string(c.name) + ".png"));
        EXPECT_GT(DistinctColours(frame), 20) << c.name << ": the frame is not blank";
        // GlyphPixels hides each label only for one still and then shows it again, so the later
        // labels and the safe-area check see the complete form.
        for (const char* label : c.labels)
            EXPECT_GT(s.GlyphPixels(c.form, label), 30) << c.name << ": " << label;
        EXPECT_EQ(s.OutsideSafeArea(), std::vector<std::string>{}) << c.name;
    }
}

TEST(Screens, AClickOnTheHeadersSettingsButtonOpensSettings) {
    Screens s;
    ASSERT_TRUE(s.Ready());
    s.game.Open(FormId::Main);
    Vec2 at = Screens::ScreenRect(s.game.At(FormId::Main, "Group/SafeArea/Header/Settings")).center();
    // Press and release are queued for separate frames, so the button meets them one after the
    // other as in a real click. The longer run after the release gives the popup time to open.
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
        // The mute state is set before the popup opens, so the icons have to pick it up on
        // opening.
        s.game.audio->SetMute(c.group, c.muted);
        s.game.Open(FormId::Main);
        s.game.Open(FormId::Settings);
        GameObject& icon =
            s.game.At(FormId::Settings, std::string("Group/SafeArea/Panel/AudioPanel/") + c.icon);
        std::vector<Image*> mutedPictures;
        for (Image* image : icon.GetComponentsInChildren<Image>())
            if (image->SpriteName() == c.mutedSprite) mutedPictures.push_back(image);
        ASSERT_FALSE(mutedPictures.empty()) << c.icon << " has a muted picture";
        Bitmap with = s.Still();
        // Making the picture transparent leaves its active state alone. If the form already hides
        // it, this changes no pixel, so the same step serves both the muted and the playing case.
        // The colour is not put back because s ends with this round.
        for (Image* image : mutedPictures) image->SetColor({0, 0, 0, 0});
        Bitmap without = s.Still();
        Rect r = Screens::ScreenRect(icon);
        int changed = 0;
        for (int y = std::max(0, int(r.yMin())); y < std::min(with.height, int(r.yMax())); ++y)
            for (int x = std::max(0, int(r.xMin())); x < std::min(with.width, int(r.xMax())); ++x)
                changed +=
                    !Near(with.Get(x, with.height - 1 - y), without.Get(x, with.height - 1 - y), 0.05f);
        if (c.muted)
            EXPECT_GT(changed, 100) << c.icon << " muted shows its muted picture";
        else
            EXPECT_EQ(changed, 0) << c.icon << " playing shows nothing of its muted picture";
    }
}
