#pragma once
#include <string>

// A runner of the race, human or bot: the race object gives it its line and the game-server
// user id it races for before it spawns, so every peer gets the runner with both.
class RaceRunner {
public:
    virtual ~RaceRunner() = default;
    virtual void SetSeat(int lineIndex, const std::string& userId) = 0;
};
