/*
 * Builds a row of pieces from a list of piece indexes and keeps it level as the list changes.
 * Create sets a piece at the cursor _pos and moves the cursor on. A build, a push and a pop each
 * change _sequence and _objects in step, so entry i of one belongs to entry i of the other. After
 * a push or a pop, FixHeight moves the remaining pieces to their new heights, and then the camera
 * is pointed at the last piece.
 */
#include "game/editor/EditorScene.hpp"

#include <algorithm>

#include "base/Log.hpp"
#include "engine/core/EventManager.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Transform.hpp"
#include "engine/render/Camera.hpp"
#include "engine/tween/Tweens.hpp"
#include "game/core/GameManager.hpp"
#include "game/obstacles/HeightScale.hpp"
#include "game/race/CameraFollow.hpp"
#include "game/race/K.hpp"
#include "game/ui/FormId.hpp"

// An index outside the table counts as a piece without extent, so it leaves the cursor and the
// running height as they were.
Vec3 EditorScene::OffsetOf(int index) {
    return index >= 0 && index < K::PieceCount ? K::ObstacleOffsets[index] : Vec3(0);
}

void EditorScene::Start() {
    if (Camera* camera = Camera::Main()) {
        camera->SetBackgroundColor(BackgroundColor);
        camera->SetFarClipPlane(FarClipPlane);
    }
    if (CameraFollow* follow = CameraFollow::Instance.Get()) follow->SetOffset(CameraOffset, false);
    const GameManager* game = GameManager::Instance.Get();
    if (game && game->GameMap && game->GameMap->Obstacles) {
        const std::vector<int32_t>& map = *game->GameMap->Obstacles;
        SpawnObstacles(std::vector<int>(map.begin(), map.end()));
    } else {
        // With no stored map the row is the start piece alone.
        SpawnObstacles({});
    }
}

void EditorScene::OnEnable() {
    EventManager::Subscribe(PushEvent, Callback<int>(this, &EditorScene::PushObstacle));
    EventManager::Subscribe(PopEvent, Callback<>(this, &EditorScene::PopObstacle));
    _subscribed = true;
}

// A second call does nothing. The callbacks are built again from the same object and method, to
// match the ones subscribed.
void EditorScene::OnDisable() {
    if (!_subscribed) return;
    _subscribed = false;
    EventManager::Unsubscribe(PushEvent, Callback<int>(this, &EditorScene::PushObstacle));
    EventManager::Unsubscribe(PopEvent, Callback<>(this, &EditorScene::PopObstacle));
}

void EditorScene::OnDestroy() {
    // The camera rig outlives the editor level: it lets go of the row and shows what it hid.
    if (CameraFollow* follow = CameraFollow::Instance.Get()) {
        follow->SetTarget(nullptr, false);
        follow->ResetRenderers();
    }
}

// Sums the rises from the start: y offsets 0, -3 and 2 give heights 0, -3 and -1, so the result is
// -3.
float EditorScene::FindMinimumY() const {
    float height = 0;
    float lowest = 0;
    for (int index : _sequence) {
        height += OffsetOf(index).y;
        lowest = std::min(lowest, height);
    }
    return lowest;
}

// A piece stands at the middle of its depth: with the cursor at z 0 and a z offset of 10, it is
// placed at 5 and the cursor ends at 10. The x and y offsets count only for the piece after it.
GameObject* EditorScene::Create(int index) {
    const Vec3 offset = OffsetOf(index);
    _pos.z += offset.z / 2;
    const TemplateAsset prefab =
        index >= 0 && index < static_cast<int>(_prefabs.size()) ? _prefabs[index] : TemplateAsset();
    GameObject* piece = nullptr;
    if (prefab) {
        // The pieces belong to the editor level, so leaving it takes them along.
        piece = Instantiate(*prefab, &GetGameObject(), _pos);
    } else {
        Log::Error("EditorScene: no template for piece {}", index);
    }
    // A failed piece still takes an entry, a null one, or the two lists would no longer line up.
    _objects.emplace_back(piece);
    _pos.x += offset.x;
    _pos.y += offset.y;
    _pos.z += offset.z / 2;
    return piece;
}

void EditorScene::SpawnObstacles(std::span<const int> seq) {
    _sequence.clear();
    _objects.clear();
    _sequence.push_back(K::StartPiece);
    _sequence.insert(_sequence.end(), seq.begin(), seq.end());
    if (seq.size() == static_cast<size_t>(K::MapObstacleCount)) _sequence.push_back(K::FinishPiece);
    // Needs the whole sequence, finish piece included, since any piece in it may set the lowest
    // point.
    _pos = Vec3(0, -FindMinimumY(), 0);
    for (int index : _sequence) Create(index);
    FollowLastPiece(true);
}

void EditorScene::PushObstacle(int obstacleIndex) {
    const size_t first = _sequence.size();
    _sequence.push_back(obstacleIndex);
    // The last obstacle brings the finish piece with it, so the loop below may create two pieces.
    if (_sequence.size() == static_cast<size_t>(K::ObstacleCount - 1)) _sequence.push_back(K::FinishPiece);
    for (size_t i = first; i < _sequence.size(); ++i) {
        GameObject* piece = Create(_sequence[i]);
        if (!piece) continue;
        Transform& transform = piece->GetTransform();
        transform.SetLocalScale(Vec3(HiddenScale));
        Tweens::Scale(transform, 1.0f, TweenSeconds).SetEase(Ease::OutBack).SetTag(FormId::Editor);
    }
    FixHeight();
    FollowLastPiece(false);
}

void EditorScene::PopObstacle() {
    // On a full row the finish piece goes together with the obstacle before it.
    const int count = _sequence.size() == static_cast<size_t>(K::ObstacleCount) ? 2 : 1;
    for (int i = 0; i < count && !_sequence.empty(); ++i) {
        const Vec3 offset = OffsetOf(_sequence.back());
        if (GameObject* piece = _objects.back().Get()) {
            // The tween outlives this call, and the piece may be gone before it ends, hence the
            // Ref and the check.
            Ref<GameObject> dying(piece);
            Tweens::Scale(piece->GetTransform(), HiddenScale, TweenSeconds)
                .SetEase(Ease::InBack)
                .SetTag(FormId::Editor)
                .OnComplete([dying] {
                    if (dying) GameObject::Destroy(dying.Get());
                });
        }
        // Takes back what Create added, so the next piece starts where this one did.
        _pos -= offset;
        _objects.pop_back();
        _sequence.pop_back();
    }
    FixHeight();
    FollowLastPiece(false);
}

void EditorScene::FixHeight() {
    // With y offsets 0, -3 and 2 the walk starts at 3, puts the pieces at 3, 3 and 0, and leaves
    // the cursor at 2 for the next push.
    _pos.y = -FindMinimumY();
    for (size_t i = 0; i < _sequence.size(); ++i) {
        if (GameObject* piece = _objects[i].Get()) {
            Transform& transform = piece->GetTransform();
            if (transform.Position().y != _pos.y) {
                Tweens::MoveY(transform, _pos.y, TweenSeconds).SetTag(FormId::Editor);
                for (RoadPart* road : piece->GetComponentsInChildren<RoadPart>(true))
                    road->Adjust(_pos.y, TweenSeconds);
                for (HeightModifier* modifier : piece->GetComponentsInChildren<HeightModifier>(true))
                    modifier->Adjust(_pos.y, TweenSeconds);
            }
        }
        _pos.y += OffsetOf(_sequence[i]).y;
    }
}

void EditorScene::FollowLastPiece(bool teleport) {
    CameraFollow* follow = CameraFollow::Instance.Get();
    if (!follow) return;
    follow->SetTarget(_objects.empty() ? nullptr : _objects.back().Get(), teleport);
    follow->ResetRenderers();
}
