/*
 * Keeps a list of enabled cameras and works out view, projection and screen positions. OnEnable
 * appends and OnDisable removes, so a camera switched off and on again goes behind the others when
 * Main looks for the first.
 */
#include "engine/render/Camera.hpp"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>
#include <vector>

#include "engine/core/GameObject.hpp"

namespace {
std::vector<Camera*>& Cameras() {
    static std::vector<Camera*> cameras;
    return cameras;
}
}  // namespace

Camera* Camera::Main() {
    for (Camera* c : Cameras())
        if (c->IsActiveAndEnabled()) return c;
    return nullptr;
}

void Camera::OnEnable() {
    auto& all = Cameras();
    if (std::find(all.begin(), all.end(), this) == all.end()) all.push_back(this);
}

void Camera::OnDisable() { std::erase(Cameras(), this); }
// Also here, so that Main cannot meet a pointer to a destroyed camera.
Camera::~Camera() { std::erase(Cameras(), this); }

glm::mat4 Camera::ViewMatrix() const {
    const Transform& t = GetTransform();
    glm::mat4 world = glm::translate(glm::mat4(1), t.Position()) * glm::mat4_cast(t.Rotation());
    // Our world looks down +z; GL's view space looks down -z.
    return glm::scale(glm::mat4(1), Vec3(1, 1, -1)) * glm::inverse(world);
}

glm::mat4 Camera::ProjectionMatrix(float aspect) const {
    // The limits keep the matrix finite: a near plane of 0 becomes 0.0001, and far ends up beyond
    // near.
    float nearPlane = std::max(_nearClipPlane, 1e-4f);
    float farPlane = std::max(_farClipPlane, nearPlane * 1.001f);
    float fov = std::clamp(_fieldOfView, 1.0f, 179.0f);
    return glm::perspective(fov * math::Deg2Rad, std::max(aspect, 1e-4f), nearPlane, farPlane);
}

Vec3 Camera::WorldToScreenPoint(const Vec3& world, float width, float height) const {
    glm::mat4 view = ViewMatrix();
    Vec4 eye = view * Vec4(world, 1);
    Vec4 clip = ProjectionMatrix(width / height) * eye;
    // A point level with the camera has w near 0 and no place on screen. For points behind it, the
    // returned z is negative.
    if (std::abs(clip.w) < 1e-9f) return {0, 0, -eye.z};
    Vec3 ndc = Vec3(clip) / clip.w;
    return {(ndc.x + 1) * 0.5f * width, (ndc.y + 1) * 0.5f * height, -eye.z};
}
