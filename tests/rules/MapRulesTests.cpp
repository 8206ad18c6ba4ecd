/*
 * Checks how obstacle indices and ids convert into each other and which lists of indices make a
 * valid map. The map rules run against three configurations: one without a length or a list, the
 * shipped one read from its JSON file, and one with its own length and list.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/json/Json.hpp"
#include "rules/Map.hpp"

namespace {
GameConfig MapConfig(int32_t length, std::vector<int32_t> valid) {
    GameConfig config;
    config.General = std::make_shared<GeneralConfig>();
    config.General->MapLength = length;
    // With no indices given the list stays absent instead of empty, which stands for a
    // configuration that does not restrict the obstacles.
    if (!valid.empty()) config.General->ValidObstacles = json::MakeList<int32_t>(std::move(valid));
    return config;
}

// The configuration the game ships with.
GameConfig BuiltInConfig() {
    std::ifstream file(RACER_SOURCE_ASSETS_DIR "/resources/GameConfig.json");
    std::stringstream text;
    text << file.rdbuf();
    auto config = json::Read<GameConfig>(text.str());
    // A file that is missing or does not parse ends here as a default configuration, whose absent
    // general settings the test then reports.
    if (!config || !*config) return GameConfig{};
    return **config;
}
}  // namespace

TEST(ObstacleIdRule, IndicesAndIdsConvertWithTheLastObstacleForAnythingElse) {
    struct Case {
        int32_t index, id;
    };
    // Over the valid range an id is its index plus 999, so 2 to 12 stand for 1001 to 1011.
    for (const Case& c : {Case{2, 1001}, Case{6, 1005}, Case{12, 1011}}) {
        EXPECT_EQ(rules::ObstacleIndexToId(c.index), c.id) << c.index;
        EXPECT_EQ(rules::ObstacleIdToIndex(c.id), c.index) << c.id;
    }
    // Out-of-range input falls back to the last obstacle instead of failing, so a caller cannot
    // tell from the result that the input was wrong.
    for (int32_t index : {0, 1, 13, -1, 1005}) EXPECT_EQ(rules::ObstacleIndexToId(index), 1011) << index;
    for (int32_t id : {1000, 1012, 0, 3}) EXPECT_EQ(rules::ObstacleIdToIndex(id), 12) << id;
}

TEST(MapRule, AMapIsTheConfiguredNumberOfValidObstacleIndices) {
    const GameConfig unset = MapConfig(0, {});
    const GameConfig shipped = BuiltInConfig();
    ASSERT_TRUE(shipped.General) << "the built-in configuration reads";
    // Index 13 is listed although the last obstacle is 12; a case below shows that listing it does
    // not make it valid.
    const GameConfig four = MapConfig(4, {2, 3, 13});
    struct Case {
        const char* name;
        // Only a reference, so the three configurations above have to outlive the table.
        const GameConfig& config;
        std::vector<int32_t> map;
        bool valid;
    };
    for (const Case& c : {
             Case{"five obstacles, repeats allowed", unset, {2, 12, 7, 7, 3}, true},
             Case{"four obstacles", unset, {2, 3, 4, 5}, false},
             Case{"six obstacles", unset, {2, 3, 4, 5, 6, 7}, false},
             Case{"the finish piece", unset, {1, 3, 4, 5, 6}, false},
             Case{"past the last obstacle", unset, {2, 3, 4, 5, 13}, false},
             Case{"nothing", unset, {}, false},
             Case{"shipped: five obstacles", shipped, {2, 12, 7, 7, 3}, true},
             Case{"shipped: four obstacles", shipped, {2, 3, 4, 5}, false},
             Case{"shipped: the start piece", shipped, {0, 3, 4, 5, 6}, false},
             Case{"shipped: past the last obstacle", shipped, {2, 3, 4, 5, 13}, false},
             Case{"configured length and list", four, {2, 3, 3, 2}, true},
             Case{"configured length, an obstacle not listed", four, {2, 3, 4, 2}, false},
             Case{"configured length, the default length", four, {2, 3, 3, 2, 2}, false},
             // The list cannot make a piece the game does not have.
             Case{"listed but no obstacle", four, {2, 3, 3, 13}, false},
         }) {
        EXPECT_EQ(rules::IsValidMap(c.config, c.map), c.valid) << c.name;
    }
    EXPECT_EQ(rules::MapLength(GameConfig{}), 5u) << "no general settings";
    EXPECT_EQ(rules::MapLength(shipped), 5u);
    // The length comes back unsigned, so -2 converted unchecked would be a huge number; it falls
    // back to 5 as an unset length does.
    EXPECT_EQ(rules::MapLength(MapConfig(-2, {})), 5u) << "a length that is no length";
}
