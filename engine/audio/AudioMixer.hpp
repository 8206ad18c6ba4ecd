#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>

// Mixer groups by name, each with one attenuation parameter in decibels named after the group.
// A voice plays through one group; its loudness is its own volume times the group's gain.
// Groups exist from the first time they are named; a voice with no group plays at 0 dB.
class AudioMixer {
public:
    // The floor is silence, not merely quiet; the ceiling leaves a little headroom for boosts.
    static constexpr float MinimumAttenuation = -80.0f;
    static constexpr float MaximumAttenuation = 20.0f;

    // Sets the group's attenuation, held to the range above. Not-a-number is refused (false,
    // logged) and the group keeps its value, so nothing invalid ever reaches a voice.
    bool SetAttenuation(std::string_view group, float decibels);
    // 0 dB for a group never set.
    float Attenuation(std::string_view group) const;
    // The linear gain of the group: 1 at 0 dB, exactly 0 at the floor.
    float Gain(std::string_view group) const;

    static float DecibelsToGain(float decibels);

    // Called with the group's name after its attenuation changes.
    void SetChangeListener(std::function<void(const std::string&)> listener) {
        _changed = std::move(listener);
    }

private:
    std::map<std::string, float, std::less<>> _attenuation;
    std::function<void(const std::string&)> _changed;
};
