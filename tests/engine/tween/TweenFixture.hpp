#pragma once
#include <gtest/gtest.h>

#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/World.hpp"
#include "engine/tween/Tweens.hpp"

// A headless application with one scene and the tweening facility; frames of 1/8 s, which
// add up exactly, so time positions can be checked to the frame.
class TweenTest : public ::testing::Test {
protected:
    static constexpr float Frame = 0.125f;

    TweenTest() : app(PlatformServices{}) {
        app.GetWorld().SetActive(&app.GetWorld().CreateScene(0, "Test"));
        Tweens::Init();
    }
    void Run(double seconds) { app.RunFor(seconds, Frame); }
    double Now() const { return Time::UnscaledTime(); }

    // A float that linear tweens can drive.
    struct Value {
        float v = 0;
        std::function<float()> Get() {
            return [this] { return v; };
        }
        std::function<void(float)> Set() {
            return [this](float x) { v = x; };
        }
    };
    TweenHandle Linear(Value& value, float end, float duration) {
        return Tweens::To<float>(value.Get(), value.Set(), end, duration).SetEase(Ease::Linear);
    }

    Application app;
};
