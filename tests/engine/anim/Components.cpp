#include "tests/support/Components.hpp"

#include "engine/anim/AnimComponents.hpp"

// The models here are authored as templates that name their controllers.
RACER_TEST_COMPONENTS(RegisterAnimComponents);
