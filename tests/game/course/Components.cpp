#include "apps/racer/Components.hpp"

#include "tests/support/Components.hpp"

// The pieces and the race scene name the game's components, the colliders and the renderers.
RACER_TEST_COMPONENTS(RegisterRacerComponents);
