/*
 * Builds clips from JSON recipes and measures the returned samples, so timing, pitch and loudness
 * are checked without stored audio. Peak and Crossings take a stretch in seconds and reduce it to
 * a loudness and a crossing rate. Later tests cover repeatable output, the messages of rejected
 * recipes, and loading shipped clips through AudioClip::Load.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio/AudioClip.hpp"
#include "engine/audio/ClipSynthesizer.hpp"
#include "engine/core/Template.hpp"

namespace {
// Largest absolute sample from `from` up to but not including `to`. The end is also bounded by
// Frames, so a window may run past the clip; an empty window gives 0.
float Peak(const AudioClip& clip, double from, double to) {
    float peak = 0;
    for (size_t i = size_t(from * clip.SampleRate()); i < size_t(to * clip.SampleRate()) && i < clip.Frames();
         ++i)
        peak = std::max(peak, std::abs(clip.Samples()[i]));
    return peak;
}

// Zero crossings per second of a stretch, which for a plain wave is twice its pitch.
double Crossings(const AudioClip& clip, double from, double to) {
    int count = 0;
    // b is not bounded by Frames, so the stretch must lie inside the clip.
    size_t a = size_t(from * clip.SampleRate()), b = size_t(to * clip.SampleRate());
    // Starts at a + 1 because each step looks back one sample. A sample of exactly 0 counts as
    // positive, so a rise through 0 is counted once.
    for (size_t i = a + 1; i < b; ++i)
        if ((clip.Samples()[i - 1] < 0) != (clip.Samples()[i] < 0)) ++count;
    return count / (to - from);
}
}  // namespace

TEST(ClipSynthesizer, LaysNotesOutOnTheBeatWithPitchAndEnvelope) {
    // Two beats at 120 bpm: A4 for half a second, a rest, then a release tail of 0.1 s.
    auto clip = ClipSynthesizer::Synthesize("test/tone", R"({
        "sampleRate": 8000, "tempo": 120,
        "tracks": [{"wave": "sine", "volume": 1, "envelope": [0, 0, 1, 0.1], "notes": "A4 - A5:0.5"}]})");
    EXPECT_EQ(clip->Name(), "test/tone");
    EXPECT_EQ(clip->SampleRate(), 8000);
    // A beat lasts 0.5 s: A4 runs to 0.5, the rest to 1.0, A5 takes half a beat (0.25 s) and its
    // release adds 0.1, which makes 1.35 s.
    EXPECT_NEAR(clip->Length(), 1.0 + 0.25 + 0.1, 1e-3) << "ends when the last release dies away";
    EXPECT_NEAR(Crossings(*clip, 0.05, 0.45), 880, 10) << "A4 is 440 Hz";
    EXPECT_NEAR(Peak(*clip, 0.05, 0.45), 1.0f, 0.01f);
    // A4's release ends at 0.6 and A5 starts at 1.0; the window stays inside that gap.
    EXPECT_LT(Peak(*clip, 0.62, 0.98), 1e-6f) << "the rest is silent once the release is over";
    EXPECT_NEAR(Crossings(*clip, 1.02, 1.23), 1760, 20) << "A5, an octave up";
}

TEST(ClipSynthesizer, FixedLengthWrapsTheTailSoALoopIsSeamless) {
    auto clip = ClipSynthesizer::Synthesize("test/loop", R"({
        "sampleRate": 8000, "beats": 2,
        "tracks": [{"wave": "square", "volume": 0.5, "envelope": [0, 0, 1, 0.5], "notes": "- C4"}]})");
    EXPECT_NEAR(clip->Length(), 2.0, 1e-3);
    // C4 fills the second of two one-second beats, so its release would run from 2.0 to 2.5. It is
    // folded onto 0.0 to 0.5, which leaves silence until the note starts at 1.0.
    EXPECT_GT(Peak(*clip, 0.0, 0.2), 0.1f) << "the release of the last note sounds at the loop's start";
    EXPECT_LT(Peak(*clip, 0.6, 0.99), 1e-6f);
}

TEST(ClipSynthesizer, RepeatsHitsAndSlidesPitch) {
    auto hits = ClipSynthesizer::Synthesize("test/hits", R"({"sampleRate": 8000, "tracks": [
        {"wave": "noise", "volume": 1, "envelope": [0, 0.1, 0, 0], "notes": "x:0.25", "repeat": 3}]})");
    EXPECT_NEAR(hits->Length(), 0.75, 1e-3);
    EXPECT_GT(Peak(*hits, 0.5, 0.55), 0.1f) << "the third repeat starts at 0.5 s";
    // The envelope falls to a level of 0 in 0.1 s, so the hit at 0.5 s is over by 0.6.
    EXPECT_LT(Peak(*hits, 0.6, 0.74), 1e-6f) << "each hit decays to nothing";

    auto slide = ClipSynthesizer::Synthesize("test/slide", R"({"sampleRate": 22050, "tracks": [
        {"wave": "sine", "volume": 1, "envelope": [0, 0, 1, 0], "notes": "C4>C6:1"}]})");
    // The pitch glides linearly from C4 (261.6 Hz) to C6 (1046.5 Hz): mean pitch of each tenth.
    EXPECT_NEAR(Crossings(*slide, 0.0, 0.1), 2 * (261.6 + 784.9 * 0.05), 40) << "starts near C4";
    // The last tenth is centred on 0.95 s: 261.6 + 784.9 * 0.95 is about 1007 Hz, or some 2015
    // crossings a second.
    EXPECT_NEAR(Crossings(*slide, 0.9, 1.0), 2 * (261.6 + 784.9 * 0.95), 40) << "ends near C6";
}

TEST(ClipSynthesizer, SameRecipeSameSamplesAndAHotMixIsClamped) {
    const char* recipe = R"({"sampleRate": 8000, "gain": 4, "tracks": [
        {"wave": "noise", "volume": 1, "notes": "x"}, {"wave": "saw", "volume": 1, "notes": "E2"}]})";
    auto a = ClipSynthesizer::Synthesize("test/mix", recipe);
    auto b = ClipSynthesizer::Synthesize("test/mix", recipe);
    // Compares every sample exactly, so noise must not depend on random state that moves on
    // between calls.
    EXPECT_EQ(a->Samples(), b->Samples());
    for (float s : a->Samples()) ASSERT_LE(std::abs(s), 1.0f) << "clamped, never wrapped";
}

TEST(ClipSynthesizer, BadRecipesNameTheFileAndTheKey) {
    struct Case {
        const char* recipe;
        const char* mentions;
    };
    for (const Case& c : {
             // In the two longest recipes 64 beats repeated 256 times make 16384 beats. The one
             // with "beats": 1 is refused too, so wrapping to a short loop does not get round the
             // limit.
             Case{"not json", "not valid JSON"},
             Case{R"({"tracks": []})", "/tracks"},
             Case{R"({"tempo": 1000, "tracks": [{"notes": "C4"}]})", "/tempo"},
             Case{R"({"sampleRate": 1e9, "tracks": [{"notes": "C4"}]})", "/sampleRate"},
             Case{R"({"tracks": [{"notes": "H4"}]})", "/tracks/0/notes: \"H4\""},
             Case{R"({"tracks": [{"notes": "C4:0"}]})", "\"C4:0\""},
             Case{R"({"tracks": [{"notes": "C4:abc"}]})", "\"C4:abc\""},
             Case{R"({"tracks": [{"notes": "x"}]})", "noise"},
             Case{R"({"tracks": [{"wave": "organ", "notes": "C4"}]})", "/tracks/0/wave"},
             Case{R"({"tracks": [{"volume": 2, "notes": "C4"}]})", "/tracks/0/volume"},
             Case{R"({"tracks": [{"envelope": [1, 2], "notes": "C4"}]})", "/tracks/0/envelope"},
             Case{R"({"tracks": [{"notes": "C4", "pan": 1}]})", "/tracks/0/pan: unknown key"},
             Case{R"({"tracks": [{"notes": "C4:64", "repeat": 256}]})", "longer than a minute"},
             Case{R"({"beats": 1, "tracks": [{"notes": "C4:64", "repeat": 256}]})", "longer than a minute"},
             Case{R"({"tracks": [{"notes": "- -"}]})", "no sound"},
         }) {
        try {
            ClipSynthesizer::Synthesize("audio/bad", c.recipe);
            // Records the failure without leaving the loop, so the remaining recipes are still
            // tried.
            ADD_FAILURE() << c.recipe << " was accepted";
        } catch (const AssetError& e) {
            std::string message = e.what();
            EXPECT_NE(message.find("assets/audio/bad.json"), std::string::npos) << message;
            EXPECT_NE(message.find(c.mentions), std::string::npos) << c.recipe << " -> " << message;
        }
    }
}

TEST(AudioClipLoad, ShipsTheGameClipsAndCachesThem) {
    for (const char* name : {"audio/ingame", "audio/click", "audio/coin", "audio/reward"}) {
        AudioClipAsset clip = AudioClip::Load(name);
        ASSERT_TRUE(clip) << name;
        EXPECT_GT(clip->Length(), 0.02) << name;
        EXPECT_GT(Peak(*clip, 0, clip->Length()), 0.05f) << name << " is audible";
        // Compares the shared pointers, not the samples: a second load must return the same
        // object.
        EXPECT_EQ(AudioClip::Load(name), clip) << name << " is made once";
    }
    EXPECT_GT(AudioClip::Load("audio/ingame")->Length(), 8.0) << "the race music is a loop, not a jingle";
    EXPECT_THROW(AudioClip::Load("audio/nothing-here"), AssetError);
    EXPECT_THROW(AudioClip::Load("../escape"), AssetError);
}
