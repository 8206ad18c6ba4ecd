/*
 * Maps voice ids that last onto backend handles that are replaced at each Install. A call looks up
 * the voice, updates the state kept here and passes the result to the backend when the voice has a
 * handle. Mixer changes come back through GroupChanged, which sends new gains to the voices in
 * that group. The pause of a voice and the pause of the whole output are separate flags, and the
 * backend is told to resume only when neither holds the voice.
 */
#include "engine/audio/AudioOutput.hpp"

#include <algorithm>
#include <cmath>

#include "base/Log.hpp"
#include "engine/audio/NullAudioBackend.hpp"
#include "engine/audio/SdlAudioBackend.hpp"

AudioOutput& AudioOutput::Get() {
    static AudioOutput output;
    return output;
}

AudioOutput::AudioOutput() : _backend(std::make_unique<NullAudioBackend>()) {
    _mixer.SetChangeListener([this](const std::string& group) { GroupChanged(group); });
}

void AudioOutput::Install(std::unique_ptr<AudioBackend> backend) {
    // Old handles are closed while their backend still exists, because they mean nothing to the
    // next one.
    for (auto& [id, v] : _voices)
        if (v.handle >= 0) _backend->CloseVoice(v.handle);
    _backend = backend ? std::move(backend) : std::make_unique<NullAudioBackend>();
    for (auto& [id, v] : _voices) {
        // Nothing is playing on the new backend, so a leftover pause flag would have nothing to
        // resume.
        v.paused = false;
        v.handle = -1;
        Reopen(v);
    }
    Log::Info("audio: playing through the {} backend", _backend->Name());
}

bool AudioOutput::OpenDevice(const std::string& driver) {
    // The device is one per process: let go of the open one before asking for it again.
    if (dynamic_cast<SdlAudioBackend*>(_backend.get())) Install(nullptr);
    std::unique_ptr<SdlAudioBackend> device = SdlAudioBackend::Open(driver);
    bool opened = device != nullptr;
    Install(std::move(device));
    return opened;
}

void AudioOutput::SetPaused(bool paused) {
    if (_paused == paused) return;
    _paused = paused;
    for (auto& [id, v] : _voices) {
        // A voice the game paused is already silent and has to stay so when the output comes back.
        if (v.handle < 0 || v.paused) continue;
        if (paused)
            _backend->Pause(v.handle);
        else
            _backend->Resume(v.handle);
    }
}

int AudioOutput::OpenVoice(std::string group) {
    // Ids start at 1, which lets AudioPlayer use 0 for having no voice.
    int id = _next++;
    Voice& v = _voices[id];
    v.group = std::move(group);
    Reopen(v);
    return id;
}

void AudioOutput::CloseVoice(int voice) {
    auto it = _voices.find(voice);
    if (it == _voices.end()) return;
    if (it->second.handle >= 0) _backend->CloseVoice(it->second.handle);
    _voices.erase(it);
}

void AudioOutput::SetGroup(int voice, std::string group) {
    auto it = _voices.find(voice);
    if (it == _voices.end()) return;
    it->second.group = std::move(group);
    if (it->second.handle >= 0) _backend->SetGain(it->second.handle, Gain(voice));
}

void AudioOutput::Play(int voice, const AudioClipAsset& clip, bool loop) {
    auto it = _voices.find(voice);
    if (it == _voices.end() || !clip) return;
    Voice& v = it->second;
    // A voice that found the backend full tries again at each Play.
    if (v.handle < 0) Reopen(v);
    if (v.handle < 0) return;
    v.paused = false;
    _backend->Play(v.handle, clip, loop, Gain(voice));
    // A clip started while the application is in the background waits for it to come back.
    if (_paused) _backend->Pause(v.handle);
}

void AudioOutput::SetVolume(int voice, float volume) {
    auto it = _voices.find(voice);
    if (it == _voices.end()) return;
    it->second.volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    if (it->second.handle >= 0) _backend->SetGain(it->second.handle, Gain(voice));
}

void AudioOutput::Pause(int voice) {
    auto it = _voices.find(voice);
    if (it == _voices.end() || it->second.handle < 0 || it->second.paused) return;
    // A finished or unstarted voice is not marked paused, so Resume later leaves it alone.
    if (!_backend->IsActive(it->second.handle)) return;
    it->second.paused = true;
    if (!_paused) _backend->Pause(it->second.handle);
}

void AudioOutput::Resume(int voice) {
    auto it = _voices.find(voice);
    if (it == _voices.end() || !it->second.paused) return;
    it->second.paused = false;
    // While the output is paused only the flag is cleared; SetPaused(false) then resumes this
    // voice with the rest.
    if (!_paused) _backend->Resume(it->second.handle);
}

void AudioOutput::Stop(int voice) {
    auto it = _voices.find(voice);
    if (it == _voices.end() || it->second.handle < 0) return;
    it->second.paused = false;
    _backend->Stop(it->second.handle);
}

bool AudioOutput::IsActive(int voice) const {
    auto it = _voices.find(voice);
    return it != _voices.end() && it->second.handle >= 0 && _backend->IsActive(it->second.handle);
}

bool AudioOutput::IsPaused(int voice) const {
    auto it = _voices.find(voice);
    return it != _voices.end() && it->second.paused && IsActive(voice);
}

float AudioOutput::Gain(int voice) const {
    auto it = _voices.find(voice);
    if (it == _voices.end()) return 0;
    // A volume of 0.5 in a group at -20 dB sends 0.5 * 0.1 = 0.05.
    return it->second.volume * _mixer.Gain(it->second.group);
}

void AudioOutput::GroupChanged(const std::string& group) {
    for (auto& [id, v] : _voices)
        if (v.group == group && v.handle >= 0) _backend->SetGain(v.handle, Gain(id));
}

void AudioOutput::Reopen(Voice& voice) {
    // On failure the handle stays negative and the voice keeps its id, settings and place in the
    // map.
    voice.handle = _backend->OpenVoice();
    if (voice.handle < 0) Log::Warning("audio: the {} backend has no voice left", _backend->Name());
}
