#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The program's random numbers: unseeded (from the system) unless a test seeds it. Ids and keys
// take SecureBytes, which no seed makes predictable.
class Random {
public:
    static void Seed(uint64_t seed);
    // Uniform in [0, 1], both ends included.
    static float Value();
    // Uniform in [min, max) for integers; min when max <= min.
    static int Range(int minInclusive, int maxExclusive);
    // Uniform in [min, max], both ends included.
    static float Range(float minInclusive, float maxInclusive);
    // Unpredictable bytes from the system's cryptographic generator; none when it has none to give.
    static std::optional<std::string> SecureBytes(size_t count);
};
