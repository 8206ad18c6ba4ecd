#pragma once

class ComponentRegistry;

// The UI's components (canvases, rect transforms, graphics, layout and controls), under their class names,
// for templates.
void RegisterUiComponents(ComponentRegistry& registry);
