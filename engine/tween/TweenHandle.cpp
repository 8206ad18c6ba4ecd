/*
 * Implements the handles that callers keep to set up and steer tweens and sequences. Each call
 * locks the weak pointer first, and with the node gone setters change nothing and queries give
 * false or zero. The options are plain fields on the node, which its own update reads later, so
 * setting one runs nothing by itself. Sequence calls place tweens, gaps and callbacks on the
 * sequence's timeline and log an error when the node refuses one.
 */
#include "engine/tween/TweenHandle.hpp"

#include <algorithm>

#include "base/Log.hpp"
#include "engine/core/Time.hpp"
#include "engine/tween/TweenNode.hpp"

using tween_detail::NodeState;

// The lock alone is not enough, as a finished node can stay in memory until it is dropped from the
// facility. A node that is running its completion still counts as active.
template <class Self>
bool BasicTweenHandle<Self>::IsActive() const {
    auto node = Lock();
    return node && node->state != NodeState::Done;
}

template <class Self>
Self& BasicTweenHandle<Self>::SetEase(Ease ease) {
    if (auto node = Lock()) node->ease = ease;
    return static_cast<Self&>(*this);
}

template <class Self>
Self& BasicTweenHandle<Self>::SetDelay(float seconds) {
    // A negative delay becomes zero.
    if (auto node = Lock()) node->delay = std::max(0.0f, seconds);
    return static_cast<Self&>(*this);
}

template <class Self>
Self& BasicTweenHandle<Self>::SetTag(int tag) {
    if (auto node = Lock()) {
        node->hasTag = true;
        node->tag = tag;
    }
    return static_cast<Self&>(*this);
}

template <class Self>
Self& BasicTweenHandle<Self>::SetTarget(const Object& target) {
    if (auto node = Lock()) {
        node->hasTarget = true;
        // The lifetime tells whether the object still exists. The address only identifies it, and
        // is trusted only while the lifetime holds, since a new object may reuse the same address.
        node->targetLifetime = target.GetLifetime();
        node->targetKey = static_cast<const void*>(&target);
    }
    return static_cast<Self&>(*this);
}

template <class Self>
Self& BasicTweenHandle<Self>::SetRealTime(bool realTime) {
    if (auto node = Lock()) node->realTime = realTime;
    return static_cast<Self&>(*this);
}

template <class Self>
Self& BasicTweenHandle<Self>::SetLoops(int count) {
    // 0 becomes 1 and anything below -1 becomes -1, so the node sees either a positive count or -1
    // for endless.
    if (auto node = Lock()) node->loops = count == 0 ? 1 : std::max(-1, count);
    return static_cast<Self&>(*this);
}

template <class Self>
Self& BasicTweenHandle<Self>::OnStart(TweenCallback callback) {
    if (auto node = Lock()) node->onStart = std::move(callback);
    return static_cast<Self&>(*this);
}

template <class Self>
Self& BasicTweenHandle<Self>::OnUpdate(TweenCallback callback) {
    if (auto node = Lock()) node->onUpdate = std::move(callback);
    return static_cast<Self&>(*this);
}

template <class Self>
Self& BasicTweenHandle<Self>::OnComplete(TweenCallback callback) {
    if (auto node = Lock()) node->onComplete = std::move(callback);
    return static_cast<Self&>(*this);
}

template <class Self>
void BasicTweenHandle<Self>::Complete() {
    // The locked pointer keeps the node alive while its callbacks run. A node inside a sequence,
    // or one already completing, refuses.
    if (auto node = Lock()) node->CompleteNow();
}

template <class Self>
void BasicTweenHandle<Self>::Kill() {
    auto node = Lock();
    // A kill from inside the tween's own completion callback does nothing; the code running that
    // completion marks it done afterwards.
    if (node && node->state == NodeState::Playing) node->MarkDone();
}

template <class Self>
float BasicTweenHandle<Self>::Duration() const {
    auto node = Lock();
    return node ? static_cast<float>(node->LoopDuration()) : 0.0f;
}

template <class Self>
bool BasicTweenHandle<Self>::HasTag() const {
    auto node = Lock();
    return node && node->hasTag;
}

template <class Self>
int BasicTweenHandle<Self>::Tag() const {
    auto node = Lock();
    return node ? node->tag : 0;
}

// The member bodies live in this source, so the two handle types are instantiated here for the
// others to link against.
template class BasicTweenHandle<TweenHandle>;
template class BasicTweenHandle<SequenceHandle>;

template <class T>
bool TweenHandle::ChangeEndValue(const T& end, float duration) {
    auto node = Lock();
    if (!node || node->state != NodeState::Playing || node->parent) return false;
    // The type must match exactly: an int end value for a float tween gives null here and changes
    // nothing.
    auto* value = dynamic_cast<tween_detail::ValueTweener<T>*>(node.get());
    if (!value) return false;
    value->end = end;
    // Zero is a real duration; only a negative one keeps the old.
    if (duration >= 0) value->duration = duration;
    // A tween still waiting has not read its start value, so the new end and duration are enough.
    if (value->initialised) {
        // Back to its start value from now on; the delay has been waited already.
        value->elapsed = value->delay;
        // Moving both clocks to now keeps time that passed before this call out of the next step.
        value->lastScaled = Time::ScaledTime();
        value->lastUnscaled = Time::UnscaledTime();
    }
    return true;
}

template bool TweenHandle::ChangeEndValue<float>(const float&, float);
template bool TweenHandle::ChangeEndValue<int>(const int&, float);
template bool TweenHandle::ChangeEndValue<Vec2>(const Vec2&, float);
template bool TweenHandle::ChangeEndValue<Vec3>(const Vec3&, float);
template bool TweenHandle::ChangeEndValue<Vec4>(const Vec4&, float);
template bool TweenHandle::ChangeEndValue<Color>(const Color&, float);

namespace {
// The cast is unchecked and relies on a SequenceHandle holding a sequence node.
tween_detail::SequenceNode* AsSequence(const std::shared_ptr<tween_detail::Node>& node) {
    return static_cast<tween_detail::SequenceNode*>(node.get());
}

void Refused() { Log::Error("a tween joins a sequence only before either plays, and only one sequence"); }
}  // namespace

SequenceHandle& SequenceHandle::Append(const TweenHandle& tween) {
    auto node = Lock();
    // The current duration is the position where the new tween begins.
    if (node && !AsSequence(node)->Add(AsSequence(node)->duration, tween.Lock())) Refused();
    return *this;
}

SequenceHandle& SequenceHandle::Join(const TweenHandle& tween) {
    auto node = Lock();
    // lastStart is the position that the joined tween shares.
    if (node && !AsSequence(node)->Add(AsSequence(node)->lastStart, tween.Lock())) Refused();
    return *this;
}

SequenceHandle& SequenceHandle::Insert(float at, const TweenHandle& tween) {
    auto node = Lock();
    if (node && !AsSequence(node)->Add(at, tween.Lock())) Refused();
    return *this;
}

SequenceHandle& SequenceHandle::AppendInterval(float seconds) {
    auto node = Lock();
    // A gap adds length without an item, so a later Append starts after it: a duration of 2 plus
    // 0.5 puts the next tween at 2.5. Once the sequence has started, the call is ignored without
    // an error.
    if (node && !node->initialised) AsSequence(node)->duration += std::max(0.0f, seconds);
    return *this;
}

SequenceHandle& SequenceHandle::PrependInterval(float seconds) {
    auto node = Lock();
    if (node && !node->initialised) AsSequence(node)->Shift(std::max(0.0f, seconds));
    return *this;
}

SequenceHandle& SequenceHandle::AppendCallback(TweenCallback callback) {
    auto node = Lock();
    if (node && !AsSequence(node)->AddCallback(AsSequence(node)->duration, std::move(callback))) Refused();
    return *this;
}

SequenceHandle& SequenceHandle::InsertCallback(float at, TweenCallback callback) {
    auto node = Lock();
    if (node && !AsSequence(node)->AddCallback(at, std::move(callback))) Refused();
    return *this;
}
