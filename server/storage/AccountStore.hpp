#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Database;

struct AccountRecord {
    std::string id;
    std::string username;
    std::string displayName;
    std::string langTag;
    std::string metadata;
    int64_t createTime = 0;
    int64_t updateTime = 0;
};

// Accounts and the device ids linked to them.
class AccountStore {
public:
    explicit AccountStore(Database& database) : _database(database) {}

    std::optional<AccountRecord> FindById(std::string_view userId);
    std::optional<AccountRecord> FindByUsername(std::string_view username);
    std::optional<AccountRecord> FindByDevice(std::string_view deviceId);

    enum class Outcome { Existing, Created, UsernameTaken };
    struct DeviceLogin {
        Outcome outcome = Outcome::Existing;
        AccountRecord account;
    };
    // The device's account, or a new one with the given id and username (or, when the username is
    // empty, one from makeUsername until a free one comes up), in one transaction so that two
    // first logins of the same device end with one account.
    DeviceLogin FindOrCreateByDevice(std::string_view deviceId, std::string_view username,
                                     std::string_view newUserId, int64_t now,
                                     const std::function<std::string()>& makeUsername);

private:
    std::optional<AccountRecord> FindOne(std::string_view sql, std::string_view key);
    bool UsernameExists(std::string_view username);
    Database& _database;
};
