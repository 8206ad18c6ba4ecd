/*
 * Simulates playback by arithmetic on a clock. A voice's position is the time banked at its last
 * pause plus the time since it last started or resumed, so nothing has to run as time passes. A
 * clip that does not loop ends when its position reaches its length. Calls that take effect are
 * added to the journal, while those for an unknown voice do nothing.
 */
#include "engine/audio/NullAudioBackend.hpp"

#include "engine/core/Time.hpp"

NullAudioBackend::NullAudioBackend(std::function<double()> clock) : _clock(std::move(clock)) {
    if (!_clock) _clock = [] { return Time::UnscaledTime(); };
}

int NullAudioBackend::OpenVoice() {
    int voice = _next++;
    _voices[voice] = Voice{};
    return voice;
}

void NullAudioBackend::CloseVoice(int voice) { _voices.erase(voice); }

void NullAudioBackend::Play(int voice, const AudioClipAsset& clip, bool loop, float gain) {
    Voice* v = Mutable(voice);
    // Play replaces the voice's whole state, so a replay starts at 0 and drops an earlier pause. A
    // null clip leaves the voice inactive but is still journalled.
    if (!v) return;
    *v = Voice{clip, gain, loop, clip != nullptr, false, 0, _clock()};
    Record(Action::Play, voice);
}

void NullAudioBackend::SetGain(int voice, float gain) {
    Voice* v = Mutable(voice);
    if (!v || v->gain == gain) return;
    v->gain = gain;
    Record(Action::Gain, voice);
}

void NullAudioBackend::Pause(int voice) {
    Voice* v = Mutable(voice);
    if (!v || !IsActive(voice) || v->paused) return;
    // Read before the flag is set, since Position returns the banked value for a paused voice.
    // Started at 10, paused at 12 and resumed at 20, the voice is at 3 when the clock shows 21.
    v->playedBefore = Position(voice);
    v->paused = true;
    Record(Action::Pause, voice);
}

void NullAudioBackend::Resume(int voice) {
    Voice* v = Mutable(voice);
    if (!v || !v->paused) return;
    v->paused = false;
    v->resumedAt = _clock();
    Record(Action::Resume, voice);
}

void NullAudioBackend::Stop(int voice) {
    Voice* v = Mutable(voice);
    if (!v || !v->active) return;
    v->active = false;
    v->paused = false;
    Record(Action::Stop, voice);
}

bool NullAudioBackend::IsActive(int voice) const {
    const Voice* v = Find(voice);
    if (!v || !v->active) return false;
    // An active voice has a clip, because Play sets the flag only when given one.
    return v->loop || Position(voice) < v->clip->Length();
}

const NullAudioBackend::Voice* NullAudioBackend::Find(int voice) const {
    auto it = _voices.find(voice);
    return it == _voices.end() ? nullptr : &it->second;
}

double NullAudioBackend::Position(int voice) const {
    const Voice* v = Find(voice);
    if (!v || !v->active) return 0;
    return v->paused ? v->playedBefore : v->playedBefore + (_clock() - v->resumedAt);
}

std::vector<int> NullAudioBackend::Audible() const {
    std::vector<int> out;
    for (const auto& [id, v] : _voices)
        if (!v.paused && IsActive(id)) out.push_back(id);
    return out;
}

NullAudioBackend::Voice* NullAudioBackend::Mutable(int voice) {
    auto it = _voices.find(voice);
    return it == _voices.end() ? nullptr : &it->second;
}

void NullAudioBackend::Record(Action action, int voice) {
    // A headless game can run for hours on this backend; the journal keeps only recent history.
    if (_journal.size() >= 4096) _journal.erase(_journal.begin(), _journal.begin() + 2048);
    // Throws for a voice that is not open, so callers look the voice up first.
    const Voice& v = _voices.at(voice);
    _journal.push_back({action, voice, v.clip ? v.clip->Name() : std::string(), v.gain, v.loop});
}
