#pragma once
#include <string>

#include "server/nakama/MatchHandler.hpp"
#include "server/nakama/SessionToken.hpp"

class MatchRegistry;
class RpcRegistry;
class SessionDirectory;
class SocketLink;

// The protocol of one realtime socket: envelopes in, replies and events out. Anything that
// does not parse as an envelope we know closes the socket, as Nakama does.
class RealtimeSession {
public:
    RealtimeSession(SocketLink& link, TokenClaims claims, std::string sessionId, bool statusOnline,
                    RpcRegistry& rpcs, MatchRegistry& matches, SessionDirectory& directory);
    ~RealtimeSession();
    RealtimeSession(const RealtimeSession&) = delete;
    RealtimeSession& operator=(const RealtimeSession&) = delete;

    void OnText(const std::string& text);
    // The socket is gone: leave every match, stop being reachable.
    void OnClosed();
    const std::string& SessionId() const { return _presence.sessionId; }

private:
    void Reply(const std::string& text);
    void Malformed();

    SocketLink& _link;
    TokenClaims _claims;
    Presence _presence;
    RpcRegistry& _rpcs;
    MatchRegistry& _matches;
    SessionDirectory& _directory;
    bool _closed = false;
};
