/*
 * Resolves a scripted click into a pointer press and release at a button's centre, or into the
 * first reason it can't happen, and reads visibility, opacity and text. The path overload of Click
 * finds the element and hands over to the other one, which runs its checks in a fixed order before
 * it touches the pointer. The readers go straight to FadeGroup and Label and change nothing.
 */
#include "engine/ui/UiQuery.hpp"

#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Canvas.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/Label.hpp"
#include "engine/ui/PointerEvents.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiWalk.hpp"

const char* ToString(ClickResult result) {
    switch (result) {
        case ClickResult::Clicked:
            return "clicked";
        case ClickResult::NotFound:
            return "no element at the path";
        case ClickResult::NotAButton:
            return "the element has no button";
        case ClickResult::Inactive:
            return "the element is not active";
        case ClickResult::NotInteractable:
            return "the button is not interactable";
        case ClickResult::Covered:
            return "something else is on top of the button";
        case ClickResult::OffScreen:
            return "the button's centre is off the screen";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "?";
}

ClickResult UiQuery::Click(GameObject& root, std::string_view path) {
    GameObject* element = root.Find(path);
    return element ? Click(*element) : ClickResult::NotFound;
}

ClickResult UiQuery::Click(GameObject& element) {
    Button* button = element.GetComponent<Button>();
    if (!button) return ClickResult::NotAButton;
    if (!element.ActiveInHierarchy()) return ClickResult::Inactive;
    if (!button->IsInteractable()) return ClickResult::NotInteractable;
    Rect bounds;
    // An element without a RectTransform has no centre to press, and is reported as Covered too.
    if (!ScreenBounds(element, bounds)) return ClickResult::Covered;
    Vec2 centre = bounds.center();
    if (Canvas* canvas = Canvas::Of(element)) {
        canvas->UpdateScale();
        Vec2 screen = canvas->Size() * canvas->ScaleFactor();
        // A centre exactly on the edge counts as on screen. With a canvas size of 800 by 600 and a
        // scale of 2, x may run from 0 to 1600.
        if (centre.x < 0 || centre.y < 0 || centre.x > screen.x || centre.y > screen.y)
            return ClickResult::OffScreen;
    }
    // The hit test must return this very button, so a different button on top also gives Covered.
    if (PointerEvents::Raycast(centre).button != button) return ClickResult::Covered;
    PointerEvents::Press(centre);
    PointerEvents::Release(centre);
    return ClickResult::Clicked;
}

bool UiQuery::IsVisible(const GameObject& element) {
    return element.ActiveInHierarchy() && FadeGroup::EffectiveAlpha(element) > 0;
}

float UiQuery::Opacity(const GameObject& element) { return FadeGroup::EffectiveAlpha(element); }

std::string UiQuery::Text(const GameObject& element) {
    Label* label = element.GetComponent<Label>();
    return label ? label->Text() : std::string();
}
