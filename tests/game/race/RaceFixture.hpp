#pragma once
// Races on sessions of the in-process relay: the race object as each peer's scene object, test
// course pieces shaped by the game's piece offsets, and a runner that notes the seat it was given.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/net/NetworkedState.hpp"
#include "game/race/GameStateController.hpp"
#include "game/race/RaceRunner.hpp"
#include "protocol/MatchMessages.hpp"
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

// A seat of the match as the server lists it, and the end of a round with these ranks.
inline MatchPresenceProfile Seat(const std::string& userId, bool bot, int rank = 0) {
    MatchPresenceProfile seat;
    seat.Profile = std::make_shared<MatchUserProfile>();
    seat.Profile->UserId = userId;
    seat.Bot = bot;
    seat.Rank = rank;
    return seat;
}
inline MatchEndMessage EndOfRound(int round, const std::vector<std::pair<std::string, int>>& ranks) {
    MatchEndMessage message;
    message.Round = round;
    message.Results = json::MakeList<MatchEndResult>();
    for (const auto& [user, rank] : ranks) {
        MatchEndResult result;
        result.Player = std::make_shared<MatchPresenceProfile>(Seat(user, false, rank));
        message.Results->push_back(result);
    }
    return message;
}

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
