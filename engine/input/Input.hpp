#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/math/Math.hpp"
#include "engine/platform/InputEvent.hpp"

class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int64_t fingerId = 0;
    Vec2 position{0, 0};  // pixels, origin at the bottom left
    TouchPhase phase = TouchPhase::Began;
};

// What the primary pointer (mouse button 0 or the first finger) did, in order.
struct PointerEvent {
    enum class Type { Down, Move, Up, Wheel };
    Type type = Type::Move;
    Vec2 position{0, 0};
    float notches = 0;  // Wheel: notches turned, positive away from the player (up)
    bool operator==(const PointerEvent&) const = default;
};

// The device's pointer, touches and keys as of this frame. Events are queued by the window's
// event pump (or a test) and applied at the start of the frame's platform stage, so "went down
// this frame" means the same thing to every behaviour of the frame.
class Input {
public:
    // Attaches input to the running application; state starts empty.
    static void Install();
    static bool Installed();
    // Called at the start of each frame's platform stage, before queued events are applied
    // (the window pumps its events here).
    static void AddSource(std::function<void()> pump);
    // Makes the window's events reach the running application and input: its event pump becomes
    // a source. Call once for each application, after Install.
    static void Attach(Window& window);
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
    // happened; pointer listeners receive exactly these.
    static const std::vector<PointerEvent>& PointerEventsThisFrame();
    // Hands each of a frame's pointer events, in order, to the listener (the UI's hit testing)
    // once the frame's events are applied. Call once for each application, after Install.
    static void AddPointerListener(std::function<void(const PointerEvent&)> listener);

    // Typed characters of this frame (UTF-32), for text fields.
    static const std::vector<uint32_t>& TextThisFrame();

    // Applies the queued events now; the platform stage does this each frame.
    static void ProcessFrame();
};
