#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/input/Input.hpp"
#include "engine/render/Graphics.hpp"
#include "engine/ui/PointerEvents.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiDrawList.hpp"
#include "game/race/Course.hpp"
#include "game/race/GameStateController.hpp"
#include "game/ui/forms/HUD.hpp"
#include "tests/engine/render/GlFrame.hpp"
#include "tests/game/ui/FormsFixture.hpp"

namespace {
// A phone's safe area on the 540 x 960 screen: cut-outs at the top, the gesture bar below.
const Rect PhoneSafeArea{0, 34, 540, 873};
const std::string Safe = "Group/SafeArea/";

// The shipped HUD over the race scene at the start line, drawn by the GL renderer into the
// shared offscreen window. Frames of zero length draw without moving any animation.
class HudScreens {
public:
    HudScreens() {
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
        Graphics::Install(std::move(backend), window);
        auto* camera = GameObject::Create("Camera")->AddComponent<Camera>();
        camera->SetBackgroundColor(Sky);
        camera->SetFarClipPlane(100);
        game.CreateUI();
        SceneManager::Register(2, "scenes/Race");
        auto load = SceneManager::LoadSceneAsync(2);
        game.app.RunUntil([&] { return load.IsDone(); }, 1);
        SceneManager::SetActiveScene(SceneManager::GetSceneByBuildIndex(2));
        if (GameStateController* race = GameStateController::Instance.Get()) {
            const std::vector<int> pieces{K::StartPiece, 2, 4, 6, 10, 12, K::FinishPiece};
            const std::vector<Vec3> at = Course::LayOut(pieces);
            for (size_t i = 0; i < pieces.size(); ++i)
                Instantiate(*race->ObstaclePrefabs()[pieces[i]], nullptr, at[i]);
        }
        // The race object opened the HUD when its scene came up; this is a no-op then.
        game.ui->OpenForm(FormId::HUD);
        game.app.RunFor(0.6);
        hud = game.ui->GetForm<HUD>(FormId::HUD);
    }
    bool Ready() const { return window && Graphics::Backend() && hud && game.ui->IsFormOpen(FormId::HUD); }

    GameObject& At(const std::string& path) { return game.At(FormId::HUD, Safe + path); }
    Bitmap Still() {
        game.app.RunFrame(0);
        return Graphics::Capture();
    }
    static Rect ScreenRect(GameObject& element) {
        auto corners = element.GetComponent<RectTransform>()->WorldCorners();
        return {corners[0].x, corners[0].y, corners[2].x - corners[0].x, corners[2].y - corners[0].y};
    }
    static Color Pixel(const Bitmap& b, Vec2 at) { return b.Get(int(at.x), b.height - 1 - int(at.y)); }
    // Pixels inside the rectangle that differ between the frames.
    static int Changed(const Bitmap& a, const Bitmap& b, const Rect& r) {
        int changed = 0;
        for (int y = std::max(0, int(r.yMin())); y < std::min(a.height, int(r.yMax())); ++y)
            for (int x = std::max(0, int(r.xMin())); x < std::min(a.width, int(r.xMax())); ++x)
                changed += !Near(a.Get(x, a.height - 1 - y), b.Get(x, b.height - 1 - y), 0.05f);
        return changed;
    }
    // What the element adds to the frame inside its own rectangle.
    int Drawn(const Bitmap& frame, GameObject& element) {
        element.SetActive(false);
        Bitmap without = Still();
        element.SetActive(true);
        return Changed(frame, without, ScreenRect(element));
    }
    // Graphics of the HUD that reach outside the safe area.
    std::vector<std::string> OutsideSafeArea() {
        game.app.RunFrame(0);
        std::vector<std::string> outside;
        for (const UiDrawItem& item : BuildUiDrawList()) {
            const std::string path = item.graphic->GetGameObject().Path();
            if (path.find("HUD/Group/SafeArea/") == std::string::npos) continue;
            const Rect& r = item.screenRect;
            const float slack = 1;
            if (r.xMin() < PhoneSafeArea.xMin() - slack || r.yMin() < PhoneSafeArea.yMin() - slack ||
                r.xMax() > PhoneSafeArea.xMax() + slack || r.yMax() > PhoneSafeArea.yMax() + slack)
                outside.push_back(path);
        }
        return outside;
    }
    void Keep(const Bitmap& frame, const char* name) {
        if (const char* dir = std::getenv("RACER_TEST_SHOTS"))
            frame.WritePng(std::filesystem::path(dir) / (std::string(name) + ".png"));
    }

    TempDir dir;
    Game game{dir};
    Window* window = nullptr;
    HUD* hud = nullptr;
};

// The colour a pin's face is painted in, by its strongest channels.
bool LooksLike(int colour, Color c) {
    switch (colour) {
        case 0:
            return c.b > c.r + 0.2f && c.b > c.g;  // blue
        case 1:
            return c.r > c.g + 0.3f && c.r > c.b + 0.3f;  // red
        case 2:
            return c.g > c.r + 0.2f && c.g > c.b + 0.2f;  // green
        default:
            return c.r > c.b + 0.3f && c.g > c.b + 0.2f;  // yellow
    }
}
}  // namespace

// Mid-race: four pins at their runners' progress along the bar, in their colours, and a
// countdown digit in the middle, all inside the phone's safe area.
TEST(HudScreens, ThePinsStandAlongTheBarInTheirColoursAndTheCountdownShows) {
    HudScreens s;
    ASSERT_TRUE(s.Ready());
    const float progress[HUD::PinCount] = {0.62f, 0.2f, 0.95f, 0.41f};
    for (int i = 0; i < HUD::PinCount; ++i) {
        s.hud->AddPlayer(i);
        s.hud->UpdateProgress(i, progress[i]);
    }
    s.hud->UpdateCountdown(2);
    Bitmap frame = s.Still();
    s.Keep(frame, "hud-race");

    const Rect bar = HudScreens::ScreenRect(s.At("TopBar"));
    EXPECT_GT(s.Drawn(frame, s.At("TopBar")), 2000) << "the bar is drawn";
    for (int i = 0; i < HUD::PinCount; ++i) {
        GameObject& pin = s.At("TopBar/Player_" + std::to_string(i + 1));
        const Rect r = HudScreens::ScreenRect(pin);
        EXPECT_NEAR(r.center().y, bar.center().y, 1) << "pin " << i << " sits on the bar";
        // Along the bar as far as its progress goes: the bar's left edge plus the pin's X.
        const float scale = bar.width / pin.GetComponent<RectTransform>()->ParentRect()->Size().x;
        EXPECT_NEAR(r.center().x, bar.xMin() + s.hud->PinX(progress[i]) * scale, 1) << "pin " << i;
        // Its face, below the eyes, in its runner's colour.
        const Color face = HudScreens::Pixel(frame, {r.center().x, r.yMin() + r.height * 0.25f});
        EXPECT_TRUE(LooksLike(i, face)) << "pin " << i << ": " << face.r << " " << face.g << " " << face.b;
    }
    // The pins overlap nowhere here, so each adds a whole disc.
    for (int i = 0; i < HUD::PinCount; ++i)
        EXPECT_GT(s.Drawn(frame, s.At("TopBar/Player_" + std::to_string(i + 1))), 1200) << "pin " << i;
    EXPECT_GT(s.Drawn(frame, s.At("Countdown/Text")), 1500) << "the digit is drawn";
    EXPECT_GT(s.Drawn(frame, s.At("Countdown/Shadow")), 100) << "its shadow shows beside it";
    EXPECT_EQ(s.OutsideSafeArea(), std::vector<std::string>{});
}

// The end of a won match: the green board with its line, the two bars crossed to the far sides
// and the stars above the board, all inside the safe area.
TEST(HudScreens, TheWinPanelShowsItsBoardCrossedBarsAndStars) {
    HudScreens s;
    ASSERT_TRUE(s.Ready());
    s.hud->ShowWinPanel();
    s.game.app.RunFor(1.1);
    Bitmap frame = s.Still();
    s.Keep(frame, "hud-win");

    const Rect board = HudScreens::ScreenRect(s.At("WinPanel/WinBoard"));
    const Color edge = HudScreens::Pixel(frame, {board.xMin() + board.width * 0.06f, board.center().y});
    EXPECT_TRUE(Near(edge, Color(0x3C / 255.0f, 0xC8 / 255.0f, 0x5A / 255.0f, 1), 0.06f))
        << "the board is green: " << edge.r << " " << edge.g << " " << edge.b;
    EXPECT_GT(s.Drawn(frame, s.At("WinPanel/WinBoard/Text")), 1000) << "the win line is written on the board";
    // After crossing, the yellow bar shows left of the board and the orange one right of it.
    const Rect right = HudScreens::ScreenRect(s.At("WinPanel/RightBar"));
    const Rect left = HudScreens::ScreenRect(s.At("WinPanel/LeftBar"));
    EXPECT_LT(right.center().x, board.center().x);
    EXPECT_GT(left.center().x, board.center().x);
    const Color yellow = HudScreens::Pixel(frame, {right.xMin() + right.width * 0.1f, right.center().y});
    const Color orange = HudScreens::Pixel(frame, {left.xMax() - left.width * 0.1f, left.center().y});
    EXPECT_TRUE(Near(yellow, Color(1, 0xD2 / 255.0f, 0x3F / 255.0f, 1), 0.06f))
        << yellow.r << " " << yellow.g << " " << yellow.b;
    EXPECT_TRUE(Near(orange, Color(1, 0x8A / 255.0f, 0x3D / 255.0f, 1), 0.06f))
        << orange.r << " " << orange.g << " " << orange.b;
    for (const char* star : {"WinPanel/LeftStar", "WinPanel/RightStar"}) {
        const Rect r = HudScreens::ScreenRect(s.At(star));
        EXPECT_GT(r.center().y, board.yMax() - r.height / 2) << star << " stands above the board";
        EXPECT_GT(s.Drawn(frame, s.At(star)), 400) << star;
    }
    EXPECT_EQ(s.OutsideSafeArea(), std::vector<std::string>{});
}
