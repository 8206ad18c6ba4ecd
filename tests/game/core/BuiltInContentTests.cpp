/*
 * Checks the game's own data, not its code: the built-in configuration is loaded through a
 * GameManager as on a first start and held to rules that link its fields and lists. The
 * localization is read from two places, the built-in resource and the text embedded in the server,
 * and both are compared with the list of keys.
 */
#include <algorithm>
#include <set>

#include "engine/core/Platform.hpp"
#include "engine/json/Reader.hpp"
#include "protocol/Localization.hpp"
#include "server/game/GameContent.hpp"
#include "tests/game/core/GameCoreFixture.hpp"
#include "tests/game/core/TextKeys.hpp"

namespace {

class BuiltInContentTest : public GameCoreTest {};
}  // namespace

TEST_F(BuiltInContentTest, TheConfigurationIsCompleteAndPlayable) {
    // No resources are passed, so the real assets are loaded, and the data folder is new, so no
    // cached copy can stand in for them.
    GameManager& gm = Launch(RACER_VERSION);
    gm.LoadGameConfig();
    ASSERT_TRUE(gm.Config && gm.Config->General);
    const GameConfig& config = *gm.Config;
    const GeneralConfig& general = *config.General;
    EXPECT_GT(general.Version, 0);
    Version newest, oldest;
    EXPECT_TRUE(newest.Parse(*general.MaxVersion));
    EXPECT_TRUE(oldest.Parse(*general.MinVersion));
    // Equal versions pass; only a newest version below the oldest one fails.
    EXPECT_FALSE(newest.Less(oldest));
    // Ties the build's version to MaxVersion: raising only MaxVersion would make this build
    // recommend an update to itself.
    EXPECT_EQ(gm.UpdateStatus, UpdateType::NoUpdate)
        << "this build is the newest one its configuration knows";
    ASSERT_TRUE(general.MatchCost);
    EXPECT_TRUE(general.MatchCost->Id == ResourceId::Coin || general.MatchCost->Id == ResourceId::Gem);
    EXPECT_GT(general.MatchCost->Amount, 0);
    EXPECT_GT(general.LevelEditorUnlocksAt, 1);
    EXPECT_GT(general.MatchPhasePreparationLength, 0);
    EXPECT_GT(general.IdleCoinPeriodInSeconds, 0);
    // The longest idle stretch must hold at least one full period, or none could be completed
    // within it.
    EXPECT_GE(general.IdleCoinMaxDuration, general.IdleCoinPeriodInSeconds);

    ASSERT_TRUE(config.MatchRewards);
    std::set<int> ranks;
    for (const MatchReward& r : *config.MatchRewards) ranks.insert(r.Rank);
    EXPECT_EQ(ranks, (std::set<int>{1, 2, 3, 4}));

    // Levels in order with rising thresholds; every obstacle is unlocked by a reward early on.
    ASSERT_TRUE(config.PlayerLevels);
    ASSERT_GE(config.PlayerLevels->size(), 30u);
    std::set<int> unlocked;
    // Starting at 0 makes the first threshold positive, and the strict comparison also rejects two
    // equal neighbours.
    int previousXp = 0;
    for (size_t i = 0; i < config.PlayerLevels->size(); ++i) {
        const PlayerLevel& level = (*config.PlayerLevels)[i];
        EXPECT_EQ(level.Level, int(i) + 1);
        EXPECT_GT(level.XpToNextLevel, previousXp) << "level " << level.Level;
        previousXp = level.XpToNextLevel;
        ASSERT_TRUE(level.Resources) << "level " << level.Level;
        // Ids above 1000 are the obstacles, 1001 to 1011 in the shop below. A set counts one once
        // even if several levels grant it.
        for (const Resource& r : *level.Resources)
            if (int(r.Id) > 1000 && level.Level <= 10) unlocked.insert(int(r.Id));
    }
    EXPECT_EQ(unlocked.size(), 11u);

    ASSERT_TRUE(config.CoinGenerationRates && !config.CoinGenerationRates->empty());
    // Only order is required here; equal neighbours pass.
    EXPECT_TRUE(std::is_sorted(config.CoinGenerationRates->begin(), config.CoinGenerationRates->end(),
                               [](auto& a, auto& b) { return a.OwnedObstacle < b.OwnedObstacle; }));
    ASSERT_TRUE(config.Notifications);
    EXPECT_GE(config.Notifications->size(), 2u);

    ASSERT_TRUE(config.Shop);
    std::set<std::string> productIds, popular;
    for (const ShopConfig& pack : *config.Shop) {
        ASSERT_TRUE(pack.ProductId && pack.Type && pack.Price && pack.Icon && pack.Resources);
        EXPECT_TRUE(productIds.insert(*pack.ProductId).second) << *pack.ProductId;
        // Compares addresses, so the lookup must return this very entry and not an equal one.
        EXPECT_EQ(gm.FindProduct(*pack.ProductId), &pack);
        if (pack.Active && pack.Flag == "most_popular") {
            // A failed insert means a second active popular pack of that type. The comparison
            // after the loop catches a type without any, so each has exactly one.
            EXPECT_TRUE(popular.insert(*pack.Type).second) << "a second popular " << *pack.Type;
        }
    }
    EXPECT_EQ(popular, (std::set<std::string>{"SC", "HC", "Bundle"}));

    ASSERT_TRUE(config.ObstacleShop);
    std::set<int> forSale;
    for (const ObstacleShopConfig& item : *config.ObstacleShop) {
        EXPECT_GT(item.Gem, 0);
        EXPECT_TRUE(item.Active);
        forSale.insert(item.Id);
    }
    // Eleven distinct ids with 1001 as the lowest and 1011 as the highest leave no gap, since 1011
    // - 1001 + 1 = 11.
    EXPECT_EQ(forSale.size(), 11u);
    EXPECT_EQ(*forSale.begin(), 1001);
    EXPECT_EQ(*forSale.rbegin(), 1011);
}

TEST_F(BuiltInContentTest, TheLocalizationHasEveryKeyInBothLanguages) {
    // The launch is needed for its side effect: it installs the platform services that
    // LoadResource uses.
    Launch(RACER_VERSION);
    // The bundled server's copy replaces the built-in one once downloaded, so it needs every key too.
    struct Copy {
        const char* name;
        std::optional<std::string> text;
    };
    for (const Copy& copy : {Copy{"built-in", Platform::LoadResource("Localization")},
                             Copy{"bundled server's", std::string(GameContent::EmbeddedLocalization)}}) {
        SCOPED_TRACE(copy.name);
        ASSERT_TRUE(copy.text);
        auto localization = json::Read<Localization>(*copy.text);
        // A read can succeed and still hold nothing, so both are checked before the content is
        // used.
        ASSERT_TRUE(localization.Ok() && *localization) << localization.Error();
        EXPECT_GT((*localization)->Version, 0);
        ASSERT_TRUE((*localization)->Content);
        const auto& content = *(*localization)->Content;
        for (const char* language : {"en", "es"}) {
            auto texts = content.find(language);
            ASSERT_NE(texts, content.end()) << language;
            for (const char* key : TextKeys) {
                auto found = texts->second.find(key);
                ASSERT_NE(found, texts->second.end()) << language << " lacks " << key;
                EXPECT_FALSE(found->second.empty()) << language << " " << key;
            }
            // Every listed key was found above, so an equal count proves that there are no others.
            EXPECT_EQ(texts->second.size(), std::size(TextKeys)) << language << " has keys no screen uses";
        }
    }
}
