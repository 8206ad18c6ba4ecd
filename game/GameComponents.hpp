#pragma once

class ComponentRegistry;

// The game's own components: the managers, the hub, the audio service, the UI and its forms, under their
// class names, for templates.
void RegisterGameComponents(ComponentRegistry& registry);
