#pragma once

class ComponentRegistry;

// The animation components (the animator), under their class names, for templates.
void RegisterAnimComponents(ComponentRegistry& registry);
