/*
 * Loads audio clips by name, synthesizing each from its JSON recipe on first use and sharing the
 * cached result afterwards, until ClearCache empties the map.
 */
#include "engine/audio/AudioClip.hpp"

#include <map>

#include "engine/audio/ClipSynthesizer.hpp"
#include "engine/core/Template.hpp"

namespace {
// The transparent comparator std::less<> lets Load search with a string_view without building a
// string first.
std::map<std::string, AudioClipAsset, std::less<>>& Cache() {
    static std::map<std::string, AudioClipAsset, std::less<>> cache;
    return cache;
}
}  // namespace

AudioClip::AudioClip(std::string name, int sampleRate, std::vector<float> samples)
    : _name(std::move(name)), _sampleRate(sampleRate), _samples(std::move(samples)) {}

AudioClipAsset AudioClip::Load(std::string_view name) {
    if (auto it = Cache().find(name); it != Cache().end()) return it->second;
    std::string file = std::string(name) + ".json";
    auto text = Assets::ReadText(file);
    // Throws before anything is cached, so a later Load of the same name tries the file again.
    if (!text) throw AssetError("assets/" + file + ": cannot be read");
    AudioClipAsset clip = ClipSynthesizer::Synthesize(name, *text);
    Cache().emplace(std::string(name), clip);
    return clip;
}

void AudioClip::ClearCache() { Cache().clear(); }
