/*
 * Holds the rules a message must meet beyond the types of its fields, and the wire form of an
 * object's state. Each Invalid returns null or the reason for refusal; Encode asserts it and
 * decoding enforces it, so a rule changed here binds both sides.
 */
#include "engine/net/Messages.hpp"

#include <algorithm>

#include "engine/net/BitReader.hpp"
#include "engine/net/BitWriter.hpp"

namespace net {
namespace {
// For fields where having no player is a valid answer.
bool IsPlayerOrNobody(PlayerIndex index) { return index == NoPlayer || IsPlayerIndex(index); }
}  // namespace

// The layout goes first because the values cannot be read without it.
void ObjectFields::WireWrite(BitWriter& out) const {
    layout.Write(out);
    for (size_t f = 0; f < layout.Fields().size(); ++f) layout.WriteField(out, f, words);
}

const char* ObjectFields::WireRead(BitReader& in) {
    if (const char* why = Layout::Read(in, layout)) return why;
    // ReadField expects words to have the layout's full size already.
    words.assign(layout.WordCount(), 0);
    for (size_t f = 0; f < layout.Fields().size(); ++f) layout.ReadField(in, f, words);
    // One check serves all the fields, since a refused value fails the reader too.
    return in.Failed() ? "truncated or a value the layout does not allow" : nullptr;
}

const char* Hello::Invalid() const {
    if (SessionName.empty()) return "no session name";
    if (TicksPerSecond < 1 || TicksPerSecond > 240) return "ticks per second out of 1..240";
    return nullptr;
}

const char* JoinReply::Invalid() const {
    if (!IsPlayerIndex(Player)) return "no player index";
    if (!IsPlayerIndex(Master)) return "no master";
    // -1 is the lowest value allowed, here and in SceneChange.
    if (Scene < -1) return "a scene below -1";
    if (TicksPerSecond < 1 || TicksPerSecond > 240) return "ticks per second out of 1..240";
    for (size_t i = 0; i < Players.size(); ++i) {
        if (!IsPlayerIndex(Players[i].Index)) return "a player without an index";
        // Compares with the earlier entries only, so a repeat is found at its second place.
        for (size_t j = 0; j < i; ++j)
            if (Players[j].Index == Players[i].Index) return "a player index twice";
    }
    auto has = [&](PlayerIndex index) {
        return std::any_of(Players.begin(), Players.end(),
                           [&](const PlayerEntry& p) { return p.Index == index; });
    };
    // Both may be the same entry, when the joining player is the master.
    if (!has(Player) || !has(Master)) return "the player or the master is not among the players";
    return nullptr;
}

const char* PlayerJoined::Invalid() const {
    return IsPlayerIndex(Player.Index) ? nullptr : "no player index";
}

const char* PlayerLeft::Invalid() const { return IsPlayerIndex(Player) ? nullptr : "no player index"; }

const char* MasterChanged::Invalid() const { return IsPlayerIndex(Master) ? nullptr : "no player index"; }

const char* Spawn::Invalid() const {
    if ((Flags & ~ObjectFlags::All) != 0) return "unknown flags";
    if (!IsPlayerOrNobody(StateAuthority) || !IsPlayerOrNobody(InputAuthority)) return "no such player";
    return nullptr;
}

const char* AuthorityChanged::Invalid() const {
    return IsPlayerOrNobody(StateAuthority) ? nullptr : "no such player";
}

// Unlike AuthorityChanged, this has to name a real player: NoPlayer is not let through.
const char* AuthorityDenied::Invalid() const {
    return IsPlayerIndex(StateAuthority) ? nullptr : "no player index";
}

const char* SceneChange::Invalid() const { return Scene < -1 ? "a scene below -1" : nullptr; }

}  // namespace net
