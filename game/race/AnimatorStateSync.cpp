/*
 * Publishes snapshots of animator layer 0 in networked state and replays them on other peers. On
 * the authority, a request or the auto-sync check sets _layerSyncPending, which SynchronizeStates
 * clears only once a snapshot is written. Elsewhere, Render compares the interpolated sync tick
 * with the last one played and starts the animator only when it differs. Spawned has to run first,
 * as it creates both interpolators.
 */
#include "game/race/AnimatorStateSync.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/Log.hpp"
#include "engine/net/NetworkRunner.hpp"

void AnimatorStateSync::Awake() {
    const Animator* animator = _animator.Get();
    if (!animator || animator->LayerCount() != 1) Log::Error("AnimatorStateSync: ERROR!");
}

void AnimatorStateSync::Spawned() {
    // A pooled instance starts over with its new spawn.
    _lastVisibleSyncTick = 0;
    _layerSyncPending = false;
    _stateInterpolator = net::InterpolatorOf(*this, &AnimatorSyncState::state);
    _syncTickInterpolator = net::InterpolatorOf(*this, &AnimatorSyncState::syncTick);
}

void AnimatorStateSync::RequestSync() {
    if (!HasStateAuthority()) return;
    // Set before the attempt, so a refused snapshot stays pending for FixedUpdateNetwork.
    _layerSyncPending = true;
    SynchronizeStates();
}

void AnimatorStateSync::FixedUpdateNetwork() {
    if (!HasStateAuthority()) return;
    net::NetworkRunner* runner = Runner();
    // With ticks of 0.02 s and an interval of 1, a snapshot at tick 100 (2 s) makes the next one
    // due after 3 s.
    if (_enableAutoSync &&
        runner->SimulationTime() >
            static_cast<double>(State().syncTick) * runner->DeltaTime() + _autoSyncInterval)
        _layerSyncPending = true;
    // Also a snapshot refused during a transition: it is taken at the first tick after it.
    if (_layerSyncPending) SynchronizeStates();
}

void AnimatorStateSync::SynchronizeStates() {
    Animator* animator = _animator.Get();
    net::NetworkRunner* runner = Runner();
    if (!animator || !runner || animator->LayerCount() < 1 || animator->IsInTransition(0)) return;
    const AnimatorStateInfo info = animator->GetCurrentAnimatorStateInfo(0);
    State().state.StateHash = std::bit_cast<int32_t>(info.fullPathHash);
    // Whole passes of a looping clip are dropped: 3.25 becomes 0.25.
    State().state.NormalizedTime = info.normalizedTime - std::floor(info.normalizedTime);
    State().syncTick = static_cast<int64_t>(runner->Tick());
    _layerSyncPending = false;
}

void AnimatorStateSync::Render() {
    if (HasStateAuthority() || HasInputAuthority()) return;
    UpdateStates();
}

void AnimatorStateSync::UpdateStates() {
    if (!_syncTickInterpolator.IsValid() || !_stateInterpolator.IsValid()) return;
    const int from = net::Discrete(_syncTickInterpolator.Get());
    if (from == _lastVisibleSyncTick) return;
    const net::Interpolated<AnimatorStateData> state = _stateInterpolator.Get();
    // Recorded before the checks below, so a snapshot that can't be played isn't tried again each
    // frame.
    _lastVisibleSyncTick = from;
    const int32_t hash = state.alpha < 0.5f ? state.from.StateHash : state.to.StateHash;
    Animator* animator = _animator.Get();
    if (hash == 0 || !animator) return;
    const bool stateChanged = state.from.StateHash.Value() != state.to.StateHash.Value();
    animator->Play(
        std::bit_cast<uint32_t>(hash), 0,
        InterpolateTime(state.from.NormalizedTime, state.to.NormalizedTime, state.alpha, stateChanged));
}

float AnimatorStateSync::InterpolateTime(float from, float to, float alpha, bool stateChanged) {
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    // From 0.2 to 0.6 at alpha 0.5 gives 0.4.
    if (to >= from) return from + (to - from) * alpha;
    // The clip wrapped between the two snapshots.
    float t = from + (to + 1 - from) * alpha;
    if (t > 1) t -= 1;
    // From 0.9 to 0.1, alpha 0.75 gives 1.05, so 0.05 in the new state; at alpha 0.25 the wrap
    // isn't reached and the new state starts at 0.
    if (stateChanged) return t <= to ? t : 0;
    return t < from ? 1 : t;
}
