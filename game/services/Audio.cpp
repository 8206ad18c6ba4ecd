/*
 * Plays clips by key on two fixed sets of voices collected in Awake, and keeps group volumes and
 * mutes in the platform preferences. A play call finds the clip, takes the first idle voice and
 * stamps it with the key and id by which later stop and volume calls find it. Music voices can
 * fade through tweens that target their player, so a new volume command first kills the old fade.
 * Group volume takes a separate path: preference, then decibels, then mixer.
 */
#include "game/services/Audio.hpp"

#include <algorithm>
#include <cmath>

#include "base/Log.hpp"
#include "engine/audio/AudioMixer.hpp"
#include "engine/audio/AudioOutput.hpp"
#include "engine/audio/AudioPlayer.hpp"
#include "engine/audio/AudioTweens.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/tween/Tweens.hpp"

namespace {
// Not-a-number counts as silence, so nothing invalid is stored or sent on.
float Clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// A voice is busy while it sounds or while the game holds it paused.
bool Busy(const Audio::SourceData& source) {
    // A destroyed player counts as not busy, which is why FirstFree also checks that the reference
    // is alive.
    const AudioPlayer* player = source.src.Get();
    return player && (player->IsPlaying() || player->IsPaused());
}
}  // namespace

void Audio::Awake() {
    // The mixer must be set before the ApplyVolume calls below, which do nothing without it. They
    // bring the stored preferences to the mixer at startup.
    _mixer = &AudioOutput::Get().Mixer();
    _musicSources = CollectSources("music");
    _soundSources = CollectSources("sound");
    ApplyVolume("music", GetVolume("music"));
    ApplyVolume("sound", GetVolume("sound"));
    Instance = this;
}

void Audio::OnDestroy() {
    // The fade started by StopMusic has a callback that captures this object, so fades must not
    // outlive it. Sound voices are never faded here.
    for (SourceData& source : _musicSources) KillFades(source);
}

// Acts on the output as a whole and leaves each voice's paused flag alone, so it does not mix with
// Pause and Resume.
void Audio::OnApplicationPause(bool paused) { AudioOutput::Get().SetPaused(paused); }

void Audio::OnApplicationQuit() { Stop(); }

std::vector<Audio::SourceData> Audio::CollectSources(const char* child) const {
    std::vector<SourceData> sources;
    GameObject* group = GetGameObject().Find(child);
    if (!group) {
        Log::Warning("audio: no \"{}\" voices under {}", child, GetGameObject().Path());
        return sources;
    }
    // Direct children without an AudioPlayer are skipped. The number of players found is the limit
    // on simultaneous plays in this group.
    for (size_t i = 0; i < group->ChildCount(); ++i)
        if (auto* player = group->Child(i)->GetComponent<AudioPlayer>())
            sources.push_back({"", 0, false, player});
    return sources;
}

const Audio::ClipData* Audio::FindClip(const std::string& key) const {
    // With duplicate keys the first entry wins.
    for (const ClipData& c : _clips)
        if (c.key == key) return &c;
    return nullptr;
}

// Idleness is read from the player, not from the key: a voice whose clip ran out keeps its old key
// and id until the next play or Release overwrites them.
Audio::SourceData* Audio::FirstFree(std::vector<SourceData>& sources) {
    for (SourceData& s : sources)
        if (s.src && !Busy(s)) return &s;
    return nullptr;
}

void Audio::Release(SourceData& source) {
    source.key.clear();
    source.id = 0;
    // A leftover flag would make a later Resume unpause a voice that was stopped.
    source.paused = false;
    if (AudioPlayer* player = source.src.Get()) player->Stop();
}

void Audio::PlaySound(const std::string& key, int id, float volume, bool loop) {
    const ClipData* clip = FindClip(key);
    if (!clip) return;
    SourceData* source = FirstFree(_soundSources);
    if (!source) return;  // every voice is busy: the sound is dropped
    source->key = key;
    source->id = id;
    AudioPlayer& player = *source->src;
    player.SetClip(clip->clip);
    player.SetLoop(loop);
    player.SetVolume(Clamp01(volume));
    player.Play();
}

void Audio::StopSound(const std::string& key, int id) {
    for (SourceData& s : _soundSources)
        if (s.key == key && s.id == id) Release(s);
}

// Music already playing is not stopped, so two tracks can overlap, for example one fading out
// while the next fades in on another voice.
void Audio::PlayMusic(const std::string& key, int id, float volume, bool loop, float fade) {
    const ClipData* clip = FindClip(key);
    if (!clip) return;
    SourceData* source = FirstFree(_musicSources);
    if (!source) return;
    source->key = key;
    source->id = id;
    AudioPlayer& player = *source->src;
    player.SetClip(clip->clip);
    player.SetLoop(loop);
    KillFades(*source);  // a free voice may still carry a finished fade's leftovers
    if (fade > 0) {
        // FadeVolume is given just the target, so the start level must be set first. Setting it
        // before Play also keeps the clip from starting at the voice's previous volume.
        player.SetVolume(0);
        player.Play();
        FadeVolume(*source, Clamp01(volume), fade);
    } else {
        player.SetVolume(Clamp01(volume));
        player.Play();
    }
}

void Audio::StopMusic(const std::string& key, int id, float fade) {
    for (SourceData& s : _musicSources) {
        if (s.key != key || s.id != id) continue;
        KillFades(s);
        if (fade > 0) {
            // Voices never move in the vector, but a Ref keeps the callback honest if the object goes.
            Ref<AudioPlayer> player = s.src;
            // The voice keeps its key and id and stays busy until the fade ends. The callback then
            // finds it again by its player and releases it.
            FadeVolume(s, 0, fade, [this, player] {
                for (SourceData& done : _musicSources)
                    if (done.src == player) Release(done);
            });
        } else {
            Release(s);
        }
    }
}

void Audio::SetMusicVolume(const std::string& key, int id, float volume, float fade) {
    for (SourceData& s : _musicSources) {
        if (s.key != key || s.id != id) continue;
        // An older fade would go on writing its own volume over the new one.
        KillFades(s);
        if (fade > 0)
            FadeVolume(s, Clamp01(volume), fade);
        else if (AudioPlayer* player = s.src.Get())
            player->SetVolume(Clamp01(volume));
    }
}

void Audio::Pause() {
    for (auto* sources : {&_musicSources, &_soundSources})
        for (SourceData& s : *sources) {
            AudioPlayer* player = s.src.Get();
            // Voices that are not sounding are passed over, so Resume later restarts just those
            // flagged here or by an earlier Pause.
            if (!player || !player->IsPlaying()) continue;
            s.paused = true;
            player->Pause();
        }
}

void Audio::Resume() {
    for (auto* sources : {&_musicSources, &_soundSources})
        for (SourceData& s : *sources) {
            if (!s.paused) continue;
            s.paused = false;
            if (AudioPlayer* player = s.src.Get()) player->UnPause();
        }
}

void Audio::Stop() {
    for (SourceData& s : _musicSources) {
        KillFades(s);
        Release(s);
    }
    for (SourceData& s : _soundSources) Release(s);
}

float Audio::GetVolume(const std::string& group) const {
    // Mute hides the stored volume without changing it. With nothing stored, an unmuted group is
    // at 0.5.
    if (GetMute(group)) return 0;
    return Platform::Preferences().GetFloat(group + "_volume", 0.5f);
}

void Audio::SetVolume(const std::string& group, float volume) {
    Platform::Preferences().SetFloat(group + "_volume", Clamp01(volume));
    // The value is read back through GetVolume so that mute still applies: setting 0.8 on a muted
    // group stores 0.8 but sends 0, and SetMute(false) then sends 0.8.
    ApplyVolume(group, GetVolume(group));
}

bool Audio::GetMute(const std::string& group) const {
    return Platform::Preferences().GetInt(group + "_mute", 0) != 0;
}

void Audio::SetMute(const std::string& group, bool mute) {
    Platform::Preferences().SetInt(group + "_mute", mute ? 1 : 0);
    ApplyVolume(group, GetVolume(group));
}

float Audio::VolumeToDecibels(float volume) {
    // 20 log10((v - 0.0001) / 0.9999): 1 is 0 dB and 0.5 about -6 dB. At 0.0001 and below (mute
    // and volume 0 among them) it has no finite value, so the group goes to the mixer's floor.
    float v = Clamp01(volume);
    // For 0.1 the ratio is about 0.0999, which gives about -20 dB.
    double ratio = (double(v) - 0.0001) / 0.9999;
    if (!(ratio > 0)) return AudioMixer::MinimumAttenuation;
    // Just above 0.0001 the logarithm falls steeply towards minus infinity, so the result is also
    // held at the mixer's floor.
    return std::clamp(float(20 * std::log10(ratio)), AudioMixer::MinimumAttenuation, 0.0f);
}

void Audio::ApplyVolume(const std::string& group, float volume) {
    // Before Awake there is no mixer. A volume set then is still stored, and Awake applies it.
    if (_mixer) _mixer->SetAttenuation(group, VolumeToDecibels(volume));
}

void Audio::FadeVolume(SourceData& source, float to, float seconds, std::function<void()> done) {
    AudioPlayer* player = source.src.Get();
    // If the player is gone no tween starts and `done` is not called.
    if (!player) return;
    TweenHandle fade = TweenVolume(*player, to, seconds);
    if (done) fade.OnComplete(std::move(done));
}

void Audio::KillFades(SourceData& source) {
    if (AudioPlayer* player = source.src.Get()) Tweens::KillTarget(*player);
}
