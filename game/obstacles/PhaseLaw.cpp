/*
 * Holds the arithmetic that moves the obstacles' phases by one tick. StepOf turns a duration into
 * a step, and BackAndForth or Endless applies it to a stored phase. Apart from the two random
 * start values, results depend on the arguments alone, which lets peers repeat the same motion.
 */
#include "game/obstacles/PhaseLaw.hpp"

#include "base/Random.hpp"
#include "engine/net/Quantise.hpp"

namespace phase {

float Rounded(double value) {
    // Wide enough for any intermediate value; only the rounding matters.
    return net::StepValue(net::QuantiseFloat(value, Accuracy, -1'000'000, 1'000'000), Accuracy);
}

// A tick of 1/60 second and a duration of 3 give 1/180, about 0.0056.
float StepOf(float delta, float duration) { return duration > 0 ? delta / duration : 0; }

Swing BackAndForth(float phase, bool direction, float up, float down) {
    if (phase >= 1 || phase <= 0) direction = !direction;
    return {direction ? phase + up : phase - down, direction};
}

float Endless(float phase, float step) {
    float next = Rounded(static_cast<double>(phase + step));
    // One turn at most is taken off, so the step must stay below 1. Rounding again clears the
    // float error left by the subtraction.
    if (next >= 1) next = Rounded(static_cast<double>(next - 1));
    return next;
}

int Pick(const TickContext& tick, int count) {
    // SplitMix64 of the obstacle and the tick.
    uint64_t z = (static_cast<uint64_t>(tick.objectId) << 32 | tick.tick) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The remainder is taken unsigned, so it is never negative; a count of 0 or less gives 0
    // instead of a division by zero.
    return count > 0 ? static_cast<int>(z % static_cast<uint64_t>(count)) : 0;
}

net::TickTimer TimerAt(net::Tick target) {
    net::TickTimer timer;
    timer.Load(&target);
    return timer;
}

Vec3 AxisOf(Axis axis) {
    switch (axis) {
        case Axis::X:
            return {1, 0, 0};
        case Axis::Y:
            return {0, 1, 0};
        case Axis::Z:
            return {0, 0, 1};
    }
    return {0, 1, 0};
}

Quat Turn(Axis axis, float degrees) { return glm::angleAxis(glm::radians(degrees), AxisOf(axis)); }

float RandomPhase() { return Random::Value(); }
bool RandomDirection() { return Random::Value() > 0.5f; }

}  // namespace phase
