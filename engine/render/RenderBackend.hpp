#pragma once
#include <memory>
#include <string>

#include "engine/render/Bitmap.hpp"

struct SceneView;
struct UiMesh;
class UiAtlas;

// What one frame drew, for tests, benchmarks and the debug console.
struct FrameStats {
    int meshes = 0;
    int triangles = 0;
    int uiTriangles = 0;
    int uiBatches = 0;
    int glyphs = 0;
};

// Draws a frame: the 3D pass of the scene view, then the UI mesh over it.
class IRenderBackend {
public:
    virtual ~IRenderBackend() = default;
    // False for the null backend: the frame's draw lists are not even built.
    virtual bool Draws() const = 0;
    virtual void Render(const SceneView& scene, const UiMesh& ui, UiAtlas& atlas, int width, int height) = 0;
    // The last rendered frame, rows from the top; empty when the backend keeps no pixels.
    virtual Bitmap ReadPixels() = 0;
    virtual FrameStats LastFrame() const = 0;
};

// Draws nothing: headless clients, servers and tests of everything but pixels.
class NullRenderBackend final : public IRenderBackend {
public:
    bool Draws() const override { return false; }
    void Render(const SceneView&, const UiMesh&, UiAtlas&, int, int) override { ++frames; }
    Bitmap ReadPixels() override { return {}; }
    FrameStats LastFrame() const override { return {}; }
    int frames = 0;
};

// OpenGL 3.3 core (or GLES 3) on the current context; null with a reason when the context
// lacks what it needs. Shaders are written once for both.
std::unique_ptr<IRenderBackend> CreateGlRenderBackend(std::string* error = nullptr);
