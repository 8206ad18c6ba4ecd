/*
 * Runs matches from creation to removal, holding each one's handler, members and input queue
 * together. Create builds a match and sets its first tick; RunTick hands the queued messages to
 * the handler and sets the next one. Join, Leave, Send and Disconnected act on a match between
 * ticks. Handler callbacks go through Match::Call, which records an end or a failure in flags;
 * once a listed match has ended, the function that made the call lets Finish remove it.
 * _sessionMatches mirrors the member lists, so the two must change together.
 */
#include "server/nakama/MatchRegistry.hpp"

#include <algorithm>
#include <set>

#include "base/Log.hpp"
#include "server/nakama/Crypto.hpp"
#include "server/nakama/Envelopes.hpp"
#include "server/nakama/ServerClock.hpp"

// The state of one match and the dispatcher its handler works through. Finish destroys it, so a
// reference to a Match must not be used after that call.
class MatchRegistry::Match final : public MatchDispatcher {
public:
    Match(MatchRegistry& registry, std::string id, std::unique_ptr<MatchHandler> handler)
        : _registry(registry), _id(std::move(id)), handler(std::move(handler)) {}

    void Broadcast(int64_t opCode, std::string_view data, const std::vector<Presence>* to,
                   const Presence* sender, bool reliable) override {
        // The envelope is built once and the same text goes to each recipient.
        std::string envelope = envelopes::MatchData(_id, sender, opCode, data, reliable);
        if (!to) {
            for (const auto& member : members) _registry._output.Deliver(member.sessionId, envelope);
            return;
        }
        // Recipients who are not members are skipped.
        for (const auto& target : *to)
            if (IsMember(target.sessionId)) _registry._output.Deliver(target.sessionId, envelope);
    }

    // Presences that are not members are passed over, so a session listed twice is removed and
    // announced once. The handler is not called from here, since a kick usually comes from inside
    // one of its callbacks; Call passes pendingKicks on afterwards.
    void Kick(const std::vector<Presence>& presences) override {
        std::vector<Presence> gone;
        for (const auto& p : presences)
            if (auto removed = RemoveMember(p.sessionId)) gone.push_back(*removed);
        if (gone.empty()) return;
        AnnounceLeaves(gone);
        pendingKicks.insert(pendingKicks.end(), gone.begin(), gone.end());
    }

    // A label over the limit is ignored and the old one stays.
    void SetLabel(std::string newLabel) override {
        if (newLabel.size() <= LabelLimit) label = std::move(newLabel);
    }
    // Only marks the match. The handler is still on the call stack here, so the removal waits for
    // the code that invoked it.
    void EndMatch() override { ended = true; }
    const std::string& MatchId() const override { return _id; }
    int64_t Tick() const override { return tick; }
    int64_t NowMillis() const override { return _registry._clock.NowMillis(); }
    const std::vector<Presence>& Members() const override { return members; }

    bool IsMember(const std::string& sessionId) const {
        return std::any_of(members.begin(), members.end(),
                           [&](const Presence& p) { return p.sessionId == sessionId; });
    }
    std::optional<Presence> RemoveMember(const std::string& sessionId) {
        auto it = std::find_if(members.begin(), members.end(),
                               [&](const Presence& p) { return p.sessionId == sessionId; });
        if (it == members.end()) return std::nullopt;
        // Copied before the erase, which destroys the element the iterator points to.
        Presence p = *it;
        members.erase(it);
        _registry.ForgetMembership(p.sessionId, _id);
        return p;
    }
    // Expects the leavers to be out of members already, so the event goes only to those who
    // remain.
    void AnnounceLeaves(const std::vector<Presence>& gone) {
        std::string event = envelopes::PresenceEvent(_id, {}, gone);
        for (const auto& member : members) _registry._output.Deliver(member.sessionId, event);
    }

    // Runs one handler callback; a failure ends the match and drops its members' sockets, as an
    // erroring Nakama handler does. Kicks made during the callback reach the handler after it.
    template <class F>
    void Call(const char* what, F&& f) {
        // Once the match has ended no further callback starts: after EndMatch, for example, a
        // departing member causes no Leave.
        if (ended) return;
        try {
            f();
            // A loop, because the handler may kick more members from within Leave. Each round
            // takes the list away first, so new kicks collect in an empty one; ending the match
            // stops the rounds.
            while (!pendingKicks.empty() && !ended) {
                std::vector<Presence> kicked = std::move(pendingKicks);
                pendingKicks.clear();
                handler->Leave(*this, kicked, LeaveReason::Kicked);
            }
        } catch (const std::exception& e) {
            Log::Error("match {}: {} failed: {}", _id, what, e.what());
            ended = true;
            failed = true;
        }
    }

    MatchRegistry& _registry;
    std::string _id;
    std::unique_ptr<MatchHandler> handler;
    std::vector<Presence> members;
    std::vector<Presence> pendingKicks;
    std::vector<MatchMessage> queue;
    std::unordered_map<std::string, size_t> queuedBySender;  // this tick's messages per connection
    std::set<std::string> floodWarned;                       // connections logged for a flood
    std::string label;
    int tickRate = 10;
    int64_t tick = 0;
    int64_t startedAt = 0;
    ServerClock::TimerId timer = 0;
    bool ended = false;
    // Set along with ended when a callback throws; it makes Finish close the members' sockets,
    // which a plain EndMatch does not.
    bool failed = false;
};

MatchRegistry::MatchRegistry(ServerClock& clock, MatchOutput& output, std::string node)
    : _clock(clock), _output(output), _node(std::move(node)) {}

// The timer callbacks hold this registry's address, so pending ones are cancelled before it goes.
// Handlers get no Terminate here; that is the work of TerminateAll.
MatchRegistry::~MatchRegistry() {
    for (auto& [id, match] : _matches) _clock.Cancel(match->timer);
}

void MatchRegistry::RegisterHandler(const std::string& name, Factory factory) {
    // Registering a name again replaces its factory for later matches; running ones keep the
    // handler they own.
    _factories[name] = std::move(factory);
}

std::optional<std::string> MatchRegistry::Create(const std::string& name, const MatchParams& params) {
    auto factory = _factories.find(name);
    if (factory == _factories.end()) return std::nullopt;
    std::string id = crypto::NewUuid() + "." + _node;
    auto match = std::make_unique<Match>(*this, id, factory->second());
    MatchSetup setup;
    bool accepted = false;
    // The match is not in _matches yet, so nobody can find or join it during init, and a refusal
    // needs no cleanup beyond dropping the pointer. If Init throws, accepted stays false.
    match->Call("init", [&] { accepted = match->handler->Init(*match, params, setup); });
    if (!accepted || match->ended || setup.tickRate < 1 || setup.tickRate > 60 ||
        setup.label.size() > LabelLimit) {
        Log::Warning("match handler {} refused to start a match", name);
        return std::nullopt;
    }
    match->tickRate = setup.tickRate;
    // The label from setup takes the place of one set through SetLabel during init.
    match->label = std::move(setup.label);
    match->startedAt = _clock.NowMillis();
    // Taken before the move, which leaves match null; the object itself keeps its address inside
    // the map.
    Match& ref = *match;
    _matches.emplace(id, std::move(match));
    ScheduleTick(ref);
    return id;
}

// Multiplying before dividing keeps the rounding under a millisecond instead of adding it up: at
// 30 ticks a second the first three are due 33, 66 and 100 ms after the start.
void MatchRegistry::ScheduleTick(Match& match) {
    // Ticks are laid on a fixed grid from the start so that they never drift.
    int64_t due = match.startedAt + (match.tick + 1) * 1000 / match.tickRate;
    // The callback carries the id, not the Match, because the match may be gone when the timer
    // fires; RunTick looks it up again.
    std::string id = match.MatchId();
    match.timer = _clock.At(due, [this, id] { RunTick(id); });
}

void MatchRegistry::RunTick(const std::string& matchId) {
    auto it = _matches.find(matchId);
    if (it == _matches.end()) return;
    Match& match = *it->second;
    match.timer = 0;
    // Taken out before Loop runs, so a message sent during the callback waits for the next tick.
    // Clearing the counters gives each sender a full share again.
    std::vector<MatchMessage> messages = std::move(match.queue);
    match.queue.clear();
    match.queuedBySender.clear();
    match.Call("loop", [&] { match.handler->Loop(match, messages); });
    // Counted after the callback, so the first Loop sees tick 0 and ScheduleTick works from the
    // number of loops done.
    ++match.tick;
    if (match.ended) {
        Finish(matchId, match.failed);
        return;
    }
    ScheduleTick(match);
}

void MatchRegistry::Join(const Presence& presence, const std::string& matchId,
                         const std::map<std::string, std::string>& metadata,
                         const std::function<void(const JoinOutcome&)>& reply) {
    JoinOutcome outcome;
    std::string uuid, node;
    if (!ParseMatchId(matchId, uuid, node)) {
        outcome.errorCode = 3;
        outcome.message = "Invalid match ID";
        reply(outcome);
        return;
    }
    // An empty node names a relayed match, which this server does not host.
    auto it = node.empty() ? _matches.end() : _matches.find(matchId);
    if (it == _matches.end() || it->second->ended) {
        outcome.errorCode = 4;
        outcome.message = "Match not found";
        reply(outcome);
        return;
    }
    Match& match = *it->second;
    Presence self = presence;
    // The caller's presence may carry no node; members are stored and shown with this server's.
    self.node = _node;
    outcome.matchId = matchId;
    outcome.self = self;
    if (match.IsMember(presence.sessionId)) {
        // Joining again succeeds and lists everyone, the joiner included.
        outcome.label = match.label;
        outcome.others = match.members;
        reply(outcome);
        return;
    }
    JoinVerdict verdict;
    match.Call("join attempt", [&] { verdict = match.handler->JoinAttempt(match, self, metadata); });
    // A handler that throws leaves the verdict at its default, which accepts, so ended has to be
    // tested too.
    if (match.ended || !verdict.accept) {
        outcome.errorCode = 5;
        outcome.message = verdict.accept || verdict.reason.empty() ? "Match join rejected" : verdict.reason;
        reply(outcome);
        // The refused joiner is not in members yet, so a failure here closes the sockets of the
        // existing members only.
        if (match.ended) Finish(matchId, match.failed);
        return;
    }
    // Read after the attempt, so a label the handler changed there is the one reported. The others
    // are copied before the joiner is added, which keeps it out of its own list.
    outcome.label = match.label;
    outcome.others = match.members;
    match.members.push_back(self);
    _sessionMatches[self.sessionId].push_back(matchId);
    reply(outcome);
    std::string event = envelopes::PresenceEvent(matchId, {self}, {});
    // The joiner is a member by now and receives its own join event as well, after the reply.
    for (const auto& member : match.members) _output.Deliver(member.sessionId, event);
    match.Call("join", [&] { match.handler->Join(match, {self}); });
    if (match.ended) Finish(matchId, match.failed);
}

void MatchRegistry::Leave(const std::string& sessionId, const std::string& matchId) {
    auto it = _matches.find(matchId);
    if (it == _matches.end()) return;
    Match& match = *it->second;
    // Removal comes first: the leaver gets no event about itself, and the handler no longer finds
    // it in Members.
    auto removed = match.RemoveMember(sessionId);
    if (!removed) return;
    match.AnnounceLeaves({*removed});
    match.Call("leave", [&] { match.handler->Leave(match, {*removed}, LeaveReason::Leave); });
    if (match.ended) Finish(matchId, match.failed);
}

// Works on the stored member, so the handler sees the identity recorded at the join. Messages
// already queued stay when their sender leaves and still reach the next Loop.
void MatchRegistry::Send(const std::string& sessionId, const std::string& matchId, int64_t opCode,
                         std::string data, bool reliable) {
    auto it = _matches.find(matchId);
    if (it == _matches.end()) return;
    Match& match = *it->second;
    auto member = std::find_if(match.members.begin(), match.members.end(),
                               [&](const Presence& p) { return p.sessionId == sessionId; });
    if (member == match.members.end() || match.ended) return;
    size_t& queued = match.queuedBySender[sessionId];
    // A sender's first 32 messages between two ticks are queued and the 33rd is dropped. The
    // warning is logged once per connection and match, however long the flood lasts.
    if (queued >= SenderQueueLimit) {
        if (match.floodWarned.insert(sessionId).second)
            Log::Warning("match {}: {} sends too many messages, dropping the excess", matchId,
                         member->userId);
        return;
    }
    ++queued;
    match.queue.push_back(MatchMessage{*member, opCode, std::move(data), reliable, _clock.NowMillis()});
}

void MatchRegistry::Disconnected(const std::string& sessionId) {
    auto it = _sessionMatches.find(sessionId);
    if (it == _sessionMatches.end()) return;
    // A copy, because RemoveMember edits the stored list through ForgetMembership and may erase
    // the entry altogether.
    std::vector<std::string> matchIds = it->second;
    for (const auto& matchId : matchIds) {
        auto m = _matches.find(matchId);
        if (m == _matches.end()) continue;
        Match& match = *m->second;
        auto removed = match.RemoveMember(sessionId);
        if (!removed) continue;
        match.AnnounceLeaves({*removed});
        match.Call("leave", [&] { match.handler->Leave(match, {*removed}, LeaveReason::Disconnect); });
        if (match.ended) Finish(matchId, match.failed);
    }
    _sessionMatches.erase(sessionId);
}

void MatchRegistry::TerminateAll(int graceSeconds) {
    // The ids are gathered first, since Finish erases from the map and would upset a loop running
    // over it.
    std::vector<std::string> ids;
    for (const auto& [id, match] : _matches) ids.push_back(id);
    for (const auto& id : ids) {
        auto it = _matches.find(id);
        if (it == _matches.end()) continue;
        Match& match = *it->second;
        match.Call("terminate", [&] { match.handler->Terminate(match, graceSeconds); });
        // Passing false leaves the members' sockets open even when terminate fails.
        Finish(id, false);
    }
}

// Takes the match out of both maps before any socket is closed, so a Disconnected call that
// follows finds no membership and runs no Leave. Members get neither an event nor a callback. The
// Match is destroyed on return.
void MatchRegistry::Finish(const std::string& matchId, bool disconnectMembers) {
    auto it = _matches.find(matchId);
    if (it == _matches.end()) return;
    std::unique_ptr<Match> match = std::move(it->second);
    _matches.erase(it);
    _clock.Cancel(match->timer);
    std::vector<Presence> members = match->members;
    for (const auto& member : members) ForgetMembership(member.sessionId, matchId);
    if (disconnectMembers)
        for (const auto& member : members) _output.Disconnect(member.sessionId);
}

void MatchRegistry::ForgetMembership(const std::string& sessionId, const std::string& matchId) {
    auto it = _sessionMatches.find(sessionId);
    if (it == _sessionMatches.end()) return;
    std::erase(it->second, matchId);
    // Empty lists are dropped so that sessions without a match leave no entry behind.
    if (it->second.empty()) _sessionMatches.erase(it);
}

bool MatchRegistry::Exists(const std::string& matchId) const { return _matches.count(matchId) > 0; }

std::optional<std::string> MatchRegistry::Label(const std::string& matchId) const {
    auto it = _matches.find(matchId);
    if (it == _matches.end()) return std::nullopt;
    return it->second->label;
}

bool MatchRegistry::ParseMatchId(const std::string& matchId, std::string& uuid, std::string& node) {
    // Splits at the first dot, so a node name may contain dots itself: "<uuid>.a.b" gives the node
    // "a.b".
    size_t dot = matchId.find('.');
    if (dot == std::string::npos) return false;
    uuid = matchId.substr(0, dot);
    node = matchId.substr(dot + 1);
    return crypto::IsUuid(uuid);
}
