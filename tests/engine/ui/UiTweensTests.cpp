/*
 * Runs four tweens at once on one UI element and samples them half way and after their end. The
 * slowest is then completed by its tag, and a last one is cut short by destroying the element.
 */
#include <gtest/gtest.h>

#include "engine/tween/Tweens.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/UiTweens.hpp"
#include "tests/engine/ui/UiFixture.hpp"

namespace {
using UiTweensTest = UiTest;

TEST_F(UiTweensTest, AnimateTheirElementAndStopWithIt) {
    GameObject* bar = Element("Bar", canvasObject, {0, 0, 200, 40});
    RectTransform* rt = bar->GetComponent<RectTransform>();
    Image* fill = bar->AddComponent<Image>();
    FadeGroup* group = bar->AddComponent<FadeGroup>();
    const float startY = rt->AnchoredPosition().y;
    fill->SetFillAmount(0);
    group->SetAlpha(0);
    UiTweens::AnchorPosX(*rt, 500, 1).SetEase(Ease::Linear);
    UiTweens::Fade(*group, 1, 1).SetEase(Ease::Linear);
    UiTweens::Fade(static_cast<Graphic&>(*fill), 0.5f, 1).SetEase(Ease::Linear);
    // Twice as long as the others, so after the 1.1 s run below it is still going and the tag
    // finds one tween to complete.
    UiTweens::Fill(*fill, 1, 2).SetEase(Ease::Linear).SetTag(7);
    app.RunFor(0.5);
    // At 400 units a second, the tolerance of 20 allows for 0.05 s of frame timing.
    EXPECT_NEAR(rt->AnchoredPosition().x, 100 + 200, 20);  // from 100, half way to 500
    EXPECT_EQ(rt->AnchoredPosition().y, startY);
    EXPECT_NEAR(group->Alpha(), 0.5f, 0.05f);
    EXPECT_NEAR(fill->Alpha(), 0.75f, 0.05f);
    EXPECT_EQ(fill->GetColor().r, 1);
    app.RunFor(0.6);
    EXPECT_EQ(rt->AnchoredPosition().x, 500);
    EXPECT_EQ(group->Alpha(), 1);
    // Completing the tag jumps the fill to its end; destroying the element stops what is left.
    EXPECT_EQ(Tweens::Complete(7), 1);
    EXPECT_EQ(fill->FillAmount(), 1);
    // Gives the destroy below a live tween to stop.
    UiTweens::AnchorPosX(*rt, 0, 1);
    GameObject::Destroy(bar);
    app.RunFor(0.5);
    EXPECT_EQ(Tweens::Count(), 0);
}
}  // namespace
