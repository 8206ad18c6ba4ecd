/*
 * Changes the player's balances and obstacle counts in client memory and works out the idle income
 * from them. The Collect functions only total a resource list for their caller, while AddCurrency,
 * SubtractCurrency and AddObstacles change Profile and OwnedObstacles in place. Sums run in 64
 * bits and come back through Saturate. Product lookup, obstacle id conversion and the income
 * formula are left to the rules functions.
 */
#include <algorithm>
#include <limits>

#include "game/core/GameManager.hpp"
#include "rules/Economy.hpp"
#include "rules/Map.hpp"

namespace {
// Balances and counts are 32-bit; sums are taken wide and held at the ends of the range.
int32_t Saturate(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Null for any resource other than gems and coins, so for XP or an obstacle HasEnoughCurrency says
// false and the add and subtract calls change nothing.
int32_t* Balance(PlayerProfile& profile, ResourceId id) {
    if (id == ResourceId::Gem) return &profile.Gem;
    if (id == ResourceId::Coin) return &profile.Coin;
    return nullptr;
}
}  // namespace

void GameManager::CollectResources(const json::List<Resource>& resources, int32_t& gem, int32_t& coin,
                                   int32_t& xp) {
    // Cleared before the null check, so the outputs are set on every path and earlier values are
    // overwritten, not added to.
    gem = coin = xp = 0;
    if (!resources) return;
    int64_t gems = 0, coins = 0, experience = 0;
    for (const Resource& resource : *resources) {
        if (resource.Id == ResourceId::Coin)
            coins += resource.Amount;
        else if (resource.Id == ResourceId::Gem)
            gems += resource.Amount;
        else if (resource.Id == ResourceId::XP)
            experience += resource.Amount;
    }
    gem = Saturate(gems);
    coin = Saturate(coins);
    xp = Saturate(experience);
}

void GameManager::CollectObstacles(const json::List<Resource>& resources, ObstacleCountMap& obstacles) {
    if (!resources) return;
    for (const Resource& resource : *resources) {
        int32_t id = static_cast<int32_t>(resource.Id);
        // The start marker itself is skipped along with everything below it; only ids above it
        // count as obstacles.
        if (id <= static_cast<int32_t>(ResourceId::Obstacle_Start)) continue;
        // The caller's map is not cleared first, so repeated ids and repeated calls add up.
        int32_t& count = obstacles[id];
        count = Saturate(int64_t(count) + resource.Amount);
    }
}

bool GameManager::HasEnoughCurrency(const Resource* resource) const {
    if (!resource || !Profile) return false;
    const int32_t* balance = Balance(*Profile, resource->Id);
    return balance && *balance >= resource->Amount;
}

void GameManager::AddCurrency(const Resource* resource) {
    if (!resource || !Profile) return;
    if (int32_t* balance = Balance(*Profile, resource->Id))
        *balance = Saturate(int64_t(*balance) + resource->Amount);
}

void GameManager::SubtractCurrency(const Resource* resource) {
    if (!resource || !Profile) return;
    // A balance of 30 less 50 would be -20 and becomes 0. A negative amount raises the balance, so
    // the upper limit still matters here.
    if (int32_t* balance = Balance(*Profile, resource->Id))
        *balance = Saturate(std::max<int64_t>(0, int64_t(*balance) - resource->Amount));
}

void GameManager::AddObstacles(const ObstacleCounts& newObstacles) {
    if (!newObstacles || newObstacles->empty()) return;
    if (!OwnedObstacles) {
        OwnedObstacles = newObstacles;
        return;
    }
    for (const auto& [id, count] : *newObstacles) {
        int32_t& owned = (*OwnedObstacles)[id];
        owned = Saturate(int64_t(owned) + count);
    }
}

ShopConfig* GameManager::FindProduct(std::string_view productId) const {
    if (!Config) return nullptr;
    return rules::FindProduct(*Config, productId);
}

int32_t GameManager::ObstacleIndexToId(int32_t index) { return rules::ObstacleIndexToId(index); }

int32_t GameManager::ObstacleIdToIndex(int32_t id) { return rules::ObstacleIdToIndex(id); }

void GameManager::CalculateIncome(int32_t& coin, int32_t& time) {
    coin = 0;
    time = 0;
    GameManager* self = Instance.Get();
    if (!self || !self->Config || !self->Profile || !self->OwnedObstacles) return;
    int64_t owned = 0;
    for (const auto& [id, count] : *self->OwnedObstacles) owned += count;
    // Negative when the wall clock stands before the last claim; the value goes to the rules as it
    // is.
    const int64_t elapsed = self->GetWallClock().UtcNowSeconds() - self->Profile->LastIdleCoinClaim;
    const rules::Income income = rules::CalculateIncome(*self->Config, owned, elapsed);
    coin = Saturate(income.coin);
    time = Saturate(income.secondsToNext);
}
