#pragma once
#include "engine/core/Component.hpp"
#include "engine/math/Math.hpp"

// Sits in a race scene and sets the main camera up for the course when the scene starts; when
// the scene goes, the camera rig stops following and shows what it made see-through.
class LevelScene : public Behaviour {
public:
    static constexpr Color BackgroundColor{0.5692418f, 0.8695784f, 0.9811321f, 1};
    static constexpr float FarClipPlane = 100;
    static constexpr Vec3 CameraPosition{0, 35, -10};
    static constexpr float CameraPitchDegrees = 45;

protected:
    void Start() override;
    void OnDestroy() override;
};
