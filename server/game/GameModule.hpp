#pragma once
#include <memory>
#include <string>

class Database;
class GameContent;
class RpcRegistry;
class ServerClock;

// The game's procedures on the server, which is the authority over the economy: sign-in and
// the profile, the configuration and localization downloads, idle income, the obstacle shop,
// the player's map and store purchases.
class GameModule {
public:
    GameModule(Database& database, ServerClock& clock, std::shared_ptr<const GameContent> content,
               std::string storeKey);
    ~GameModule();
    void Register(RpcRegistry& rpcs);

private:
    struct Procedures;
    std::unique_ptr<Procedures> _procedures;
};
