#pragma once
#include <cstdint>

#include "engine/math/Math.hpp"

// The keys the game and its tools read; the event pump maps the desktop's keys onto these.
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
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Alpha0,
    Alpha1,
    Alpha2,
    Alpha3,
    Alpha4,
    Alpha5,
    Alpha6,
    Alpha7,
    Alpha8,
    Alpha9,
    Count
};

// One thing that happened on the device, in the order it happened: what the event pump (or a
// test) hands the input layer. Positions are in screen pixels with the origin at the bottom left,
// the way the game measures the screen.
struct InputEvent {
    enum class Type {
        KeyDown,
        KeyUp,
        MouseDown,
        MouseUp,
        MouseMove,
        MouseWheel,
        TouchDown,
        TouchMove,
        TouchUp,
        Text
    };
    Type type = Type::MouseMove;
    Key key = Key::None;
    int button = 0;
    int64_t fingerId = 0;
    Vec2 position{0, 0};
    uint32_t character = 0;
    float notches = 0;

    static InputEvent KeyPressed(Key k) { return {Type::KeyDown, k}; }
    static InputEvent KeyReleased(Key k) { return {Type::KeyUp, k}; }
    static InputEvent MousePressed(int button, Vec2 at) {
        return {Type::MouseDown, Key::None, button, 0, at};
    }
    static InputEvent MouseReleased(int button, Vec2 at) { return {Type::MouseUp, Key::None, button, 0, at}; }
    static InputEvent MouseMoved(Vec2 at) { return {Type::MouseMove, Key::None, 0, 0, at}; }
    // Positive notches turn the wheel away from the player (scrolling up).
    static InputEvent MouseWheel(Vec2 at, float notches) {
        return {Type::MouseWheel, Key::None, 0, 0, at, 0, notches};
    }
    static InputEvent FingerDown(int64_t finger, Vec2 at) {
        return {Type::TouchDown, Key::None, 0, finger, at};
    }
    static InputEvent FingerMoved(int64_t finger, Vec2 at) {
        return {Type::TouchMove, Key::None, 0, finger, at};
    }
    static InputEvent FingerUp(int64_t finger, Vec2 at) { return {Type::TouchUp, Key::None, 0, finger, at}; }
};
