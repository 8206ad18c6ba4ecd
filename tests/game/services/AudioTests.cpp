/*
 * Runs the Audio component against a backend that makes no sound but can be asked what is audible,
 * and checks volumes, voices, fades and pausing. Each test builds a Game, calls Audio with a key
 * and an id, advances simulated time through the application, then reads the voice records, the
 * mixer or the saved preferences. The audio output and the scene manager are shared by the whole
 * process, so one Game must be gone before the next is built.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/audio/AudioOutput.hpp"
#include "engine/audio/AudioPlayer.hpp"
#include "engine/audio/NullAudioBackend.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Template.hpp"
#include "game/services/Audio.hpp"
#include "tests/support/TempDir.hpp"

namespace {
// The shipped Audio object (two music voices, six sound voices) in a root scene, on a null
// backend that records what plays; preferences live in a data folder that survives restarts.
class Game {
public:
    // The application is built before the body runs. The body then installs the backend and loads
    // the scene before the Audio object is instantiated, because creation already applies the
    // stored volumes to the mixer.
    explicit Game(const TempDir& dir) : app(PlatformServices::Headless(dir.Path())) {
        auto backend = std::make_unique<NullAudioBackend>();
        // The raw pointer is taken before the move, which leaves the local unique_ptr empty.
        null = backend.get();
        AudioOutput::Get().Install(std::move(backend));
        // The output is shared between tests, so its pause state is set here instead of being
        // inherited from whatever ran before.
        AudioOutput::Get().SetPaused(false);
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        SceneManager::LoadScene(0);
        audio = Instantiate(*Assets::Load("audio/Audio"))->GetComponent<Audio>();
    }
    // A destructor body runs before the members are destroyed, so the backend is taken out while
    // app still exists. The null pointer must not be used after this.
    ~Game() { AudioOutput::Get().Install(nullptr); }

    float Attenuation(const char* group) const { return AudioOutput::Get().Mixer().Attenuation(group); }
    // The volume a voice is set to, before its group's gain.
    static float Volume(const Audio::SourceData& s) { return s.src->Volume(); }
    static bool Playing(const Audio::SourceData& s) { return s.src->IsPlaying(); }

    Application app;
    NullAudioBackend* null = nullptr;
    Audio* audio = nullptr;
};

// Member order matters: dir exists before game reads its path, and audio binds to the component
// that game has created. Destruction runs in reverse, so the game ends before its folder object
// does.
class AudioTest : public ::testing::Test {
protected:
    TempDir dir;
    Game game{dir};
    Audio& audio = *game.audio;
};

// Volume is rescaled from 0.0001..1 to 0..1 before the logarithm, so 0.5 becomes 0.4999 / 0.9999 =
// 0.49995, a little under the plain -6.0206 dB.
constexpr float HalfVolumeDecibels = -6.0215f;  // 20 log10(0.4999 / 0.9999)
}  // namespace

TEST_F(AudioTest, FirstLaunchHasBothGroupsAtHalfVolumeAndEveryVoiceFree) {
    EXPECT_EQ(Audio::Instance.Get(), &audio);
    for (const char* g : {"music", "sound"}) {
        EXPECT_FLOAT_EQ(audio.GetVolume(g), 0.5f) << g;
        EXPECT_FALSE(audio.GetMute(g)) << g;
        EXPECT_NEAR(game.Attenuation(g), HalfVolumeDecibels, 1e-3f) << g << " is applied at creation";
    }
    ASSERT_EQ(audio.MusicSources().size(), 2u);
    ASSERT_EQ(audio.SoundSources().size(), 6u);
    EXPECT_EQ(audio.MusicSources()[1].src->GetGameObject().Name(), "Music2") << "voices in child order";
    // Empty key, id 0, not paused and not playing is the state of a voice that was never used or
    // was stopped explicitly.
    for (const auto* pool : {&audio.MusicSources(), &audio.SoundSources()})
        for (const Audio::SourceData& s : *pool) {
            EXPECT_TRUE(s.key.empty() && s.id == 0 && !s.paused);
            EXPECT_FALSE(Game::Playing(s));
        }
}

TEST(AudioVolume, TheLowestVolumesGiveTheMixersFloorAndNeverAnInvalidValue) {
    struct Case {
        float volume, decibels;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The cases around 0.0001 are where the formula breaks down: 0.0001 itself gives log10(0),
    // minus infinity, and 0.00005 gives the logarithm of a negative number. 0.00010001 is valid
    // but comes to about -160 dB, so the result needs a floor as well as the input a check. NaN
    // must end at the floor too, although it compares false with every bound.
    for (const Case& c : {Case{1, 0}, Case{0.5f, HalfVolumeDecibels}, Case{0.001f, -60.915f},
                          Case{0.0001f, -80}, Case{0.00005f, -80}, Case{0.00010001f, -80}, Case{0, -80},
                          Case{-1, -80}, Case{7, 0}, Case{nan, -80}}) {
        float db = Audio::VolumeToDecibels(c.volume);
        EXPECT_TRUE(std::isfinite(db)) << c.volume;
        EXPECT_NEAR(db, c.decibels, 1e-2f) << c.volume;
    }
}

TEST_F(AudioTest, VolumesAreClampedAndMuteSilencesWithoutLosingTheStoredVolume) {
    // Clamping happens before the value is saved: 1.7 is stored as 1, so the preferences hold an
    // in-range volume too.
    audio.SetVolume("sound", 1.7f);
    EXPECT_FLOAT_EQ(Platform::Preferences().GetFloat("sound_volume"), 1);
    EXPECT_FLOAT_EQ(game.Attenuation("sound"), 0);
    audio.SetVolume("sound", -0.3f);
    EXPECT_FLOAT_EQ(audio.GetVolume("sound"), 0);
    EXPECT_FLOAT_EQ(game.Attenuation("sound"), -80) << "volume 0 silences the group";

    audio.SetVolume("music", 0.8f);
    audio.SetMute("music", true);
    EXPECT_TRUE(audio.GetMute("music"));
    EXPECT_EQ(Platform::Preferences().GetInt("music_mute"), 1);
    // While muted, GetVolume reports the effective volume, 0, so a caller that needs the stored
    // 0.8 can't get it from here.
    EXPECT_FLOAT_EQ(audio.GetVolume("music"), 0);
    EXPECT_FLOAT_EQ(Platform::Preferences().GetFloat("music_volume"), 0.8f) << "the stored volume stays";
    EXPECT_FLOAT_EQ(game.Attenuation("music"), -80);
    // The floor counts as true silence: converting -80 dB literally would give a gain of 0.0001,
    // not 0.
    EXPECT_EQ(AudioOutput::Get().Mixer().Gain("music"), 0);

    audio.SetVolume("music", 0.6f);  // changed while muted: stored, still silent
    EXPECT_FLOAT_EQ(game.Attenuation("music"), -80);
    audio.SetMute("music", false);
    EXPECT_FLOAT_EQ(audio.GetVolume("music"), 0.6f);
    EXPECT_EQ(Platform::Preferences().GetInt("music_mute"), 0);
    // Unmuting applies the volume set during the mute: 0.5999 / 0.9999 is about 0.6, or -4.44 dB,
    // not the -1.94 dB that the earlier 0.8 would give.
    EXPECT_NEAR(game.Attenuation("music"), 20 * std::log10((0.6f - 0.0001f) / 0.9999f), 1e-3f);
    EXPECT_NEAR(game.Attenuation("sound"), -80, 1e-6f) << "groups are independent";
}

TEST(AudioPersistence, VolumesAndMutesAreAppliedOnTheNextLaunch) {
    TempDir dir;
    {
        // The inner scope destroys the first game before the second starts. If it outlived that
        // point, its destructor would remove the backend the second game had installed.
        Game first(dir);
        first.audio->SetVolume("music", 0.25f);
        first.audio->SetMute("sound", true);
        first.app.RunFrames(1);
    }
    Game second(dir);
    EXPECT_FLOAT_EQ(second.audio->GetVolume("music"), 0.25f);
    EXPECT_TRUE(second.audio->GetMute("sound"));
    EXPECT_FALSE(second.audio->GetMute("music"));
    // A stored 0.25 comes back as about -12.04 dB, which shows that the mixer was set at start-up
    // and not just the preference read.
    EXPECT_NEAR(second.Attenuation("music"), 20 * std::log10((0.25f - 0.0001f) / 0.9999f), 1e-3f);
    EXPECT_FLOAT_EQ(second.Attenuation("sound"), -80);
    second.audio->SetMute("sound", false);
    EXPECT_FLOAT_EQ(second.audio->GetVolume("sound"), 0.5f) << "the default volume was never overwritten";
}

TEST_F(AudioTest, SoundsTakeTheFirstFreeVoiceAndAreDroppedWhenAllAreBusy) {
    audio.PlaySound("no-such-clip", 1, 1, false);
    EXPECT_TRUE(game.null->Audible().empty()) << "an unknown key plays nothing";

    // The click takes voice 0, the first free one, and its volume of 3 is cut to 1.
    audio.PlaySound("click", 7, 3.0f, false);
    const auto& sounds = audio.SoundSources();
    EXPECT_EQ(sounds[0].key, "click");
    EXPECT_EQ(sounds[0].id, 7);
    EXPECT_FLOAT_EQ(Game::Volume(sounds[0]), 1) << "volume clamped";
    // Ids 1 to 5 land in voices 1 to 5, so voice n holds coin n. The StopSound call for coin 3
    // further down relies on this, and with the click all six voices are now in use.
    for (int id = 1; id <= 5; ++id) audio.PlaySound("coin", id, 0.5f, true);
    audio.PlaySound("gem", 9, 1, false);
    EXPECT_EQ(game.null->Audible().size(), 6u);
    for (const auto& s : sounds) EXPECT_NE(s.key, "gem") << "every voice was busy";

    audio.StopSound("coin", 99);  // no such play
    audio.StopSound("click", 1);  // the key matches, the id does not
    EXPECT_EQ(game.null->Audible().size(), 6u);

    // Ending by itself does not clear a voice's record, so an empty key can't be the test for a
    // free voice. The next gem reuses voice 0 while "click" is still written there.
    game.app.RunFor(0.2);  // the click is a few hundredths of a second long
    EXPECT_FALSE(Game::Playing(sounds[0]));
    EXPECT_EQ(sounds[0].key, "click") << "a voice that finished keeps its last key and id";
    audio.PlaySound("gem", 9, 1, false);
    EXPECT_EQ(sounds[0].key, "gem") << "and is taken again";

    audio.StopSound("coin", 3);
    EXPECT_TRUE(sounds[3].key.empty() && sounds[3].id == 0);
    EXPECT_FALSE(Game::Playing(sounds[3]));
    // The neighbours share the key "coin" and differ just by id, so stopping by key alone would
    // have silenced them.
    EXPECT_TRUE(Game::Playing(sounds[2]) && Game::Playing(sounds[4]));
}

TEST_F(AudioTest, MusicFadesInAndStoppingWithAFadeFreesTheVoiceAfterIt) {
    // The last argument is the fade in seconds, and the third is the volume the fade ends at.
    audio.PlayMusic("ingame", 1, 1, true, 1);
    const auto& music = audio.MusicSources();
    EXPECT_TRUE(Game::Playing(music[0]));
    EXPECT_FLOAT_EQ(Game::Volume(music[0]), 0) << "a fade in starts silent";
    game.app.RunFor(0.5);
    // The bounds are wide on purpose: a linear fade would be near 0.5 here, but the test does not
    // fix the curve.
    EXPECT_GT(Game::Volume(music[0]), 0.2f);
    EXPECT_LT(Game::Volume(music[0]), 1);
    game.app.RunFor(0.6);
    EXPECT_FLOAT_EQ(Game::Volume(music[0]), 1);

    audio.PlayMusic("ingame", 2, 0.7f, true, 0);
    EXPECT_FLOAT_EQ(Game::Volume(music[1]), 0.7f) << "no fade: the volume at once";
    audio.PlayMusic("ingame", 3, 1, true, 0);
    EXPECT_NE(music[0].id, 3);
    EXPECT_NE(music[1].id, 3) << "with every music voice busy it is ignored";

    // The fade lasts 1 second. The checks after 0.9 seconds see it still running, and the further
    // 0.2 seconds below carry it past its end.
    audio.StopMusic("ingame", 1, 1);
    game.app.RunFor(0.9);
    EXPECT_TRUE(Game::Playing(music[0])) << "still fading out";
    EXPECT_EQ(music[0].key, "ingame");
    EXPECT_LT(Game::Volume(music[0]), 0.5f);
    audio.StopMusic("ingame", 2, 0);
    EXPECT_FALSE(Game::Playing(music[1])) << "no fade: stopped at once";
    audio.PlayMusic("ingame", 4, 1, true, 0);
    EXPECT_EQ(music[1].id, 4) << "a voice fading out is not free";

    game.app.RunFor(0.2);
    EXPECT_FALSE(Game::Playing(music[0]));
    EXPECT_TRUE(music[0].key.empty());
    EXPECT_EQ(music[0].id, 0);
    audio.PlayMusic("ingame", 5, 1, true, 0);
    EXPECT_EQ(music[0].id, 5) << "freed after the fade";
    // The fade out left this voice near silence, so a play without a fade has to set the volume
    // again.
    EXPECT_FLOAT_EQ(Game::Volume(music[0]), 1);
}

TEST_F(AudioTest, ANewFadeCancelsTheOneRunningOnTheVoice) {
    const auto& music = audio.MusicSources();
    // The 2 second fade is interrupted at 0.5, leaving 1.5 seconds. Running 3 more seconds would
    // let a surviving fade reach 1 and overwrite the 0.2.
    audio.PlayMusic("ingame", 1, 1, true, 2);
    game.app.RunFor(0.5);
    audio.SetMusicVolume("ingame", 1, 0.2f, 0);
    EXPECT_FLOAT_EQ(Game::Volume(music[0]), 0.2f);
    game.app.RunFor(3);
    EXPECT_FLOAT_EQ(Game::Volume(music[0]), 0.2f) << "the fade in no longer runs";

    audio.SetMusicVolume("ingame", 1, 5, 1);
    game.app.RunFor(1.1);
    EXPECT_FLOAT_EQ(Game::Volume(music[0]), 1) << "faded to the clamped volume";

    audio.StopMusic("ingame", 1, 1);
    // Half of the 1 second fade out has passed when the volume is set, and the following second
    // runs beyond the point where it would have stopped the voice.
    game.app.RunFor(0.5);
    audio.SetMusicVolume("ingame", 1, 0.8f, 0);  // takes the voice back from its fade out
    game.app.RunFor(1);
    EXPECT_TRUE(Game::Playing(music[0])) << "the cancelled fade out never freed the voice";
    EXPECT_FLOAT_EQ(Game::Volume(music[0]), 0.8f);
    audio.SetMusicVolume("ingame", 2, 0.1f, 0);  // another id
    EXPECT_FLOAT_EQ(Game::Volume(music[0]), 0.8f);
}

TEST_F(AudioTest, PauseResumeAndStopCoverEveryVoice) {
    const auto& music = audio.MusicSources();
    const auto& sounds = audio.SoundSources();
    audio.PlayMusic("ingame", 1, 1, true, 0);
    audio.PlaySound("coin", 1, 1, true);
    audio.PlaySound("coin", 2, 1, true);
    audio.Pause();
    EXPECT_TRUE(game.null->Audible().empty());
    EXPECT_TRUE(music[0].paused && sounds[0].paused && sounds[1].paused);
    EXPECT_FALSE(sounds[2].paused) << "a free voice is not paused";
    // Pause acts on the voices in use at that moment, so a sound started afterwards still plays,
    // on the next free voice.
    audio.PlaySound("click", 3, 1, false);
    EXPECT_EQ(sounds[2].id, 3) << "paused voices are not free";
    game.app.RunFor(0.3);

    audio.Resume();
    EXPECT_FALSE(music[0].paused || sounds[0].paused);
    EXPECT_TRUE(Game::Playing(music[0]) && Game::Playing(sounds[1]));
    // The click ended during the 0.3 seconds, leaving the music and two coins: three audible
    // voices, not four.
    EXPECT_EQ(game.null->Audible().size(), 3u);

    // Stop has to cancel this fade as well as clear the voice, since the next PlayMusic takes the
    // same voice and 1.5 seconds outlast the fade.
    audio.StopMusic("ingame", 1, 1);
    audio.Stop();
    EXPECT_TRUE(game.null->Audible().empty());
    for (const auto* pool : {&music, &sounds})
        for (const Audio::SourceData& s : *pool) EXPECT_TRUE(s.key.empty() && s.id == 0 && !s.paused);
    audio.PlayMusic("ingame", 2, 0.4f, true, 0);
    game.app.RunFor(1.5);
    EXPECT_TRUE(Game::Playing(music[0])) << "Stop cancelled the fade out, which would have stopped this";
    EXPECT_FLOAT_EQ(Game::Volume(music[0]), 0.4f);
}

TEST_F(AudioTest, TheApplicationGoingToTheBackgroundPausesTheOutputAndQuittingStops) {
    audio.PlayMusic("ingame", 1, 1, true, 0);
    audio.PlaySound("click", 1, 1, false);
    // This pause acts on the whole output and leaves each voice's paused flag alone, so a pause by
    // the game and one by the system stay separate.
    game.app.SetPaused(true);
    EXPECT_TRUE(AudioOutput::Get().Paused());
    EXPECT_TRUE(game.null->Audible().empty());
    // Ten seconds is far longer than the click, so finding it audible afterwards means that
    // playback stood still.
    game.app.RunFor(10);
    EXPECT_FALSE(audio.MusicSources()[0].paused) << "the game did not pause it";
    game.app.SetPaused(false);
    EXPECT_EQ(game.null->Audible().size(), 2u) << "the click resumes where it was";

    game.app.Quit();
    EXPECT_TRUE(game.null->Audible().empty());
    EXPECT_TRUE(audio.MusicSources()[0].key.empty());
}
