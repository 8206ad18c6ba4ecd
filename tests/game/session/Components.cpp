/*
 * Hands four registration functions to one macro, so templates in these tests can name components
 * such as Tally.
 */
#include "tests/support/Components.hpp"

#include "engine/net/NetComponents.hpp"
#include "game/GameComponents.hpp"
#include "tests/engine/net/RunnerTestSupport.hpp"
#include "tests/game/session/SessionFixture.hpp"

RACER_TEST_COMPONENTS(net::RegisterNetComponents, RegisterRunnerTestComponents, RegisterGameComponents,
                      RegisterSessionTestComponents);
