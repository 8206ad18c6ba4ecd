/*
 * Plays clips through SDL_mixer, with a voice being simply the index of a mixer channel and
 * _channelOpen recording which indexes are in use. Open claims the process-wide device and the
 * destructor gives it back, so another backend can open only after that. Play turns a clip into a
 * WAV image in memory, lets SDL_mixer load it and keeps the result in _chunks for later plays.
 */
#include "engine/audio/SdlAudioBackend.hpp"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/Log.hpp"

namespace {
// A clip as a 16-bit mono WAV in memory, which SDL_mixer converts to whatever the device plays.
std::vector<uint8_t> ToWav(const AudioClip& clip) {
    // Two bytes per sample of a single channel: 100 frames give 200 data bytes and a 244-byte
    // image.
    uint32_t dataBytes = uint32_t(clip.Frames() * 2);
    std::vector<uint8_t> wav(44 + dataBytes);
    uint8_t* p = wav.data();
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) *p++ = uint8_t(v >> (8 * i));
    };
    auto put16 = [&](uint16_t v) {
        *p++ = uint8_t(v);
        *p++ = uint8_t(v >> 8);
    };
    auto tag = [&](const char* t) {
        std::memcpy(p, t, 4);
        p += 4;
    };
    uint32_t rate = uint32_t(clip.SampleRate());
    tag("RIFF");
    // The RIFF size leaves out its own first eight bytes, so 200 data bytes are announced as 236.
    put32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);  // PCM
    put16(1);  // mono
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    tag("data");
    put32(dataBytes);
    // The clamp keeps the product within 16 bits: 0.5 becomes 16384, and 1.5 becomes 32767 instead
    // of wrapping to a negative sample.
    for (float s : clip.Samples()) put16(uint16_t(int16_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767))));
    return wav;
}

// SDL_mixer has one device and one set of channels per process.
bool deviceOpen = false;

int ToChannelVolume(float gain) {
    // The negated test also catches NaN, which ends up silent like zero and negative gains. A gain
    // of 0.5 gives 64, and anything above 1 stays at 128.
    if (!(gain > 0)) return 0;
    return int(std::lround(std::min(gain, 1.0f) * MIX_MAX_VOLUME));
}
}  // namespace

std::unique_ptr<SdlAudioBackend> SdlAudioBackend::Open(const std::string& driver, int frequency) {
    if (deviceOpen) {
        Log::Warning("audio: the SDL_mixer device is already open");
        return nullptr;
    }
    // The hint outlives this call, so an empty name clears a driver named before.
    if (driver.empty())
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    else
        SDL_SetHint(SDL_HINT_AUDIODRIVER, driver.c_str());
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log::Warning("audio: SDL audio is not available: {}", SDL_GetError());
        return nullptr;
    }
    if (Mix_OpenAudio(frequency, AUDIO_S16SYS, 2, 1024) != 0) {
        Log::Warning("audio: cannot open the audio device: {}", Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    std::unique_ptr<SdlAudioBackend> backend(new SdlAudioBackend());
    const char* current = SDL_GetCurrentAudioDriver();
    backend->_name = std::string("SDL_mixer (") + (current ? current : "?") + ")";
    // SDL_mixer starts with channels of its own; dropping them makes its count match the empty
    // _channelOpen, which OpenVoice grows in step with it.
    Mix_AllocateChannels(0);
    deviceOpen = true;
    return backend;
}

SdlAudioBackend::~SdlAudioBackend() {
    // Playback stops before the chunks are freed, and they are freed while the mixer is still
    // open.
    Mix_HaltChannel(-1);
    for (auto& [clip, entry] : _chunks) Mix_FreeChunk(entry.second);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    deviceOpen = false;
}

int SdlAudioBackend::OpenVoice() {
    // The lowest closed channel is reused first. When none is closed, the index equals the
    // vector's size, which is the next new channel.
    auto it = std::find(_channelOpen.begin(), _channelOpen.end(), false);
    int channel = int(it - _channelOpen.begin());
    if (it == _channelOpen.end()) {
        // Channels only grow: shrinking would halt voices other players still hold.
        if (Mix_AllocateChannels(channel + 1) != channel + 1) return -1;
        _channelOpen.push_back(true);
    } else {
        *it = true;
    }
    // A reused channel must not keep the sound or volume of its previous holder.
    Mix_HaltChannel(channel);
    Mix_Volume(channel, MIX_MAX_VOLUME);
    return channel;
}

void SdlAudioBackend::CloseVoice(int voice) {
    if (!Valid(voice)) return;
    Mix_HaltChannel(voice);
    _channelOpen[size_t(voice)] = false;
}

void SdlAudioBackend::Play(int voice, const AudioClipAsset& clip, bool loop, float gain) {
    if (!Valid(voice) || !clip) return;
    Mix_Chunk* chunk = Chunk(clip);
    if (!chunk) return;
    Mix_HaltChannel(voice);
    // Set before playback begins, so the first mixed samples already have the new gain.
    Mix_Volume(voice, ToChannelVolume(gain));
    if (Mix_PlayChannel(voice, chunk, loop ? -1 : 0) < 0) {
        Log::Warning("audio: cannot play {}: {}", clip->Name(), Mix_GetError());
        return;
    }
    Mix_Resume(voice);
}

void SdlAudioBackend::SetGain(int voice, float gain) {
    if (Valid(voice)) Mix_Volume(voice, ToChannelVolume(gain));
}

void SdlAudioBackend::Pause(int voice) {
    if (Valid(voice)) Mix_Pause(voice);
}

void SdlAudioBackend::Resume(int voice) {
    if (Valid(voice)) Mix_Resume(voice);
}

void SdlAudioBackend::Stop(int voice) {
    if (Valid(voice)) Mix_HaltChannel(voice);
}

// A paused voice still counts as active, because Mix_Playing does not look at the pause state.
bool SdlAudioBackend::IsActive(int voice) const { return Valid(voice) && Mix_Playing(voice) != 0; }

int SdlAudioBackend::ChannelVolume(int voice) const { return Valid(voice) ? Mix_Volume(voice, -1) : -1; }

Mix_Chunk* SdlAudioBackend::Chunk(const AudioClipAsset& clip) {
    if (auto it = _chunks.find(clip.get()); it != _chunks.end()) return it->second.second;
    std::vector<uint8_t> wav = ToWav(*clip);
    // The final 1 makes SDL_mixer close the stream itself. The chunk holds its own converted
    // samples, so wav may go when this returns.
    Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), int(wav.size())), 1);
    if (!chunk) {
        Log::Warning("audio: cannot convert {}: {}", clip->Name(), Mix_GetError());
        return nullptr;
    }
    _chunks.emplace(clip.get(), std::make_pair(clip, chunk));
    return chunk;
}

bool SdlAudioBackend::Valid(int voice) const {
    return voice >= 0 && size_t(voice) < _channelOpen.size() && _channelOpen[size_t(voice)];
}
