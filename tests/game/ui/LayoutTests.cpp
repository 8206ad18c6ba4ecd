#include "engine/ui/Button.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Scrollbar.hpp"
#include "game/ui/forms/ErrorPopup.hpp"
#include "game/ui/forms/LoadingScreen.hpp"
#include "game/ui/forms/UpdatePopup.hpp"
#include "tests/game/ui/FormsFixture.hpp"

namespace {
Rect ScreenBounds(GameObject& element) {
    auto corners = element.GetComponent<RectTransform>()->WorldCorners();
    Vec2 lo(corners[0]), hi(corners[0]);
    for (const Vec3& c : corners) {
        lo = glm::min(lo, Vec2(c));
        hi = glm::max(hi, Vec2(c));
    }
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}
bool Inside(const Rect& inner, const Rect& outer) {
    const float slack = 0.5f;
    return inner.xMin() >= outer.xMin() - slack && inner.yMin() >= outer.yMin() - slack &&
           inner.xMax() <= outer.xMax() + slack && inner.yMax() <= outer.yMax() + slack;
}
bool Overlap(const Rect& a, const Rect& b) {
    return a.xMin() < b.xMax() && b.xMin() < a.xMax() && a.yMin() < b.yMax() && b.yMin() < a.yMax();
}
}  // namespace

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
    for (FormId id : {FormId::Main, FormId::Loading, FormId::Settings, FormId::Update, FormId::Quit, FormId::Error})
        ui.OpenForm(id);
    ui.GetForm<LoadingScreen>(FormId::Loading)->UpdateButton(true);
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
                        << controls[i].first << " and " << controls[j].first << " on " << s.width << "x" << s.height;
            total += controls.size();
        }
        // Main 5, loading 1, settings 4 and 2 scrollbars, update 2, quit 2, error 1.
        EXPECT_EQ(total, 17u) << "every control was looked at";
    }
}
