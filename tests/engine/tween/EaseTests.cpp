/*
 * Pins the easing curves to known numbers: a table of values at the quarters, both ends of each
 * curve in the enum's range, and the extremes of the curves that leave the range from 0 to 1.
 * Values outside that range are expected, so code that uses an eased value must not assume it is
 * clamped.
 */
#include <gtest/gtest.h>

#include "engine/tween/Ease.hpp"

TEST(Ease, CurvesAtTheQuarters) {
    struct Case {
        Ease ease;
        const char* name;
        // For example, at 1/4 InQuad gives 0.25 * 0.25 = 0.0625, and OutQuad gives 1 - 0.75 * 0.75
        // = 0.4375.
        float at[5];  // t = 0, 1/4, 1/2, 3/4, 1
    };
    const Case cases[] = {
        {Ease::Linear, "Linear", {0, 0.25f, 0.5f, 0.75f, 1}},
        {Ease::InQuad, "InQuad", {0, 0.0625f, 0.25f, 0.5625f, 1}},
        {Ease::OutQuad, "OutQuad", {0, 0.4375f, 0.75f, 0.9375f, 1}},
        {Ease::InOutQuad, "InOutQuad", {0, 0.125f, 0.5f, 0.875f, 1}},
        {Ease::InCubic, "InCubic", {0, 0.015625f, 0.125f, 0.421875f, 1}},
        {Ease::OutCubic, "OutCubic", {0, 0.578125f, 0.875f, 0.984375f, 1}},
        {Ease::InOutCubic, "InOutCubic", {0, 0.0625f, 0.5f, 0.9375f, 1}},
        {Ease::OutExpo, "OutExpo", {0, 0.823223f, 0.96875f, 0.994476f, 1}},
        {Ease::InElastic, "InElastic", {0, -0.00552427f, -0.015625f, 0.0883883f, 1}},
        {Ease::OutBack, "OutBack", {0, 0.81741f, 1.0877f, 1.06414f, 1}},
        {Ease::InBack, "InBack", {0, -0.0641366f, -0.0876975f, 0.18259f, 1}},
        {Ease::OutCirc, "OutCirc", {0, 0.661438f, 0.866025f, 0.968246f, 1}},
    };
    for (const Case& c : cases)
        for (int i = 0; i <= 4; ++i)
            EXPECT_NEAR(easing::Evaluate(c.ease, i / 4.0f), c.at[i], 2e-5f) << c.name << " at " << i << "/4";
}

TEST(Ease, EveryCurveRunsFromZeroToOne) {
    // The loop relies on Linear being the first and InOutBounce the last of these curves, with no
    // gaps between; one added outside that range would not be tested.
    for (int e = static_cast<int>(Ease::Linear); e <= static_cast<int>(Ease::InOutBounce); ++e) {
        EXPECT_NEAR(easing::Evaluate(static_cast<Ease>(e), 0), 0, 1e-6f) << "ease " << e;
        EXPECT_NEAR(easing::Evaluate(static_cast<Ease>(e), 1), 1, 1e-6f) << "ease " << e;
    }
}

TEST(Ease, BackOvershootsByATenthAndElasticStartsAndEndsStill) {
    // The starting values are the opposite ends, so what remains after the loop is the curves'
    // real maximum and minimum.
    float most = 0, least = 1;
    for (int i = 0; i <= 1000; ++i) {
        most = std::max(most, easing::Evaluate(Ease::OutBack, i / 1000.0f));
        least = std::min(least, easing::Evaluate(Ease::InBack, i / 1000.0f));
    }
    EXPECT_NEAR(most, 1.1f, 1e-3f);
    EXPECT_NEAR(least, -0.1f, 1e-3f);
    // Not clamped: the value between 10 and 20 passes 20 on the way.
    EXPECT_NEAR(easing::Between(Ease::OutBack, 10, 20, 0.5f), 20.877f, 1e-3f);

    // InElastic barely stirs at first and swings its widest just before the end.
    EXPECT_EQ(easing::Evaluate(Ease::InElastic, 0), 0);
    EXPECT_LT(std::abs(easing::Evaluate(Ease::InElastic, 0.1f)), 0.01f);
    EXPECT_EQ(easing::Evaluate(Ease::InElastic, 1), 1);
    // Starting from 0 records only dips below the start value; the deepest is about -0.373.
    float swing = 0;
    for (int i = 0; i <= 1000; ++i) swing = std::min(swing, easing::Evaluate(Ease::InElastic, i / 1000.0f));
    EXPECT_NEAR(swing, -0.373f, 2e-3f);
}
