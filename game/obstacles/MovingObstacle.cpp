/*
 * Runs the tick and frame cycle shared by the moving obstacles. In each tick the peer with state
 * authority advances the networked state and copies it to the shown state, while other peers
 * advance the shown state themselves and restart it from any newly received one. The shown state
 * then poses the parts, and RecordTickPose reads those poses back for Render to blend. That order
 * matters, because Render leaves in-between poses on the same transforms.
 */
#include "game/obstacles/MovingObstacle.hpp"

#include <algorithm>

#include "base/Log.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Transform.hpp"
#include "engine/net/NetworkObject.hpp"
#include "engine/net/NetworkRunner.hpp"
#include "engine/physics/Collider.hpp"

namespace {
// A peer that missed more ticks than this (a stalled frame) shows the state where it is rather
// than running the law through them.
constexpr net::Tick MaxCatchUpTicks = 60 * 60;
}  // namespace

// Stamps run from 1 to 255 and then repeat: tick 0 gives 1, tick 254 gives 255 and tick 255 gives
// 1 again.
int MovingObstacleBase::StampOf(net::Tick tick) { return static_cast<int>(tick % 255) + 1; }

net::Tick MovingObstacleBase::TickOfStamp(int stamp, net::Tick now) {
    if (stamp <= 0 || stamp > 255) return now;
    const net::Tick made = static_cast<net::Tick>(stamp - 1);
    // Adding 255 keeps the difference from going below zero. At now = 1000 (235 mod 255), stamp
    // 231 was made at 230, so it is 5 behind and means tick 995.
    const net::Tick behind = (now % 255 + 255 - made) % 255;
    // Stamp 240 at now = 1000 comes out 251 behind, which is over 240, so it is read as slightly
    // ahead and gives now. The second test keeps the result from falling before tick 0.
    if (behind > 255 - StampLead || behind > now) return now;
    return now - behind;
}

void MovingObstacleBase::Awake() {
    _parts.clear();
    _rest.clear();
    _colliders.clear();
    for (GameObject* part : MovingParts()) {
        // A missing part still takes a slot, so indices stay in step with _rest and with the
        // state's elements.
        _parts.push_back(part);
        PartPose rest;
        if (part) {
            rest = {part->GetTransform().LocalPosition(), part->GetTransform().LocalRotation()};
            for (Collider* collider : part->GetComponentsInChildren<Collider>())
                _colliders.push_back(collider);
        } else {
            Log::Error("{}: moving part {} of its obstacle is not set", GetGameObject().Name(),
                       _parts.size() - 1);
        }
        _rest.push_back(rest);
    }
    _from = _rest;
    _to = _rest;
}

void MovingObstacleBase::SetPart(size_t part, const Vec3& position, const Quat& rotation) {
    if (GameObject* object = part < _parts.size() ? _parts[part].Get() : nullptr) {
        object->GetTransform().SetLocalPosition(position);
        object->GetTransform().SetLocalRotation(rotation);
    }
}

phase::TickContext MovingObstacleBase::ContextAt(net::Tick tick) const {
    net::NetworkRunner* runner = Runner();
    phase::TickContext context;
    context.tick = tick;
    context.delta = runner->DeltaTime();
    context.ticksPerSecond = runner->Clock().TicksPerSecond();
    context.objectId = Object()->RawId();
    return context;
}

void MovingObstacleBase::Spawned() {
    CoursePiece::Spawned();
    net::NetworkRunner* runner = Runner();
    if (!runner) return;
    _holding = HasStateAuthority();
    if (_holding) {
        InitialiseState();
        StampState(StampOf(runner->Tick()));
    }
    // Elsewhere the state came with the spawn; its stamp says from which tick at the first tick.
    _received = !_holding;
    _shownTick = runner->Tick();
    _ticked = false;
    ShowState();
    PoseShown();
    // Both ends of the blend get the spawn pose, so nothing slides in from the rest pose.
    RecordTickPose(true);
}

// Runs the law once for each missed tick, with that tick's own context, since a law may choose by
// tick number as Pick does. After too long a gap the state stays as it is and just the tick moves
// on.
void MovingObstacleBase::AdvanceShownTo(net::Tick tick) {
    if (tick <= _shownTick) return;
    if (tick - _shownTick <= MaxCatchUpTicks)
        for (net::Tick t = _shownTick + 1; t <= tick; ++t) AdvanceShown(ContextAt(t));
    _shownTick = tick;
}

void MovingObstacleBase::FixedUpdateNetwork() {
    const net::Tick now = Runner()->Tick();
    if (HasStateAuthority()) {
        if (!_holding) {
            // Taking over: go on from what this peer has been showing, so nothing jumps back to
            // the older state that came last from the previous holder.
            AdvanceShownTo(now - 1);
            TakeOverShown();
            _holding = true;
        }
        AdvanceState(ContextAt(now));
        StampState(StampOf(now));
        ShowState();
        _shownTick = now;
    } else {
        _holding = false;
        if (_received) {
            _received = false;
            ShowState();
            // Going back to the stamp's tick lets the call below replay the gap: a state from tick
            // 995 seen at 1000 gets five steps.
            _shownTick = TickOfStamp(StateStamp(), now);
        }
        AdvanceShownTo(now);
    }
    PoseShown();
    RecordTickPose(!_ticked);
    _ticked = true;
}

void MovingObstacleBase::RecordTickPose(bool both) {
    // The last tick's end becomes this tick's start, so it must be saved before _to is
    // overwritten.
    if (!both) _from = _to;
    for (size_t i = 0; i < _parts.size(); ++i) {
        if (GameObject* part = _parts[i].Get())
            _to[i] = {part->GetTransform().LocalPosition(), part->GetTransform().LocalRotation()};
    }
    if (both) _from = _to;
    for (auto& collider : _colliders)
        if (Collider* c = collider.Get()) c->SyncTransform();
}

void MovingObstacleBase::Render() {
    net::NetworkRunner* runner = Runner();
    if (!runner || !_ticked) return;
    // At tick time 100.25 with tick 100 done, alpha is 0.25: a quarter of the way from tick 99's
    // pose to tick 100's.
    const float alpha = static_cast<float>(
        std::clamp(runner->LocalTickTime() - static_cast<double>(runner->Tick()), 0.0, 1.0));
    for (size_t i = 0; i < _parts.size(); ++i) {
        GameObject* part = _parts[i].Get();
        if (!part) continue;
        part->GetTransform().SetLocalPosition(glm::mix(_from[i].position, _to[i].position, alpha));
        part->GetTransform().SetLocalRotation(glm::slerp(_from[i].rotation, _to[i].rotation, alpha));
    }
}
