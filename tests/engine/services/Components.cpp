#include "tests/support/Components.hpp"

#include "engine/ui/UiComponents.hpp"

// The test store's dialog is a template of interface elements.
RACER_TEST_COMPONENTS(RegisterUiComponents);
