#pragma once
#include <string>

#include "engine/core/Task.hpp"
#include "engine/nakama/NakamaResult.hpp"
#include "protocol/Records.hpp"

// What a meta-game call gives: the answer's envelope (whose StatusCode is the game's own verdict)
// or why there is none, as a NakamaError: the hub's error as it is (a transport failure, a
// timeout, the server's HTTP status, error code and message), a Settings error without a hub
// or a session, or a Protocol error for an answer the client cannot read.
template <class T>
using CallResult = NakamaResult<Response<T>>;

// The meta-game's remote procedures. Each call writes its request as JSON, runs it through
// NakamaHub::RpcAsync and reads the answer into a Response envelope. An empty answer, a body that
// is not an object (null, a bare value, blank text; logged) and an object that does not fit the
// envelope (logged) are Protocol errors.
class MetaHub {
public:
    static Task<CallResult<SignInResponse>> SignIn(SignInRequest request);
    static Task<CallResult<PlayerProfile>> GetPlayerProfile();
    static Task<CallResult<PlayerProfile>> ClaimIdleCoins();
    static Task<CallResult<FindMatchResponse>> FindMatch();
    static Task<CallResult<std::string>> GetGameConfig();
    static Task<CallResult<std::string>> GetLocalization();
    static Task<CallResult<ValidatePurchaseResponse>> ValidatePurchase(ValidatePurchaseRequest request);
    static Task<CallResult<PlayerGameMap>> GetGameMap();
    static Task<CallResult<UpdateGameMapResponse>> UpdateGameMap(UpdateGameMapRequest request);
    static Task<CallResult<PlayerObstacles>> GetPlayerObstacles();
    static Task<CallResult<PlayerObstacles>> BuyObstacle(BuyObstacleRequest request);

    // The shared path of every call: the id, the written request (empty for none) and the
    // envelope's payload type.
    template <class T>
    static Task<CallResult<T>> Call(std::string id, std::string payload);
};
