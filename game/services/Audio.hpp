#pragma once
#include <boost/describe/class.hpp>
#include <functional>
#include <string>
#include <vector>

#include "engine/audio/AudioClip.hpp"
#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"

class AudioMixer;
class AudioPlayer;

// The game's music and sound effects: named clips played on two pools of voices, and the
// "music" and "sound" groups whose volume and mute switch the player sets and keeps.
class Audio : public Behaviour {
public:
    struct ClipData {
        std::string key;
        AudioClipAsset clip;
        BOOST_DESCRIBE_CLASS(ClipData, (), (key, clip), (), ())
    };
    // One voice: the clip last started on it (empty when free) and the caller's id for that play.
    struct SourceData {
        std::string key;
        int id = 0;
        bool paused = false;
        Ref<AudioPlayer> src;
    };

    static inline Ref<Audio> Instance;

    void PlaySound(const std::string& key, int id, float volume, bool loop);
    void StopSound(const std::string& key, int id);
    // Fades are in seconds; 0 starts, stops or changes the volume at once.
    void PlayMusic(const std::string& key, int id, float volume, bool loop, float fade);
    void StopMusic(const std::string& key, int id, float fade);
    void SetMusicVolume(const std::string& key, int id, float volume, float fade);
    void Pause();
    void Resume();
    void Stop();

    // 0 while the group is muted, else its stored volume.
    float GetVolume(const std::string& group) const;
    void SetVolume(const std::string& group, float volume);
    bool GetMute(const std::string& group) const;
    void SetMute(const std::string& group, bool mute);

    const std::vector<SourceData>& MusicSources() const { return _musicSources; }
    const std::vector<SourceData>& SoundSources() const { return _soundSources; }
    // The mixer attenuation in decibels for a linear volume; the lowest volumes give the
    // mixer's floor, which is silence.
    static float VolumeToDecibels(float volume);

protected:
    void Awake() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;

private:
    const ClipData* FindClip(const std::string& key) const;
    void ApplyVolume(const std::string& group, float volume);
    std::vector<SourceData> CollectSources(const char* child) const;
    static SourceData* FirstFree(std::vector<SourceData>& sources);
    static void Release(SourceData& source);
    void FadeVolume(SourceData& source, float to, float seconds, std::function<void()> done = {});
    void KillFades(SourceData& source);

    AudioMixer* _mixer = nullptr;
    std::vector<ClipData> _clips;
    std::vector<SourceData> _musicSources;
    std::vector<SourceData> _soundSources;

    BOOST_DESCRIBE_CLASS(Audio, (), (), (), (_clips))
};
