/*
 * Turns pointer events into button clicks, scrollbar values and scrolling. Press finds what lies
 * under the pointer and records it in one shared press state; Move acts on that record without
 * looking again, so a drag continues outside the element. Release looks a second time and clicks
 * only if it finds the same button. Cancel clears both the state and the button's pressed flag,
 * and Press and Release go through it too.
 */
#include "engine/ui/PointerEvents.hpp"

#include <vector>

#include "engine/core/GameObject.hpp"
#include "engine/input/Input.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Canvas.hpp"
#include "engine/ui/Graphic.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/ScrollRect.hpp"
#include "engine/ui/Scrollbar.hpp"
#include "engine/ui/UiWalk.hpp"

namespace {
struct PressState {
    bool pressed = false;
    bool dragging = false;
    Vec2 pressedAt{0, 0};
    Vec2 last{0, 0};
    // A press holds a button or a scrollbar, not both; the scroll view may accompany either.
    Ref<Button> button;
    Ref<Scrollbar> scrollbar;
    Ref<ScrollRect> scrollRect;
};
PressState& State() {
    static PressState state;
    return state;
}

bool TakesHits(const GameObject& element) {
    for (Graphic* g : element.GetComponents<Graphic>())
        if (g->RaycastTarget()) return true;
    return element.GetComponent<Button>() || element.GetComponent<Scrollbar>() ||
           element.GetComponent<ScrollRect>();
}

// The nearest button or scrollbar on or above the element: whichever the press is for.
void Controls(GameObject* element, PointerHit& hit) {
    bool controlFound = false;
    for (GameObject* o = element; o; o = o->Parent()) {
        if (!controlFound) {
            if (Button* b = o->GetComponent<Button>()) {
                hit.button = b;
                controlFound = true;
            } else if (Scrollbar* s = o->GetComponent<Scrollbar>()) {
                hit.scrollbar = s;
                controlFound = true;
            }
        }
        // The climb goes on after a control is found, so a press on a button in a list also knows
        // the list it may drag.
        if (!hit.scrollRect) hit.scrollRect = o->GetComponent<ScrollRect>();
    }
}

// Drag distances are taken between points converted here, so they are in the viewport's own units,
// not screen pixels.
Vec2 InViewport(ScrollRect& scroll, const Vec2& screen) {
    RectTransform* view = scroll.Viewport();
    return view ? view->WorldToLocal(screen) : screen;
}
}  // namespace

void PointerEvents::ListenToInput() {
    Input::AddPointerListener([](const PointerEvent& p) {
        switch (p.type) {
            case PointerEvent::Type::Down:
                Press(p.position);
                break;
            case PointerEvent::Type::Move:
                Move(p.position);
                break;
            case PointerEvent::Type::Up:
                Release(p.position);
                break;
            case PointerEvent::Type::Wheel:
                Wheel(p.position, p.notches);
                break;
        }
    });
}

PointerHit PointerEvents::Raycast(const Vec2& screen) {
    PointerHit hit;
    std::vector<Canvas*> canvases = Canvas::All();
    // Goes through the canvases from last to first and stops at the first with a hit; within a
    // canvas, a later element in the walk replaces an earlier one.
    for (auto it = canvases.rbegin(); it != canvases.rend() && !hit; ++it) {
        Canvas* canvas = *it;
        canvas->UpdateScale();
        GameObject* top = nullptr;
        WalkUi(canvas->GetGameObject(), [&](GameObject& element, const UiWalkState& state) {
            if (!state.raycasts || !TakesHits(element)) return;
            if (state.clipped && !ContainsClosed(state.clip, screen)) return;
            RectTransform* rt = element.GetComponent<RectTransform>();
            if (rt && rt->ContainsWorldPoint(screen)) top = &element;
        });
        hit.element = top;
    }
    if (hit.element) Controls(hit.element, hit);
    return hit;
}

void PointerEvents::Press(const Vec2& screen) {
    // A press that was never released must not leave its button marked as pressed.
    Cancel();
    PressState& s = State();
    PointerHit hit = Raycast(screen);
    s.pressed = true;
    s.pressedAt = s.last = screen;
    s.scrollRect = hit.scrollRect;
    // A scrollbar that is not interactable is not recorded, so moving can still drag the scroll
    // view around it.
    if (hit.scrollbar && hit.scrollbar->IsInteractable()) {
        s.scrollbar = hit.scrollbar;
        hit.scrollbar->SetValue(hit.scrollbar->ValueAt(screen));
    } else if (hit.button && hit.button->IsInteractable()) {
        s.button = hit.button;
        hit.button->_pressed = true;
    }
}

void PointerEvents::Move(const Vec2& screen) {
    PressState& s = State();
    if (!s.pressed) return;
    if (Scrollbar* bar = s.scrollbar.Get()) {
        if (bar->IsInteractable()) bar->SetValue(bar->ValueAt(screen));
    } else if (ScrollRect* scroll = s.scrollRect.Get()) {
        // Measured from where the press began, and strictly: 6 across and 8 up is exactly 10 and
        // does not yet drag.
        if (!s.dragging && glm::length(screen - s.pressedAt) > DragThreshold) {
            // The press becomes a drag of the view; the button under it no longer clicks.
            s.dragging = true;
            if (Button* b = s.button.Get()) b->_pressed = false;
            s.button.Reset();
        }
        // The last position follows every move, so the view does not jump when a drag starts:
        // pressed at 100, moved to 108, then 113, it scrolls only by the step from 108 to 113.
        if (s.dragging) scroll->ScrollBy(InViewport(*scroll, screen) - InViewport(*scroll, s.last));
    }
    s.last = screen;
}

void PointerEvents::Release(const Vec2& screen) {
    PressState& s = State();
    if (!s.pressed) return;
    Ref<Button> pressed = s.button;
    // Clears the state before the click, so code run by the click finds no press in progress. The
    // button was copied first because this resets it.
    Cancel();
    Button* button = pressed.Get();
    if (!button) return;
    PointerHit hit = Raycast(screen);
    if (hit.button == button) button->Click();
}

void PointerEvents::Cancel() {
    PressState& s = State();
    if (Button* b = s.button.Get()) b->_pressed = false;
    s = PressState{};
}

bool PointerEvents::IsPressed() { return State().pressed; }

void PointerEvents::Wheel(const Vec2& screen, float notches) {
    PointerHit hit = Raycast(screen);
    ScrollRect* scroll = hit.scrollRect;
    if (!scroll || notches == 0) return;
    // One notch up gives (0, -120) in a vertical view and (120, 0) in a horizontal one.
    float step = -notches * WheelStep;
    scroll->ScrollBy(scroll->Vertical() ? Vec2(0, step) : Vec2(-step, 0));
}
