/*
 * Passes a component's playback calls to AudioOutput through one voice, opened on first need and
 * closed in OnDestroy. Volume and group are stored here and forwarded once a voice exists, so they
 * can be set earlier. The clip and loop flag travel only with Play, so changing them during
 * playback waits for the next Play.
 */
#include "engine/audio/AudioPlayer.hpp"

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioOutput.hpp"

void AudioPlayer::SetVolume(float volume) {
    _volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    if (_voice) AudioOutput::Get().SetVolume(_voice, _volume);
}

void AudioPlayer::SetGroup(std::string group) {
    _group = std::move(group);
    if (_voice) AudioOutput::Get().SetGroup(_voice, _group);
}

void AudioPlayer::Play() {
    if (!_clip) return;
    AudioOutput::Get().Play(EnsureVoice(), _clip, _loop);
}

void AudioPlayer::Pause() {
    if (_voice) AudioOutput::Get().Pause(_voice);
}

void AudioPlayer::UnPause() {
    if (_voice) AudioOutput::Get().Resume(_voice);
}

void AudioPlayer::Stop() {
    if (_voice) AudioOutput::Get().Stop(_voice);
}

bool AudioPlayer::IsPlaying() const {
    // Only a pause of this voice counts here; one held by the output's own pause still reports
    // playing.
    return _voice && AudioOutput::Get().IsActive(_voice) && !AudioOutput::Get().IsPaused(_voice);
}

bool AudioPlayer::IsPaused() const { return _voice && AudioOutput::Get().IsPaused(_voice); }

int AudioPlayer::Voice() { return EnsureVoice(); }

void AudioPlayer::Awake() {
    _volume = std::isnan(_volume) ? 0.0f : std::clamp(_volume, 0.0f, 1.0f);
    EnsureVoice();
}

void AudioPlayer::OnDisable() { Stop(); }

void AudioPlayer::OnDestroy() {
    if (_voice) AudioOutput::Get().CloseVoice(_voice);
    // Zero keeps later calls away from the closed id.
    _voice = 0;
}

int AudioPlayer::EnsureVoice() {
    if (!_voice) {
        _voice = AudioOutput::Get().OpenVoice(_group);
        AudioOutput::Get().SetVolume(_voice, _volume);
    }
    return _voice;
}
