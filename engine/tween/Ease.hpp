#pragma once

// The easing curves of the game's animations: the standard Penner family over the unit
// interval, 0 at 0 and 1 at 1. Back and elastic curves leave the interval on the way, and
// nothing clamps them, so an overshooting ease carries a value past its end and back.
enum class Ease {
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InElastic,
    OutElastic,
    InOutElastic,
    InBack,
    OutBack,
    InOutBack,
    InBounce,
    OutBounce,
    InOutBounce,
};

namespace easing {
// How far back and forth the back curves swing past their ends (about 10 %).
inline constexpr float BackOvershoot = 1.70158f;
// The elastic curves swing with amplitude 1 and a period of 0.3 of the unit interval.
inline constexpr float ElasticPeriod = 0.3f;

// The curve's value at t (0..1; values outside are taken to the nearest end).
float Evaluate(Ease ease, float t);
// A + (B − A) × E(t), not clamped.
float Between(Ease ease, float a, float b, float t);
}  // namespace easing
