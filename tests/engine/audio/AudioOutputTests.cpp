/*
 * Checks the way of a sound from players and voices through the mixer's group gains to a backend
 * that can be asked what is audible. The fixture puts a new NullAudioBackend into the shared
 * AudioOutput for each test and keeps a plain pointer to it, so tests can compare what the output
 * reports with what the backend received. Tests move time with app.RunFor and app.RunFrames
 * instead of waiting for clips and fades to end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/audio/AudioMixer.hpp"
#include "engine/audio/AudioOutput.hpp"
#include "engine/audio/AudioPlayer.hpp"
#include "engine/audio/AudioTweens.hpp"
#include "engine/audio/NullAudioBackend.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Template.hpp"
#include "engine/tween/Tweens.hpp"

namespace {
// At 1000 samples per second, Tone(0.5) holds 500 samples.
AudioClipAsset Tone(double seconds) {
    return std::make_shared<const AudioClip>("test/tone", 1000,
                                             std::vector<float>(size_t(seconds * 1000), 0.5f));
}

// A fresh null backend for each test, and every group back at 0 dB.
class AudioOutputTest : public ::testing::Test {
protected:
    // The output is shared between tests, so a pause or an attenuation left by an earlier one has
    // to be set back here.
    void SetUp() override {
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        SceneManager::LoadScene(0);
        auto backend = std::make_unique<NullAudioBackend>();
        // Taken before the move, which leaves backend empty. The output owns the object from then
        // on.
        null = backend.get();
        output.Install(std::move(backend));
        output.SetPaused(false);
        for (const char* g : {"music", "sound"}) output.Mixer().SetAttenuation(g, 0);
    }
    // After this, null no longer points to a usable backend. It runs before the fixture's members
    // are destroyed, so app is still there.
    void TearDown() override { output.Install(nullptr); }

    Application app{PlatformServices{}};
    AudioOutput& output = AudioOutput::Get();
    NullAudioBackend* null = nullptr;
};
}  // namespace

// Gain is 10 to the power of decibels / 20: -20 gives 0.1 and 20 gives 10. Input is held to
// -80..20, so -200 is stored as -80. The formula would give 0.0001 there, but the floor counts as
// full silence, with gain 0.
TEST(AudioMixer, AttenuationIsHeldToItsRangeAndTheFloorIsSilence) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float decibels;
        float attenuation, gain;
    };
    for (const Case& c :
         {Case{0, 0, 1}, Case{-6.0206f, -6.0206f, 0.5f}, Case{-20, -20, 0.1f}, Case{-80, -80, 0},
          Case{-200, -80, 0}, Case{-inf, -80, 0}, Case{40, 20, 10}, Case{inf, 20, 10}}) {
        AudioMixer mixer;
        EXPECT_TRUE(mixer.SetAttenuation("music", c.decibels)) << c.decibels;
        EXPECT_FLOAT_EQ(mixer.Attenuation("music"), c.attenuation) << c.decibels;
        EXPECT_NEAR(mixer.Gain("music"), c.gain, 1e-4f) << c.decibels;
    }
    AudioMixer mixer;
    mixer.SetAttenuation("sound", -12);
    // NaN compares false with both ends of the range, so a plain clamp could let it through; it
    // needs its own refusal.
    EXPECT_FALSE(mixer.SetAttenuation("sound", nan)) << "not a number is refused";
    EXPECT_FLOAT_EQ(mixer.Attenuation("sound"), -12) << "and the group keeps its value";
    EXPECT_FLOAT_EQ(mixer.Gain("never-set"), 1);
}

// Volume 0.8 times the group's gain of 0.5 gives 0.4. The attenuation is set after Play, so the
// new gain has to reach voices that are already playing.
TEST_F(AudioOutputTest, AVoiceIsSentItsVolumeTimesItsGroupsGain) {
    int music = output.OpenVoice("music"), sound = output.OpenVoice("sound");
    output.SetVolume(music, 0.8f);
    output.Play(music, Tone(10), true);
    output.Play(sound, Tone(10), true);
    output.Mixer().SetAttenuation("music", -6.0206f);
    EXPECT_NEAR(output.Gain(music), 0.4f, 1e-4f);
    EXPECT_NEAR(null->Find(null->Audible()[0])->gain, 0.4f, 1e-4f)
        << "a group change reaches its playing voices";
    EXPECT_FLOAT_EQ(output.Gain(sound), 1) << "other groups keep theirs";

    output.Mixer().SetAttenuation("music", -80);
    EXPECT_EQ(output.Gain(music), 0) << "the floor silences the group";
    output.SetGroup(sound, "music");
    EXPECT_EQ(output.Gain(sound), 0) << "a voice moved to another group takes its gain";

    // This voice now belongs to the music group, so music goes back to 0 dB, a gain of 1, to let
    // the voice's own volume show. A volume out of range or NaN must end as 0 or 1.
    for (float bad : {-1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        output.SetVolume(sound, bad);
        output.Mixer().SetAttenuation("music", 0);
        float gain = output.Gain(sound);
        EXPECT_TRUE(gain == 0 || gain == 1) << bad << " gave " << gain;
    }
}

// Two pauses are kept apart, the game's on one voice and the output's on all, and a voice is
// audible only when neither holds. So b, resumed while the output is paused, stays silent until
// SetPaused(false). Then a, b and c make three, and pausing a leaves two.
TEST_F(AudioOutputTest, PausingTheOutputKeepsTheVoicesTheGamePaused) {
    int a = output.OpenVoice("music"), b = output.OpenVoice("sound");
    output.Play(a, Tone(10), false);
    output.Play(b, Tone(10), false);
    output.Pause(b);
    output.SetPaused(true);
    EXPECT_TRUE(null->Audible().empty());
    EXPECT_TRUE(output.IsActive(a)) << "a voice paused with the output still holds its clip";
    EXPECT_FALSE(output.IsPaused(a)) << "the game did not pause it";

    int c = output.OpenVoice("sound");
    output.Play(c, Tone(10), false);
    EXPECT_EQ(null->Audible().size(), 0u) << "a clip started in the background waits";

    output.Resume(b);  // the game resumes it while the output is still paused
    output.SetPaused(false);
    EXPECT_EQ(null->Audible().size(), 3u);

    output.Pause(a);
    output.SetPaused(true);
    output.SetPaused(false);
    EXPECT_TRUE(output.IsPaused(a)) << "coming back does not resume what the game paused";
    EXPECT_EQ(null->Audible().size(), 2u);
}

TEST_F(AudioOutputTest, PlayersFinishInVirtualTimeAndGoQuietWhenDisabledOrDestroyed) {
    GameObject* object = GameObject::Create("Voices");
    auto* once = object->AddComponent<AudioPlayer>();
    auto* looped = object->AddComponent<AudioPlayer>();
    once->SetClip(Tone(0.5));
    looped->SetClip(Tone(0.5));
    looped->SetLoop(true);
    once->Play();
    looped->Play();
    app.RunFor(0.4);
    EXPECT_TRUE(once->IsPlaying());
    // 0.4 and 0.2 seconds together pass the end of the 0.5 second clip, so only the looping player
    // goes on.
    app.RunFor(0.2);
    EXPECT_FALSE(once->IsPlaying()) << "a clip that ends frees its voice";
    EXPECT_TRUE(looped->IsPlaying());

    looped->Pause();
    app.RunFor(5);
    EXPECT_TRUE(looped->IsPaused());
    EXPECT_FALSE(looped->IsPlaying());
    looped->UnPause();
    EXPECT_TRUE(looped->IsPlaying());

    // The number is kept because the player cannot be asked for it once it is destroyed.
    int voice = looped->Voice();
    object->SetActive(false);
    EXPECT_FALSE(output.IsActive(voice)) << "disabling stops it";
    object->SetActive(true);
    looped->Play();
    GameObject::Destroy(object);
    app.RunFrames(1);
    EXPECT_TRUE(null->Audible().empty());
    EXPECT_FALSE(output.IsActive(voice)) << "its voice is closed with it";
}

// The authored volume of 3 is held to 1, so the group's -6.0206 dB alone brings the gain to 0.5.
TEST_F(AudioOutputTest, APlayerIsAuthoredWithItsClipByRecipeName) {
    auto asset = Assets::Parse("test/voice", R"({"name": "Voice", "components": [
        {"type": "AudioPlayer", "clip": "audio/click", "group": "sound", "volume": 3, "loop": true}]})");
    GameObject* voice = Instantiate(*asset);
    auto* player = voice->GetComponent<AudioPlayer>();
    ASSERT_TRUE(player && player->Clip());
    EXPECT_EQ(player->Clip(), AudioClip::Load("audio/click"));
    EXPECT_EQ(player->Group(), "sound");
    EXPECT_EQ(player->Volume(), 1) << "held to 0..1";
    output.Mixer().SetAttenuation("sound", -6.0206f);
    player->Play();
    EXPECT_NEAR(output.Gain(player->Voice()), 0.5f, 1e-4f);

    // Parse lets the unknown clip name through. The error comes from Instantiate, and its text
    // must hold the path to the field.
    auto bad = Assets::Parse(
        "test/bad", R"({"name": "Voice", "components": [{"type": "AudioPlayer", "clip": "audio/none"}]})");
    try {
        Instantiate(*bad);
        ADD_FAILURE() << "a missing recipe was accepted";
    } catch (const AssetError& e) {
        EXPECT_NE(std::string(e.what()).find("/components/0/clip"), std::string::npos) << e.what();
    }
}

// The voice's id and volume outlive the backend, but its playback does not: the same id must be
// played again, and then reaches the new backend at 0.3.
TEST_F(AudioOutputTest, VoicesMoveToANewBackendStopped) {
    int voice = output.OpenVoice("music");
    output.SetVolume(voice, 0.3f);
    output.Play(voice, Tone(10), true);
    auto next = std::make_unique<NullAudioBackend>();
    NullAudioBackend* second = next.get();
    // From here on the test uses second, since null pointed to the backend that was replaced.
    output.Install(std::move(next));
    EXPECT_FALSE(output.IsActive(voice));
    output.Play(voice, Tone(10), true);
    ASSERT_EQ(second->Audible().size(), 1u);
    EXPECT_NEAR(second->Find(second->Audible()[0])->gain, 0.3f, 1e-6f) << "the voice keeps its volume";
}

TEST_F(AudioOutputTest, AVolumeFadeFollowsItsPlayerAndDiesWithIt) {
    GameObject* object = GameObject::Create("Voice");
    auto* player = object->AddComponent<AudioPlayer>();
    player->SetVolume(0);
    TweenVolume(*player, 4, 1).SetEase(Ease::Linear);
    app.RunFor(0.5);
    // The target of 4 is held to 1 before the fade runs: halfway from 0 to 1 is 0.5, while a fade
    // to 4 would be at 2 and already held to 1.
    EXPECT_NEAR(player->Volume(), 0.5f, 0.05f);
    app.RunFor(0.6);
    EXPECT_FLOAT_EQ(player->Volume(), 1) << "the end is held to the volume's range";

    TweenHandle fade = TweenVolume(*player, 0, 1);
    // The finished fade is not counted, so the result is 1.
    EXPECT_EQ(Tweens::KillTarget(*player), 1) << "the player is the fade's target";
    EXPECT_FALSE(fade.IsActive());
    fade = TweenVolume(*player, 0, 1);
    GameObject::Destroy(object);
    // Runs past the fade's one second, so both its steps and its end would fall after the player
    // is gone.
    app.RunFor(1.5);  // the setter must never reach the destroyed player
    EXPECT_FALSE(fade.IsActive());
}
