#pragma once
#include <boost/describe/class.hpp>
#include <glm/mat4x4.hpp>

#include "engine/core/Component.hpp"
#include "engine/math/Math.hpp"

// A view into the 3D world. The main camera is the first enabled camera of an active object;
// the renderer clears to its background colour and draws the meshes between its clip planes.
class Camera final : public Behaviour {
public:
    static Camera* Main();
    ~Camera() override;

    const Color& BackgroundColor() const { return _backgroundColor; }
    void SetBackgroundColor(const Color& c) { _backgroundColor = c; }
    // Vertical field of view in degrees.
    float FieldOfView() const { return _fieldOfView; }
    void SetFieldOfView(float degrees) { _fieldOfView = degrees; }
    float NearClipPlane() const { return _nearClipPlane; }
    void SetNearClipPlane(float d) { _nearClipPlane = d; }
    float FarClipPlane() const { return _farClipPlane; }
    void SetFarClipPlane(float d) { _farClipPlane = d; }

    // World to view (the view looks down -z, as GL expects) and view to clip space.
    glm::mat4 ViewMatrix() const;
    glm::mat4 ProjectionMatrix(float aspect) const;
    // A world point to screen pixels (origin bottom left) and its distance in front of the camera.
    Vec3 WorldToScreenPoint(const Vec3& world, float width, float height) const;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    Color _backgroundColor{0.19f, 0.3f, 0.47f, 1};
    float _fieldOfView = 60;
    float _nearClipPlane = 0.3f;
    float _farClipPlane = 1000;

    BOOST_DESCRIBE_CLASS(Camera, (), (), (), (_backgroundColor, _fieldOfView, _nearClipPlane, _farClipPlane))
};
