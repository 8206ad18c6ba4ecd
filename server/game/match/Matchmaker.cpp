/*
 * Sells seats in races and answers relays that ask whether a user holds one. A find_match call
 * charges the player, picks or creates a race and seats the player, all before one commit. Races
 * are tracked by plain pointer from Opened on: Closed ends the seating of new players, while Ended
 * also drops the pointer, so it has to run before the race object goes away. The registered
 * handlers all work on this one object's maps.
 */
#include "server/game/match/Matchmaker.hpp"

#include "base/Log.hpp"
#include "engine/json/Json.hpp"
#include "protocol/Records.hpp"
#include "server/game/GameContent.hpp"
#include "server/game/match/RaceMatch.hpp"
#include "server/nakama/MatchRegistry.hpp"
#include "server/nakama/Rpc.hpp"
#include "server/storage/Database.hpp"

namespace {
// Refusals under the game's rules travel as a successful call with the reason in StatusCode;
// RpcResult::Fail is kept for calls that could not be served at all.
RpcResult Answer(ResponseCode code, std::shared_ptr<FindMatchResponse> data = nullptr,
                 std::string message = {}) {
    Response<FindMatchResponse> response;
    response.Data = std::move(data);
    response.StatusCode = code;
    if (!message.empty()) response.Message = std::move(message);
    return RpcResult::Ok(json::Write(response));
}

RpcResult AnswerMatch(const std::string& matchId) {
    auto data = std::make_shared<FindMatchResponse>();
    data->MatchId = matchId;
    return Answer(ResponseCode::Ok, data);
}

const char* Refusal(ResponseCode code) {
    switch (code) {
        case ResponseCode::ProfileNotFound:
            return "sign in first";
        case ResponseCode::NotEnoughCoin:
            return "not enough coins";
        case ResponseCode::NotEnoughGem:
            return "not enough gems";
        default:
            return "cannot enter a match";
    }
}
}  // namespace

Matchmaker::Matchmaker(Database& database, std::shared_ptr<const GameContent> content, MatchRegistry& matches,
                       MatchmakerSettings settings)
    : _database(database),
      _content(std::move(content)),
      _matches(matches),
      _settings(settings),
      _store(database) {
    // The factory captures this object and hands it to each race, so it must outlive the
    // registered handler's use.
    _matches.RegisterHandler(RaceMatch::HandlerName, [this] { return std::make_unique<RaceMatch>(*this); });
}

Matchmaker::~Matchmaker() = default;

void Matchmaker::Register(RpcRegistry& rpcs) {
    rpcs.Register(Rpc::FindMatch, [this](const RpcContext& c, const std::string&) -> RpcResult {
        if (c.userId.empty()) return RpcResult::Fail(3, "this procedure needs a player's session");
        return FindMatch(c);
    });
    // A relay's question, server to server with the HTTP key: {"MatchId":…,"UserId":…}.
    rpcs.Register(Rpc::RelaySeat, [this](const RpcContext& c, const std::string& payload) -> RpcResult {
        // A player's session carries a user id, so its absence is what marks a server's call.
        if (!c.userId.empty()) return RpcResult::Fail(7, "only the relays ask this");
        Response<RelaySeatResponse> response;
        auto request = json::Read<RelaySeatRequest>(payload);
        // The order matters: each test dereferences only what the ones before it found present.
        if (!request || !*request || !(*request)->MatchId || !(*request)->UserId ||
            (*request)->MatchId->empty() || (*request)->UserId->empty()) {
            response.StatusCode = ResponseCode::BadRequest;
            response.Message = "expected a match id and a user id";
            return RpcResult::Ok(json::Write(response));
        }
        response.Data = std::make_shared<RelaySeatResponse>();
        response.Data->Seated = IsSeated(*(*request)->MatchId, *(*request)->UserId);
        return RpcResult::Ok(json::Write(response));
    });
}

const GameConfig& Matchmaker::Config() const { return _content->Config(); }

int64_t Matchmaker::GatheringMillis() const {
    // A setting of 0 counts as given; only a negative one falls back to the configuration, where a
    // length of 10 becomes 10000. Widening before the multiplication avoids 32-bit overflow.
    if (_settings.gatheringMillis >= 0) return _settings.gatheringMillis;
    const auto& general = Config().General;
    return general ? int64_t{general->MatchPhaseStartLength} * 1000 : 0;
}

RpcResult Matchmaker::FindMatch(const RpcContext& context) {
    // Asking again while seated in a gathering race answers the same race and charges nothing.
    for (const auto& [id, match] : _gathering)
        if (match->HasSeat(context.userId)) return AnswerMatch(id);

    // Without a configured price this stays at resource None, which Charge treats as free.
    Resource cost;
    if (Config().General && Config().General->MatchCost) cost = *Config().General->MatchCost;
    Transaction transaction(_database);
    ResponseCode charged = _store.Charge(context.userId, cost);
    if (charged != ResponseCode::Ok) return Answer(charged, nullptr, Refusal(charged));

    std::string name = _store.ProfileName(context.userId);
    if (name.empty()) name = context.username;
    // The longest-gathering open race fills first.
    std::string chosen;
    int64_t oldest = INT64_MAX;
    for (const auto& [id, match] : _gathering) {
        if (!match->IsOpen()) continue;
        // The subscript would insert 0 for an unknown id, so both maps must gain and lose their
        // entries together, as Opened and Closed do.
        int64_t order = _openedOrder[id];
        if (order < oldest) {
            oldest = order;
            chosen = id;
        }
    }
    if (chosen.empty()) {
        auto created = _matches.Create(RaceMatch::HandlerName);
        // The new race must have passed through Opened by the time Create returns, or the at()
        // below would throw.
        if (!created || !_gathering.count(*created)) {
            Log::Error("find_match: could not open a race");
            return RpcResult::Fail(13, "Internal server error");
        }
        chosen = *created;
    }
    // The price is held with the seat in the same commit, so a crash before the race starts
    // gives it back at the next start.
    _store.HoldSeat(chosen, context.userId, cost);
    if (!_gathering.at(chosen)->SeatPlayer(context.userId, name))
        return RpcResult::Fail(13, "Internal server error");
    // Comes after seating, so a failed SeatPlayer returns without committing the charge or the
    // held price.
    transaction.Commit();
    return AnswerMatch(chosen);
}

// Searches all races still running, not just the gathering ones, so players keep their seats here
// after Closed; an unknown match gives false.
bool Matchmaker::IsSeated(const std::string& matchId, const std::string& userId) const {
    auto found = _races.find(matchId);
    return found != _races.end() && found->second->IsSeated(userId);
}

void Matchmaker::Opened(const std::string& matchId, RaceMatch& match) {
    _races[matchId] = &match;
    _gathering[matchId] = &match;
    _openedOrder[matchId] = ++_opened;
}

void Matchmaker::Closed(const std::string& matchId) {
    _gathering.erase(matchId);
    _openedOrder.erase(matchId);
}

void Matchmaker::Ended(const std::string& matchId) {
    // Harmless when the race was closed before, since erasing an absent key does nothing.
    Closed(matchId);
    _races.erase(matchId);
}
