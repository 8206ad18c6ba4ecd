#include "tests/support/Components.hpp"

#include "engine/audio/AudioComponents.hpp"

// The players here are authored as templates.
RACER_TEST_COMPONENTS(RegisterAudioComponents);
