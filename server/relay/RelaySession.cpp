/*
 * Turns each event of a session into a change of the in-memory tables plus a list of deliveries
 * for the host to send. Handle picks an On... handler by message type; the handler checks the
 * sender's rights first and, when it refuses, returns a reason with nothing changed. Join, Leave
 * and Shutdown come straight from the host, though a peer's own leave message reaches Leave
 * through Handle. The handlers share _objects, _master and _sceneSequence, and an object's owner
 * and epoch together decide whose state Store keeps.
 */
#include "server/relay/RelaySession.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>

using net::ObjectId;
using net::PlayerIndex;

namespace {
// The reason must not be empty, since Ignored() tests only that string.
RelayOutcome Ignore(std::string why) {
    RelayOutcome outcome;
    outcome.ignored = std::move(why);
    return outcome;
}

Delivery ToEveryone(net::Message message) {
    return {Delivery::To::Everyone, net::NoPlayer, std::move(message)};
}
Delivery ToOne(PlayerIndex player, net::Message message) {
    return {Delivery::To::One, player, std::move(message)};
}
Delivery ToOthers(PlayerIndex player, net::Message message) {
    return {Delivery::To::EveryoneBut, player, std::move(message)};
}

std::string Name(ObjectId id) { return fmt::format("object {:#x}", id.raw); }
}  // namespace

RelaySession::RelaySession(Options options) : _options(std::move(options)) {}

// The first mismatch found decides the reason, so a peer with the wrong protocol hears of that
// before its version or schema. Nothing is reserved here; Join checks again whether the session
// has closed.
std::optional<net::Denied> RelaySession::CheckHello(const net::Hello& hello) const {
    if (_closed) return net::Denied{net::DenyReason::SessionClosed, "the session has ended"};
    if (hello.Protocol != net::ProtocolVersion)
        return net::Denied{
            net::DenyReason::ProtocolVersion,
            fmt::format("protocol {}, the relay speaks {}", hello.Protocol, net::ProtocolVersion)};
    if (hello.ApplicationVersion != _options.applicationVersion)
        return net::Denied{net::DenyReason::ApplicationVersion,
                           fmt::format("the session runs {}", _options.applicationVersion)};
    if (hello.SchemaHash != _options.schemaHash)
        return net::Denied{net::DenyReason::Schema, "the networked objects differ from the session's"};
    return std::nullopt;
}

bool RelaySession::IsMember(PlayerIndex player) const {
    return std::any_of(_players.begin(), _players.end(),
                       [&](const net::PlayerEntry& p) { return p.Index == player; });
}

// The pointer leads into the map and stays good while other objects come and go, but not past the
// erasure of this one.
const RelayObject* RelaySession::Find(ObjectId id) const {
    auto found = _objects.find(id);
    return found == _objects.end() ? nullptr : &found->second;
}

const net::Layout* RelaySession::LayoutOf(ObjectId id) const {
    const RelayObject* object = Find(id);
    return object ? &object->fields.layout : nullptr;
}

// Built from the relay's own record, so a late joiner gets the present owner, the epoch and the
// last stored state instead of what the spawner first sent.
net::Spawn RelaySession::SpawnOf(const RelayObject& object) const {
    net::Spawn spawn;
    spawn.Object = object.id;
    spawn.Template = object.templateId;
    spawn.Flags = object.flags;
    spawn.StateAuthority = object.owner;
    spawn.Epoch = object.epoch;
    spawn.InputAuthority = object.inputAuthority;
    spawn.SceneSequence = object.sceneSequence;
    spawn.Fields = object.fields;
    return spawn;
}

net::AuthorityChanged RelaySession::ChangedOf(const RelayObject& object) {
    return {object.id, object.owner, object.epoch};
}

// Each new owner gets a new epoch, which makes state stamped with the old one fail AcceptsState: 4
// becomes 5, and 0xFFFF becomes 1. Making an object ownerless does not pass through here and keeps
// its epoch.
void RelaySession::Grant(RelayObject& object, PlayerIndex owner) {
    object.owner = owner;
    // Epoch 0 is never used, so a wrapped epoch is still new.
    object.epoch = object.epoch == 0xFFFF ? 1 : static_cast<uint16_t>(object.epoch + 1);
}

// Every refusal comes before the first change, so a refused join uses up no index.
RelayJoin RelaySession::Join(std::string_view userId) {
    RelayJoin join;
    auto refuse = [&](net::DenyReason reason, const char* detail) {
        join.denied = net::Denied{reason, detail};
        return join;
    };
    if (_closed) return refuse(net::DenyReason::SessionClosed, "the session has ended");
    if (userId.empty() || userId.size() > decltype(net::PlayerEntry::UserId)::MaxBytes)
        return refuse(net::DenyReason::Credential, "no user id");
    if (std::any_of(_players.begin(), _players.end(),
                    [&](const net::PlayerEntry& p) { return p.UserId == userId; }))
        return refuse(net::DenyReason::AlreadyJoined, "the player is in the session already");
    // Indices are not given back when players leave, so this limits the joins over the session's
    // whole life, not the players present.
    if (_nextIndex > net::MaxPlayers)
        return refuse(net::DenyReason::SessionFull, "every player index has been used");

    // Rising indices appended at the end keep _players in index order, which Leave needs to choose
    // the next master.
    PlayerIndex index = _nextIndex++;
    _players.push_back({index, std::string(userId)});
    // Holds for the first player, and again for one who joins after everybody has left.
    if (_master == net::NoPlayer) _master = index;
    join.player = index;

    net::JoinReply reply;
    reply.Player = index;
    reply.Master = _master;
    // Copied after the joiner was added, so the list includes the joiner.
    reply.Players = _players;
    reply.Scene = _scene;
    reply.SceneSequence = _sceneSequence;
    reply.TicksPerSecond = _options.ticksPerSecond;
    reply.SimulationEpoch = _options.simulationEpoch;
    join.deliveries.push_back(ToOne(index, reply));
    for (const auto& [id, object] : _objects) join.deliveries.push_back(ToOne(index, SpawnOf(object)));
    join.deliveries.push_back(ToOthers(index, net::PlayerJoined{_players.back()}));
    return join;
}

// Unlike Handle, this does not look at _closed, so the host can still remove players after
// Shutdown. The steps depend on each other: the player goes first, then the master is chosen from
// those who remain, and only then are objects handed over.
RelayOutcome RelaySession::Leave(PlayerIndex player, net::EndReason reason) {
    if (!IsMember(player)) return Ignore(fmt::format("player {} is not in the session", player));
    RelayOutcome outcome;
    std::erase_if(_players, [&](const net::PlayerEntry& p) { return p.Index == player; });
    _ready.erase(player);
    outcome.deliveries.push_back(ToEveryone(net::PlayerLeft{player, reason}));
    if (_master == player) {
        // The front entry has the lowest index: when 1 leaves 1, 2 and 3, the master is 2.
        _master = _players.empty() ? net::NoPlayer : _players.front().Index;
        if (_master != net::NoPlayer) outcome.deliveries.push_back(ToEveryone(net::MasterChanged{_master}));
    }
    for (auto it = _objects.begin(); it != _objects.end();) {
        RelayObject& object = it->second;
        // Done for objects of every owner; otherwise a later joiner's spawn would name a player
        // who is gone.
        if (object.inputAuthority == player) object.inputAuthority = net::NoPlayer;
        if (object.owner != player) {
            ++it;
            continue;
        }
        // Tested before the master flag, so an object with both flags is despawned, not handed
        // over.
        if (object.flags & net::ObjectFlags::DestroyWhenOwnerLeaves) {
            outcome.deliveries.push_back(ToEveryone(net::Despawn{object.id}));
            outcome.removed.push_back(object.id);
            it = _objects.erase(it);
            continue;
        }
        // _master is already the successor here, never the player who leaves. With nobody left,
        // the object stays ownerless under its old epoch.
        if ((object.flags & net::ObjectFlags::MasterClientObject) && _master != net::NoPlayer)
            Grant(object, _master);
        else
            object.owner = net::NoPlayer;
        outcome.deliveries.push_back(ToEveryone(ChangedOf(object)));
        ++it;
    }
    // Master objects nobody holds (given up earlier) go to the master too.
    if (_master != net::NoPlayer)
        for (auto& [id, object] : _objects)
            if ((object.flags & net::ObjectFlags::MasterClientObject) && object.owner == net::NoPlayer) {
                // Objects granted in the loop above have an owner by now, so one departure never
                // raises an epoch twice. This pass also runs when an ordinary player leaves.
                Grant(object, _master);
                outcome.deliveries.push_back(ToEveryone(ChangedOf(object)));
            }
    return outcome;
}

// Only the flag changes; players and objects stay readable. From here on joins, peer messages and
// state are refused, and a second call is ignored, so the end is announced once.
RelayOutcome RelaySession::Shutdown(net::EndReason reason, std::string_view detail) {
    RelayOutcome outcome;
    if (_closed) return Ignore("the session has ended already");
    _closed = true;
    std::string text(detail.substr(0, decltype(net::Shutdown::Detail)::MaxBytes));
    outcome.deliveries.push_back(ToEveryone(net::Shutdown{reason, text}));
    return outcome;
}

// The sender is the index the host passes in, not one read from the message; the handlers compare
// the message's claims with it. Message types that only the relay sends end in the last branch.
RelayOutcome RelaySession::Handle(PlayerIndex from, const net::Message& message) {
    if (_closed) return Ignore("the session has ended");
    if (!IsMember(from)) return Ignore(fmt::format("player {} is not in the session", from));
    return std::visit(
        [&](const auto& m) -> RelayOutcome {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, net::Spawn>)
                return OnSpawn(from, m);
            else if constexpr (std::is_same_v<T, net::Despawn>)
                return OnDespawn(from, m);
            else if constexpr (std::is_same_v<T, net::AuthorityRequest>)
                return OnRequest(from, m);
            else if constexpr (std::is_same_v<T, net::AuthorityRelease>)
                return OnRelease(from, m);
            else if constexpr (std::is_same_v<T, net::SceneChange>)
                return OnSceneChange(from, m);
            else if constexpr (std::is_same_v<T, net::SceneReady>)
                return OnSceneReady(from, m);
            else if constexpr (std::is_same_v<T, net::Leave>)
                return Leave(from, m.Reason);
            else
                return Ignore("not a message a peer sends");
        },
        message);
}

// The spawner chooses the template, flags and fields, while the owner, epoch and scene sequence
// are set here. The others are told; the spawner gets no echo.
RelayOutcome RelaySession::OnSpawn(PlayerIndex from, const net::Spawn& spawn) {
    ObjectId id = spawn.Object;
    if (id.IsSceneObject()) {
        if (from != _master) return Ignore("only the master registers the scene's objects");
        // A spawn stamped 3 while the session is at 4 belongs to a scene that has been replaced.
        if (spawn.SceneSequence != _sceneSequence) return Ignore(Name(id) + " is of another scene");
        if (_objects.count(id)) return Ignore(Name(id) + " is registered already");
    } else {
        // The id carries its creator, so two players cannot spawn under the same id.
        if (id.Creator() != from) return Ignore(Name(id) + " is not of the spawner's ids");
        if (_usedIds.count(id)) return Ignore(Name(id) + " has been used");
    }
    // Counts live objects, so a despawn makes room again. With a limit of 256, the 257th is
    // ignored.
    if (_objects.size() >= _options.maxObjects) return Ignore("the session holds as many objects as it may");
    // This layout stays with the object, and Store measures every later state against it.
    if (!spawn.Fields.layout.Accepts(spawn.Fields.words))
        return Ignore(Name(id) + ": a state its layout refuses");

    RelayObject object;
    object.id = id;
    object.templateId = spawn.Template;
    object.flags = spawn.Flags;
    object.owner = from;
    // The first epoch is set directly; the first Grant makes it 2.
    object.epoch = 1;
    // An input authority who is not in the session is replaced by nobody; the spawn itself still
    // counts.
    object.inputAuthority = IsMember(spawn.InputAuthority) ? spawn.InputAuthority : net::NoPlayer;
    object.sceneSequence = id.IsSceneObject() ? _sceneSequence : 0;
    object.fields = spawn.Fields;
    // Recorded only after all the checks, so a refused spawn does not burn its id. Despawning
    // leaves the entry in place.
    if (!id.IsSceneObject()) _usedIds.insert(id);
    RelayOutcome outcome;
    // Must come before the emplace below, which moves the object's contents away.
    outcome.deliveries.push_back(ToOthers(from, SpawnOf(object)));
    _objects.emplace(id, std::move(object));
    return outcome;
}

RelayOutcome RelaySession::OnDespawn(PlayerIndex from, const net::Despawn& despawn) {
    auto found = _objects.find(despawn.Object);
    if (found == _objects.end()) return Ignore(Name(despawn.Object) + " is not live");
    const RelayObject& object = found->second;
    // An ownerless object has no owner to despawn it, so the master may.
    bool mayDespawn = object.owner == from || (object.owner == net::NoPlayer && from == _master);
    if (!mayDespawn) return Ignore(Name(despawn.Object) + " is not the sender's to despawn");
    // This ends the referenced object as well, so the lines below take the id from the message.
    _objects.erase(found);
    RelayOutcome outcome;
    outcome.deliveries.push_back(ToOthers(from, despawn));
    outcome.removed.push_back(despawn.Object);
    return outcome;
}

// An ownerless object goes to whoever asks first; a held one changes hands only with
// AllowOverride. If 2 holds such an object at epoch 4 and 3 asks, everyone hears of owner 3 at
// epoch 5.
RelayOutcome RelaySession::OnRequest(PlayerIndex from, const net::AuthorityRequest& request) {
    auto found = _objects.find(request.Object);
    if (found == _objects.end()) return Ignore(Name(request.Object) + " is not live");
    RelayObject& object = found->second;
    RelayOutcome outcome;
    if (object.owner == from) {
        // It holds it already: say so again, to it alone, under the same epoch.
        outcome.deliveries.push_back(ToOne(from, ChangedOf(object)));
        return outcome;
    }
    if (object.owner != net::NoPlayer && !(object.flags & net::ObjectFlags::AllowOverride)) {
        outcome.deliveries.push_back(ToOne(from, net::AuthorityDenied{object.id, object.owner}));
        return outcome;
    }
    Grant(object, from);
    outcome.deliveries.push_back(ToEveryone(ChangedOf(object)));
    return outcome;
}

RelayOutcome RelaySession::OnRelease(PlayerIndex from, const net::AuthorityRelease& release) {
    auto found = _objects.find(release.Object);
    if (found == _objects.end()) return Ignore(Name(release.Object) + " is not live");
    RelayObject& object = found->second;
    if (object.owner != from) return Ignore(Name(release.Object) + " is not the sender's");
    // A master object goes to the master, so the session's shared objects (the race and its
    // course) never stall ownerless; the master's own release leaves it to be claimed, and to
    // the next master once this one leaves. Anything else is frozen at its last state until
    // someone claims it; the claim bumps the epoch.
    if ((object.flags & net::ObjectFlags::MasterClientObject) && _master != net::NoPlayer && _master != from)
        Grant(object, _master);
    else
        object.owner = net::NoPlayer;
    RelayOutcome outcome;
    // The releaser is told too, and so learns whether the master took the object or nobody did.
    outcome.deliveries.push_back(ToEveryone(ChangedOf(object)));
    return outcome;
}

// Objects spawned by players survive with their owners and epochs. The sequence comes from the
// relay's own counter, not from the message, and changing to the scene already loaded counts as a
// new change.
RelayOutcome RelaySession::OnSceneChange(PlayerIndex from, const net::SceneChange& change) {
    if (from != _master) return Ignore("only the master changes the scene");
    if (change.Scene < 0) return Ignore("no scene to change to");
    RelayOutcome outcome;
    // The last scene's objects go with it; every peer unloads its own copies.
    for (auto it = _objects.begin(); it != _objects.end();) {
        if (it->first.IsSceneObject()) {
            outcome.removed.push_back(it->first);
            it = _objects.erase(it);
        } else {
            ++it;
        }
    }
    _scene = change.Scene;
    // The first change gives 1, so 0 means that no scene has been set yet.
    ++_sceneSequence;
    // Readiness was for the previous scene; if kept, players would be sent objects of a scene they
    // have not loaded.
    _ready.clear();
    outcome.deliveries.push_back(ToEveryone(net::SceneChange{_scene, _sceneSequence}));
    return outcome;
}

// A peer still finishing change 2 when the session is at 3 is ignored and must report again for 3.
// Reporting twice does no harm.
RelayOutcome RelaySession::OnSceneReady(PlayerIndex from, const net::SceneReady& ready) {
    if (ready.Sequence != _sceneSequence || _sceneSequence == 0)
        return Ignore(
            fmt::format("ready for scene change {}, the session is at {}", ready.Sequence, _sceneSequence));
    _ready.insert(from);
    return {};
}

// Owner and epoch are both needed: if 2 loses an object at epoch 4 and regains it at 6, its late
// packets from 4 have the right owner but the wrong epoch.
bool RelaySession::AcceptsState(PlayerIndex from, ObjectId id, uint16_t epoch) const {
    const RelayObject* object = Find(id);
    return object && !_closed && object->owner != net::NoPlayer && object->owner == from &&
           object->epoch == epoch;
}

bool RelaySession::Store(PlayerIndex from, const net::ObjectState& state) {
    if (!AcceptsState(from, state.id, state.epoch)) return false;
    // AcceptsState has just found the object, so at() cannot throw.
    RelayObject& object = _objects.at(state.id);
    if (!object.fields.layout.Accepts(state.words)) return false;
    // Only the words are replaced; the layout remains the one from the spawn.
    object.fields.words = state.words;
    return true;
}

bool RelaySession::SendsStateTo(PlayerIndex player, const RelayObject& object) const {
    if (object.owner == player) return false;
    // Objects spawned by players skip this test, so they reach a player who is still loading.
    if (object.id.IsSceneObject() && (!IsReady(player) || object.sceneSequence != _sceneSequence))
        return false;
    return true;
}
