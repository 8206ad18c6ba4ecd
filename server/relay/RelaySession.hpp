#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/net/Messages.hpp"
#include "engine/net/ObjectId.hpp"
#include "engine/net/Snapshot.hpp"

// Who a message from the relay goes to.
struct Delivery {
    enum class To { One, Everyone, EveryoneBut };
    To to = To::Everyone;
    // The one it goes to, or the one left out.
    net::PlayerIndex player = net::NoPlayer;
    net::Message message;
};

// What handling a peer's message did: what to send, which objects went away (the host drops
// them from its state channels), and, when the message was ignored, why. Ignoring is not an
// offence: a request can cross a despawn or a scene change in flight.
struct RelayOutcome {
    std::vector<Delivery> deliveries;
    std::vector<net::ObjectId> removed;
    std::string ignored;
    bool Ignored() const { return !ignored.empty(); }
};

struct RelayJoin {
    net::PlayerIndex player = net::NoPlayer;  // NoPlayer when refused
    std::optional<net::Denied> denied;
    std::vector<Delivery> deliveries;
};

// A live object as the relay keeps it.
struct RelayObject {
    net::ObjectId id;
    uint32_t templateId = 0;
    uint8_t flags = 0;
    net::PlayerIndex owner = net::NoPlayer;
    uint16_t epoch = 1;
    net::PlayerIndex inputAuthority = net::NoPlayer;
    uint32_t sceneSequence = 0;
    // The layout from the spawn and the latest state the relay accepted.
    net::ObjectFields fields;
};

// The relay's rules for one session, without sockets, clocks or credentials, which its host
// brings: membership and player indices, the master client, authority over objects, the scene
// and the latest state of every object. Each call is one event in the order the host processed
// them, so "the first request processed wins" is simply call order.
class RelaySession {
public:
    struct Options {
        // Fixed by the hello that created the session; a joiner must match them.
        std::string applicationVersion;
        uint64_t schemaHash = 0;
        uint16_t ticksPerSecond = 60;
        // Session time of tick 0.
        uint64_t simulationEpoch = 0;
        size_t maxObjects = 256;
    };

    explicit RelaySession(Options options);

    // Whether a hello may join this session, its credential aside (the host checks that).
    std::optional<net::Denied> CheckHello(const net::Hello& hello) const;
    // A player joins: the lowest index never used in this session. The joiner gets the join
    // reply and a spawn of every live object with its latest state; the others hear of it.
    RelayJoin Join(std::string_view userId);
    // A player goes, or its connection did: its objects are despawned, passed to the master or
    // left ownerless by their flags, and the master's role moves when it was the master.
    RelayOutcome Leave(net::PlayerIndex player, net::EndReason reason);
    // A message a member sent on the reliable channel.
    RelayOutcome Handle(net::PlayerIndex from, const net::Message& message);
    // The session ends for everyone.
    RelayOutcome Shutdown(net::EndReason reason, std::string_view detail);

    // State from a peer counts only from the object's owner under the current epoch, so late
    // packets of an earlier owner do nothing.
    bool AcceptsState(net::PlayerIndex from, net::ObjectId id, uint16_t epoch) const;
    // Keeps the state as the object's latest when it counts and fits its layout.
    bool Store(net::PlayerIndex from, const net::ObjectState& state);
    // Whether to put the object in the state packets to a player: never its own objects, and
    // the scene's objects only once it has loaded the current scene.
    bool SendsStateTo(net::PlayerIndex player, const RelayObject& object) const;

    net::PlayerIndex Master() const { return _master; }
    const std::vector<net::PlayerEntry>& Players() const { return _players; }
    bool IsMember(net::PlayerIndex player) const;
    const RelayObject* Find(net::ObjectId id) const;
    const std::map<net::ObjectId, RelayObject>& Objects() const { return _objects; }
    const net::Layout* LayoutOf(net::ObjectId id) const;
    int32_t Scene() const { return _scene; }
    uint32_t SceneSequence() const { return _sceneSequence; }
    bool IsReady(net::PlayerIndex player) const { return _ready.count(player) > 0; }
    bool Closed() const { return _closed; }

private:
    RelayOutcome OnSpawn(net::PlayerIndex from, const net::Spawn& spawn);
    RelayOutcome OnDespawn(net::PlayerIndex from, const net::Despawn& despawn);
    RelayOutcome OnRequest(net::PlayerIndex from, const net::AuthorityRequest& request);
    RelayOutcome OnRelease(net::PlayerIndex from, const net::AuthorityRelease& release);
    RelayOutcome OnSceneChange(net::PlayerIndex from, const net::SceneChange& change);
    RelayOutcome OnSceneReady(net::PlayerIndex from, const net::SceneReady& ready);
    net::Spawn SpawnOf(const RelayObject& object) const;
    static net::AuthorityChanged ChangedOf(const RelayObject& object);
    static void Grant(RelayObject& object, net::PlayerIndex owner);

    Options _options;
    std::vector<net::PlayerEntry> _players;  // in index order
    net::PlayerIndex _nextIndex = 1;
    net::PlayerIndex _master = net::NoPlayer;
    std::map<net::ObjectId, RelayObject> _objects;
    // Spawned ids are never used twice in a session; scene ids come back with every scene.
    std::set<net::ObjectId> _usedIds;
    int32_t _scene = -1;
    uint32_t _sceneSequence = 0;
    std::set<net::PlayerIndex> _ready;
    bool _closed = false;
};
