/*
 * Turns a JSON recipe into one buffer of mono samples, in two passes. The first reads the recipe
 * through AssetReader, which throws at the first fault, and lays each track's note string out as a
 * list of timed notes in seconds. The clip's length is then settled and checked before the buffer
 * is allocated. The second pass adds each note into the shared buffer sample by sample, as wave
 * times envelope times track volume, and a last step applies the gain and clamps.
 */
#include "engine/audio/ClipSynthesizer.hpp"

#include <algorithm>
#include <boost/json.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "engine/core/AssetReader.hpp"
#include "engine/core/Template.hpp"

namespace json = boost::json;

namespace {
constexpr double TwoPi = 6.283185307179586;
// Recipes are authored by hand; these bounds keep a typo from asking for gigabytes.
constexpr double MaximumLength = 60;
constexpr size_t MaximumTracks = 16;
constexpr size_t MaximumNotes = 4096;

enum class Wave { Sine, Square, Triangle, Saw, Noise };

// Loudness over a note's life: up to 1 during the attack, down to sustain during the decay, then
// to 0 over the release once the gate ends. Times are in seconds.
struct Envelope {
    double attack = 0.005, decay = 0.05, sustain = 0.7, release = 0.05;

    // The level while the note is held, t seconds after it starts.
    double Held(double t) const {
        // An attack or decay of 0 makes its test false, so neither division can be by zero. With
        // the defaults, t = 0.03 is halfway through the decay and gives 1 - 0.3 * 0.5 = 0.85.
        if (t < attack) return t / attack;
        if (t < attack + decay) return 1 - (1 - sustain) * (t - attack) / decay;
        return sustain;
    }
    double At(double t, double gate) const {
        if (t < gate) return Held(t);
        if (release <= 0) return 0;
        // The release falls from the level reached at the gate, not from sustain, so a note let go
        // during its attack does not jump. With the defaults and a gate of 0.5 s, t = 0.525 gives
        // 0.7 * 0.5 = 0.35.
        double fall = 1 - (t - gate) / release;
        return fall > 0 ? Held(gate) * fall : 0;
    }
};

// The gate is how long the note is held; the track's release sounds after it. A steady note has
// from equal to, and a hit leaves both at 0 because noise ignores pitch.
struct Note {
    double start = 0, gate = 0;  // seconds
    double from = 0, to = 0;     // hertz
};

struct Track {
    Wave wave = Wave::Sine;
    double volume = 0.5;
    Envelope envelope;
    std::vector<Note> notes;
};

// The sound files are read like any asset of a format of its own.
using Reader = AssetReader;

// "C4" -> 261.63 Hz; false for anything that is not a letter, an optional sharp or flat and an
// octave 0..9.
bool ParsePitch(std::string_view text, double& hertz) {
    // Semitones above C of the same octave, indexed from 'A'. Octaves change at C, which is why A
    // and B hold the largest values.
    static constexpr int Semitones[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (text.size() < 2 || text.size() > 3 || text[0] < 'A' || text[0] > 'G') return false;
    int semitone = Semitones[text[0] - 'A'];
    size_t at = 1;
    if (text[at] == '#' || text[at] == 'b') {
        semitone += text[at] == '#' ? 1 : -1;
        ++at;
    }
    // The length is compared first, so "C#" with no octave is refused before text[at] could read
    // past its end.
    if (at + 1 != text.size() || text[at] < '0' || text[at] > '9') return false;
    // Number 69 is A4 at 440 Hz and each step is a semitone: C4 gives 12 * 5 + 0 = 60, nine below.
    // An accidental may cross the octave, so Cb4 gives 59, the same as B3.
    int midi = 12 * (text[at] - '0' + 1) + semitone;
    hertz = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
    return true;
}

// The whole text must be consumed, so "1x" and an empty length fail. The range test also refuses
// the "nan" and "inf" that from_chars accepts.
bool ParseBeats(std::string_view text, double& beats) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, beats);
    return ec == std::errc() && ptr == end && beats > 0 && beats <= 64;
}

Wave ParseWave(const Reader& r, const json::value& v, std::string_view path) {
    if (!v.is_string()) r.Fail(path, "expected a wave name");
    std::string_view s = v.get_string();
    if (s == "sine") return Wave::Sine;
    if (s == "square") return Wave::Square;
    if (s == "triangle") return Wave::Triangle;
    if (s == "saw") return Wave::Saw;
    if (s == "noise") return Wave::Noise;
    r.Fail(path, "unknown wave \"" + std::string(s) + "\" (sine, square, triangle, saw or noise)");
}

// Faults in the four numbers are reported under the envelope's own path, without an index. Zero
// times are allowed, since Envelope skips a stage of no length.
Envelope ParseEnvelope(const Reader& r, const json::value& v, std::string_view path) {
    if (!v.is_array() || v.get_array().size() != 4)
        r.Fail(path, "expected [attack, decay, sustain, release]");
    const auto& a = v.get_array();
    Envelope e;
    e.attack = r.Number(a[0], path, 0, 10);
    e.decay = r.Number(a[1], path, 0, 10);
    e.sustain = r.Number(a[2], path, 0, 1);
    e.release = r.Number(a[3], path, 0, 10);
    return e;
}

// Lays the note tokens out in time, repeat times over.
std::vector<Note> ParseNotes(const Reader& r, const json::value& v, std::string_view path, Wave wave,
                             double secondsPerBeat, int repeat) {
    if (!v.is_string()) r.Fail(path, "expected a string of notes");
    std::string_view text = v.get_string();
    std::vector<Note> pattern;
    double beat = 0;
    size_t at = 0;
    while (at < text.size()) {
        // A bar line separates tokens just as a space does and takes no time, so it can mark
        // measures freely.
        if (text[at] == ' ' || text[at] == '\n' || text[at] == '\t' || text[at] == '|') {
            ++at;
            continue;
        }
        size_t end = text.find_first_of(" \n\t|", at);
        std::string_view token =
            text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end;
        // Does not return, because Fail throws; the parsing below relies on that after a bad
        // token.
        auto bad = [&](std::string_view why) {
            r.Fail(path, "\"" + std::string(token) + "\": " + std::string(why));
        };

        double beats = 1;
        std::string_view pitch = token;
        if (size_t colon = token.find(':'); colon != std::string_view::npos) {
            pitch = token.substr(0, colon);
            if (!ParseBeats(token.substr(colon + 1), beats))
                bad("a length is a number of beats above 0, up to 64");
        }
        if (pitch != "-") {
            Note note;
            note.start = beat * secondsPerBeat;
            note.gate = beats * secondsPerBeat;
            if (pitch == "x") {
                if (wave != Wave::Noise) bad("a hit \"x\" belongs on a noise track");
            } else {
                size_t slide = pitch.find('>');
                bool ok = ParsePitch(pitch.substr(0, slide), note.from);
                note.to = note.from;
                if (ok && slide != std::string_view::npos) ok = ParsePitch(pitch.substr(slide + 1), note.to);
                if (!ok) bad("expected a note such as C4, F#5, Bb3 or A4>E5, a rest \"-\" or a hit \"x\"");
            }
            pattern.push_back(note);
        }
        // Rests advance the beat as well, though they add no note.
        beat += beats;
        // Checked after each token and before the copies are made, so a large repeat count cannot
        // grow the list past the limit.
        if (pattern.size() * size_t(repeat) > MaximumNotes) r.Fail(path, "too many notes");
    }
    std::vector<Note> notes;
    notes.reserve(pattern.size() * size_t(repeat));
    for (int i = 0; i < repeat; ++i)
        for (Note n : pattern) {
            // Each copy is shifted by the whole pattern, trailing rests included. At tempo 120,
            // "C4 -:3" lasts 4 beats, so the second C4 starts at 2 s.
            n.start += i * beat * secondsPerBeat;
            notes.push_back(n);
        }
    return notes;
}

// One sample in -1..1. The phase must be in 0..1, as a fraction of a cycle. Noise ignores it and
// advances the caller's state instead, taking the top 24 bits and scaling them to -1 up to just
// below 1.
double Sample(Wave wave, double phase, uint32_t& noise) {
    switch (wave) {
        case Wave::Sine:
            return std::sin(TwoPi * phase);
        case Wave::Square:
            return phase < 0.5 ? 1 : -1;
        case Wave::Triangle:
            return 4 * std::abs(phase - 0.5) - 1;
        case Wave::Saw:
            return 2 * phase - 1;
        case Wave::Noise:
            noise = noise * 1664525u + 1013904223u;
            return double(noise >> 8) / double(1u << 23) - 1;
    }
    return 0;
}
}  // namespace

AudioClipAsset ClipSynthesizer::Synthesize(std::string_view name, std::string_view recipe) {
    Reader r(name);
    json::value root = r.Parse(recipe, 16);
    const json::object& top = r.Object(root, "/");
    r.OnlyKeys(top, "", {"sampleRate", "tempo", "beats", "gain", "tracks"});

    int sampleRate = 22050;
    double tempo = 60, gain = 1, beats = 0;
    // The range check comes before the cast, so the int always fits; a fraction is dropped.
    if (auto* v = top.if_contains("sampleRate")) sampleRate = int(r.Number(*v, "/sampleRate", 8000, 48000));
    if (auto* v = top.if_contains("tempo")) tempo = r.Number(*v, "/tempo", 20, 400);
    if (auto* v = top.if_contains("gain")) gain = r.Number(*v, "/gain", 0, 4);
    // The minimum above 0 leaves beats == 0 free to mean that no fixed length was given.
    if (auto* v = top.if_contains("beats")) beats = r.Number(*v, "/beats", 0.001, 1000);
    double secondsPerBeat = 60 / tempo;

    const json::value* tracksValue = top.if_contains("tracks");
    if (!tracksValue || !tracksValue->is_array() || tracksValue->get_array().empty())
        r.Fail("/tracks", "expected a list of tracks");
    const json::array& tracksArray = tracksValue->get_array();
    if (tracksArray.size() > MaximumTracks) r.Fail("/tracks", "too many tracks");

    std::vector<Track> tracks;
    double natural = 0;  // where the last sound dies away
    for (size_t i = 0; i < tracksArray.size(); ++i) {
        std::string path = "/tracks/" + std::to_string(i);
        const json::object& o = r.Object(tracksArray[i], path);
        r.OnlyKeys(o, path, {"wave", "volume", "envelope", "notes", "repeat"});
        Track t;
        if (auto* v = o.if_contains("wave")) t.wave = ParseWave(r, *v, path + "/wave");
        if (auto* v = o.if_contains("volume")) t.volume = r.Number(*v, path + "/volume", 0, 1);
        if (auto* v = o.if_contains("envelope")) t.envelope = ParseEnvelope(r, *v, path + "/envelope");
        int repeat = 1;
        if (auto* v = o.if_contains("repeat")) repeat = int(r.Number(*v, path + "/repeat", 1, 256));
        const json::value* notes = o.if_contains("notes");
        if (!notes) r.Fail(path + "/notes", "a track needs notes");
        t.notes = ParseNotes(r, *notes, path + "/notes", t.wave, secondsPerBeat, repeat);
        // The natural length runs to the end of the latest release, so rests after the last note
        // do not lengthen a clip without "beats".
        for (const Note& n : t.notes) natural = std::max(natural, n.start + n.gate + t.envelope.release);
        tracks.push_back(std::move(t));
    }

    double length = beats > 0 ? beats * secondsPerBeat : natural;
    if (length > MaximumLength)
        r.Fail(beats > 0 ? "/beats" : "/tracks", "the clip would be longer than a minute");
    // A fixed length wraps what sounds past it, but the notes themselves stay within the bound.
    if (natural > MaximumLength) r.Fail("/tracks", "the notes would last longer than a minute");
    // Reached when no track holds a note and "beats" is absent. With "beats" given, the same
    // recipe makes a silent clip of that length.
    if (length <= 0) r.Fail("/tracks", "the clip has no sound");
    auto frames = size_t(std::ceil(length * sampleRate));
    std::vector<float> mix(frames, 0.0f);

    for (size_t ti = 0; ti < tracks.size(); ++ti) {
        const Track& t = tracks[ti];
        uint32_t noise = 0x9E3779B9u * uint32_t(ti + 1);  // the same recipe always sounds the same
        for (const Note& n : t.notes) {
            // Notes are added to the mix, so overlapping notes and tails sum. The phase restarts
            // at 0 for each note, while the noise state runs on through the track, so successive
            // hits differ.
            auto first = size_t(std::llround(n.start * sampleRate));
            auto count = size_t(std::ceil((n.gate + t.envelope.release) * sampleRate));
            double phase = 0;
            for (size_t k = 0; k < count; ++k) {
                double time = double(k) / sampleRate;
                double level = t.envelope.At(time, n.gate);
                // A slide is linear in hertz and arrives when the gate ends; the min holds the
                // final pitch through the release.
                double hertz = n.from + (n.to - n.from) * std::min(1.0, time / n.gate);
                double value = Sample(t.wave, phase, noise) * level * t.volume;
                // The phase is accumulated rather than computed from time times hertz, so the wave
                // stays continuous while the pitch slides. Dropping the whole part keeps it in the
                // range Sample needs.
                phase += hertz / sampleRate;
                phase -= std::floor(phase);
                size_t index = first + k;
                if (index >= frames) {
                    // Without a fixed length, rounding the start and count can overshoot the
                    // buffer by a sample or so, which is dropped. With one, the tail wraps: in a 4
                    // s clip at 22050 Hz, index 90405 becomes 2205, which is 0.1 s in.
                    if (beats <= 0) break;
                    index %= frames;
                }
                mix[index] += float(value);
            }
        }
    }
    // Clamping waits until the tracks are summed and the gain applied, so a loud sum can still be
    // brought down by a gain below 1; what remains past full scale is flattened.
    for (float& s : mix) s = std::clamp(float(s * gain), -1.0f, 1.0f);
    return std::make_shared<const AudioClip>(std::string(name), sampleRate, std::move(mix));
}
