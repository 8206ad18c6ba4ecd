/*
 * Draws the main menu with the GL renderer and judges the console and the house ads by the pixels
 * of captured frames. A test checks Ready, instantiates the object under test from its root-scene
 * template, and takes a Still before and after a change. Measure reduces a rectangle of a Still to
 * a mean brightness and a white count, so many expectations compare a frame with the menu's own
 * frame. Changes are drawn by running frames, so queued input and requested ads show up in a later
 * Still.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/Log.hpp"
#include "engine/input/Input.hpp"
#include "engine/render/DebugGui.hpp"
#include "engine/render/Graphics.hpp"
#include "engine/services/HouseAds.hpp"
#include "engine/ui/PointerEvents.hpp"
#include "engine/ui/UiQuery.hpp"
#include "game/services/Ads.hpp"
#include "game/services/Console.hpp"
#include "tests/engine/render/GlFrame.hpp"
#include "tests/game/ui/FormsFixture.hpp"

namespace {
// The main menu over the menu level, drawn by the GL renderer into the shared offscreen
// window with Dear ImGui over it, as racer draws a window; the console and the house ads are
// the shipped objects of the root scene.
class ServiceScreens {
public:
    // Failures are recorded with EXPECT because gtest's ASSERT macros contain a return that a
    // constructor cannot use. Without a window the rest is skipped and Ready stays false, so a
    // test must check it before touching anything else.
    ServiceScreens() {
        std::string error;
        window = SharedWindow(error);
        EXPECT_TRUE(window) << error;
        if (!window) return;
        // The banner test's geometry rests on these two values: 34 pixels stay free at the bottom,
        // and 240 dpi makes a point 240 / 160 = 1.5 pixels.
        static_cast<VirtualScreen&>(Platform::Screen()).safeArea = {0, 34, 540, 873};
        static_cast<VirtualScreen&>(Platform::Screen()).dpi = 240;
        Input::Install();
        Input::Attach(*window);
        PointerEvents::ListenToInput();
        auto backend = CreateGlRenderBackend(&error);
        EXPECT_TRUE(backend) << error;
        Graphics::Install(std::move(backend), window);
        gui = DebugGui::Install(*window);
        auto* camera = GameObject::Create("Camera")->AddComponent<Camera>();
        camera->SetBackgroundColor(Sky);
        camera->SetFarClipPlane(100);
        SceneManager::Register(1, "scenes/Menu");
        auto load = SceneManager::LoadSceneAsync(1);
        game.app.RunUntil([&] { return load.IsDone(); }, 1);
        game.CreateUI();
        game.Open(FormId::Main);
    }
    ~ServiceScreens() { Ads::UseService(nullptr); }
    bool Ready() const { return window && Graphics::Backend() && gui; }

    // Runs one frame before the capture, so input queued just before the call is already in the
    // picture. A PNG is written only when RACER_TEST_SHOTS names a directory and the caller names
    // the shot.
    Bitmap Still(const char* shot = nullptr) {
        game.app.RunFrame(0);
        Bitmap frame = Graphics::Capture();
        if (const char* dir = std::getenv("RACER_TEST_SHOTS"); dir && shot)
            frame.WritePng(std::filesystem::path(dir) / (std::string(shot) + ".png"));
        return frame;
    }

    TempDir dir;
    Game game{dir};
    Window* window = nullptr;
    bool gui = false;
};

float Brightness(Color c) { return (c.r + c.g + c.b) / 3; }

// Over a rectangle in pixels from the top left: the mean brightness and the count of
// near-white pixels (the console's and the banner's text).
struct Region {
    float mean = 0;
    int white = 0;
};
// The rectangle is half-open and clipped to the bitmap: x from 0 to 40 covers 40 columns. One
// wholly outside returns zeros, as n stays 0 and the division is skipped.
Region Measure(const Bitmap& b, int x0, int y0, int x1, int y1) {
    Region r;
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(b.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(b.width, x1); ++x, ++n) {
            Color c = b.Get(x, y);
            r.mean += Brightness(c);
            // The comparison adds 0 or 1. All three channels must pass, so (1, 1, 0.2) is not
            // counted although its mean is 0.73.
            r.white += c.r > 0.85f && c.g > 0.85f && c.b > 0.85f;
        }
    if (n) r.mean /= float(n);
    return r;
}
}  // namespace

TEST(ServiceScreens, TheConsoleOpensOverTheMainMenuWithTheLogAndClearEmptiesIt) {
    ServiceScreens s;
    ASSERT_TRUE(s.Ready());
    Console& console = *Instantiate(*Game::RootObjectTemplate("Console"))->GetComponent<Console>();
    s.game.app.RunFrame(0);
    Log::Info("main menu shown");
    Log::Warning("a warning the player never sees");
    const Bitmap menu = s.Still();

    Input::Enqueue(InputEvent::KeyPressed(Key::Backquote));
    const Bitmap open = s.Still("console over the main menu");
    Input::Enqueue(InputEvent::KeyReleased(Key::Backquote));
    ASSERT_TRUE(console.Shown());
    const int w = open.width;
    // The command line, the two buttons and the result line darken the top of the menu; the
    // buttons carry their names; the log below them shows its lines.
    const Region inputBefore = Measure(menu, 0, 0, w - 300, 80), input = Measure(open, 0, 0, w - 300, 80);
    // The limit is relative: if the menu's strip had a mean of 0.5, the open console would have to
    // bring it below 0.3.
    EXPECT_LT(input.mean, inputBefore.mean * 0.6f) << "the command line's background";
    EXPECT_GT(Measure(open, w - 300, 0, w - 100, 80).white, 60) << "EXECUTE";
    EXPECT_GT(Measure(open, w - 100, 0, w, 80).white, 30) << "HIDE";
    EXPECT_LT(Measure(open, 0, 80, w, 160).mean, Measure(menu, 0, 80, w, 160).mean * 0.6f)
        << "the result line";
    const Region log = Measure(open, 0, 170, w, 300);
    EXPECT_GT(log.white, 200) << "the log's lines";

    // The command word is matched without regard to case and the words after it are ignored.
    // Called directly, Execute leaves the console open, unlike the Return key in the typing test
    // below.
    console.Execute("CLEAR  everything");
    const Bitmap cleared = s.Still("console cleared");
    EXPECT_NEAR(Measure(cleared, 0, 170, w, open.height).mean, Measure(menu, 0, 170, w, open.height).mean,
                0.02f)
        << "an empty log is not drawn";
    EXPECT_LT(Measure(cleared, 0, 0, w - 300, 80).mean, inputBefore.mean * 0.6f) << "still open";

    Input::Enqueue(InputEvent::KeyPressed(Key::Backquote));
    const Bitmap hidden = s.Still();
    EXPECT_FALSE(console.Shown());
    EXPECT_NEAR(Measure(hidden, 0, 0, w, 160).mean, Measure(menu, 0, 0, w, 160).mean, 0.02f)
        << "hidden, the menu shows again";
}

TEST(ServiceScreens, TheHouseBannerSitsOnTheSafeAreasBottomEdgeAcrossTheScreen) {
    ServiceScreens s;
    ASSERT_TRUE(s.Ready());
    // Installed before the Ads object is instantiated, which is when the factory is needed. The
    // window option makes the house ads place real objects in the scene instead of playing through
    // without a picture.
    Ads::UseService([] {
        ads::HouseAdsOptions options;
        options.window = true;
        return std::make_shared<ads::HouseAds>(options);
    });
    Ads& ads = *Instantiate(*Game::RootObjectTemplate("Ads"))->GetComponent<Ads>();
    ads.Init();
    s.game.app.RunFrames(3, 0);
    const Bitmap menu = s.Still();
    ads.RequestBannerAd();
    s.game.app.RunFrames(2, 0);
    const Bitmap banner = s.Still("banner over the main menu");
    const int h = banner.height, w = banner.width;
    // 84 pixels high at 240 dpi, its bottom on the safe area's edge 34 pixels above the screen's.
    const int top = h - 34 - 84, bottom = h - 34;
    const Color strip{0x2B / 255.0f, 0x24 / 255.0f, 0x40 / 255.0f, 1};
    // Sampling near both sides and in the middle shows that the strip spans the width. The rows
    // lie a few pixels off its edges, inside for the strip and outside for the menu.
    for (int x : {2, w / 2, w - 3}) {
        EXPECT_TRUE(Near(banner.Get(x, top + 2), strip, 0.05f)) << "the strip's top edge at x " << x;
        EXPECT_TRUE(Near(banner.Get(x, bottom - 2), strip, 0.05f)) << "the strip's bottom edge at x " << x;
        EXPECT_TRUE(Near(banner.Get(x, bottom + 5), menu.Get(x, bottom + 5), 0.02f))
            << "the gesture bar below it stays the menu's at x " << x;
        EXPECT_TRUE(Near(banner.Get(x, top - 4), menu.Get(x, top - 4), 0.02f))
            << "nothing above it at x " << x;
    }
    EXPECT_GT(Measure(banner, 80, top, w - 80, bottom).white, 150) << "its text";

    ads.HideBannerAd();
    const Bitmap hidden = s.Still();
    EXPECT_TRUE(Near(hidden.Get(w / 2, top + 2), menu.Get(w / 2, top + 2), 0.02f)) << "hidden";
}

TEST(ServiceScreens, TypingClearAndReturnIntoTheConsoleEmptiesTheLogAndHidesIt) {
    ServiceScreens s;
    ASSERT_TRUE(s.Ready());
    Console& console = *Instantiate(*Game::RootObjectTemplate("Console"))->GetComponent<Console>();
    Log::Info("a line to clear");
    Input::Enqueue(InputEvent::KeyPressed(Key::Backquote));
    s.game.app.RunFrames(3, 0);
    Input::Enqueue(InputEvent::KeyReleased(Key::Backquote));
    s.game.app.RunFrame(0);
    ASSERT_TRUE(console.Shown());

    // The keys as the desktop sends them: each key down and up, and the typed text.
    auto push = [](SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); };
    auto key = [&](SDL_Keycode code, SDL_Scancode scancode, Uint32 type) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = code;
        e.key.keysym.scancode = scancode;
        push(e);
    };
    auto text = [&](const char* typed) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, typed, sizeof e.text.text);
        push(e);
    };
    text("CLEAR");
    // The space is sent both as a key and as text. The key is still down when PointerHeld is read,
    // the moment at which it could count as a hold.
    key(SDLK_SPACE, SDL_SCANCODE_SPACE, SDL_KEYDOWN);
    text(" ");
    s.game.app.RunFrame(0);
    EXPECT_FALSE(Input::PointerHeld()) << "the space typed into the console does not hold the screen";
    key(SDLK_SPACE, SDL_SCANCODE_SPACE, SDL_KEYUP);
    text("all`");
    s.game.app.RunFrame(0);
    EXPECT_EQ(console.input, "CLEAR all") << "a backquote is never typed";
    EXPECT_TRUE(console.Shown());
    EXPECT_FALSE(console.Log().empty());

    // Return runs the typed command, empties the input and hides the console, so one key press
    // accounts for the three expectations at the end.
    key(SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KEYDOWN);
    s.game.app.RunFrame(0);
    key(SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KEYUP);
    s.game.app.RunFrame(0);
    EXPECT_EQ(console.Log(), "");
    EXPECT_EQ(console.input, "");
    EXPECT_FALSE(console.Shown());
}

TEST(ServiceScreens, TheRewardedCardCoversTheScreenUntilItsCloseButtonIsPressed) {
    ServiceScreens s;
    ASSERT_TRUE(s.Ready());
    Ads::UseService([] {
        ads::HouseAdsOptions options;
        options.window = true;
        return std::make_shared<ads::HouseAds>(options);
    });
    Ads& ads = *Instantiate(*Game::RootObjectTemplate("Ads"))->GetComponent<Ads>();
    ads.Init();
    s.game.app.RunFrames(3, 0);
    // ShowRewardedAd places no card while nothing is loaded, so the test stops here if the load
    // has not finished.
    ASSERT_TRUE(ads.IsRewardedAdAvailable());
    const Bitmap menu = s.Still();
    ads.ShowRewardedAd();
    s.game.app.RunFrames(2, 0);
    const Bitmap card = s.Still("rewarded card");
    const int w = card.width, h = card.height;
    EXPECT_LT(Measure(card, 0, 0, 40, 40).mean, 0.1f) << "the dim over the menu's corner";
    EXPECT_GT(Measure(card, w / 2 - 100, h / 2 + 140, w / 2 + 100, h / 2 + 160).mean, 0.85f)
        << "the card's panel";

    // The card's holder is a root of scene 0, not of the menu level registered as scene 1.
    GameObject* holder = SceneManager::GetSceneByBuildIndex(0)->FindRoot("HouseRewardedAd");
    ASSERT_TRUE(holder);
    EXPECT_EQ(UiQuery::Click(*holder->Find("RewardedCard/Panel/Close")), ClickResult::Clicked);
    s.game.app.RunFrames(2, 0);
    const Bitmap after = s.Still();
    EXPECT_NEAR(Measure(after, 0, 0, w, h).mean, Measure(menu, 0, 0, w, h).mean, 0.02f) << "the menu is back";
}
