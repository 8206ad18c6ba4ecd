/*
 * Keeps the player logged in to the Nakama server and the socket connected, and sends procedure
 * calls and match traffic over them. Init must run first; then AuthenticateAsync restores,
 * refreshes or creates a session and goes on to TryConnectAsync, while closures and errors of the
 * socket start a new attempt. Calls share that session, and a 401 leads to a fresh device login
 * and a repeat. The outcomes of logins and calls feed the record of how long the server has been
 * unreachable, and unused sessions are counted to slow down further logins.
 */
#include "game/backend/NakamaHub.hpp"

#include <algorithm>

#include "base/Log.hpp"
#include "engine/core/EventManager.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/core/Time.hpp"
#include "engine/nakama/NakamaClient.hpp"
#include "engine/nakama/NakamaSocket.hpp"
#include "protocol/Requests.hpp"

namespace {
// The back-off of authentications whose sessions keep failing: one more at once, then 1 s,
// doubling up to half a minute.
constexpr int LoginBackOffCapMilliseconds = 30000;
}  // namespace

NakamaHub::NakamaHub() = default;
NakamaHub::~NakamaHub() = default;

// Built on the first call and returned by reference, so callers can change it in place. Init hands
// it to the client, so changes meant to apply from the start belong before Init.
ClientSettings& NakamaHub::Settings() {
    static ClientSettings settings = [] {
        ClientSettings s;
        s.scheme = "https";
        s.host = RACER_SERVER_HOST;
        s.port = 2083;
        s.serverKey = RACER_SERVER_KEY;
        return s;
    }();
    return settings;
}

void NakamaHub::Awake() { Instance = Ref<NakamaHub>(this); }

void NakamaHub::OnDestroy() {
    // The socket goes first because it was constructed on a reference to the client.
    _socket.reset();
    _client.reset();
}

void NakamaHub::OnApplicationQuit() {
    if (_socket) _socket->Close();
}

void NakamaHub::Init() {
    // The client must exist before the socket, which is built on it. Until this has run,
    // AuthenticateAsync returns false and the calls report that they are not ready.
    _client = std::make_unique<NakamaClient>(Settings());
    SocketSettings socketSettings;
    // Pings are set at 30 s and the send limit at 5 s; the message limit of 262144 bytes is 256
    // KiB.
    socketSettings.keepAliveMilliseconds = 30000;
    socketSettings.sendTimeoutMilliseconds = 5000;
    socketSettings.maxMessageBytes = 262144;
    _socket = std::make_unique<NakamaSocket>(*_client, socketSettings);
    // The callbacks hold a bare this; the hub owns the socket that stores them.
    _socket->onClosed = [this](const std::string& reason) { SocketClosed(reason); };
    _socket->onConnected = [this] { SocketConnected(); };
    _socket->onError = [this](const NakamaError& e) { ReceivedError(e); };
    _socket->onMatchState = [this](const MatchState& s) { ReceivedMatchState(s); };
    _socket->onMatchPresence = [this](const MatchPresenceEvent& p) { ReceivedMatchPresence(p); };
    // A session the client refreshed on its own is stored like any other.
    _client->onSessionRefreshed = [](const Session& s) {
        Platform::Preferences().SetString(_authTokenKey, s.AuthToken());
    };
}

bool NakamaHub::IsNetworkReachable() const { return Platform::IsNetworkReachable(); }
// An expired session is still held, so its user id and name stay readable while this gives false.
bool NakamaHub::IsAuthenticated() const { return _session && !_session->IsExpired(); }
bool NakamaHub::IsConnected() const { return _session && _socket && _socket->IsConnected(); }
// _checkSocket stays false until the first connection, closure, error or failed attempt. Before
// that, a socket that is not yet connected does not count as offline.
bool NakamaHub::IsOffline() const { return !IsNetworkReachable() || (_checkSocket && !IsConnected()); }
std::string NakamaHub::GetUserId() const { return _session ? _session->UserId() : std::string(); }
std::string NakamaHub::GetUsername() const { return _session ? _session->Username() : std::string(); }

std::string NakamaHub::GetAuthToken() const { return _session ? _session->AuthToken() : std::string(); }

double NakamaHub::ServerUnreachableSeconds() const {
    // A negative start time means no outage is being timed.
    return _unreachableSince < 0 ? 0 : Time::RealtimeSinceStartup() - _unreachableSince;
}

void NakamaHub::NoteAnswer() {
    _serverKeyRefused = false;
    _unreachableSince = -1;
}

void NakamaHub::NoteFailure(const NakamaError& error, bool login) {
    // A device login is refused with 401 only for the server key.
    if (login && error.status == 401) {
        // The order matters: NoteAnswer clears _serverKeyRefused, so the flag is set after it. A
        // refusal is still an answer, so the outage clock stops.
        NoteAnswer();
        _serverKeyRefused = true;
        return;
    }
    if (error.IsTransient() || error.kind == NakamaError::Kind::Settings) {
        // Only the first failure in a row starts the clock. Failures at 100 s and 110 s leave it
        // at 100, so at 115 s the outage is 15 s long.
        if (_unreachableSince < 0) _unreachableSince = Time::RealtimeSinceStartup();
        return;
    }
    // What remains is an error the server itself sent, which proves that it can be reached.
    NoteAnswer();
}

int NakamaHub::LoginBackOffMilliseconds() const {
    // Counts 0 and 1 give no wait; 2 gives 1000 ms, 3 gives 2000 and 6 gives 16000. At 7 the 32000
    // is cut to 30000.
    if (_sessionsWithoutUse < 2) return 0;
    // The limit of 15 keeps the shift within an int however high the count climbs: 1000 << 15 is
    // 32768000.
    const int doublings = std::min(_sessionsWithoutUse - 2, 15);
    return std::min(1000 << doublings, LoginBackOffCapMilliseconds);
}

Task<bool> NakamaHub::AuthenticateAsync(bool tryRestore) {
    // One authentication runs at a time. A second caller gets false at once, which does not mean
    // that the login failed; ReauthenticateAsync therefore waits for the guard to drop.
    if (_AuthenticationGuard || !_client) co_return false;
    // The old session goes before any wait, so calls made in the meantime return a "no session"
    // error instead of using it.
    _session.reset();
    _AuthenticationGuard = true;
    try {
        if (const int backOff = LoginBackOffMilliseconds(); backOff > 0) {
            Log::Info("NakamaHub: the last {} sessions went unused; authenticating again in {} ms",
                      _sessionsWithoutUse, backOff);
            Task<void> wait = Delay(backOff);
            co_await wait;
        }
        IPreferences& prefs = Platform::Preferences();
        std::string authToken = prefs.GetString(_authTokenKey);
        bool restored = false;
        if (tryRestore && !authToken.empty()) {
            std::string refreshToken = prefs.GetString(_refreshTokenKey);
            // Unreadable stored tokens count as none.
            std::optional<Session> stored = Session::FromStorage(authToken, refreshToken);
            // A stored session is used as it is only if it lasts more than another 24 hours. One
            // with five hours left is refreshed instead.
            if (stored && !stored->HasExpired(Session::Now() + 24 * 3600)) {
                _session = std::make_shared<Session>(*stored);
                restored = true;
            } else {
                Task<NakamaResult<Session>> refresh =
                    _client->SessionRefresh(stored ? stored->RefreshToken() : refreshToken);
                NakamaResult<Session> refreshed = co_await refresh;
                if (refreshed) {
                    NoteAnswer();
                    prefs.SetString(_authTokenKey, refreshed.Value().AuthToken());
                    _session = std::make_shared<Session>(refreshed.Value());
                    restored = true;
                } else {
                    // A failed refresh does not end the attempt: restored stays false and the
                    // device login below takes over.
                    Log::Info("SessionRefreshAsync failed: {}", refreshed.Error().message);
                    NoteFailure(refreshed.Error(), false);
                }
            }
        }
        if (!restored) {
            std::string deviceId = prefs.GetString(_deviceIdKey);
            // The identifier is saved on first use and read back afterwards, so later logins
            // present the same one even if the platform's value changes.
            if (deviceId.empty()) {
                deviceId = Platform::DeviceUniqueIdentifier();
                prefs.SetString(_deviceIdKey, deviceId);
            }
            Task<NakamaResult<Session>> login = _client->AuthenticateDevice(deviceId, "", true);
            NakamaResult<Session> session = co_await login;
            if (!session) {
                Log::Info("AuthenticateDeviceAsync failed: {}", session.Error().message);
                NoteFailure(session.Error(), true);
                // The guard has to be lowered on every way out, here, after success and in the
                // catch; left up, it would block all later authentications.
                _AuthenticationGuard = false;
                // The retry is started, not awaited, so the caller learns of the failure at once
                // and a session may still appear some ten seconds later.
                TryAuthenticateAsync(10000).Forget();
                co_return false;
            }
            NoteAnswer();
            prefs.SetString(_authTokenKey, session.Value().AuthToken());
            prefs.SetString(_refreshTokenKey, session.Value().RefreshToken());
            _session = std::make_shared<Session>(session.Value());
        }
        // Counted up for each session gained and set back to zero by a connected socket or an
        // answered call, so it grows only while sessions bring nothing.
        ++_sessionsWithoutUse;
        // Listeners run with the session set but the guard still up and the connection not yet
        // attempted, so an authentication started from a listener is turned away.
        EventManager::Broadcast("nakama:auth", _session->UserId(), _session->Username());
        Log::Info("Session user id: {}, username: {}", _session->UserId(), _session->Username());
        _AuthenticationGuard = false;
    } catch (...) {
        _AuthenticationGuard = false;
        throw;
    }
    // The guard is down by now, which lets TryConnectAsync authenticate again if this session has
    // already expired. The result is true whether or not the socket connects.
    Task<void> connect = TryConnectAsync(0);
    co_await connect;
    co_return true;
}

Task<void> NakamaHub::TryAuthenticateAsync(int millisecondsDelay) {
    if (millisecondsDelay > 0) {
        Task<void> wait = Delay(millisecondsDelay);
        co_await wait;
    }
    // Checked after the delay, since another path may have logged in during it.
    if (IsAuthenticated()) co_return;
    Task<bool> authenticate = AuthenticateAsync(true);
    co_await authenticate;
}

// Makes one attempt to connect, after the delay if one is given. Several attempts may overlap, as
// each closure, error and failure starts its own, so the state is looked at again after the waits.
Task<void> NakamaHub::TryConnectAsync(int millisecondsDelay) {
    if (millisecondsDelay >= 1) {
        Task<void> wait = Delay(millisecondsDelay);
        co_await wait;
    }
    if (!IsAuthenticated()) {
        // A successful authentication connects by itself.
        Task<bool> authenticate = AuthenticateAsync(true);
        co_await authenticate;
        co_return;
    }
    // Another attempt is under way; its outcome is polled every 100 ms so that two connects do not
    // run at once.
    while (_socket->IsConnecting()) {
        Task<void> wait = Delay(100);
        co_await wait;
    }
    // An authentication that started during the wait took the session away; it connects by
    // itself when it succeeds.
    if (!_session) co_return;
    if (_socket->IsConnected()) co_return;
    Task<NakamaStatus> connect = _socket->Connect(*_session, true, 30, "en");
    NakamaStatus status = co_await connect;
    if (status) co_return;
    // From here on the missing connection counts in IsOffline.
    _checkSocket = true;
    // A refused token waits for the next successful authentication.
    if (status.Error().status == 401) co_return;
    // Started without waiting, so whoever awaits this attempt gets control back now while retries
    // go on every ten seconds.
    TryConnectAsync(10000).Forget();
}

void NakamaHub::SocketClosed(const std::string&) {
    _checkSocket = true;
    TryConnectAsync(1000).Forget();
}

void NakamaHub::SocketConnected() {
    _checkSocket = true;
    // A connection shows that the server accepts the session, so the next login needs no back-off.
    _sessionsWithoutUse = 0;
}

void NakamaHub::ReceivedError(const NakamaError&) {
    _checkSocket = true;
    // Errors and closures both ask for a reconnect; if the two arrive together, the later attempt
    // finds the socket connecting or connected and does not open another.
    TryConnectAsync(1000).Forget();
}

void NakamaHub::ReceivedMatchState(const MatchState& state) {
    // The cast fixes the argument's type for listeners, whatever type the op code has in
    // MatchState.
    EventManager::Broadcast("match:state", state.matchId, static_cast<int64_t>(state.opCode), state.data);
}

void NakamaHub::ReceivedMatchPresence(const MatchPresenceEvent& presence) {
    EventManager::Broadcast("match:presence", presence);
}

namespace {
// Procedures that spend or grant something: after a lost answer they are sent again only when
// the server cannot have seen them, so a purchase never runs twice.
NakamaClient::Resend ResendRule(const std::string& id) {
    // Ids not listed here are sent again after a transient failure, so a new procedure that spends
    // or grants something must be added to the list.
    for (const char* once :
         {Rpc::BuyObstacle, Rpc::FindMatch, Rpc::ClaimIdleCoins, Rpc::ValidatePurchase, Rpc::UpdateGameMap}) {
        if (id == once) return NakamaClient::Resend::OnlyIfNotSent;
    }
    return NakamaClient::Resend::OnTransientFailure;
}

// A call the hub cannot make yet: no session, client or socket.
NakamaError NotReady(const char* what) { return NakamaError{NakamaError::Kind::Settings, 0, 0, what}; }
}  // namespace

// Sends one procedure call and records its outcome. Errors other than a 401 go back to the caller
// unchanged, after any resending the client does under ResendRule.
Task<NakamaResult<std::string>> NakamaHub::RpcAsync(std::string id, std::string payload) {
    if (!_session || !_client) co_return NotReady("no session");
    Task<NakamaResult<std::string>> call = _client->Rpc(_session, id, payload, ResendRule(id));
    NakamaResult<std::string> answer = co_await call;
    if (answer) {
        NoteAnswer();
        _sessionsWithoutUse = 0;
        co_return answer;
    }
    Log::Info("RpcAsync: {}, {}", id, answer.Error().message);
    NoteFailure(answer.Error(), false);
    if (answer.Error().status != 401) co_return answer;
    // The server no longer takes this session: log the device in afresh and ask again.
    Task<void> login = ReauthenticateAsync();
    co_await login;
    // The call repeats itself from the top with the new session. If the login failed there is no
    // session, and the repeat ends at the first check with a Settings error.
    Task<NakamaResult<std::string>> again = RpcAsync(id, payload);
    NakamaResult<std::string> result = co_await again;
    co_return result;
}

// An unknown name is a success holding an empty optional; an error means that the question was not
// answered. A 401 is handled as in RpcAsync.
Task<NakamaResult<std::optional<NakamaUser>>> NakamaHub::GetUserInfoAsync(std::string username) {
    if (!_session || !_client) co_return NotReady("no session");
    Task<NakamaResult<std::vector<NakamaUser>>> call = _client->GetUsersByUsername(_session, {username});
    NakamaResult<std::vector<NakamaUser>> users = co_await call;
    if (!users) {
        Log::Info("GetUserInfoAsync: {}", users.Error().message);
        NoteFailure(users.Error(), false);
        if (users.Error().status != 401) co_return users.Error();
        Task<void> login = ReauthenticateAsync();
        co_await login;
        Task<NakamaResult<std::optional<NakamaUser>>> again = GetUserInfoAsync(username);
        NakamaResult<std::optional<NakamaUser>> result = co_await again;
        co_return result;
    }
    NoteAnswer();
    _sessionsWithoutUse = 0;
    for (const NakamaUser& user : users.Value()) {
        // Only an exact match counts, upper and lower case included.
        if (user.username == username) co_return std::optional<NakamaUser>(user);
    }
    co_return std::optional<NakamaUser>();
}

Task<void> NakamaHub::ReauthenticateAsync() {
    // False skips the stored tokens, which could bring back the very session the server has just
    // refused.
    Task<bool> login = AuthenticateAsync(false);
    co_await login;
    // Repeating while another authentication runs would only be refused again, call after call.
    while (_AuthenticationGuard) {
        Task<void> wait = Delay(100);
        co_await wait;
    }
}

Task<NakamaResult<NakamaMatch>> NakamaHub::JoinMatchAsync(std::string matchId) {
    if (!_socket) co_return NotReady("no socket");
    Task<NakamaResult<NakamaMatch>> join = _socket->JoinMatch(matchId);
    NakamaResult<NakamaMatch> match = co_await join;
    co_return match;
}

Task<NakamaStatus> NakamaHub::LeaveMatchAsync(std::string matchId) {
    // With no match to leave there is nothing to do, so this succeeds even before the socket
    // exists.
    if (matchId.empty()) co_return NakamaOk{};
    if (!_socket) co_return NotReady("no socket");
    Task<NakamaStatus> leave = _socket->LeaveMatch(matchId);
    NakamaStatus status = co_await leave;
    co_return status;
}

Task<NakamaStatus> NakamaHub::SendMatchStateAsync(std::string matchId, int64_t opCode, std::string state) {
    // Only the socket's existence is checked here; a failure to send comes back as the status, and
    // nothing is queued or repeated by the hub.
    if (!_socket) co_return NotReady("no socket");
    Task<NakamaStatus> send = _socket->SendMatchState(matchId, opCode, state);
    NakamaStatus status = co_await send;
    co_return status;
}
