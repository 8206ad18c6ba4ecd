#pragma once
#include <glm/mat4x4.hpp>
#include <vector>

#include "engine/math/Math.hpp"

class Camera;
class Mesh;
struct Material;

// One mesh to draw this frame, with everything the backend needs; the pointers stay valid
// until the frame's render stage ends.
struct DrawCommand {
    const Mesh* mesh = nullptr;
    const Material* material = nullptr;
    glm::mat4 model{1};
    float viewDepth = 0;  // distance of the mesh's centre in front of the camera
};

struct LightSetup {
    Vec3 direction{0, -1, 0};  // the way the light travels, normalised
    Color color = Color::White();
    float intensity = 1;
    Color ambient{0.45f, 0.45f, 0.5f, 1};
};

// What the 3D pass draws: the main camera's clear colour and matrices, the sun, the opaque
// meshes front to back and the see-through ones back to front.
struct SceneView {
    bool hasCamera = false;
    Color background = Color::Black();
    glm::mat4 view{1};
    glm::mat4 projection{1};
    Vec3 cameraPosition{0, 0, 0};
    LightSetup light;
    std::vector<DrawCommand> opaque;
    std::vector<DrawCommand> transparent;
    int culled = 0;
};

// The view of the main camera for a screen of the given aspect (width / height); without a
// camera the view is empty and the screen is cleared to black.
SceneView BuildSceneView(float aspect);
SceneView BuildSceneView(const Camera& camera, float aspect);
