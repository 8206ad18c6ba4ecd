#include "engine/render/RenderComponents.hpp"

#include "engine/core/Authoring.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/MeshRenderer.hpp"

// A mesh is authored by name and resolved while the template is read, so a typo fails at load
// with the file and the key.
void BindValue(MeshRenderer::MeshRef& out, const boost::json::value& v, BindContext& c) {
    std::string error;
    out.mesh = Mesh::Find(BindString(v, c), &error);
    if (!out.mesh) c.Fail(error);
}

void RegisterRenderComponents(ComponentRegistry& registry) {
    registry.Add<Camera>("Camera");
    registry.Add<MeshRenderer>("MeshRenderer");
    registry.Add<DirectionalLight>("DirectionalLight");
}
