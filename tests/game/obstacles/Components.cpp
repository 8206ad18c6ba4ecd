/*
 * Hands the component registrations of the engine, the game and the test fixtures to one macro, so
 * the obstacle tests can look up components of all these kinds on the pieces they load.
 */
#include "tests/support/Components.hpp"

#include "engine/anim/AnimComponents.hpp"
#include "engine/net/NetComponents.hpp"
#include "engine/physics/PhysicsComponents.hpp"
#include "engine/render/RenderComponents.hpp"
#include "engine/ui/UiComponents.hpp"
#include "game/GameComponents.hpp"
#include "tests/engine/net/RunnerTestSupport.hpp"
#include "tests/game/race/RaceFixture.hpp"

RACER_TEST_COMPONENTS(RegisterUiComponents, RegisterRenderComponents, RegisterAnimComponents,
                      RegisterPhysicsComponents, net::RegisterNetComponents, RegisterRunnerTestComponents,
                      RegisterGameComponents, RegisterRaceTestComponents);
