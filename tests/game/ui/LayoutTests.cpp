#include "engine/input/Input.hpp"
#include "engine/render/Camera.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/PointerEvents.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Scrollbar.hpp"
#include "game/ui/forms/ErrorPopup.hpp"
#include "game/ui/forms/LoadingScreen.hpp"
#include "game/ui/forms/ResultScreen.hpp"
#include "game/ui/forms/RewardPopup.hpp"
#include "game/ui/forms/UpdatePopup.hpp"
#include "tests/game/ui/FormsFixture.hpp"
#include "tests/game/ui/LayoutChecks.hpp"

namespace {
// Where the menu camera shows the menu scene's runner: the screen bounds of the box around it
// (it stands at (0, 0.1, -0.5), a body 0.8 wide and 1.6 tall, 0.7 deep).
Rect CharacterArea(const Camera& camera, float width, float height) {
    Vec2 lo(1e9f), hi(-1e9f);
    for (float x : {-0.4f, 0.4f})
        for (float y : {0.1f, 1.7f})
            for (float z : {-0.85f, -0.15f}) {
                Vec2 p(camera.WorldToScreenPoint({x, y, z}, width, height));
                lo = glm::min(lo, p);
                hi = glm::max(hi, p);
            }
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}
}  // namespace

// The main menu's header, side buttons, play button and the runner between them never cover
// each other, whatever the window's shape: a 9:16 phone, landscape desktop windows (the portrait
// layout is kept whole, fitted to the height) and a tall phone with a notch and a gesture bar.
TEST_F(FormsTest, TheMainMenuStaysWholeInWindowsOfEveryShape) {
    struct Window {
        int width, height;
        Rect safe;  // empty: the whole window
    };
    auto& screen = static_cast<VirtualScreen&>(*game.app.Services().screen);
    Camera* camera = Instantiate(*Game::RootObjectTemplate("Camera"))->GetComponent<Camera>();
    ASSERT_TRUE(camera);
    game.CreateUI();
    game.Open(FormId::Main);
    for (const Window& w : {Window{540, 960, {}}, Window{960, 540, {}}, Window{1080, 1000, {}},
                            Window{1920, 1080, {}}, Window{540, 1170, {0, 41, 540, 1065}}}) {
        screen.width = w.width;
        screen.height = w.height;
        screen.safeArea = w.safe;
        game.app.RunFor(0.1);
        const Rect safe = screen.SafeArea();
        std::vector<std::pair<std::string, Rect>> parts;
        for (const char* path : {"Header", "Income", "Shop", "Editor", "Play"})
            parts.emplace_back(path,
                               ScreenBounds(game.At(FormId::Main, std::string("Group/SafeArea/") + path)));
        parts.emplace_back("the runner", CharacterArea(*camera, float(w.width), float(w.height)));
        for (const auto& [name, r] : parts)
            EXPECT_TRUE(Inside(r, safe)) << name << " in " << w.width << "x" << w.height;
        for (size_t i = 0; i < parts.size(); ++i)
            for (size_t j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(Overlap(parts[i].second, parts[j].second))
                    << parts[i].first << " and " << parts[j].first << " in " << w.width << "x" << w.height;
    }
}

// In a landscape window the portrait layout is the 9:16 one fitted to the window's height and
// centred, and a click there lands on the play button it shows.
TEST_F(FormsTest, AClickWherePlayShowsInAWideWindowPlays) {
    auto& screen = static_cast<VirtualScreen&>(*game.app.Services().screen);
    game.CreateUI();
    game.Open(FormId::Main);
    const Vec2 onPhone = ScreenBounds(game.At(FormId::Main, "Group/SafeArea/Play")).center();  // on 540 x 960
    screen.width = 960;
    screen.height = 540;
    game.app.RunFor(0.1);
    const float scale = 540.0f / 960, left = (960 - 540 * scale) / 2;
    const Vec2 at(left + onPhone.x * scale, onPhone.y * scale);
    EXPECT_NEAR(ScreenBounds(game.At(FormId::Main, "Group/SafeArea/Play")).center().x, at.x, 0.5f);
    EXPECT_NEAR(ScreenBounds(game.At(FormId::Main, "Group/SafeArea/Play")).center().y, at.y, 0.5f);

    Input::Install();
    PointerEvents::ListenToInput();
    const int coins = game.manager->Profile->Coin, gems = game.manager->Profile->Gem;
    Input::Enqueue(InputEvent::MousePressed(0, at));
    game.app.RunFrame();
    Input::Enqueue(InputEvent::MouseReleased(0, at));
    game.app.RunFrame();
    EXPECT_FALSE(game.At(FormId::Main, "Group").GetComponent<FadeGroup>()->Interactable())
        << "play was pressed";
    EXPECT_LT(game.manager->Profile->Coin + game.manager->Profile->Gem, coins + gems)
        << "the match was paid for";
}

// Every control of every form lies inside the safe area and clear of the form's other controls,
// on a 9:16 phone, a tall phone with a notch and a gesture bar, and a 3:4 tablet.
TEST_F(FormsTest, EveryControlFitsTheSafeAreaWithoutCoveringAnother) {
    struct Screen {
        int width, height;
        Rect safe;
    };
    auto& screen = static_cast<VirtualScreen&>(*game.app.Services().screen);
    UI& ui = game.CreateUI();
    ui.GetForm<ErrorPopup>(FormId::Error)->Prepare(ErrorPopupMode::Purchase);
    ui.GetForm<UpdatePopup>(FormId::Update)->Prepare(false);
    ui.GetForm<ResultScreen>(FormId::Result)->Prepare(2, json::MakeList<Resource>({{ResourceId::Coin, 10}}));
    ui.GetForm<RewardPopup>(FormId::Reward)->SetIncomeMode();
    for (FormId id : {FormId::Main, FormId::Loading, FormId::Settings, FormId::Update, FormId::Quit,
                      FormId::Error, FormId::Result, FormId::Reward})
        ui.OpenForm(id);
    ui.GetForm<LoadingScreen>(FormId::Loading)->UpdateButton(true);
    game.app.RunFor(4);  // the result screen's buttons grow in after its counters
    for (const Screen& s : {Screen{1080, 1920, {0, 0, 1080, 1920}}, Screen{1080, 2340, {0, 90, 1080, 2150}},
                            Screen{1536, 2048, {0, 0, 1536, 2048}}}) {
        screen.width = s.width;
        screen.height = s.height;
        screen.safeArea = s.safe;
        game.app.RunFor(0.6);
        size_t total = 0;
        for (const Ref<Form>& form : ui.Forms()) {
            std::vector<std::pair<std::string, Rect>> controls;
            auto collect = [&](Component* control) {
                GameObject& element = control->GetGameObject();
                if (!element.ActiveInHierarchy()) return;
                Rect r = ScreenBounds(element);
                EXPECT_TRUE(Inside(r, s.safe)) << element.Path() << " on " << s.width << "x" << s.height;
                EXPECT_GT(r.width, 40) << element.Path();
                EXPECT_GT(r.height, 40) << element.Path();
                controls.emplace_back(element.Path(), r);
            };
            for (Button* b : form->GetGameObject().GetComponentsInChildren<Button>()) collect(b);
            for (Scrollbar* b : form->GetGameObject().GetComponentsInChildren<Scrollbar>()) collect(b);
            for (size_t i = 0; i < controls.size(); ++i)
                for (size_t j = i + 1; j < controls.size(); ++j)
                    EXPECT_FALSE(Overlap(controls[i].second, controls[j].second))
                        << controls[i].first << " and " << controls[j].first << " on " << s.width << "x"
                        << s.height;
            total += controls.size();
        }
        // Main 5, loading 1, result 3, settings 4 and 2 scrollbars, update 2, quit 2, error 1,
        // reward 1.
        EXPECT_EQ(total, 21u) << "every control was looked at";
    }
}
