#pragma once
#include <map>
#include <memory>
#include <string>

#include "engine/audio/AudioBackend.hpp"
#include "engine/audio/AudioMixer.hpp"

// The process's audio output: the backend in use, the mixer, and every voice with its group,
// volume and pause state. It sends each voice volume times its group's gain, and pauses the
// whole output (application in the background) without losing which voices the game paused.
// Until a backend is installed it plays through a NullAudioBackend.
class AudioOutput {
public:
    static AudioOutput& Get();

    // Replaces the backend; the voices that exist move to the new one, stopped.
    void Install(std::unique_ptr<AudioBackend> backend);
    // Installs SDL_mixer on the named SDL audio driver ("dummy" headless, empty for SDL's
    // choice), or the null backend when the device cannot be opened. True for SDL_mixer.
    bool OpenDevice(const std::string& driver = "");
    AudioBackend& Backend() { return *_backend; }
    AudioMixer& Mixer() { return _mixer; }

    void SetPaused(bool paused);
    bool Paused() const { return _paused; }

    // Voice ids are this output's own and stay valid across Install.
    int OpenVoice(std::string group);
    void CloseVoice(int voice);
    void SetGroup(int voice, std::string group);
    void Play(int voice, const AudioClipAsset& clip, bool loop);
    // 0..1; anything else is held to that range (not-a-number is 0).
    void SetVolume(int voice, float volume);
    void Pause(int voice);
    void Resume(int voice);
    void Stop(int voice);
    bool IsActive(int voice) const;
    bool IsPaused(int voice) const;
    // What the voice is sent: its volume times its group's gain.
    float Gain(int voice) const;

private:
    AudioOutput();
    struct Voice {
        std::string group;
        float volume = 1;
        bool paused = false;  // by the game, not by the output's pause
        int handle = -1;      // the backend's
    };
    void GroupChanged(const std::string& group);
    void Reopen(Voice& voice);

    std::unique_ptr<AudioBackend> _backend;
    AudioMixer _mixer;
    std::map<int, Voice> _voices;
    int _next = 1;
    bool _paused = false;
};
