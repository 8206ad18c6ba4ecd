/*
 * Creates tweens, steps them once per frame and finds running ones by tag or target. The factories
 * build a node, fill in its fields, register it with the one shared manager and wrap it in a
 * handle. The first registration hooks the manager into the application's frame, and its Update
 * then advances the top-level nodes that are playing. The tag and target operations filter the
 * same list with a predicate. Finished nodes are dropped in Compact, which waits until no update
 * is running, so code called from a tween may add, kill or complete others.
 */
#include "engine/tween/Tweens.hpp"

#include <algorithm>
#include <exception>

#include "base/Log.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/Time.hpp"
#include "engine/tween/TweenNode.hpp"

namespace tween_detail {
namespace {
// The hook of the application's tween stage owns the facility, so it goes with the
// application, and every tween with it.
std::weak_ptr<Manager>& Installed() {
    // Holding it weakly lets it expire with the hook; Find then gives null and the next Acquire
    // makes a new manager.
    static std::weak_ptr<Manager> manager;
    return manager;
}

// A getter or setter that throws stops its tween; the frame goes on.
template <class Step>
bool Guarded(Node& node, Step step) {
    try {
        return step();
    } catch (const std::exception& e) {
        Log::Exception("tween: {}", e.what());
    } catch (...) {
        Log::Exception("tween: unknown failure");
    }
    // Marking the node done keeps a failing step from being tried again next frame, and the false
    // result counts as nothing completed.
    node.MarkDone();
    return false;
}
}  // namespace

void Manager::Update() {
    // Compact does nothing while this is above zero, so the indices used below stay valid when a
    // callback kills or completes tweens.
    ++updating;
    // Tweens made by callbacks during this update start with the next one.
    const size_t count = active.size();
    for (size_t i = 0; i < count; ++i) {
        // A callback may add a tween and make the vector reallocate, so the node is held by a copy
        // of its pointer, not by a reference into the list.
        std::shared_ptr<Node> node = active[i];
        // The state is read when the node's turn comes, because an earlier callback in this loop
        // may already have finished it.
        if (node->parent || node->state != NodeState::Playing) continue;
        Guarded(*node, [&] {
            node->Advance();
            return true;
        });
    }
    // The count has to drop before Compact, which otherwise returns at once.
    --updating;
    Compact();
}

void Manager::Compact() {
    if (updating > 0) return;
    std::erase_if(active,
                  [](const std::shared_ptr<Node>& n) { return n->parent || n->state == NodeState::Done; });
}

// The lock ends with this statement, so the pointer is good only as long as the application's hook
// keeps the manager alive.
Manager* Find() { return Installed().lock().get(); }

Manager& Acquire() {
    if (Manager* m = Find()) return *m;
    auto manager = std::make_shared<Manager>();
    // The lambda's copy of the pointer keeps the manager alive after the local one goes, which is
    // why a plain reference can be returned.
    Application::Current().AddHook(FrameStage::Tweens, [manager] { manager->Update(); });
    Installed() = manager;
    return *manager;
}

void Register(const std::shared_ptr<Node>& node) {
    Manager& m = Acquire();
    // The default is copied here, so a later Init affects only tweens made after it; an ease set
    // before registering would be overwritten.
    node->ease = m.settings.defaultEase;
    node->lastScaled = Time::ScaledTime();
    node->lastUnscaled = Time::UnscaledTime();
    m.active.push_back(node);
}

namespace {
// A node that is not playing, or that sits inside a sequence, is passed over by the complete, kill
// and count operations below.
bool TopLevelRunning(const Node& n) { return !n.parent && n.state == NodeState::Playing; }

template <class Match>
int CompleteWhere(Match match) {
    Manager* m = Find();
    if (!m) return 0;
    // Those running now; a completion may start new ones, which are left alone, and may
    // complete some of these itself, which are then skipped.
    std::vector<std::shared_ptr<Node>> chosen;
    for (auto& n : m->active)
        if (TopLevelRunning(*n) && match(*n)) chosen.push_back(n);
    int completed = 0;
    // The copied pointers keep these nodes alive even if a completion compacts the active list.
    for (auto& n : chosen) {
        completed += Guarded(*n, [&] { return n->CompleteNow(); });
    }
    m->Compact();
    return completed;
}

template <class Match>
int KillWhere(Match match) {
    Manager* m = Find();
    if (!m) return 0;
    int killed = 0;
    // This walks the live list itself, so the predicate and MarkDone must not add or remove nodes.
    // During an update the killed nodes stay listed as done until it ends.
    for (auto& n : m->active) {
        if (TopLevelRunning(*n) && match(*n)) {
            n->MarkDone();
            ++killed;
        }
    }
    m->Compact();
    return killed;
}

template <class Match>
int CountWhere(Match match) {
    Manager* m = Find();
    if (!m) return 0;
    return static_cast<int>(
        std::count_if(m->active.begin(), m->active.end(), [&](const std::shared_ptr<Node>& n) {
            // A tween whose target is gone can still be listed as playing; it is left out here,
            // though KillWhere would count it.
            return TopLevelRunning(*n) && n->TargetAlive() && match(*n);
        }));
}
}  // namespace
}  // namespace tween_detail

using namespace tween_detail;

void Tweens::Init(const TweenSettings& settings) { Acquire().settings = settings; }

bool Tweens::Initialized() { return Find() != nullptr; }

const TweenSettings& Tweens::Settings() {
    // Asking for the settings does not attach the facility; the static gives the returned
    // reference something lasting to point to.
    static const TweenSettings defaults;
    Manager* m = Find();
    return m ? m->settings : defaults;
}

template <class T>
TweenHandle Tweens::To(std::function<T()> getter, std::function<void(T)> setter, std::type_identity_t<T> end,
                       float duration) {
    auto node = std::make_shared<ValueTweener<T>>();
    node->getter = std::move(getter);
    node->setter = std::move(setter);
    node->end = end;
    // A negative or NaN duration becomes 0, since std::max keeps its first argument when the
    // comparison is false.
    node->duration = std::max(0.0f, duration);
    Register(node);
    return TweenHandle(node);
}

// The template body lives in this file, so a value type needs an instantiation here to link.
template TweenHandle Tweens::To<float>(std::function<float()>, std::function<void(float)>, float, float);
template TweenHandle Tweens::To<int>(std::function<int()>, std::function<void(int)>, int, float);
template TweenHandle Tweens::To<Vec2>(std::function<Vec2()>, std::function<void(Vec2)>, Vec2, float);
template TweenHandle Tweens::To<Vec3>(std::function<Vec3()>, std::function<void(Vec3)>, Vec3, float);
template TweenHandle Tweens::To<Vec4>(std::function<Vec4()>, std::function<void(Vec4)>, Vec4, float);
template TweenHandle Tweens::To<Color>(std::function<Color()>, std::function<void(Color)>, Color, float);

TweenHandle Tweens::DelayedCall(float delay, TweenCallback callback, bool realTime) {
    auto node = std::make_shared<DelayNode>();
    node->duration = std::max(0.0f, delay);
    node->onComplete = std::move(callback);
    node->realTime = realTime;
    Register(node);
    return TweenHandle(node);
}

SequenceHandle Tweens::Sequence() {
    auto node = std::make_shared<SequenceNode>();
    Register(node);
    return SequenceHandle(node);
}

int Tweens::Complete(int tag) {
    // Testing hasTag first keeps an untagged node from matching, whatever number its tag field
    // holds.
    return CompleteWhere([tag](const Node& n) { return n.hasTag && n.tag == tag; });
}

int Tweens::Kill(int tag) {
    return KillWhere([tag](const Node& n) { return n.hasTag && n.tag == tag; });
}

int Tweens::CompleteTarget(const Object& target) {
    return CompleteWhere([&target](const Node& n) { return n.TargetIs(target); });
}

int Tweens::KillTarget(const Object& target) {
    return KillWhere([&target](const Node& n) { return n.TargetIs(target); });
}

int Tweens::KillAll() {
    return KillWhere([](const Node&) { return true; });
}

int Tweens::Count() {
    return CountWhere([](const Node&) { return true; });
}

int Tweens::Count(int tag) {
    return CountWhere([tag](const Node& n) { return n.hasTag && n.tag == tag; });
}

bool Tweens::IsTweening(const Object& target) {
    return CountWhere([&target](const Node& n) { return n.TargetIs(target); }) > 0;
}
