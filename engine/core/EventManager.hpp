#pragma once
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

// A callback of zero to four typed arguments. Two callbacks are equal when they bind the same
// method on the same object; a callback made from a free function object is equal only to
// its own copies.
template <class... Args>
class Callback {
    static_assert(sizeof...(Args) <= 4, "event callbacks take at most four arguments");

public:
    template <class C, class... Params>
    requires(sizeof...(Params) == sizeof...(Args) && (std::is_same_v<std::decay_t<Params>, Args> && ...))
        Callback(C* object, void (C::*method)(Params...))
        : _invoke([object, method](const Args&... a) { (object->*method)(a...); }), _object(object) {
        std::memcpy(_method, &method, sizeof(method) <= sizeof(_method) ? sizeof(method) : sizeof(_method));
    }

    template <class F>
    requires std::is_invocable_v<F, const Args&...>
    explicit Callback(F function) : _invoke(std::move(function)), _identity(NextIdentity()) {}

    void operator()(const Args&... args) const { _invoke(args...); }
    bool operator==(const Callback& other) const {
        return _object == other._object && _identity == other._identity &&
               std::memcmp(_method, other._method, sizeof(_method)) == 0;
    }

private:
    static unsigned long NextIdentity() {
        static unsigned long next = 0;
        return ++next;
    }

    std::function<void(const Args&...)> _invoke;
    const void* _object = nullptr;
    unsigned long _identity = 0;
    unsigned char _method[2 * sizeof(void*)] = {};
};

namespace event_detail {
template <class T>
struct Arg {
    using type = std::decay_t<T>;
};
template <>
struct Arg<const char*> {
    using type = std::string;
};
template <>
struct Arg<char*> {
    using type = std::string;
};
template <class T>
using ArgT = typename Arg<std::decay_t<T>>::type;
}  // namespace event_detail

// The process-wide event bus: an event name maps to one multicast callback of fixed argument
// types. Broadcasts are synchronous, in subscription order, on the caller's thread.
class EventManager {
public:
    template <class... Args>
    static void Subscribe(const std::string& name, Callback<Args...> callback) {
        auto& registry = Registry();
        auto it = registry.find(name);
        if (it == registry.end()) {
            it = registry.emplace(name, Entry{typeid(Callback<Args...>), std::make_shared<List<Args...>>()})
                     .first;
        } else if (it->second.type != typeid(Callback<Args...>)) {
            throw std::invalid_argument("event \"" + name + "\" is registered with other argument types");
        }
        static_cast<List<Args...>*>(it->second.list.get())->push_back(std::move(callback));
    }

    template <class... Args>
    static void Unsubscribe(const std::string& name, const Callback<Args...>& callback) {
        auto& registry = Registry();
        auto it = registry.find(name);
        if (it == registry.end()) throw std::invalid_argument("event \"" + name + "\" has no subscribers");
        if (it->second.type != typeid(Callback<Args...>)) {
            throw std::invalid_argument("event \"" + name + "\" is registered with other argument types");
        }
        auto& list = *static_cast<List<Args...>*>(it->second.list.get());
        for (auto i = list.size(); i-- > 0;) {
            if (list[i] == callback) {
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        if (list.empty()) registry.erase(it);
    }

    // Arguments are matched by their decayed types; a string literal counts as std::string.
    template <class... Args>
    static void Broadcast(const std::string& name, const Args&... args) {
        using CallbackType = Callback<event_detail::ArgT<Args>...>;
        auto& registry = Registry();
        auto it = registry.find(name);
        if (it == registry.end() || it->second.type != typeid(CallbackType)) return;
        // The callbacks registered now; subscriptions made by a callback take effect next time.
        auto snapshot = *static_cast<std::vector<CallbackType>*>(it->second.list.get());
        for (const auto& callback : snapshot) callback(event_detail::ArgT<Args>(args)...);
    }

    static bool Has(const std::string& name) { return Registry().count(name) != 0; }
    static void Reset() { Registry().clear(); }

private:
    template <class... Args>
    using List = std::vector<Callback<Args...>>;
    struct Entry {
        std::type_index type;
        std::shared_ptr<void> list;
    };
    static std::map<std::string, Entry>& Registry();
};
