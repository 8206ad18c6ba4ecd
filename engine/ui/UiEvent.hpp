#pragma once
#include <functional>
#include <utility>
#include <vector>

// A list of handlers that UI elements call when something happens to them (a click, a new
// value). Handlers run in the order they were added; one added or removed while the event
// runs takes effect from the next time.
template <class... Args>
class UiEvent {
public:
    using Handler = std::function<void(Args...)>;

    // Returns an id for RemoveListener.
    int AddListener(Handler handler) {
        _handlers.push_back({++_lastId, std::move(handler)});
        return _lastId;
    }
    void RemoveListener(int id) {
        std::erase_if(_handlers, [id](const Entry& e) { return e.id == id; });
    }
    void RemoveAllListeners() { _handlers.clear(); }
    size_t ListenerCount() const { return _handlers.size(); }

    void Invoke(Args... args) {
        std::vector<Entry> snapshot = _handlers;
        for (const Entry& entry : snapshot) {
            bool stillThere = false;
            for (const Entry& e : _handlers) stillThere |= e.id == entry.id;
            if (stillThere) entry.handler(args...);
        }
    }

private:
    struct Entry {
        int id;
        Handler handler;
    };
    std::vector<Entry> _handlers;
    int _lastId = 0;
};
