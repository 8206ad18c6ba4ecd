#pragma once
#include <functional>
#include <string>
#include <vector>

class LevelEditor;

// Plays the level editor as a player would, from the main menu: presses the editor button, buys
// the cheapest obstacle the gems pay for, clears the map, places five obstacles (buying a copy
// whenever it has none left of the one it wants), saves the map and goes back to the main menu,
// saying each step.
class EditorAutoplay {
public:
    enum class Status { Running, Done, Stuck };

    explicit EditorAutoplay(std::function<void(const std::string&)> say) : _say(std::move(say)) {}

    // Once a frame while the main menu is up and takes input, then until it says Done or Stuck.
    Status Step();
    // What it was waiting for, for the report when it takes too long.
    std::string Waiting() const;
    // The profile's level lets the player into the editor.
    static bool Unlocked();

private:
    enum StepId { PressEditor, WaitEditor, Buy, Clear, Place, Save, WaitSaved, Return, WaitMenu, Finished };
    // The editor takes input and the editor level shows what the screen has placed.
    static bool EditorReady(const LevelEditor& editor);
    Status PlaceNext(LevelEditor& editor);
    // Buys one copy of the cheapest obstacle on sale that shows a price the gems pay for.
    Status BuyCheapest(LevelEditor& editor);
    // Says what a purchase that has been answered came to.
    Status BuyAnswered(LevelEditor& editor);
    Status Stuck(const std::string& why);

    std::function<void(const std::string&)> _say;
    StepId _step = PressEditor;
    std::vector<int> _stored;
    // The obstacle being bought and the gems before, until the purchase is answered.
    int _buyingId = 0;
    int _gemsBefore = 0;
};
