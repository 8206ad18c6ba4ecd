#pragma once
#include "engine/core/Ref.hpp"
#include "engine/math/Math.hpp"

class Button;
class GameObject;
class Graphic;
class ScrollRect;
class Scrollbar;

// What the pointer finds at a screen point: the topmost element that takes hits (a graphic that
// is a raycast target, or a button, scrollbar or scroll view's element), and what it belongs to.
struct PointerHit {
    GameObject* element = nullptr;
    Button* button = nullptr;          // nearest button on or above the element
    Scrollbar* scrollbar = nullptr;    // nearest scrollbar on or above the element
    ScrollRect* scrollRect = nullptr;  // nearest scroll view on or above the element
    explicit operator bool() const { return element != nullptr; }
};

// The UI's side of the pointer: the input layer reports the primary pointer's presses, moves and
// releases in screen pixels (origin at the bottom left) to the UI that listens, and the UI turns
// them into clicks, drags of scroll views and scrollbar changes.
//
// Hits: only elements whose fade groups are all interactable (and block raycasts) can be hit;
// the topmost of them under the pointer takes it, so a popup's panel shields the screen below.
// A press on an interactable button clicks it when the pointer is released over it again; a
// press that moves more than a few pixels inside a scroll view drags the view instead.
class PointerEvents {
public:
    // Makes the UI take the running application's pointer from input: each frame's pointer
    // events, in order, once input has applied them. Call once for each application, after
    // Input::Install.
    static void ListenToInput();
    static void Press(const Vec2& screen);
    static void Move(const Vec2& screen);
    static void Release(const Vec2& screen);
    // Drops a press without a click (the pointer left the window, say).
    static void Cancel();
    static bool IsPressed();
    // The mouse wheel over a scroll view: each notch up shows WheelStep units more of what lies
    // above (or, in a horizontal view, to the left).
    static void Wheel(const Vec2& screen, float notches);

    static PointerHit Raycast(const Vec2& screen);
    // Pointer movement (screen pixels) after which a press inside a scroll view becomes a drag.
    static constexpr float DragThreshold = 10;
    static constexpr float WheelStep = 120;
};
