#pragma once
#include "engine/tween/TweenHandle.hpp"

class AudioPlayer;

// Fades the player's volume from where it is to `end` (held to 0..1) over `duration` seconds.
// The player is the tween's target, so Tweens::KillTarget(player) cancels the fade and the
// fade stops by itself if the player is destroyed.
TweenHandle TweenVolume(AudioPlayer& player, float end, float duration);
