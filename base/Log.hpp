#pragma once
#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

enum class LogType { Log, Warning, Error, Exception, Assert };

const char* LogTypeName(LogType type);

// The application's log stream: plain lines to stdout and to every subscriber (the debug
// console, tests). Secrets never go in here.
class Log {
public:
    using Listener = std::function<void(LogType, const std::string&)>;

    static void Write(LogType type, std::string_view message);
    template <class... A>
    static void Info(fmt::format_string<A...> f, A&&... a) {
        Write(LogType::Log, fmt::format(f, std::forward<A>(a)...));
    }
    template <class... A>
    static void Warning(fmt::format_string<A...> f, A&&... a) {
        Write(LogType::Warning, fmt::format(f, std::forward<A>(a)...));
    }
    template <class... A>
    static void Error(fmt::format_string<A...> f, A&&... a) {
        Write(LogType::Error, fmt::format(f, std::forward<A>(a)...));
    }
    template <class... A>
    static void Exception(fmt::format_string<A...> f, A&&... a) {
        Write(LogType::Exception, fmt::format(f, std::forward<A>(a)...));
    }

    // Returns an id for Unsubscribe.
    static int Subscribe(Listener listener);
    static void Unsubscribe(int id);
    // Tests silence stdout; subscribers still hear every line.
    static void SetEcho(bool echo);
    static void SetMinimumType(LogType type);
};
