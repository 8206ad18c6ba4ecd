#pragma once
#include <boost/describe/class.hpp>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/Ref.hpp"
#include "engine/math/Math.hpp"
#include "engine/net/NetworkedState.hpp"
#include "game/obstacles/CoursePiece.hpp"
#include "game/obstacles/PhaseLaw.hpp"

class Collider;
class GameObject;

// A course piece whose moving parts follow a law over its networked phases. Its state authority
// advances the networked state each tick; every other peer advances its own copy from the
// newest state it received (stamped with the tick that made it), so every peer poses the parts
// alike at the same tick, a late joiner from its first tick on. The parts' colliders are put
// where the tick's pose is at once, so the runners' knock-down tests of that tick meet them;
// each frame draws the parts between the last two ticks' poses.
class MovingObstacleBase : public CoursePiece {
public:
    // A part's pose relative to its parent.
    struct PartPose {
        Vec3 position{0};
        Quat rotation{1, 0, 0, 0};
    };
    // The moving parts' poses at the last tick this peer ran.
    const std::vector<PartPose>& TickPoses() const { return _to; }
    // The tick the shown state is at.
    net::Tick ShownTick() const { return _shownTick; }
    // The kind's moving parts in its own order (null where a reference is not set).
    virtual std::vector<GameObject*> MovingParts() const = 0;

    // The low bits a state carries of the tick that made it: 0 for none yet, else tick mod 255
    // plus 1; and the tick they stand for, seen from tick now (the latest such tick, or now for a
    // state made up to StampLead ticks ahead of this peer's clock).
    static int StampOf(net::Tick tick);
    static net::Tick TickOfStamp(int stamp, net::Tick now);
    static constexpr int StampLead = 15;

protected:
    void Awake() override;
    void Spawned() override;
    void FixedUpdateNetwork() override;
    void Render() override;
    void ApplyState() override { _received = true; }

    // A part's authored pose, which its pose starts from.
    const PartPose& Rest(size_t part) const { return _rest[part]; }
    void SetPart(size_t part, const Vec3& position, const Quat& rotation);
    size_t PartCount() const { return _parts.size(); }

    // The state machinery, which MovingObstacle<S> fills in for its state.
    virtual void InitialiseState() = 0;
    virtual void AdvanceState(const phase::TickContext& tick) = 0;
    virtual void StampState(int stamp) = 0;
    virtual int StateStamp() const = 0;
    virtual void ShowState() = 0;
    virtual void TakeOverShown() = 0;
    virtual void AdvanceShown(const phase::TickContext& tick) = 0;
    virtual void PoseShown() = 0;

private:
    phase::TickContext ContextAt(net::Tick tick) const;
    void AdvanceShownTo(net::Tick tick);
    void RecordTickPose(bool both);

    std::vector<Ref<GameObject>> _parts;
    std::vector<PartPose> _rest;
    std::vector<PartPose> _from;
    std::vector<PartPose> _to;
    std::vector<Ref<Collider>> _colliders;
    net::Tick _shownTick = 0;
    bool _received = false;
    bool _holding = false;
    bool _ticked = false;

    BOOST_DESCRIBE_CLASS(MovingObstacleBase, (CoursePiece), (), (), ())
};

namespace phase {
// An obstacle's networked state as it travels: the kind's properties, then the stamp of the
// tick that made it.
template <class S>
struct Stamped : S {
    net::Int tick{0, 255};
    BOOST_DESCRIBE_CLASS(Stamped, (S), (tick), (), ())
};
}  // namespace phase

// A moving obstacle with networked state S (a described struct of phases and directions): the
// kind gives its start, one tick of its law and the pose of its parts for a state.
template <class S>
class MovingObstacle : public MovingObstacleBase {
public:
    using StateType = S;

    const S& State() const { return _state; }
    S& State() { return _state; }
    // The state this peer poses its parts from, at ShownTick().
    const S& Shown() const { return _shown; }

    const net::Schema* StateSchema() const override { return &net::SchemaOf<phase::Stamped<S>>(); }
    void StoreState(std::span<uint32_t> words) const override { net::Store(_state, words); }
    void LoadState(std::span<const uint32_t> words) override { net::Load(words, _state); }

    // The law: the state at spawn (on the state authority), one tick, and the parts' pose.
    virtual void Initialise(S& state) const { phase::Randomise(state); }
    virtual void Advance(S& state, const phase::TickContext& tick) const = 0;
    virtual void Pose(const S& state) = 0;

protected:
    void InitialiseState() override { Initialise(_state); }
    void AdvanceState(const phase::TickContext& tick) override { Advance(_state, tick); }
    void StampState(int stamp) override { _state.tick = stamp; }
    int StateStamp() const override { return _state.tick; }
    void ShowState() override { _shown = _state; }
    void TakeOverShown() override { static_cast<S&>(_state) = _shown; }
    void AdvanceShown(const phase::TickContext& tick) override { Advance(_shown, tick); }
    void PoseShown() override { Pose(_shown); }

private:
    phase::Stamped<S> _state;
    S _shown;

    BOOST_DESCRIBE_CLASS(MovingObstacle, (MovingObstacleBase), (), (), ())
};
