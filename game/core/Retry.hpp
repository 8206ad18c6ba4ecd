#pragma once
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "base/Log.hpp"
#include "engine/core/Coroutine.hpp"

// What a step of the start-up makes of one answer: that was it, or ask again.
enum class Retry { Done, Again };

// The start-up's way with a server call: make the call, await its task as the sequence's wait and
// hand the answer to take, which uses it (or gives up on it, falls back, tells the player) and
// says Done, or says Again to have the call made anew pauseSeconds of game time later, for as
// long as it takes. A call whose task fails counts as no answer: the failure is logged under the
// call's name and the call is made again after the pause.
template <class MakeCall, class Take>
Coroutine RetryUntilTaken(std::string name, MakeCall makeCall, Take take, float pauseSeconds) {
    const WaitForSeconds pause{pauseSeconds};
    for (;;) {
        auto call = makeCall();
        std::optional<decltype(call.Result())> answer;
        try {
            answer.emplace(co_await call);
        } catch (const std::exception& e) {
            Log::Warning("{}: the call failed ({})", name, e.what());
        }
        if (answer && take(*answer) == Retry::Done) co_return;
        co_await pause;
    }
}
