#pragma once
#include <functional>
#include <type_traits>

#include "engine/math/Math.hpp"
#include "engine/tween/Ease.hpp"
#include "engine/tween/TweenHandle.hpp"

class Object;
class Transform;

struct TweenSettings {
    // The ease of a tween that names none.
    Ease defaultEase = Ease::OutQuad;
};

// The tweening facility. Tweens advance once per frame in the application's tween stage
// (after Update and the sequences, before LateUpdate), and every callback runs there, on the
// main thread, or inside the tag operation that completes it. A tween made during a frame is
// measured from that frame, so a 1-second tween made in Update ends one second later.
//
// Values are tweened through a getter and a setter, read when the tween starts (after its
// delay), so anything with both can be animated; give such a tween its target so that it
// stops, untouched, once the target is destroyed. The Transform shortcuts do that themselves.
class Tweens {
public:
    // Attaches the facility to the running application; later calls only change the settings.
    // Making a tween attaches it with the defaults when nobody has.
    static void Init(const TweenSettings& settings = {});
    static bool Initialized();
    static const TweenSettings& Settings();

    // A value from what the getter gives when the tween starts to `end`. T is float, int
    // (rounded half away from zero), Vec2, Vec3, Vec4 or Color.
    template <class T>
    static TweenHandle To(std::function<T()> getter, std::function<void(T)> setter,
                          std::type_identity_t<T> end, float duration);
    template <class T>
    static TweenHandle To(const Object& target, std::function<T()> getter, std::function<void(T)> setter,
                          std::type_identity_t<T> end, float duration) {
        return To<T>(std::move(getter), std::move(setter), end, duration).SetTarget(target);
    }
    // Calls back after `delay` seconds, real time unless told otherwise. Completing its tag
    // calls it at once.
    static TweenHandle DelayedCall(float delay, TweenCallback callback, bool realTime = true);
    static SequenceHandle Sequence();

    // Pushes a value by `punch` and lets it spring back to where it was: `vibrato` swings per
    // second, each swing back reaching `elasticity` (0..1) of the swing out.
    static TweenHandle Punch(std::function<Vec3()> getter, std::function<void(Vec3)> setter,
                             const Vec3& punch, float duration, int vibrato = 10, float elasticity = 1);
    // Shakes a value around where it was: `vibrato` jolts per second of up to `strength` on each
    // axis, each in a direction within `randomness` degrees of the reverse of the one before,
    // weakening towards the end with `fadeOut`; `snapping` rounds to whole units on the way.
    static TweenHandle Shake(std::function<Vec3()> getter, std::function<void(Vec3)> setter, float duration,
                             const Vec3& strength, int vibrato = 10, float randomness = 90,
                             bool snapping = false, bool fadeOut = true);

    // Transform shortcuts; the target is the transform's object.
    static TweenHandle Move(Transform& transform, const Vec3& end, float duration);
    static TweenHandle MoveX(Transform& transform, float end, float duration);
    static TweenHandle MoveY(Transform& transform, float end, float duration);
    static TweenHandle MoveZ(Transform& transform, float end, float duration);
    static TweenHandle LocalMove(Transform& transform, const Vec3& end, float duration);
    static TweenHandle LocalMoveX(Transform& transform, float end, float duration);
    static TweenHandle LocalMoveY(Transform& transform, float end, float duration);
    static TweenHandle LocalMoveZ(Transform& transform, float end, float duration);
    // Local scale.
    static TweenHandle Scale(Transform& transform, const Vec3& end, float duration);
    static TweenHandle Scale(Transform& transform, float end, float duration);
    static TweenHandle ScaleX(Transform& transform, float end, float duration);
    static TweenHandle ScaleY(Transform& transform, float end, float duration);
    static TweenHandle ScaleZ(Transform& transform, float end, float duration);
    static TweenHandle PunchScale(Transform& transform, const Vec3& punch, float duration, int vibrato = 10,
                                  float elasticity = 1);
    // Local position.
    static TweenHandle PunchPosition(Transform& transform, const Vec3& punch, float duration,
                                     int vibrato = 10, float elasticity = 1);
    static TweenHandle ShakePosition(Transform& transform, float duration, const Vec3& strength,
                                     int vibrato = 10, float randomness = 90, bool snapping = false,
                                     bool fadeOut = true);

    // Every running tween of the tag jumps to its end value and runs its completion, then is
    // removed; a sequence puts its tweens at their ends without their own callbacks and runs
    // only its completion. Tweens that those completions start keep running. Safe to call from
    // a completion of the same tag. Returns how many were completed.
    static int Complete(int tag);
    // Removes every running tween of the tag without completion.
    static int Kill(int tag);
    // The same for the tweens (and sequences) whose target is the object.
    static int CompleteTarget(const Object& target);
    static int KillTarget(const Object& target);
    static int KillAll();
    template <class E>
    requires std::is_enum_v<E>
    static int Complete(E tag) { return Complete(static_cast<int>(tag)); }
    template <class E>
    requires std::is_enum_v<E>
    static int Kill(E tag) { return Kill(static_cast<int>(tag)); }

    // Running tweens and sequences (those inside sequences not counted).
    static int Count();
    static int Count(int tag);
    static bool IsTweening(const Object& target);
};
