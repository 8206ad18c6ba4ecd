/*
 * Turns ENet's events into calls on each session's rules, and the rules' outcomes back into
 * packets. A turn runs from Poll through the event handler to the hello, message, state or ping
 * handler, and what the rules answer goes out through Deliver. A connection moves from Hello to
 * Joined to Closing and never back, and its record outlives its membership until ENet reports it
 * gone or its deadline passes. Peers and sessions refer to each other by id and name and are
 * looked up at each use, so either may go first. Everything shares the same two maps without a
 * lock, so all calls belong on one thread. Stop only begins the end: later polls must run until
 * the host closes.
 */
#include "server/relay/RelayHost.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <chrono>

#include "base/Log.hpp"
#include "engine/net/MessageCodec.hpp"
#include "engine/net/StateChannel.hpp"
#include "engine/net/TickClock.hpp"
#include "server/nakama/ServerClock.hpp"

using net::Channel;
using net::PlayerIndex;

namespace {
const char* ChannelName(Channel channel) {
    switch (channel) {
        case Channel::Reliable:
            return "reliable";
        case Channel::State:
            return "state";
        case Channel::Clock:
            return "clock";
    }
    return "unknown";
}

// What a member may send on the reliable channel; everything else is the relay's to send.
bool IsPeersToSend(net::MessageType type) {
    using T = net::MessageType;
    switch (type) {
        case T::Spawn:
        case T::Despawn:
        case T::AuthorityRequest:
        case T::AuthorityRelease:
        case T::SceneChange:
        case T::SceneReady:
        case T::Leave:
            return true;
        // A message type added to the protocol is refused from peers until it is listed above.
        default:
            return false;
    }
}

// At most capacity bytes of text, never cutting a character in two (a peer refuses a message
// whose text is not UTF-8).
std::string Clip(std::string_view text, size_t capacity) {
    if (text.size() <= capacity) return std::string(text);
    // text[cut] is the first byte left out; while it is a UTF-8 continuation byte, the cut falls
    // inside a character and moves back. With capacity 2, the bytes 61 C3 A9 start at cut 2, where
    // A9 continues a character, so cut becomes 1 and only 61 is kept. Reading text[capacity] is in
    // bounds because shorter text has already returned.
    size_t cut = capacity;
    while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut));
}

// The default time source for session clocks; a steady clock never jumps when the system's date is
// set, so session time cannot run backwards.
int64_t SteadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

// What the relay knows of one connection. It is held by pointer in the map, so a reference to it
// stays good while other peers come and go.
struct RelayHost::Peer {
    enum class Stage { Hello, Joined, Closing };
    struct Window {
        int64_t start = 0;
        uint32_t count = 0;
    };

    net::PeerId id = net::NoPeer;
    std::string address;
    // Decides how a packet is read: a reliable one is a hello before Joined and a session message
    // after it, and at Closing whatever still arrives is ignored.
    Stage stage = Stage::Hello;
    // Hello by, or gone by (server milliseconds).
    int64_t deadline = 0;
    // What its disconnect carries: why it is going.
    net::EndReason goodbye = net::EndReason::SessionEnded;
    // This and the player index stay set after the peer has left, so that log lines can still name
    // it; the stage, not these, tells whether it is a member.
    std::string session;
    PlayerIndex player = net::NoPlayer;
    std::string userId;
    // The relay's end of this peer's state packets: ours down, theirs up.
    net::StateChannel channel;
    // One rate window for each channel, indexed by the channel's number, so a flood on one does
    // not use up another's allowance.
    std::array<Window, net::ChannelCount> windows{};
};

// One named session: the rules, which keep no clock, beside the clock and the members'
// connections, which the rules do not see.
struct RelayHost::Session {
    std::string name;
    RelaySession rules;
    // The time source's reading when the session was made; subtracting it makes session time start
    // at 0.
    int64_t createdMicros = 0;
    net::TickClock ticks;
    // Who is sent things. A player must be in here before Deliver runs to get a message, and out
    // of it to be spared one.
    std::map<PlayerIndex, net::PeerId> members;
    int64_t nextStateAt = 0;  // session microseconds

    Session(std::string name, RelaySession::Options options, int64_t createdMicros)
        : name(std::move(name)),
          rules(options),
          createdMicros(createdMicros),
          ticks(options.ticksPerSecond, static_cast<int64_t>(options.simulationEpoch)) {}
};

// The wait for the socket to become readable. A pending wait shares it, so the relay may go
// first; the descriptor stays ENet's (released before ENet closes it, never closed here).
struct RelayHost::SocketWatch {
    explicit SocketWatch(boost::asio::io_context& io, int socket) : descriptor(io, socket) {}
    ~SocketWatch() {
        // CloseHost has usually released it already. Otherwise it must be let go here, since the
        // descriptor's own destructor would close a socket that ENet owns.
        if (descriptor.is_open()) descriptor.release();
    }
    boost::asio::posix::stream_descriptor descriptor;
    // True while a wait is pending, so that repeated calls to Schedule do not stack up waits.
    bool armed = false;
    // A wait that has completed but whose handler has not yet run carries no error, so this flag
    // is what keeps that handler from touching a relay that may be gone.
    bool closed = false;
};

// The server's clock is held by reference and used again in the destructor to cancel the timer, so
// it must outlive the relay; so must the I/O context when one is given.
RelayHost::RelayHost(ServerClock& clock, RelaySettings settings, RelayAccess access,
                     std::function<int64_t()> sessionMicros, boost::asio::io_context* io)
    : _clock(clock),
      _settings(settings),
      _access(std::move(access)),
      _micros(sessionMicros ? std::move(sessionMicros) : SteadyMicros),
      _io(io) {}

// Unlike Stop, this waits for nobody. The timer is cancelled first because its callback holds a
// bare pointer to the relay.
RelayHost::~RelayHost() {
    if (_timer) _clock.Cancel(_timer);
    if (!_host) return;
    for (auto& [id, peer] : _peers) _host->DropNow(id, static_cast<uint32_t>(net::EndReason::ServerClosing));
    CloseHost();
}

void RelayHost::CloseHost() {
    if (_watch) {
        // Before ENet closes the socket: the wait ends (aborted) and the reactor lets go of it.
        _watch->closed = true;
        _watch->descriptor.release();
        _watch.reset();
    }
    _host.reset();
}

std::optional<uint16_t> RelayHost::Start(const std::string& host, uint16_t port, std::string& error) {
    // This also refuses a start while an earlier Stop is still seeing peers off, since the host
    // exists until they have gone.
    if (_host) {
        error = "the relay is already running";
        return std::nullopt;
    }
    net::EnetOptions options;
    options.peers = _settings.maxPeers;
    options.timeoutMillis = _settings.peerTimeoutMillis;
    _host = net::EnetHost::Listen(host, port, options, error);
    if (!_host) return std::nullopt;
    _stopping = false;
    // Made anew for each host, because the watch is bound to that host's socket.
    if (_io) _watch = std::make_shared<SocketWatch>(*_io, _host->SocketHandle());
    Log::Info("relay listening on UDP {}:{}", host, _host->Port());
    Schedule();
    return _host->Port();
}

uint16_t RelayHost::Port() const { return _host ? _host->Port() : 0; }

void RelayHost::Schedule() {
    if (!_host) return;
    // With an I/O context, whatever arrives is handled at once; the timer is for what is due
    // while anyone is connected (state packets, deadlines, ENet's resends and pings).
    if (_watch) WatchSocket();
    // One timer at a time: a wake-up from the socket comes through here too and leaves a pending
    // timer alone. With a watch and no peers there is none at all, and the next datagram starts
    // things again.
    if (_timer || (_peers.empty() && _watch)) return;
    int64_t period = _peers.empty() ? _settings.idleServiceMillis : _settings.serviceMillis;
    _timer = _clock.After(period, [this] {
        // Zero means no timer is pending. It has to be cleared before Schedule runs, or no further
        // timer would be set.
        _timer = 0;
        Poll();
        Schedule();
    });
}

void RelayHost::WatchSocket() {
    if (_watch->armed) return;
    _watch->armed = true;
    // Linux signals a socket's readiness on every datagram that arrives, so one that came just
    // before the wait began only waits for the next (a connecting peer repeats itself).
    _watch->descriptor.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                                  [this, watch = _watch](const boost::system::error_code& ec) {
                                      watch->armed = false;
                                      // Checked before any member is used: after a close, only the
                                      // shared watch is certain to exist still.
                                      if (watch->closed || ec) return;
                                      Poll();
                                      Schedule();
                                  });
}

// The pointer is good only until the session closes, which a later Poll or a Stop may do.
const RelaySession* RelayHost::FindSession(const std::string& name) const {
    auto found = _sessions.find(name);
    return found == _sessions.end() ? nullptr : &found->second->rules;
}

int64_t RelayHost::SessionTime(const std::string& name) const {
    auto found = _sessions.find(name);
    return found == _sessions.end() ? 0 : SessionNow(*found->second);
}

int64_t RelayHost::SessionNow(const Session& session) const { return _micros() - session.createdMicros; }

RelayHost::Peer* RelayHost::FindPeer(net::PeerId id) {
    auto found = _peers.find(id);
    return found == _peers.end() ? nullptr : found->second.get();
}

// Only a joined peer has a session here, so once its stage changes, a second attempt to leave does
// nothing.
RelayHost::Session* RelayHost::SessionOf(const Peer& peer) {
    if (peer.stage != Peer::Stage::Joined) return nullptr;
    auto found = _sessions.find(peer.session);
    return found == _sessions.end() ? nullptr : found->second.get();
}

std::string RelayHost::Describe(const Peer& peer) const {
    if (peer.player == net::NoPlayer) return peer.address;
    return fmt::format("{} (player {} of {})", peer.address, peer.player, peer.session);
}

void RelayHost::Poll() {
    if (!_host) return;
    // The handlers run inside this call, so sessions may be made and members may come or go before
    // the deadlines below are looked at.
    _host->Service([this](const net::EnetEvent& event) { OnEvent(event); });
    int64_t now = _clock.NowMillis();
    std::vector<net::PeerId> overdue;
    // Refusing a peer only changes its stage, so it is allowed during the walk; erasing is put off
    // to the loop below to keep the iterator valid. With the default settings, a peer that
    // connects at 5,000 ms and says nothing is refused at 15,000 ms and cut off at 17,000 ms.
    for (auto& [id, peer] : _peers) {
        if (peer->stage == Peer::Stage::Hello && now >= peer->deadline)
            Refuse(*peer, {net::DenyReason::Malformed, "no hello in time"});
        else if (peer->stage == Peer::Stage::Closing && now >= peer->deadline)
            overdue.push_back(id);
    }
    for (net::PeerId id : overdue) {
        _host->DropNow(id, static_cast<uint32_t>(_peers.at(id)->goodbye));
        // Such a peer left its session before it began closing, so no members are told again.
        _peers.erase(id);
    }
    // State goes out after the arrivals have been handled, so what came in this turn is already
    // part of it.
    for (auto& [name, session] : _sessions) SendState(*session);
    CloseEmptySessions();
    // Sends what this turn queued now, instead of leaving it for the next service.
    _host->Flush();
    if (_stopping && _peers.empty()) {
        // Everyone has been told and has gone.
        CloseHost();
        _stopping = false;
    }
}

void RelayHost::OnEvent(const net::EnetEvent& event) {
    using Kind = net::EnetEvent::Kind;
    switch (event.kind) {
        case Kind::Connected: {
            // No record is made for a newcomer during a stop, so the number of peers can only fall
            // and the host does get to close.
            if (_stopping) {
                _host->DropNow(event.peer, static_cast<uint32_t>(net::EndReason::ServerClosing));
                return;
            }
            auto peer = std::make_unique<Peer>();
            peer->id = event.peer;
            peer->address = _host->AddressOf(event.peer);
            peer->deadline = _clock.NowMillis() + _settings.helloMillis;
            _peers.emplace(event.peer, std::move(peer));
            return;
        }
        case Kind::Disconnected: {
            Peer* peer = FindPeer(event.peer);
            if (!peer) return;
            if (peer->stage == Peer::Stage::Joined) {
                // The value comes from the other end, so it is cast only when it lies between the
                // first and last reasons accepted here. Anything else, such as the 0 that ENet
                // gives for a lost connection, counts as timed out.
                bool named = event.value >= static_cast<uint32_t>(net::EndReason::Left) &&
                             event.value <= static_cast<uint32_t>(net::EndReason::ServerClosing);
                auto reason = named ? static_cast<net::EndReason>(event.value) : net::EndReason::TimedOut;
                Log::Info("relay: {} went ({})", Describe(*peer),
                          reason == net::EndReason::TimedOut ? "timed out" : "disconnected");
                LeaveSession(*peer, reason);
            }
            _peers.erase(event.peer);
            return;
        }
        case Kind::Received: {
            Peer* peer = FindPeer(event.peer);
            // A closing peer has had its last word: packets still on their way must not reach a
            // session it has left or earn it a second refusal.
            if (!peer || peer->stage == Peer::Stage::Closing) return;
            OnPacket(*peer, event.channel, event.data);
            return;
        }
    }
}

void RelayHost::OnPacket(Peer& peer, Channel channel, std::span<const uint8_t> bytes) {
    // Looked up by the channel's number, so the order here must follow that of the channels.
    const std::array<uint32_t, net::ChannelCount> limits{_settings.reliablePerSecond,
                                                         _settings.statePerSecond, _settings.clockPerSecond};
    size_t c = static_cast<size_t>(channel);
    int64_t now = _clock.NowMillis();
    Peer::Window& window = peer.windows[c];
    // A window opens with the first packet that comes a second or more after the last one opened,
    // and the count starts over. At 40 clock packets a second, the 41st within one window drops
    // the peer.
    if (now - window.start >= 1000) window = {now, 0};
    if (++window.count > limits[c])
        return Drop(
            peer, net::EndReason::Malformed,
            fmt::format("more than {} packets a second on the {} channel", limits[c], ChannelName(channel)));

    Session* session = SessionOf(peer);
    switch (channel) {
        case Channel::Reliable:
            // A second hello after joining also comes this way and is dropped, as a hello is not
            // among the types a member may send.
            if (session) return OnMessage(peer, *session, bytes);
            return OnHello(peer, bytes);
        case Channel::State:
            if (session) return OnState(peer, *session, bytes);
            return Drop(peer, net::EndReason::Malformed, "a state packet before joining");
        case Channel::Clock:
            return OnPing(peer, session, bytes);
    }
}

// Judges the credential before touching any session, then finds or makes the session, and only
// then changes the peer. Each refusal ends the connection, so another try needs a new one.
void RelayHost::OnHello(Peer& peer, std::span<const uint8_t> bytes) {
    Admission admission = Admit(bytes, _access, _clock.NowSeconds());
    if (!admission.Admitted()) return Refuse(peer, admission.denied);
    const net::Hello& hello = *admission.hello;
    if (_stopping) return Refuse(peer, {net::DenyReason::SessionClosed, "the server is shutting down"});

    auto found = _sessions.find(hello.SessionName);
    if (found == _sessions.end()) {
        if (!hello.AllowCreate)
            return Refuse(peer, {net::DenyReason::NoSession,
                                 "no session by that name, and this hello may not make one"});
        RelaySession::Options options;
        // The first hello fixes the versions, schema and tick rate for the session's whole life;
        // those who come later are checked against them.
        options.applicationVersion = hello.ApplicationVersion;
        options.schemaHash = hello.SchemaHash;
        options.ticksPerSecond = hello.TicksPerSecond;
        options.simulationEpoch = 0;
        auto session = std::make_unique<Session>(hello.SessionName, options, _micros());
        found = _sessions.emplace(hello.SessionName, std::move(session)).first;
        Log::Info("relay: session {} made by {}", hello.SessionName, admission.userId);
    }
    Session& session = *found->second;
    // The maker's own hello is checked as well. If it is refused here or by Join, the new session
    // is left without members and is closed later in the same Poll.
    if (auto denied = session.rules.CheckHello(hello)) return Refuse(peer, *denied);
    RelayJoin join = session.rules.Join(admission.userId);
    if (join.denied) return Refuse(peer, *join.denied);

    peer.stage = Peer::Stage::Joined;
    peer.session = session.name;
    peer.player = join.player;
    peer.userId = admission.userId;
    // Must come before Deliver, which sends to members only: otherwise the joiner would miss its
    // own reply.
    session.members[join.player] = peer.id;
    Log::Info("relay: {} joined as user {}", Describe(peer), peer.userId);
    // The rules keep no clock: the reply's reading of it is the host's.
    for (Delivery& delivery : join.deliveries)
        if (auto* reply = std::get_if<net::JoinReply>(&delivery.message))
            reply->SessionTime = static_cast<uint64_t>(std::max<int64_t>(0, SessionNow(session)));
    Deliver(session, join.deliveries);
}

// Handles a member's reliable packet. A leave is dealt with here because it also ends the
// connection; the rest go to the rules, which are given the player index the relay assigned and
// not one the message claims.
void RelayHost::OnMessage(Peer& peer, Session& session, std::span<const uint8_t> bytes) {
    auto decoded = net::Decode(bytes);
    if (!decoded) return Drop(peer, net::EndReason::Malformed, decoded.Error());
    const net::Message& message = decoded.Value();
    net::MessageType type = net::TypeOf(message);
    if (!IsPeersToSend(type))
        return Drop(peer, net::EndReason::Malformed,
                    fmt::format("a message of type {} is not a peer's to send", static_cast<int>(type)));
    if (const auto* leave = std::get_if<net::Leave>(&message)) {
        Log::Info("relay: {} left", Describe(peer));
        // The others hear the reason the leaver gave, while its own connection closes as Left.
        LeaveSession(peer, leave->Reason);
        return LetGo(peer, net::EndReason::Left);
    }
    // The messages are sent before the removed objects are forgotten, and only the relay's outcome
    // decides who gets them.
    RelayOutcome outcome = session.rules.Handle(peer.player, message);
    Deliver(session, outcome.deliveries);
    Forget(session, outcome.removed);
}

// Takes in a member's state without passing the packet on: the newest values are stored with the
// rules, and SendState builds each receiver's packet from them at its own rate. So 250 packets a
// second coming in still go out as 30 by default.
void RelayHost::OnState(Peer& peer, Session& session, std::span<const uint8_t> bytes) {
    net::StateRead read =
        peer.channel.Read(bytes, [&](net::ObjectId id) { return session.rules.LayoutOf(id); });
    if (read.outcome == net::StateRead::Outcome::Malformed)
        return Drop(peer, net::EndReason::Malformed, "state packet: " + read.reason);
    // A packet that is well formed but changes nothing is passed over and costs the sender nothing
    // beyond its rate count.
    if (!read.Applied()) return;
    const net::Snapshot& latest = peer.channel.Latest();
    for (net::ObjectId id : read.updated)
        if (const net::ObjectState* state = latest.Find(id)) session.rules.Store(peer.player, *state);
}

void RelayHost::OnPing(Peer& peer, Session* session, std::span<const uint8_t> bytes) {
    auto decoded = net::Decode(bytes);
    // The packet is checked even before joining, so an unreadable one drops the peer, while a
    // proper early ping merely gets no answer.
    if (!decoded) return Drop(peer, net::EndReason::Malformed, decoded.Error());
    const auto* ping = std::get_if<net::Ping>(&decoded.Value());
    if (!ping) return Drop(peer, net::EndReason::Malformed, "only pings go on the clock channel");
    // Before it has joined there is no session clock to read.
    if (!session) return;
    // The peer's own time goes back unchanged, so it can measure the round trip. The floor at 0
    // matters because a negative time cast to unsigned would become huge: -1 would read as
    // 18446744073709551615.
    net::Pong pong{ping->ClientTime, static_cast<uint64_t>(std::max<int64_t>(0, SessionNow(*session)))};
    _host->Send(peer.id, Channel::Clock, net::Encode(pong));
}

// For peers that have not joined. The reason travels in the message, so the disconnect itself
// carries a general one.
void RelayHost::Refuse(Peer& peer, const net::Denied& denied) {
    Log::Info("relay: refused {}: {}", Describe(peer), denied.Detail);
    _host->Send(peer.id, Channel::Reliable, net::Encode(denied));
    LetGo(peer, net::EndReason::SessionEnded);
}

// Starts the goodbye without erasing the record, so callers may still hold the peer and loops over
// the map may call this. A last message must be sent before it, and a joined peer taken out of its
// session first.
void RelayHost::LetGo(Peer& peer, net::EndReason reason) {
    peer.stage = Peer::Stage::Closing;
    peer.deadline = _clock.NowMillis() + _settings.closingMillis;
    peer.goodbye = reason;
    // Once what is queued for it has been delivered, so that its last message is read first.
    _host->Disconnect(peer.id, static_cast<uint32_t>(reason));
}

void RelayHost::Drop(Peer& peer, net::EndReason reason, const std::string& why) {
    Log::Warning("relay: dropped {}: {}", Describe(peer), why);
    if (peer.stage == Peer::Stage::Joined) {
        // The log keeps the whole text, but the message field has a fixed size. The two kinds of
        // message are clipped each to its own limit.
        std::string detail = Clip(why, decltype(net::Shutdown::Detail)::MaxBytes);
        _host->Send(peer.id, Channel::Reliable, net::Encode(net::Shutdown{reason, detail}));
        LeaveSession(peer, reason);
    } else {
        std::string detail = Clip(why, decltype(net::Denied::Detail)::MaxBytes);
        _host->Send(peer.id, Channel::Reliable, net::Encode(net::Denied{net::DenyReason::Malformed, detail}));
    }
    LetGo(peer, reason);
}

// Does nothing for a peer that is not a member. It ends with the peer at Closing but does not
// disconnect it; that is for LetGo, or already done when ENet reported it gone.
void RelayHost::LeaveSession(Peer& peer, net::EndReason reason) {
    Session* session = SessionOf(peer);
    if (!session) return;
    // Taken out before delivering, so the news of the departure goes to those who remain.
    session->members.erase(peer.player);
    RelayOutcome outcome = session->rules.Leave(peer.player, reason);
    peer.stage = Peer::Stage::Closing;
    Deliver(*session, outcome.deliveries);
    Forget(*session, outcome.removed);
}

// Sends in the order the rules gave, encoding each message once for all its receivers.
void RelayHost::Deliver(Session& session, const std::vector<Delivery>& deliveries) {
    for (const Delivery& delivery : deliveries) {
        std::vector<uint8_t> bytes = net::Encode(delivery.message);
        net::MessageType type = net::TypeOf(delivery.message);
        // A new owner or a new scene: the next state packets start afresh.
        bool keyframe = type == net::MessageType::AuthorityChanged || type == net::MessageType::SceneChange;
        // Each member's state channel starts afresh on such a change, even when the message itself
        // is addressed to only some of them.
        for (const auto& [player, id] : session.members) {
            Peer* peer = FindPeer(id);
            if (!peer) continue;
            if (keyframe) peer->channel.RequestKeyframe();
            bool to = delivery.to == Delivery::To::Everyone ||
                      (delivery.to == Delivery::To::One && player == delivery.player) ||
                      (delivery.to == Delivery::To::EveryoneBut && player != delivery.player);
            if (to) _host->Send(id, Channel::Reliable, bytes);
        }
    }
}

void RelayHost::Forget(Session& session, const std::vector<net::ObjectId>& removed) {
    if (removed.empty()) return;
    // Goes through the peers and not the members, so one that has just left the session is covered
    // too.
    for (auto& [id, peer] : _peers)
        if (peer->session == session.name)
            for (net::ObjectId object : removed) peer->channel.Forget(object);
}

// Sends each member the objects the rules allow it, if the session's next send is due. Every
// member has a packet of its own, since each channel keeps its own record of what that peer has
// been sent.
void RelayHost::SendState(Session& session) {
    if (session.members.empty() || session.rules.Closed()) return;
    int64_t now = SessionNow(session);
    if (now < session.nextStateAt) return;
    // The default 30 a second gives 33,333 microseconds. The floor of 1 keeps a rate of 0 from
    // dividing by zero and makes it one packet a second.
    int64_t interval = 1'000'000 / std::max(1, _settings.stateSendRate);
    session.nextStateAt += interval;
    // Adding to the due time keeps the rhythm when a turn is slightly late: due at 33,333 and run
    // at 40,000, the next is due at 66,666. After a long gap the missed sends are skipped: run at
    // 100,000, the next is due at 133,333 and no burst follows.
    if (session.nextStateAt <= now) session.nextStateAt = now + interval;
    net::Tick tick = session.ticks.TickAt(now);
    for (const auto& [player, id] : session.members) {
        Peer* peer = FindPeer(id);
        if (!peer) continue;
        std::vector<net::OutgoingObject> objects;
        for (const auto& [objectId, object] : session.rules.Objects())
            if (session.rules.SendsStateTo(player, object))
                objects.push_back({objectId, object.epoch, &object.fields.layout, object.fields.words});
        // Each object lends its layout by pointer, so the rules must not change between the
        // gathering above and this call.
        _host->Send(id, Channel::State, peer->channel.Write(tick, objects));
    }
}

// Runs once a turn, after the events, so a session made or emptied by a handler is not destroyed
// while that handler still uses it.
void RelayHost::CloseEmptySessions() {
    for (auto it = _sessions.begin(); it != _sessions.end();) {
        if (it->second->members.empty()) {
            Log::Info("relay: session {} closed", it->first);
            // erase returns the next entry; stepping on from the erased one would not be valid.
            it = _sessions.erase(it);
        } else {
            ++it;
        }
    }
}

// Tells everyone and starts their goodbyes, leaving the waiting to Poll. A second call returns
// early, so the first reason stands.
void RelayHost::Stop(net::EndReason reason, std::string_view detail) {
    if (!_host || _stopping) return;
    _stopping = true;
    std::string text = Clip(detail, decltype(net::Denied::Detail)::MaxBytes);
    for (auto& [name, session] : _sessions) {
        RelayOutcome outcome = session->rules.Shutdown(reason, text);
        Deliver(*session, outcome.deliveries);
        // Only after Deliver, which finds its receivers here.
        session->members.clear();
    }
    for (auto& [id, peer] : _peers) {
        if (peer->stage == Peer::Stage::Hello)
            _host->Send(id, Channel::Reliable,
                        net::Encode(net::Denied{net::DenyReason::SessionClosed, text}));
        // Peers that were already closing are included: they get the new reason and a fresh
        // deadline.
        LetGo(*peer, reason);
    }
    // All peers are at Closing by now, so none will look for its session again.
    _sessions.clear();
    _host->Flush();
    Log::Info("relay: stopping ({})", detail);
    // With nobody to wait for, the host closes at once, and the relay can be started again.
    if (_peers.empty()) {
        CloseHost();
        _stopping = false;
    }
}
