/*
 * Runs the shipped Ads object against the house-ads service and compares what it broadcasts and
 * logs, line by line and in order. The fixture installs a service factory and the recorders;
 * Create then instantiates the object, which runs the factory and fills in house, and Init starts
 * the first rewarded load. Tests set options before Create, steer the service through house, and
 * run frames to let its events arrive. Ready does the start-up and clears both records, so later
 * comparisons hold just what the test itself caused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Log.hpp"
#include "engine/core/EventManager.hpp"
#include "engine/services/HouseAds.hpp"
#include "engine/ui/Label.hpp"
#include "engine/ui/RectTransform.hpp"
#include "game/services/Ads.hpp"
#include "tests/game/ui/FormsFixture.hpp"

namespace {
// These events carry no arguments and share one Callback<> handler that records the bare name. The
// events with arguments need a callback of their exact types and are subscribed one by one in the
// constructor. A new event must be added in one of the two places to be recorded.
const std::vector<std::string> PlainEvents = {
    "ads:banner:failed",       "ads:banner:impression", "ads:banner:clicked",       "ads:banner:paid",
    "ads:banner:opened",       "ads:banner:closed",     "ads:rewarded:load_failed", "ads:rewarded:paid",
    "ads:rewarded:impression", "ads:rewarded:clicked",  "ads:rewarded:opened",      "ads:rewarded:closed",
    "ads:rewarded:open_failed"};

// The shipped Ads object on house ads, with every "ads:" event and every "[Ads]" log line
// recorded in order. Time is virtual; the service's events arrive in the frames.
class AdsTest : public ::testing::Test {
protected:
    AdsTest() {
        // The factory reads options when it runs, not here, so a test can still set options.window
        // before it calls Create or Ready. The raw pointer kept in house does not own the service;
        // it is for queueing outcomes after the shared pointer has been handed over.
        Ads::UseService([this] {
            auto service = std::make_shared<ads::HouseAds>(options);
            house = service.get();
            return service;
        });
        for (const std::string& name : PlainEvents)
            EventManager::Subscribe(name, Callback<>([this, name] { events.push_back(name); }));
        EventManager::Subscribe("ads:banner:loaded", Callback<float, float>([this](float w, float h) {
                                    events.push_back(fmt::format("ads:banner:loaded {} {}", w, h));
                                }));
        // The type and the amount follow the event's name, so a type of "reward" and an amount of
        // 1 are recorded as "ads:rewarded:reward reward 1".
        EventManager::Subscribe("ads:rewarded:reward",
                                Callback<std::string, double>([this](std::string t, double a) {
                                    events.push_back(fmt::format("ads:rewarded:reward {} {}", t, a));
                                }));
        _log = Log::Subscribe([this](LogType, const std::string& line) {
            if (line.starts_with("[Ads]")) log.push_back(line);
        });
    }
    // The handlers and the factory capture this. They are removed here because events and log are
    // declared after game and so are destroyed before it; a line logged during the game's teardown
    // would otherwise be written to a vector that is gone.
    ~AdsTest() override {
        Log::Unsubscribe(_log);
        EventManager::Reset();
        Ads::UseService(nullptr);
    }
    Ads& Create() {
        auto* object = Instantiate(*Game::RootObjectTemplate("Ads"));
        return *object->GetComponent<Ads>();
    }
    // Initialised, with its first rewarded advertisement loaded; the records start afresh.
    Ads& Ready() {
        Ads& a = Create();
        a.Init();
        // Initialisation and the first load need frames to complete. The check below is an EXPECT,
        // since a function that returns a reference cannot use ASSERT.
        game.app.RunFrames(3);
        EXPECT_TRUE(a.IsRewardedAdAvailable());
        events.clear();
        log.clear();
        return a;
    }
    // Counts active roots of scene 0 by name, adding 0 or 1 for each. A hidden holder counts as
    // not placed, and a result of 2 would show that a replaced ad was left behind.
    int Placed(const char* holder) {
        int count = 0;
        for (auto& root : SceneManager::GetSceneByBuildIndex(0)->Roots())
            count += root->Name() == holder && root->ActiveSelf();
        return count;
    }

    GameObject& Element(const char* holder, std::string_view path) {
        GameObject* root = SceneManager::GetSceneByBuildIndex(0)->FindRoot(holder);
        GameObject* element = root ? root->Find(path) : nullptr;
        EXPECT_TRUE(element) << holder << "/" << path;
        return *element;
    }

    // Declared before game, which is built from it, so the directory outlives the game.
    TempDir dir;
    Game game{dir};
    ads::HouseAdsOptions options;
    ads::HouseAds* house = nullptr;
    std::vector<std::string> events;
    std::vector<std::string> log;

private:
    int _log = 0;
};

using Lines = std::vector<std::string>;
}  // namespace

TEST_F(AdsTest, InitialisesOnceAndKeepsARewardedAdvertisementLoaded) {
    Ads& ads = Create();
    // Requests made before Init are dropped, not kept for later: the log expected after Init holds
    // a single rewarded request and no banner request.
    ads.RequestRewardedAd();
    ads.RequestBannerAd();
    game.app.RunFrames(2);
    EXPECT_TRUE(log.empty()) << "nothing before the service is initialised";
    EXPECT_FALSE(ads.HasBanner());

    ads.Init();
    // The second call has no effect; a repeated start would add a second "Initialization
    // complete." line to the exact list below.
    ads.Init();
    game.app.RunFrames(3);
    EXPECT_TRUE(Ads::IsInitialized());
    EXPECT_EQ(log, (Lines{"[Ads] Initialization complete.", "[Ads] Requesting rewarded ad.",
                          "[Ads] Rewarded ad loaded with response: house ad (local)"}));
    EXPECT_TRUE(ads.IsRewardedAdAvailable());
    EXPECT_TRUE(events.empty());
}

TEST_F(AdsTest, ARewardedAdvertisementShownHeadlessPlaysThroughAndTheNextOneLoads) {
    Ads& ads = Ready();
    ads.ShowRewardedAd();
    EXPECT_TRUE(events.empty()) << "events come from the service's poll, not from the call";
    // Without the window option there is no card to wait for, so a single poll delivers the whole
    // sequence, the reward before the closing. Closing also starts the next load, which takes one
    // more frame.
    game.app.RunFrame();
    EXPECT_EQ(events, (Lines{"ads:rewarded:opened", "ads:rewarded:impression", "ads:rewarded:paid",
                             "ads:rewarded:reward reward 1", "ads:rewarded:closed"}));
    EXPECT_EQ(log, (Lines{"[Ads] Rewarded ad full screen content opened.",
                          "[Ads] Rewarded ad recorded an impression.", "[Ads] Rewarded ad paid 0 USD.",
                          "[Ads] Rewarded ad rewarded the user. type: reward, amount: 1.",
                          "[Ads] Rewarded ad full screen content closed.", "[Ads] Requesting rewarded ad."}));
    EXPECT_FALSE(ads.IsRewardedAdAvailable()) << "the next one is still loading";
    game.app.RunFrame();
    EXPECT_TRUE(ads.IsRewardedAdAvailable());
}

TEST_F(AdsTest, InTheWindowTheCardCountsDownGivesTheRewardAndClosesOnItsButton) {
    options.window = true;
    Ads& ads = Ready();
    ads.ShowRewardedAd();
    game.app.RunFrame();
    ASSERT_EQ(Placed("HouseRewardedAd"), 1);
    GameObject& card = Element("HouseRewardedAd", "RewardedCard");
    GameObject& countdown = *card.Find("Panel/Countdown");
    EXPECT_EQ(UiQuery::Text(countdown), "Reward in 5");
    EXPECT_EQ(events, (Lines{"ads:rewarded:opened", "ads:rewarded:impression", "ads:rewarded:paid"}));

    EXPECT_EQ(UiQuery::Click(*card.Find("Panel/Play")), ClickResult::Clicked);
    // The countdown starts at 5 and shows the remaining seconds rounded up: after 4.5 seconds
    // about 0.5 is left and reads as 1. Another 0.6 brings the total to 5.1, past the end, and the
    // reward is given while the card is still open.
    game.app.RunFor(4.5);
    EXPECT_EQ(UiQuery::Text(countdown), "Reward in 1");
    game.app.RunFor(0.6);
    EXPECT_EQ(UiQuery::Text(countdown), "Reward earned");
    EXPECT_EQ(UiQuery::Click(*card.Find("Panel/Close")), ClickResult::Clicked);
    game.app.RunFrames(2);
    EXPECT_EQ(Placed("HouseRewardedAd"), 0);
    EXPECT_EQ(events, (Lines{"ads:rewarded:opened", "ads:rewarded:impression", "ads:rewarded:paid",
                             "ads:rewarded:clicked", "ads:rewarded:reward reward 1", "ads:rewarded:closed"}));
    EXPECT_TRUE(ads.IsRewardedAdAvailable()) << "the next one loaded";
}

TEST_F(AdsTest, ClosingTheCardBeforeTheCountdownEndsEarnsNothing) {
    options.window = true;
    Ads& ads = Ready();
    ads.ShowRewardedAd();
    game.app.RunFor(2);
    GameObject& card = Element("HouseRewardedAd", "RewardedCard");
    EXPECT_EQ(UiQuery::Click(*card.Find("Panel/Close")), ClickResult::Clicked);
    // Two seconds before the close and six after it pass the five-second mark, so a countdown that
    // kept running would have added a reward event.
    game.app.RunFor(6);
    EXPECT_EQ(events, (Lines{"ads:rewarded:opened", "ads:rewarded:impression", "ads:rewarded:paid",
                             "ads:rewarded:closed"}));
}

TEST_F(AdsTest, AFailedLoadIsLoggedAndBroadcastAndNotRetried) {
    Ads& ads = Create();
    // Create has already run the factory, so house is set, and Init has not yet asked for the
    // first load, which is the one that takes this outcome.
    house->QueueLoadOutcome(ads::LoadOutcome::NoFill);
    ads.Init();
    game.app.RunFor(2);
    EXPECT_EQ(log, (Lines{"[Ads] Initialization complete.", "[Ads] Requesting rewarded ad.",
                          "[Ads] Rewarded ad failed to load an ad with error: Code: 3, Message: No fill."}));
    EXPECT_EQ(events, (Lines{"ads:rewarded:load_failed"}));

    ads.ShowRewardedAd();
    game.app.RunFrame();
    EXPECT_EQ(log.back(), "[Ads] Rewarded ad is not ready yet.");
    EXPECT_EQ(events.size(), 1u) << "nothing was shown";

    // A queued outcome is used up by one load. This request therefore fails with code 2, and the
    // one after it finds the queue empty and fills.
    house->QueueLoadOutcome(ads::LoadOutcome::NetworkError);
    ads.RequestRewardedAd();
    game.app.RunFrame();
    EXPECT_EQ(log.back(),
              "[Ads] Rewarded ad failed to load an ad with error: Code: 2, Message: Network error.");
    ads.RequestRewardedAd();
    game.app.RunFrame();
    EXPECT_TRUE(ads.IsRewardedAdAvailable()) << "loads fill again after the queued failures";
}

TEST_F(AdsTest, AnAdvertisementThatFailsToOpenIsReplacedByANewLoad) {
    Ads& ads = Ready();
    // Affects one show. The ad that could not open is given up and a new one requested, so the log
    // ends with a request and the next frame makes an ad available again.
    house->FailNextShow();
    ads.ShowRewardedAd();
    game.app.RunFrame();
    EXPECT_EQ(events, (Lines{"ads:rewarded:open_failed"}));
    EXPECT_EQ(log,
              (Lines{"[Ads] Rewarded ad failed to open full screen content with error: Code: 0, Message: The "
                     "ad failed to open.",
                     "[Ads] Requesting rewarded ad."}));
    game.app.RunFrame();
    EXPECT_TRUE(ads.IsRewardedAdAvailable());
}

TEST_F(AdsTest, ABannerIsShownHiddenAndDestroyedAboveTheSafeArea) {
    options.window = true;
    auto& screen = static_cast<VirtualScreen&>(Platform::Screen());
    screen.dpi = 240;  // a 540-pixel screen 360 points wide
    screen.safeArea = {0, 34, 540, 873};
    Ads& ads = Ready();
    ads.RequestBannerAd();
    game.app.RunFrame();
    // 360 points wide: 56 points high, 84 pixels at 240 dpi.
    EXPECT_EQ(events, (Lines{"ads:banner:loaded 540 84", "ads:banner:impression"}));
    EXPECT_EQ(log, (Lines{"[Ads] Requesting banner ad.",
                          "[Ads] Banner view loaded an ad with response :house ad (local)",
                          "[Ads] Banner view recorded an impression."}));
    ASSERT_EQ(Placed("HouseBanner"), 1);
    GameObject& strip = Element("HouseBanner", "Banner/Strip");
    game.app.RunFrame();
    // Corner 0 is the bottom left and corner 2 the top right, so their differences are the strip's
    // width and height. World y grows upwards, which puts the bottom edge at 34.
    auto corners = strip.GetComponent<RectTransform>()->WorldCorners();
    EXPECT_NEAR(corners[0].y, 34, 0.5f) << "on the safe area's bottom edge";
    EXPECT_NEAR(corners[2].y - corners[0].y, 84, 0.5f);
    EXPECT_NEAR(corners[2].x - corners[0].x, 540, 0.5f);
    EXPECT_GE(corners[2].y - corners[0].y, ads.GetBannerMinHeight());
    EXPECT_LE(corners[2].y - corners[0].y, ads.GetBannerMaxHeight());

    EXPECT_EQ(UiQuery::Click(strip), ClickResult::Clicked);
    // Hiding deactivates the strip and showing reactivates the same one, without a new load: the
    // full event list at the end has no second "loaded" between the click and the second request.
    ads.HideBannerAd();
    game.app.RunFrame();
    EXPECT_FALSE(strip.ActiveInHierarchy());
    ads.ShowBannerAd();
    EXPECT_TRUE(strip.ActiveInHierarchy());
    ads.RequestBannerAd();
    game.app.RunFrames(2);
    EXPECT_EQ(Placed("HouseBanner"), 1) << "a second request replaces the banner";
    ads.DestroyBannerAd();
    game.app.RunFrames(2);
    EXPECT_EQ(Placed("HouseBanner"), 0);
    EXPECT_FALSE(ads.HasBanner());
    EXPECT_EQ(events, (Lines{"ads:banner:loaded 540 84", "ads:banner:impression", "ads:banner:clicked",
                             "ads:banner:loaded 540 84", "ads:banner:impression"}));
}

TEST_F(AdsTest, ABannerThatFailsToLoadSaysWhy) {
    Ads& ads = Ready();
    // Queued after Ready, because banner and rewarded loads take outcomes from the same queue and
    // the first rewarded load would otherwise use it up.
    house->QueueLoadOutcome(ads::LoadOutcome::NoFill);
    ads.RequestBannerAd();
    game.app.RunFrame();
    EXPECT_EQ(events, (Lines{"ads:banner:failed"}));
    EXPECT_EQ(log.back(), "[Ads] Banner view failed to load an ad with error: Code: 3, Message: No fill.");
}

TEST_F(AdsTest, TheBannersPossibleHeightFollowsTheScreensDensity) {
    Ads& ads = Create();
    struct Case {
        float dpi, min, max;
    };
    // The heights are 50 and 90 points times dpi / 160. At 420 dpi that is 131.25 and 236.25,
    // expected as 132 and 236: the minimum is rounded up and the maximum down, so whole pixels
    // stay inside the range. Init is not called, as the heights depend on the screen alone.
    for (Case c : {Case{160, 50, 90}, Case{320, 100, 180}, Case{420, 132, 236}, Case{240, 75, 135}}) {
        static_cast<VirtualScreen&>(Platform::Screen()).dpi = c.dpi;
        EXPECT_EQ(ads.GetBannerMinHeight(), c.min) << c.dpi;
        EXPECT_EQ(ads.GetBannerMaxHeight(), c.max) << c.dpi;
    }
}
