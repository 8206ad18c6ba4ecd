#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The question a relay standing beside a game server asks it, server to server with the HTTP
// key: does this user hold a seat in that live race ("relay_seat")? One short blocking HTTP call
// per join over plain HTTP, so the game server should be on this machine or a private network.
struct SeatCheckSettings {
    std::string host = "127.0.0.1";
    uint16_t port = 7350;
    std::string httpKey;
    int timeoutMillis = 2000;
};

class SeatCheck {
public:
    explicit SeatCheck(SeatCheckSettings settings) : _settings(std::move(settings)) {}
    // Seated or not; a game server that cannot be asked (or answers nonsense) seats nobody.
    bool IsSeated(const std::string& matchId, const std::string& userId) const;
    // The answer's text of one call, or nothing with the reason.
    std::optional<std::string> Call(const std::string& body, std::string& error) const;

    // An http://HOST:PORT address as the settings take it; nothing when it is not one.
    static std::optional<SeatCheckSettings> FromUrl(const std::string& url);

private:
    SeatCheckSettings _settings;
};
