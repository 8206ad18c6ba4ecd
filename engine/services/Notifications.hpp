#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The device's local notifications, as the game uses them: one channel, notifications posted
// by id at a time of day, replaced by a later one with the same id, and all of the game's
// cancelled at once. A phone's notification service plugs in here; DesktopNotifications is the
// desktop's (libnotify), RecordingNotifications the tests'.
namespace notifications {

struct Channel {
    std::string id;
    std::string name;
    // The service's scale: 3 is the default importance.
    int importance = 3;
    std::string description;
};

struct Notification {
    int id = 0;
    std::string channelId;
    std::string title;
    std::string text;
    // Seconds since 1970-01-01 UTC.
    int64_t fireTime = 0;
    bool autoCancel = true;
    bool showTimestamp = true;
    std::string smallIcon;
    std::string largeIcon;
};

// Calendar time in whole seconds since 1970-01-01 UTC.
using UtcClock = std::function<int64_t()>;
UtcClock SystemUtcClock();

class NotificationService {
public:
    virtual ~NotificationService() = default;
    // False when the device has no notification service; the game then makes no other call.
    virtual bool Initialize() = 0;
    virtual void RegisterChannel(const Channel& channel) = 0;
    // Shown at its fire time; one with the same id, pending or shown, is replaced.
    virtual void Schedule(const Notification& notification) = 0;
    // Every notification of the game, pending and shown.
    virtual void CancelAll() = 0;
    // Hears each notification the device shows while the game runs.
    virtual void SetReceivedListener(std::function<void(const Notification&)> listener) = 0;
    // Each frame on the main thread: what has come due is shown from here.
    virtual void Poll() {}
};

// A service whose device cannot schedule: the game holds the pending notifications and shows
// each when its time comes, as long as it runs. Back ends only show and dismiss.
class HeldNotifications : public NotificationService {
public:
    explicit HeldNotifications(UtcClock clock = SystemUtcClock());
    void RegisterChannel(const Channel& channel) override;
    void Schedule(const Notification& notification) override;
    void CancelAll() override;
    void SetReceivedListener(std::function<void(const Notification&)> listener) override;
    void Poll() override;

    const std::vector<Notification>& Pending() const { return _pending; }
    const std::vector<Channel>& Channels() const { return _channels; }

protected:
    // Shows it on the device, replacing the shown one with the same id.
    virtual void Show(const Notification& notification) = 0;
    virtual void Dismiss(int id) = 0;
    // The ids shown and not dismissed.
    const std::vector<int>& ShownIds() const { return _shown; }

private:
    UtcClock _clock;
    std::vector<Channel> _channels;
    std::vector<Notification> _pending;
    std::vector<int> _shown;
    std::function<void(const Notification&)> _received;
};

// Shows nothing and keeps everything it was asked, for tests: what it showed and dismissed,
// in order, on the clock it is given.
class RecordingNotifications final : public HeldNotifications {
public:
    explicit RecordingNotifications(UtcClock clock, bool available = true)
        : HeldNotifications(std::move(clock)), _available(available) {}
    bool Initialize() override { return _available; }

    struct Entry {
        enum class Kind { Shown, Dismissed };
        Kind kind;
        Notification notification;  // the id alone for a dismissal
    };
    std::vector<Entry> journal;
    // The notifications on the screen now.
    std::vector<Notification> Showing() const;

protected:
    void Show(const Notification& notification) override;
    void Dismiss(int id) override;

private:
    bool _available;
};

}  // namespace notifications
