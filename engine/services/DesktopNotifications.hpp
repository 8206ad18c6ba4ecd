#pragma once
#include <memory>
#include <string>

#include "engine/services/Notifications.hpp"

namespace notifications {

// The desktop's notifications through the session's notification server (libnotify over
// D-Bus). The desktop cannot schedule, so the game holds reminders and shows each when due;
// a later one with the same id replaces the shown one in place. Where no server answers (no
// session bus, no server on it) Initialize says so and the game leaves it alone. The texts come
// from the server's configuration and are shown as written, never read as markup.
class DesktopNotifications final : public HeldNotifications {
public:
    explicit DesktopNotifications(std::string appName, UtcClock clock = SystemUtcClock());
    ~DesktopNotifications() override;
    bool Initialize() override;
    // The server's name, once Initialize found one.
    const std::string& ServerName() const { return _serverName; }

protected:
    void Show(const Notification& notification) override;
    void Dismiss(int id) override;

private:
    struct Shown;
    std::string _appName;
    std::string _serverName;
    bool _initialized = false;
    // The server reads markup in the body: the text is escaped so it shows as written.
    bool _bodyMarkup = false;
    std::unique_ptr<Shown> _shown;
};

}  // namespace notifications
