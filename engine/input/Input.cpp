/*
 * Turns device events into one picture per frame of keys, buttons, touches, text and primary
 * pointer events. Enqueue only stores an event; ProcessFrame drops the last frame's edges, runs
 * the sources, then passes the queue to Apply in arrival order. The getters read the shared static
 * state this leaves. Install has to come before AddSource, Attach and AddPointerListener, because
 * it replaces that state and their registrations with it. Listeners are called by the installed
 * hook after ProcessFrame, not by ProcessFrame itself.
 */
#include "engine/input/Input.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "engine/core/Application.hpp"
#include "engine/platform/EventPump.hpp"

namespace {
constexpr int MouseButtons = 3;
constexpr size_t KeyCount = static_cast<size_t>(Key::Count);

struct State {
    // Owned by the application's hook, so it expires with the application that installed input.
    std::weak_ptr<int> installed;
    std::vector<std::function<void()>> sources;
    std::vector<std::function<void(const PointerEvent&)>> pointerListeners;
    std::vector<InputEvent> queue;
    // held lasts from key down to key up; pressed and released are edges that last until the next
    // ProcessFrame.
    std::array<bool, KeyCount> held{}, pressed{}, released{};
    std::array<bool, MouseButtons> mouseHeld{}, mousePressed{}, mouseReleased{};
    Vec2 mousePosition{0, 0};
    std::vector<Touch> touches;
    int touchesBegan = 0;
    // The finger acting as primary pointer, or -1 for none. While it is set, mouse button 0 and
    // mouse moves add no pointer events.
    int64_t primaryFinger = -1;
    bool primaryPressed = false, primaryReleased = false;
    std::vector<uint32_t> text;
    std::vector<PointerEvent> pointer;
    float wheel = 0;
};

State& S() {
    static State state;
    return state;
}

// Clamps to the last slot, so an out-of-range key value cannot index past the arrays.
size_t Index(Key key) { return std::min(static_cast<size_t>(key), KeyCount - 1); }

bool ValidButton(int button) { return button >= 0 && button < MouseButtons; }

// Skips touches that are over, so a finger id that lands again in the frame it was lifted gets a
// new entry. The pointer is good only until the touch list next changes size.
Touch* FindTouch(int64_t finger) {
    for (auto& t : S().touches)
        if (t.fingerId == finger && t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled)
            return &t;
    return nullptr;
}

void Apply(const InputEvent& e) {
    State& s = S();
    switch (e.type) {
        case InputEvent::Type::KeyDown:
            if (e.key == Key::None || e.key == Key::Count) break;
            if (!s.held[Index(e.key)]) s.pressed[Index(e.key)] = true;  // key repeats are not presses
            s.held[Index(e.key)] = true;
            break;
        case InputEvent::Type::KeyUp:
            if (e.key == Key::None || e.key == Key::Count) break;
            if (s.held[Index(e.key)]) s.released[Index(e.key)] = true;
            s.held[Index(e.key)] = false;
            break;
        case InputEvent::Type::MouseDown:
            s.mousePosition = e.position;
            if (!ValidButton(e.button)) break;
            // Has to run before mouseHeld changes: the old value tells a new press from a repeated
            // down event.
            if (e.button == 0 && !s.mouseHeld[0] && s.primaryFinger < 0)
                s.pointer.push_back({PointerEvent::Type::Down, e.position});
            if (!s.mouseHeld[e.button]) s.mousePressed[e.button] = true;
            s.mouseHeld[e.button] = true;
            break;
        case InputEvent::Type::MouseUp:
            s.mousePosition = e.position;
            if (!ValidButton(e.button)) break;
            if (e.button == 0 && s.mouseHeld[0] && s.primaryFinger < 0)
                s.pointer.push_back({PointerEvent::Type::Up, e.position});
            if (s.mouseHeld[e.button]) s.mouseReleased[e.button] = true;
            s.mouseHeld[e.button] = false;
            break;
        case InputEvent::Type::MouseWheel:
            s.mousePosition = e.position;
            s.wheel += e.notches;
            if (e.notches != 0) s.pointer.push_back({PointerEvent::Type::Wheel, e.position, e.notches});
            break;
        case InputEvent::Type::MouseMove:
            // Compares with the old position before it is overwritten, so an event that moves
            // nothing adds no pointer event.
            if (s.primaryFinger < 0 && e.position != s.mousePosition)
                s.pointer.push_back({PointerEvent::Type::Move, e.position});
            s.mousePosition = e.position;
            break;
        case InputEvent::Type::TouchDown:
            if (FindTouch(e.fingerId)) break;
            s.touches.push_back({e.fingerId, e.position, TouchPhase::Began});
            ++s.touchesBegan;
            // A finger that lands while another is primary does not take over. When the primary
            // lifts, a finger already down is not promoted; the next one to land can be.
            if (s.primaryFinger < 0 && !s.mouseHeld[0]) {
                s.primaryFinger = e.fingerId;
                s.primaryPressed = true;
                s.pointer.push_back({PointerEvent::Type::Down, e.position});
            }
            break;
        case InputEvent::Type::TouchMove:
            if (Touch* t = FindTouch(e.fingerId)) {
                if (s.primaryFinger == e.fingerId && t->position != e.position)
                    s.pointer.push_back({PointerEvent::Type::Move, e.position});
                t->position = e.position;
                // A touch that lands and moves in the same frame stays Began, so its start is not
                // hidden by the move.
                if (t->phase != TouchPhase::Began) t->phase = TouchPhase::Moved;
            }
            break;
        case InputEvent::Type::TouchUp:
            if (Touch* t = FindTouch(e.fingerId)) {
                t->position = e.position;
                t->phase = TouchPhase::Ended;
                if (s.primaryFinger == e.fingerId) {
                    s.primaryFinger = -1;
                    s.primaryReleased = true;
                    s.pointer.push_back({PointerEvent::Type::Up, e.position});
                }
            }
            break;
        case InputEvent::Type::Text:
            s.text.push_back(e.character);
            break;
    }
}

int HeldTouches() {
    int n = 0;
    for (auto& t : S().touches) n += t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled;
    return n;
}
}  // namespace

void Input::Install() {
    State& s = S();
    // The token expires when the hook holding it is destroyed, so a repeated call does nothing
    // while that hook lives.
    if (!s.installed.expired()) return;
    s = State{};
    auto token = std::make_shared<int>(0);
    s.installed = token;
    Application::Current().AddHook(FrameStage::PlatformEvents, [token] {
        ProcessFrame();
        // A listener may open or close UI, or add a listener; walk copies.
        auto events = S().pointer;
        auto listeners = S().pointerListeners;
        for (const PointerEvent& p : events)
            for (auto& listener : listeners) listener(p);
    });
}

bool Input::Installed() { return !S().installed.expired(); }

void Input::AddSource(std::function<void()> pump) { S().sources.push_back(std::move(pump)); }

void Input::Attach(Window& window) {
    // The source keeps a reference to the window, which therefore has to outlive it.
    AddSource([&window] { PumpEvents(window, Enqueue); });
}

void Input::Enqueue(const InputEvent& event) { S().queue.push_back(event); }

void Input::ProcessFrame() {
    State& s = S();
    s.pressed.fill(false);
    s.released.fill(false);
    s.mousePressed.fill(false);
    s.mouseReleased.fill(false);
    s.primaryPressed = s.primaryReleased = false;
    s.touchesBegan = 0;
    s.text.clear();
    s.pointer.clear();
    s.wheel = 0;
    // Ended touches stayed listed for one frame so that the release could be seen; they go before
    // new events are applied.
    std::erase_if(s.touches, [](const Touch& t) {
        return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
    });
    for (auto& t : s.touches) t.phase = TouchPhase::Stationary;
    // A source may enqueue; copy the list since a pump can also add sources.
    auto sources = s.sources;
    for (auto& pump : sources) pump();
    // Taken after the pumps have run, so what they enqueue counts in this same frame. The clear
    // gives the moved-from vector a known empty state.
    auto queue = std::move(s.queue);
    s.queue.clear();
    for (const auto& e : queue) Apply(e);
}

bool Input::GetKey(Key key) { return S().held[Index(key)]; }
bool Input::GetKeyDown(Key key) { return S().pressed[Index(key)]; }
bool Input::GetKeyUp(Key key) { return S().released[Index(key)]; }

bool Input::GetMouseButton(int button) {
    if (!ValidButton(button)) return false;
    return S().mouseHeld[button] || (button == 0 && HeldTouches() > 0);
}
// A tap whose down and up arrive in one frame reports both Down and Up, while GetMouseButton is
// already false.
bool Input::GetMouseButtonDown(int button) {
    if (!ValidButton(button)) return false;
    return S().mousePressed[button] || (button == 0 && S().primaryPressed);
}
bool Input::GetMouseButtonUp(int button) {
    if (!ValidButton(button)) return false;
    return S().mouseReleased[button] || (button == 0 && S().primaryReleased);
}

Vec2 Input::MousePosition() {
    State& s = S();
    // Touch events do not write mousePosition, so the primary finger's own entry is looked up
    // first.
    for (auto& t : s.touches)
        if (t.fingerId == s.primaryFinger) return t.position;
    return s.mousePosition;
}

float Input::MouseScrollDelta() { return S().wheel; }

int Input::TouchCount() { return static_cast<int>(S().touches.size()); }

const Touch& Input::GetTouch(int index) {
    // Given for an index out of range: finger 0 at (0, 0) in phase Began, which looks like a real
    // touch, so check TouchCount first.
    static const Touch none{};
    auto& touches = S().touches;
    if (index < 0 || index >= static_cast<int>(touches.size())) return none;
    return touches[index];
}

const std::vector<Touch>& Input::Touches() { return S().touches; }

bool Input::PointerHeld() { return GetMouseButton(0) || GetKey(Key::Space); }

bool Input::BackKeyDown() { return GetKeyDown(Key::Escape); }

bool Input::MultiFingerTapDown(int fingers) {
    if (GetKeyDown(Key::Backquote)) return true;
    // With fingers = 3 and two already down, a third landing gives touchesBegan 1 and three held,
    // so true; the next frame touchesBegan is 0 and the answer is false.
    return S().touchesBegan > 0 && HeldTouches() >= fingers;
}

const std::vector<uint32_t>& Input::TextThisFrame() { return S().text; }

// Refers to the live list, which the next ProcessFrame clears; copy it to keep the events.
const std::vector<PointerEvent>& Input::PointerEventsThisFrame() { return S().pointer; }

void Input::AddPointerListener(std::function<void(const PointerEvent&)> listener) {
    S().pointerListeners.push_back(std::move(listener));
}
