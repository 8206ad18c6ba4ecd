#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

#include "server/nakama/MatchRegistry.hpp"

// The server side of one open realtime socket, as the protocol code drives it.
class SocketLink {
public:
    virtual ~SocketLink() = default;
    // Queues one text frame; a peer that lets too many pile up is dropped.
    virtual void Send(std::string text) = 0;
    // Sends a close frame with the code and reason, then ends the connection.
    virtual void Close(uint16_t code, std::string reason) = 0;
};

// The open sockets by session id, and which users are online.
class SessionDirectory final : public MatchOutput {
public:
    void Add(const std::string& sessionId, const std::string& userId, bool online, SocketLink& link);
    void Remove(const std::string& sessionId);
    bool IsOnline(const std::string& userId) const;
    void SetOnline(const std::string& sessionId, bool online);
    size_t Count() const { return _sessions.size(); }
    // Closes every socket (server shutdown).
    void CloseAll();

    void Deliver(const std::string& sessionId, const std::string& envelope) override;
    void Disconnect(const std::string& sessionId) override;

private:
    struct Entry {
        std::string userId;
        bool online = false;
        SocketLink* link = nullptr;
    };
    std::unordered_map<std::string, Entry> _sessions;
    std::unordered_map<std::string, int> _onlineCount;
};
