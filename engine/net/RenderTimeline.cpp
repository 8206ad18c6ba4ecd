#include "engine/net/RenderTimeline.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace net {

RenderTimeline::RenderTimeline(int ticksPerSecond, int ticksPerSend)
    : _ticksPerSecond(ticksPerSecond), _ticksPerSend(std::max(1, ticksPerSend)) {
    assert(ticksPerSecond > 0);
}

void RenderTimeline::OnPacket(double now, Tick packetTick) {
    _lags[_next] = now - static_cast<double>(packetTick);
    _next = (_next + 1) % Samples;
    _count = std::min(_count + 1, Samples);
    double sum = 0;
    for (size_t i = 0; i < _count; ++i) sum += _lags[i];
    _meanLag = sum / static_cast<double>(_count);
    double squares = 0;
    for (size_t i = 0; i < _count; ++i) squares += (_lags[i] - _meanLag) * (_lags[i] - _meanLag);
    _jitter = std::sqrt(squares / static_cast<double>(_count));
}

double RenderTimeline::Buffer() const {
    // The ring holds 32 states of each object, one per send at most: the buffer stays well
    // inside what it holds.
    double most = 24.0 * _ticksPerSend;
    return std::min(3.0 * _ticksPerSend + 2.0 * _jitter, most);
}

double RenderTimeline::Advance(double now) {
    double target = Target(now);
    if (!_started || std::abs(_time - target) > 0.25 * _ticksPerSecond) {
        _started = _count > 0;
        _time = target;
        _speed = 1;
        _lastNow = now;
        return _time;
    }
    double elapsed = std::max(0.0, now - _lastNow);
    _lastNow = now;
    // Within half a send interval of the target it runs at the clock's own pace.
    double tolerance = 0.5 * _ticksPerSend;
    _speed = _time < target - tolerance ? SpeedUp : _time > target + tolerance ? SlowDown : 1.0;
    _time += elapsed * _speed;
    return _time;
}

}  // namespace net
