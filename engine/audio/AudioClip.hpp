#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A sound held in memory: mono samples in -1..1 at a sample rate. Clips are immutable once
// made and shared by every voice that plays them.
class AudioClip {
public:
    AudioClip(std::string name, int sampleRate, std::vector<float> samples);

    const std::string& Name() const { return _name; }
    int SampleRate() const { return _sampleRate; }
    const std::vector<float>& Samples() const { return _samples; }
    size_t Frames() const { return _samples.size(); }
    // Seconds.
    double Length() const { return _sampleRate > 0 ? double(_samples.size()) / _sampleRate : 0; }

    // The clip synthesised from the recipe assets/NAME.json, made once and then shared; throws
    // AssetError naming the file and key when the recipe is missing or wrong.
    static std::shared_ptr<const AudioClip> Load(std::string_view name);
    static void ClearCache();

private:
    std::string _name;
    int _sampleRate;
    std::vector<float> _samples;
};
using AudioClipAsset = std::shared_ptr<const AudioClip>;
