#pragma once
#include <cstdint>

#include "engine/json/Record.hpp"
#include "protocol/Resource.hpp"

// The store the client was installed from.
enum class ClientStore : int32_t {
    GOOGLE_PLAY = 0,
    CAFE_BAZAAR = 1,
};
BOOST_DESCRIBE_ENUM(ClientStore, GOOGLE_PLAY, CAFE_BAZAAR)

// The ids of the game server's remote procedures.
namespace Rpc {
inline constexpr const char* SignIn = "sign_in";
inline constexpr const char* GetPlayerProfile = "get_player_profile";
inline constexpr const char* ClaimIdleCoins = "claim_idle_coins";
inline constexpr const char* FindMatch = "find_match";
inline constexpr const char* GetGameConfig = "get_config";
inline constexpr const char* GetLocalization = "get_localization";
inline constexpr const char* ValidatePurchase = "validate_purchase";
inline constexpr const char* GetGameMap = "get_game_map";
inline constexpr const char* UpdateGameMap = "upsert_game_map";
inline constexpr const char* GetPlayerObstacles = "get_profile_map";
inline constexpr const char* BuyObstacle = "buy_obstacle";
// Server to server (the HTTP key): a race relay asks whether a user holds a seat in a live race.
inline constexpr const char* RelaySeat = "relay_seat";
}  // namespace Rpc

struct SignInRequest {
    // Spelt with the global qualifier because the field has the name of its type.
    ::ClientStore ClientStore = ::ClientStore::GOOGLE_PLAY;
    json::String ClientVersion;
    json::String Language;
};
BOOST_DESCRIBE_STRUCT(SignInRequest, (), (ClientStore, ClientVersion, Language))

struct SignInResponse {
    bool NewUser = false;
    int32_t ConfigVersion = 0;
    int32_t LocalizationVersion = 0;
};
BOOST_DESCRIBE_STRUCT(SignInResponse, (), (NewUser, ConfigVersion, LocalizationVersion))

struct BuyObstacleRequest {
    // An obstacle id as the shop uses it (1001 to 1011), not a course index.
    int32_t ObstacleId = 0;
};
BOOST_DESCRIBE_STRUCT(BuyObstacleRequest, (), (ObstacleId))

struct UpdateGameMapRequest {
    json::List<int32_t> Obstacles;
};
BOOST_DESCRIBE_STRUCT(UpdateGameMapRequest, (), (Obstacles))

struct UpdateGameMapResponse {
    json::List<int32_t> Obstacles;
};
BOOST_DESCRIBE_STRUCT(UpdateGameMapResponse, (), (Obstacles))

struct ValidatePurchaseRequest {
    // The server only records this with the purchase; it takes no part in verifying the receipt.
    ClientStore Store = ClientStore::GOOGLE_PLAY;
    // The store-specific receipt payload; a secret of the purchase, never logged.
    json::String Receipt;
};
BOOST_DESCRIBE_STRUCT(ValidatePurchaseRequest, (), (Store, Receipt))

struct ValidatePurchaseResponse {
    // Stays false in a refusal that carries this record.
    bool Ok = false;
    json::List<Resource> Rewards;
};
BOOST_DESCRIBE_STRUCT(ValidatePurchaseResponse, (), (Ok, Rewards))

struct FindMatchResponse {
    json::String MatchId;
};
BOOST_DESCRIBE_STRUCT(FindMatchResponse, (), (MatchId))

struct RelaySeatRequest {
    json::String MatchId;
    json::String UserId;
};
BOOST_DESCRIBE_STRUCT(RelaySeatRequest, (), (MatchId, UserId))

struct RelaySeatResponse {
    bool Seated = false;
};
BOOST_DESCRIBE_STRUCT(RelaySeatResponse, (), (Seated))
