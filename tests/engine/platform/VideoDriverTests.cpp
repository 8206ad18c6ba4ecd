/*
 * Checks how video drivers are chosen and how a failed choice is reported. The first test feeds
 * made-up environments to PlanVideoDrivers and compares the plans; the second changes the real
 * environment and tries to open a window. ScopedEnvironment undoes those changes, since other code
 * in the process reads the same variables.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "engine/platform/Window.hpp"

namespace {
// Sets environment variables for one scope and puts the old values back.
class ScopedEnvironment {
public:
    // A null value removes the variable. The old value must be remembered before it is
    // overwritten.
    void Set(const char* name, const char* value) {
        Remember(name);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment() {
        // Goes backwards so that a name set twice ends at its first value: from 1, setting 2 and
        // then 3 saves 1 and 2, and restores 2, then 1.
        for (auto it = _saved.rbegin(); it != _saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    void Remember(const char* name) {
        const char* old = std::getenv(name);
        // Copied into a string, because getenv's pointer may not outlive a later change. An empty
        // optional means the variable was unset, which differs from set but empty.
        _saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> _saved;
};
}  // namespace

TEST(VideoDrivers, TheWindowAsksForTheDesktopsDriversAndOffscreenOnlyWhenAllowed) {
    using Drivers = std::vector<std::string>;
    struct Case {
        const char* name;
        VideoEnvironment environment;
        bool allowOffscreen;
        Drivers drivers;
    };
    // The environment holds the named drivers, then whether there is an X display and a Wayland
    // one. Named drivers replace the detected ones and get no offscreen fallback, even when it is
    // allowed.
    const std::vector<Case> cases = {
        {"an X display", {"", true, false}, false, {"x11"}},
        {"an X display, for a screenshot", {"", true, false}, true, {"x11", "offscreen"}},
        {"a Wayland session", {"", false, true}, false, {"wayland"}},
        {"both", {"", true, true}, false, {"x11", "wayland"}},
        {"no display, for a screenshot", {"", false, false}, true, {"offscreen"}},
        {"offscreen asked for", {"offscreen", true, false}, false, {"offscreen"}},
        {"drivers named in order", {"wayland,x11", true, true}, true, {"wayland", "x11"}},
        {"a named driver gets no fallback", {"x11", true, false}, true, {"x11"}},
    };
    for (const Case& c : cases) {
        VideoDriverPlan plan = PlanVideoDrivers(c.environment, c.allowOffscreen);
        EXPECT_EQ(plan.drivers, c.drivers) << c.name;
        EXPECT_EQ(plan.refusal, "") << c.name;
    }

    // A lone comma names no driver, so it counts as nothing named; with no display either, the
    // plan is empty and must say why.
    for (const char* named : {"", ","}) {
        VideoDriverPlan plan = PlanVideoDrivers({named, false, false}, false);
        EXPECT_EQ(plan.drivers, Drivers{}) << "'" << named << "'";
        EXPECT_NE(plan.refusal, "") << "'" << named << "'";
    }
    EXPECT_NE(PlanVideoDrivers({}, false).refusal.find("DISPLAY"), std::string::npos);
}

TEST(VideoDrivers, ADisplayThatDoesNotAnswerIsReportedInsteadOfFallingBackOffscreen) {
    // SDL's own fallback would come up on its offscreen driver here, with nobody seeing the game.
    ScopedEnvironment environment;
    // With no named driver and no Wayland, x11 is the only one left to try. The test relies on no
    // X server answering at the display set below.
    environment.Set("SDL_VIDEODRIVER", nullptr);
    environment.Set("WAYLAND_DISPLAY", nullptr);
    environment.Set("DISPLAY", ":97");
    environment.Set("LIBGL_ALWAYS_SOFTWARE", "1");
    std::string error;
    std::unique_ptr<Window> window = Window::Open({}, &error);
    EXPECT_EQ(window, nullptr) << "opened on " << (window ? window->VideoDriver() : "");
    EXPECT_NE(error.find("x11"), std::string::npos) << error;
}
