#pragma once
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <variant>

#include "engine/net/ObjectId.hpp"
#include "engine/net/PlayerIndex.hpp"
#include "engine/net/WireTypes.hpp"

// The session's messages between a peer and the relay: every one but the clock's goes on the
// reliable channel (0); Ping and Pong go unsequenced (channel 2); state packets are the state
// channel's (engine/net/StateChannel.hpp). Each is a record described once, written after a
// byte naming its type; net::Encode and net::Decode (engine/net/MessageCodec.hpp) handle them all.
namespace net {
// A peer whose hello carries another version is refused before anything else is read.
inline constexpr uint16_t ProtocolVersion = 1;

enum class MessageType : uint8_t {
    Hello = 1,
    JoinReply = 2,
    Denied = 3,
    PlayerJoined = 4,
    PlayerLeft = 5,
    MasterChanged = 6,
    Spawn = 7,
    Despawn = 8,
    AuthorityRequest = 9,
    AuthorityRelease = 10,
    AuthorityChanged = 11,
    AuthorityDenied = 12,
    SceneChange = 13,
    SceneReady = 14,
    Leave = 15,
    Shutdown = 16,
    Ping = 17,
    Pong = 18,
};
BOOST_DESCRIBE_ENUM(MessageType, Hello, JoinReply, Denied, PlayerJoined, PlayerLeft, MasterChanged, Spawn,
                    Despawn, AuthorityRequest, AuthorityRelease, AuthorityChanged, AuthorityDenied,
                    SceneChange, SceneReady, Leave, Shutdown, Ping, Pong)

// Why the relay refused a join.
enum class DenyReason : uint8_t {
    ProtocolVersion = 1,
    ApplicationVersion = 2,
    Schema = 3,
    Credential = 4,
    NotInMatch = 5,
    SessionFull = 6,
    NoSession = 7,  // none by that name, and the hello may not create one
    AlreadyJoined = 8,
    SessionClosed = 9,
    Malformed = 10,
};
BOOST_DESCRIBE_ENUM(DenyReason, ProtocolVersion, ApplicationVersion, Schema, Credential, NotInMatch,
                    SessionFull, NoSession, AlreadyJoined, SessionClosed, Malformed)

// Why a peer left or a session ended.
enum class EndReason : uint8_t {
    Left = 1,
    TimedOut = 2,
    Malformed = 3,  // it sent something that was not a message
    SessionEnded = 4,
    ServerClosing = 5,
};
BOOST_DESCRIBE_ENUM(EndReason, Left, TimedOut, Malformed, SessionEnded, ServerClosing)

// What an object's spawner decides about its authority.
namespace ObjectFlags {
inline constexpr uint8_t AllowOverride = 1;           // a request is granted even while owned
inline constexpr uint8_t DestroyWhenOwnerLeaves = 2;  // despawned when its state authority leaves
inline constexpr uint8_t MasterClientObject = 4;      // goes with the master client's role
inline constexpr uint8_t All = 7;
}  // namespace ObjectFlags

struct PlayerEntry {
    PlayerIndex Index = NoPlayer;
    Text<64> UserId;
    bool operator==(const PlayerEntry&) const = default;
};
BOOST_DESCRIBE_STRUCT(PlayerEntry, (), (Index, UserId))

// Peer → relay, first: who it is and what it runs.
struct Hello {
    static constexpr MessageType Type = MessageType::Hello;
    uint16_t Protocol = ProtocolVersion;
    Text<32> ApplicationVersion;
    // Schema::Combine over the game's templates.
    uint64_t SchemaHash = 0;
    Text<64> SessionName;
    // The player's game-server session token; the relay takes the user id from it.
    Text<1024> Credential;
    bool AllowCreate = false;
    uint16_t TicksPerSecond = 60;
    bool operator==(const Hello&) const = default;
    const char* Invalid() const;
};
BOOST_DESCRIBE_STRUCT(Hello, (),
                      (Protocol, ApplicationVersion, SchemaHash, SessionName, Credential, AllowCreate,
                       TicksPerSecond))

// Relay → the joiner: its index and the session as it stands. A Spawn of every live object,
// with its latest state, follows.
struct JoinReply {
    static constexpr MessageType Type = MessageType::JoinReply;
    PlayerIndex Player = NoPlayer;
    PlayerIndex Master = NoPlayer;
    List<PlayerEntry, MaxPlayers> Players;
    int32_t Scene = -1;  // build index, -1 before the master sets one
    uint32_t SceneSequence = 0;
    uint16_t TicksPerSecond = 60;
    // Session time (relay microseconds) of tick 0.
    uint64_t SimulationEpoch = 0;
    // The session's clock as the reply left the relay: a first reading until pings refine it.
    uint64_t SessionTime = 0;
    bool operator==(const JoinReply&) const = default;
    const char* Invalid() const;
};
BOOST_DESCRIBE_STRUCT(JoinReply, (),
                      (Player, Master, Players, Scene, SceneSequence, TicksPerSecond, SimulationEpoch,
                       SessionTime))

struct Denied {
    static constexpr MessageType Type = MessageType::Denied;
    DenyReason Reason = DenyReason::Malformed;
    Text<128> Detail;
    bool operator==(const Denied&) const = default;
};
BOOST_DESCRIBE_STRUCT(Denied, (), (Reason, Detail))

struct PlayerJoined {
    static constexpr MessageType Type = MessageType::PlayerJoined;
    PlayerEntry Player;
    bool operator==(const PlayerJoined&) const = default;
    const char* Invalid() const;
};
BOOST_DESCRIBE_STRUCT(PlayerJoined, (), (Player))

struct PlayerLeft {
    static constexpr MessageType Type = MessageType::PlayerLeft;
    PlayerIndex Player = NoPlayer;
    EndReason Reason = EndReason::Left;
    bool operator==(const PlayerLeft&) const = default;
    const char* Invalid() const;
};
BOOST_DESCRIBE_STRUCT(PlayerLeft, (), (Player, Reason))

struct MasterChanged {
    static constexpr MessageType Type = MessageType::MasterChanged;
    PlayerIndex Master = NoPlayer;
    bool operator==(const MasterChanged&) const = default;
    const char* Invalid() const;
};
BOOST_DESCRIBE_STRUCT(MasterChanged, (), (Master))

// A new object: peer → relay from its spawner (owner and epoch are the relay's to set), relay
// → every other peer with its authority and latest state. The master registers the scene's
// objects this way too, for the scene sequence it loaded.
struct Spawn {
    static constexpr MessageType Type = MessageType::Spawn;
    ObjectId Object;
    uint32_t Template = 0;
    uint8_t Flags = 0;
    PlayerIndex StateAuthority = NoPlayer;
    uint16_t Epoch = 0;
    PlayerIndex InputAuthority = NoPlayer;
    uint32_t SceneSequence = 0;
    ObjectFields Fields;
    bool operator==(const Spawn&) const = default;
    const char* Invalid() const;
};
BOOST_DESCRIBE_STRUCT(Spawn, (),
                      (Object, Template, Flags, StateAuthority, Epoch, InputAuthority, SceneSequence, Fields))

struct Despawn {
    static constexpr MessageType Type = MessageType::Despawn;
    ObjectId Object;
    bool operator==(const Despawn&) const = default;
};
BOOST_DESCRIBE_STRUCT(Despawn, (), (Object))

struct AuthorityRequest {
    static constexpr MessageType Type = MessageType::AuthorityRequest;
    ObjectId Object;
    bool operator==(const AuthorityRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(AuthorityRequest, (), (Object))

struct AuthorityRelease {
    static constexpr MessageType Type = MessageType::AuthorityRelease;
    ObjectId Object;
    bool operator==(const AuthorityRelease&) const = default;
};
BOOST_DESCRIBE_STRUCT(AuthorityRelease, (), (Object))

// Relay → every peer: who holds state authority now (NoPlayer: nobody) under which epoch.
struct AuthorityChanged {
    static constexpr MessageType Type = MessageType::AuthorityChanged;
    ObjectId Object;
    PlayerIndex StateAuthority = NoPlayer;
    uint16_t Epoch = 0;
    bool operator==(const AuthorityChanged&) const = default;
    const char* Invalid() const;
};
BOOST_DESCRIBE_STRUCT(AuthorityChanged, (), (Object, StateAuthority, Epoch))

// Relay → the requester: someone else holds it and it may not be taken over.
struct AuthorityDenied {
    static constexpr MessageType Type = MessageType::AuthorityDenied;
    ObjectId Object;
    PlayerIndex StateAuthority = NoPlayer;
    bool operator==(const AuthorityDenied&) const = default;
    const char* Invalid() const;
};
BOOST_DESCRIBE_STRUCT(AuthorityDenied, (), (Object, StateAuthority))

// Master → relay: load this scene (Sequence is not read); relay → every peer: the scene and
// the sequence number the relay gave the change.
struct SceneChange {
    static constexpr MessageType Type = MessageType::SceneChange;
    int32_t Scene = -1;
    uint32_t Sequence = 0;
    bool operator==(const SceneChange&) const = default;
    const char* Invalid() const;
};
BOOST_DESCRIBE_STRUCT(SceneChange, (), (Scene, Sequence))

struct SceneReady {
    static constexpr MessageType Type = MessageType::SceneReady;
    uint32_t Sequence = 0;
    bool operator==(const SceneReady&) const = default;
};
BOOST_DESCRIBE_STRUCT(SceneReady, (), (Sequence))

// Peer → relay: it goes.
struct Leave {
    static constexpr MessageType Type = MessageType::Leave;
    EndReason Reason = EndReason::Left;
    bool operator==(const Leave&) const = default;
};
BOOST_DESCRIBE_STRUCT(Leave, (), (Reason))

// Relay → peer: the session is over for it.
struct Shutdown {
    static constexpr MessageType Type = MessageType::Shutdown;
    EndReason Reason = EndReason::SessionEnded;
    Text<128> Detail;
    bool operator==(const Shutdown&) const = default;
};
BOOST_DESCRIBE_STRUCT(Shutdown, (), (Reason, Detail))

// The clock's exchange: the peer's local microseconds, echoed with the relay's session time.
struct Ping {
    static constexpr MessageType Type = MessageType::Ping;
    uint64_t ClientTime = 0;
    bool operator==(const Ping&) const = default;
};
BOOST_DESCRIBE_STRUCT(Ping, (), (ClientTime))

struct Pong {
    static constexpr MessageType Type = MessageType::Pong;
    uint64_t ClientTime = 0;
    uint64_t RelayTime = 0;
    bool operator==(const Pong&) const = default;
};
BOOST_DESCRIBE_STRUCT(Pong, (), (ClientTime, RelayTime))

using Message = std::variant<Hello, JoinReply, Denied, PlayerJoined, PlayerLeft, MasterChanged, Spawn,
                             Despawn, AuthorityRequest, AuthorityRelease, AuthorityChanged, AuthorityDenied,
                             SceneChange, SceneReady, Leave, Shutdown, Ping, Pong>;
}  // namespace net
