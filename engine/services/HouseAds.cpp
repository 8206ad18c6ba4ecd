/*
 * Plays the part of an advertising service with local templates, so the game's advertisement flow
 * runs without a network. Loads and shows put their callbacks in a shared event list, and Poll
 * delivers them, so the game is not called back from inside its own request. Poll then runs the
 * tickers, which move the rewarded card's countdown and keep the banner strip in place. Load
 * results come from a queue that callers may fill beforehand to rehearse failures.
 */
#include "engine/services/HouseAds.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/Log.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Template.hpp"
#include "engine/core/Time.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Canvas.hpp"
#include "engine/ui/Label.hpp"
#include "engine/ui/RectTransform.hpp"

namespace ads {

std::string AdError::ToString() const { return fmt::format("Code: {}, Message: {}", code, message); }

// Keeps the 50:320 proportion between the two bounds: 320 wide gives 50, 411 gives 64, and 600
// would give 94 but is held at 90. Narrower than 320 stays at 50.
AdSize AdSize::PortraitAnchoredAdaptive(int width) {
    const int height = int(std::lround(width * 50.0 / 320.0));
    return {width, std::clamp(height, 50, 90)};
}

namespace {
constexpr const char* HouseResponse = "house ad (local)";

// Screen pixels for density-independent points.
float PointsToPixels(float points) { return points * Platform::Screen().Dpi() / 160.0f; }

// Instantiates an advertisement's template under a holder in the root scene, which outlives
// the content scenes; null (and a log line) when the template cannot be made.
GameObject* Place(const char* templateName, const char* holderName) {
    // The first scene of the build is preferred; the active scene stands in when that one is not
    // available.
    Scene* scene = SceneManager::GetSceneByBuildIndex(0);
    if (!scene) scene = SceneManager::GetActiveScene();
    if (!scene) return nullptr;
    GameObject* holder = GameObject::Create(holderName, *scene);
    try {
        if (Instantiate(*Assets::Load(templateName), holder)) return holder;
    } catch (const AssetError& error) {
        Log::Error("[Ads] house ad {}: {}", templateName, error.what());
    }
    // The holder was created before the template was tried, so a failure must remove it or an
    // empty object would stay in the scene.
    GameObject::Destroy(holder);
    return nullptr;
}

// Null both when the path leads nowhere and when the element has no button; callers then attach no
// listener.
Button* FindButton(GameObject& root, std::string_view path) {
    GameObject* element = root.Find(path);
    return element ? element->GetComponent<Button>() : nullptr;
}

void SetLabel(GameObject& root, std::string_view path, std::string text) {
    if (GameObject* element = root.Find(path))
        if (auto* label = element->GetComponent<Label>()) label->SetText(std::move(text));
}
}  // namespace

// State common to the service, its rewarded advertisements and its banners. Each holds it by
// shared pointer, so an advertisement kept longer than the service can still post, though nothing
// is delivered once Poll is no longer called.
struct HouseAds::Shared {
    std::vector<std::function<void()>> events;
    std::deque<LoadOutcome> outcomes;
    std::vector<std::function<bool()>> tickers;  // false once done
    bool failNextShow = false;

    void Post(std::function<void()> event) { events.push_back(std::move(event)); }
    LoadOutcome NextOutcome() {
        // An empty queue means a filled load. Rewarded and banner loads draw from the same queue
        // in the order they are requested: after queueing one NoFill, the next load of either kind
        // fails and the one after it fills.
        if (outcomes.empty()) return LoadOutcome::Fill;
        LoadOutcome outcome = outcomes.front();
        outcomes.pop_front();
        return outcome;
    }
    static AdError ErrorFor(LoadOutcome outcome) {
        return outcome == LoadOutcome::NoFill ? AdError{NoFillCode, "No fill."}
                                              : AdError{NetworkErrorCode, "Network error."};
    }
};

// One advertisement for one showing: Show opens it, Tick counts down to the reward, and the close
// button or the loss of the card ends it. It must be owned by a shared pointer, because its events
// and listeners find it through weak_from_this.
class HouseRewardedAd final : public RewardedAd, public std::enable_shared_from_this<HouseRewardedAd> {
public:
    HouseRewardedAd(std::shared_ptr<HouseAds::Shared> shared, HouseAdsOptions options)
        : _shared(std::move(shared)), _options(std::move(options)) {}
    ~HouseRewardedAd() override { RemoveCard(); }

    bool CanShowAd() const override { return !_shown && !_destroyed; }
    std::string ResponseInfo() const override { return HouseResponse; }

    void Show(std::function<void(const Reward&)> onReward) override {
        // The request to fail is used up by this call, even if the advertisement could not have
        // been shown anyway. A failure to open leaves _shown false, so the same advertisement can
        // be shown again.
        const bool failToOpen = std::exchange(_shared->failNextShow, false);
        if (!CanShowAd() || failToOpen) {
            AdError error =
                failToOpen ? AdError{0, "The ad failed to open."} : AdError{1, "The ad was already shown."};
            Fire([error](HouseRewardedAd& ad) {
                if (ad.OnAdFullScreenContentFailed) ad.OnAdFullScreenContentFailed(error);
            });
            return;
        }
        // Set now and not when the opened event arrives, so a second Show before the next poll is
        // already refused.
        _shown = true;
        _onReward = std::move(onReward);
        Fire([](HouseRewardedAd& ad) { ad.Opened(); });
        // With no window there is nothing to count down: opened, earned and closed are posted in
        // that order and arrive in the same poll.
        if (!_options.window) {
            Fire([](HouseRewardedAd& ad) { ad.Earn(); });
            Fire([](HouseRewardedAd& ad) { ad.Closed(); });
            return;
        }
        GameObject* card = Place(HouseAds::RewardedTemplate, "HouseRewardedAd");
        if (!card) {
            // Opened is already posted, so it is paired with a close; no reward is given because
            // nothing was seen.
            Fire([](HouseRewardedAd& ad) { ad.Closed(); });
            return;
        }
        _card = card;
        _startedAt = Time::UnscaledTime();
        // Listeners and the ticker hold the advertisement weakly. A strong pointer in the ticker
        // would form a cycle, since the advertisement owns the shared state that owns the ticker.
        std::weak_ptr<HouseRewardedAd> weak = weak_from_this();
        if (Button* close = FindButton(*card, "RewardedCard/Panel/Close"))
            close->OnClick().AddListener([weak] {
                if (auto ad = weak.lock()) ad->Close();
            });
        if (Button* cta = FindButton(*card, "RewardedCard/Panel/Play"))
            cta->OnClick().AddListener([weak] {
                if (auto ad = weak.lock())
                    ad->Fire([](HouseRewardedAd& a) {
                        if (a.OnAdClicked) a.OnAdClicked();
                    });
            });
        // Fills in the countdown label at once, without waiting for the first poll to run the
        // ticker.
        Tick();
        _shared->tickers.push_back([weak] {
            auto ad = weak.lock();
            return ad && ad->Tick();
        });
    }
    void Destroy() override {
        _destroyed = true;
        RemoveCard();
    }

private:
    // Delivers an event at the next poll, unless the advertisement is destroyed by then.
    void Fire(std::function<void(HouseRewardedAd&)> event) {
        // The check is made at delivery: an event posted before Destroy, or before the last owner
        // let go, is dropped.
        _shared->Post([weak = weak_from_this(), event = std::move(event)] {
            auto ad = weak.lock();
            if (ad && !ad->_destroyed) event(*ad);
        });
    }
    void Opened() {
        if (OnAdFullScreenContentOpened) OnAdFullScreenContentOpened();
        if (OnAdImpressionRecorded) OnAdImpressionRecorded();
        if (OnAdPaid) OnAdPaid(AdValue{0, "USD"});
    }
    void Earn() {
        if (_rewarded) return;
        _rewarded = true;
        if (_onReward) _onReward(_options.reward);
    }
    void Closed() {
        // Closing can be posted more than once, by the close button and by a tick that finds the
        // card gone; the game hears of it once.
        if (_closed) return;
        _closed = true;
        if (OnAdFullScreenContentClosed) OnAdFullScreenContentClosed();
    }
    void Close() {
        // Taking the card away also stops the countdown, so closing before the reward was posted
        // earns nothing.
        RemoveCard();
        Fire([](HouseRewardedAd& ad) { ad.Closed(); });
    }
    void RemoveCard() {
        if (GameObject* card = _card.Get()) GameObject::Destroy(card);
        // Cleared here so that Tick sees no card from now on, whenever the destroyed object itself
        // goes.
        _card = nullptr;
    }
    // The card's countdown; false once the card is gone.
    bool Tick() {
        if (_destroyed || _closed) return false;
        GameObject* card = _card.Get();
        if (!card) {
            // Torn down by someone else (its scene went): the player saw it close.
            Fire([](HouseRewardedAd& ad) { ad.Closed(); });
            return false;
        }
        // Rounded up for display: with 5 seconds to wait and 1.8 gone, 3.2 are left and the label
        // reads 4. It therefore never shows 0 before the reward is earned.
        const double left = _options.rewardSeconds - (Time::UnscaledTime() - _startedAt);
        if (left > 0) {
            SetLabel(*card, "RewardedCard/Panel/Countdown",
                     fmt::format("Reward in {}", int(std::ceil(left))));
        } else if (!_rewardFired) {
            // Marks the reward as posted, while _rewarded marks it as delivered. Without this flag
            // each tick until the card closes would post it again.
            _rewardFired = true;
            SetLabel(*card, "RewardedCard/Panel/Countdown", "Reward earned");
            Fire([](HouseRewardedAd& ad) { ad.Earn(); });
        }
        return true;
    }

    std::shared_ptr<HouseAds::Shared> _shared;
    HouseAdsOptions _options;
    std::function<void(const Reward&)> _onReward;
    Ref<GameObject> _card;
    double _startedAt = 0;
    bool _shown = false, _destroyed = false, _rewarded = false, _rewardFired = false, _closed = false;
};

// A banner whose strip is created by its first filled load and then kept. Like the rewarded
// advertisement it needs a shared owner, because events, clicks and the layout ticker reach it
// through weak pointers.
class HouseBanner final : public BannerView, public std::enable_shared_from_this<HouseBanner> {
public:
    HouseBanner(std::shared_ptr<HouseAds::Shared> shared, bool window, AdSize size, AdPosition position)
        : _shared(std::move(shared)), _window(window), _size(size), _position(position) {}
    ~HouseBanner() override { RemoveStrip(); }

    void LoadAd() override {
        if (_destroyed) return;
        // The outcome is taken when the load is requested, not when it is delivered, so queued
        // outcomes match the order of the calls.
        const LoadOutcome outcome = _shared->NextOutcome();
        Fire([outcome](HouseBanner& banner) { banner.Loaded(outcome); });
    }
    void Show() override {
        // Remembered even while there is no strip: a banner hidden before its load finishes is
        // placed inactive.
        _visible = true;
        if (GameObject* strip = _strip.Get()) strip->SetActive(true);
    }
    void Hide() override {
        _visible = false;
        if (GameObject* strip = _strip.Get()) strip->SetActive(false);
    }
    void Destroy() override {
        _destroyed = true;
        RemoveStrip();
    }
    float GetWidthInPixels() const override { return std::round(PointsToPixels(float(_size.width))); }
    float GetHeightInPixels() const override { return std::round(PointsToPixels(float(_size.height))); }
    std::string ResponseInfo() const override { return HouseResponse; }

private:
    void Fire(std::function<void(HouseBanner&)> event) {
        _shared->Post([weak = weak_from_this(), event = std::move(event)] {
            auto banner = weak.lock();
            if (banner && !banner->_destroyed) event(*banner);
        });
    }
    void Loaded(LoadOutcome outcome) {
        if (outcome != LoadOutcome::Fill) {
            if (OnBannerAdLoadFailed) OnBannerAdLoadFailed(HouseAds::Shared::ErrorFor(outcome));
            return;
        }
        // A repeated load reuses the strip already on the screen, so no second strip or ticker is
        // added.
        if (_window && !_strip) PlaceStrip();
        if (OnBannerAdLoaded) OnBannerAdLoaded();
        // A banner records its impression once it is on the screen.
        if (_visible && OnAdImpressionRecorded) OnAdImpressionRecorded();
    }
    void PlaceStrip() {
        GameObject* strip = Place(HouseAds::BannerTemplate, "HouseBanner");
        if (!strip) return;
        _strip = strip;
        strip->SetActive(_visible);
        std::weak_ptr<HouseBanner> weak = weak_from_this();
        if (Button* button = FindButton(*strip, "Banner/Strip"))
            button->OnClick().AddListener([weak] {
                if (auto banner = weak.lock())
                    banner->Fire([](HouseBanner& b) {
                        if (b.OnAdClicked) b.OnAdClicked();
                    });
            });
        // Positions the strip straight away; the ticker below repeats this each poll, so changes
        // to the screen or its safe area are followed.
        Layout();
        _shared->tickers.push_back([weak] {
            auto banner = weak.lock();
            return banner && banner->Layout();
        });
    }
    // Keeps the strip at the screen's full width on the edge of the safe area; false once gone.
    bool Layout() {
        GameObject* strip = _strip.Get();
        if (_destroyed || !strip) return false;
        GameObject* element = strip->Find("Banner/Strip");
        Canvas* canvas = element ? Canvas::Of(*element) : nullptr;
        auto* rect = element ? element->GetComponent<RectTransform>() : nullptr;
        // True keeps the ticker alive, so the layout is tried again next poll.
        if (!canvas || !rect) return true;
        // The scale is refreshed before it is read, since the sizes below are divided by it to
        // turn pixels into canvas units. The small floor prevents a division by zero.
        canvas->UpdateScale();
        const float scale = std::max(canvas->ScaleFactor(), 1e-6f);
        const Rect safe = Platform::Screen().SafeArea();
        // For example, 50 points at 320 dpi are 100 pixels, which is 50 units on a canvas with
        // scale 2.
        const float height = GetHeightInPixels() / scale;
        if (_position == AdPosition::Bottom) {
            rect->SetAnchors({0, 0}, {1, 0});
            rect->SetPivot({0.5f, 0});
            rect->SetAnchoredPosition({0, safe.y / scale});
        } else {
            // The safe area is measured from the bottom, so the gap above it has to be derived: on
            // a 2400-pixel screen with y 60 and height 2240 it is 100 pixels, and at scale 2 the
            // strip moves down by 50 units.
            const float top = float(Platform::Screen().Height()) - (safe.y + safe.height);
            rect->SetAnchors({0, 1}, {1, 1});
            rect->SetPivot({0.5f, 1});
            rect->SetAnchoredPosition({0, -top / scale});
        }
        // The anchors span the full width, so a width delta of 0 means exactly as wide as the
        // parent.
        rect->SetSizeDelta({0, height});
        return true;
    }
    void RemoveStrip() {
        if (GameObject* strip = _strip.Get()) GameObject::Destroy(strip);
        _strip = nullptr;
    }

    std::shared_ptr<HouseAds::Shared> _shared;
    bool _window;
    AdSize _size;
    AdPosition _position;
    Ref<GameObject> _strip;
    bool _visible = true, _destroyed = false;
};

HouseAds::HouseAds(HouseAdsOptions options)
    : _shared(std::make_shared<Shared>()), _options(std::move(options)) {}

HouseAds::~HouseAds() = default;

void HouseAds::Initialize(std::function<void(const std::string& status)> onComplete) {
    _shared->Post([onComplete = std::move(onComplete)] {
        if (onComplete) onComplete("house ads: ready");
    });
}

void HouseAds::LoadRewarded(const std::string&, RewardedLoaded onLoaded) {
    // The result is settled now and reported at the next poll. The posted event owns the
    // advertisement until then; if the callback keeps no copy, it is destroyed with the event.
    const LoadOutcome outcome = _shared->NextOutcome();
    std::shared_ptr<HouseRewardedAd> ad =
        outcome == LoadOutcome::Fill ? std::make_shared<HouseRewardedAd>(_shared, _options) : nullptr;
    _shared->Post([ad, outcome, onLoaded = std::move(onLoaded)] {
        if (!onLoaded) return;
        if (ad)
            onLoaded(ad, std::nullopt);
        else
            onLoaded(nullptr, Shared::ErrorFor(outcome));
    });
}

std::shared_ptr<BannerView> HouseAds::CreateBanner(const std::string&, AdSize size, AdPosition position) {
    return std::make_shared<HouseBanner>(_shared, _options.window, size, position);
}

void HouseAds::QueueLoadOutcome(LoadOutcome outcome) { _shared->outcomes.push_back(outcome); }

void HouseAds::FailNextShow() { _shared->failNextShow = true; }

void HouseAds::Poll() {
    // Events caused by these events (a new load after a close) wait for the next poll.
    std::vector<std::function<void()>> events;
    // Swapping empties the shared list first, so callbacks can post freely without changing the
    // vector being walked.
    events.swap(_shared->events);
    for (auto& event : events) event();
    std::vector<std::function<bool()>> tickers;
    tickers.swap(_shared->tickers);
    // Runs after the events, so a card opened by one of them is ticked in this same poll. Tickers
    // that return true are put back for the next poll and the others are dropped; whatever they
    // post is also delivered next time.
    for (auto& tick : tickers)
        if (tick()) _shared->tickers.push_back(std::move(tick));
}

}  // namespace ads
