#pragma once
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/core/Task.hpp"
#include "protocol/Records.hpp"

// A body that does not fit the records the call expects; the call's task fails with it.
class MetaHubError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The meta-game's remote procedures. Each call writes its request as JSON, runs it through
// NakamaHub::RpcAsync and reads the answer into a Response envelope. An empty answer (no
// session, a transport failure, a server error) and a body that is not an object (null, a bare
// value, blank text) give no response; an object that cannot be read into the envelope fails
// the task with MetaHubError.
class MetaHub {
public:
    static Task<std::optional<Response<SignInResponse>>> SignIn(SignInRequest request);
    static Task<std::optional<Response<PlayerProfile>>> GetPlayerProfile();
    static Task<std::optional<Response<PlayerProfile>>> ClaimIdleCoins();
    static Task<std::optional<Response<FindMatchResponse>>> FindMatch();
    static Task<std::optional<Response<std::string>>> GetGameConfig();
    static Task<std::optional<Response<std::string>>> GetLocalization();
    static Task<std::optional<Response<ValidatePurchaseResponse>>> ValidatePurchase(
        ValidatePurchaseRequest request);
    static Task<std::optional<Response<PlayerGameMap>>> GetGameMap();
    static Task<std::optional<Response<UpdateGameMapResponse>>> UpdateGameMap(UpdateGameMapRequest request);
    static Task<std::optional<Response<PlayerObstacles>>> GetPlayerObstacles();
    static Task<std::optional<Response<PlayerObstacles>>> BuyObstacle(BuyObstacleRequest request);

    // The shared path of every call: the id, the written request (empty for none) and the
    // envelope's payload type.
    template <class T>
    static Task<std::optional<Response<T>>> Call(std::string id, std::string payload);
};
