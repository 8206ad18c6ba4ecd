/*
 * Builds and reads rotations through glm, converting between the degrees callers use and the
 * radians glm wants, and supplies scalar helpers for blending, wrapping and comparing. Repeat is
 * the base of the angle functions and Clamp01 keeps the clamped blends, colours included, between
 * their two ends. HTML hex colours are parsed here too.
 */
#include "engine/math/Math.hpp"

#include <cmath>
#include <cstring>
#include <glm/gtx/euler_angles.hpp>

namespace math {
Quat Euler(const Vec3& degrees) {
    Quat y = glm::angleAxis(degrees.y * Deg2Rad, Vec3(0, 1, 0));
    Quat x = glm::angleAxis(degrees.x * Deg2Rad, Vec3(1, 0, 0));
    Quat z = glm::angleAxis(degrees.z * Deg2Rad, Vec3(0, 0, 1));
    return y * x * z;
}

// Takes the rotation apart in the same Y, X, Z factor order that Euler multiplies in; another
// order would give angles that Euler does not turn back into q. Each angle is wrapped to 0 up to
// but not including 360, so -30 reads as 330, and the triple may differ from the one the rotation
// was built from.
Vec3 EulerAngles(const Quat& q) {
    glm::mat4 m = glm::mat4_cast(q);
    float x, y, z;
    glm::extractEulerAngleYXZ(m, y, x, z);
    auto wrap = [](float deg) { return Repeat(deg, 360.0f); };
    return {wrap(x * Rad2Deg), wrap(y * Rad2Deg), wrap(z * Rad2Deg)};
}

Quat AngleAxis(float degrees, const Vec3& axis) {
    return glm::angleAxis(degrees * Deg2Rad, glm::normalize(axis));
}

Quat LookRotation(const Vec3& forward, const Vec3& up) {
    if (glm::length(forward) < 1e-6f) return Quat(1, 0, 0, 0);
    Vec3 f = glm::normalize(forward);
    Vec3 r = glm::cross(up, f);
    // Looking along the up vector leaves no sideways direction, so +x is used: forward (0,1,0)
    // with the default up gives u = (0,0,-1).
    if (glm::length(r) < 1e-6f) r = Vec3(1, 0, 0);
    r = glm::normalize(r);
    Vec3 u = glm::cross(f, r);
    // The columns are where the x, y and z axes end up, so the rotation carries +z onto f.
    glm::mat3 m(r, u, f);
    return glm::quat_cast(m);
}

float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
float InverseLerp(float a, float b, float v) { return a == b ? 0.0f : Clamp01((v - a) / (b - a)); }
// A target within reach is returned exactly, so repeated steps settle on it without overshooting:
// from 9 towards 10 by 3 gives 10.
float MoveTowards(float c, float t, float d) { return std::fabs(t - c) <= d ? t : c + (t > c ? d : -d); }
float Repeat(float t, float length) {
    // Rounding down, not towards zero, brings negatives into range: -30 with length 360 is -30 +
    // 360 = 330.
    float r = t - std::floor(t / length) * length;
    // A tiny negative t can round up to length itself; returning 0 keeps the result below length.
    return r >= length ? 0.0f : r;
}
// Gives the signed shorter way round: 350 to 10 is 20, 10 to 350 is 340 - 360 = -20, and an exact
// half turn is +180.
float DeltaAngle(float current, float target) {
    float d = Repeat(target - current, 360.0f);
    return d > 180.0f ? d - 360.0f : d;
}
// The result is not wrapped: halfway from 350 to 10 is 360.
float LerpAngle(float a, float b, float t) { return a + DeltaAngle(a, b) * Clamp01(t); }
bool Approximately(float a, float b) {
    // The tolerance grows with the larger magnitude, but has a floor of 8e-6 so that values near
    // zero can still match.
    return std::fabs(b - a) < std::fmax(1e-6f * std::fmax(std::fabs(a), std::fabs(b)), 1e-6f * 8);
}
}  // namespace math

Color Color::Lerp(const Color& a, const Color& b, float t) {
    t = math::Clamp01(t);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

bool Color::TryParseHtml(const char* text, Color& out) {
    if (!text || text[0] != '#') return false;
    size_t n = std::strlen(text + 1);
    if (n != 6 && n != 8) return false;
    // Alpha starts at 1, so the six-digit form is opaque. "#FF8000" gives 1, 128/255 (about
    // 0.502), 0 and 1.
    float parts[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < n / 2; ++i) {
        int value = 0;
        for (int k = 0; k < 2; ++k) {
            char c = text[1 + i * 2 + k];
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) return false;
            value = value * 16 + d;
        }
        parts[i] = value / 255.0f;
    }
    out = {parts[0], parts[1], parts[2], parts[3]};
    return true;
}
