#include "tests/support/Components.hpp"

#include "engine/render/RenderComponents.hpp"
#include "engine/ui/UiComponents.hpp"

// The scenes drawn here name the UI's and the renderer's components.
RACER_TEST_COMPONENTS(RegisterUiComponents, RegisterRenderComponents);
