// The runner's side of the session's messages: what the relay tells it and what it does then.
#include <fmt/format.h>

#include <type_traits>

#include "base/Log.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Time.hpp"
#include "engine/net/MessageCodec.hpp"
#include "engine/net/NetworkBehaviour.hpp"
#include "engine/net/NetworkObject.hpp"
#include "engine/net/NetworkRunner.hpp"

namespace net {

// Nothing is queued or reported when the link is absent or not connected: the message is dropped
// and the caller is not told.
void NetworkRunner::Send(const Message& message) {
    if (!_link || _link->GetState() != RelayLink::State::Connected) return;
    std::vector<uint8_t> bytes = Encode(message);
    // Pings travel on the clock channel, where they can be lost, so they are repeated rather than
    // relied on. Everything else goes on the reliable channel.
    bool clock = std::holds_alternative<Ping>(message);
    _link->Send(clock ? Channel::Clock : Channel::Reliable, bytes);
}

// Drives the join as well as the session: it polls the link, hands each event on, and then moves
// the phase forward or gives up. The phase checks come after the poll, so they see what this
// step's messages changed.
void NetworkRunner::NetworkStep() {
    if (!_link || _phase == Phase::ShutDown) return;
    // Set before the poll, so pongs handled below do not shift the session time in the middle of
    // handling messages.
    if (_sessionClock.Synchronised()) _sessionNow = _sessionClock.Now(LocalMicros());
    for (RelayLink::Event& event : _link->Poll()) {
        // Handling an earlier event may have shut the runner down. The events left from the same
        // poll are then dropped.
        if (_phase == Phase::ShutDown) return;
        switch (event.kind) {
            case RelayLink::Event::Kind::Connected:
                SendHello();
                break;
            case RelayLink::Event::Kind::Disconnected:
                // Only a peer in the session tells the game about a disconnect, and it does so
                // before End. A link lost earlier counts as a failed connection and reaches the
                // caller through the start result.
                if (IsRunning()) {
                    for (NetworkRunnerCallbacks* callbacks : CallbackList()) callbacks->OnDisconnected(*this);
                    End(ShutdownReason::ConnectionLost, event.reason, false);
                } else {
                    End(ShutdownReason::ConnectionFailed, event.reason, false);
                }
                return;
            case RelayLink::Event::Kind::Received:
                if (event.channel == Channel::State)
                    HandleStatePacket(event.bytes);
                else
                    HandleReliable(event.bytes);
                break;
        }
    }
    if (_phase == Phase::Joined && _sessionClock.Synchronised()) {
        // The phase changes before FinishStart, so whatever runs from there already finds the
        // runner in the Running phase.
        _phase = Phase::Running;
        FinishStart({true, ShutdownReason::Ok, {}});
        return;
    }
    // The start's limit covers the clock's first answer too.
    if ((_phase == Phase::Connecting || _phase == Phase::Joined) && Time::UnscaledTime() > _joinDeadline) {
        End(ShutdownReason::ConnectionFailed,
            _phase == Phase::Connecting ? "no answer from the relay" : "the relay's clock never answered",
            false);
        return;
    }
    // The join's burst of pings travels in one datagram, which a bad line may lose whole (or the
    // answers to it): until the clock hears back, pings go on as they do while running.
    if (_phase == Phase::Joined) SendPingsIfDue();
}

// Takes everything that did not come on the state channel, pongs included. Bytes that do not
// decode end the session.
void NetworkRunner::HandleReliable(std::span<const uint8_t> bytes) {
    Result<Message> decoded = Decode(bytes);
    if (!decoded) {
        End(ShutdownReason::Malformed, decoded.Error(), false);
        return;
    }
    // The order of the branches matters. Types tested above the IsRunning check are handled in any
    // phase, those below it only in the session, so a message needed while joining has to go
    // above. A type without a branch is ignored.
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, JoinReply>) {
                // A second reply is ignored, because the first one has moved the phase on.
                if (_phase == Phase::Connecting) OnJoined(m);
            } else if constexpr (std::is_same_v<T, Denied>) {
                End(ShutdownReason::Denied, m.Detail, false);
            } else if constexpr (std::is_same_v<T, Pong>) {
                _sessionClock.AddSample(static_cast<int64_t>(m.ClientTime), static_cast<int64_t>(m.RelayTime),
                                        LocalMicros());
            } else if constexpr (std::is_same_v<T, net::Shutdown>) {
                End(ShutdownReason::SessionEnded, m.Detail, false);
            } else if (!IsRunning()) {
                // Nothing else means anything before the join reply.
            } else if constexpr (std::is_same_v<T, PlayerJoined>) {
                OnPlayerJoined(m.Player);
            } else if constexpr (std::is_same_v<T, PlayerLeft>) {
                OnPlayerLeft(m.Player);
            } else if constexpr (std::is_same_v<T, MasterChanged>) {
                _master = m.Master;
            } else if constexpr (std::is_same_v<T, net::Spawn>) {
                OnSpawn(m);
            } else if constexpr (std::is_same_v<T, net::Despawn>) {
                OnDespawn(m.Object);
            } else if constexpr (std::is_same_v<T, AuthorityChanged>) {
                OnAuthorityChanged(m);
            } else if constexpr (std::is_same_v<T, AuthorityDenied>) {
                // A refusal changes nothing on the object, which keeps the authority and epoch it
                // had.
                Log::Info("session {}: state authority over {:#x} stays with player {}", _args.sessionName,
                          m.Object.raw, m.StateAuthority);
            } else if constexpr (std::is_same_v<T, SceneChange>) {
                OnSceneChange(m);
            }
        },
        *decoded);
}

void NetworkRunner::OnPlayerJoined(const PlayerEntry& player) {
    // A repeated join adds no second entry and causes no second callback.
    if (IsPlayerActive(player.Index)) return;
    _players.push_back(player);
    // Keeps the list ascending by index whatever the order of arrival: with 1 and 4 present, a
    // joining 2 gives 1, 2, 4.
    std::sort(_players.begin(), _players.end(),
              [](const PlayerEntry& a, const PlayerEntry& b) { return a.Index < b.Index; });
    for (NetworkRunnerCallbacks* callbacks : CallbackList()) callbacks->OnPlayerJoined(*this, player.Index);
}

// The callbacks come last, when the player is off the list and has no input left. State authority
// and the note of the player's object are not touched here.
void NetworkRunner::OnPlayerLeft(PlayerIndex player) {
    if (!IsPlayerActive(player)) return;
    std::erase_if(_players, [&](const PlayerEntry& e) { return e.Index == player; });
    for (auto& ref : LiveObjects())
        if (NetworkObject* object = ref.Get(); object && object->_inputAuthority == player)
            object->_inputAuthority = NoPlayer;
    _remoteInputs.erase(player);
    for (NetworkRunnerCallbacks* callbacks : CallbackList()) callbacks->OnPlayerLeft(*this, player);
}

// A spawn takes one of four ways: an input record is only stored, a scene object is matched with
// the copy the scene registered, a spawn during a scene load is held, and any other gets an
// instance from its template.
void NetworkRunner::OnSpawn(const net::Spawn& spawn) {
    ObjectId id = spawn.Object;
    if (_objects.count(id)) return;
    if (spawn.Template == InputTemplateId && !id.IsSceneObject()) {
        // Input records have no object, only words kept under their creator. With another layout
        // the record is not stored, so later states for its id find no layout in
        // HandleStatePacket.
        if (spawn.Fields.layout == _inputLayout)
            _remoteInputs[id.Creator()] = {id, spawn.Fields.words, NetworkInput(_args.input)};
        return;
    }
    if (id.IsSceneObject()) {
        // A spawn that belongs to another load of a scene is dropped, even if the id matches an
        // object here.
        if (spawn.SceneSequence != _sceneSequence) return;
        auto waiting = _sceneWaiting.find(id);
        // An entry whose object has since been destroyed counts as not registered.
        if (waiting == _sceneWaiting.end() || !waiting->second) {
            // Not loaded here yet: it is applied when the scene registers its objects.
            _sceneSpawns[id] = spawn;
            return;
        }
        NetworkObject& object = *waiting->second;
        // The reference is to the object and not to the map entry, so it stays valid after the
        // erase.
        _sceneWaiting.erase(waiting);
        object.GetGameObject().SetActive(true);
        // Template ids start at 1, so 0 marks an object that came from no template.
        Attach(object, id, 0, false);
        if (object._layout != spawn.Fields.layout) {
            Log::Error("session {}: scene object {:#x} has other networked fields here", _args.sessionName,
                       id.raw);
            RemoveLocal(object, false);
            return;
        }
        // Authority, epoch and received words are all in place before CallSpawned, so code run by
        // it sees the owner and the values of the spawn.
        object._stateAuthority = spawn.StateAuthority;
        object._epoch = spawn.Epoch;
        object._inputAuthority = spawn.InputAuthority;
        ApplyReceived(object, spawn.Fields.words);
        CallSpawned(object);
        return;
    }
    // While this peer loads the session's scene, an object spawned in it waits for the load:
    // made now, it would land in the scene being left and miss the objects it looks for.
    if (SceneLoadPending()) {
        // Held in order of arrival. OnDespawn and OnAuthorityChanged also look through this list,
        // so a held spawn is current when it is finally made.
        _heldSpawns.push_back(spawn);
        return;
    }
    TemplateAsset asset = FindTemplate(spawn.Template);
    if (!asset) {
        Log::Error("session {}: object {:#x} is of template {}, which this peer does not have",
                   _args.sessionName, id.raw, spawn.Template);
        return;
    }
    NetworkObject* object = Acquire({id, spawn.Template, asset});
    if (!object) return;
    Attach(*object, id, spawn.Template, true);
    // The layout is compared after Attach, so a mismatch has to be undone with RemoveLocal and not
    // just by returning.
    if (object->_layout != spawn.Fields.layout) {
        Log::Error("session {}: object {:#x} of {} has other networked fields here", _args.sessionName,
                   id.raw, asset->Name());
        RemoveLocal(*object, true);
        return;
    }
    object->_stateAuthority = spawn.StateAuthority;
    object->_epoch = spawn.Epoch;
    object->_inputAuthority = spawn.InputAuthority;
    ApplyReceived(*object, spawn.Fields.words);
    CallSpawned(*object);
}

void NetworkRunner::OnDespawn(ObjectId id) {
    // The id may belong to a spawn still waiting for a scene. Left there, it would bring the
    // object back after its despawn.
    _sceneSpawns.erase(id);
    std::erase_if(_heldSpawns, [&](const net::Spawn& held) { return held.Object == id; });
    if (NetworkObject* object = FindObject(id)) {
        RemoveLocal(*object, true);
        return;
    }
    // An id that is no object may be a player's input record. The map is keyed by player, hence
    // the search by value, and the loop returns right after the erase because the iterator is then
    // invalid.
    for (auto it = _remoteInputs.begin(); it != _remoteInputs.end(); ++it)
        if (it->second.id == id) {
            _channel.Forget(id);
            _remoteInputs.erase(it);
            return;
        }
}

void NetworkRunner::OnAuthorityChanged(const AuthorityChanged& changed) {
    NetworkObject* object = FindObject(changed.Object);
    if (!object) {
        // The object does not exist here yet, so the change is written into its waiting spawn.
        // Otherwise it would start with the old owner and epoch.
        if (auto pending = _sceneSpawns.find(changed.Object); pending != _sceneSpawns.end()) {
            pending->second.StateAuthority = changed.StateAuthority;
            pending->second.Epoch = changed.Epoch;
        }
        for (net::Spawn& held : _heldSpawns)
            if (held.Object == changed.Object) {
                held.StateAuthority = changed.StateAuthority;
                held.Epoch = changed.Epoch;
            }
        return;
    }
    // An object being released counts as no longer held. If player 2 is releasing it and the
    // answer names player 2 again, had is false and has is true, so it is taken over like a new
    // one.
    bool had = object->_stateAuthority == _local && !object->_releasing;
    bool has = changed.StateAuthority == _local && changed.StateAuthority != NoPlayer;
    if (has && !had) {
        // A new owner starts from the newest state it has of the object.
        if (object->_receivedPending) {
            if (const StateRing::Entry* newest = object->_received.Newest())
                ApplyReceived(*object, newest->words);
            object->_receivedPending = false;
        }
        // Follows ApplyReceived so that both copies take the newest words, leaving no difference
        // between them from before the takeover.
        object->_previousTick = object->_currentTick = object->_words;
    }
    object->_stateAuthority = changed.StateAuthority;
    object->_epoch = changed.Epoch;
    object->_releasing = false;
    // Whoever holds the object now, the release that was waiting for an answer is settled.
    std::erase(_pendingReleases, changed.Object);
    // Has to come after the takeover above, which reads the newest entry. With the ring empty, the
    // next state received counts as changed.
    object->_received.Clear();
    _channel.RequestKeyframe();
}

// Removes scene objects only; those spawned from templates stay. LiveObjects returns a list of its
// own, so RemoveLocal may change the runner's containers during the loop, and each reference is
// checked again in case its object has gone.
void NetworkRunner::OnSceneChange(const SceneChange& change) {
    // The last scene's objects go with it; each peer's own copies go when it unloads the scene.
    for (auto& ref : LiveObjects())
        if (NetworkObject* object = ref.Get(); object && object->IsSceneObject()) RemoveLocal(*object, true);
    for (auto& [id, waiting] : _sceneWaiting)
        if (NetworkObject* object = waiting.Get()) object->Detach();
    _sceneWaiting.clear();
    _sceneSpawns.clear();
    _scene = change.Scene;
    // OnSpawn compares against this number: after a change from 4 to 5, a late scene spawn
    // carrying 4 is dropped.
    _sceneSequence = change.Sequence;
    _channel.RequestKeyframe();
}

void NetworkRunner::HandleStatePacket(std::span<const uint8_t> bytes) {
    if (!IsRunning()) return;
    // The channel asks for the layout of an id, which may be an object's or an input record's.
    // Null means this peer knows neither.
    StateRead read = _channel.Read(bytes, [this](ObjectId id) -> const Layout* {
        if (NetworkObject* object = FindObject(id)) return &object->_layout;
        for (const auto& [player, input] : _remoteInputs)
            if (input.id == id) return &_inputLayout;
        return nullptr;
    });
    if (read.outcome == StateRead::Outcome::Malformed) {
        End(ShutdownReason::Malformed, read.reason, false);
        return;
    }
    if (!read.Applied()) return;
    // How late states come says nothing before the session clock is set.
    if (_phase == Phase::Running) _timeline.OnPacket(LocalTickTime(), read.tick);
    // Every object the packet's snapshot holds is as of its tick, changed or not, so a view
    // that starts moving again never slides from a state long gone.
    for (const ObjectState& state : _channel.Latest().Objects()) {
        if (NetworkObject* object = FindObject(state.id)) {
            // The holder's own words are the authority, so what comes back from the relay is not
            // taken. Once a release is under way, received states count again.
            if (object->_stateAuthority == _local && !object->_releasing) continue;
            if (state.words.size() != object->_layout.WordCount()) continue;
            const StateRing::Entry* newest = object->_received.Newest();
            // Worked out before the push, which makes this state the newest.
            bool changed = !newest || newest->words != state.words;
            object->_received.Push(read.tick, state.words);
            // The second test catches words that drifted here: if the last state and this one both
            // say 7 but the object holds 5, nothing new arrived, yet the 7 still has to be
            // applied.
            if (changed || object->_words != state.words) object->_receivedPending = true;
            continue;
        }
        for (auto& [player, input] : _remoteInputs)
            if (input.id == state.id && state.words.size() == _inputLayout.WordCount()) {
                // The raw words and the typed input are updated together so that both describe the
                // same tick.
                input.words = state.words;
                input.input.SetWords(state.words);
            }
    }
}

}  // namespace net
