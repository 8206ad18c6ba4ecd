/*
 * Advances the phases in a networked state and turns them into part poses, both steered by the
 * SwingRules row that a kind returns from Rules(). Advance writes only the state, while Pose only
 * reads it and works each pose out afresh from the part's rest pose, so nothing builds up between
 * calls. Both reach a state's members through Fields, which lines phases and directions up by
 * declaration order.
 */
#include "game/obstacles/SwingingObstacles.hpp"

#include <array>

namespace {
using phase::Axis;
using phase::Law;
using Motion = phase::PartMotion;
using Kind = phase::PartMotion::Kind;

// What each kind does differently, one row each.
const phase::SwingRules HammerRules{
    Law::BackAndForth, Ease::InOutCubic, 2, {{{0, Kind::Turn, Axis::X}, {1, Kind::Turn, Axis::X}}}};
const phase::SwingRules SwingingWRules{
    Law::BackAndForth, Ease::InOutQuad, 2, {{{0, Kind::Turn, Axis::Z}, {1, Kind::Turn, Axis::Z}}}};
// The back-and-forth branch of Pose reads only kind, axis and spins; turns, offset and sense are
// spelled out just to reach spins, the last member.
const phase::SwingRules ClimbingNetRules{
    Law::BackAndForth,
    Ease::InOutQuad,
    2,
    {{{0, Kind::Slide, Axis::X, 1, 0, -1, true}, {1, Kind::Slide, Axis::X, 1, 0, -1, true}}}};
// Turns of 1 and -1 oppose the forks, and both name sense 0, so a false d reverses the two
// together and they stay opposed.
const phase::SwingRules RotatingForkRules{
    Law::Endless, Ease::Linear, 2, {{{0, Kind::Turn, Axis::X, 1, 0, 0}, {1, Kind::Turn, Axis::X, -1, 0, 0}}}};
const phase::SwingRules RotatingCircleRules{
    Law::Endless, Ease::Linear, 2, {{{0, Kind::Turn, Axis::Z, 1}, {1, Kind::Turn, Axis::Z, 1}}}};
const phase::SwingRules HighRotatingTrunkRules{
    Law::Endless, Ease::Linear, 1, {{{0, Kind::Turn, Axis::Y, 1}}}};
// Both parts read phase 0: at 0.25 the first is turned by -90 degrees and the second by 90 - 45 =
// 45.
const phase::SwingRules LowRotatingTrunkRules{
    Law::Endless, Ease::Linear, 2, {{{0, Kind::Turn, Axis::Y, -1}, {0, Kind::Turn, Axis::Y, 1, -45}}}};

// A state's phases and directions, in declaration order.
template <class Field, class S, size_t N = 2>
std::array<Field*, N> Fields(S& state, int& count) {
    // Slots from count upwards stay null, so callers must check an index against count before they
    // dereference.
    std::array<Field*, N> fields{};
    count = 0;
    auto take = [&](auto& field) {
        if (count < static_cast<int>(N)) fields[count++] = &field;
    };
    // Pose asks for const fields, so const is stripped before the type picks the phases or the
    // directions.
    if constexpr (std::is_same_v<std::remove_const_t<Field>, phase::Phase>)
        phase::ForEachPhase(state, take);
    else
        phase::ForEachDirection(state, take);
    return fields;
}
}  // namespace

template <class S>
void SwingingObstacle<S>::Advance(S& state, const phase::TickContext& tick) const {
    int phases = 0, directions = 0;
    auto p = Fields<phase::Phase>(state, phases);
    auto d = Fields<net::Bool>(state, directions);
    const float step = phase::StepOf(tick.delta, Duration());
    for (int i = 0; i < phases; ++i) {
        // Under BackAndForth, a phase with no direction at its index is left as it is.
        if (Rules().law == Law::Endless) {
            *p[i] = phase::Endless(*p[i], step);
        } else if (i < directions) {
            const phase::Swing swing = phase::BackAndForth(*p[i], *d[i], step, step);
            *p[i] = swing.phase;
            *d[i] = swing.direction;
        }
    }
}

template <class S>
void SwingingObstacle<S>::Pose(const S& state) {
    int phases = 0, directions = 0;
    auto p = Fields<const phase::Phase>(state, phases);
    auto d = Fields<const net::Bool>(state, directions);
    const phase::SwingRules& rules = Rules();
    const std::array<float, 2> limits = Limits();
    for (int part = 0; part < rules.parts && static_cast<size_t>(part) < this->PartCount(); ++part) {
        const Motion& motion = rules.motion[part];
        // A phase index the state doesn't have would dereference a null slot.
        if (motion.phase >= phases) continue;
        const float t = *p[motion.phase];
        const MovingObstacleBase::PartPose& rest = this->Rest(part);
        Vec3 position = rest.position;
        Quat rotation = rest.rotation;
        if (rules.law == Law::Endless) {
            const bool reversed = motion.sense >= 0 && motion.sense < directions && !*d[motion.sense];
            // A phase of 0.25 with turns of -1 gives -90 degrees, or 90 when reversed. The offset
            // is added after the sign, so reversing doesn't flip it.
            const float degrees = t * 360 * motion.turns * (reversed ? -1.0f : 1.0f) + motion.offset;
            rotation = rest.rotation * phase::Turn(motion.axis, degrees);
        } else {
            // With Hammer's default limits of -90 and 90, a phase of 0.5 gives 0 degrees, since an
            // in-out ease is halfway there.
            const float value = easing::Between(rules.ease, limits[0], limits[1], t);
            // A slide sets one coordinate to the value itself, not to a distance from rest; the
            // other two keep their rest values.
            if (motion.kind == Kind::Turn)
                rotation = rest.rotation * phase::Turn(motion.axis, value);
            else
                position[static_cast<int>(motion.axis)] = value;
            // With ClimbingNet's default run of 2 seconds, a phase of 0.5 is one full turn; the
            // spin unwinds as the phase falls again.
            if (motion.spins) rotation = rotation * phase::Turn(Axis::Y, 360 * Duration() * t);
        }
        this->SetPart(part, position, rotation);
    }
}

// The member bodies are in this source file and the header declares these extern, so a new state
// type needs a line in both places.
template class SwingingObstacle<TwoSwingsState>;
template class SwingingObstacle<ForkState>;
template class SwingingObstacle<TwoTurnsState>;
template class SwingingObstacle<OneTurnState>;

const phase::SwingRules& Hammer::Rules() const { return HammerRules; }
const phase::SwingRules& SwingingW::Rules() const { return SwingingWRules; }
const phase::SwingRules& ClimbingNet::Rules() const { return ClimbingNetRules; }
const phase::SwingRules& RotatingFork::Rules() const { return RotatingForkRules; }
const phase::SwingRules& RotatingCircle::Rules() const { return RotatingCircleRules; }
const phase::SwingRules& HighRotatingTrunk::Rules() const { return HighRotatingTrunkRules; }
const phase::SwingRules& LowRotatingTrunk::Rules() const { return LowRotatingTrunkRules; }
