/*
 * Sends each line to stdout, when echo is on and the type is high enough, and then to every
 * subscriber whatever those two settings say. The subscriber list and both settings live in
 * function-local statics, so they are ready on first use.
 */
#include "base/Log.hpp"

#include <cstdio>
#include <vector>

namespace {
struct Subscriber {
    int id;
    Log::Listener listener;
};
std::vector<Subscriber>& Subscribers() {
    static std::vector<Subscriber> subscribers;
    return subscribers;
}
bool& Echo() {
    static bool echo = true;
    return echo;
}
LogType& Minimum() {
    static LogType minimum = LogType::Log;
    return minimum;
}
int nextId = 1;
}  // namespace

const char* LogTypeName(LogType type) {
    switch (type) {
        case LogType::Log:
            return "Log";
        case LogType::Warning:
            return "Warning";
        case LogType::Error:
            return "Error";
        case LogType::Exception:
            return "Exception";
        case LogType::Assert:
            return "Assert";
    }
    return "Log";
}

void Log::Write(LogType type, std::string_view message) {
    std::string line(message);
    // Types compare by their order in the enum: with Warning as the minimum, Log lines stay off
    // stdout and Error lines pass.
    if (Echo() && static_cast<int>(type) >= static_cast<int>(Minimum())) {
        if (type == LogType::Log) {
            std::fprintf(stdout, "%s\n", line.c_str());
        } else {
            std::fprintf(stdout, "[%s] %s\n", LogTypeName(type), line.c_str());
        }
        std::fflush(stdout);
    }
    // A listener may subscribe or unsubscribe while it hears a line.
    std::vector<Subscriber> listeners = Subscribers();
    // Because this is a copy, a listener removed during the loop still hears this line, and one
    // added during it does not.
    for (auto& s : listeners) s.listener(type, line);
}

int Log::Subscribe(Listener listener) {
    int id = nextId++;
    Subscribers().push_back({id, std::move(listener)});
    return id;
}

void Log::Unsubscribe(int id) {
    std::erase_if(Subscribers(), [id](const Subscriber& s) { return s.id == id; });
}
void Log::SetEcho(bool echo) { Echo() = echo; }
void Log::SetMinimumType(LogType type) { Minimum() = type; }
