/*
 * Pairs trigger names with their hashes; each name must repeat the string hashed in the header.
 */
#include "game/race/AnimationHash.hpp"

const std::array<AnimationHash::Entry, 14>& AnimationHash::All() {
    static constexpr std::array<Entry, 14> entries{{
        {"Idle", Idle},
        {"KneelingDown", Crouch},
        {"Run", Running},
        {"Climbing", Climbing},
        {"Rise", Rise},
        {"JumpingUp", Jump},
        {"Landing", Landing},
        {"Sad", Sad},
        {"Dance", Dancing},
        {"Hanging", Hanging},
        {"Idle1", Idle1},
        {"Idle2", Idle2},
        {"Idle3", Idle3},
        {"Idle4", Idle4},
    }};
    // Static storage keeps the returned reference valid after the call.
    return entries;
}
