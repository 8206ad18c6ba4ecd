#pragma once
#include <filesystem>
#include <optional>
#include <string>

struct NakamaSettings;

// The secrets the front signs and checks with. A key the settings leave empty is generated
// once and kept in the data folder (readable by its owner only), so tokens survive a restart
// and no secret is ever built into the program.
struct ServerKeys {
    std::string serverKey;
    std::string httpKey;
    std::string encryptionKey;
    std::string refreshEncryptionKey;

    static std::optional<ServerKeys> Resolve(const NakamaSettings& settings, std::string& error);
    static constexpr const char* FileName = "server-keys.json";
};
