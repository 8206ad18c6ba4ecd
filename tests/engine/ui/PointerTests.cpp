/*
 * Drives buttons with pointer presses and scripted clicks on a headless canvas and counts the
 * clicks that get through. Points are written in canvas units, and Screen halves them into the
 * pixels PointerEvents takes. A press is remembered until its release or a cancel, so the tests
 * send them in pairs. What lies on top, and whether a FadeGroup is interactable and blocks
 * raycasts, decides which button gets a tap.
 */
#include <gtest/gtest.h>

#include "engine/ui/Button.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/PointerEvents.hpp"
#include "engine/ui/UiQuery.hpp"
#include "tests/engine/ui/UiFixture.hpp"

namespace {
class PointerTest : public UiTest {
protected:
    // The listener keeps a reference to clicks, so the counter must outlive the last click sent to
    // the button.
    Button* MakeButton(std::string name, GameObject* parent, Rect r, int& clicks) {
        GameObject* o = Element(std::move(name), parent, r);
        o->AddComponent<Image>();
        Button* b = o->AddComponent<Button>();
        b->OnClick().AddListener([&clicks] { ++clicks; });
        return b;
    }
    void Tap(Vec2 canvasPoint) {
        PointerEvents::Press(Screen(canvasPoint));
        PointerEvents::Release(Screen(canvasPoint));
    }
    // PointerEvents is static, so a press left open here would carry over into the next test.
    void TearDown() override { PointerEvents::Cancel(); }
};

TEST_F(PointerTest, TheTopmostInteractableElementTakesThePress) {
    int below = 0, above = 0;
    MakeButton("Below", canvasObject, {100, 100, 400, 400}, below);
    GameObject* popup = Element("Popup", canvasObject, {0, 0, 1080, 1920});
    FadeGroup* group = popup->AddComponent<FadeGroup>();
    // In canvas units the panel covers 200 to 800 and its button 200 to 300, while the button
    // below covers 100 to 500. So (250, 250) lies on all three and (350, 350) misses only the
    // upper button.
    GameObject* panel = Element("Panel", popup, {200, 200, 600, 600});
    panel->AddComponent<Image>();
    MakeButton("Above", panel, {0, 0, 100, 100}, above);

    Tap({350, 350});  // on the popup's panel: it shields the button below
    EXPECT_EQ(below, 0);
    Tap({250, 250});  // on the popup's button
    EXPECT_EQ(above, 1);
    // A fading-out popup (not interactable) lets the pointer through; its buttons keep their colour.
    group->SetInteractable(false);
    EXPECT_EQ(popup->Find("Panel/Above")->GetComponent<Button>()->Tint(), Color::White());
    Tap({250, 250});
    EXPECT_EQ(above, 1);
    EXPECT_EQ(below, 1);
    // A group that blocks no raycasts also lets it through, even while interactable.
    group->SetInteractable(true);
    group->SetBlocksRaycasts(false);
    Tap({350, 350});
    EXPECT_EQ(below, 2);
}

TEST_F(PointerTest, AClickNeedsPressAndReleaseOnTheSameInteractableButton) {
    int a = 0, b = 0;
    Button* first = MakeButton("A", canvasObject, {0, 0, 200, 200}, a);
    MakeButton("B", canvasObject, {400, 0, 200, 200}, b);
    PointerEvents::Press(Screen({100, 100}));
    EXPECT_TRUE(first->IsPressed());
    EXPECT_NE(first->Tint(), Color::White());
    PointerEvents::Release(Screen({500, 100}));  // released over another button
    EXPECT_EQ(a + b, 0);
    EXPECT_FALSE(first->IsPressed());

    // Each way of blocking the button is undone before the next, so the final count of 1 comes
    // from the last tap alone.
    first->SetInteractable(false);
    EXPECT_NE(first->Tint(), Color::White());
    Tap({100, 100});
    EXPECT_EQ(a, 0);
    EXPECT_FALSE(first->Click());
    first->SetInteractable(true);
    first->GetGameObject().SetActive(false);
    Tap({100, 100});
    EXPECT_EQ(a, 0);
    first->GetGameObject().SetActive(true);
    Tap({100, 100});
    EXPECT_EQ(a, 1);
}

TEST_F(PointerTest, ClickHandlersCanAllBeRemovedAndReplaced) {
    int old = 0, fresh = 0;
    Button* button = MakeButton("Play", canvasObject, {0, 0, 200, 200}, old);
    button->OnClick().AddListener([&old] { ++old; });
    // Takes out both counters of old: the one MakeButton added and the one added just above.
    button->OnClick().RemoveAllListeners();
    int id = button->OnClick().AddListener([&fresh] { ++fresh; });
    // A handler that removes itself while running still lets the others run.
    button->OnClick().AddListener([&, id] { button->OnClick().RemoveListener(id); });
    // The first click raises fresh to 1, and the later handler takes that counter out by its id.
    // The second click still returns true, but fresh stays at 1.
    EXPECT_TRUE(button->Click());
    EXPECT_TRUE(button->Click());
    EXPECT_EQ(old, 0);
    EXPECT_EQ(fresh, 1);
}

TEST_F(PointerTest, ScriptedClicksSayWhyNothingHappened) {
    int clicks = 0;
    GameObject* form = Element("Form", canvasObject, {0, 0, 1080, 1920});
    FadeGroup* group = form->AddComponent<FadeGroup>();
    MakeButton("Play", form, {100, 100, 200, 100}, clicks);
    Element("Text", form, {900, 900, 10, 10});
    // The canvas ends at x 1080, so a button starting at 2000 is off the screen.
    MakeButton("Off", form, {2000, 100, 100, 100}, clicks);
    // Made after the form, so it lies over it; its height of 400 hides Play, which spans y 100 to
    // 200.
    GameObject* cover = Element("Cover", canvasObject, {0, 0, 1080, 400});
    cover->AddComponent<Image>();

    struct Case {
        const char* path;
        ClickResult result;
    };
    auto check = [&](std::initializer_list<Case> cases) {
        for (const Case& c : cases) EXPECT_EQ(UiQuery::Click(*canvasObject, c.path), c.result) << c.path;
    };
    check({{"Form/Missing", ClickResult::NotFound},
           {"Form/Text", ClickResult::NotAButton},
           {"Form/Play", ClickResult::Covered},
           {"Form/Off", ClickResult::OffScreen}});
    // With the cover gone, the group is the one reason left for refusing the click.
    cover->SetActive(false);
    group->SetInteractable(false);
    check({{"Form/Play", ClickResult::NotInteractable}});
    group->SetInteractable(true);
    check({{"Form/Play", ClickResult::Clicked}});
    EXPECT_EQ(clicks, 1);
    form->SetActive(false);
    check({{"Form/Play", ClickResult::Inactive}});
}
}  // namespace
