#pragma once
#include <cstdint>

// The engine's random source: unseeded (from the system) unless a test seeds it.
class Random {
public:
    static void Seed(uint64_t seed);
    // Uniform in [0, 1], both ends included.
    static float Value();
    // Uniform in [min, max) for integers; min when max <= min.
    static int Range(int minInclusive, int maxExclusive);
    // Uniform in [min, max], both ends included.
    static float Range(float minInclusive, float maxInclusive);
};
