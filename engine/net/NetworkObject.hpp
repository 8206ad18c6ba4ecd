#pragma once
#include <boost/describe/class.hpp>
#include <cstdint>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "engine/net/Layout.hpp"
#include "engine/net/ObjectId.hpp"
#include "engine/net/PlayerIndex.hpp"
#include "engine/net/StateRing.hpp"

namespace net {
class NetworkBehaviour;
class NetworkRunner;

// What makes an object a networked one: it sits on the root of a networked template or of a
// scene's networked object, carries the object's session id and authority, and gathers the
// networked behaviours below it (up to the next networked object) whose states, one after the
// other, are the object's state.
class NetworkObject : public Behaviour {
public:
    // In a running session on this peer: spawned or registered, and not despawned since.
    bool IsValid() const;
    ObjectId Id() const { return _id; }
    // The id as the session's messages carry it.
    uint32_t RawId() const { return _id.raw; }
    NetworkRunner* Runner() const;

    bool HasStateAuthority() const;
    bool HasInputAuthority() const;
    // Who writes its state (NoPlayer while it is ownerless) and whose input it reads.
    PlayerIndex StateAuthority() const { return _stateAuthority; }
    PlayerIndex InputAuthority() const { return _inputAuthority; }
    // Asks the relay for state authority; it holds from the grant on (see NetworkRunner).
    void RequestStateAuthority();
    // Gives state authority up: the object stays at its last state until someone claims it.
    void ReleaseStateAuthority();

    // Placed in a scene rather than spawned from a template.
    bool IsSceneObject() const { return !_fromTemplate; }
    // The authored flags as net::ObjectFlags.
    uint8_t Flags() const;
    uint32_t TemplateId() const { return _templateId; }
    const std::vector<NetworkBehaviour*>& Behaviours() const { return _behaviours; }
    const Layout& StateLayout() const { return _layout; }

protected:
    void OnDestroy() override;

private:
    friend class NetworkRunner;
    friend class NetworkBehaviour;

    // The behaviours below it and the layout of their states, in that order.
    void Gather();
    void StoreWords(std::vector<uint32_t>& words) const;
    void LoadWords(std::span<const uint32_t> words);
    void Detach();

    // Authored.
    bool _allowStateAuthorityOverride = false;
    bool _destroyWhenStateAuthorityLeaves = false;
    bool _isMasterClientObject = false;

    // Set by the runner.
    Ref<NetworkRunner> _runner;
    ObjectId _id;
    uint32_t _templateId = 0;
    bool _fromTemplate = false;
    bool _spawned = false;
    PlayerIndex _stateAuthority = NoPlayer;
    PlayerIndex _inputAuthority = NoPlayer;
    uint16_t _epoch = 1;
    bool _releasing = false;
    std::vector<NetworkBehaviour*> _behaviours;
    Layout _layout;
    // The state as last stored (its state authority) or loaded (everyone else).
    std::vector<uint32_t> _words;
    // The state authority's states after its last two ticks, drawn between by the tick fraction.
    std::vector<uint32_t> _previousTick;
    std::vector<uint32_t> _currentTick;
    // Elsewhere: the states received, and whether the newest is still to be loaded.
    StateRing _received;
    bool _receivedPending = false;
    // The frame's two states and how far between them it is drawn.
    std::vector<uint32_t> _renderFrom;
    std::vector<uint32_t> _renderTo;
    float _renderAlpha = 0;

    BOOST_DESCRIBE_CLASS(NetworkObject, (), (), (),
                         (_allowStateAuthorityOverride, _destroyWhenStateAuthorityLeaves,
                          _isMasterClientObject))
};
}  // namespace net
