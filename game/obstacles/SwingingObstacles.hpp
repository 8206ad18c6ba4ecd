#pragma once
#include <array>
#include <boost/describe/class.hpp>
#include <vector>

#include "engine/core/Ref.hpp"
#include "engine/tween/Ease.hpp"
#include "game/obstacles/MovingObstacle.hpp"

// The obstacles whose parts swing or turn on one or two phases: Hammer, SwingingW and
// ClimbingNet go back and forth, RotatingFork, RotatingCircle, HighRotatingTrunk and
// LowRotatingTrunk turn without end. What tells them apart is data (SwingRules, one row a kind
// in SwingingObstacles.cpp); the law is SwingingObstacle's.

struct TwoSwingsState {
    phase::Phase p1;
    phase::Phase p2;
    net::Bool d1;
    net::Bool d2;
};
BOOST_DESCRIBE_STRUCT(TwoSwingsState, (), (p1, p2, d1, d2))

struct ForkState {
    phase::Phase p1;
    phase::Phase p2;
    net::Bool d;
};
BOOST_DESCRIBE_STRUCT(ForkState, (), (p1, p2, d))

struct TwoTurnsState {
    phase::Phase p1;
    phase::Phase p2;
};
BOOST_DESCRIBE_STRUCT(TwoTurnsState, (), (p1, p2))

struct OneTurnState {
    phase::Phase p;
};
BOOST_DESCRIBE_STRUCT(OneTurnState, (), (p))

namespace phase {
enum class Law { BackAndForth, Endless };

// How one moving part follows its phase.
struct PartMotion {
    enum class Kind { Turn, Slide };
    // The phase that drives it, by declaration order (0 for p or p1, 1 for p2).
    int phase = 0;
    Kind kind = Kind::Turn;
    Axis axis = Axis::X;
    // Endless: full turns as the phase runs from 0 to 1 (the sign is the sense), degrees added,
    // and the direction, by declaration order, whose false reverses the sense (-1: none).
    float turns = 1;
    float offset = 0;
    int sense = -1;
    // Back and forth: it also turns about its own Y the way its phase goes, one turn for each
    // second of its run, so its spin is its phase's too.
    bool spins = false;
};

struct SwingRules {
    Law law = Law::BackAndForth;
    Ease ease = Ease::Linear;
    int parts = 0;
    std::array<PartMotion, 2> motion{};
};
}  // namespace phase

// A back-and-forth kind pairs its phases with its directions in declaration order; the parts
// are independent, so a turn test, an advance and the limit for each in turn is the same as all
// the turn tests, then all the advances, then all the limits. The endless kinds' directions only
// choose a sense and never change.
template <class S>
class SwingingObstacle : public MovingObstacle<S> {
public:
    void Advance(S& state, const phase::TickContext& tick) const override;
    void Pose(const S& state) override;

    virtual const phase::SwingRules& Rules() const = 0;
    // Seconds a phase takes from 0 to 1.
    virtual float Duration() const = 0;
    // Back and forth: what the eased phase runs between, from 0 to 1 (degrees, or a position).
    virtual std::array<float, 2> Limits() const { return {0, 0}; }

    BOOST_DESCRIBE_CLASS(SwingingObstacle, (MovingObstacle<S>), (), (), ())
};

extern template class SwingingObstacle<TwoSwingsState>;
extern template class SwingingObstacle<ForkState>;
extern template class SwingingObstacle<TwoTurnsState>;
extern template class SwingingObstacle<OneTurnState>;

// Two hammers on pivots that swing about X between the angle limits, slow at both ends.
class Hammer final : public SwingingObstacle<TwoSwingsState> {
public:
    std::vector<GameObject*> MovingParts() const override { return {_pivot1.Get(), _pivot2.Get()}; }
    const phase::SwingRules& Rules() const override;
    float Duration() const override { return _duration; }
    std::array<float, 2> Limits() const override { return {_angleMin, _angleMax}; }

private:
    Ref<GameObject> _pivot1;
    Ref<GameObject> _pivot2;
    float _angleMin = -90;
    float _angleMax = 90;
    float _duration = 3;

    BOOST_DESCRIBE_CLASS(Hammer, (SwingingObstacle<TwoSwingsState>), (), (),
                         (_pivot1, _pivot2, _angleMin, _angleMax, _duration))
};

// Two walls that swing about Z between the angle limits.
class SwingingW final : public SwingingObstacle<TwoSwingsState> {
public:
    std::vector<GameObject*> MovingParts() const override { return {_w1.Get(), _w2.Get()}; }
    const phase::SwingRules& Rules() const override;
    float Duration() const override { return _duration; }
    std::array<float, 2> Limits() const override { return {_angleMin, _angleMax}; }

private:
    Ref<GameObject> _w1;
    Ref<GameObject> _w2;
    float _angleMin = -90;
    float _angleMax = 90;
    float _duration = 3;

    BOOST_DESCRIBE_CLASS(SwingingW, (SwingingObstacle<TwoSwingsState>), (), (),
                         (_w1, _w2, _angleMin, _angleMax, _duration))
};

// Two blades that slide across the net along X between the position limits (set on the
// template), spinning as they go.
class ClimbingNet final : public SwingingObstacle<TwoSwingsState> {
public:
    std::vector<GameObject*> MovingParts() const override { return {_blade1.Get(), _blade2.Get()}; }
    const phase::SwingRules& Rules() const override;
    float Duration() const override { return _duration; }
    std::array<float, 2> Limits() const override { return {_bladePositionXMin, _bladePositionXMax}; }

private:
    Ref<GameObject> _blade1;
    Ref<GameObject> _blade2;
    float _bladePositionXMin = 0;
    float _bladePositionXMax = 0;
    float _duration = 2;

    BOOST_DESCRIBE_CLASS(ClimbingNet, (SwingingObstacle<TwoSwingsState>), (), (),
                         (_blade1, _blade2, _bladePositionXMin, _bladePositionXMax, _duration))
};

// Two forks that turn about X in opposite senses; the direction chooses which way each turns.
class RotatingFork final : public SwingingObstacle<ForkState> {
public:
    std::vector<GameObject*> MovingParts() const override { return {_fork1.Get(), _fork2.Get()}; }
    const phase::SwingRules& Rules() const override;
    float Duration() const override { return _duration; }

private:
    Ref<GameObject> _fork1;
    Ref<GameObject> _fork2;
    float _duration = 5;

    BOOST_DESCRIBE_CLASS(RotatingFork, (SwingingObstacle<ForkState>), (), (), (_fork1, _fork2, _duration))
};

// Two blades that turn about Z the same way, each on its own phase.
class RotatingCircle final : public SwingingObstacle<TwoTurnsState> {
public:
    std::vector<GameObject*> MovingParts() const override { return {_blade1.Get(), _blade2.Get()}; }
    const phase::SwingRules& Rules() const override;
    float Duration() const override { return _duration; }

private:
    Ref<GameObject> _blade1;
    Ref<GameObject> _blade2;
    float _duration = 5;

    BOOST_DESCRIBE_CLASS(RotatingCircle, (SwingingObstacle<TwoTurnsState>), (), (),
                         (_blade1, _blade2, _duration))
};

// One blade that turns about Y.
class HighRotatingTrunk final : public SwingingObstacle<OneTurnState> {
public:
    std::vector<GameObject*> MovingParts() const override { return {_blade.Get()}; }
    const phase::SwingRules& Rules() const override;
    float Duration() const override { return _duration; }

private:
    Ref<GameObject> _blade;
    float _duration = 12;

    BOOST_DESCRIBE_CLASS(HighRotatingTrunk, (SwingingObstacle<OneTurnState>), (), (), (_blade, _duration))
};

// Two blades on one phase that turn about Y in opposite senses, the second 45 degrees behind.
class LowRotatingTrunk final : public SwingingObstacle<OneTurnState> {
public:
    std::vector<GameObject*> MovingParts() const override { return {_blade1.Get(), _blade2.Get()}; }
    const phase::SwingRules& Rules() const override;
    float Duration() const override { return _duration; }

private:
    Ref<GameObject> _blade1;
    Ref<GameObject> _blade2;
    float _duration = 10;

    BOOST_DESCRIBE_CLASS(LowRotatingTrunk, (SwingingObstacle<OneTurnState>), (), (),
                         (_blade1, _blade2, _duration))
};
