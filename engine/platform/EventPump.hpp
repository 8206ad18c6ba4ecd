#pragma once
#include <functional>

#include "engine/platform/InputEvent.hpp"

class Window;

// Where the event pump hands the device's keys, pointer, touches and typed text.
using InputSink = std::function<void(const InputEvent&)>;

// Reads the desktop's pending events now, in the order they happened. Quitting, focus and
// minimising (pause) go to the running application, if there is one; keys, the mouse, touches
// and text go to the sink as input events in the window's pixels, origin at the bottom left.
// Mouse events SDL makes up from touches are dropped, since the touches arrive themselves.
void PumpEvents(const Window& window, const InputSink& sink);
