/*
 * Turns each meta-game procedure into a typed call: the wrappers pick an id and a payload type,
 * write the request as JSON where there is one, and hand both to Call. Call sends the text through
 * the NakamaHub instance and reads the answer back into an envelope. No state is kept between
 * calls.
 */
#include "game/backend/MetaHub.hpp"

#include "base/Log.hpp"
#include "engine/json/Json.hpp"
#include "game/backend/NakamaHub.hpp"

namespace {
// Both zeros mean that no server status or code applies, since the failure was found on this side.
NakamaError Unanswered(NakamaError::Kind kind, std::string message) {
    return NakamaError{kind, 0, 0, std::move(message)};
}
}  // namespace

// The strings are taken by value so the coroutine owns them across its wait. The body lives in
// this .cpp, so only the payload types used below are instantiated; calling it elsewhere with
// another type would not link.
template <class T>
Task<CallResult<T>> MetaHub::Call(std::string id, std::string payload) {
    if (!NakamaHub::Instance) co_return Unanswered(NakamaError::Kind::Settings, "no NakamaHub");
    Task<NakamaResult<std::string>> rpc = NakamaHub::Instance->RpcAsync(id, payload);
    NakamaResult<std::string> text = co_await rpc;
    if (!text) co_return text.Error();
    if (text->empty()) co_return Unanswered(NakamaError::Kind::Protocol, id + ": the answer is empty");
    auto read = json::Read<Response<T>>(*text);
    // Two separate checks: first whether the text could be read at all, then whether the reading
    // holds an envelope.
    if (!read) {
        std::string why = id + ": the answer does not fit: " + read.Error();
        Log::Warning("{}: unreadable answer ({})", id, why);
        co_return Unanswered(NakamaError::Kind::Protocol, std::move(why));
    }
    // A body that holds no envelope (null, a bare value, blank text) is no answer either.
    if (!read.Value()) {
        Log::Warning("{}: the answer is not an object; taken as no answer", id);
        co_return Unanswered(NakamaError::Kind::Protocol, id + ": the answer is not an object");
    }
    // The envelope's StatusCode is not looked at, so a refusal by the game still arrives here as a
    // successful result.
    co_return std::move(*read.Value());
}

// The request is written to text before Call starts, so nothing refers to it during the wait.
Task<CallResult<SignInResponse>> MetaHub::SignIn(SignInRequest request) {
    return Call<SignInResponse>(Rpc::SignIn, json::Write(request));
}
Task<CallResult<PlayerProfile>> MetaHub::GetPlayerProfile() {
    return Call<PlayerProfile>(Rpc::GetPlayerProfile, "");
}
Task<CallResult<PlayerProfile>> MetaHub::ClaimIdleCoins() {
    return Call<PlayerProfile>(Rpc::ClaimIdleCoins, "");
}
Task<CallResult<FindMatchResponse>> MetaHub::FindMatch() {
    return Call<FindMatchResponse>(Rpc::FindMatch, "");
}
Task<CallResult<std::string>> MetaHub::GetGameConfig() { return Call<std::string>(Rpc::GetGameConfig, ""); }
Task<CallResult<std::string>> MetaHub::GetLocalization() {
    return Call<std::string>(Rpc::GetLocalization, "");
}
Task<CallResult<ValidatePurchaseResponse>> MetaHub::ValidatePurchase(ValidatePurchaseRequest request) {
    return Call<ValidatePurchaseResponse>(Rpc::ValidatePurchase, json::Write(request));
}
Task<CallResult<PlayerGameMap>> MetaHub::GetGameMap() { return Call<PlayerGameMap>(Rpc::GetGameMap, ""); }
Task<CallResult<UpdateGameMapResponse>> MetaHub::UpdateGameMap(UpdateGameMapRequest request) {
    return Call<UpdateGameMapResponse>(Rpc::UpdateGameMap, json::Write(request));
}
Task<CallResult<PlayerObstacles>> MetaHub::GetPlayerObstacles() {
    return Call<PlayerObstacles>(Rpc::GetPlayerObstacles, "");
}
Task<CallResult<PlayerObstacles>> MetaHub::BuyObstacle(BuyObstacleRequest request) {
    return Call<PlayerObstacles>(Rpc::BuyObstacle, json::Write(request));
}
