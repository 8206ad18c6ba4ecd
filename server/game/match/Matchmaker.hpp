#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "server/game/match/MatchStore.hpp"

class Database;
class GameContent;
class MatchRegistry;
class RaceMatch;
class RpcRegistry;
struct RpcContext;
struct RpcResult;
struct GameConfig;

struct MatchmakerSettings {
    // How long a new match gathers players before bots fill the rest; negative takes the
    // configuration's MatchPhaseStartLength (seconds).
    int64_t gatheringMillis = -1;
};

// "find_match": charges the match price on the server, seats the player in a race that is
// still gathering (or opens one) and answers its id. Keeps the list of gathering races.
// Must outlive the registry's matches (the server ends them before the game's modules go).
class Matchmaker {
public:
    Matchmaker(Database& database, std::shared_ptr<const GameContent> content, MatchRegistry& matches,
               MatchmakerSettings settings = {});
    ~Matchmaker();
    Matchmaker(const Matchmaker&) = delete;
    Matchmaker& operator=(const Matchmaker&) = delete;

    // Registers "find_match"; the race handler is registered with the match registry on construction.
    void Register(RpcRegistry& rpcs);
    RpcResult FindMatch(const RpcContext& context);

    const GameConfig& Config() const;
    MatchStore& Store() { return _store; }
    int64_t GatheringMillis() const;
    size_t GatheringMatches() const { return _gathering.size(); }
    // Whether the user holds a seat in that live race and has not left it: the relay's test of
    // who may join the race's session.
    bool IsSeated(const std::string& matchId, const std::string& userId) const;

    // Called by the races themselves: made, no longer gathering, gone.
    void Opened(const std::string& matchId, RaceMatch& match);
    void Closed(const std::string& matchId);
    void Ended(const std::string& matchId);
    std::weak_ptr<int> Alive() const { return _alive; }

private:
    Database& _database;
    std::shared_ptr<const GameContent> _content;
    MatchRegistry& _matches;
    MatchmakerSettings _settings;
    MatchStore _store;
    // Gathering races by id, in creation order of their ids' map; the first open one is offered.
    std::map<std::string, RaceMatch*> _gathering;
    std::map<std::string, int64_t> _openedOrder;
    // Every live race, gathering or not.
    std::map<std::string, RaceMatch*> _races;
    int64_t _opened = 0;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};
