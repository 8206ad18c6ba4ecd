/*
 * Settles the four keys the server runs with. The server key must come from the settings; for the
 * others a configured value wins, then one stored in the data folder's JSON file, then a new
 * random one. New keys are written to the file before they are returned, so a failed write gives
 * an error instead of keys that the next start would not know.
 */
#include "server/nakama/ServerKeys.hpp"

#include <boost/json.hpp>

#include "base/Files.hpp"
#include "base/Log.hpp"
#include "server/nakama/Crypto.hpp"
#include "server/nakama/NakamaSettings.hpp"

std::optional<ServerKeys> ServerKeys::Resolve(const NakamaSettings& settings, std::string& error) {
    ServerKeys keys{settings.serverKey, settings.httpKey, settings.encryptionKey,
                    settings.refreshEncryptionKey};
    if (keys.serverKey.empty()) {
        error = "the server key must not be empty";
        return std::nullopt;
    }
    // With all of them configured, the data folder is neither needed nor touched.
    if (!keys.httpKey.empty() && !keys.encryptionKey.empty() && !keys.refreshEncryptionKey.empty())
        return keys;
    if (settings.dataDir.empty()) {
        error = "a data folder is needed to keep the generated keys";
        return std::nullopt;
    }
    std::error_code ec;
    std::filesystem::create_directories(settings.dataDir, ec);
    std::filesystem::path file = settings.dataDir / FileName;

    boost::json::object stored;
    if (std::filesystem::exists(file)) {
        // A file that cannot be read is as damaged as one that does not parse.
        std::string text = ReadFile(file).value_or("");
        boost::system::error_code parseError;
        boost::json::value v = boost::json::parse(text, parseError);
        if (parseError || !v.is_object()) {
            // Never replaced silently: new keys would void every session and receipt key in use.
            error = file.string() + " is damaged; move it away to generate new keys";
            return std::nullopt;
        }
        stored = v.as_object();
    }
    bool changed = false;
    auto fill = [&](std::string& key, const char* name) {
        if (!key.empty()) return;
        // A stored value that is missing, empty or not a string counts as absent and is generated
        // anew.
        if (auto it = stored.find(name);
            it != stored.end() && it->value().is_string() && !it->value().as_string().empty()) {
            key = std::string(it->value().as_string());
            return;
        }
        key = crypto::HexEncode(crypto::RandomBytes(32));
        // Only generated keys are added to the stored object, so configured ones are not copied
        // into the file, and members already there are kept.
        stored[name] = key;
        changed = true;
    };
    fill(keys.httpKey, "http_key");
    fill(keys.encryptionKey, "encryption_key");
    fill(keys.refreshEncryptionKey, "refresh_encryption_key");
    if (changed) {
        if (!WriteFileAtomic(file, boost::json::serialize(stored), {.ownerOnly = true})) {
            error = "cannot write " + file.string();
            return std::nullopt;
        }
        Log::Info("generated server keys in {}", file.string());
    }
    return keys;
}
