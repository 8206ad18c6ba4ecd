#pragma once
#include <boost/describe/class.hpp>
#include <string>

#include "engine/audio/AudioClip.hpp"
#include "engine/core/Component.hpp"

// One voice on an object: a clip, a volume, a loop flag and the mixer group it plays through.
// It falls silent when its object is disabled or destroyed.
class AudioPlayer : public Behaviour {
public:
    const AudioClipAsset& Clip() const { return _clip; }
    void SetClip(AudioClipAsset clip) { _clip = std::move(clip); }
    bool Loop() const { return _loop; }
    void SetLoop(bool loop) { _loop = loop; }
    float Volume() const { return _volume; }
    // Held to 0..1.
    void SetVolume(float volume);
    const std::string& Group() const { return _group; }
    void SetGroup(std::string group);

    // Starts the clip from the beginning (nothing without a clip).
    void Play();
    void Pause();
    // Continues a paused clip where it stopped.
    void UnPause();
    void Stop();
    // Sounding now: started, not finished, not stopped and not paused.
    bool IsPlaying() const;
    bool IsPaused() const;
    // The output's id for this voice, for inspecting what it sends.
    int Voice();

protected:
    void Awake() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    int EnsureVoice();

    AudioClipAsset _clip;
    std::string _group;
    float _volume = 1;
    bool _loop = false;
    int _voice = 0;

    BOOST_DESCRIBE_CLASS(AudioPlayer, (), (), (), (_clip, _group, _volume, _loop))
};
