#pragma once
#include <boost/describe/class.hpp>
#include <cstdint>

#include "engine/anim/Animator.hpp"
#include "engine/core/Ref.hpp"
#include "engine/net/Fields.hpp"
#include "engine/net/Interpolator.hpp"
#include "engine/net/NetworkBehaviour.hpp"

// One snapshot of an animator's layer 0: the state it plays and how far into the clip's pass.
struct AnimatorStateData {
    // The state's full-path hash, its 32 bits as a signed number; 0 names no state.
    net::Networked<int> StateHash{INT32_MIN, INT32_MAX};
    // The fractional part of the state's normalized time, in hundredths.
    net::Networked<float> NormalizedTime{0, 1, 0.01f};
};
BOOST_DESCRIBE_STRUCT(AnimatorStateData, (), (StateHash, NormalizedTime))

struct AnimatorSyncState {
    // The simulation tick of the last snapshot.
    net::Networked<int> syncTick{0, INT32_MAX};
    AnimatorStateData state;
};
BOOST_DESCRIBE_STRUCT(AnimatorSyncState, (), (syncTick, state))

// Copies what an animator plays from the peer with state authority to the others, for networked
// objects whose animation no replicated runner state drives: the authority takes a snapshot of
// layer 0 when asked (and, with auto sync, every autoSyncInterval seconds), never in the middle of
// a transition; every other peer plays each new snapshot once, at the interpolated point of the
// clip, and lets its animator run on from there.
class AnimatorStateSync final : public net::NetworkBehaviourOf<AnimatorSyncState> {
public:
    using StateData = AnimatorStateData;

    // On the state authority: a snapshot now, or at the first tick after the running transition.
    void RequestSync();
    // The normalized time to play a snapshot at, between the two around the frame: straight
    // between them, or across the clip's wrap when the later one is lower.
    static float InterpolateTime(float from, float to, float alpha, bool stateChanged);

    Animator* GetAnimator() const { return _animator.Get(); }
    bool SyncPending() const { return _layerSyncPending; }
    int LastVisibleSyncTick() const { return _lastVisibleSyncTick; }

protected:
    void Awake() override;
    void Spawned() override;
    void FixedUpdateNetwork() override;
    void Render() override;

private:
    void SynchronizeStates();
    void UpdateStates();

    Ref<Animator> _animator;
    bool _enableAutoSync = false;
    float _autoSyncInterval = 1;

    net::Interpolator<AnimatorSyncState, net::Int> _syncTickInterpolator;
    net::Interpolator<AnimatorSyncState, AnimatorStateData> _stateInterpolator;
    int _lastVisibleSyncTick = 0;
    bool _layerSyncPending = false;

    BOOST_DESCRIBE_CLASS(AnimatorStateSync, (), (), (), (_animator, _enableAutoSync, _autoSyncInterval))
};
