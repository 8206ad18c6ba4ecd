#pragma once

// Registers the component types of every library the game is made of, so the scenes and
// templates can name them; called once at start, before the first scene loads.
void RegisterRacerComponents();
