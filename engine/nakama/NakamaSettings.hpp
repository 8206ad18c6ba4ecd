#pragma once
#include <cstddef>
#include <string>

// How the client reaches the game server. Plain http and ws are used only for loopback hosts;
// anything else must be https/wss with the server's certificate verified.
struct ClientSettings {
    std::string scheme = "https";
    std::string host = "localhost";
    int port = 2083;
    // The race sessions' relay on the same host; 0: the number of the HTTP port.
    int relayPort = 0;
    std::string serverKey = "defaultkey";
    // A PEM file of trusted authorities; empty means the system's trust store.
    std::string caFile;
    int timeoutMilliseconds = 5000;
    // Transient failures (network, timeout, 5xx) are tried again this many times.
    int maxRetries = 2;
    int retryBaseDelayMilliseconds = 200;
    bool compressRequests = true;
    bool acceptCompressedResponses = true;
    // Refresh the session before a call when its auth token expires within this window.
    bool autoRefreshSession = true;
    int autoRefreshWindowSeconds = 300;
    // The largest response body read, after decompression.
    std::size_t maxResponseBytes = 8 * 1024 * 1024;

    bool UsesTls() const { return scheme == "https"; }
};

struct SocketSettings {
    int keepAliveMilliseconds = 30000;
    int sendTimeoutMilliseconds = 5000;
    std::size_t maxMessageBytes = 262144;
    // Events waiting for the next frame's dispatch. A server that sends more than this between
    // two frames is flooding the game, and the connection is closed.
    std::size_t maxQueuedEvents = 256;
    std::size_t maxQueuedBytes = 4 * 1024 * 1024;
};

// "localhost" and loopback addresses, by the engine's one rule (Address::IsLoopback).
bool IsLoopbackHost(const std::string& host);
