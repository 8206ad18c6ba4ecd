#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Task.hpp"
#include "engine/nakama/NakamaRecords.hpp"
#include "engine/nakama/NakamaResult.hpp"
#include "engine/nakama/NakamaSettings.hpp"
#include "engine/nakama/Session.hpp"

// The game server's HTTP API: device login, session refresh, remote procedures and the user
// lookup. Every call runs on the main thread's I/O context and gives a result instead of
// throwing; transient failures are retried with exponential backoff and jitter on the engine
// clock, and a session close to expiry is refreshed before the call that uses it.
class NakamaClient {
public:
    explicit NakamaClient(ClientSettings settings);
    ~NakamaClient();

    // When a call that failed on the way is sent again. A procedure that spends or grants
    // something must not run twice because its answer was lost, so it is sent again only when
    // the server cannot have seen it.
    enum class Resend {
        OnTransientFailure,  // the network, a timeout, a 5xx: the retry settings apply
        OnlyIfNotSent,       // only when the connection failed before any byte of the request left
    };

    const ClientSettings& Settings() const { return _settings; }
    // The client's calls belong to it: destroying the client cancels them at their waits.
    const std::shared_ptr<Lifetime>& GetLifetime() const { return _lifetime.Cell(); }
    // Where the realtime socket connects: ws(s)://host:port.
    std::string SocketTarget() const;

    Task<NakamaResult<Session>> AuthenticateDevice(std::string deviceId, std::string username = "",
                                                   bool create = true);
    Task<NakamaResult<Session>> SessionRefresh(std::string refreshToken);
    // The payload is sent as the JSON string literal the server expects; the answer is the
    // function's payload text. A session near expiry is refreshed in place first.
    Task<NakamaResult<std::string>> Rpc(std::shared_ptr<Session> session, std::string id, std::string payload,
                                        Resend resend = Resend::OnTransientFailure);
    Task<NakamaResult<std::vector<NakamaUser>>> GetUsersByUsername(std::shared_ptr<Session> session,
                                                                   std::vector<std::string> usernames);

    // Told after the client refreshed a session on its own, so the caller can store the tokens.
    std::function<void(const Session&)> onSessionRefreshed;

    struct Request {
        std::string method;
        std::string target;
        std::string authorization;
        std::string body;
        Resend resend = Resend::OnTransientFailure;
    };
    struct Response {
        int status = 0;
        std::string body;
    };
    // One exchange with retries; a non-200 answer is a Server error with the body's code and
    // message. Public for the socket and for tests.
    Task<NakamaResult<Response>> Send(Request request);

private:
    Task<void> RefreshIfNeeded(std::shared_ptr<Session> session);
    std::string BasicAuthorization() const;

    ClientSettings _settings;
    struct Tls;
    std::unique_ptr<Tls> _tls;
    LifetimeToken _lifetime{this};
};
