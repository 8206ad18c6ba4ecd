#pragma once
// A loopback HTTP and WebSocket listener whose answers each test scripts: the faults a real
// server does not make on request (garbage, truncated bodies, hangs, 5xx, pings).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct ScriptedRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;                            // as sent (still compressed if it was)
};

struct ScriptedReply {
    ScriptedReply(int status = 200, std::string body = "") : status(status), body(std::move(body)) {}
    int status = 200;
    std::string body;
    std::map<std::string, std::string> headers;
    bool gzip = false;  // compress the body and say so
    bool hang = false;  // never answer
    bool drop = false;  // read the request, then close without a word (a lost answer)
    std::string raw;    // send these bytes instead of a response, then close
};

class ScriptedServer {
public:
    // Listens on a free port of the given loopback address.
    explicit ScriptedServer(const std::string& address = "127.0.0.1");
    ~ScriptedServer();
    uint16_t Port() const;

    std::function<ScriptedReply(const ScriptedRequest&)> onRequest;
    std::vector<ScriptedRequest> requests;

    // The WebSocket at /ws: refuse the upgrade with this status (0 accepts), answer each text
    // message with what onMessage gives, and push messages or pings at will.
    int refuseUpgradeWith = 0;
    std::function<std::vector<std::string>(const std::string&)> onMessage;
    std::vector<std::string> received;
    std::vector<std::string> upgradeTargets;
    int pongs = 0;
    int sockets = 0;
    int flooded = 0;  // messages of the flood written so far
    void Push(const std::string& text);
    // Writes copies of text as fast as each socket takes them, until it closes or count are out.
    void Flood(const std::string& text, int count);
    // Connections to the port are refused until listening resumes on the same port.
    void StopListening();
    void ResumeListening();
    void SendPing();
    void DropSockets();

private:
    struct Impl;
    std::shared_ptr<Impl> _impl;
};
