#pragma once

class ComponentRegistry;

// The renderer's components (cameras, mesh renderers and lights), under their class names, for templates.
void RegisterRenderComponents(ComponentRegistry& registry);
