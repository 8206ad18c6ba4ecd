/*
 * Drives a node's clock and turns time into animated values. Advance adds the time since its last
 * step, waits out the delay, has the start values read once, then moves the node with GotoTime and
 * fires its callbacks. For plain tweens, Split reduces that time to a place within one loop and
 * Render passes the eased value to the setter. CompleteNow jumps to the end instead. The state
 * goes from Playing through Completing to Done on completion, or straight to Done on a kill, so it
 * is checked again between callbacks.
 */
#include "engine/tween/TweenNode.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/Log.hpp"
#include "engine/core/Time.hpp"

namespace tween_detail {

void Fire(const TweenCallback& callback) {
    if (!callback) return;
    TweenCallback run = callback;  // the callback may replace itself through its handle
    try {
        run();
    } catch (const std::exception& e) {
        Log::Exception("tween callback: {}", e.what());
    } catch (...) {
        Log::Exception("tween callback: unknown failure");
    }
}

Node::Node() : ease(Ease::OutQuad) {}

double Node::TotalDuration() const {
    const double loop = LoopDuration();
    // Three loops of 2 s give 6; an endless tween counts as one loop.
    return loop <= 0 ? 0 : loop * (loops < 0 ? 1 : loops);
}

bool Node::TargetAlive() const {
    if (!hasTarget) return true;
    auto lifetime = targetLifetime.lock();
    return lifetime && lifetime->object;
}

bool Node::TargetIs(const Object& object) const {
    return hasTarget && targetKey == static_cast<const void*>(&object) && TargetAlive();
}

Node& Node::Root() {
    Node* n = this;
    while (n->parent) n = n->parent;
    return *n;
}

bool Node::RootRunning() { return Root().state != NodeState::Done; }

void Node::Split(double t, int& loop, double& local) const {
    const double length = LoopDuration();
    if (length <= 0) {
        loop = loops > 0 ? loops - 1 : 0;
        local = 0;
        return;
    }
    // The exact end belongs to the last loop, not to the start of another: with length 2 and 3
    // loops, t = 6 gives loop 2 at local time 2, while t = 5 gives loop 2 at 1.
    if (loops >= 0 && t >= length * loops) {
        loop = loops - 1;
        local = length;
        return;
    }
    loop = static_cast<int>(std::floor(std::max(0.0, t) / length));
    local = std::clamp(t - loop * length, 0.0, length);
}

void Node::Advance() {
    const double nowScaled = Time::ScaledTime(), nowUnscaled = Time::UnscaledTime();
    const double delta = realTime ? nowUnscaled - lastUnscaled : nowScaled - lastScaled;
    // Both clocks are saved whichever one is in use, so switching realTime midway causes no jump.
    lastScaled = nowScaled;
    lastUnscaled = nowUnscaled;
    // Callbacks may kill the tween or destroy its target at once; check after each.
    auto going = [this] {
        if (state != NodeState::Playing) return false;
        if (TargetAlive()) return true;
        MarkDone();
        return false;
    };
    if (!going()) return;
    elapsed += std::max(0.0, delta);
    if (elapsed < delay) return;
    // Start values are read only after the delay, so the tween sets out from wherever the value is
    // by then.
    if (!initialised) {
        initialised = true;
        Initialise();
    }
    if (!started) {
        started = true;
        Fire(onStart);
        if (!going()) return;
    }
    // Overshoot carries into play: a delay of 1 with 1.03 elapsed starts at 0.03.
    const double t = elapsed - delay;
    // An endless tween of no length would never move on; it completes like a finite one.
    const bool finite = loops >= 0 || LoopDuration() <= 0;
    const bool finished = finite && t >= TotalDuration();
    GotoTime(finished ? TotalDuration() : t, true);
    if (!going()) return;
    Fire(onUpdate);
    if (!finished || !going()) return;
    // Leaving Playing first means that a Kill or Complete called by the completion callback is
    // ignored, and the callback cannot run twice.
    state = NodeState::Completing;
    Fire(onComplete);
    MarkDone();
}

bool Node::CompleteNow() {
    if (state != NodeState::Playing || parent) return false;
    if (!TargetAlive()) {
        MarkDone();
        return false;
    }
    state = NodeState::Completing;
    if (!initialised) {
        initialised = true;
        Initialise();
    }
    if (loops < 0) {
        // An endless tween ends with the loop it is in.
        const double length = LoopDuration();
        const double t = std::max(0.0, elapsed - delay);
        // With loops of 2 s and 5 s played, floor(2.5) + 1 makes 3 loops, so it ends at 6.
        loops = length > 0 ? static_cast<int>(std::floor(t / length)) + 1 : 1;
    }
    GotoTime(TotalDuration(), false);
    if (TargetAlive()) Fire(onUpdate);
    Fire(onComplete);
    MarkDone();
    return true;
}

void Tweener::GotoTime(double t, bool) {
    if (!TargetAlive()) return;
    int loop;
    double local;
    Split(t, loop, local);
    // A tween of no length goes straight to its end value.
    Render(duration > 0 ? static_cast<float>(local / duration) : 1.0f);
}

void Tweener::Rewind() {
    // Before initialisation no start value has been read, so there is nothing to restore.
    if (initialised && TargetAlive()) Render(0);
}

namespace {
float Mix(float a, float b, float e) { return a + (b - a) * e; }
// Working in double keeps b - a from overflowing int. From 0 to 10 at 0.25 the 2.5 rounds to 3.
int Mix(int a, int b, float e) { return static_cast<int>(std::lround(a + (static_cast<double>(b) - a) * e)); }
Vec2 Mix(const Vec2& a, const Vec2& b, float e) { return a + (b - a) * e; }
Vec3 Mix(const Vec3& a, const Vec3& b, float e) { return a + (b - a) * e; }
Vec4 Mix(const Vec4& a, const Vec4& b, float e) { return a + (b - a) * e; }
Color Mix(const Color& a, const Color& b, float e) {
    return {Mix(a.r, b.r, e), Mix(a.g, b.g, e), Mix(a.b, b.b, e), Mix(a.a, b.a, e)};
}
}  // namespace

template <class T>
void ValueTweener<T>::Render(float progress) {
    // The ends are exact, whatever rounding the curve has.
    if (progress <= 0) return setter(start);
    if (progress >= 1) return setter(end);
    setter(Mix(start, end, easing::Evaluate(ease, progress)));
}

template class ValueTweener<float>;
template class ValueTweener<int>;
template class ValueTweener<Vec2>;
template class ValueTweener<Vec3>;
template class ValueTweener<Vec4>;
template class ValueTweener<Color>;

void PathTweener::Render(float progress) {
    // The end writes the origin itself, unrounded even when snapping.
    if (keys.empty() || progress >= 1) return setter(origin);
    // Scales progress to key units: with 4 keys, 0.6 gives 2.4, which is 0.4 of the way from key 1
    // to key 2. An ease that dips below zero is held at 0, since a negative number cannot become
    // an index.
    const float along = std::max(0.0f, easing::Evaluate(ease, progress)) * static_cast<float>(keys.size());
    // An ease that reaches or passes 1 early would index past the end, so it stays on the last
    // key.
    const size_t k = std::min(keys.size() - 1, static_cast<size_t>(along));
    const Vec3 from = k == 0 ? Vec3(0) : keys[k - 1].offset;
    const Vec3 to = keys[k].offset;
    Vec3 value = origin + from + (to - from) * easing::Evaluate(keys[k].ease, along - static_cast<float>(k));
    if (snapping) value = glm::round(value);
    setter(value);
}

}  // namespace tween_detail
