#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

// An authenticated session as the server issued it: the two tokens and the claims read from
// them locally (the client never checks their signature; it does not know the key).
class Session {
public:
    // A session from tokens the server has just issued; none when the auth token cannot be read
    // or lacks the user id or the expiry. An unreadable refresh token only means the session
    // cannot be refreshed.
    static std::optional<Session> Restore(const std::string& authToken, const std::string& refreshToken,
                                          bool created = false);
    // A session from tokens kept since an earlier run. When they were received is unknown, so
    // their expiry is read on the local clock as it stands.
    static std::optional<Session> FromStorage(const std::string& authToken, const std::string& refreshToken);

    const std::string& AuthToken() const { return _authToken; }
    const std::string& RefreshToken() const { return _refreshToken; }
    const std::string& UserId() const { return _userId; }
    const std::string& Username() const { return _username; }
    const std::map<std::string, std::string>& Vars() const { return _vars; }
    // Token id and time of the original login; older servers leave both out.
    const std::string& TokenId() const { return _tokenId; }
    std::optional<int64_t> IssuedAt() const { return _issuedAt; }
    // Unix seconds; the refresh expiry is 0 when the refresh token cannot be read.
    int64_t ExpireTime() const { return _expireTime; }
    int64_t RefreshExpireTime() const { return _refreshExpireTime; }
    // The account was created by the authentication that gave this session.
    bool Created() const { return _created; }

    // A token is valid while the time is before its expiry.
    bool HasExpired(int64_t unixTime) const { return unixTime >= _expireTime; }
    bool HasRefreshExpired(int64_t unixTime) const { return unixTime >= _refreshExpireTime; }
    // Whether the auth token still holds now, on the server's clock as this device reckons it:
    // a token just received from a login is its own lifetime (expiry less issue time) away from
    // expiring, counted from its arrival on the local clock, so a device clock hours off the
    // server's neither throws fresh tokens away nor keeps stale ones. Refreshes of the session
    // keep that reckoning.
    bool IsExpired() const { return SecondsLeft() <= 0; }
    // Seconds the auth token has left by that rule; 0 or less once it has expired.
    int64_t SecondsLeft() const;

    // Takes the tokens of a refresh, just received; false, and nothing changed, when the new
    // auth token cannot be read. An empty refresh token keeps the current one.
    bool Update(const std::string& authToken, const std::string& refreshToken);

    // The wall clock in Unix seconds, which token expiry is measured against. Tests that run a
    // server on virtual time point it at that server's clock; an empty function restores the
    // system clock.
    static int64_t Now();
    static void SetClock(std::function<int64_t()> clock);

private:
    std::string _authToken;
    std::string _refreshToken;
    std::string _userId;
    std::string _username;
    std::string _tokenId;
    std::map<std::string, std::string> _vars;
    std::optional<int64_t> _issuedAt;
    int64_t _expireTime = 0;
    int64_t _refreshExpireTime = 0;
    // The server's clock less the local one, from the issue time of the login's token; 0 (the
    // local clock as it stands) when that is unknown.
    int64_t _clockOffset = 0;
    bool _clockKnown = false;
    bool _created = false;
};
