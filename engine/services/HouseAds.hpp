#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/services/Ads.hpp"

namespace ads {

enum class LoadOutcome { Fill, NoFill, NetworkError };

struct HouseAdsOptions {
    // In the window the rewarded card and the banner are drawn and answer the player; headless
    // a shown card plays itself through at the next poll and banners draw nothing.
    bool window = false;
    // How long the card counts down before the reward is earned.
    float rewardSeconds = 5;
    Reward reward{"reward", 1};
};

// The game's own advertisements, served locally: every load fills (unless a test asks for a
// failure or no fill), the rewarded advertisement is a full-screen card of the game with a
// countdown and a close button, the banner a strip of the game above the safe area's bottom
// edge. House ads earn nothing, so their revenue reports say 0. Events are delivered from Poll,
// never from inside the call that causes them.
class HouseAds final : public AdsService {
public:
    explicit HouseAds(HouseAdsOptions options = {});
    ~HouseAds() override;
    void RaiseEventsOnMainThread(bool) override {}
    void Initialize(std::function<void(const std::string& status)> onComplete) override;
    void LoadRewarded(const std::string& adUnitId, RewardedLoaded onLoaded) override;
    std::shared_ptr<BannerView> CreateBanner(const std::string& adUnitId, AdSize size,
                                             AdPosition position) override;
    void Poll() override;

    // The next loads, rewarded or banner, end so, in order; after them loads fill again.
    void QueueLoadOutcome(LoadOutcome outcome);
    // The next rewarded advertisement shown fails to open.
    void FailNextShow();
    const HouseAdsOptions& Options() const { return _options; }

    static constexpr const char* RewardedTemplate = "ads/RewardedCard";
    static constexpr const char* BannerTemplate = "ads/Banner";
    static constexpr int NoFillCode = 3;
    static constexpr int NetworkErrorCode = 2;

    struct Shared;

private:
    std::shared_ptr<Shared> _shared;
    HouseAdsOptions _options;
};

}  // namespace ads
