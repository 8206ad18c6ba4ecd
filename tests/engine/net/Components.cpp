/*
 * Gives the test program the net components and the runner tests' own.
 */
#include "tests/support/Components.hpp"

#include "RunnerTestSupport.hpp"
#include "engine/net/NetComponents.hpp"

RACER_TEST_COMPONENTS(net::RegisterNetComponents, RegisterRunnerTestComponents);
