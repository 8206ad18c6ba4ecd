#include "tests/support/Components.hpp"

#include "engine/anim/AnimComponents.hpp"
#include "engine/audio/AudioComponents.hpp"
#include "engine/net/NetComponents.hpp"
#include "engine/physics/PhysicsComponents.hpp"
#include "engine/render/RenderComponents.hpp"
#include "engine/ui/UiComponents.hpp"
#include "game/GameComponents.hpp"

// The game's scenes and forms name the engine's and the game's components; the race session's
// templates (the course pieces, the runners) carry colliders and rigid bodies.
RACER_TEST_COMPONENTS(RegisterUiComponents, RegisterRenderComponents, RegisterAudioComponents,
                      RegisterAnimComponents, RegisterPhysicsComponents, net::RegisterNetComponents,
                      RegisterGameComponents);
