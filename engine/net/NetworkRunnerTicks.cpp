// The runner's part of the frame: the ticks that are due, the state it sends, and the frame's
// render step between the states around the render time.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "base/Log.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Time.hpp"
#include "engine/net/MessageCodec.hpp"
#include "engine/net/NetworkBehaviour.hpp"
#include "engine/net/NetworkObject.hpp"
#include "engine/net/NetworkRunner.hpp"

namespace net {
namespace {
// A std::exception ends only this one call: it is logged with the step and the object's name, and
// the caller goes on to the next behaviour. Anything else thrown passes through.
template <class F>
void Guarded(const char* step, NetworkBehaviour& behaviour, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Log::Exception("{} of {}: {}", step, behaviour.GetGameObject().Name(), e.what());
    }
}
}  // namespace

// Calls step on every active behaviour of the spawned, active objects, in their order; a step
// that despawns its object or ends the session stops what would follow on what is gone.
void NetworkRunner::ForEachRunningBehaviour(const std::vector<Ref<NetworkObject>>& live, const char* name,
                                            const std::function<void(NetworkBehaviour&)>& step) {
    for (const auto& ref : live) {
        NetworkObject* object = ref.Get();
        if (!object || !object->_spawned || !object->GetGameObject().ActiveInHierarchy()) continue;
        // The loop walks a copy, so a step that changes _behaviours cannot invalidate the
        // iteration.
        for (NetworkBehaviour* behaviour : std::vector<NetworkBehaviour*>(object->_behaviours)) {
            // The Ref is tested before object is read again, since the previous step may have
            // destroyed it. Once the phase leaves Running, each remaining object breaks here at
            // its first behaviour.
            if (!ref || !object->_spawned || _phase != Phase::Running) break;
            if (behaviour->IsActiveAndEnabled()) Guarded(name, *behaviour, [&] { step(*behaviour); });
        }
    }
}

int64_t NetworkRunner::LocalMicros() const {
    return static_cast<int64_t>(std::llround(Time::RealtimeSinceStartup() * 1e6));
}

// Session time as a fractional tick: 50,000 microseconds after the epoch at 60 ticks per second is
// 3.0. Before the epoch it stays 0.
double NetworkRunner::LocalTickTime() const {
    int64_t since = _sessionNow - _clock.Epoch();
    return since <= 0 ? 0.0 : static_cast<double>(since) * _clock.TicksPerSecond() / 1e6;
}

// Returned by value, so spawns and despawns during a walk change _order and not the list being
// walked.
std::vector<Ref<NetworkObject>> NetworkRunner::LiveObjects() const { return _order; }

void NetworkRunner::SimulationStep() {
    if (_phase != Phase::Running) return;
    // Writes since the last step (in Update, say) are caught before anything is loaded over them.
    CheckRefusedWrites();
    LoadReceivedStates();
    // Read once per frame: the ticks run up to this time and LocalTickTime renders from it, so
    // both agree on the moment.
    _sessionNow = _sessionClock.Now(LocalMicros());
    _clock.Run(_sessionNow, [this](net::Tick tick) {
        // Tested for each tick, because an earlier one in the same run may have ended the session.
        if (_phase == Phase::Running) RunTick(tick);
    });
    if (_phase != Phase::Running) return;
    SendStateIfDue();
    SendPingsIfDue();
    RenderFrame();
    // Catches what Render wrote, after the frame's state has gone out.
    CheckRefusedWrites();
}

void NetworkRunner::RunTick(net::Tick /*tick*/) {
    if (_args.input) {
        NetworkInput input(_args.input);
        for (NetworkRunnerCallbacks* callbacks : CallbackList()) callbacks->OnInput(*this, input);
        _tickInput = input;
        // When no callback sets input, _inputWords keeps the last words that were set and those go
        // on being sent, while _tickInput is replaced either way.
        if (input.IsSet()) _inputWords.assign(input.Words().begin(), input.Words().end());
    }
    std::vector<Ref<NetworkObject>> live = LiveObjects();
    ForEachRunningBehaviour(live, "FixedUpdateNetwork", [](NetworkBehaviour& b) { b.FixedUpdateNetwork(); });
    // Runs after every behaviour has stepped, so the stored state includes what one object's step
    // changed on another.
    for (auto& ref : live) {
        NetworkObject* object = ref.Get();
        if (!object || !object->_spawned || !object->HasStateAuthority()) continue;
        StoreAuthoritative(*object);
        // The swap keeps the last tick's words as _previousTick and leaves the older buffer to be
        // overwritten below; RenderFrame blends between the two.
        std::swap(object->_previousTick, object->_currentTick);
        object->_currentTick = object->_words;
    }
    CheckRefusedWrites();
}

void NetworkRunner::LoadReceivedStates() {
    for (auto& ref : LiveObjects()) {
        NetworkObject* object = ref.Get();
        if (!object || !object->_receivedPending || object->HasStateAuthority()) continue;
        object->_receivedPending = false;
        // Only the newest state is applied; older ones still serve RenderFrame through _received.
        if (const StateRing::Entry* newest = object->_received.Newest())
            ApplyReceived(*object, newest->words);
    }
}

void NetworkRunner::CheckRefusedWrites() {
    std::vector<uint32_t> now;
    for (auto& ref : LiveObjects()) {
        NetworkObject* object = ref.Get();
        if (!object || !object->_spawned || object->HasStateAuthority()) continue;
        object->StoreWords(now);
        // The comparison is between stored words, so a write that quantises to the same words
        // passes unnoticed.
        if (now == object->_words) continue;
        Log::Error("{} (object {:#x}): a write to its networked state without state authority was refused",
                   object->GetGameObject().Name(), object->_id.raw);
        assert(_args.refusedWrites != RefusedWrites::Assert &&
               "a write to networked state without state authority");
        // Puts the known state back; otherwise the same write would be reported again at the next
        // check.
        object->LoadWords(object->_words);
    }
}

void NetworkRunner::SendStateIfDue() {
    net::Tick now = _clock.Current();
    // With _ticksPerSend 3 and a last send at tick 30, ticks 31 and 32 return here and 33 sends.
    // This runs once per frame, so several ticks in one frame still make one packet.
    if (_sentAny && now - _lastSendTick < static_cast<net::Tick>(_ticksPerSend)) return;
    _sentAny = true;
    _lastSendTick = now;
    std::vector<OutgoingObject> outgoing;
    for (auto& ref : _order) {
        NetworkObject* object = ref.Get();
        if (!object || !object->_spawned) continue;
        // An object being released may no longer count as under authority here, yet its last state
        // must go out before the AuthorityRelease sent below.
        bool releasing = object->_releasing && object->_stateAuthority == _local;
        if (!object->HasStateAuthority() && !releasing) continue;
        outgoing.push_back({object->_id, object->_epoch, &object->_layout, object->_words});
    }
    if (_inputObject.IsValid()) outgoing.push_back({_inputObject, 1, &_inputLayout, _inputWords});
    std::vector<uint8_t> packet = _channel.Write(now, outgoing);
    if (_link) _link->Send(Channel::State, packet);
    // A release follows the state it leaves behind.
    for (ObjectId id : std::exchange(_pendingReleases, {})) Send(AuthorityRelease{id});
}

void NetworkRunner::SendPingsIfDue() {
    double now = Time::UnscaledTime();
    if (now < _nextPing) return;
    // Counted from now and not from the missed due time, so a long frame is not followed by a
    // burst of pings.
    _nextPing = now + 0.25;
    Send(Ping{static_cast<uint64_t>(LocalMicros())});
}

void NetworkRunner::RenderFrame() {
    double localTick = LocalTickTime();
    double renderTime = _timeline.Advance(localTick);
    // At local tick 120.25 with current tick 120 this is 0.25. The clamp keeps the blend between
    // the two stored ticks.
    float fraction =
        static_cast<float>(std::clamp(localTick - static_cast<double>(_clock.Current()), 0.0, 1.0));
    std::vector<Ref<NetworkObject>> live = LiveObjects();
    for (auto& ref : live) {
        NetworkObject* object = ref.Get();
        if (!object || !object->_spawned) continue;
        // Objects simulated here are drawn between their last two ticks, so up to one tick behind.
        if (object->HasStateAuthority()) {
            object->_renderFrom = object->_previousTick;
            object->_renderTo = object->_currentTick;
            object->_renderAlpha = fraction;
            continue;
        }
        std::optional<StateRing::Around> around;
        if (_timeline.Started()) around = object->_received.At(renderTime);
        if (around) {
            object->_renderFrom = around->from->words;
            object->_renderTo = around->to->words;
            object->_renderAlpha = around->alpha;
        } else {
            // With no received states around the render time, both ends are the current words and
            // the object stands still.
            object->_renderFrom = object->_words;
            object->_renderTo = object->_words;
            object->_renderAlpha = 0;
        }
    }
    // Called after the loop, so a Render that looks at another object finds its blend set for this
    // frame too.
    ForEachRunningBehaviour(live, "Render", [](NetworkBehaviour& b) { b.Render(); });
}

}  // namespace net
