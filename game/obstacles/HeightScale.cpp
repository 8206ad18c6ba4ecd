/*
 * Stretches supports to suit the height their piece stands at. Start remembers each object's
 * template scale and sets the first scale at once. Adjust works from that remembered scale, not
 * the current one, and runs Start first if it has not run yet.
 */
#include "game/obstacles/HeightScale.hpp"

#include "engine/core/GameObject.hpp"
#include "engine/core/Transform.hpp"
#include "engine/tween/Tweens.hpp"
#include "game/ui/FormId.hpp"

void HeightScaled::Apply(float height, float duration) const {
    GameObject* target = object.Get();
    if (!target) return;
    Transform& transform = target->GetTransform();
    const float scale = ScaleAt(height);
    // Start comes this way too, as the duration defaults to 0.
    if (duration <= 0) {
        Vec3 s = transform.LocalScale();
        s.y = scale;
        transform.SetLocalScale(s);
        return;
    }
    // The editor's tweens carry its form id, so leaving the editor completes them.
    Tweens::ScaleY(transform, scale, duration).SetTag(FormId::Editor);
}

namespace {
HeightScaled Remember(GameObject* object) {
    HeightScaled scaled;
    scaled.object = object;
    scaled.templateScaleY = object ? object->GetTransform().LocalScale().y : 1;
    return scaled;
}
}  // namespace

void RoadPart::Start() {
    // A second run would remember an already stretched scale: template 1 at height 20 becomes 3,
    // and starting again from 3 would give 5.
    if (_started) return;
    _started = true;
    if (MeshRenderer* top = _top.Get()) top->GetMaterial().tiling = Vec2(1, GetTransform().LocalScale().z);
    if (MeshRenderer* bottom = _bottom.Get()) {
        _bottomScale = Remember(&bottom->GetGameObject());
        // The road's own height is not used; without a parent the height counts as 0.
        const GameObject* piece = GetGameObject().Parent();
        _bottomScale.Apply(piece ? piece->GetTransform().Position().y : 0);
    }
}

void RoadPart::Adjust(float y, float duration) {
    if (!_started) Start();
    if (_bottom) _bottomScale.Apply(y, duration);
}

void HeightModifier::Start() {
    if (_started) return;
    _started = true;
    _scaled.clear();
    // Unlike a road, this measures the height at its own object.
    const float height = GetTransform().Position().y;
    for (const Ref<GameObject>& object : _transforms) {
        if (!object) continue;
        _scaled.push_back(Remember(object.Get()));
        _scaled.back().Apply(height);
    }
}

void HeightModifier::Adjust(float y, float duration) {
    if (!_started) Start();
    for (const HeightScaled& scaled : _scaled) scaled.Apply(y, duration);
}
