#include "engine/net/SessionClock.hpp"

#include <algorithm>

namespace net {

bool SessionClock::AddSample(int64_t localSent, int64_t relayTime, int64_t localReceived) {
    int64_t roundTrip = localReceived - localSent;
    if (roundTrip < 0 || roundTrip > LongestRoundTrip) return false;
    // The relay stamped its time somewhere in the round trip; halfway is the best guess.
    _samples[_next] = {roundTrip, relayTime - (localSent + roundTrip / 2)};
    _next = (_next + 1) % Samples;
    _count = std::min(_count + 1, Samples);
    // The shortest round trip wins; of equal ones, the newest.
    const Sample* best = nullptr;
    for (size_t back = 1; back <= _count; ++back) {
        const Sample& sample = _samples[(_next + Samples - back) % Samples];
        if (!best || sample.roundTrip < best->roundTrip) best = &sample;
    }
    _targetOffset = best->offset;
    _bestRoundTrip = best->roundTrip;
    return true;
}

int64_t SessionClock::Now(int64_t localNow) {
    if (_count == 0) return 0;
    if (!_started) {
        _started = true;
        _offset = _targetOffset;
    } else {
        int64_t elapsed = std::max<int64_t>(0, localNow - _lastLocal);
        int64_t error = _targetOffset - _offset;
        if (error > JumpThreshold || error < -JumpThreshold) {
            _offset = _targetOffset;
        } else {
            int64_t step = elapsed / 100;
            _offset += std::clamp(error, -step, step);
        }
    }
    _lastLocal = std::max(_lastLocal, localNow);
    // A jump back would run the session backwards: it stands still until it catches up.
    _lastRead = std::max(_lastRead, localNow + _offset);
    return _lastRead;
}

}  // namespace net
