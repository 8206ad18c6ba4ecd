#pragma once
#include <cstdint>

#include "engine/json/Record.hpp"

// What a reward, a price or a pack's contents is made of. Ids above 1000 are obstacles; a
// course names the same obstacles by index (id = index + 999).
enum class ResourceId : int32_t {
    None = 0,
    Coin = 1,
    Gem = 2,
    XP = 3,
    Obstacle_Start = 1000,
    Obstacle_1 = 1001,
    Obstacle_2 = 1002,
    Obstacle_3 = 1003,
    Obstacle_4 = 1004,
    Obstacle_5 = 1005,
    Obstacle_6 = 1006,
    Obstacle_7 = 1007,
    Obstacle_8 = 1008,
    Obstacle_9 = 1009,
    Obstacle_10 = 1010,
    Obstacle_11 = 1011,
};
BOOST_DESCRIBE_ENUM(ResourceId, None, Coin, Gem, XP, Obstacle_Start, Obstacle_1, Obstacle_2, Obstacle_3,
                    Obstacle_4, Obstacle_5, Obstacle_6, Obstacle_7, Obstacle_8, Obstacle_9, Obstacle_10,
                    Obstacle_11)

struct Resource {
    ResourceId Id = ResourceId::None;
    int32_t Amount = 0;

    bool operator==(const Resource&) const = default;
};
BOOST_DESCRIBE_STRUCT(Resource, (), (Id, Amount))
