#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/audio/AudioBackend.hpp"

// Plays nothing and remembers everything: what each voice holds, and a journal of what was
// asked. Play time follows the application's real (unscaled) clock, so in tests clips finish in
// virtual time.
class NullAudioBackend final : public AudioBackend {
public:
    enum class Action { Play, Stop, Pause, Resume, Gain };
    struct Entry {
        Action action;
        int voice;
        std::string clip;  // the clip's name
        float gain;
        bool loop;
    };
    struct Voice {
        AudioClipAsset clip;
        float gain = 1;
        bool loop = false;
        bool active = false;
        bool paused = false;
        double playedBefore = 0;  // seconds played before the last resume
        double resumedAt = 0;
    };

    // The clock defaults to the running application's unscaled time.
    explicit NullAudioBackend(std::function<double()> clock = {});

    std::string_view Name() const override { return "null"; }
    int OpenVoice() override;
    void CloseVoice(int voice) override;
    void Play(int voice, const AudioClipAsset& clip, bool loop, float gain) override;
    void SetGain(int voice, float gain) override;
    void Pause(int voice) override;
    void Resume(int voice) override;
    void Stop(int voice) override;
    bool IsActive(int voice) const override;

    // Null for a voice that is not open.
    const Voice* Find(int voice) const;
    // Seconds of the clip played so far on the voice (looping clips keep counting).
    double Position(int voice) const;
    const std::vector<Entry>& Journal() const { return _journal; }
    void ClearJournal() { _journal.clear(); }
    // Voices currently active and not paused, in handle order.
    std::vector<int> Audible() const;

private:
    Voice* Mutable(int voice);
    void Record(Action action, int voice);

    std::function<double()> _clock;
    std::map<int, Voice> _voices;
    std::vector<Entry> _journal;
    int _next = 0;
};
