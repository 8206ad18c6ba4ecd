#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace net {
// This peer's reading of the relay's clock (microseconds since the session was created), from
// ping round trips: of the last 16 samples, the one with the shortest round trip gives the
// target offset, since the least delayed exchange says the most about the clock. The estimate
// moves towards the target by at most 1 % of the time that passes, jumps only when more than
// 200 ms off, and never reads less than it read before.
class SessionClock {
public:
    static constexpr size_t Samples = 16;
    static constexpr int64_t JumpThreshold = 200'000;
    // Round trips longer than this say too little about the clock to keep.
    static constexpr int64_t LongestRoundTrip = 10'000'000;

    // A pong: our ping left at localSent, the relay stamped relayTime, it came back at
    // localReceived (local times in microseconds of one steady clock). False when the sample
    // cannot be right (it came back before it left, or after too long).
    bool AddSample(int64_t localSent, int64_t relayTime, int64_t localReceived);
    bool Synchronised() const { return _count > 0; }

    // The session time at local time localNow; moves the estimate. 0 before the first sample.
    int64_t Now(int64_t localNow);

    // Relay time minus local time, as the best sample says and as the estimate stands.
    int64_t TargetOffset() const { return _targetOffset; }
    int64_t Offset() const { return _offset; }
    int64_t BestRoundTrip() const { return _bestRoundTrip; }

private:
    struct Sample {
        int64_t roundTrip;
        int64_t offset;
    };
    std::array<Sample, Samples> _samples{};
    size_t _count = 0;
    size_t _next = 0;
    int64_t _targetOffset = 0;
    int64_t _bestRoundTrip = 0;
    int64_t _offset = 0;
    int64_t _lastLocal = 0;
    int64_t _lastRead = 0;
    bool _started = false;
};
}  // namespace net
