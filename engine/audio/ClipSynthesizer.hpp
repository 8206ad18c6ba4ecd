#pragma once
#include <string_view>

#include "engine/audio/AudioClip.hpp"

// Renders a clip from a small recipe, so the game ships its music and interface sounds as a
// few lines of text instead of recorded files.
//
// A recipe is a JSON object: "sampleRate" (8000..48000, default 22050), "tempo" (beats per
// minute, default 60, so a beat is a second), "beats" (optional fixed length; sound past the
// end wraps to the start, which makes a seamless loop), "gain" (default 1) and "tracks". A
// track has a "wave" (sine, square, triangle, saw, noise), a "volume" (0..1), an "envelope"
// [attack s, decay s, sustain level, release s], a "repeat" count and "notes": tokens such as
// "C4", "F#5:0.5" (half a beat), "A4>E5:2" (a slide over two beats), "-" (a rest) or "x" (a hit
// on a noise track).
class ClipSynthesizer {
public:
    // The name is the asset name, for messages ("audio/ingame" -> assets/audio/ingame.json).
    // Throws AssetError naming the file and the key of the first fault.
    static AudioClipAsset Synthesize(std::string_view name, std::string_view recipe);
};
