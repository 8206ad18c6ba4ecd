#pragma once
#include <boost/describe/enum.hpp>
#include <cstdint>

// Every screen and popup of the game, by the number that opens and closes it. Tweens a form
// starts carry this number as their tag.
enum class FormId : int32_t {
    None = 0,
    Loading = 1,
    Main = 2,
    Matchmaking = 3,
    HUD = 4,
    Result = 5,
    Update = 6,
    Error = 7,
    Quit = 8,
    Editor = 9,
    Shop = 10,
    Settings = 11,
    Reward = 12,
    MiniShop = 13,
};
BOOST_DESCRIBE_ENUM(FormId, None, Loading, Main, Matchmaking, HUD, Result, Update, Error, Quit, Editor, Shop,
                    Settings, Reward, MiniShop)
