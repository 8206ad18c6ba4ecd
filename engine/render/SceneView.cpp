/*
 * Turns the enabled mesh renderers into sorted draw lists for one frame. The camera supplies the
 * matrices, their product gives six world-space planes, and meshes whose bounding sphere lies
 * wholly outside one plane are counted as culled. The rest are split by transparency and sorted by
 * depth. Without a main camera only the light is filled in.
 */
#include "engine/render/SceneView.hpp"

#include <algorithm>
#include <array>

#include "engine/core/GameObject.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/MeshRenderer.hpp"

namespace {
// The six planes of the view volume from the combined matrix, each as (normal, distance) with
// the normal pointing inside.
std::array<Vec4, 6> FrustumPlanes(const glm::mat4& m) {
    // glm stores columns, so after the transpose t[i] is row i of the matrix. A point is inside
    // when -w <= x <= w, which gives row 3 plus or minus row 0, and likewise for y and z.
    glm::mat4 t = glm::transpose(m);
    std::array<Vec4, 6> planes = {t[3] + t[0], t[3] - t[0], t[3] + t[1],
                                  t[3] - t[1], t[3] + t[2], t[3] - t[2]};
    // Dividing the distance by the normal's length too makes dot + w a true world distance,
    // comparable with a radius.
    for (auto& p : planes) p /= glm::length(Vec3(p));
    return planes;
}

LightSetup Sun() {
    LightSetup light;
    if (DirectionalLight* sun = DirectionalLight::Main()) {
        light.direction = glm::normalize(sun->GetTransform().Forward());
        light.color = sun->color;
        light.intensity = sun->intensity;
        light.ambient = sun->ambient;
    } else {
        // Late morning from behind the viewer's left shoulder.
        light.direction = glm::normalize(math::Euler({50, 30, 0}) * Vec3(0, 0, 1));
    }
    return light;
}
}  // namespace

SceneView BuildSceneView(float aspect) {
    if (Camera* camera = Camera::Main()) return BuildSceneView(*camera, aspect);
    SceneView none;
    none.light = Sun();
    return none;
}

SceneView BuildSceneView(const Camera& camera, float aspect) {
    SceneView v;
    v.hasCamera = true;
    v.background = camera.BackgroundColor();
    v.view = camera.ViewMatrix();
    v.projection = camera.ProjectionMatrix(aspect);
    v.cameraPosition = camera.GetTransform().Position();
    v.light = Sun();
    const auto planes = FrustumPlanes(v.projection * v.view);
    for (MeshRenderer* r : MeshRenderer::All()) {
        const Mesh* mesh = r->GetMesh().get();
        if (!mesh || mesh->indices.empty() || !r->IsActiveAndEnabled()) continue;
        const Material& material = r->GetMaterial();
        if (material.color.a <= 0) continue;
        glm::mat4 model = r->GetTransform().LocalToWorldMatrix();
        Vec3 centre = Vec3(model * Vec4(mesh->BoundsCenter(), 1));
        Vec3 scale = r->GetTransform().LossyScale();
        // The largest axis keeps the sphere around an unevenly scaled mesh, and abs handles
        // mirroring: scale (1, -3, 2) triples the radius.
        float radius =
            mesh->BoundsRadius() * std::max({std::abs(scale.x), std::abs(scale.y), std::abs(scale.z)});
        bool outside = false;
        for (const auto& p : planes) outside |= glm::dot(Vec3(p), centre) + p.w < -radius;
        if (outside) {
            ++v.culled;
            continue;
        }
        // The camera looks down -z in view space, so the sign is flipped to make depth grow ahead
        // of it.
        float depth = -(v.view * Vec4(centre, 1)).z;
        (material.IsTransparent() ? v.transparent : v.opaque).push_back({mesh, &material, model, depth});
    }
    auto nearFirst = [](const DrawCommand& a, const DrawCommand& b) { return a.viewDepth < b.viewDepth; };
    std::stable_sort(v.opaque.begin(), v.opaque.end(), nearFirst);
    // Blending needs what lies behind to be drawn already, so the farthest goes first; equal
    // depths keep the enabling order.
    std::stable_sort(v.transparent.begin(), v.transparent.end(),
                     [](const DrawCommand& a, const DrawCommand& b) { return a.viewDepth > b.viewDepth; });
    return v;
}
