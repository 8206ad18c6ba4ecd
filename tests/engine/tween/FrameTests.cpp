/*
 * Checks where tweens run within a frame and how long their shared state lives. A behaviour starts
 * tweens in its first Update and logs its own callbacks to the same list as their completions,
 * which shows the order. The other test follows a reference count to see that closing the
 * application frees what its tweens hold.
 */
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/tween/TweenFixture.hpp"

namespace {
// Shared by the behaviour and the tween callbacks, so the test clears it before each stretch it
// checks.
std::vector<std::string> events;
float faded = -1;

// Starts a half-second fade and an empty sequence in its first Update, as a form's button does.
class Fader : public Behaviour {
protected:
    void Update() override {
        events.push_back("Update");
        if (_started) return;
        _started = true;
        Tweens::To<float>(
            *this, [] { return faded; }, [](float v) { faded = v; }, 1, 0.5f)
            .SetEase(Ease::Linear)
            .OnComplete([] { events.push_back("fade done"); });
        Tweens::Sequence().OnComplete([] { events.push_back("sequence done"); });
    }
    // Logging the value here shows whether the tween has already moved it in this frame.
    void LateUpdate() override { events.push_back("LateUpdate " + std::to_string(faded)); }

private:
    bool _started = false;
};
}  // namespace

TEST_F(TweenTest, CallbacksRunBetweenUpdateAndLateUpdateAndTimeCountsFromTheFrameOfMaking) {
    events.clear();
    faded = 0;
    GameObject::Create("Form")->AddComponent<Fader>();
    Run(Frame);
    // The fade has not moved in the frame that made it, while the empty sequence already
    // completes, after Update and before LateUpdate.
    EXPECT_EQ(events, (std::vector<std::string>{"Update", "sequence done", "LateUpdate 0.000000"}));
    events.clear();
    Run(0.5);
    // Half a second is four frames of 0.125. Each logs Update and LateUpdate, and the fade's end
    // makes nine.
    EXPECT_EQ(events.size(), 9u);
    EXPECT_EQ(events[events.size() - 2], "fade done") << "half a second after the frame it was made in";
    EXPECT_EQ(events.back(), "LateUpdate 1.000000");
}

TEST(TweenFacility, GoesWithItsApplicationAndEveryTweenWithIt) {
    auto token = std::make_shared<int>(0);
    {
        Application app(PlatformServices{});
        EXPECT_FALSE(Tweens::Initialized());
        float v = 0;
        Tweens::To<float>([&v] { return v; }, [&v, token](float x) { v = x; }, 1, 10);  // made without Init
        EXPECT_TRUE(Tweens::Initialized());
        app.RunFrames(3);
        EXPECT_GT(v, 0);
        // One reference is the test's own and the other is held by the setter.
        EXPECT_EQ(token.use_count(), 2);
    }
    EXPECT_EQ(token.use_count(), 1) << "the tween's setter was freed with the application";
    // A new application must not find tweens left by the one before it.
    Application next(PlatformServices{});
    EXPECT_FALSE(Tweens::Initialized());
    EXPECT_EQ(Tweens::Count(), 0);
}
