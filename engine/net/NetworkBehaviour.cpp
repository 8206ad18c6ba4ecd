/*
 * Answers a behaviour's questions from the networked object that Gather linked it to. Without that
 * link the answers are null, false, NoPlayer or empty, so behaviour code may ask at any time.
 */
#include "engine/net/NetworkBehaviour.hpp"

#include "engine/net/NetworkObject.hpp"
#include "engine/net/NetworkRunner.hpp"

namespace net {

NetworkRunner* NetworkBehaviour::Runner() const { return _object ? _object->Runner() : nullptr; }
bool NetworkBehaviour::HasStateAuthority() const { return _object && _object->HasStateAuthority(); }
bool NetworkBehaviour::HasInputAuthority() const { return _object && _object->HasInputAuthority(); }
PlayerIndex NetworkBehaviour::StateAuthority() const {
    return _object ? _object->StateAuthority() : NoPlayer;
}
PlayerIndex NetworkBehaviour::InputAuthority() const {
    return _object ? _object->InputAuthority() : NoPlayer;
}

const NetworkInput* NetworkBehaviour::CurrentInput() const {
    NetworkRunner* runner = Runner();
    return runner && _object->IsValid() ? runner->InputFor(*_object) : nullptr;
}

NetworkBehaviour::RenderWords NetworkBehaviour::RenderState() const {
    // Attach clears the render states, so a fresh object yields empty spans until they are filled.
    // A behaviour with first word 3 and two words needs at least 5 words there.
    if (!_object || _wordCount == 0 || _object->_renderFrom.size() < _firstWord + _wordCount) return {};
    return {std::span<const uint32_t>(_object->_renderFrom).subspan(_firstWord, _wordCount),
            std::span<const uint32_t>(_object->_renderTo).subspan(_firstWord, _wordCount),
            _object->_renderAlpha};
}

}  // namespace net
