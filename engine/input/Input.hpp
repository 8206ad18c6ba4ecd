#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/math/Math.hpp"

// The keys the game and its tools read; the window maps the desktop's keys onto these.
enum class Key {
    None,
    Space,
    Escape,
    Return,
    Backspace,
    Tab,
    Backquote,
    F1,
    Left,
    Right,
    Up,
    Down,
    LeftShift,
    LeftControl,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
    Count
};

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int64_t fingerId = 0;
    Vec2 position{0, 0};  // pixels, origin at the bottom left
    TouchPhase phase = TouchPhase::Began;
};

// One thing that happened on the device, in the order it happened. Positions are in screen
// pixels with the origin at the bottom left, the way the game measures the screen.
struct InputEvent {
    enum class Type { KeyDown, KeyUp, MouseDown, MouseUp, MouseMove, MouseWheel, TouchDown, TouchMove, TouchUp, Text };
    Type type = Type::MouseMove;
    Key key = Key::None;
    int button = 0;
    int64_t fingerId = 0;
    Vec2 position{0, 0};
    uint32_t character = 0;
    float notches = 0;

    static InputEvent KeyPressed(Key k) { return {Type::KeyDown, k}; }
    static InputEvent KeyReleased(Key k) { return {Type::KeyUp, k}; }
    static InputEvent MousePressed(int button, Vec2 at) { return {Type::MouseDown, Key::None, button, 0, at}; }
    static InputEvent MouseReleased(int button, Vec2 at) { return {Type::MouseUp, Key::None, button, 0, at}; }
    static InputEvent MouseMoved(Vec2 at) { return {Type::MouseMove, Key::None, 0, 0, at}; }
    // Positive notches turn the wheel away from the player (scrolling up).
    static InputEvent MouseWheel(Vec2 at, float notches) { return {Type::MouseWheel, Key::None, 0, 0, at, 0, notches}; }
    static InputEvent FingerDown(int64_t finger, Vec2 at) { return {Type::TouchDown, Key::None, 0, finger, at}; }
    static InputEvent FingerMoved(int64_t finger, Vec2 at) { return {Type::TouchMove, Key::None, 0, finger, at}; }
    static InputEvent FingerUp(int64_t finger, Vec2 at) { return {Type::TouchUp, Key::None, 0, finger, at}; }
};

// What the primary pointer (mouse button 0 or the first finger) did, in order.
struct PointerEvent {
    enum class Type { Down, Move, Up, Wheel };
    Type type = Type::Move;
    Vec2 position{0, 0};
    float notches = 0;  // Wheel: notches turned, positive away from the player (up)
    bool operator==(const PointerEvent&) const = default;
};

// The device's pointer, touches and keys as of this frame. Events are queued by the window (or
// a test) and applied at the start of the frame's platform stage, so "went down this frame"
// means the same thing to every behaviour of the frame.
class Input {
public:
    // Attaches input to the running application; state starts empty.
    static void Install();
    static bool Installed();
    // Called at the start of each frame's platform stage, before queued events are applied
    // (the window pumps its events here).
    static void AddSource(std::function<void()> pump);
    static void Enqueue(const InputEvent& event);

    static bool GetKey(Key key);
    static bool GetKeyDown(Key key);
    static bool GetKeyUp(Key key);
    // Mouse button 0 also reports the first finger on the screen.
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    // Where the primary pointer (mouse or first finger) is, in pixels from the bottom left.
    static Vec2 MousePosition();
    // Wheel notches turned this frame, positive away from the player.
    static float MouseScrollDelta();

    static int TouchCount();
    static const Touch& GetTouch(int index);
    static const std::vector<Touch>& Touches();

    // The player is holding the screen: mouse button 0, any finger, or Space.
    static bool PointerHeld();
    // The device's back key (Escape on the desktop) went down this frame.
    static bool BackKeyDown();
    // At least `fingers` fingers are down and one of them touched down this frame; on the
    // desktop the backquote key stands in for the gesture.
    static bool MultiFingerTapDown(int fingers);

    // The primary pointer's presses, moves and releases of this frame, in the order they
    // happened; the UI's hit testing receives exactly these.
    static const std::vector<PointerEvent>& PointerEventsThisFrame();

    // Typed characters of this frame (UTF-32), for text fields.
    static const std::vector<uint32_t>& TextThisFrame();

    // Applies the queued events now; the platform stage does this each frame.
    static void ProcessFrame();
};
