#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "engine/core/Task.hpp"
#include "engine/nakama/NakamaRecords.hpp"
#include "engine/nakama/NakamaResult.hpp"
#include "engine/nakama/NakamaSettings.hpp"

class NakamaClient;
class NakamaSocket;
class Session;

// The client's connection to the game server: the HTTP client for remote procedures, the
// realtime socket for matches and the authenticated session. It authenticates the device
// (restoring or refreshing a stored session where it can), keeps the socket connected, repeats
// a call answered with 401 after a fresh device login, and turns socket traffic into events.
class NakamaHub : public Behaviour {
public:
    static inline Ref<NakamaHub> Instance;
    NakamaHub();
    ~NakamaHub() override;

    // Where the client connects; the program sets it before the root scene loads. The defaults
    // are the game's build settings.
    static ClientSettings& Settings();

    void Init();
    Task<bool> AuthenticateAsync(bool tryRestore);
    Task<void> TryAuthenticateAsync(int millisecondsDelay);
    Task<void> TryConnectAsync(int millisecondsDelay);
    bool IsNetworkReachable() const;
    bool IsAuthenticated() const;
    bool IsConnected() const;
    bool IsOffline() const;
    std::string GetUserId() const;
    std::string GetUsername() const;
    // The current session's token, which the race sessions' relay takes as the player's
    // credential; empty without a session.
    std::string GetAuthToken() const;
    // The calls give the client's answer or its error as it is (kind, HTTP status, the server's
    // code, message), after the hub's own rules: a call answered 401 logs the device in afresh and
    // is asked again. Without a session, client or socket they fail as Settings errors.
    // The procedure's payload.
    Task<NakamaResult<std::string>> RpcAsync(std::string id, std::string payload);
    // The user of exactly that name, or none when the server knows nobody by it.
    Task<NakamaResult<std::optional<NakamaUser>>> GetUserInfoAsync(std::string username);
    Task<NakamaResult<NakamaMatch>> JoinMatchAsync(std::string matchId);
    Task<NakamaStatus> LeaveMatchAsync(std::string matchId);
    Task<NakamaStatus> SendMatchStateAsync(std::string matchId, int64_t opCode, std::string state);

    // What the game server's last answers say about reaching it, for the loading screen: the
    // device login was refused for the client's server key (which no retry mends), or the
    // server has not answered at all for this many seconds (0 while it answers).
    bool ServerKeyRefused() const { return _serverKeyRefused; }
    double ServerUnreachableSeconds() const;

    NakamaClient* Client() const { return _client.get(); }
    NakamaSocket* Socket() const { return _socket.get(); }

    static constexpr const char* _deviceIdKey = "deviceId";
    static constexpr const char* _authTokenKey = "nk.authtoken";
    static constexpr const char* _refreshTokenKey = "nk.refreshtoken";

protected:
    void Awake() override;
    void OnDestroy() override;
    void OnApplicationQuit() override;

private:
    void SocketClosed(const std::string& reason);
    void SocketConnected();
    void ReceivedError(const NakamaError& error);
    void ReceivedMatchState(const MatchState& state);
    void ReceivedMatchPresence(const MatchPresenceEvent& presence);
    // Logs the device in afresh after a 401; one already running is left to finish instead.
    Task<void> ReauthenticateAsync();
    // Notes how an exchange with the server went; login marks the device login itself.
    void NoteAnswer();
    void NoteFailure(const NakamaError& error, bool login);
    // How long an authentication waits before it asks the server: sessions that keep failing
    // to last (refused calls, tokens that look expired) are asked for less and less often.
    int LoginBackOffMilliseconds() const;

    std::unique_ptr<NakamaClient> _client;
    std::unique_ptr<NakamaSocket> _socket;
    std::shared_ptr<Session> _session;
    bool _AuthenticationGuard = false;
    bool _checkSocket = false;
    bool _serverKeyRefused = false;
    // When the server stopped answering (real seconds since start), or below 0 while it answers.
    double _unreachableSince = -1;
    // Sessions obtained since the server last took one (an answered call, a connected socket).
    int _sessionsWithoutUse = 0;
};
