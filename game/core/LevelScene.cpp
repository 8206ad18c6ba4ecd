#include "game/core/LevelScene.hpp"

#include "engine/core/GameObject.hpp"
#include "engine/core/Transform.hpp"
#include "engine/render/Camera.hpp"

void LevelScene::Start() {
    Camera* camera = Camera::Main();
    if (!camera) return;
    camera->SetBackgroundColor(BackgroundColor);
    camera->SetFarClipPlane(FarClipPlane);
    camera->GetTransform().SetPosition(CameraPosition);
    camera->GetTransform().SetEulerAngles({CameraPitchDegrees, 0, 0});
}

void LevelScene::OnDestroy() {
    // The camera follower lets go of its target and shows the scenery it hid here, once the
    // client has one.
}
