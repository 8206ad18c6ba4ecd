#pragma once

class ComponentRegistry;

// Registers the component types of every library the game is made of, so the scenes and
// templates can name them; racer calls it once at start, before the first scene loads.
void RegisterRacerComponents(ComponentRegistry& registry);
void RegisterRacerComponents();
