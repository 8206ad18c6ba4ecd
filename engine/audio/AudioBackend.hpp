#pragma once
#include <string_view>

#include "engine/audio/AudioClip.hpp"

// The device end of audio: numbered voices that play one clip each at a linear gain. It knows
// nothing of groups, volumes or pausing the whole output; AudioOutput works those out.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual std::string_view Name() const = 0;

    // A voice handle (>= 0), or -1 when the device has no more.
    virtual int OpenVoice() = 0;
    virtual void CloseVoice(int voice) = 0;

    // Starts the clip from its beginning, replacing whatever the voice was doing.
    virtual void Play(int voice, const AudioClipAsset& clip, bool loop, float gain) = 0;
    virtual void SetGain(int voice, float gain) = 0;
    virtual void Pause(int voice) = 0;
    virtual void Resume(int voice) = 0;
    virtual void Stop(int voice) = 0;
    // Started and neither finished nor stopped; a paused voice is still active.
    virtual bool IsActive(int voice) const = 0;
};
