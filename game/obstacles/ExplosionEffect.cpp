/*
 * Throws a burst of image copies out from the effect and fades them as they fly. Play makes each
 * copy a child of the effect's object and tweens its alpha and its position over the same
 * duration. The copy is destroyed when that time is up; _copies just watches, so Copies skips dead
 * entries and the next Play sweeps them out.
 */
#include "game/obstacles/ExplosionEffect.hpp"

#include <cmath>

#include "base/Random.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/tween/Tweens.hpp"
#include "engine/ui/Graphic.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiTweens.hpp"

namespace {
Vec2 NormalizedOrZero(const Vec2& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    return length > 0.00001f ? v / length : Vec2(0, 0);
}

// Draws from the square until a point falls inside the circle; keeping the corner points would
// favour the diagonals once the point is normalised.
Vec2 InsideUnitCircle() {
    for (;;) {
        const Vec2 v(Random::Range(-1.0f, 1.0f), Random::Range(-1.0f, 1.0f));
        if (v.x * v.x + v.y * v.y <= 1) return v;
    }
}
}  // namespace

void ExplosionEffect::Play() {
    if (!imagePrefab) return;
    std::erase_if(_copies, [](const Ref<GameObject>& copy) { return !copy; });
    for (int i = 0; i < numCopies; ++i) {
        GameObject* copy = Instantiate(*imagePrefab, &GetGameObject());
        copy->SetActive(true);
        _copies.emplace_back(copy);
        auto* rect = copy->GetComponent<RectTransform>();
        const Vec2 start = rect ? rect->AnchoredPosition() : Vec2(0, 0);
        const Vec2 r = NormalizedOrZero(InsideUnitCircle());
        const Vec2 d = NormalizedOrZero(throwDirection);
        // With force 100, direction (0, 1) and r = (1, 0) the copy ends at start + (100, 100).
        const Vec2 end = (r + d) * throwForce + start;
        if (auto* graphic = copy->GetComponent<Graphic>())
            UiTweens::Fade(*graphic, 0, duration).SetEase(Ease::OutCubic);
        if (rect) {
            UiTweens::AnchorPos(*rect, end, duration)
                .SetEase(Ease::OutCubic)
                .OnComplete([copy = Ref<GameObject>(copy)] {
                    if (copy) GameObject::Destroy(copy.Get());
                });
        } else {
            // Without a RectTransform there is no flight to end, so a timer of the same length
            // removes the copy.
            Tweens::DelayedCall(
                duration,
                [copy = Ref<GameObject>(copy)] {
                    if (copy) GameObject::Destroy(copy.Get());
                },
                false);
        }
    }
}

std::vector<GameObject*> ExplosionEffect::Copies() const {
    std::vector<GameObject*> copies;
    for (const Ref<GameObject>& copy : _copies)
        if (copy) copies.push_back(copy.Get());
    return copies;
}
