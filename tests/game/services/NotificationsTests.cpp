#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/services/Analytics.hpp"
#include "engine/services/Notifications.hpp"
#include "game/services/Analytics.hpp"
#include "game/services/Notifications.hpp"
#include "tests/game/ui/FormsFixture.hpp"

using notifications::RecordingNotifications;

namespace {
// Design events as they reach the analytics service.
class RecordingAnalytics final : public analytics::AnalyticsService {
public:
    void ConfigureBuild(const std::string& b) override { build = b; }
    void Initialize() override { initialized = true; }
    void SetCustomDimension01(const std::string& d) override { dimension = d; }
    // The value stays optional in the record, so an event sent without one differs from an event
    // sent with 0.
    void AddDesignEvent(const std::string& name, std::optional<float> value) override {
        events.emplace_back(name, value);
    }
    std::string build, dimension;
    bool initialized = false;
    std::vector<std::pair<std::string, std::optional<float>>> events;
};

NotificationConfig Configured(std::string type, int minLevel, bool enabled, std::string title = "Title",
                              std::string body = "Body", std::string subtitle = "Subtitle") {
    NotificationConfig c;
    c.Type = std::move(type);
    c.Title = std::move(title);
    c.Subtitle = std::move(subtitle);
    c.Body = std::move(body);
    c.MinLevel = minLevel;
    c.Enabled = enabled;
    return c;
}

// The shipped Notifications object on a device that records, on the game's wall clock, beside
// the start-up's GameManager (built-in configuration, a level 5 profile) and the forms.
class NotificationsTest : public ::testing::Test {
protected:
    // Both services are installed before Create, since the factory runs when the Notifications
    // object is instantiated. Until then device is null.
    NotificationsTest() {
        game.CreateUI();
        Notifications::UseService([this]() -> std::unique_ptr<notifications::NotificationService> {
            auto owned = std::make_unique<RecordingNotifications>(
                [clock = game.wallClock] { return clock->UtcNowSeconds(); }, available);
            // Taken before ownership moves to the caller; the pointer is good for as long as that
            // service is kept.
            device = owned.get();
            return owned;
        });
        analytics = std::make_shared<RecordingAnalytics>();
        Analytics::UseService(analytics);
        Analytics::Init();
    }
    // The factory captures this fixture and must not stay installed after it.
    ~NotificationsTest() override {
        Notifications::UseService(nullptr);
        Analytics::UseService(nullptr);
    }
    Notifications& Create() {
        auto* object = Instantiate(*Game::RootObjectTemplate("Notifications"));
        return *object->GetComponent<Notifications>();
    }
    // Ids and due times, in seconds from now, of the pending reminders.
    std::vector<std::pair<int, int64_t>> Pending() const {
        std::vector<std::pair<int, int64_t>> out;
        // The device stores absolute times in seconds. Subtracting the current time gives the
        // delay, so a reminder set an hour ahead reads 3600 until the clock moves.
        for (const auto& n : device->Pending())
            out.emplace_back(n.id, n.fireTime - game.wallClock->UtcNowSeconds());
        return out;
    }

    TempDir dir;
    Game game{dir};
    // Read when the factory runs, so a test has to change it before Create.
    bool available = true;
    RecordingNotifications* device = nullptr;
    std::shared_ptr<RecordingAnalytics> analytics;
};
}  // namespace

TEST(ReminderRule, PicksTheEnabledRemindersThePlayersLevelHasReachedAndTimesThemByType) {
    constexpr int H = 3600, Day = 24 * H;
    struct Case {
        const char* name;
        std::vector<NotificationConfig> configured;
        int level;
        int secondsToIncome;
        std::vector<Notifications::Reminder> picked;
    };
    // A reminder's id is its position in the configured list, counted from 1 with skipped entries
    // included, so switching one off does not renumber the rest. Idle income is due when the
    // income is, but not before an hour: 30 seconds becomes 3600, while two hours stays 7200. A
    // comeback waits one day and a type of its own three. MinLevel is inclusive: at level 3,
    // minimums of 3, 4 and 2 pick ids 1 and 3.
    const std::vector<Case> cases = {
        {"the built-in kinds",
         {Configured("idle_income", 1, true, "Coins", "Claim them"),
          Configured("comeback", 1, true, "Back", "Race")},
         1,
         2 * H,
         {{1, "Coins", "Claim them", 2 * H}, {2, "Back", "Race", Day}}},
        {"income due soon waits an hour",
         {Configured("idle_income", 0, true)},
         1,
         30,
         {{1, "Title", "Body", H}}},
        {"income already waiting", {Configured("idle_income", 0, true)}, 1, 0, {{1, "Title", "Body", H}}},
        {"a type of its own", {Configured("weekend", 0, true)}, 1, 0, {{1, "Title", "Body", 3 * Day}}},
        {"disabled ones keep their place in the ids",
         {Configured("comeback", 0, false), Configured("comeback", 0, true)},
         1,
         0,
         {{2, "Title", "Body", Day}}},
        {"the level against MinLevel",
         {Configured("comeback", 3, true), Configured("comeback", 4, true), Configured("comeback", 2, true)},
         3,
         0,
         {{1, "Title", "Body", Day}, {3, "Title", "Body", Day}}},
        {"an empty body takes the subtitle",
         {Configured("comeback", 0, true, "T", "", "Sub")},
         1,
         0,
         {{1, "T", "Sub", Day}}},
        {"nothing to say is left out", {Configured("comeback", 0, true, "", "", "")}, 1, 0, {}},
    };
    for (const Case& c : cases) {
        auto list = json::MakeList<NotificationConfig>(c.configured);
        EXPECT_EQ(Notifications::PickReminders(list, c.level, c.secondsToIncome), c.picked) << c.name;
    }
    EXPECT_TRUE(Notifications::PickReminders(nullptr, 5, 0).empty()) << "no configured list";
}

TEST_F(NotificationsTest, SetsUpTheGameChannelAndSchedulesTheRuleOnLosingFocus) {
    Notifications& notifications = Create();
    ASSERT_TRUE(notifications.Initialized());
    ASSERT_EQ(device->Channels().size(), 1u);
    const auto& channel = device->Channels()[0];
    EXPECT_EQ(channel.id, "ch1");
    EXPECT_EQ(channel.name, "Default Channel");
    EXPECT_EQ(channel.importance, 3);
    EXPECT_EQ(channel.description, "Generic notifications");

    // Scheduling happens inside the focus change itself; no frame is run before the pending
    // reminders are read.
    game.app.SetFocused(false);
    EXPECT_FALSE(notifications.InForeground());
    // The built-in reminders at level 5: idle income, comeback and the editor's (MinLevel 3);
    // the weekend one is disabled. No obstacles are owned, so no income is on its way.
    EXPECT_EQ(Pending(), (std::vector<std::pair<int, int64_t>>{{1, 3600}, {2, 86400}, {3, 3 * 86400}}));
    const auto& first = device->Pending()[0];
    EXPECT_EQ(first.channelId, "ch1");
    EXPECT_EQ(first.title, "Your coins are piling up");
    EXPECT_EQ(first.text, "Your obstacles have earned coins. Come and claim them!");
    EXPECT_EQ(first.smallIcon, "icon_small");
    EXPECT_EQ(first.largeIcon, "icon_large");
    EXPECT_TRUE(first.autoCancel && first.showTimestamp);

    // In the background the game still runs: the first reminder is posted when due, and the
    // player is not in front to count it.
    game.wallClock->Advance(3600);
    // Moving the clock alone posts nothing; the frame does. The reminder is due at exactly 3600
    // seconds, so the boundary counts as reached.
    game.app.RunFrame();
    ASSERT_EQ(device->Showing().size(), 1u);
    EXPECT_EQ(device->Showing()[0].id, 1);
    EXPECT_TRUE(analytics->events.empty());

    // Losing focus again replaces the reminders by id instead of adding more.
    game.app.SetFocused(true);
    game.app.SetFocused(false);
    EXPECT_EQ(device->Pending().size(), 3u);
}

TEST_F(NotificationsTest, LosingFocusWithRemindersOffSchedulesNothingAndCancelsNothing) {
    Notifications& notifications = Create();
    // A delay of 0 makes the notification due in the next frame. It gives the test something on
    // show that a cancellation would remove.
    notifications.ScheduleNotification(9, "Shown", "before", 0);
    game.app.RunFrame();
    ASSERT_EQ(device->Showing().size(), 1u);
    // The journal records the requests made to the device. An unchanged size shows that losing
    // focus asked for nothing at all, neither a schedule nor a cancel.
    const size_t asked = device->journal.size();

    Platform::Preferences().SetInt("notification", 0);
    game.app.SetFocused(false);
    EXPECT_TRUE(device->Pending().empty());
    EXPECT_EQ(device->journal.size(), asked) << "nothing dismissed";
    EXPECT_EQ(device->Showing().size(), 1u);
}

TEST_F(NotificationsTest, GainingFocusCancelsEveryNotificationOfTheGameShownOrNot) {
    Create();
    game.app.SetFocused(false);
    // After one day the reminders due at 3600 and 86400 seconds are on show and the one due at
    // 259200 is still pending, so the cancellation below meets both kinds.
    game.wallClock->Advance(86400);
    game.app.RunFrame();
    ASSERT_EQ(device->Showing().size(), 2u);
    ASSERT_EQ(device->Pending().size(), 1u);

    game.app.SetFocused(true);
    EXPECT_TRUE(device->Showing().empty());
    EXPECT_TRUE(device->Pending().empty());
    // Seven days go well past the third reminder's three, so it would have appeared by now had it
    // survived.
    game.wallClock->Advance(7 * 86400);
    game.app.RunFrame();
    EXPECT_TRUE(device->Showing().empty()) << "a cancelled reminder never comes";
}

TEST_F(NotificationsTest, SchedulesOnlyWithAProfileALanguageAndRemindersOn) {
    Notifications& notifications = Create();
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    for (const Case& c :
         {Case{"no profile", [&] { game.manager->Profile = nullptr; }},
          Case{"no language", [&] { game.ui->Init(""); }},
          Case{"reminders off", [&] { Platform::Preferences().SetInt("notification", 0); }}}) {
        // Each case breaks a single condition. The profile, the language and the preference are
        // all put back afterwards, whichever of them was changed, so the cases do not affect one
        // another.
        auto profile = game.manager->Profile;
        c.change();
        notifications.ScheduleNotifications();
        EXPECT_TRUE(device->Pending().empty()) << c.name;
        game.manager->Profile = profile;
        game.ui->Init("en");
        Platform::Preferences().SetInt("notification", 1);
    }
    // With nothing broken the same call schedules three, which shows that the empty results above
    // came from the broken conditions.
    notifications.ScheduleNotifications();
    EXPECT_EQ(device->Pending().size(), 3u) << "all three in place";
}

TEST_F(NotificationsTest, ANotificationShownWhileTheGameIsInFrontIsCounted) {
    Notifications& notifications = Create();
    // The game has not lost focus, so posting this one is counted. The event's value is the
    // notification's id, 7, as a float.
    notifications.ScheduleNotification(7, "Now", "in front", 0);
    game.app.RunFrame();
    EXPECT_EQ(analytics->events,
              (std::vector<std::pair<std::string, std::optional<float>>>{{"notif", 7.0f}}));
}

TEST_F(NotificationsTest, WithoutANotificationServiceEveryOperationDoesNothing) {
    // The factory still returns a device, but one that reports itself unavailable, so the test can
    // look into its journal and see that not even a channel was set up.
    available = false;
    Notifications& notifications = Create();
    EXPECT_FALSE(notifications.Initialized());
    game.app.SetFocused(false);
    EXPECT_TRUE(notifications.InForeground()) << "focus is not even followed";
    notifications.ScheduleNotification(1, "t", "x", 0);
    game.app.SetFocused(true);
    game.app.RunFrame();
    EXPECT_TRUE(device->journal.empty());
    EXPECT_TRUE(device->Pending().empty());
}
