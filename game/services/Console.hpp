#pragma once
#include <string>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"

// The on-screen debug console: the application's log as it comes, a command line with
// EXECUTE and HIDE, and one command, "clear". Three fingers on the screen (one of them just
// down), or the backquote key, show and hide it. It draws with Dear ImGui over the game in
// the window (engine/render/DebugGui) and collects the log headless too, where it draws
// nothing.
class Console : public Behaviour {
public:
    static inline Ref<Console> Instance;

    static constexpr float height = 80;
    static constexpr const char* inputControlName = "input";
    static constexpr char separator = ' ';

    // Runs a command line: blank does nothing; "clear" (any case, words after it ignored)
    // empties the log; nothing else exists.
    void Execute(const std::string& command);
    // The ImGui pass: the command line, the buttons, the result and the log, while shown.
    void Draw();

    bool Shown() const { return show; }
    void SetShown(bool shown);
    const std::string& Log() const { return debug; }
    // The most of the log the console keeps: past it, the oldest lines go (a game left running
    // for hours would otherwise grow it, and redraw it, without end).
    static constexpr size_t MaxLogBytes = 256 * 1024;
    const std::string& Output() const { return output; }
    std::string input;

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    bool show = false;
    bool setFocusPending = false;
    // The backquote of this frame already toggled the console in Update.
    bool toggledThisFrame = false;
    std::string output;
    std::string debug;
    int _logSubscription = 0;
    int _panel = 0;
};
