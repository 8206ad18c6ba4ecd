#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Template.hpp"
#include "engine/ui/Canvas.hpp"
#include "engine/ui/RectTransform.hpp"
#include "tests/support/TempDir.hpp"

// A headless application on a 540 x 960 screen with a canvas authored for 1080 x 1920, so one
// canvas unit is half a screen pixel.
class UiTest : public ::testing::Test {
protected:
    UiTest() : app(PlatformServices::Headless(dir.Path())) {
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        SceneManager::LoadScene(0);
        canvasObject = GameObject::Create("Canvas");
        canvasObject->AddComponent<RectTransform>();
        canvas = canvasObject->AddComponent<Canvas>();
    }

    // An element at a rectangle measured from the parent's lower-left corner, pivot at its centre.
    GameObject* Element(std::string name, GameObject* parent, Rect inParent) {
        GameObject* o = GameObject::Create(std::move(name), parent);
        RectTransform* rt = o->AddComponent<RectTransform>();
        rt->SetAnchors({0, 0}, {0, 0});
        Rect parentRect = parent->GetComponent<RectTransform>()->GetRect();
        inParent.x += parentRect.x;
        inParent.y += parentRect.y;
        rt->PlaceInParent(inParent);
        return o;
    }
    // An element stretched over its parent.
    GameObject* Stretched(std::string name, GameObject* parent) {
        GameObject* o = GameObject::Create(std::move(name), parent);
        RectTransform* rt = o->AddComponent<RectTransform>();
        rt->SetAnchors({0, 0}, {1, 1});
        rt->SetSizeDelta({0, 0});
        return o;
    }
    GameObject* FromJson(std::string_view json, GameObject* parent) {
        return Instantiate(*Assets::Parse("tests/ui", json), parent);
    }
    // Canvas units to screen pixels on this screen.
    static Vec2 Screen(Vec2 canvasPoint) { return canvasPoint * 0.5f; }

    TempDir dir;
    Application app;
    GameObject* canvasObject = nullptr;
    Canvas* canvas = nullptr;
};
