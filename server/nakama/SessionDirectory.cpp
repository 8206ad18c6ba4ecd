/*
 * Maps session ids to open sockets and counts online sessions per user, so a user with two online
 * sockets stays online until both are offline or removed. Links are not owned: a session must be
 * removed before its link is destroyed.
 */
#include "server/nakama/SessionDirectory.hpp"

#include <vector>

void SessionDirectory::Add(const std::string& sessionId, const std::string& userId, bool online,
                           SocketLink& link) {
    // Stored as offline first, so that SetOnline sees a change and does the counting.
    _sessions[sessionId] = Entry{userId, false, &link};
    SetOnline(sessionId, online);
}

void SessionDirectory::Remove(const std::string& sessionId) {
    // Must come before the erase, because the user to count down is found through the entry.
    SetOnline(sessionId, false);
    _sessions.erase(sessionId);
}

void SessionDirectory::SetOnline(const std::string& sessionId, bool online) {
    auto it = _sessions.find(sessionId);
    if (it == _sessions.end() || it->second.online == online) return;
    it->second.online = online;
    int& count = _onlineCount[it->second.userId];
    count += online ? 1 : -1;
    if (count <= 0) _onlineCount.erase(it->second.userId);
}

bool SessionDirectory::IsOnline(const std::string& userId) const { return _onlineCount.count(userId) > 0; }

void SessionDirectory::CloseAll() {
    std::vector<SocketLink*> links;
    // Copied first, since a Close that led to Remove would break iteration over the map.
    for (auto& [id, entry] : _sessions) links.push_back(entry.link);
    for (SocketLink* link : links) link->Close(1001, "server shutting down");
}

void SessionDirectory::Deliver(const std::string& sessionId, const std::string& envelope) {
    auto it = _sessions.find(sessionId);
    if (it != _sessions.end()) it->second.link->Send(envelope);
}

void SessionDirectory::Disconnect(const std::string& sessionId) {
    auto it = _sessions.find(sessionId);
    if (it != _sessions.end()) it->second.link->Close(1000, "server-side session disconnect");
}
