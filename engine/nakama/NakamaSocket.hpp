#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/core/Task.hpp"
#include "engine/nakama/NakamaRecords.hpp"
#include "engine/nakama/NakamaResult.hpp"
#include "engine/nakama/NakamaSettings.hpp"
#include "engine/nakama/Session.hpp"

class NakamaClient;
namespace nakama_detail {
template <class T>
class Pending;
}

// The realtime socket: one WebSocket to the server carrying JSON envelopes. Requests carry a
// numeric cid and complete when the reply with that cid arrives; everything without a cid is
// an event. Events are queued as they arrive and handed to the handlers once per frame, on the
// main thread, in arrival order (DispatchEvents, hooked into the frame's network stage); a
// server that sends more between two frames than the settings allow is disconnected.
class NakamaSocket {
public:
    NakamaSocket(const NakamaClient& client, SocketSettings settings = {});
    ~NakamaSocket();
    NakamaSocket(const NakamaSocket&) = delete;
    NakamaSocket& operator=(const NakamaSocket&) = delete;

    std::function<void()> onConnected;
    std::function<void(const std::string& reason)> onClosed;
    std::function<void(const NakamaError&)> onError;
    std::function<void(const MatchState&)> onMatchState;
    std::function<void(const MatchPresenceEvent&)> onMatchPresence;

    bool IsConnected() const;
    bool IsConnecting() const { return _connecting; }

    // A refused upgrade is a Server error with the HTTP status (its message starts with it too).
    Task<NakamaStatus> Connect(Session session, bool appearOnline = true, int connectTimeoutSeconds = 30,
                               std::string langTag = "en");
    // Starts a clean close; the closed event follows.
    void Close();

    Task<NakamaResult<NakamaMatch>> JoinMatch(std::string matchId,
                                              std::map<std::string, std::string> metadata = {});
    Task<NakamaStatus> LeaveMatch(std::string matchId);
    // The data goes as bytes, to every presence of the match.
    Task<NakamaStatus> SendMatchState(std::string matchId, int64_t opCode, std::string data);
    // An application-level ping; completes with the pong.
    Task<NakamaStatus> Ping();

    // Hands every queued event to its handler; the application's network stage calls it.
    void DispatchEvents();

    // The socket's tasks belong to it: destroying the socket cancels them at their waits.
    const std::shared_ptr<Lifetime>& GetLifetime() const { return _lifetime.Cell(); }

    struct Connection;

private:
    friend struct Connection;
    // Sends an envelope with a fresh cid and gives the reply's member, or the error envelope's.
    Task<NakamaResult<std::string>> Request(std::string member, std::string body);
    // The loops run while the socket object is alive.
    Task<void> ReadLoop(std::shared_ptr<Connection> connection);
    Task<void> KeepAlive(std::weak_ptr<Connection> connection);
    Task<void> Writer(std::shared_ptr<Connection> connection);
    nakama_detail::Pending<NakamaStatus> Enqueue(const std::shared_ptr<Connection>& connection,
                                                 std::string text);
    void HandleMessage(Connection& connection, const std::string& text);
    void Dropped(const std::shared_ptr<Connection>& connection, const std::string& reason);
    void Queue(std::function<void()> event);
    // Queues what the server sent, within the bounds; past them the connection is marked as
    // flooding and the read loop closes it.
    void QueueEvent(Connection& connection, std::size_t bytes, std::function<void()> event);

    const NakamaClient& _client;
    SocketSettings _settings;
    std::shared_ptr<Connection> _connection;
    bool _connecting = false;
    int64_t _nextCid = 1;
    std::deque<std::function<void()>> _events;
    std::size_t _queuedBytes = 0;
    int _hook = 0;
    LifetimeToken _lifetime{this};
};
