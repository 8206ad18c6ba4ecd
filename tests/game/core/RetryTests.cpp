/*
 * Checks the loop that repeats a server call until its answer is accepted, with made-up answers in
 * virtual time. Each case starts the loop as a coroutine on a host object; the loop asks for a
 * call, waits for its answer and passes it to a callback that says whether to go on. The test
 * notes when each call was made and compares the times, the warnings and whether the loop is still
 * running.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/Log.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Time.hpp"
#include "game/core/Retry.hpp"

namespace {
class Host : public Behaviour {};

// What the server makes of one call, and what the step then says.
enum class Answer { Refused, Taken, CallFails };

// Each call answers a tenth of a second later, on the engine clock.
Task<Answer> Answering(Answer answer) {
    Task<void> wait = Delay(100);
    co_await wait;
    // Thrown after the wait, so the failure arrives through the awaited task and not from the
    // function that started the call.
    if (answer == Answer::CallFails) throw std::runtime_error("the server hung up");
    co_return answer;
}
}  // namespace

// The pause begins once the answer is in, so calls are 5.1 s apart with a 5 s pause: 0.1 s for the
// answer and 5 s of waiting. Twelve seconds therefore hold three calls of the case that is never
// taken; a fourth would come at 15.3 s.
TEST(RetryUntilTaken, CallsAgainAfterEachPauseUntilTheAnswerIsTaken) {
    struct Case {
        const char* name;
        std::vector<Answer> answers;  // the last one repeats
        float pauseSeconds;
        std::vector<double> callsAt;  // seconds after the start, within a frame
        bool done;
        bool logged;
    };
    const Answer refused = Answer::Refused, taken = Answer::Taken, fails = Answer::CallFails;
    for (const Case& c : {
             Case{"taken at once", {taken}, 5, {0}, true, false},
             Case{"refused twice", {refused, refused, taken}, 5, {0, 5.1, 10.2}, true, false},
             Case{"a failed call counts as no answer", {fails, taken}, 5, {0, 5.1}, true, true},
             Case{"a shorter pause", {refused, refused, refused, taken}, 1, {0, 1.1, 2.2, 3.3}, true, false},
             Case{"never taken", {refused}, 5, {0, 5.1, 10.2}, false, false},
         }) {
        Application app{PlatformServices{}};
        Log::SetEcho(false);
        std::vector<std::string> warnings;
        const int listener = Log::Subscribe([&](LogType type, const std::string& line) {
            if (type == LogType::Warning) warnings.push_back(line);
        });
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        SceneManager::LoadScene(0);
        Host* host = GameObject::Create("Host")->AddComponent<Host>();

        const double start = Time::UnscaledTime();
        std::vector<double> callsAt;
        int takes = 0;
        auto makeCall = [&] {
            const size_t n = callsAt.size();
            callsAt.push_back(Time::UnscaledTime() - start);
            // Past the end of the list the last answer is used again, so one refusal is enough to
            // describe endless refusals.
            return Answering(c.answers[std::min(n, c.answers.size() - 1)]);
        };
        auto take = [&](Answer& answer) {
            if (answer != Answer::Taken) return Retry::Again;
            ++takes;
            return Retry::Done;
        };
        CoroutineHandle loop = host->StartCoroutine(RetryUntilTaken("step", makeCall, take, c.pauseSeconds));
        app.RunFor(12, 0.1f);

        // The counts must match before the loop below, which uses one index for both lists.
        ASSERT_EQ(callsAt.size(), c.callsAt.size()) << c.name;
        for (size_t i = 0; i < callsAt.size(); ++i) {
            // Calls start on frame boundaries, so the tolerance is slightly more than one 0.1 s
            // frame.
            EXPECT_NEAR(callsAt[i], c.callsAt[i], 0.11) << c.name << ", call " << i;
        }
        EXPECT_EQ(takes, c.done ? 1 : 0) << c.name;
        EXPECT_EQ(host->IsRunning(loop), !c.done) << c.name;
        // Only a call that throws is logged, once and with the step's name. A refusal is an
        // ordinary answer and leaves no warning.
        EXPECT_EQ(warnings, c.logged ? std::vector<std::string>{"step: the call failed (the server hung up)"}
                                     : std::vector<std::string>{})
            << c.name;
        // The listener refers to this pass's list, so it must go before the list does.
        Log::Unsubscribe(listener);
        Log::SetEcho(true);
        SceneManager::ClearRegistry();
    }
}
