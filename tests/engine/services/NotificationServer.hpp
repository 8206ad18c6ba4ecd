#pragma once
#include <gio/gio.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A private session bus (dbus-daemon, started for the test and stopped after it) with a
// notification server of the freedesktop protocol on it, serving from a thread of its own:
// what libnotify sends it is kept in order. Like most desktops' servers it reads markup in the
// body.
class NotificationServer {
public:
    struct Call {
        std::string method;  // "Notify" or "CloseNotification"
        uint32_t id = 0;     // the notification's id (the new one for Notify)
        uint32_t replaces = 0;
        std::string summary, body;
    };

    // False (with why) when dbus-daemon is not there or does not start.
    bool Start(std::string& why) {
        FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>&1", "r");
        if (!out) return why = "dbus-daemon did not run", false;
        char line[512];
        if (fgets(line, sizeof line, out)) _address = Trim(line);
        if (fgets(line, sizeof line, out)) _pid = std::atoi(line);
        pclose(out);
        if (_address.rfind("unix:", 0) != 0 || _pid <= 0) return why = "dbus-daemon: " + _address, false;
        _thread = std::thread([this] { Serve(); });
        for (int i = 0; i < 500 && !_owned && !_failed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!_owned) return why = "the test's notification server did not get its name", false;
        return true;
    }
    ~NotificationServer() {
        if (_loop && _owned) g_main_loop_quit(_loop);
        if (_thread.joinable()) _thread.join();
        if (_pid > 0) kill(_pid, SIGTERM);
    }
    const std::string& Address() const { return _address; }
    std::vector<Call> Calls() {
        std::lock_guard lock(_mutex);
        return _calls;
    }

private:
    static std::string Trim(std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }

    void Serve() {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        _loop = g_main_loop_new(context, false);
        GError* error = nullptr;
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            _address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!bus) {
            if (error) g_error_free(error);
            _failed = true;
            g_main_loop_unref(_loop);
            _loop = nullptr;
            g_main_context_pop_thread_default(context);
            g_main_context_unref(context);
            return;
        }
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(Introspection, nullptr);
        static const GDBusInterfaceVTable vtable{&NotificationServer::Method, nullptr, nullptr, {}};
        guint object = g_dbus_connection_register_object(
            bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) {
            g_variant_unref(reply);
            _owned = true;
        } else {
            _failed = true;
        }
        if (_owned) g_main_loop_run(_loop);
        g_dbus_connection_unregister_object(bus, object);
        g_dbus_node_info_unref(node);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        g_main_loop_unref(_loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    static void Method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto& server = *static_cast<NotificationServer*>(self);
        const std::string name = method;
        if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(ssss)", "racer-test", "racer", "1", "1.2"));
        } else if (name == "GetCapabilities") {
            GVariantBuilder caps;
            g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
            g_variant_builder_add(&caps, "s", "body");
            g_variant_builder_add(&caps, "s", "body-markup");
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
        } else if (name == "Notify") {
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            gint32 timeout = 0;
            GVariant *actions = nullptr, *hints = nullptr;
            g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                          &actions, &hints, &timeout);
            g_variant_unref(actions);
            g_variant_unref(hints);
            std::lock_guard lock(server._mutex);
            const uint32_t id = replaces ? replaces : ++server._nextId;
            server._calls.push_back({"Notify", id, replaces, summary, body});
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
        } else if (name == "CloseNotification") {
            guint32 id = 0;
            g_variant_get(parameters, "(u)", &id);
            std::lock_guard lock(server._mutex);
            server._calls.push_back({"CloseNotification", id, 0, "", ""});
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                       name.c_str());
        }
    }

    static constexpr const char* Introspection =
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
        "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
        "</interface></node>";

    std::string _address;
    int _pid = 0;
    std::thread _thread;
    std::atomic<GMainLoop*> _loop{nullptr};
    std::atomic<bool> _owned{false}, _failed{false};
    std::mutex _mutex;
    std::vector<Call> _calls;
    uint32_t _nextId = 0;
};
