/*
 * Puts floats, angles and text into the bounded form that peers exchange, and turns steps back
 * into floats. The divisions are done in double and rounded by llround, so a value and a range's
 * end land on the same grid. With accuracy 0.01, 1.237 becomes step 124 and reads back as 1.24.
 */
#include "engine/net/Quantise.hpp"

#include <cassert>
#include <cmath>

#include "engine/json/Utf8.hpp"

namespace net {

int64_t QuantiseFloat(double value, double accuracy, int64_t minStep, int64_t maxStep) {
    assert(accuracy > 0 && minStep <= maxStep);
    double steps = value / accuracy;
    // NaN fails both comparisons below, so it would reach llround, which has no defined answer for
    // it.
    if (std::isnan(steps)) steps = 0;
    // Clamped to whole bounds before rounding, which is the same as rounding then clamping and
    // keeps llround inside its range.
    if (steps < static_cast<double>(minStep)) return minStep;
    if (steps > static_cast<double>(maxStep)) return maxStep;
    return std::llround(steps);
}

float StepValue(int64_t step, float accuracy) {
    return static_cast<float>(static_cast<double>(step) * static_cast<double>(accuracy));
}

int64_t BoundStep(float bound, float accuracy) {
    assert(accuracy > 0 && std::isfinite(bound));
    return std::llround(static_cast<double>(bound) / static_cast<double>(accuracy));
}

uint32_t TurnSteps(float accuracy) {
    assert(accuracy > 0 && accuracy <= 360);
    return static_cast<uint32_t>(std::llround(360.0 / static_cast<double>(accuracy)));
}

uint32_t QuantiseAngle(double degrees, double accuracy, uint32_t steps) {
    assert(accuracy > 0 && steps > 0);
    if (!std::isfinite(degrees)) degrees = 0;
    double wrapped = std::fmod(degrees, 360.0);
    // fmod keeps the sign of its first argument: -90 stays -90 and becomes 270 here.
    if (wrapped < 0) wrapped += 360.0;
    int64_t step = std::llround(wrapped / accuracy);
    // Rounding can reach a full turn: 359.8 at accuracy 0.5 gives 720, which 720 steps bring back
    // to 0.
    return static_cast<uint32_t>(step % steps);
}

std::string FitUtf8(std::string_view text, size_t capacity) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t length = json::Utf8SequenceLength(text, at);
        std::string_view sequence = length > 0 ? text.substr(at, length) : replacement;
        if (out.size() + sequence.size() > capacity) break;
        out += sequence;
        // A bad byte is passed alone, so the next one gets its own chance to start a sequence.
        at += length > 0 ? length : 1;
    }
    return out;
}

}  // namespace net
