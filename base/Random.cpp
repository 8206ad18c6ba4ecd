/*
 * Draws from two separate sources: one shared Mersenne Twister for ordinary numbers, which a seed
 * makes repeatable, and OpenSSL for bytes that must not be predictable.
 */
#include "base/Random.hpp"

#include <openssl/rand.h>

#include <climits>
#include <random>

namespace {
std::mt19937_64& Engine() {
    static std::mt19937_64 engine{std::random_device{}()};
    return engine;
}
}  // namespace

void Random::Seed(uint64_t seed) { Engine().seed(seed); }

float Random::Value() {
    // 2^24 + 1 equally likely steps so that both 0 and 1 come up.
    constexpr uint32_t steps = 1u << 24;
    std::uniform_int_distribution<uint32_t> d(0, steps);
    // A float holds every integer up to 2^24 exactly, so neither conversion rounds.
    return static_cast<float>(d(Engine())) / static_cast<float>(steps);
}

int Random::Range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    // The distribution includes both its ends, hence the minus one: Range(0, 3) draws 0, 1 or 2.
    std::uniform_int_distribution<int> d(minInclusive, maxExclusive - 1);
    return d(Engine());
}

float Random::Range(float minInclusive, float maxInclusive) {
    if (maxInclusive <= minInclusive) return minInclusive;
    return minInclusive + (maxInclusive - minInclusive) * Value();
}

std::optional<std::string> Random::SecureBytes(size_t count) {
    // RAND_bytes takes its length as an int.
    if (count > INT_MAX) return std::nullopt;
    std::string bytes(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
        return std::nullopt;
    return bytes;
}
