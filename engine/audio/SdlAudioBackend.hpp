#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioBackend.hpp"

struct Mix_Chunk;

// Voices on SDL_mixer channels. Works with any SDL audio driver, the "dummy" one included,
// which is how a headless run keeps real mixing without a sound card.
class SdlAudioBackend final : public AudioBackend {
public:
    // Opens the device through the named SDL audio driver ("dummy" mixes without a sound card;
    // empty lets SDL choose). Null (logged) when SDL has no usable audio or the device is already
    // open (one per process), so the caller can fall back to the null backend.
    static std::unique_ptr<SdlAudioBackend> Open(const std::string& driver = "", int frequency = 44100);
    ~SdlAudioBackend() override;

    std::string_view Name() const override { return _name; }
    int OpenVoice() override;
    void CloseVoice(int voice) override;
    void Play(int voice, const AudioClipAsset& clip, bool loop, float gain) override;
    void SetGain(int voice, float gain) override;
    void Pause(int voice) override;
    void Resume(int voice) override;
    void Stop(int voice) override;
    bool IsActive(int voice) const override;

    // The channel volume (0..128) a voice was last given, or -1 for a voice not open.
    int ChannelVolume(int voice) const;

private:
    SdlAudioBackend() = default;
    Mix_Chunk* Chunk(const AudioClipAsset& clip);
    bool Valid(int voice) const;

    std::string _name;
    std::vector<bool> _channelOpen;
    // Each clip converted to the device's format once; the clip is kept so its address stays its own.
    std::map<const AudioClip*, std::pair<AudioClipAsset, Mix_Chunk*>> _chunks;
};
