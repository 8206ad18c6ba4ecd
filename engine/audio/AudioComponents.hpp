#pragma once

class ComponentRegistry;

// The audio player component, under their class names, for templates.
void RegisterAudioComponents(ComponentRegistry& registry);
