#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// How the Nakama-compatible front runs. Keys left empty are generated at first start and kept
// in the data folder; the server key defaults to the key the stock client is built with, which
// is no secret, so a server that listens beyond loopback must be given its own.
struct NakamaSettings {
    std::string host = "127.0.0.1";
    uint16_t port = 7350;  // 0 picks a free port
    std::filesystem::path dataDir;

    std::string serverKey = DefaultServerKey;
    std::string httpKey;
    std::string encryptionKey;
    std::string refreshEncryptionKey;

    // Long enough for a play session; the client refreshes before they run out.
    int64_t tokenExpirySeconds = 7200;
    int64_t refreshTokenExpirySeconds = 30 * 24 * 3600;

    // Both set: HTTPS and WSS on the same port.
    std::filesystem::path tlsCertificate;
    std::filesystem::path tlsPrivateKey;

    std::string node = "racer";
    size_t maxRequestBytes = 262144;
    size_t maxMessageBytes = 4096;
    int64_t pingPeriodMillis = 15000;
    int64_t pongWaitMillis = 25000;
    size_t outgoingQueueSize = 64;

    // The game's RACER_SERVER_KEY build setting.
    static const char* const DefaultServerKey;
};
