/*
 * Schedules the configured reminders when the application loses focus and cancels everything when
 * it regains it. Awake creates the service from the installed factory and records whether it can
 * be used; the methods that reach the service later test that flag first. Scheduling takes player
 * level and income time from the game manager, lets PickReminders choose, and posts each result
 * with a fire time counted from now.
 */
#include "game/services/Notifications.hpp"

#include "base/Clock.hpp"
#include "base/Log.hpp"
#include "engine/core/Platform.hpp"
#include "engine/services/Notifications.hpp"
#include "game/core/GameManager.hpp"
#include "game/services/Analytics.hpp"
#include "game/ui/UI.hpp"

namespace {
// Uses the game manager's wall clock, and falls back to the system clock while there is no
// manager.
int64_t NowUtc() {
    if (GameManager* manager = GameManager::Instance.Get()) return manager->GetWallClock().UtcNowSeconds();
    return SystemClock::UtcSeconds();
}
}  // namespace

// Depends on its arguments alone and touches no service, so the rule can be run without a device.
std::vector<Notifications::Reminder> Notifications::PickReminders(
    const json::List<NotificationConfig>& configured, int level, int secondsToNextIncome) {
    std::vector<Reminder> picked;
    if (!configured) return picked;
    for (size_t i = 0; i < configured->size(); ++i) {
        const NotificationConfig& c = (*configured)[i];
        if (!c.Enabled || level < c.MinLevel) continue;
        std::string title = c.Title.value_or("");
        std::string text = c.Body.value_or("");
        if (text.empty()) text = c.Subtitle.value_or("");
        if (title.empty() && text.empty()) continue;
        const std::string type = c.Type.value_or("");
        int seconds = OtherSeconds;
        // Income due in 600 seconds gives 3600 here, because of the floor; income due in 7200
        // seconds stays 7200.
        if (type == "idle_income")
            seconds = std::max(secondsToNextIncome, IdleIncomeFloorSeconds);
        else if (type == "comeback")
            seconds = ComebackSeconds;
        // The id comes from the place in the configured list, not in the result: if the first
        // entry is skipped, the second still gets id 2.
        picked.push_back({int(i) + 1, std::move(title), std::move(text), seconds});
    }
    return picked;
}

void Notifications::Awake() {
    Instance = this;
    if (_factory) _service = _factory();
    // Stays false without a factory too, so a true flag also guarantees that _service is not null.
    _initialized = _service && _service->Initialize();
    if (!_initialized) return;
    _service->RegisterChannel({ChannelId, "Default Channel", 3, "Generic notifications"});
    Ref<Notifications> self = this;
    // The listener holds a Ref and checks it on each call, since the component may be gone by
    // then. It reports only what arrives in the foreground.
    _service->SetReceivedListener([self](const notifications::Notification& n) {
        if (Notifications* me = self.Get(); me && me->_inForeground)
            Analytics::DesignEvent("notif", float(n.id));
    });
}

void Notifications::Update() {
    if (_initialized) _service->Poll();
}

void Notifications::OnApplicationFocus(bool focused) {
    if (!_initialized) return;
    _inForeground = focused;
    if (focused)
        _service->CancelAll();
    else
        ScheduleNotifications();
}

// With the flag cleared, the received listener reports nothing more for this object.
void Notifications::OnDestroy() { _inForeground = false; }

void Notifications::ScheduleNotification(int id, const std::string& title, const std::string& text,
                                         int seconds) {
    if (!_initialized) return;
    notifications::Notification n;
    n.id = id;
    n.channelId = ChannelId;
    n.title = title;
    n.text = text;
    // A negative delay counts as 0, so the fire time is never before now.
    n.fireTime = NowUtc() + std::max(seconds, 0);
    n.autoCancel = true;
    n.showTimestamp = true;
    n.smallIcon = "icon_small";
    n.largeIcon = "icon_large";
    _service->Schedule(n);
}

void Notifications::ScheduleNotifications() {
    if (!_initialized) return;
    GameManager* manager = GameManager::Instance.Get();
    if (!manager || !manager->Config || !manager->Profile) return;
    if (!UI::Instance || UI::Instance->Language().empty()) return;
    // A preference that was never stored reads as 1, so reminders are on until another value is
    // saved.
    if (Platform::Preferences().GetInt(PreferenceKey, 1) != 1) return;
    int32_t coin = 0, secondsToIncome = 0;
    GameManager::CalculateIncome(coin, secondsToIncome);
    // A profile without a level record counts as level 0.
    const int level = manager->Profile->Level ? manager->Profile->Level->Level : 0;
    const auto reminders = PickReminders(manager->Config->Notifications, level, secondsToIncome);
    for (const Reminder& r : reminders) ScheduleNotification(r.id, r.title, r.text, r.seconds);
    if (!reminders.empty()) Log::Info("notifications: {} reminder(s) scheduled", reminders.size());
}
