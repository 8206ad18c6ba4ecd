/*
 * Ties the audio player's class to the name it is created by.
 */
#include "engine/audio/AudioComponents.hpp"

#include "engine/audio/AudioAuthoring.hpp"
#include "engine/audio/AudioPlayer.hpp"
#include "engine/core/Authoring.hpp"

void RegisterAudioComponents(ComponentRegistry& registry) { registry.Add<AudioPlayer>("AudioPlayer"); }
