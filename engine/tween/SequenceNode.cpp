/*
 * Plays child tweens and callbacks at set times on one timeline. Add, AddCallback and Shift
 * arrange the items, which stay sorted by start time; GotoTime then turns a time into a loop and a
 * position, and Step brings each item up to it. Callbacks can stop the whole tree, so playback
 * checks the root after every one and gives up at once if it no longer runs.
 */
#include <algorithm>

#include "engine/tween/TweenNode.hpp"

namespace tween_detail {

bool SequenceNode::Add(double at, const std::shared_ptr<Node>& child) {
    if (!child || child->parent || child->initialised || child->state != NodeState::Playing) return false;
    // Walking up through the parents refuses a child that already contains this sequence, and
    // refuses changes once any enclosing sequence has started.
    for (Node* n = this; n; n = n->parent)
        if (n == child.get() || n->initialised || n->state != NodeState::Playing) return false;
    child->parent = this;
    if (child->loops < 0) child->loops = 1;  // an endless tween plays once inside a sequence
    Item item;
    // The child's delay moves its start on the timeline, while lastStart keeps the time before the
    // delay. With at = 1, a delay of 0.5 and a TotalDuration() of 2, the item runs from 1.5 to
    // 3.5.
    item.begin = std::max(0.0, at) + child->delay;
    item.end = item.begin + child->TotalDuration();
    item.node = child;
    lastStart = std::max(0.0, at);
    Insert(std::move(item));
    return true;
}

bool SequenceNode::AddCallback(double at, TweenCallback callback) {
    for (Node* n = this; n; n = n->parent)
        if (n->initialised || n->state != NodeState::Playing) return false;
    Item item;
    // A callback takes no time, and it leaves lastStart as it was.
    item.begin = item.end = std::max(0.0, at);
    item.callback = std::move(callback);
    Insert(std::move(item));
    return true;
}

void SequenceNode::Insert(Item item) {
    duration = std::max(duration, item.end);
    // upper_bound places an item after those with the same start, so equal times play in the order
    // they were added.
    auto at = std::upper_bound(items.begin(), items.end(), item.begin,
                               [](double begin, const Item& other) { return begin < other.begin; });
    items.insert(at, std::move(item));
}

// Moves everything by the same amount, which keeps the items sorted.
void SequenceNode::Shift(double seconds) {
    for (Item& item : items) {
        item.begin += seconds;
        item.end += seconds;
    }
    duration += seconds;
    lastStart += seconds;
}

void SequenceNode::GotoTime(double t, bool fire) {
    int loop;
    double local;
    Split(t, loop, local);
    // Each loop passed is played to its end before the next begins, so a long step skips no
    // callbacks. Going from loop 0 to loop 2 runs two full passes, then the partial one.
    while (_loop < loop) {
        if (!Step(duration, fire)) return;
        RestartItems();
        ++_loop;
    }
    Step(local, fire);
}

void SequenceNode::Rewind() {
    RestartItems();
    _loop = 0;
}

void SequenceNode::RestartItems() {
    // Latest first, so that the earliest tween of a value leaves its start value in place.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        // Children that were never reached have nothing to undo, and finished ones stay finished.
        if (it->node && it->reached && it->node->state != NodeState::Done) it->node->Rewind();
        it->reached = it->done = false;
    }
}

void SequenceNode::MarkDone() {
    state = NodeState::Done;
    for (Item& item : items)
        if (item.node) item.node->MarkDone();
}

// Returns false when the root stopped running, and callers must then leave the items alone. With
// fire false, values move but no callbacks run.
bool SequenceNode::Step(double to, bool fire) {
    // Items never change once the sequence plays, so the references hold.
    for (Item& item : items) {
        // Items marked done are passed over until RestartItems, so a callback fires once per loop.
        if (item.done || to < item.begin) continue;
        if (!item.node) {
            item.done = true;
            if (fire) {
                Fire(item.callback);
                if (!RootRunning()) return false;
            }
            continue;
        }
        Node& child = *item.node;
        // Evaluated again after onStart, as that callback may finish the child or destroy its
        // target.
        auto skip = [&] { return child.state == NodeState::Done || !child.TargetAlive(); };
        if (skip()) {
            item.done = true;
            continue;
        }
        // Put off until the timeline first reaches the child. RestartItems does not reset the
        // flag, so later loops skip this.
        if (!child.initialised) {
            child.initialised = true;
            child.Initialise();
        }
        if (!item.reached) {
            item.reached = true;
            if (fire) {
                Fire(child.onStart);
                if (!RootRunning()) return false;
                if (skip()) {
                    item.done = true;
                    continue;
                }
            }
        }
        // Clamped to the item's end so that the child lands exactly on its final time: for an item
        // from 1.5 to 3.5, a step to 5 passes 2.
        child.GotoTime(std::min(to, item.end) - item.begin, fire);
        if (!RootRunning()) return false;
        if (fire) {
            Fire(child.onUpdate);
            if (!RootRunning()) return false;
        }
        if (to >= item.end) {
            item.done = true;
            if (fire) {
                Fire(child.onComplete);
                if (!RootRunning()) return false;
            }
        }
    }
    return true;
}

}  // namespace tween_detail
