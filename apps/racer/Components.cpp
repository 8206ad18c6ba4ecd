/*
 * Fills a component registry with the types of the UI, render, audio, animation, physics, net and
 * game libraries, each through its own registration function. The overload without arguments does
 * the same for the global registry.
 */
#include "apps/racer/Components.hpp"

#include "engine/anim/AnimComponents.hpp"
#include "engine/audio/AudioComponents.hpp"
#include "engine/core/Authoring.hpp"
#include "engine/net/NetComponents.hpp"
#include "engine/physics/PhysicsComponents.hpp"
#include "engine/render/RenderComponents.hpp"
#include "engine/ui/UiComponents.hpp"
#include "game/GameComponents.hpp"

void RegisterRacerComponents(ComponentRegistry& registry) {
    RegisterUiComponents(registry);
    RegisterRenderComponents(registry);
    RegisterAudioComponents(registry);
    RegisterAnimComponents(registry);
    RegisterPhysicsComponents(registry);
    net::RegisterNetComponents(registry);
    RegisterGameComponents(registry);
}

void RegisterRacerComponents() { RegisterRacerComponents(ComponentRegistry::Global()); }
