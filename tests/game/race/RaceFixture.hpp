#pragma once
// Races on sessions of the in-process relay: the race object as each peer's scene object, test
// course pieces shaped by the game's piece offsets, and a runner that notes the seat it was given.
#include <string>
#include <vector>

#include "engine/net/NetworkedState.hpp"
#include "game/race/GameStateController.hpp"
#include "game/race/RaceRunner.hpp"
#include "tests/engine/net/RunnerTestSupport.hpp"

class ComponentRegistry;
void RegisterRaceTestComponents(ComponentRegistry& registry);

struct SeatState {
    net::Int Line{-1, 3};
    net::String<36> User;
};
BOOST_DESCRIBE_STRUCT(SeatState, (), (Line, User))

class SeatedRunner : public net::NetworkBehaviourOf<SeatState>, public RaceRunner {
public:
    void SetSeat(int lineIndex, const std::string& userId) override {
        State().Line = lineIndex;
        State().User = userId;
    }
};

class RaceTest : public SessionTest {
protected:
    RaceTest();

    // A peer whose session scene is one race object.
    TestPeer& JoinRace();
    // Sets the race's scene on the master and waits until every peer has its race object.
    void LoadRace();
    static GameStateController* RaceOf(const TestPeer& peer);
    // The course pieces and runners spawned on the peer, in the order they joined there.
    static std::vector<net::NetworkObject*> Pieces(const TestPeer& peer);
    static std::vector<SeatedRunner*> Runners(const TestPeer& peer);
    // A test piece whose four lanes run straight from its entry to its exit, with these options.
    static TemplateAsset PieceTemplate(int index, const std::vector<std::string>& options = {"Angle"});
    // Five obstacles of the map.
    static constexpr int Map[5] = {2, 4, 9, 3, 12};

    std::vector<TemplateAsset> pieces;  // by piece index
    TemplateAsset runner;
    TemplateAsset race;
};
