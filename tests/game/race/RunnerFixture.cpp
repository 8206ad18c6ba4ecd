/*
 * Builds races with the game's own player and bot templates on top of the plain race fixture. The
 * calls have an order: SetLaneOptions, then JoinRunners for each peer, then BuildCourse, then
 * AddBots and StartRace as a test needs them. The last three act through the first peer, which
 * holds the race, and run frames until every peer shows the result. Runners are found again by
 * probing network ids, and their match messages land in sent through a global hook.
 */
#include "tests/game/race/RunnerFixture.hpp"

#include "engine/core/GameObject.hpp"
#include "engine/core/Template.hpp"
#include "engine/core/Transform.hpp"
#include "engine/net/NetworkObject.hpp"
#include "engine/physics/Collider.hpp"
#include "game/match/MatchController.hpp"
#include "game/match/PlayerInput.hpp"
#include "game/race/CameraFollow.hpp"

RunnerTest::RunnerTest() {
    player = Assets::Load("race/Player");
    bot = Assets::Load("race/Bot");
    match = GameObject::Create("MatchController")->AddComponent<MatchController>();
    match->Colors = {Color(0.25f, 0.55f, 1, 1), Color(1, 0.33f, 0.3f, 1), Color(0.3f, 0.82f, 0.35f, 1),
                     Color(1, 0.8f, 0.2f, 1)};
    camera = GameObject::Create("Camera")->AddComponent<CameraFollow>();
    RunnerRules::MessageSent = [this](const net::NetworkRunner*, MatchOpCode opCode,
                                      const std::string& state) {
        sent.push_back({opCode, state});
    };
}

// MessageSent outlives the fixture and its lambda captures this; left set, the next message would
// be written into a destroyed sent.
RunnerTest::~RunnerTest() { RunnerRules::MessageSent = nullptr; }

void RunnerTest::SetLaneOptions(int piece, const std::vector<std::string>& options) {
    // JoinRunners copies pieces into each peer's options, so a peer that has already joined keeps
    // the old template.
    pieces[piece] = PieceTemplate(piece, options);
}

TestPeer& RunnerTest::JoinRunners() {
    JoinOptions options;
    options.templates = pieces;
    options.templates.push_back(runner);
    options.templates.push_back(player);
    options.templates.push_back(bot);
    options.input = net::InputTypeOf<PlayerInput>();
    TestPeer& peer = StartJoining(std::move(options));
    TestCallbacks* callbacks = peer.callbacks.get();
    // holding is read at each call, so a test can change the finger in mid-race. The lambda is
    // stored in the very callbacks object it points to, so the pointer stays valid as long as the
    // lambda does.
    callbacks->fillInput = [callbacks](net::NetworkInput& input) {
        PlayerInput record;
        record.move = callbacks->holding;
        input.Set(record);
    };
    // EXPECT, since the fatal ASSERT needs a function that returns void.
    EXPECT_TRUE(RunUntil([&] { return peer.start.IsDone(); })) << "the start never finished";
    peer.scenes->objectTemplate = race;
    peer.scenes->objectsPerScene = 1;
    return peer;
}

void RunnerTest::BuildCourse(const std::vector<int32_t>& map, size_t runners) {
    LoadRace();
    // Goes before SpawnObstacles: each peer spawns its own runner once its lines are built and
    // needs the templates by then.
    for (auto& peer : peers) RaceOf(*peer)->SetTemplates(pieces, player, bot);
    ASSERT_TRUE(RaceOf(*peers.front())->SpawnObstacles(map));
    ASSERT_TRUE(RunUntil([&] {
        for (auto& peer : peers)
            if (All<Player>(*peer).size() + All<Bot>(*peer).size() != runners) return false;
        return true;
    }));
}

// runners is the total to wait for, players included: two players and two new bots make 4.
void RunnerTest::AddBots(const std::vector<std::string>& userIds, size_t runners) {
    std::vector<MatchPresenceProfile> seats;
    for (const std::string& userId : userIds) {
        MatchPresenceProfile seat;
        seat.Profile = std::make_shared<MatchUserProfile>();
        seat.Profile->UserId = userId;
        seat.Bot = true;
        seats.push_back(seat);
    }
    RaceOf(*peers.front())->SpawnBots(seats);
    ASSERT_TRUE(RunUntil([&] {
        for (auto& peer : peers)
            if (All<Player>(*peer).size() + All<Bot>(*peer).size() != runners) return false;
        return true;
    }));
}

void RunnerTest::StartRace() {
    RaceOf(*peers.front())->ReceivedStartSignal();
    ASSERT_TRUE(RunUntil(
        [&] {
            for (auto& peer : peers)
                if (!RaceOf(*peer)->IsRunning()) return false;
            return true;
        },
        4));
}

std::vector<net::NetworkObject*> RunnerTest::Spawned(const TestPeer& peer) {
    std::vector<net::NetworkObject*> found;
    if (!peer.runner) return found;
    // Number first, creator second: ids (1,1), (2,1), (1,2) come out in that order. Numbers 1 to
    // 63 are probed, and gaps are skipped.
    for (int i = 1; i < 64; ++i)
        for (net::PlayerIndex creator = 1; creator <= net::MaxPlayers; ++creator)
            if (net::NetworkObject* object = peer.runner->FindObject(net::ObjectId::Spawned(creator, i)))
                found.push_back(object);
    return found;
}

GameObject* RunnerTest::Obstacle(const Vec3& center, const Vec3& size, int layer) {
    GameObject* object = GameObject::Create("Obstacle");
    object->SetLayer(layer);
    object->GetTransform().SetPosition(center);
    object->AddComponent<BoxCollider>()->SetSize(size);
    return object;
}

std::vector<RunnerTest::Message> RunnerTest::Messages(MatchOpCode opCode) const {
    std::vector<Message> found;
    for (const Message& message : sent)
        if (message.opCode == opCode) found.push_back(message);
    return found;
}

// The callback is kept as a member so that the destructor can hand the same one to Unsubscribe.
ProgressLog::ProgressLog()
    : _callback([this](const int& colorIndex, const float& progress) {
          entries.push_back({colorIndex, progress});
      }) {
    EventManager::Subscribe("hud:progress", _callback);
}

ProgressLog::~ProgressLog() {
    if (EventManager::Has("hud:progress")) EventManager::Unsubscribe("hud:progress", _callback);
}
