#include "tests/support/Components.hpp"

#include "engine/anim/AnimComponents.hpp"
#include "engine/net/NetComponents.hpp"
#include "engine/physics/PhysicsComponents.hpp"
#include "engine/render/RenderComponents.hpp"
#include "game/GameComponents.hpp"

// The runner's model names the renderer's and the animator's components; the synced templates the
// session's and the game's.
RACER_TEST_COMPONENTS(RegisterRenderComponents, RegisterAnimComponents, RegisterPhysicsComponents,
                      net::RegisterNetComponents, RegisterGameComponents);
