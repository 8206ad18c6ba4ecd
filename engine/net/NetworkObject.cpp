/*
 * Joins the states of the behaviours below an object into one flat run of words and answers who
 * may write it. Gather fixes each behaviour's slice, and StoreWords and LoadWords then copy
 * through those slices, so it has to run before either. The runner sets identity and authority
 * after gathering, and Detach takes them away again.
 */
#include "engine/net/NetworkObject.hpp"

#include <cassert>

#include "engine/core/GameObject.hpp"
#include "engine/net/Messages.hpp"
#include "engine/net/NetworkBehaviour.hpp"
#include "engine/net/NetworkRunner.hpp"

namespace net {
namespace {
// Depth first, parents before children, stopping at a nested networked object (it has its own).
void Collect(GameObject& at, NetworkObject& owner, std::vector<NetworkBehaviour*>& out) {
    if (NetworkObject* other = at.GetComponent<NetworkObject>(); other && other != &owner) return;
    for (NetworkBehaviour* behaviour : at.GetComponents<NetworkBehaviour>()) out.push_back(behaviour);
    for (size_t i = 0; i < at.ChildCount(); ++i) Collect(*at.Child(i), owner, out);
}

// Adds the fields of one behaviour's layout to the end of the object's. Text keeps its capacity;
// other fields are rebuilt from the largest value of each word, so one starting at word 4 with
// three words reads the maxima of words 4, 5 and 6.
void AppendLayout(Layout& to, const Layout& from) {
    for (const FieldLayout& field : from.Fields()) {
        bool added = false;
        if (field.textCapacity > 0) {
            added = to.AddText(field.textCapacity);
        } else {
            std::vector<uint32_t> maxima;
            for (size_t w = 0; w < field.wordCount; ++w) maxima.push_back(from.WordMax(field.firstWord + w));
            added = to.AddWords(maxima);
        }
        assert(added && "a networked object's state passes the layout's bounds");
        (void)added;
    }
}
}  // namespace

bool NetworkObject::IsValid() const { return _spawned && _runner && _runner->IsRunning(); }

NetworkRunner* NetworkObject::Runner() const { return _runner.Get(); }

// Turns false as soon as a release begins, even though _stateAuthority still names this peer while
// the last state is on its way out.
bool NetworkObject::HasStateAuthority() const {
    return IsValid() && !_releasing && _stateAuthority != NoPlayer &&
           _stateAuthority == _runner->LocalPlayer();
}

bool NetworkObject::HasInputAuthority() const {
    return IsValid() && _inputAuthority != NoPlayer && _inputAuthority == _runner->LocalPlayer();
}

void NetworkObject::RequestStateAuthority() {
    if (IsValid()) _runner->RequestStateAuthority(*this);
}

void NetworkObject::ReleaseStateAuthority() {
    if (IsValid()) _runner->ReleaseStateAuthority(*this);
}

// Each authored switch sets its own bit: override (1) with master client object (4) gives 5.
uint8_t NetworkObject::Flags() const {
    uint8_t flags = 0;
    if (_allowStateAuthorityOverride) flags |= ObjectFlags::AllowOverride;
    if (_destroyWhenStateAuthorityLeaves) flags |= ObjectFlags::DestroyWhenOwnerLeaves;
    if (_isMasterClientObject) flags |= ObjectFlags::MasterClientObject;
    return flags;
}

void NetworkObject::Gather() {
    for (NetworkBehaviour* behaviour : _behaviours) behaviour->_object = nullptr;
    _behaviours.clear();
    Collect(GetGameObject(), *this, _behaviours);
    _layout = Layout();
    size_t word = 0;
    // Slices follow one another in gathering order. Behaviours of 3, 0 and 2 words start at 0, 3
    // and 3, five words in all; the one without a schema keeps a count of 0 and is skipped on
    // store and load.
    for (NetworkBehaviour* behaviour : _behaviours) {
        behaviour->_object = this;
        behaviour->_firstWord = word;
        behaviour->_wordCount = 0;
        if (const Schema* schema = behaviour->StateSchema()) {
            AppendLayout(_layout, schema->GetLayout());
            behaviour->_wordCount = schema->WordCount();
            word += behaviour->_wordCount;
        }
    }
    // Filled from the behaviours' current values, so right after gathering the words are the
    // object's starting state. StartGame keeps them as a template's defaults.
    _words.assign(_layout.WordCount(), 0);
    StoreWords(_words);
}

void NetworkObject::StoreWords(std::vector<uint32_t>& words) const {
    words.resize(_layout.WordCount());
    for (const NetworkBehaviour* behaviour : _behaviours)
        if (behaviour->_wordCount > 0)
            behaviour->StoreState(
                std::span<uint32_t>(words).subspan(behaviour->_firstWord, behaviour->_wordCount));
}

void NetworkObject::LoadWords(std::span<const uint32_t> words) {
    assert(words.size() == _layout.WordCount());
    for (NetworkBehaviour* behaviour : _behaviours)
        if (behaviour->_wordCount > 0)
            behaviour->LoadState(words.subspan(behaviour->_firstWord, behaviour->_wordCount));
}

// Leaves the id, behaviours and layout in place. With _runner empty, a later OnDestroy no longer
// reports to the session, which is why the runner detaches before it releases an instance.
void NetworkObject::Detach() {
    _spawned = false;
    _releasing = false;
    _runner.Reset();
    _stateAuthority = NoPlayer;
    _inputAuthority = NoPlayer;
    _received.Clear();
    _receivedPending = false;
}

void NetworkObject::OnDestroy() {
    // Destroyed by something other than the runner (a scene unloading, say): the session
    // forgets it here; its despawn is the runner's to tell.
    if (NetworkRunner* runner = _runner.Get(); runner && _spawned) runner->ForgetDestroyed(*this);
    // A behaviour may still be asked for its runner or authority during teardown; with the link
    // cut it answers null or false instead of following a dead pointer.
    for (NetworkBehaviour* behaviour : _behaviours) behaviour->_object = nullptr;
}

}  // namespace net
