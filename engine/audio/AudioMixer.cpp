/*
 * Keeps a decibel setting for each group name and works out the linear gain when asked; a write
 * that changes the stored value calls the listener, which can already read the new gain.
 */
#include "engine/audio/AudioMixer.hpp"

#include <algorithm>
#include <cmath>

#include "base/Log.hpp"

bool AudioMixer::SetAttenuation(std::string_view group, float decibels) {
    if (std::isnan(decibels)) {
        Log::Error("audio mixer: refused an attenuation that is not a number for group \"{}\"", group);
        return false;
    }
    decibels = std::clamp(decibels, MinimumAttenuation, MaximumAttenuation);
    auto it = _attenuation.find(group);
    if (it == _attenuation.end()) it = _attenuation.emplace(std::string(group), 0.0f).first;
    // Compared after clamping, so -90 on a group already at -80 calls no listener.
    if (it->second == decibels) return true;
    it->second = decibels;
    if (_changed) _changed(it->first);
    return true;
}

float AudioMixer::Attenuation(std::string_view group) const {
    auto it = _attenuation.find(group);
    return it == _attenuation.end() ? 0.0f : it->second;
}

float AudioMixer::Gain(std::string_view group) const { return DecibelsToGain(Attenuation(group)); }

float AudioMixer::DecibelsToGain(float decibels) {
    if (std::isnan(decibels) || decibels <= MinimumAttenuation) return 0.0f;
    // Every 20 dB is a factor of ten in amplitude: -20 gives 0.1 and 20 gives 10.
    return std::pow(10.0f, std::min(decibels, MaximumAttenuation) / 20.0f);
}
