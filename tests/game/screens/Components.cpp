#include "tests/support/Components.hpp"

#include "engine/anim/AnimComponents.hpp"
#include "engine/audio/AudioComponents.hpp"
#include "engine/net/NetComponents.hpp"
#include "engine/render/RenderComponents.hpp"
#include "engine/ui/UiComponents.hpp"
#include "game/GameComponents.hpp"

// The game's scenes and forms name the engine's and the game's components.
RACER_TEST_COMPONENTS(RegisterUiComponents, RegisterRenderComponents, RegisterAudioComponents,
                      RegisterAnimComponents, net::RegisterNetComponents, RegisterGameComponents);
