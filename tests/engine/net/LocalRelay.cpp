/*
 * Plays the relay inside the test process, passing encoded packets through queues in memory in
 * place of sockets. A link and its Peer share one Pipe, where each packet waits until its due
 * time, after any loss, delay or jitter has been applied. Once a frame Pump takes in what has
 * arrived, hands it to the RelaySession, routes the answers and, when it is time, sends states.
 * The first accepted hello creates the session, and until a peer has joined, nothing else it sends
 * is acted on. Time comes from the application's clock.
 */
#include "LocalRelay.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

#include "engine/core/Application.hpp"
#include "engine/core/Time.hpp"
#include "engine/net/MessageCodec.hpp"

using net::Channel;
using net::RelayLink;

namespace {
// due is a time in seconds on the RealtimeSinceStartup clock.
struct Packet {
    double due;
    Channel channel;
    std::vector<uint8_t> bytes;
};
}  // namespace

// The two directions of one connection, shared by the link and the relay.
struct LocalRelay::Pipe {
    LocalRelay::Impairment impairment;
    // Points at the relay's own generator, which all pipes share, so a link may send only while
    // the relay lives.
    std::mt19937* random = nullptr;
    std::deque<Packet> up;
    std::deque<Packet> down;
    // The latest due time given to a reliable packet in each direction, which later ones may not
    // undercut.
    double lastReliableUp = 0;
    double lastReliableDown = 0;
    bool connectedEvent = true;
    bool closedByPeer = false;
    bool droppedByRelay = false;
    std::string dropReason;

    // When a packet sent now arrives, or none when it is lost.
    std::optional<double> Due(Channel channel, double& lastReliable) {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        double now = Time::RealtimeSinceStartup();
        // Only the other channels lose packets; a reliable one is at worst late.
        if (channel != Channel::Reliable && impairment.loss > 0 && unit(*random) < impairment.loss)
            return std::nullopt;
        if (channel == Channel::Clock && now < impairment.clockLostUntil) return std::nullopt;
        double due = now + impairment.delay + impairment.jitter * unit(*random);
        if (channel == Channel::Reliable) {
            // Keeps reliable packets in order under jitter. If the last is due at 1.30 and this
            // one draws 1.25, it becomes 1.30 as well, and Insert puts it behind the other.
            due = std::max(due, lastReliable);
            lastReliable = due;
        }
        return due;
    }
    static void Insert(std::deque<Packet>& queue, Packet packet) {
        // The queue stays sorted by due time, so readers need only look at the front. upper_bound
        // places a packet after those with an equal time, which keeps reliable packets in the
        // order sent.
        auto at = std::upper_bound(queue.begin(), queue.end(), packet.due,
                                   [](double due, const Packet& p) { return due < p.due; });
        queue.insert(at, std::move(packet));
    }
};

namespace {
// The runner's end of a pipe. Closing or destroying it only sets a flag that the relay finds in a
// later Pump.
class LocalLink final : public RelayLink {
public:
    explicit LocalLink(std::shared_ptr<LocalRelay::Pipe> pipe) : _pipe(std::move(pipe)) {}
    ~LocalLink() override { Close(); }

    // Reads as connected from the start, though the Connected event comes with the first Poll. A
    // drop by the relay shows here at once, even before Poll has reported it.
    State GetState() const override {
        if (_pipe->closedByPeer || _pipe->droppedByRelay) return State::Disconnected;
        return State::Connected;
    }
    void Send(Channel channel, std::span<const uint8_t> bytes) override {
        if (GetState() != State::Connected) return;
        if (auto due = _pipe->Due(channel, _pipe->lastReliableUp))
            LocalRelay::Pipe::Insert(_pipe->up,
                                     {*due, channel, std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }
    std::vector<Event> Poll() override {
        std::vector<Event> events;
        // After Close the runner hears nothing more, not even packets already due.
        if (_pipe->closedByPeer) return events;
        if (_pipe->connectedEvent) {
            _pipe->connectedEvent = false;
            events.push_back({Event::Kind::Connected, Channel::Reliable, {}, {}});
        }
        double now = Time::RealtimeSinceStartup();
        while (!_pipe->down.empty() && _pipe->down.front().due <= now) {
            Packet packet = std::move(_pipe->down.front());
            _pipe->down.pop_front();
            events.push_back({Event::Kind::Received, packet.channel, std::move(packet.bytes), {}});
        }
        // Comes after the packets due by now, so the runner sees those before the end, and is
        // reported just once.
        if (_pipe->droppedByRelay && !_reportedDrop) {
            _reportedDrop = true;
            events.push_back({Event::Kind::Disconnected, Channel::Reliable, {}, _pipe->dropReason});
        }
        return events;
    }
    void Close() override { _pipe->closedByPeer = true; }

private:
    std::shared_ptr<LocalRelay::Pipe> _pipe;
    bool _reportedDrop = false;
};
}  // namespace

// The relay's end of a pipe. player stays NoPlayer until a hello is accepted, and gone, once set,
// is final. The state channel is kept for each peer, since each has received different packets.
struct LocalRelay::Peer {
    std::shared_ptr<Pipe> pipe;
    net::PlayerIndex player = net::NoPlayer;
    bool gone = false;
    net::StateChannel channel;
};

LocalRelay::LocalRelay() : LocalRelay(Options{}) {}

LocalRelay::LocalRelay(Options options) : _options(options), _random(options.seed) {
    _startedAt = Time::RealtimeSinceStartup();
    // Added before any runner starts, so it runs first in each frame's network stage.
    _hook = Application::Current().AddHook(FrameStage::Network, [this] { Pump(); });
}

LocalRelay::~LocalRelay() {
    // The application may have been destroyed first, and the hook with it.
    if (Application::Exists()) Application::Current().RemoveHook(_hook);
}

// Microseconds since this relay was made: 1.5 seconds gives 1500000.
int64_t LocalRelay::Now() const {
    return static_cast<int64_t>(std::llround((Time::RealtimeSinceStartup() - _startedAt) * 1e6));
}

std::unique_ptr<RelayLink> LocalRelay::Connect() { return Connect(Impairment{}); }

std::unique_ptr<RelayLink> LocalRelay::Connect(Impairment impairment) {
    auto peer = std::make_unique<Peer>();
    peer->pipe = std::make_shared<Pipe>();
    peer->pipe->impairment = impairment;
    peer->pipe->random = &_random;
    auto link = std::make_unique<LocalLink>(peer->pipe);
    _peers.push_back(std::move(peer));
    return link;
}

// Peers that haven't joined hold NoPlayer, so asking for NoPlayer must match nobody rather than
// the first of them.
LocalRelay::Peer* LocalRelay::Find(net::PlayerIndex player) {
    for (auto& peer : _peers)
        if (!peer->gone && peer->player == player && player != net::NoPlayer) return peer.get();
    return nullptr;
}

void LocalRelay::SendTo(Peer& peer, Channel channel, const std::vector<uint8_t>& bytes) {
    if (peer.gone) return;
    if (auto due = peer.pipe->Due(channel, peer.pipe->lastReliableDown))
        Pipe::Insert(peer.pipe->down, {*due, channel, bytes});
}

void LocalRelay::Route(const std::vector<Delivery>& deliveries) {
    for (const Delivery& delivery : deliveries) {
        // Encoded once for all receivers. Peers that haven't joined are passed over, even for
        // Everyone.
        std::vector<uint8_t> bytes = net::Encode(delivery.message);
        for (auto& peer : _peers) {
            if (peer->gone || peer->player == net::NoPlayer) continue;
            bool to = delivery.to == Delivery::To::Everyone ||
                      (delivery.to == Delivery::To::One && peer->player == delivery.player) ||
                      (delivery.to == Delivery::To::EveryoneBut && peer->player != delivery.player);
            if (to) SendTo(*peer, Channel::Reliable, bytes);
        }
    }
}

void LocalRelay::Apply(const RelayOutcome& outcome) {
    if (outcome.Ignored()) _ignored.push_back(outcome.ignored);
    // Every channel must drop a removed object before the news goes out, so that no later state
    // packet builds on it.
    for (net::ObjectId id : outcome.removed)
        for (auto& peer : _peers) peer->channel.Forget(id);
    Route(outcome.deliveries);
}

void LocalRelay::Disconnect(Peer& peer, net::EndReason reason, const std::string& why) {
    if (peer.gone) return;
    // Set before the session is told, so the deliveries that follow skip this peer and a second
    // call does nothing.
    peer.gone = true;
    peer.pipe->droppedByRelay = true;
    peer.pipe->dropReason = why;
    // A peer that never joined has no place in the session to give up.
    if (_session && peer.player != net::NoPlayer) Apply(_session->Leave(peer.player, reason));
}

void LocalRelay::Drop(net::PlayerIndex player) {
    // Takes the same path as a real disconnect, so the others are told the player timed out. An
    // unknown or departed player is ignored.
    if (Peer* peer = Find(player)) Disconnect(*peer, net::EndReason::TimedOut, "timed out");
}

void LocalRelay::Shutdown(std::string detail) {
    if (_session) Apply(_session->Shutdown(net::EndReason::SessionEnded, detail));
}

void LocalRelay::OnHello(Peer& peer, const std::vector<uint8_t>& bytes) {
    auto deny = [&](net::DenyReason reason, std::string detail) {
        SendTo(peer, Channel::Reliable, net::Encode(net::Denied{reason, std::move(detail)}));
        // Must follow SendTo, which refuses peers that are gone. The pipe isn't marked as dropped,
        // so the link stays open and can still deliver the denial when it falls due.
        peer.gone = true;
    };
    Result<net::Message> decoded = net::Decode(bytes);
    if (!decoded || !std::holds_alternative<net::Hello>(*decoded))
        return deny(net::DenyReason::Malformed, "the first message is a hello");
    const auto& hello = std::get<net::Hello>(*decoded);
    // The first hello that allows it sets the version, schema and tick rate of the session. That
    // same hello then goes through the check below like any later one.
    if (!_session) {
        if (!hello.AllowCreate) return deny(net::DenyReason::NoSession, "no session of that name");
        RelaySession::Options options;
        options.applicationVersion = hello.ApplicationVersion;
        options.schemaHash = hello.SchemaHash;
        options.ticksPerSecond = hello.TicksPerSecond;
        options.simulationEpoch = 0;
        _session = std::make_unique<RelaySession>(options);
        _ticksPerSecond = hello.TicksPerSecond;
    }
    if (auto denied = _session->CheckHello(hello)) return deny(denied->Reason, denied->Detail);
    RelayJoin join = _session->Join(hello.Credential);
    if (join.denied) return deny(join.denied->Reason, join.denied->Detail);
    // Set before routing, or the new player would miss the deliveries meant for it.
    peer.player = join.player;
    Route(join.deliveries);
}

void LocalRelay::Receive(Peer& peer, Channel channel, const std::vector<uint8_t>& bytes) {
    if (peer.player == net::NoPlayer) {
        // With jitter another channel's packet can overtake the hello, so early ones are discarded
        // without ending the connection.
        if (channel == Channel::Reliable) OnHello(peer, bytes);
        return;
    }
    if (channel == Channel::State) {
        net::StateRead read =
            peer.channel.Read(bytes, [this](net::ObjectId id) { return _session->LayoutOf(id); });
        // Only a malformed packet ends the connection. One that was merely dropped is passed over
        // below, as if it had been lost on the way.
        if (read.outcome == net::StateRead::Outcome::Malformed)
            return Disconnect(peer, net::EndReason::Malformed, read.reason);
        if (!read.Applied()) return;
        // Stores just the objects this packet changed, not all that the channel holds.
        for (net::ObjectId id : read.updated)
            if (const net::ObjectState* state = peer.channel.Latest().Find(id))
                _session->Store(peer.player, *state);
        return;
    }
    Result<net::Message> decoded = net::Decode(bytes);
    if (!decoded) return Disconnect(peer, net::EndReason::Malformed, decoded.Error());
    if (const auto* ping = std::get_if<net::Ping>(&*decoded)) {
        // Answered here without the session. The client's time goes back unchanged beside the
        // relay's, so the client can work out the round trip.
        net::Pong pong{ping->ClientTime, static_cast<uint64_t>(Now())};
        SendTo(peer, Channel::Clock, net::Encode(pong));
        return;
    }
    bool leaving = std::holds_alternative<net::Leave>(*decoded);
    Apply(_session->Handle(peer.player, *decoded));
    // The session has already dealt with the leave. Without this, Pump would find the link closed
    // and make the player leave a second time.
    if (leaving) peer.gone = true;
}

void LocalRelay::SendStates() {
    if (!_session || _session->Closed()) return;
    net::TickClock clock(_ticksPerSecond, 0);
    for (auto& peer : _peers) {
        if (peer->gone || peer->player == net::NoPlayer) continue;
        std::vector<net::OutgoingObject> objects;
        // The session decides which objects a peer is sent. A packet is written even when there
        // are none.
        for (const auto& [id, object] : _session->Objects())
            if (_session->SendsStateTo(peer->player, object))
                objects.push_back({id, object.epoch, &object.fields.layout, object.fields.words});
        SendTo(*peer, Channel::State, peer->channel.Write(clock.TickAt(Now()), objects));
    }
}

void LocalRelay::Pump() {
    double now = Time::RealtimeSinceStartup();
    for (size_t i = 0; i < _peers.size(); ++i) {
        Peer& peer = *_peers[i];
        if (peer.gone) continue;
        // Receive can end the peer, so gone is checked again before each packet.
        while (!peer.gone && !peer.pipe->up.empty() && peer.pipe->up.front().due <= now) {
            Packet packet = std::move(peer.pipe->up.front());
            peer.pipe->up.pop_front();
            Receive(peer, packet.channel, packet.bytes);
        }
        // A link closed without a leave (the runner went away) counts as leaving.
        if (!peer.gone && peer.pipe->closedByPeer && peer.pipe->up.empty())
            Disconnect(peer, net::EndReason::Left, "closed");
    }
    if (now >= _nextSend) {
        // Counted from now and not from the missed time, so a long frame is followed by one send
        // and not a burst. States go out after all peers were read, and so include what arrived
        // this frame.
        _nextSend = now + 1.0 / _options.sendsPerSecond;
        SendStates();
    }
}
