/*
 * Plays a generated tone through SDL_mixer, first on SdlAudioBackend directly and then through
 * AudioOutput, which swaps backends behind its voices. A voice is opened, played and closed by its
 * number. Only one device can be open at a time, so the first test's backend must be gone before
 * the second test opens its own.
 */
#include <gtest/gtest.h>

#include "engine/audio/AudioOutput.hpp"
#include "engine/audio/SdlAudioBackend.hpp"

namespace {
// One second of a square wave: the sign flips every 50 samples, so a period is 100 samples, or
// 220.5 Hz.
AudioClipAsset Tone() {
    std::vector<float> samples(22050);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 50) % 2 ? 0.5f : -0.5f;
    return std::make_shared<const AudioClip>("test/tone", 22050, std::move(samples));
}
}  // namespace

// SDL's dummy driver mixes in real time without a sound card, as on a headless machine.
TEST(SdlAudioBackend, PlaysOnTheDummyDriverWithChannelVolumesFromGain) {
    auto backend = SdlAudioBackend::Open("dummy");
    ASSERT_TRUE(backend) << "SDL_mixer opens on the dummy driver";
    EXPECT_EQ(backend->Name(), "SDL_mixer (dummy)");
    EXPECT_FALSE(SdlAudioBackend::Open("dummy")) << "one device per process";

    int a = backend->OpenVoice(), b = backend->OpenVoice();
    ASSERT_GE(a, 0);
    ASSERT_NE(a, b);
    backend->Play(a, Tone(), true, 0.5f);
    backend->Play(b, Tone(), true, 1);
    EXPECT_TRUE(backend->IsActive(a));
    struct Case {
        float gain;
        int volume;
    };
    // Gain 0 to 1 maps to volume 0 to 128 and is clamped outside that range: 0.5 gives 64, 3 gives
    // 128, -1 gives 0. 1e-6 * 128 is far below one step and also gives 0.
    for (const Case& c :
         {Case{0.5f, 64}, Case{1, 128}, Case{3, 128}, Case{0, 0}, Case{-1, 0}, Case{1e-6f, 0}}) {
        backend->SetGain(a, c.gain);
        EXPECT_EQ(backend->ChannelVolume(a), c.volume) << c.gain;
    }
    backend->Pause(a);
    EXPECT_TRUE(backend->IsActive(a)) << "a paused voice keeps its clip";
    backend->Resume(a);
    backend->Stop(a);
    EXPECT_FALSE(backend->IsActive(a));
    EXPECT_TRUE(backend->IsActive(b));

    backend->CloseVoice(b);
    EXPECT_FALSE(backend->IsActive(b));
    EXPECT_EQ(backend->ChannelVolume(b), -1);
    EXPECT_EQ(backend->OpenVoice(), b) << "a closed channel is reused";
    backend->Play(-1, Tone(), false, 1);  // ignored, not a crash
    backend->Play(a, nullptr, false, 1);
    EXPECT_FALSE(backend->IsActive(a));
}

TEST(SdlAudioBackend, TheOutputOpensTheDeviceAndFallsBackToNull) {
    AudioOutput& output = AudioOutput::Get();
    ASSERT_TRUE(output.OpenDevice("dummy"));
    EXPECT_EQ(output.Backend().Name(), "SDL_mixer (dummy)");
    int voice = output.OpenVoice("music");
    output.Play(voice, Tone(), true);
    EXPECT_TRUE(output.IsActive(voice));
    ASSERT_TRUE(output.OpenDevice("dummy")) << "reopening lets go of the open device first";
    // The voice number outlives the change of device, but its playback does not.
    EXPECT_FALSE(output.IsActive(voice)) << "voices move stopped";

    // A failed open still leaves a backend in place, so the voice can be closed below as usual.
    EXPECT_FALSE(output.OpenDevice("no-such-driver"));
    EXPECT_EQ(output.Backend().Name(), "null");
    output.CloseVoice(voice);
}
