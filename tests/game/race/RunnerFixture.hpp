#pragma once
// Races of the game's own runner templates (race/Player, race/Bot) on sessions of the in-process
// relay, with the race session's input record, a match controller without a match (its colours,
// and the runners' messages noted as they leave for it) and the camera rig.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/EventManager.hpp"
#include "game/race/Bot.hpp"
#include "game/race/Player.hpp"
#include "protocol/MatchMessages.hpp"
#include "tests/game/race/RaceFixture.hpp"

class CameraFollow;
class GameObject;
class MatchController;

class RunnerTest : public RaceTest {
protected:
    RunnerTest();
    ~RunnerTest() override;

    // The options of every lane of a piece, before the first peer joins.
    void SetLaneOptions(int piece, const std::vector<std::string>& options);
    // A peer whose session scene is one race object; its callbacks' `holding` is its player's finger.
    TestPeer& JoinRunners();
    // Sets the race's scene with the game's runner templates, lays the map out on the holder and
    // waits until every peer sees this many runners.
    void BuildCourse(const std::vector<int32_t>& map, size_t runners);
    // The start signal, then frames until every peer runs the race.
    void StartRace();
    // Spawns bots on the holder for these user ids and waits until every peer sees them.
    void AddBots(const std::vector<std::string>& userIds, size_t runners);

    template <class T>
    static T* RunnerOf(const TestPeer& peer, const std::string& userId) {
        for (T* runner : All<T>(peer))
            if (runner->UserId() == userId) return runner;
        return nullptr;
    }
    template <class T>
    static std::vector<T*> All(const TestPeer& peer) {
        std::vector<T*> found;
        for (net::NetworkObject* object : Spawned(peer))
            if (T* runner = object->GetGameObject().GetComponent<T>()) found.push_back(runner);
        return found;
    }
    static std::vector<net::NetworkObject*> Spawned(const TestPeer& peer);
    static Player* PlayerOf(const TestPeer& peer, const std::string& userId) {
        return RunnerOf<Player>(peer, userId);
    }
    static Bot* BotOf(const TestPeer& peer, const std::string& userId) { return RunnerOf<Bot>(peer, userId); }
    // Progress in world units along a line (every test line runs straight).
    float Units(float percentage) const {
        return percentage / 100 * RaceOf(*peers.front())->GetCourse().PathLength();
    }
    // Runs frames until the runner's progress reaches the percentage (or seconds pass).
    template <class T>
    bool RunUntilAt(const T* runner, float percentage, double seconds = 30) {
        return RunUntil([&] { return runner->Percentage() >= percentage; }, seconds);
    }
    // A solid box collider on the obstacles' layer, or another.
    GameObject* Obstacle(const Vec3& center, const Vec3& size, int layer = K::ObstacleLayer);

    // The runners' match messages, in the order they left for the match controller.
    struct Message {
        MatchOpCode opCode;
        std::string state;
    };
    std::vector<Message> Messages(MatchOpCode opCode) const;
    std::vector<Message> sent;
    MatchController* match = nullptr;
    CameraFollow* camera = nullptr;
    TemplateAsset player;
    TemplateAsset bot;
};

// What the HUD would be told: every "hud:progress" while it lives.
class ProgressLog {
public:
    ProgressLog();
    ~ProgressLog();
    struct Entry {
        int colorIndex;
        float progress;
    };
    std::vector<Entry> entries;

private:
    Callback<int, float> _callback;
};
