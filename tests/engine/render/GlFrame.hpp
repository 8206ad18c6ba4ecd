/*
 * Runs a full application with the GL renderer on the shared window and reads back the pixels of a
 * frame. A test asserts Ready(), builds its scene with the camera, mesh and canvas helpers, then
 * calls Frame and compares colours. Screen coordinates count from the bottom left, while the
 * captured bitmap has its top row first, so the pixel helpers flip y.
 */
#pragma once
// A real window and GL renderer for tests of what reaches the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/input/Input.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/Graphics.hpp"
#include "engine/render/MeshRenderer.hpp"
#include "engine/ui/Canvas.hpp"
#include "engine/ui/PointerEvents.hpp"
#include "engine/ui/RectTransform.hpp"
#include "tests/engine/platform/SharedWindow.hpp"

inline const Color Sky{0.5692418f, 0.8695784f, 0.9811321f, 1};

// Compares each channel by itself and ignores alpha. The default of 0.03 is about 7 steps out of
// 255.
inline bool Near(Color a, Color b, float tolerance = 0.03f) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

class GlFrame : public ::testing::Test {
protected:
    GlFrame() {
        std::string error;
        window = SharedWindow(error);
        if (!window) {
            ADD_FAILURE() << "no offscreen GL window: " << error;
            return;
        }
        app = StartWindowApplication(*window);
        PointerEvents::ListenToInput();
        // A missing backend does not stop the constructor; Ready() then reports it, as it also
        // asks for Graphics::Backend().
        auto backend = CreateGlRenderBackend(&error);
        EXPECT_TRUE(backend) << error;
        Graphics::Install(std::move(backend), window);
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        SceneManager::LoadScene(0);
    }
    // Ends the application but leaves the window open for the next test.
    ~GlFrame() override { app.reset(); }
    bool Ready() const { return window && app && Graphics::Backend(); }

    Camera* SkyCamera() {
        auto* camera = GameObject::Create("Camera")->AddComponent<Camera>();
        camera->SetBackgroundColor(Sky);
        camera->GetTransform().SetPosition({0, 0, -5});
        return camera;
    }
    // The object takes the mesh's name. Inside this method Mesh:: still means the class, since a
    // name before :: is never looked up as a function.
    MeshRenderer* Mesh(const char* mesh, Vec3 at, Color color) {
        auto* r = GameObject::Create(mesh)->AddComponent<MeshRenderer>();
        r->SetMesh(Mesh::Find(mesh));
        r->GetMaterial().color = color;
        r->GetTransform().SetPosition(at);
        return r;
    }
    // UI elements in canvas units (the canvas is 1080 x 1920; the screen 540 x 960 pixels).
    GameObject* Element(const char* name, GameObject* parent, Vec2 centre, Vec2 size) {
        GameObject* o = GameObject::Create(name, parent);
        auto* rect = o->AddComponent<RectTransform>();
        // Without a parent the centre and size are ignored, as for the canvas that MakeCanvas
        // creates.
        if (parent) {
            rect->SetAnchoredPosition(centre);
            rect->SetSizeDelta(size);
        }
        return o;
    }
    GameObject* MakeCanvas() {
        GameObject* canvas = Element("Canvas", nullptr, {}, {});
        canvas->AddComponent<Canvas>();
        return canvas;
    }
    // Runs one whole frame first, so changes made since the last one are in the picture.
    Bitmap Frame() {
        app->RunFrame();
        return Graphics::Capture();
    }
    // Pixels in a screen rectangle (pixels, origin bottom left) that differ from a colour.
    static int CountUnlike(const Bitmap& b, Rect r, Color colour) {
        int count = 0;
        // Row 0 on screen is the bitmap's last: with a height of 960, y = 0 reads row 959. The
        // tolerance of 0.1 is wider than Near's default.
        for (int y = int(r.yMin()); y < int(r.yMax()); ++y)
            for (int x = int(r.xMin()); x < int(r.xMax()); ++x)
                count += !Near(b.Get(x, b.height - 1 - y), colour, 0.1f);
        return count;
    }
    static Color At(const Bitmap& b, int x, int y) { return b.Get(x, b.height - 1 - y); }

    Window* window = nullptr;
    std::unique_ptr<Application> app;
};
