#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/nakama/NakamaSettings.hpp"

// A small client for tests: HTTP requests and realtime sockets against a server on loopback,
// each call waiting at most a few real seconds so that a broken server fails a test instead of
// hanging it.
using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpResult {
    int status = 0;
    std::string body;  // as received (still compressed when the server compressed it)
    std::map<std::string, std::string> headers;  // lower-case names
    std::string Header(const std::string& lowerName) const;
};

class TestHttp {
public:
    explicit TestHttp(uint16_t port, bool tls = false);
    ~TestHttp();
    // One request on a kept-alive connection (reopened when the server closed it).
    HttpResult Send(const std::string& method, const std::string& target, const std::string& body = "",
                    const Headers& headers = {});

    // Nakama calls. Basic auth with the server key; Bearer with a session token.
    HttpResult AuthenticateDevice(const std::string& deviceId, const std::string& query = "",
                                  const std::string& serverKey = NakamaSettings::DefaultServerKey);
    HttpResult Refresh(const std::string& refreshToken,
                       const std::string& serverKey = NakamaSettings::DefaultServerKey);
    // POST /v2/rpc/{id} with the payload as a JSON string literal.
    HttpResult Rpc(const std::string& token, const std::string& id, const std::string& payload);

    static std::string BasicAuth(const std::string& key);

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

class TestSocket {
public:
    // Upgrades GET target; nothing when refused, with the refusal in *refusal.
    static std::unique_ptr<TestSocket> Open(uint16_t port, const std::string& target,
                                            const Headers& headers = {}, HttpResult* refusal = nullptr);
    ~TestSocket();

    void Send(const std::string& text);
    void SendBinary(const std::string& bytes);
    // The next text message; nothing once the socket closed (or nothing came in time).
    std::optional<std::string> Receive();
    // Messages until one has this member ("match", "pong", …) at the top level; others are kept
    // for later Receive calls. Nothing when the socket closed first.
    std::optional<std::string> ReceiveWith(const std::string& member);
    // Sends {"cid":…,"ping":{}} and waits for its pong: by then the server has handled
    // everything sent before it, the pongs to its keep-alive pings included.
    bool Sync();

    bool Closed() const;
    int CloseCode() const;
    std::string CloseReason() const;
    int PingsReceived() const;

private:
    TestSocket();
    bool RoundTrip();
    void SendFrame(const std::string& payload, bool text);
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// Reads a field of a JSON text (a path of keys, such as {"match", "self", "session_id"});
// empty when absent or not a string. Numbers come back as their decimal text.
std::string JsonField(const std::string& text, std::initializer_list<const char*> path);
bool JsonHas(const std::string& text, std::initializer_list<const char*> path);
// The text of {"payload":…} of a wrapped procedure reply.
std::string RpcPayload(const std::string& body);
std::string Gzip(const std::string& data);
std::string Gunzip(const std::string& data);
