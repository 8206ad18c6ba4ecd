#pragma once
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cstdint>
#include <type_traits>

#include "engine/math/Math.hpp"
#include "engine/net/Fields.hpp"
#include "engine/net/TickClock.hpp"

// The motion of the obstacles' moving parts. Each part follows a phase, a networked number in
// [0, 1] kept to thousandths, with (for most) a networked direction that is true while the
// phase grows. Two laws move phases: back and forth between the ends, and endless turning.
namespace phase {

inline constexpr float Accuracy = 0.001f;

// A networked phase: [0, 1] to thousandths, every write rounded half away from zero.
struct Phase : net::Float {
    Phase() : net::Float(0, 1, phase::Accuracy) {}
    using net::Float::operator=;
};

// A value as a phase's write would store it, without the phase's limits (the endless law
// stores 1.001 before it wraps).
float Rounded(double value);

// How far a phase moves in one tick of delta seconds when it takes duration seconds from 0 to
// 1; no motion for a duration that is not positive.
float StepOf(float delta, float duration);

// One tick of the back-and-forth law for one phase: a phase at either end turns, then moves a
// step its way (up while its direction is true, down otherwise). The caller stores the phase,
// whose field keeps it to [0, 1]; the turn test reads the stored phase, so a part that reached
// an end in one tick turns in the next.
struct Swing {
    float phase;
    bool direction;
};
Swing BackAndForth(float phase, bool direction, float up, float down);

// The back-and-forth law over a row of elements, each read, moved and stored once.
template <size_t N>
void BackAndForthEach(net::Array<Phase, N>& phases, net::Array<net::Bool, N>& directions, float up,
                      float down) {
    for (size_t i = 0; i < N; ++i) {
        const Swing swing = BackAndForth(phases[i], directions[i], up, down);
        phases[i] = swing.phase;
        directions[i] = swing.direction;
    }
}

// One tick of the endless law: a step on, and back by a whole turn once it reaches 1 (0.999
// and a step of 0.002 is stored as 1.001, then 0.001).
float Endless(float phase, float step);

// What one tick of an obstacle's law knows: the tick it makes, its length, and which obstacle
// it is (so a choice the law makes is the same on every peer).
struct TickContext {
    net::Tick tick = 0;
    float delta = 1.0f / 60;
    int ticksPerSecond = 60;
    uint32_t objectId = 0;
};

// A whole number in [0, count) that depends only on the obstacle and the tick: a uniform
// choice every peer makes alike.
int Pick(const TickContext& tick, int count);

// A tick timer that expires on the given tick.
net::TickTimer TimerAt(net::Tick target);

enum class Axis { X, Y, Z };
Vec3 AxisOf(Axis axis);
Quat Turn(Axis axis, float degrees);

namespace detail {
template <class T>
struct ArrayOf : std::false_type {};
template <class E, size_t N>
struct ArrayOf<net::Array<E, N>> : std::true_type {
    using Element = E;
};

template <class Field, class T, class F>
void ForEachField(T& state, F&& f) {
    using Members =
        boost::describe::describe_members<std::remove_const_t<T>,
                                          boost::describe::mod_public | boost::describe::mod_inherited>;
    boost::mp11::mp_for_each<Members>([&](auto member) {
        auto& field = state.*member.pointer;
        using M = std::remove_cvref_t<decltype(field)>;
        if constexpr (std::is_same_v<M, Field>) {
            f(field);
        } else if constexpr (ArrayOf<M>::value) {
            if constexpr (std::is_same_v<typename ArrayOf<M>::Element, Field>)
                for (auto& element : field) f(element);
        }
    });
}
}  // namespace detail

// The phases of a state (its Phase fields and the elements of its arrays of them), and its
// directions (its flags), in declaration order.
template <class S, class F>
void ForEachPhase(S& state, F&& f) {
    detail::ForEachField<Phase>(state, f);
}
template <class S, class F>
void ForEachDirection(S& state, F&& f) {
    detail::ForEachField<net::Bool>(state, f);
}

// The obstacles' start: every phase, in declaration order, a uniform number in [0, 1]; then
// every direction, in order, true when a fresh one is over one half. Two parts of one obstacle,
// and two copies of one kind, so start out of step.
float RandomPhase();
bool RandomDirection();
template <class S>
void Randomise(S& state) {
    ForEachPhase(state, [](Phase& p) { p = RandomPhase(); });
    ForEachDirection(state, [](net::Bool& d) { d = RandomDirection(); });
}

}  // namespace phase
