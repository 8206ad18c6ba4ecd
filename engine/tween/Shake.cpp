/*
 * Builds the key lists that punches and shakes play. Both entry points wrap the caller's getter
 * and setter in a path node, push one offset key per swing and hand the node to Start, which
 * registers it and returns its handle. Offsets are relative to the value the node reads when it
 * first plays, and the last key is zero, so the value ends where it stood. Random numbers are
 * drawn only while the keys are built, so further loops repeat the same path.
 */
#include <algorithm>
#include <cmath>

#include "base/Random.hpp"
#include "engine/tween/TweenNode.hpp"
#include "engine/tween/Tweens.hpp"

using tween_detail::PathTweener;

namespace {
// Swings over the whole tween: vibrato per second, at least out and back.
int Swings(int vibrato, float duration) {
    // 10 per second over 0.5 s gives 5 swings; 1 over 0.3 s rounds to 0 and is raised to 2.
    // Negative inputs count as zero, and the minimum keeps n safe to divide by.
    return std::max(2, static_cast<int>(std::lround(std::max(0, vibrato) * std::max(0.0f, duration))));
}

std::shared_ptr<PathTweener> MakePath(std::function<Vec3()> getter, std::function<void(Vec3)> setter,
                                      float duration) {
    auto node = std::make_shared<PathTweener>();
    node->getter = std::move(getter);
    node->setter = std::move(setter);
    node->duration = std::max(0.0f, duration);
    return node;
}

TweenHandle Start(const std::shared_ptr<PathTweener>& node) {
    tween_detail::Register(node);
    // Set after Register, which applies the facility's defaults, so that Linear is what remains.
    node->ease = Ease::Linear;  // the swings carry their own shape
    return TweenHandle(node);
}

Vec3 RandomDirection() {
    const float z = Random::Range(-1.0f, 1.0f);
    const float around = Random::Range(0.0f, 2 * math::Pi);
    // An even z with an even angle spreads directions evenly over the sphere.
    const float r = std::sqrt(std::max(0.0f, 1 - z * z));
    return {r * std::cos(around), r * std::sin(around), z};
}

// The reverse of `previous`, turned by up to `randomness` degrees in a random plane.
Vec3 NextDirection(const Vec3& previous, float randomness) {
    // Crossing with the y axis gives almost nothing when `previous` is nearly vertical, and that
    // could not be normalised, so the x axis steps in.
    Vec3 side = glm::cross(previous, std::abs(previous.y) < 0.9f ? Vec3(0, 1, 0) : Vec3(1, 0, 0));
    side = glm::normalize(side);
    side = math::AngleAxis(Random::Range(0.0f, 360.0f), previous) * side;
    return glm::normalize(math::AngleAxis(Random::Range(-randomness, randomness), side) * -previous);
}
}  // namespace

TweenHandle Tweens::Punch(std::function<Vec3()> getter, std::function<void(Vec3)> setter, const Vec3& punch,
                          float duration, int vibrato, float elasticity) {
    auto node = MakePath(std::move(getter), std::move(setter), duration);
    const int n = Swings(vibrato, duration);
    elasticity = std::clamp(elasticity, 0.0f, 1.0f);
    for (int k = 0; k < n; ++k) {
        const float strength = 1 - static_cast<float>(k) / static_cast<float>(n);
        Vec3 offset(0);
        // With n = 5 the strengths run 1, 0.8, 0.6, 0.4, then the zero key. Odd keys swing to the
        // far side, scaled by elasticity; at 0 they only return to the origin.
        if (k < n - 1) offset = k % 2 == 0 ? punch * strength : -punch * (strength * elasticity);
        // A sharp hit out, then smooth swings that die down.
        node->keys.push_back({offset, k == 0 ? Ease::OutQuad : Ease::InOutSine});
    }
    return Start(node);
}

TweenHandle Tweens::Shake(std::function<Vec3()> getter, std::function<void(Vec3)> setter, float duration,
                          const Vec3& strength, int vibrato, float randomness, bool snapping, bool fadeOut) {
    auto node = MakePath(std::move(getter), std::move(setter), duration);
    node->snapping = snapping;
    const int n = Swings(vibrato, duration);
    randomness = std::clamp(randomness, 0.0f, 180.0f);
    // A shake with no depth stays in its plane, as interface shakes do.
    const bool flat = strength.z == 0;
    float angle = Random::Range(0.0f, 360.0f);
    Vec3 direction = RandomDirection();
    for (int k = 0; k < n; ++k) {
        Vec3 offset(0);
        if (k < n - 1) {
            if (k > 0) {
                // Half a turn, give or take: from 90 degrees with randomness 20 the next angle
                // lies between 250 and 290.
                angle += 180 + Random::Range(-randomness, randomness);
                direction = NextDirection(direction, randomness);
            }
            const Vec3 d =
                flat ? Vec3(std::cos(angle * math::Deg2Rad), std::sin(angle * math::Deg2Rad), 0) : direction;
            // With n = 4 the fade is 1, 0.75, 0.5; without fadeOut each swing but the closing zero
            // keeps full strength.
            const float fade = fadeOut ? 1 - static_cast<float>(k) / static_cast<float>(n) : 1;
            offset = d * strength * fade;
        }
        node->keys.push_back({offset, Ease::Linear});
    }
    return Start(node);
}
