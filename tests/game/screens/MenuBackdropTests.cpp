#include <gtest/gtest.h>

#include "engine/core/Template.hpp"
#include "tests/engine/render/GlFrame.hpp"

namespace {
// The game's menu level (with the game's components) over the root scene, with the camera where
// the main menu and the line-up put it.
class MenuBackdrop : public GlFrame {
protected:
    void LoadMenu() {
        SceneManager::Register(1, "scenes/Menu");
        auto load = SceneManager::LoadSceneAsync(1);
        ASSERT_TRUE(app->RunUntil([&] { return load.IsDone(); }, 1)) << "the menu scene loads";
        ASSERT_FALSE(load.Failed()) << load.Error();
    }
};
}  // namespace

TEST_F(MenuBackdrop, HoldsTheFiguresTheMenuColoursAndStandsUnderTheSky) {
    ASSERT_TRUE(Ready());
    Camera* camera = SkyCamera();
    camera->SetFarClipPlane(100);
    LoadMenu();
    // Every figure the menu finds by path has a body renderer whose colour can be set. The
    // line-up's stand as they do once four players have joined.
    for (const char* path :
         {"/MainMenuPart/Character", "/MatchmakingPart/Player_0", "/MatchmakingPart/Player_1",
          "/MatchmakingPart/Player_2", "/MatchmakingPart/Player_3"}) {
        GameObject* figure = GameObject::FindByPath(path);
        ASSERT_TRUE(figure) << path;
        figure->SetActive(true);
        auto* body = figure->GetComponentInChildren<MeshRenderer>();
        ASSERT_TRUE(body) << path;
        EXPECT_EQ(body->GetGameObject().Name(), "Body") << path;
    }
    GameObject::FindByPath("/MainMenuPart/Character")
        ->GetComponentInChildren<MeshRenderer>()
        ->GetMaterial()
        .color = {1, 0, 1, 1};

    struct Case {
        const char* part;
        Vec3 cameraAt;
    };
    for (const Case& c : {Case{"main menu", {0, 0.7f, -5}}, Case{"line-up", {50, 2, -5}}}) {
        camera->GetTransform().SetPosition(c.cameraAt);
        Bitmap frame = Frame();
        // RACER_TEST_SHOTS=DIR keeps the frames for a look.
        if (const char* dir = std::getenv("RACER_TEST_SHOTS"))
            frame.WritePng(std::filesystem::path(dir) / (std::string("menu-") + c.part + ".png"));
        EXPECT_TRUE(Near(At(frame, 20, 940), Sky)) << c.part << ": sky above";
        Color ground = At(frame, 20, 20);
        EXPECT_GT(ground.g, ground.r) << c.part << ": grass below";
        EXPECT_GT(ground.g, ground.b) << c.part << ": grass below";
        EXPECT_GT(Graphics::LastFrame().meshes, 8) << c.part;
    }
    camera->GetTransform().SetPosition({0, 0.7f, -5});
    Bitmap frame = Frame();
    int magenta = 0;
    for (int y = 300; y < 700; ++y)
        for (int x = 170; x < 370; ++x) {
            Color p = At(frame, x, y);
            magenta += p.r > 0.4f && p.b > 0.4f && p.g < 0.2f;
        }
    EXPECT_GT(magenta, 2000) << "the main-menu character stands in the middle of the screen";
}
