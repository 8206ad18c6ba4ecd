/*
 * Wraps an advertising service so that game code can request, show and drop one rewarded
 * advertisement and one banner without meeting null objects. Awake picks the service, Update polls
 * it, and Init must complete before either request does anything. The service's answers come back
 * through callbacks, which hold a Ref or weak_ptr to their owner and test it before use. They turn
 * the outcome into log lines and EventManager broadcasts. A rewarded advertisement that closes or
 * fails to open starts the next load by itself, while the banner is loaded only when asked for.
 */
#include "game/services/Ads.hpp"

#include <cmath>

#include "base/Log.hpp"
#include "engine/core/EventManager.hpp"
#include "engine/core/Platform.hpp"
#include "engine/services/HouseAds.hpp"

const char* const Ads::RewardedAdUnitId = RACER_ADS_REWARDED_UNIT;
const char* const Ads::BannerAdUnitId = RACER_ADS_BANNER_UNIT;

void Ads::Awake() {
    Instance = this;
    // The factory may return null. Then _service stays empty, Update skips polling, and Init and
    // both requests return without doing anything.
    _service = _factory ? _factory() : std::make_shared<ads::HouseAds>();
}

void Ads::Update() {
    if (_service) _service->Poll();
}

void Ads::OnDestroy() {
    DestroyRewardedAd();
    DestroyBannerAd();
}

// A second call does nothing while the first is running or once the service is initialised. In the
// latter case no rewarded advertisement is requested here, so the caller must use
// RequestRewardedAd.
void Ads::Init() {
    if (_isInitialized || _initializing || !_service) return;
    // Set before Initialize, since the callback clears it. Set afterwards, it would stay true for
    // good if the service answered within the call.
    _initializing = true;
    // The callbacks write plain members without a lock, so they have to arrive on the thread that
    // uses this component.
    _service->RaiseEventsOnMainThread(true);
    Ref<Ads> self = this;
    _service->Initialize([self](const std::string&) {
        Log::Info("[Ads] Initialization complete.");
        // The flag is static and is set even if this component has gone meanwhile, because it
        // describes the service rather than the component. Only the part below needs a live Ads.
        _isInitialized = true;
        if (Ads* ads = self.Get()) {
            ads->_initializing = false;
            ads->RequestRewardedAd();
        }
    });
}

// Gives up the advertisement already held before loading, so IsRewardedAdAvailable is false until
// the new one arrives.
void Ads::RequestRewardedAd() {
    if (!_isInitialized || !_service) return;
    Log::Info("[Ads] Requesting rewarded ad.");
    DestroyRewardedAd();
    Ref<Ads> self = this;
    _service->LoadRewarded(
        RewardedAdUnitId, [self](std::shared_ptr<ads::RewardedAd> ad, std::optional<ads::AdError> error) {
            // A failed load is not retried here. Listeners of the load_failed event have to call
            // RequestRewardedAd when they want another attempt.
            if (!ad || error) {
                Log::Info("[Ads] Rewarded ad failed to load an ad with error: {}",
                          error ? error->ToString() : std::string("no advertisement"));
                EventManager::Broadcast("ads:rewarded:load_failed");
                return;
            }
            // If the component went away during the load, nobody would hold the advertisement or
            // destroy it later, so it is destroyed on arrival.
            Ads* me = self.Get();
            if (!me) {
                ad->Destroy();
                return;
            }
            Log::Info("[Ads] Rewarded ad loaded with response: {}", ad->ResponseInfo());
            me->_rewardedAd = ad;
            // The handlers live inside the advertisement, so they must not capture the shared_ptr
            // ad: that cycle would keep it alive for ever.
            ad->OnAdPaid = [](const ads::AdValue& value) {
                Log::Info("[Ads] Rewarded ad paid {} {}.", value.valueMicros, value.currencyCode);
                EventManager::Broadcast("ads:rewarded:paid");
            };
            ad->OnAdImpressionRecorded = [] {
                Log::Info("[Ads] Rewarded ad recorded an impression.");
                EventManager::Broadcast("ads:rewarded:impression");
            };
            ad->OnAdClicked = [] {
                Log::Info("[Ads] Rewarded ad was clicked.");
                EventManager::Broadcast("ads:rewarded:clicked");
            };
            ad->OnAdFullScreenContentOpened = [] {
                Log::Info("[Ads] Rewarded ad full screen content opened.");
                EventManager::Broadcast("ads:rewarded:opened");
            };
            ad->OnAdFullScreenContentClosed = [self] {
                Log::Info("[Ads] Rewarded ad full screen content closed.");
                EventManager::Broadcast("ads:rewarded:closed");
                // Loads the replacement as soon as the player returns, so that it can be ready for
                // the next ShowRewardedAd.
                if (Ads* ads = self.Get()) ads->RequestRewardedAd();
            };
            ad->OnAdFullScreenContentFailed = [self](const ads::AdError& failure) {
                Log::Info("[Ads] Rewarded ad failed to open full screen content with error: {}",
                          failure.ToString());
                EventManager::Broadcast("ads:rewarded:open_failed");
                if (Ads* ads = self.Get()) ads->RequestRewardedAd();
            };
        });
}

bool Ads::IsRewardedAdAvailable() const { return _rewardedAd && _rewardedAd->CanShowAd(); }

void Ads::ShowRewardedAd() {
    if (!IsRewardedAdAvailable()) {
        Log::Info("[Ads] Rewarded ad is not ready yet.");
        return;
    }
    // The reward arrives separately from the closing event. Nothing is granted here: a listener of
    // the broadcast has to act on the type and amount.
    _rewardedAd->Show([](const ads::Reward& reward) {
        Log::Info("[Ads] Rewarded ad rewarded the user. type: {}, amount: {}.", reward.type, reward.amount);
        EventManager::Broadcast("ads:rewarded:reward", reward.type, reward.amount);
    });
}

// May be called repeatedly, as the pointer is cleared after the first call.
void Ads::DestroyRewardedAd() {
    if (_rewardedAd) _rewardedAd->Destroy();
    _rewardedAd = nullptr;
}

void Ads::RequestBannerAd() {
    if (!_isInitialized || !_service) return;
    Log::Info("[Ads] Requesting banner ad.");
    DestroyBannerAd();
    // Converts pixels to density-independent points, 160 to the inch: a screen 1080 pixels wide at
    // 480 dpi gives 1080 * 160 / 480 = 360 points.
    const float points = float(Platform::Screen().Width()) * 160.0f / Platform::Screen().Dpi();
    const ads::AdSize size = ads::AdSize::PortraitAnchoredAdaptive(int(points));
    auto banner = _service->CreateBanner(BannerAdUnitId, size, ads::AdPosition::Bottom);
    if (!banner) return;
    _bannerView = banner;
    // The banner keeps its own handlers, so a shared_ptr captured in one would stop it from ever
    // being freed. The weak one also turns a late event into a no-op.
    std::weak_ptr<ads::BannerView> weak = banner;
    banner->OnBannerAdLoaded = [weak] {
        auto view = weak.lock();
        if (!view) return;
        Log::Info("[Ads] Banner view loaded an ad with response :{}", view->ResponseInfo());
        EventManager::Broadcast("ads:banner:loaded", view->GetWidthInPixels(), view->GetHeightInPixels());
    };
    banner->OnBannerAdLoadFailed = [](const ads::AdError& error) {
        Log::Info("[Ads] Banner view failed to load an ad with error: {}", error.ToString());
        EventManager::Broadcast("ads:banner:failed");
    };
    banner->OnAdImpressionRecorded = [] {
        Log::Info("[Ads] Banner view recorded an impression.");
        EventManager::Broadcast("ads:banner:impression");
    };
    banner->OnAdClicked = [] {
        Log::Info("[Ads] Banner view was clicked.");
        EventManager::Broadcast("ads:banner:clicked");
    };
    banner->OnAdPaid = [](const ads::AdValue& value) {
        Log::Info("[Ads] Banner view paid {} {}.", value.valueMicros, value.currencyCode);
        EventManager::Broadcast("ads:banner:paid");
    };
    banner->OnAdFullScreenContentOpened = [] {
        Log::Info("[Ads] Banner view full screen content opened.");
        EventManager::Broadcast("ads:banner:opened");
    };
    banner->OnAdFullScreenContentClosed = [] {
        Log::Info("[Ads] Banner view full screen content closed.");
        EventManager::Broadcast("ads:banner:closed");
    };
    // Comes last, with the handlers in place, so that even an immediate result is reported.
    banner->LoadAd();
}

void Ads::ShowBannerAd() {
    if (_bannerView) _bannerView->Show();
}

void Ads::HideBannerAd() {
    if (_bannerView) _bannerView->Hide();
}

void Ads::DestroyBannerAd() {
    if (_bannerView) _bannerView->Destroy();
    _bannerView = nullptr;
}

// Rounded up here and down in GetBannerMaxHeight, so whole pixels stay within 50 to 90 points. At
// 420 dpi the limits are 131.25 and 236.25, which give 132 and 236.
float Ads::GetBannerMinHeight() const { return std::ceil(Platform::Screen().Dpi() / 160.0f * 50.0f); }

float Ads::GetBannerMaxHeight() const { return std::floor(Platform::Screen().Dpi() / 160.0f * 90.0f); }
