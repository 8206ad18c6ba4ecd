#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The mobile advertising service, as the game uses it: an initialisation, rewarded
// advertisements loaded one at a time and shown full screen, and an adaptive banner anchored
// to the screen's edge. Every event reaches the game on the main thread (from Poll). A phone's
// advertising SDK plugs in here; HouseAds is the desktop's and the tests'.
namespace ads {

struct AdError {
    int code = 0;
    std::string message;
    std::string ToString() const;
};

// Revenue in millionths of the currency unit.
struct AdValue {
    int64_t valueMicros = 0;
    std::string currencyCode;
};

struct Reward {
    std::string type;
    double amount = 0;
};

// In density-independent points (a 160-dpi pixel).
struct AdSize {
    int width = 0;
    int height = 0;
    // The banner for a portrait screen this wide: 50 points high at 320 wide, growing with the
    // width up to 90 points.
    static AdSize PortraitAnchoredAdaptive(int width);
};

enum class AdPosition { Top, Bottom };

class RewardedAd {
public:
    virtual ~RewardedAd() = default;
    std::function<void(const AdValue&)> OnAdPaid;
    std::function<void()> OnAdImpressionRecorded;
    std::function<void()> OnAdClicked;
    std::function<void()> OnAdFullScreenContentOpened;
    std::function<void()> OnAdFullScreenContentClosed;
    std::function<void(const AdError&)> OnAdFullScreenContentFailed;

    // Loaded, not shown yet and not destroyed.
    virtual bool CanShowAd() const = 0;
    // Opens the advertisement full screen; the reward arrives when the user has earned it.
    virtual void Show(std::function<void(const Reward&)> onUserEarnedReward) = 0;
    // No event arrives after this.
    virtual void Destroy() = 0;
    virtual std::string ResponseInfo() const = 0;
};

class BannerView {
public:
    virtual ~BannerView() = default;
    std::function<void()> OnBannerAdLoaded;
    std::function<void(const AdError&)> OnBannerAdLoadFailed;
    std::function<void(const AdValue&)> OnAdPaid;
    std::function<void()> OnAdImpressionRecorded;
    std::function<void()> OnAdClicked;
    std::function<void()> OnAdFullScreenContentOpened;
    std::function<void()> OnAdFullScreenContentClosed;

    // Loads an advertisement; a loaded banner shows itself until hidden.
    virtual void LoadAd() = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // Removes it from the screen; no event arrives after this.
    virtual void Destroy() = 0;
    virtual float GetWidthInPixels() const = 0;
    virtual float GetHeightInPixels() const = 0;
    virtual std::string ResponseInfo() const = 0;
};

class AdsService {
public:
    virtual ~AdsService() = default;
    // Events are always delivered on the main thread here; a phone's SDK is asked to.
    virtual void RaiseEventsOnMainThread(bool onMainThread) = 0;
    // Calls back once with the adapters' status when the service is ready.
    virtual void Initialize(std::function<void(const std::string& status)> onComplete) = 0;
    // Calls back once: with the advertisement, or with none and why.
    using RewardedLoaded = std::function<void(std::shared_ptr<RewardedAd>, std::optional<AdError>)>;
    virtual void LoadRewarded(const std::string& adUnitId, RewardedLoaded onLoaded) = 0;
    virtual std::shared_ptr<BannerView> CreateBanner(const std::string& adUnitId, AdSize size,
                                                     AdPosition position) = 0;
    // Each frame on the main thread: the service's events arrive from here.
    virtual void Poll() {}
};

}  // namespace ads
