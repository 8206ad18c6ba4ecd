#include "tests/support/Components.hpp"

#include "engine/ui/UiComponents.hpp"

// The canvases and controls here are built from templates.
RACER_TEST_COMPONENTS(RegisterUiComponents);
