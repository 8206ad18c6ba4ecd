/*
 * Hands the net and runner test component registration functions to RACER_TEST_COMPONENTS.
 */
#include "tests/support/Components.hpp"

#include "engine/net/NetComponents.hpp"
#include "tests/engine/net/RunnerTestSupport.hpp"

RACER_TEST_COMPONENTS(net::RegisterNetComponents, RegisterRunnerTestComponents);
