#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Log.hpp"
#include "engine/anim/Animator.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "tests/support/TempDir.hpp"

// A model of two parts and a small controller whose clips go straight between their keys, so
// each pose can be worked out by hand:
//   Idle (Still, looping, 1 s): the arm at rest.
//   Walk (Swing, looping, 2 s): the arm 0 -> 1 up -> 0 over 2 s; the leg turned 90 degrees at 1 s.
//   Hop (Rise, once, 1 s at speed 2): the arm 0 -> 2 up.
//   Any state -> Walk on "Go" (blend 0.5 s), any state -> Hop on "Jump" (at once),
//   Hop -> Idle at its end, Walk -> Idle on "Stop" (blend 0.25 s).
// Frames are 1/64 s, which floats hold exactly.
inline constexpr const char* TestController = R"({
  "triggers": ["Go", "Jump", "Stop"],
  "clips": [
    {"name": "Still", "length": 1, "loop": true, "keys": [{"time": 0, "pose": {"Arm": {"position": [0, 0, 0]}}}]},
    {"name": "Swing", "length": 2, "loop": true, "interpolation": "linear", "keys": [
      {"time": 0, "pose": {"Arm": {"position": [0, 0, 0]}, "Leg": {"rotation": [0, 0, 0]}}},
      {"time": 1, "pose": {"Arm": {"position": [0, 1, 0]}, "Leg": {"rotation": [90, 0, 0]}}},
      {"time": 2, "pose": {"Arm": {"position": [0, 0, 0]}, "Leg": {"rotation": [0, 0, 0]}}}]},
    {"name": "Rise", "length": 1, "interpolation": "linear", "keys": [
      {"time": 0, "pose": {"Arm": {"position": [0, 0, 0]}}},
      {"time": 1, "pose": {"Arm": {"position": [0, 2, 0]}}}]}
  ],
  "layers": [{
    "defaultState": "Idle",
    "states": [{"name": "Idle", "clip": "Still"}, {"name": "Walk", "clip": "Swing"}, {"name": "Hop", "clip": "Rise", "speed": 2}],
    "transitions": [
      {"from": "Any State", "to": "Walk", "trigger": "Go", "duration": 0.5},
      {"from": "Any State", "to": "Hop", "trigger": "Jump"},
      {"from": "Hop", "to": "Idle", "exitTime": 1},
      {"from": "Walk", "to": "Idle", "trigger": "Stop", "duration": 0.25}]
  }]
})";

class AnimatorTest : public ::testing::Test {
protected:
    static constexpr float Frame = 1.0f / 64;
    static constexpr Vec3 ArmRest{1, 0.5f, 0};

    AnimatorTest() : app(PlatformServices::Headless(dir.Path())) {
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        SceneManager::LoadScene(0);
        _logs = Log::Subscribe([this](LogType type, const std::string& line) {
            if (type == LogType::Warning) warnings.push_back(line);
        });
        model = GameObject::Create("Model");
        arm = GameObject::Create("Arm", model);
        arm->GetTransform().SetLocalPosition(ArmRest);
        leg = GameObject::Create("Leg", model);
        animator = model->AddComponent<Animator>();
        animator->SetController(anim::AnimatorController::Parse("anim/Test", TestController));
    }
    ~AnimatorTest() override {
        Log::Unsubscribe(_logs);
        SceneManager::ClearRegistry();
    }

    void Frames(int count) { app.RunFrames(count, Frame); }
    static uint32_t State(const char* name) {
        return Animator::StringToHash(std::string("Base Layer.") + name);
    }
    uint32_t Playing() const { return animator->GetCurrentAnimatorStateInfo(0).fullPathHash; }
    float Normalized() const { return animator->GetCurrentAnimatorStateInfo(0).normalizedTime; }
    // How far the arm is above its rest place.
    float ArmUp() const { return arm->GetTransform().LocalPosition().y - ArmRest.y; }

    TempDir dir;
    Application app;
    GameObject* model = nullptr;
    GameObject* arm = nullptr;
    GameObject* leg = nullptr;
    Animator* animator = nullptr;
    std::vector<std::string> warnings;

private:
    int _logs = 0;
};
