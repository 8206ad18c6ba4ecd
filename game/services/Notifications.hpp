#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "engine/json/Types.hpp"
#include "engine/services/Notifications.hpp"
#include "protocol/GameConfig.hpp"

// The game's local notifications: its channel, nothing pending while the game is in front,
// and the reminders of the configuration scheduled when it goes to the background.
//
// The reminder rule: each configured reminder that is enabled and whose "MinLevel" the
// player's level has reached is posted, with its "Title" as the title and its "Body" as the
// text ("Subtitle" when the body is empty; a reminder with neither title nor text is left
// out), under the id of its place in the list (1 for the first), so a later scheduling
// replaces it. When depends on its "Type": "idle_income" when the next idle income is due but
// never sooner than an hour, "comeback" after a day, any other type after three days.
class Notifications : public Behaviour {
public:
    static inline Ref<Notifications> Instance;

    struct Reminder {
        int id = 0;
        std::string title;
        std::string text;
        int seconds = 0;
        bool operator==(const Reminder&) const = default;
    };
    static constexpr int IdleIncomeFloorSeconds = 60 * 60;
    static constexpr int ComebackSeconds = 24 * 60 * 60;
    static constexpr int OtherSeconds = 3 * 24 * 60 * 60;
    static std::vector<Reminder> PickReminders(const json::List<NotificationConfig>& configured, int level,
                                               int secondsToNextIncome);

    // Posts it on the game's channel, due that many seconds from now; a notification with the
    // same id is replaced.
    void ScheduleNotification(int id, const std::string& title, const std::string& text, int seconds);
    // The scheduling step: the rule's reminders, when the service, the configuration, the
    // profile, the language and the player's "notification" preference allow.
    void ScheduleNotifications();

    bool Initialized() const { return _initialized; }
    bool InForeground() const { return _inForeground; }

    // The service each Notifications starts with; none (the default) leaves it uninitialised.
    using ServiceFactory = std::function<std::unique_ptr<notifications::NotificationService>()>;
    static void UseService(ServiceFactory factory) { _factory = std::move(factory); }

    static constexpr const char* ChannelId = "ch1";
    static constexpr const char* PreferenceKey = "notification";

protected:
    void Awake() override;
    void Update() override;
    void OnApplicationFocus(bool focused) override;
    void OnDestroy() override;

private:
    static inline ServiceFactory _factory;
    std::unique_ptr<notifications::NotificationService> _service;
    bool _initialized = false;
    bool _inForeground = true;
};
