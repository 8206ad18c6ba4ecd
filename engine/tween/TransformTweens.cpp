/*
 * Turns a transform's position, local position and scale into tweens by wrapping its accessors in
 * lambdas. Moves and scales pass the game object to To as the target, while punches and shakes
 * attach it with SetTarget, because Punch and Shake take no target. The one-axis variants share
 * two helpers that pick a component by index, 0 to 2 for x to z.
 */
#include "engine/core/GameObject.hpp"
#include "engine/core/Transform.hpp"
#include "engine/tween/Tweens.hpp"

// Each lambda holds the transform's address; the target check keeps it from running once
// the object is gone.
namespace {
// Only one component belongs to the tween. The setter reads the whole vector again at each write,
// so tweens on different axes of one transform can run together without undoing each other.
TweenHandle Axis(Transform& transform, int axis, bool world, float end, float duration) {
    Transform* t = &transform;
    return Tweens::To<float>(
        transform.GetGameObject(),
        [t, axis, world] { return (world ? t->Position() : t->LocalPosition())[axis]; },
        [t, axis, world](float value) {
            Vec3 p = world ? t->Position() : t->LocalPosition();
            p[axis] = value;
            world ? t->SetPosition(p) : t->SetLocalPosition(p);
        },
        end, duration);
}

// Works as Axis does, on the local scale: the other two components are read afresh and written
// back as they are.
TweenHandle ScaleAxis(Transform& transform, int axis, float end, float duration) {
    Transform* t = &transform;
    return Tweens::To<float>(
        transform.GetGameObject(), [t, axis] { return t->LocalScale()[axis]; },
        [t, axis](float value) {
            Vec3 s = t->LocalScale();
            s[axis] = value;
            t->SetLocalScale(s);
        },
        end, duration);
}
}  // namespace

// Writes all three components at each update, so a one-axis move running at the same time competes
// with it, and the later write wins.
TweenHandle Tweens::Move(Transform& transform, const Vec3& end, float duration) {
    Transform* t = &transform;
    return To<Vec3>(
        transform.GetGameObject(), [t] { return t->Position(); }, [t](Vec3 p) { t->SetPosition(p); }, end,
        duration);
}

TweenHandle Tweens::MoveX(Transform& transform, float end, float duration) {
    return Axis(transform, 0, true, end, duration);
}
TweenHandle Tweens::MoveY(Transform& transform, float end, float duration) {
    return Axis(transform, 1, true, end, duration);
}
TweenHandle Tweens::MoveZ(Transform& transform, float end, float duration) {
    return Axis(transform, 2, true, end, duration);
}

TweenHandle Tweens::LocalMove(Transform& transform, const Vec3& end, float duration) {
    Transform* t = &transform;
    return To<Vec3>(
        transform.GetGameObject(), [t] { return t->LocalPosition(); },
        [t](Vec3 p) { t->SetLocalPosition(p); }, end, duration);
}

// Passing false makes Axis read and write the local position, so the end value is in local space
// too.
TweenHandle Tweens::LocalMoveX(Transform& transform, float end, float duration) {
    return Axis(transform, 0, false, end, duration);
}
TweenHandle Tweens::LocalMoveY(Transform& transform, float end, float duration) {
    return Axis(transform, 1, false, end, duration);
}
TweenHandle Tweens::LocalMoveZ(Transform& transform, float end, float duration) {
    return Axis(transform, 2, false, end, duration);
}

TweenHandle Tweens::Scale(Transform& transform, const Vec3& end, float duration) {
    Transform* t = &transform;
    return To<Vec3>(
        transform.GetGameObject(), [t] { return t->LocalScale(); }, [t](Vec3 s) { t->SetLocalScale(s); }, end,
        duration);
}

// Fills all three components with the same number: an end of 2 leads to (2, 2, 2), even from an
// uneven scale.
TweenHandle Tweens::Scale(Transform& transform, float end, float duration) {
    return Scale(transform, Vec3(end), duration);
}
TweenHandle Tweens::ScaleX(Transform& transform, float end, float duration) {
    return ScaleAxis(transform, 0, end, duration);
}
TweenHandle Tweens::ScaleY(Transform& transform, float end, float duration) {
    return ScaleAxis(transform, 1, end, duration);
}
TweenHandle Tweens::ScaleZ(Transform& transform, float end, float duration) {
    return ScaleAxis(transform, 2, end, duration);
}

// The punch is added to the scale, not multiplied: 0.2 on a scale of 1 peaks at 1.2 on the first
// swing. The scale settles at the value read when the tween first plays.
TweenHandle Tweens::PunchScale(Transform& transform, const Vec3& punch, float duration, int vibrato,
                               float elasticity) {
    Transform* t = &transform;
    return Punch([t] { return t->LocalScale(); }, [t](Vec3 s) { t->SetLocalScale(s); }, punch, duration,
                 vibrato, elasticity)
        .SetTarget(transform.GetGameObject());
}

TweenHandle Tweens::PunchPosition(Transform& transform, const Vec3& punch, float duration, int vibrato,
                                  float elasticity) {
    Transform* t = &transform;
    // Each update writes the starting local position plus an offset, so other changes made to the
    // local position meanwhile are overwritten.
    return Punch([t] { return t->LocalPosition(); }, [t](Vec3 p) { t->SetLocalPosition(p); }, punch, duration,
                 vibrato, elasticity)
        .SetTarget(transform.GetGameObject());
}

// A zero strength.z keeps the shake in the xy plane. Snapping rounds the whole position, not just
// the offset: 0.4 plus an offset of 2.3 is written as 3, yet the end restores 0.4 exactly.
TweenHandle Tweens::ShakePosition(Transform& transform, float duration, const Vec3& strength, int vibrato,
                                  float randomness, bool snapping, bool fadeOut) {
    Transform* t = &transform;
    return Shake([t] { return t->LocalPosition(); }, [t](Vec3 p) { t->SetLocalPosition(p); }, duration,
                 strength, vibrato, randomness, snapping, fadeOut)
        .SetTarget(transform.GetGameObject());
}
