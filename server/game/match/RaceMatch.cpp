/*
 * Runs one race as a state machine driven by Loop: Gathering, Ready, Round1, perhaps Round2, then
 * Ending. FindMatch reserves seats, Join ties a connection to them, and CloseGathering refunds
 * absentees, picks the map and adds bots. Clients then report runners ready and finished, for
 * themselves and for the bots they run, and the server checks those reports against its own clock
 * before ranking them. Each phase sets _deadline for the next step, and Finish is the single way
 * out, refunding the seats if the race never started.
 */
#include "server/game/match/RaceMatch.hpp"

#include <algorithm>
#include <functional>

#include "base/Log.hpp"
#include "engine/json/Json.hpp"
#include "protocol/GameConfig.hpp"
#include "server/game/match/CourseTime.hpp"
#include "server/game/match/Matchmaker.hpp"

namespace {
constexpr const char* kJoined = "joined";
constexpr const char* kLeft = "left";
const std::vector<int32_t> kDefaultMap{2, 4, 6, 10, 12};
constexpr const char* kDefaultCreator = "Racer";
const std::vector<std::string> kBotNames{"Dash",  "Bolt",  "Zippy",  "Turbo",  "Nitro", "Comet",
                                         "Blaze", "Pixel", "Rocket", "Sprint", "Flash", "Breeze"};

}  // namespace

RaceMatch::RaceMatch(Matchmaker& matchmaker) : _matchmaker(matchmaker), _config(matchmaker.Config()) {}

// An empty _id means Init never ran, so Opened stored no pointer that would have to be removed.
RaceMatch::~RaceMatch() {
    if (!_matchmaker.Alive().expired() && !_id.empty()) _matchmaker.Ended(_id);
}

// Opened comes last, once the id and deadline are set, because it makes the race visible to
// FindMatch, which looks for it there right after creating it.
bool RaceMatch::Init(MatchDispatcher& match, const MatchParams&, MatchSetup& setup) {
    _id = match.MatchId();
    _random.seed(static_cast<uint32_t>(std::hash<std::string>{}(_id)));
    setup.tickRate = TickRate;
    _createdAt = match.NowMillis();
    _deadline = _createdAt + _matchmaker.GatheringMillis();
    _matchmaker.Opened(_id, *this);
    return true;
}

// The seat is only reserved here: it has no presence until Join, and CloseGathering removes it if
// none arrives. FindMatch commits the charge only when this returns true.
bool RaceMatch::SeatPlayer(const std::string& userId, const std::string& name) {
    if (!IsOpen() || HasSeat(userId)) return false;
    Seat seat;
    seat.userId = userId;
    seat.name = name;
    _seats.push_back(std::move(seat));
    return true;
}

bool RaceMatch::HasSeat(const std::string& userId) const {
    return std::any_of(_seats.begin(), _seats.end(),
                       [&](const Seat& s) { return !s.bot && s.userId == userId; });
}

// Unlike HasSeat, this turns false once the player has left or the race is over.
bool RaceMatch::IsSeated(const std::string& userId) const {
    if (_over) return false;
    return std::any_of(_seats.begin(), _seats.end(),
                       [&](const Seat& s) { return !s.bot && !s.left && s.userId == userId; });
}

bool RaceMatch::IsOpen() const { return _phase == Phase::Gathering && !_over && _seats.size() < MaxSeats; }

// A seat must already have been reserved through FindMatch. The same session may ask again, but a
// second session of the same player is turned away while the first holds the seat.
JoinVerdict RaceMatch::JoinAttempt(MatchDispatcher&, const Presence& presence,
                                   const std::map<std::string, std::string>&) {
    if (_phase != Phase::Gathering || _over) return {false, "the race has already started"};
    for (const Seat& seat : _seats) {
        if (seat.bot || seat.userId != presence.userId) continue;
        if (seat.presence && seat.presence->sessionId != presence.sessionId)
            return {false, "already in this race"};
        return {};
    }
    return {false, "no seat in this race"};
}

void RaceMatch::Join(MatchDispatcher&, const std::vector<Presence>& presences) {
    for (const Presence& p : presences)
        for (Seat& seat : _seats)
            if (!seat.bot && seat.userId == p.userId) seat.presence = p;
}

// Seats are found by session, not by user. While gathering, the seat is erased; later it is only
// marked left, because _roundSeats and the Index sent to clients refer to positions in _seats.
void RaceMatch::Leave(MatchDispatcher& match, const std::vector<Presence>& presences, LeaveReason) {
    for (const Presence& p : presences) {
        auto it = std::find_if(_seats.begin(), _seats.end(), [&](const Seat& s) {
            return !s.bot && s.presence && s.presence->sessionId == p.sessionId;
        });
        if (it == _seats.end()) continue;
        if (_phase == Phase::Gathering) {
            // Nobody has raced yet: the seat is freed and the price given back.
            _matchmaker.Store().RefundSeat(_id, it->userId);
            _seats.erase(it);
            continue;
        }
        it->left = true;
        // Nobody has raced yet: the client that left gives its price back to its player, and
        // so does the server.
        if (!_started) _matchmaker.Store().RefundSeat(_id, it->userId);
        // The bots it ran may be taken over by whoever reports them next.
        for (Seat& bot : _seats)
            if (bot.bot && bot.ownerSession == p.sessionId) bot.ownerSession.clear();
    }
    if (_over) return;
    if (_phase == Phase::Gathering) {
        // Nobody is connected to hear a terminate message here, whereas below the connections of
        // other seats may still be open.
        if (_seats.empty()) Finish(match, false);
        return;
    }
    if (_phase != Phase::Ending && !HumanRemains()) Finish(match, true);
}

// Messages are handled before the clock is checked, so a finish received in time still counts when
// the tick that delivers it runs after the deadline.
void RaceMatch::Loop(MatchDispatcher& match, std::vector<MatchMessage>& messages) {
    if (_over) return;
    for (const MatchMessage& message : messages) {
        Handle(match, message);
        if (_over) return;
    }
    // A failed release is tried again once every TickRate ticks, about once a second, rather than
    // on each tick.
    if (_pricesHeld && match.Tick() % TickRate == 0) _pricesHeld = !_matchmaker.Store().ReleaseSeats(_id);
    int64_t now = match.NowMillis();
    switch (_phase) {
        case Phase::Gathering: {
            // Counts connected players, not reserved seats: a fully reserved race still waits
            // until the deadline for those who have not joined.
            size_t present = std::count_if(_seats.begin(), _seats.end(),
                                           [](const Seat& s) { return s.presence.has_value(); });
            if (now >= _deadline || present == MaxSeats) CloseGathering(match);
            break;
        }
        case Phase::Ready:
            if (now >= _deadline || EveryoneReady()) StartRace(match);
            break;
        case Phase::Round1:
        case Phase::Round2:
            // Strictly later than the deadline, to agree with HandleFinish, which accepts a report
            // received exactly on it.
            if (now > _deadline) EndRound(match);
            break;
        case Phase::Ending:
            if (now >= _deadline) Finish(match, false);
            break;
    }
}

void RaceMatch::Terminate(MatchDispatcher& match, int) {
    if (!_over) Finish(match, true);
}

void RaceMatch::Handle(MatchDispatcher& match, const MatchMessage& message) {
    switch (static_cast<MatchOpCode>(message.opCode)) {
        case MatchOpCode::ClientReadyOpCode:
            return HandleReady(match, message);
        case MatchOpCode::ClientFinishOpCode:
            return HandleFinish(match, message);
        default:
            return Drop(message, "unknown op-code");
    }
}

// Only the first dropped message of each session is logged, so a client that keeps repeating one
// cannot fill the log. Later drops are silent, even for another reason.
void RaceMatch::Drop(const MatchMessage& message, const char* why) {
    if (!_warned.insert(message.sender.sessionId).second) return;
    Log::Warning("race {}: dropped op-code {} from {}: {}", _id, message.opCode, message.sender.userId, why);
}

// Returns the seat only if the sender may speak for it. Ids are unique among the seats, since
// CloseGathering skips a bot whose id is already seated, so the first match decides.
RaceMatch::Seat* RaceMatch::SeatFor(const MatchMessage& message, const std::string& userId, bool claimBot) {
    for (Seat& seat : _seats) {
        if (seat.userId != userId) continue;
        if (!seat.bot)
            return seat.presence && seat.presence->sessionId == message.sender.sessionId ? &seat : nullptr;
        // A bot is run by the connection that reported it ready; only a seated human's
        // connection may take on one that has nobody.
        if (seat.ownerSession.empty() && claimBot) {
            bool senderSeated = std::any_of(_seats.begin(), _seats.end(), [&](const Seat& s) {
                return !s.bot && !s.left && s.presence && s.presence->sessionId == message.sender.sessionId;
            });
            if (senderSeated) seat.ownerSession = message.sender.sessionId;
        }
        return seat.ownerSession == message.sender.sessionId ? &seat : nullptr;
    }
    return nullptr;
}

void RaceMatch::HandleReady(MatchDispatcher& match, const MatchMessage& message) {
    if (_phase != Phase::Ready) return Drop(message, "not waiting for runners");
    auto read = json::Read<ClientReadyMessage>(message.data);
    // Three cases are refused: text that does not parse, a message that is null, and one without a
    // user id.
    if (!read || !*read || !(*read)->UserId)
        return Drop(message, read ? "no runner named" : read.Error().c_str());
    Seat* seat = SeatFor(message, *(*read)->UserId, true);
    if (!seat || seat->left) return Drop(message, "not the sender's runner");
    // The first report fixes readyAt, because HandleFinish measures from it. Letting a repeated
    // report move it later would lower the shortest time a runner may claim.
    if (!seat->ready) seat->readyAt = message.receiveTimeMillis;
    seat->ready = true;
    if (EveryoneReady()) StartRace(match);
}

// A report passes every check before any state changes, so a dropped one leaves ranks and times as
// they were. An accepted one can reorder the whole round.
void RaceMatch::HandleFinish(MatchDispatcher& match, const MatchMessage& message) {
    if (_phase != Phase::Round1 && _phase != Phase::Round2) return Drop(message, "no round running");
    auto read = json::Read<ClientFinishMessage>(message.data);
    if (!read || !*read || !(*read)->UserId)
        return Drop(message, read ? "no runner named" : read.Error().c_str());
    const ClientFinishMessage& finish = **read;
    Seat* seat = SeatFor(message, *finish.UserId, true);
    if (!seat || !Racing(*seat)) return Drop(message, "not the sender's runner in this round");
    if (seat->finished) return Drop(message, "finished already");
    if (finish.Time < 0) return Drop(message, "negative time");
    if (message.receiveTimeMillis < _earliestFinish) return Drop(message, "faster than the course allows");
    if (message.receiveTimeMillis > _deadline) return Drop(message, "after the round's end");
    // The reported time has to reach back to readiness, not to the start of the round. A runner
    // ready at 10000 whose report arrives at 70000 must claim at least 60000 minus
    // ReportSlackMillis. StartRound leaves readyAt alone, so in round 2 the time spans round 1 as
    // well.
    if (finish.Time < message.receiveTimeMillis - seat->readyAt - ReportSlackMillis)
        return Drop(message, "reported time shorter than the runner has been racing");

    // Ranks are noted before the new finish is applied, to tell afterwards which earlier finishers
    // moved.
    std::vector<std::pair<size_t, int>> before;
    for (size_t i : _roundSeats)
        if (_seats[i].finished) before.emplace_back(i, _seats[i].rank);
    seat->finished = true;
    seat->finishTime = finish.Time;
    seat->arrivedAt = message.receiveTimeMillis;
    seat->arrival = ++_arrivals;
    // Arrival minus reported time is when that client's clock would have started; the earliest
    // such start serves all finishers. Arrival 100000 with time 58000 gives 42000, and a later
    // 103000 with 62000 lowers it to 41000. Earlier finishes are then judged differently too, so
    // every rank is worked out again.
    _sessionStart = std::min(_sessionStart, seat->arrivedAt - seat->finishTime);
    std::vector<size_t> order = RankOrder();
    for (size_t r = 0; r < order.size(); ++r) _seats[order[r]].rank = static_cast<int>(r) + 1;

    auto announce = [&](size_t index) {
        MatchFinishMessage out;
        out.Player = std::make_shared<MatchPresenceProfile>(Profile(_seats[index], index));
        out.Round = _round;
        Send(match, MatchOpCode::MatchFinishOpCode, json::Write(out));
    };
    size_t index = static_cast<size_t>(seat - _seats.data());
    announce(index);
    // A faster time reported later moves earlier finishers down; they hear their new place.
    for (const auto& [i, rank] : before)
        if (_seats[i].rank != rank) announce(i);
    if (RoundComplete()) EndRound(match);
}

// Closed comes first so that FindMatch stops offering the race. After the absentees are erased and
// the bots added, the seats keep their positions for the rest of the race.
void RaceMatch::CloseGathering(MatchDispatcher& match) {
    _matchmaker.Closed(_id);
    // Seats whose player never arrived are given back.
    for (auto it = _seats.begin(); it != _seats.end();) {
        if (it->presence) {
            ++it;
            continue;
        }
        _matchmaker.Store().RefundSeat(_id, it->userId);
        it = _seats.erase(it);
    }
    if (_seats.empty()) return Finish(match, false);

    std::vector<std::string> humans;
    for (const Seat& s : _seats) humans.push_back(s.userId);
    auto map = _matchmaker.Store().PickMap(humans, _config, _random);
    _map.Obstacles = json::MakeList<int32_t>(map ? map->obstacles : kDefaultMap);
    _map.CreatorName = map ? map->creatorName : kDefaultCreator;
    // StartRound adds this to the countdown to find the earliest moment a finish can be believed.
    _shortestMillis = course::ShortestCourseMillis(*_map.Obstacles);

    std::vector<std::string> botIds;
    if (_config.General && _config.General->BotUserIds) botIds = *_config.General->BotUserIds;
    std::vector<std::string> names = kBotNames;
    std::shuffle(names.begin(), names.end(), _random);
    size_t nextName = 0;
    // Bots fill the free seats in configuration order; empty, overlong and already seated ids are
    // skipped, so an id listed twice runs once. With too few usable ids the race goes on with
    // fewer runners.
    for (const std::string& botId : botIds) {
        if (_seats.size() >= MaxSeats) break;
        if (botId.empty() || botId.size() > 36 ||
            std::any_of(_seats.begin(), _seats.end(), [&](const Seat& s) { return s.userId == botId; }))
            continue;
        Seat bot;
        bot.userId = botId;
        // The shuffled list is walked in order, so no name repeats until all twelve are used.
        bot.name = names[nextName++ % names.size()];
        bot.bot = true;
        _seats.push_back(std::move(bot));
    }

    MatchStartMessage preparation;
    preparation.Map = std::make_shared<MatchMap>(_map);
    preparation.Players = json::MakeList<MatchPresenceProfile>();
    for (size_t i = 0; i < _seats.size(); ++i) preparation.Players->push_back(Profile(_seats[i], i));
    _phase = Phase::Ready;
    int64_t preparationLength = _config.General ? _config.General->MatchPhasePreparationLength : 0;
    _deadline = match.NowMillis() + preparationLength * 1000;
    Send(match, MatchOpCode::MatchPreparationOpCode, json::Write(preparation));
}

void RaceMatch::StartRace(MatchDispatcher& match) {
    // Whoever never became ready is out of the race as if gone.
    for (Seat& seat : _seats)
        if (!seat.ready) seat.left = true;
    // Tested before _started is set, because Finish refunds the seats only while it is false.
    if (!HumanRemains()) return Finish(match, true);
    _started = true;
    // Until storage knows, a restart would refund a race that ran; the next ticks try again.
    _pricesHeld = !_matchmaker.Store().ReleaseSeats(_id);
    MatchStartMessage start;
    start.Players = json::MakeList<MatchPresenceProfile>();
    for (size_t i = 0; i < _seats.size(); ++i) start.Players->push_back(Profile(_seats[i], i));
    Send(match, MatchOpCode::MatchStartOpCode, json::Write(start));
    // Runners marked left are included as well, so they still appear in the results, behind
    // everyone else.
    _roundSeats.clear();
    for (size_t i = 0; i < _seats.size(); ++i) _roundSeats.push_back(i);
    StartRound(match, 1, Round1CountdownMillis);
}

// Only this round's runners are reset; those knocked out keep their round 1 time and rank. With
// now at 50000, a countdown of 3000, a shortest course of 20000 and a game length of 60 seconds,
// finishes count from 73000 to 113000.
void RaceMatch::StartRound(MatchDispatcher& match, int round, int64_t countdownMillis) {
    _round = round;
    _phase = round == 1 ? Phase::Round1 : Phase::Round2;
    int64_t now = match.NowMillis();
    int64_t gameLength = _config.General ? _config.General->MatchPhaseGameLength : 0;
    _earliestFinish = now + countdownMillis + _shortestMillis;
    _deadline = now + countdownMillis + gameLength * 1000;
    for (size_t i : _roundSeats) {
        Seat& seat = _seats[i];
        seat.finished = false;
        seat.finishTime = 0;
        seat.arrivedAt = 0;
        seat.arrival = 0;
        seat.rank = 0;
    }
}

// Bots count too: each must be reported ready by the connection running it, or the race waits for
// the deadline.
bool RaceMatch::EveryoneReady() const {
    return std::all_of(_seats.begin(), _seats.end(), [](const Seat& s) { return s.left || s.ready; });
}

bool RaceMatch::HumanRemains() const {
    return std::any_of(_seats.begin(), _seats.end(), [&](const Seat& s) { return !s.bot && Racing(s); });
}

// With four runners, two finishes end round 1 while the others are still running. In round 2 one
// finish is not enough while the other runner is still racing.
bool RaceMatch::RoundComplete() const {
    int finished = 0;
    bool allDone = true;
    for (size_t i : _roundSeats) {
        const Seat& seat = _seats[i];
        if (seat.finished)
            ++finished;
        else if (Racing(seat))
            allDone = false;
    }
    // The first round qualifies two runners; the second runs until both are in.
    return allDone || (_round == 1 && finished >= 2);
}

// Finishers come first by judged time, with equal times settled by arrival order, then those still
// running, then those gone, the last two in _roundSeats order. Finishing is tested first, so a
// runner who finished and then left keeps a finisher's place.
std::vector<size_t> RaceMatch::RankOrder() const {
    std::vector<size_t> finishers, running, gone;
    for (size_t i : _roundSeats) {
        const Seat& seat = _seats[i];
        if (seat.finished)
            finishers.push_back(i);
        else if (Racing(seat))
            running.push_back(i);
        else
            gone.push_back(i);
    }
    std::stable_sort(finishers.begin(), finishers.end(), [&](size_t a, size_t b) {
        int64_t x = JudgedFinish(_seats[a]);
        int64_t y = JudgedFinish(_seats[b]);
        return x != y ? x < y : _seats[a].arrival < _seats[b].arrival;
    });
    finishers.insert(finishers.end(), running.begin(), running.end());
    finishers.insert(finishers.end(), gone.begin(), gone.end());
    return finishers;
}

// Puts every finish on the server's clock so that times from different clients compare. For a
// match created at 10000, arrival 100000 with time 95000 implies a start of 5000; the start
// becomes 10000, the time is cut to 90000 and the finish is judged at 100000. In the other
// direction, a finish counts at most FinishToleranceMillis before its arrival.
int64_t RaceMatch::JudgedFinish(const Seat& seat) const {
    // The session is named after the match, so it cannot be older than the match.
    int64_t sessionStart = std::max(_createdAt, _sessionStart);
    // A finish never counts after its arrival; capping first also keeps the sum in range.
    int64_t reported = std::min(seat.finishTime, seat.arrivedAt - sessionStart);
    return std::max(sessionStart + reported, seat.arrivedAt - FinishToleranceMillis);
}

void RaceMatch::EndRound(MatchDispatcher& match) {
    // Ranked afresh, since runners may have left since the last finish, or nobody may have
    // finished.
    std::vector<size_t> order = RankOrder();
    MatchEndMessage end;
    end.Round = _round;
    end.Results = json::MakeList<MatchEndResult>();
    std::vector<size_t> qualified;
    for (size_t r = 0; r < order.size(); ++r) {
        Seat& seat = _seats[order[r]];
        seat.rank = static_cast<int>(r) + 1;
        // Places are not passed down: if the second-ranked runner has left, the third is still out
        // and round 2 has one runner. At the deadline an unfinished runner can qualify: if only
        // seat 3 of 0 to 3 finished and all still race, the order is 3, 0, 1, 2, and seats 3 and 0
        // go on.
        bool goesOn = _round == 1 && seat.rank <= 2 && !seat.left;
        MatchEndResult result;
        result.Player = std::make_shared<MatchPresenceProfile>(Profile(seat, order[r]));
        result.Rewards = json::MakeList<Resource>();
        // Rewards go to those whose race is over; a runner who left earns nothing.
        if (!goesOn && !seat.left) {
            *result.Rewards = MatchStore::RewardsForRank(_config, seat.rank);
            // Bots are shown rewards in the results, but only players have them added to a
            // profile.
            if (!seat.bot) _matchmaker.Store().GrantRewards(seat.userId, *result.Rewards, _config);
        }
        if (goesOn)
            qualified.push_back(order[r]);
        else if (_round == 1)
            seat.out = true;
        end.Results->push_back(std::move(result));
    }
    Send(match, MatchOpCode::MatchEndOpCode, json::Write(end));

    // When no human is left racing, round 2 is skipped and the race goes straight to its ending.
    if (_round == 1 && HumanRemains()) {
        _roundSeats = qualified;
        return StartRound(match, 2, Round2CountdownMillis);
    }
    // The clients play out their own ending; the match goes once they have.
    _phase = Phase::Ending;
    _deadline = match.NowMillis() + EndingMillis;
}

// Runs once: _over is set first, which also makes IsOpen and IsSeated answer false from here on.
void RaceMatch::Finish(MatchDispatcher& match, bool terminate) {
    if (_over) return;
    _over = true;
    _matchmaker.Closed(_id);
    if (!_started) RefundAll();
    if (terminate) Send(match, MatchOpCode::MatchTerminateOpCode, "{}");
    match.EndMatch();
}

// Seats already refunded when their player left are passed again; RefundSeat pays a seat back only
// once.
void RaceMatch::RefundAll() {
    for (Seat& seat : _seats) {
        if (seat.bot) continue;
        _matchmaker.Store().RefundSeat(_id, seat.userId);
    }
}

// The index must be the seat's position in _seats, as clients receive it as the runner's Index.
MatchPresenceProfile RaceMatch::Profile(const Seat& seat, size_t index) const {
    MatchPresenceProfile p;
    p.Profile = std::make_shared<MatchUserProfile>();
    p.Profile->UserId = seat.userId;
    p.Profile->Name = seat.name;
    p.Profile->Index = static_cast<int32_t>(index);
    p.Bot = seat.bot;
    p.State = seat.left ? kLeft : kJoined;
    p.Ready = seat.ready;
    p.FinishTime = seat.finishTime;
    p.Rank = seat.rank;
    return p;
}

void RaceMatch::Send(MatchDispatcher& match, MatchOpCode opCode, const std::string& payload) {
    match.Broadcast(static_cast<int64_t>(opCode), payload, nullptr, nullptr, true);
}
