#pragma once
// The facility's inner workings, shared by its own sources only.
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Ref.hpp"
#include "engine/math/Math.hpp"
#include "engine/tween/TweenHandle.hpp"
#include "engine/tween/Tweens.hpp"

namespace tween_detail {

enum class NodeState {
    Playing,     // waiting out its delay or moving
    Completing,  // running its completion (a tag completion or its natural end)
    Done,        // completed or killed; dropped at the next update
};

// Runs a user callback; a throw is logged and the facility goes on.
void Fire(const TweenCallback& callback);

// A tween, a delayed call or a sequence. Top-level nodes belong to the facility; a node
// added to a sequence belongs to the sequence, which drives it on its own timeline.
class Node {
public:
    Node();
    virtual ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // One loop, in seconds.
    virtual double LoopDuration() const = 0;
    // All loops (an endless tween counts one loop inside a sequence).
    double TotalDuration() const;
    // Reads the start values; runs once, when the node first plays.
    virtual void Initialise() {}
    // Puts the animated values where they are at time t of the node's own timeline (loops
    // included, delay not), moving forward; sequences run their callbacks on the way when
    // `fire` is set.
    virtual void GotoTime(double t, bool fire) = 0;
    // Back to the start values, for a sequence that restarts a loop.
    virtual void Rewind() = 0;
    virtual void MarkDone() { state = NodeState::Done; }

    bool TargetAlive() const;
    bool TargetIs(const Object& object) const;
    Node& Root();
    bool RootRunning();

    // The facility's per-frame step for a top-level node.
    void Advance();
    // Jumps to the end and runs the completion (update and completion callbacks, never the
    // start callback); false when it was not running.
    bool CompleteNow();

    Ease ease;
    double delay = 0;
    int loops = 1;
    bool realTime = false;
    bool hasTag = false;
    int tag = 0;
    bool hasTarget = false;
    std::weak_ptr<Lifetime> targetLifetime;
    const void* targetKey = nullptr;
    TweenCallback onStart, onUpdate, onComplete;

    NodeState state = NodeState::Playing;
    Node* parent = nullptr;  // the sequence that owns it
    bool initialised = false;
    bool started = false;
    double elapsed = 0;  // delay included
    double lastScaled = 0, lastUnscaled = 0;

protected:
    // Where t falls: the loop and the time inside it.
    void Split(double t, int& loop, double& local) const;
};

// A node that renders one progress value 0..1 per loop.
class Tweener : public Node {
public:
    double LoopDuration() const override { return duration; }
    void GotoTime(double t, bool fire) override;
    void Rewind() override;
    virtual void Render(float progress) = 0;

    double duration = 0;
};

// A delayed call: nothing to render, its callback is its completion.
class DelayNode final : public Tweener {
public:
    void Render(float) override {}
};

template <class T>
class ValueTweener final : public Tweener {
public:
    void Initialise() override { start = getter(); }
    void Render(float progress) override;

    std::function<T()> getter;
    std::function<void(T)> setter;
    T start{}, end{};
};

// A Vec3 that moves through offsets from where it stood and ends there again (punch, shake).
class PathTweener final : public Tweener {
public:
    struct Key {
        Vec3 offset;
        Ease ease;
    };
    void Initialise() override { origin = getter(); }
    void Render(float progress) override;

    std::function<Vec3()> getter;
    std::function<void(Vec3)> setter;
    std::vector<Key> keys;  // evenly spaced; the last one is the zero offset
    Vec3 origin{0};
    bool snapping = false;
};

class SequenceNode final : public Node {
public:
    double LoopDuration() const override { return duration; }
    void GotoTime(double t, bool fire) override;
    void Rewind() override;
    void MarkDone() override;

    // Adds a tween at a time position; false when it cannot join (already playing, already in
    // a sequence, or this sequence has started).
    bool Add(double at, const std::shared_ptr<Node>& child);
    bool AddCallback(double at, TweenCallback callback);
    void Shift(double seconds);

    struct Item {
        double begin = 0, end = 0;
        std::shared_ptr<Node> node;  // null for a callback
        TweenCallback callback;
        bool reached = false, done = false;
    };
    std::vector<Item> items;  // by begin time, then in the order added
    double duration = 0;
    double lastStart = 0;

private:
    void Insert(Item item);
    void RestartItems();
    // Plays the current loop forward to `to`; false when a callback stopped the sequence.
    bool Step(double to, bool fire);
    int _loop = 0;
};

// The running facility: owned by the application's tween stage hook.
struct Manager {
    TweenSettings settings;
    std::vector<std::shared_ptr<Node>> active;
    int updating = 0;

    void Update();
    void Compact();
};

// The facility of the running application, installed with defaults when first used.
Manager& Acquire();
Manager* Find();
// Registers a new top-level node with the facility's defaults.
void Register(const std::shared_ptr<Node>& node);

}  // namespace tween_detail
