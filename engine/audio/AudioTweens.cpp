#include "engine/audio/AudioTweens.hpp"

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioPlayer.hpp"
#include "engine/tween/Tweens.hpp"

TweenHandle TweenVolume(AudioPlayer& player, float end, float duration) {
    // The end is held first, so an end past 1 does not make the fade reach full volume early.
    end = std::isnan(end) ? 0.0f : std::clamp(end, 0.0f, 1.0f);
    // The setter runs only while the target lives, so the raw pointer never dangles.
    AudioPlayer* p = &player;
    return Tweens::To<float>(
        player, [p] { return p->Volume(); }, [p](float v) { p->SetVolume(v); }, end, duration);
}
