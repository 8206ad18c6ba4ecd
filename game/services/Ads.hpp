#pragma once
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"

namespace ads {
class AdsService;
class BannerView;
class RewardedAd;
}  // namespace ads

// The game's advertisements: the service's initialisation, one rewarded advertisement kept
// loaded and shown on request, and one adaptive banner at the bottom of the screen. Every step
// is logged and every event broadcast under "ads:banner:…" and "ads:rewarded:…". Nothing in
// the game calls it yet.
class Ads : public Behaviour {
public:
    static inline Ref<Ads> Instance;

    void Init();
    void RequestBannerAd();
    void ShowBannerAd();
    void HideBannerAd();
    void DestroyBannerAd();
    // The banner's possible height in pixels at the screen's density.
    float GetBannerMinHeight() const;
    float GetBannerMaxHeight() const;
    void RequestRewardedAd();
    bool IsRewardedAdAvailable() const;
    void ShowRewardedAd();
    void DestroyRewardedAd();

    static bool IsInitialized() { return _isInitialized; }
    bool HasBanner() const { return _bannerView != nullptr; }
    ads::AdsService* Service() const { return _service.get(); }

    // The service each Ads starts with; none (the default) gives headless house ads. A new
    // service has not been initialised yet.
    using ServiceFactory = std::function<std::shared_ptr<ads::AdsService>()>;
    static void UseService(ServiceFactory factory) {
        _factory = std::move(factory);
        _isInitialized = false;
    }

    // The advertising service's unit identifiers: build settings (RACER_ADS_REWARDED_UNIT,
    // RACER_ADS_BANNER_UNIT).
    static const char* const RewardedAdUnitId;
    static const char* const BannerAdUnitId;

protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    static inline ServiceFactory _factory;
    // Once per process, as the service initialises once.
    static inline bool _isInitialized = false;
    std::shared_ptr<ads::AdsService> _service;
    std::shared_ptr<ads::BannerView> _bannerView;
    std::shared_ptr<ads::RewardedAd> _rewardedAd;
    bool _initializing = false;
};
