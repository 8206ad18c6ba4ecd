#include "game/backend/MetaHub.hpp"

#include "base/Log.hpp"
#include "engine/json/Json.hpp"
#include "game/backend/NakamaHub.hpp"

template <class T>
Task<std::optional<Response<T>>> MetaHub::Call(std::string id, std::string payload) {
    if (!NakamaHub::Instance) co_return std::nullopt;
    Task<std::string> rpc = NakamaHub::Instance->RpcAsync(id, payload);
    std::string text = co_await rpc;
    if (text.empty()) co_return std::nullopt;
    auto read = json::Read<Response<T>>(text);
    if (!read) throw MetaHubError(id + ": the answer does not fit: " + read.Error());
    // A body that holds no envelope (null, a bare value, blank text) is no answer either.
    if (!read.Value()) {
        Log::Warning("{}: the answer is not an object; taken as no answer", id);
        co_return std::nullopt;
    }
    co_return std::move(*read.Value());
}

Task<std::optional<Response<SignInResponse>>> MetaHub::SignIn(SignInRequest request) {
    return Call<SignInResponse>(Rpc::SignIn, json::Write(request));
}
Task<std::optional<Response<PlayerProfile>>> MetaHub::GetPlayerProfile() {
    return Call<PlayerProfile>(Rpc::GetPlayerProfile, "");
}
Task<std::optional<Response<PlayerProfile>>> MetaHub::ClaimIdleCoins() {
    return Call<PlayerProfile>(Rpc::ClaimIdleCoins, "");
}
Task<std::optional<Response<FindMatchResponse>>> MetaHub::FindMatch() {
    return Call<FindMatchResponse>(Rpc::FindMatch, "");
}
Task<std::optional<Response<std::string>>> MetaHub::GetGameConfig() {
    return Call<std::string>(Rpc::GetGameConfig, "");
}
Task<std::optional<Response<std::string>>> MetaHub::GetLocalization() {
    return Call<std::string>(Rpc::GetLocalization, "");
}
Task<std::optional<Response<ValidatePurchaseResponse>>> MetaHub::ValidatePurchase(
    ValidatePurchaseRequest request) {
    return Call<ValidatePurchaseResponse>(Rpc::ValidatePurchase, json::Write(request));
}
Task<std::optional<Response<PlayerGameMap>>> MetaHub::GetGameMap() {
    return Call<PlayerGameMap>(Rpc::GetGameMap, "");
}
Task<std::optional<Response<UpdateGameMapResponse>>> MetaHub::UpdateGameMap(UpdateGameMapRequest request) {
    return Call<UpdateGameMapResponse>(Rpc::UpdateGameMap, json::Write(request));
}
Task<std::optional<Response<PlayerObstacles>>> MetaHub::GetPlayerObstacles() {
    return Call<PlayerObstacles>(Rpc::GetPlayerObstacles, "");
}
Task<std::optional<Response<PlayerObstacles>>> MetaHub::BuyObstacle(BuyObstacleRequest request) {
    return Call<PlayerObstacles>(Rpc::BuyObstacle, json::Write(request));
}
