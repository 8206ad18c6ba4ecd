/*
 * Keeps one process-wide list of enabled mesh renderers and one of enabled lights, as raw pointers
 * that do not own. Components join in OnEnable and leave in OnDisable or, at the latest, in their
 * destructor, so no destroyed component stays listed.
 */
#include "engine/render/MeshRenderer.hpp"

#include <algorithm>
#include <vector>

#include "engine/core/GameObject.hpp"

namespace {
std::vector<MeshRenderer*>& Renderers() {
    static std::vector<MeshRenderer*> renderers;
    return renderers;
}
std::vector<DirectionalLight*>& Lights() {
    static std::vector<DirectionalLight*> lights;
    return lights;
}
template <class T>
void AddOnce(std::vector<T*>& list, T* item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}
}  // namespace

const std::vector<MeshRenderer*>& MeshRenderer::All() { return Renderers(); }
void MeshRenderer::OnEnable() { AddOnce(Renderers(), this); }
void MeshRenderer::OnDisable() { std::erase(Renderers(), this); }
MeshRenderer::~MeshRenderer() { std::erase(Renderers(), this); }

// Lights queue in enabling order, so turning the front one off and on again sends it to the back.
DirectionalLight* DirectionalLight::Main() { return Lights().empty() ? nullptr : Lights().front(); }
void DirectionalLight::OnEnable() { AddOnce(Lights(), this); }
void DirectionalLight::OnDisable() { std::erase(Lights(), this); }
DirectionalLight::~DirectionalLight() { std::erase(Lights(), this); }
