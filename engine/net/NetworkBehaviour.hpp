#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/core/Component.hpp"
#include "engine/net/NetworkInput.hpp"
#include "engine/net/NetworkedState.hpp"
#include "engine/net/PlayerIndex.hpp"

namespace net {
class NetworkObject;
class NetworkRunner;

// A behaviour of a networked object: the runner calls Spawned when the object joins the session
// on this peer, FixedUpdateNetwork on every tick, Render once a frame after the ticks, and
// Despawned when it leaves. Its networked state, if it has one, is a NetworkBehaviourOf<State>.
class NetworkBehaviour : public Behaviour {
public:
    // The networked object it belongs to (on its own object or the nearest above); none until
    // the object is in a session.
    NetworkObject* Object() const { return _object; }
    NetworkRunner* Runner() const;
    bool HasStateAuthority() const;
    bool HasInputAuthority() const;
    PlayerIndex StateAuthority() const;
    PlayerIndex InputAuthority() const;
    // This tick's input of the object's input authority; only its state authority has one.
    template <class T>
    bool GetInput(T& out) const {
        const NetworkInput* input = CurrentInput();
        return input && input->Get(out);
    }

    // The networked state, for the runner: none unless the behaviour declares one.
    virtual const Schema* StateSchema() const { return nullptr; }
    virtual void StoreState(std::span<uint32_t> /*words*/) const {}
    virtual void LoadState(std::span<const uint32_t> /*words*/) {}

    // This behaviour's words of the two states the frame is rendered between.
    struct RenderWords {
        std::span<const uint32_t> from;
        std::span<const uint32_t> to;
        float alpha = 0;
    };
    RenderWords RenderState() const;

protected:
    virtual void Spawned() {}
    virtual void Despawned(NetworkRunner& /*runner*/, bool /*hasState*/) {}
    virtual void FixedUpdateNetwork() {}
    virtual void Render() {}
    // On the state authority, after the tick's steps and before the state is stored.
    virtual void CaptureState() {}
    // Elsewhere, after a received state was loaded.
    virtual void ApplyState() {}

private:
    friend class NetworkObject;
    friend class NetworkRunner;
    const NetworkInput* CurrentInput() const;

    NetworkObject* _object = nullptr;
    size_t _firstWord = 0;
    size_t _wordCount = 0;
};

// A networked behaviour with networked state: a described struct of networked fields
// (engine/net/NetworkedState.hpp). Only the object's state authority may change it; the runner
// sends it from there and loads it everywhere else.
template <class S>
class NetworkBehaviourOf : public NetworkBehaviour {
public:
    using StateType = S;

    S& State() { return _state; }
    const S& State() const { return _state; }

    const Schema* StateSchema() const override { return &SchemaOf<S>(); }
    void StoreState(std::span<uint32_t> words) const override { Store(_state, words); }
    void LoadState(std::span<const uint32_t> words) override { Load(words, _state); }

private:
    S _state;
};
}  // namespace net
