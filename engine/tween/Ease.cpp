/*
 * Computes the easing curves as plain functions of time, without state. Evaluate brings t into
 * 0..1 and picks the formula, with helpers for the bounce and elastic shapes, and Between maps the
 * result onto a range of values. Most in-out curves run an in shape at double speed and half
 * height up to 0.5 and the matching out shape after it, so the halves meet at 0.5.
 */
#include "engine/tween/Ease.hpp"

#include <cmath>

#include "engine/math/Math.hpp"

namespace {
constexpr float Pi = math::Pi;

// Four pieces of the same parabola, each moved so that it touches 1 where it meets the next. The
// first reaches 1 at t = 1 / 2.75; the later ones dip to 0.75, 0.9375 and 0.984375.
float OutBounce(float t) {
    constexpr float n = 7.5625f, d = 2.75f;
    if (t < 1 / d) return n * t * t;
    if (t < 2 / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

// Amplitude 1: the phase shift is a quarter period, so the curve meets its ends exactly.
float InElastic(float t, float period) {
    // The ends are returned directly, because the power is still 2^-10 at t = 0, not zero.
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    const float shift = period / 4;
    return -std::pow(2.0f, 10 * (t - 1)) * std::sin((t - 1 - shift) * 2 * Pi / period);
}

// InElastic turned about the centre: it equals 1 - InElastic(1 - t) for the same period.
float OutElastic(float t, float period) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    const float shift = period / 4;
    return std::pow(2.0f, -10 * t) * std::sin((t - shift) * 2 * Pi / period) + 1;
}
}  // namespace

// The formulas rely on the clamp: the circular ones would take the root of a negative number
// outside 0..1.
float easing::Evaluate(Ease ease, float t) {
    if (!(t > 0)) t = 0;  // also takes NaN to the start
    if (t > 1) t = 1;
    constexpr float s = BackOvershoot;
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::InSine:
            return 1 - std::cos(t * Pi / 2);
        case Ease::OutSine:
            return std::sin(t * Pi / 2);
        case Ease::InOutSine:
            return -(std::cos(Pi * t) - 1) / 2;
        case Ease::InQuad:
            return t * t;
        case Ease::OutQuad:
            return t * (2 - t);
        case Ease::InOutQuad:
            return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.0f) / 2;
        case Ease::InCubic:
            return t * t * t;
        case Ease::OutCubic:
            return 1 - std::pow(1 - t, 3.0f);
        case Ease::InOutCubic:
            return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.0f) / 2;
        case Ease::InQuart:
            return t * t * t * t;
        case Ease::OutQuart:
            return 1 - std::pow(1 - t, 4.0f);
        case Ease::InOutQuart:
            return t < 0.5f ? 8 * t * t * t * t : 1 - std::pow(-2 * t + 2, 4.0f) / 2;
        case Ease::InQuint:
            return t * t * t * t * t;
        case Ease::OutQuint:
            return 1 - std::pow(1 - t, 5.0f);
        case Ease::InOutQuint:
            return t < 0.5f ? 16 * t * t * t * t * t : 1 - std::pow(-2 * t + 2, 5.0f) / 2;
        case Ease::InExpo:
            // 2^-10 is about 0.001, so without this case the curve would not start at exactly 0.
            // The other two exponential curves pin their ends for the same reason.
            return t == 0 ? 0 : std::pow(2.0f, 10 * t - 10);
        case Ease::OutExpo:
            return t == 1 ? 1 : 1 - std::pow(2.0f, -10 * t);
        case Ease::InOutExpo:
            if (t == 0 || t == 1) return t;
            return t < 0.5f ? std::pow(2.0f, 20 * t - 10) / 2 : (2 - std::pow(2.0f, -20 * t + 10)) / 2;
        case Ease::InCirc:
            return 1 - std::sqrt(1 - t * t);
        case Ease::OutCirc:
            return std::sqrt(1 - (t - 1) * (t - 1));
        case Ease::InOutCirc:
            return t < 0.5f ? (1 - std::sqrt(1 - 4 * t * t)) / 2
                            : (std::sqrt(1 - std::pow(-2 * t + 2, 2.0f)) + 1) / 2;
        case Ease::InElastic:
            return InElastic(t, ElasticPeriod);
        case Ease::OutElastic:
            return OutElastic(t, ElasticPeriod);
        case Ease::InOutElastic:
            // Each half is the in or out curve squeezed into half the interval, at the classic
            // period of 0.45 for the whole.
            return t < 0.5f ? InElastic(2 * t, ElasticPeriod * 1.5f) / 2
                            : (1 + OutElastic(2 * t - 1, ElasticPeriod * 1.5f)) / 2;
        case Ease::InBack:
            // The subtracted square wins at first, which pulls the curve below 0: at t = 0.5 it is
            // about -0.088.
            return (s + 1) * t * t * t - s * t * t;
        case Ease::OutBack: {
            const float u = t - 1;
            return 1 + (s + 1) * u * u * u + s * u * u;
        }
        case Ease::InOutBack: {
            // Each half is drawn at half height, so a larger overshoot is needed to keep the swing
            // near 10 % of the whole range.
            constexpr float s2 = s * 1.525f;
            return t < 0.5f ? (std::pow(2 * t, 2.0f) * ((s2 + 1) * 2 * t - s2)) / 2
                            : (std::pow(2 * t - 2, 2.0f) * ((s2 + 1) * (t * 2 - 2) + s2) + 2) / 2;
        }
        case Ease::InBounce:
            // The out curve turned about the centre, so the small bounces come first.
            return 1 - OutBounce(1 - t);
        case Ease::OutBounce:
            return OutBounce(t);
        case Ease::InOutBounce:
            return t < 0.5f ? (1 - OutBounce(1 - 2 * t)) / 2 : (1 + OutBounce(2 * t - 1)) / 2;
    }
    // Reached only by a value outside the enum, which is treated as linear.
    return t;
}

// Works for falling ranges too. From 10 to 20 with OutQuad at t = 0.5, the curve gives 0.75 and
// the result is 17.5.
float easing::Between(Ease ease, float a, float b, float t) { return a + (b - a) * Evaluate(ease, t); }
