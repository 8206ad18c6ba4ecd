#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/services/DesktopNotifications.hpp"
#include "engine/services/Notifications.hpp"
#include "tests/engine/services/NotificationServer.hpp"

using namespace notifications;

namespace {
Notification Reminder(int id, int64_t at, std::string title = "t") {
    Notification n;
    n.id = id;
    n.channelId = "ch1";
    n.title = std::move(title);
    n.text = "body";
    n.fireTime = at;
    return n;
}

// What the device was asked, as "+id" for shown and "-id" for dismissed.
std::vector<std::string> Journal(const RecordingNotifications& device) {
    std::vector<std::string> out;
    for (const auto& e : device.journal)
        out.push_back((e.kind == RecordingNotifications::Entry::Kind::Shown ? "+" : "-") +
                      std::to_string(e.notification.id));
    return out;
}

class HeldNotificationsTest : public ::testing::Test {
protected:
    int64_t now = 1'800'000'000;
    RecordingNotifications device{[this] { return now; }};
};
}  // namespace

TEST_F(HeldNotificationsTest, ShowsEachWhenItsTimeComesEarliestFirst) {
    std::vector<int> heard;
    device.SetReceivedListener([&](const Notification& n) { heard.push_back(n.id); });
    device.Schedule(Reminder(1, now + 3600));
    device.Schedule(Reminder(2, now + 60));
    device.Schedule(Reminder(3, now + 60));
    device.Poll();
    EXPECT_TRUE(device.journal.empty()) << "nothing is due yet";

    now += 59;
    device.Poll();
    EXPECT_TRUE(device.journal.empty()) << "a second early";
    now += 3600;
    device.Poll();
    EXPECT_EQ(Journal(device), (std::vector<std::string>{"+2", "+3", "+1"}));
    EXPECT_EQ(heard, (std::vector<int>{2, 3, 1}));
    EXPECT_TRUE(device.Pending().empty());
    device.Poll();
    EXPECT_EQ(device.journal.size(), 3u) << "each is shown once";
}

TEST_F(HeldNotificationsTest, ALaterOneWithTheSameIdReplacesThePendingOrTheShownOne) {
    device.Schedule(Reminder(1, now + 10, "first"));
    device.Schedule(Reminder(1, now + 20, "second"));
    ASSERT_EQ(device.Pending().size(), 1u);
    now += 20;
    device.Poll();
    ASSERT_EQ(device.Showing().size(), 1u);
    EXPECT_EQ(device.Showing()[0].title, "second");

    // Shown, then scheduled again: the old one goes at once, the new one waits for its time.
    device.Schedule(Reminder(1, now + 30, "third"));
    EXPECT_TRUE(device.Showing().empty());
    now += 30;
    device.Poll();
    EXPECT_EQ(Journal(device), (std::vector<std::string>{"+1", "-1", "+1"}));
    EXPECT_EQ(device.Showing()[0].title, "third");
}

TEST_F(HeldNotificationsTest, CancellingAllDismissesTheShownAndDropsThePending) {
    device.Schedule(Reminder(1, now));
    device.Schedule(Reminder(2, now + 100));
    device.Poll();
    device.CancelAll();
    EXPECT_EQ(Journal(device), (std::vector<std::string>{"+1", "-1"}));
    EXPECT_TRUE(device.Pending().empty());
    now += 1000;
    device.Poll();
    EXPECT_EQ(device.journal.size(), 2u) << "the cancelled reminder never comes";
    device.CancelAll();
    EXPECT_EQ(device.journal.size(), 2u) << "nothing is dismissed twice";
}

TEST(DesktopNotifications, WithoutANotificationServerItSaysSoAndShowsNothing) {
    // A session bus that is not there: libnotify cannot reach any notification server.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/racer-test-bus", 1);
    int64_t now = 100;
    DesktopNotifications desktop("Racer tests", [&] { return now; });
    EXPECT_FALSE(desktop.Initialize());
    EXPECT_TRUE(desktop.ServerName().empty());
    // A caller that goes on anyway reaches no server and does not fail.
    desktop.Schedule(Reminder(1, now));
    desktop.Poll();
    desktop.CancelAll();
}

TEST(DesktopNotifications, PostsDueRemindersThroughTheSessionsNotificationServer) {
    NotificationServer server;
    std::string why;
    if (!server.Start(why)) GTEST_SKIP() << why;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", server.Address().c_str(), 1);
    int64_t now = 1000;
    {
        DesktopNotifications desktop("Racer tests", [&] { return now; });
        ASSERT_TRUE(desktop.Initialize());
        EXPECT_EQ(desktop.ServerName(), "racer-test");
        desktop.Schedule(Reminder(1, now + 60, "Coins"));
        Notification back = Reminder(2, now + 120, "Back");
        back.text = "Coins & gems <a href=\"https://example.com\">here</a>";
        desktop.Schedule(back);
        desktop.Poll();
        EXPECT_TRUE(server.Calls().empty()) << "nothing is due yet";
        now += 60;
        desktop.Poll();
        desktop.Schedule(Reminder(1, now + 10, "More coins"));
        now += 100;
        desktop.Poll();
        desktop.CancelAll();
    }
    std::vector<std::string> calls;
    for (const auto& c : server.Calls())
        calls.push_back(c.method + " " + std::to_string(c.id) + (c.summary.empty() ? "" : " " + c.summary));
    EXPECT_EQ(calls,
              (std::vector<std::string>{"Notify 1 Coins", "CloseNotification 1", "Notify 2 More coins",
                                        "Notify 3 Back", "CloseNotification 2", "CloseNotification 3"}));
    // The texts reach a server that reads markup escaped, so they show as written.
    std::vector<std::string> bodies;
    for (const auto& c : server.Calls())
        if (c.method == "Notify") bodies.push_back(c.body);
    EXPECT_EQ(bodies, (std::vector<std::string>{
                          "body", "body",
                          "Coins &amp; gems &lt;a href=&quot;https://example.com&quot;&gt;here&lt;/a&gt;"}));
}
