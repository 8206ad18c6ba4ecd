/*
 * Gives each physics test its own headless application with an empty root scene, plus helpers to
 * build objects and advance time. Add creates an object and its component, Box builds on Add, and
 * FixedSteps then drives the whole application frame by frame.
 */
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Time.hpp"
#include "engine/physics/Collider.hpp"
#include "engine/physics/Physics.hpp"
#include "engine/physics/RigidBody.hpp"
#include "tests/support/TempDir.hpp"

// A headless application with its root scene; frames are one fixed step of virtual time each.
class PhysicsTest : public ::testing::Test {
protected:
    // The application is built from the directory's path, so dir must stay declared before app; it
    // is also destroyed after it.
    PhysicsTest() : app(PlatformServices::Headless(dir.Path())) {
        // LoadScene(0) needs this builder registered first.
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        scene = SceneManager::LoadScene(0);
    }

    void FixedSteps(int count) {
        for (int i = 0; i < count; ++i) app.RunFrame(Time::FixedDeltaTime());
    }

    // A null scene means the root scene. Position and layer are set before the component is added.
    template <class C>
    C* Add(std::string name, const Vec3& position, int layer = 0, Scene* in = nullptr) {
        GameObject* o = GameObject::Create(std::move(name), in ? *in : *scene);
        o->GetTransform().SetPosition(position);
        o->SetLayer(layer);
        return o->AddComponent<C>();
    }
    // The size is in full edges, whereas OverlapBox takes half edges.
    BoxCollider* Box(std::string name, const Vec3& position, const Vec3& size, int layer = 0) {
        auto* box = Add<BoxCollider>(std::move(name), position, layer);
        box->SetSize(size);
        return box;
    }

    // Sorted, so that comparisons don't depend on the order a query returns.
    static std::vector<std::string> Names(const std::vector<Collider*>& colliders) {
        std::vector<std::string> names;
        for (Collider* c : colliders) names.push_back(c->GetGameObject().Name());
        std::sort(names.begin(), names.end());
        return names;
    }
    // A positive angle turns +x towards -z.
    static Quat AboutY(float degrees) { return glm::angleAxis(glm::radians(degrees), Vec3(0, 1, 0)); }

    TempDir dir;
    Application app;
    Scene* scene = nullptr;
};
