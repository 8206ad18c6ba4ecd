#include "game/core/LevelScene.hpp"

#include "engine/core/GameObject.hpp"
#include "engine/core/Transform.hpp"
#include "engine/render/Camera.hpp"
#include "game/race/CameraFollow.hpp"

void LevelScene::Start() {
    Camera* camera = Camera::Main();
    if (!camera) return;
    camera->SetBackgroundColor(BackgroundColor);
    camera->SetFarClipPlane(FarClipPlane);
    camera->GetTransform().SetPosition(CameraPosition);
    camera->GetTransform().SetEulerAngles({CameraPitchDegrees, 0, 0});
}

void LevelScene::OnDestroy() {
    // The camera rig outlives the race scene: it lets go of its target and shows the scenery it
    // made see-through here.
    if (CameraFollow* follow = CameraFollow::Instance.Get()) follow->SetTarget(nullptr, false);
}
