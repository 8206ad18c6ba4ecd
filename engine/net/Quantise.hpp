#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// How networked values become whole numbers. Every peer, the writer included, keeps the whole
// number and reads the value back from it, so all of them read exactly the same value.
namespace net {
// Bits that hold every number 0..maxValue: 0 for a field with a single value.
constexpr int BitsFor(uint32_t maxValue) { return 32 - std::countl_zero(maxValue); }

// The step of a float: value / accuracy rounded half away from zero, clamped to
// [minStep, maxStep]. NaN counts as zero; infinities land on the ends.
int64_t QuantiseFloat(double value, double accuracy, int64_t minStep, int64_t maxStep);
// The value a step stands for.
float StepValue(int64_t step, float accuracy);
// The step of a range's end, as QuantiseFloat rounds it.
int64_t BoundStep(float bound, float accuracy);

// An angle in degrees as a step of [0, steps): wrapped into [0, 360), then rounded half away
// from zero, a full turn being step 0 again. NaN counts as zero.
uint32_t QuantiseAngle(double degrees, double accuracy, uint32_t steps);
// How many steps of accuracy make a full turn.
uint32_t TurnSteps(float accuracy);

// Text to keep in capacity bytes: every byte that does not start or continue a valid UTF-8
// sequence becomes U+FFFD, then the text is cut after the last whole sequence that fits.
std::string FitUtf8(std::string_view text, size_t capacity);
}  // namespace net
