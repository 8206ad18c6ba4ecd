/*
 * Posts notifications through libnotify and keeps one handle per notification id, so a later call
 * can update or close what an earlier one showed. Initialize has to succeed first: it connects,
 * checks that a server answers and learns whether bodies are read as markup. Until then Show
 * returns at once and the handle map stays empty, which leaves Dismiss nothing to do.
 */
#include "engine/services/DesktopNotifications.hpp"

#include <libnotify/notify.h>

#include <map>
#include <string_view>

#include "base/Log.hpp"

namespace notifications {

struct DesktopNotifications::Shown {
    std::map<int, NotifyNotification*> byId;
};

DesktopNotifications::DesktopNotifications(std::string appName, UtcClock clock)
    : HeldNotifications(std::move(clock)), _appName(std::move(appName)), _shown(std::make_unique<Shown>()) {}

DesktopNotifications::~DesktopNotifications() {
    // Shown notifications stay on the desktop after the game goes; only our handles go.
    for (auto& [id, n] : _shown->byId) g_object_unref(n);
    if (_initialized) notify_uninit();
}

bool DesktopNotifications::Initialize() {
    if (_initialized) return true;
    if (!notify_init(_appName.c_str())) {
        Log::Warning("notifications: libnotify did not start; the game posts none");
        return false;
    }
    // notify_init never talks to the server; asking for its name does, and fails when nobody
    // answers on the session bus.
    char *name = nullptr, *vendor = nullptr, *version = nullptr, *spec = nullptr;
    if (!notify_get_server_info(&name, &vendor, &version, &spec)) {
        // Undoes notify_init, so a failed attempt leaves nothing behind and a later call starts
        // from the beginning.
        notify_uninit();
        Log::Warning("notifications: no notification server answers; the game posts none");
        return false;
    }
    // The name is copied before its buffer goes: libnotify hands these strings to the caller, who
    // frees them.
    _serverName = name ? name : "";
    g_free(name);
    g_free(vendor);
    g_free(version);
    g_free(spec);
    GList* caps = notify_get_server_caps();
    for (GList* c = caps; c; c = c->next)
        if (c->data && std::string_view(static_cast<const char*>(c->data)) == "body-markup")
            _bodyMarkup = true;
    g_list_free_full(caps, g_free);
    _initialized = true;
    Log::Info("notifications: posting through {}", _serverName);
    return true;
}

void DesktopNotifications::Show(const Notification& notification) {
    if (!_initialized) return;
    std::string body = notification.text;
    if (_bodyMarkup) {
        gchar* escaped = g_markup_escape_text(body.c_str(), -1);
        body = escaped;
        g_free(escaped);
    }
    // A reference into the map: an id seen for the first time gets a null slot, and the handle
    // assigned below is stored there for the next Show or Dismiss.
    NotifyNotification*& n = _shown->byId[notification.id];
    if (n)
        notify_notification_update(n, notification.title.c_str(), body.c_str(), nullptr);
    else
        n = notify_notification_new(notification.title.c_str(), body.c_str(), nullptr);
    notify_notification_set_app_name(n, _appName.c_str());
    notify_notification_set_urgency(n, NOTIFY_URGENCY_NORMAL);
    notify_notification_set_timeout(n, NOTIFY_EXPIRES_DEFAULT);
    GError* error = nullptr;
    if (!notify_notification_show(n, &error)) {
        Log::Warning("notifications: {} was not shown: {}", notification.id,
                     error ? error->message : "unknown error");
        if (error) g_error_free(error);
    }
}

void DesktopNotifications::Dismiss(int id) {
    auto it = _shown->byId.find(id);
    if (it == _shown->byId.end()) return;
    GError* error = nullptr;
    // The handle is dropped whether or not the close succeeds, so a later Show with this id
    // creates a new notification.
    if (!notify_notification_close(it->second, &error) && error) g_error_free(error);
    g_object_unref(it->second);
    _shown->byId.erase(it);
}

}  // namespace notifications
