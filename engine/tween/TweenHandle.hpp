#pragma once
#include <functional>
#include <memory>
#include <type_traits>

#include "engine/tween/Ease.hpp"

class Object;
class TweenHandle;
namespace tween_detail {
class Node;
}

using TweenCallback = std::function<void()>;

// A weak reference to a running tween or sequence: it reads as none once the tween has
// completed or been killed, so a behaviour can keep one to know whether its animation still
// runs. Options are set right after the tween is made (they chain) and take effect from its
// first update; a tween starts playing on its own, measured from the moment it was made.
template <class Self>
class BasicTweenHandle {
public:
    BasicTweenHandle() = default;
    explicit BasicTweenHandle(std::weak_ptr<tween_detail::Node> node) : _node(std::move(node)) {}

    // Waiting out its delay or playing; false once completed or killed.
    bool IsActive() const;
    explicit operator bool() const { return IsActive(); }

    Self& SetEase(Ease ease);
    Self& SetDelay(float seconds);
    // The tag that Tweens::Complete and Tweens::Kill find it by; the forms use their form id.
    Self& SetTag(int tag);
    template <class E>
    requires std::is_enum_v<E> Self& SetTag(E tag) { return SetTag(static_cast<int>(tag)); }
    // The object it animates: Tweens::KillTarget finds it by that object, and once the object
    // is destroyed the tween stops at its next update without running any callback.
    Self& SetTarget(const Object& target);
    // Real (unscaled) time instead of game time.
    Self& SetRealTime(bool realTime = true);
    // Plays count times, restarting from its start each time; -1 plays until killed.
    Self& SetLoops(int count);
    // When it starts playing, after its delay (or when its sequence reaches it).
    Self& OnStart(TweenCallback callback);
    // After each update that moved it.
    Self& OnUpdate(TweenCallback callback);
    Self& OnComplete(TweenCallback callback);

    // Jumps to the end and runs the completion, as completing its tag does.
    void Complete();
    // Stops it where it is, without completion.
    void Kill();

    // One loop, delay not counted.
    float Duration() const;
    bool HasTag() const;
    int Tag() const;

protected:
    std::shared_ptr<tween_detail::Node> Lock() const { return _node.lock(); }
    std::weak_ptr<tween_detail::Node> _node;
};

// A tween of one value, or a delayed call.
class TweenHandle : public BasicTweenHandle<TweenHandle> {
public:
    using BasicTweenHandle::BasicTweenHandle;

    // A tween of a T value that is running (or waiting out its delay) gets a new end value
    // and, when duration >= 0, a new duration; it restarts from the value it started from and
    // keeps its ease, tag, target and callbacks. False (and no change) when the tween is no
    // longer running, sits inside a sequence, or animates another type.
    template <class T>
    bool ChangeEndValue(const T& end, float duration = -1);

private:
    friend class SequenceHandle;
};

// A timeline of tweens and callbacks played as one tween. Build it before its first update.
class SequenceHandle : public BasicTweenHandle<SequenceHandle> {
public:
    using BasicTweenHandle::BasicTweenHandle;
    operator TweenHandle() const { return TweenHandle(_node); }

    // After everything added so far.
    SequenceHandle& Append(const TweenHandle& tween);
    // At the same time as the tween added last.
    SequenceHandle& Join(const TweenHandle& tween);
    // At a time position, in seconds from the sequence's start.
    SequenceHandle& Insert(float at, const TweenHandle& tween);
    SequenceHandle& AppendInterval(float seconds);
    // Moves everything added so far later by seconds.
    SequenceHandle& PrependInterval(float seconds);
    SequenceHandle& AppendCallback(TweenCallback callback);
    SequenceHandle& InsertCallback(float at, TweenCallback callback);
};

extern template class BasicTweenHandle<TweenHandle>;
extern template class BasicTweenHandle<SequenceHandle>;
