#include "engine/services/Notifications.hpp"

#include <algorithm>

#include "base/Clock.hpp"

namespace notifications {

UtcClock SystemUtcClock() {
    return [] { return SystemClock::UtcSeconds(); };
}

HeldNotifications::HeldNotifications(UtcClock clock) : _clock(std::move(clock)) {}

void HeldNotifications::RegisterChannel(const Channel& channel) {
    std::erase_if(_channels, [&](const Channel& c) { return c.id == channel.id; });
    _channels.push_back(channel);
}

void HeldNotifications::Schedule(const Notification& notification) {
    std::erase_if(_pending, [&](const Notification& n) { return n.id == notification.id; });
    // A shown one with this id goes now, so the new one never stands beside the old.
    if (std::find(_shown.begin(), _shown.end(), notification.id) != _shown.end()) {
        Dismiss(notification.id);
        std::erase(_shown, notification.id);
    }
    _pending.push_back(notification);
}

void HeldNotifications::CancelAll() {
    _pending.clear();
    for (int id : _shown) Dismiss(id);
    _shown.clear();
}

void HeldNotifications::SetReceivedListener(std::function<void(const Notification&)> listener) {
    _received = std::move(listener);
}

void HeldNotifications::Poll() {
    const int64_t now = _clock();
    std::vector<Notification> due;
    for (const Notification& n : _pending)
        if (n.fireTime <= now) due.push_back(n);
    if (due.empty()) return;
    std::erase_if(_pending, [&](const Notification& n) { return n.fireTime <= now; });
    // The earliest first; those due at the same second in the order they were scheduled.
    std::stable_sort(due.begin(), due.end(),
                     [](const Notification& a, const Notification& b) { return a.fireTime < b.fireTime; });
    for (const Notification& n : due) {
        Show(n);
        if (std::find(_shown.begin(), _shown.end(), n.id) == _shown.end()) _shown.push_back(n.id);
        if (_received) _received(n);
    }
}

std::vector<Notification> RecordingNotifications::Showing() const {
    std::vector<Notification> showing;
    for (const Entry& e : journal) {
        std::erase_if(showing, [&](const Notification& n) { return n.id == e.notification.id; });
        if (e.kind == Entry::Kind::Shown) showing.push_back(e.notification);
    }
    return showing;
}

void RecordingNotifications::Show(const Notification& notification) {
    journal.push_back({Entry::Kind::Shown, notification});
}

void RecordingNotifications::Dismiss(int id) {
    Notification n;
    n.id = id;
    journal.push_back({Entry::Kind::Dismissed, n});
}

}  // namespace notifications
