/*
 * Implements the game's remote procedures: sign-in, profile, idle coins, obstacle shop, course
 * maps, purchases and the two content texts. Register wraps each procedure so that it runs only
 * for a player's session, then hands it the payload. A procedure that changes data checks the
 * request, opens a transaction, reads the player's rows, applies the rules, writes the rows back
 * and commits before it answers. Answers go out in the Response envelope, and refusals by the
 * game's rules are such answers too, with a StatusCode other than Ok. Rules and prices come from
 * the shared GameContent, not from the client.
 */
#include "server/game/GameModule.hpp"

#include <algorithm>
#include <climits>

#include "base/Log.hpp"
#include "engine/json/Json.hpp"
#include "protocol/Records.hpp"
#include "rules/Economy.hpp"
#include "rules/Map.hpp"
#include "server/game/GameContent.hpp"
#include "server/game/StoreReceipt.hpp"
#include "server/nakama/Rpc.hpp"
#include "server/nakama/ServerClock.hpp"
#include "server/storage/Database.hpp"
#include "server/storage/GameStore.hpp"

namespace {
// Compared with size(), so it counts bytes, not characters; exactly 64 still passes.
constexpr size_t kTextFieldLimit = 64;

// Stored amounts are 64-bit but the wire records hold 32 bits; 3000000000 is sent as 2147483647
// instead of wrapping to a negative number.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Wraps data in the envelope. The result is RpcResult::Ok even for a refusal, because the call
// itself worked and the outcome travels in StatusCode. Without data or message those fields stay
// unset.
template <class T>
RpcResult Answer(ResponseCode code, std::shared_ptr<T> data = nullptr, std::string message = {}) {
    Response<T> response;
    response.Data = std::move(data);
    response.StatusCode = code;
    if (!message.empty()) response.Message = std::move(message);
    return RpcResult::Ok(json::Write(response));
}

// The text becomes a JSON string inside Data, so the client has to parse that string again to get
// at its contents. StatusCode keeps its default, Ok.
RpcResult AnswerText(const std::string& text) {
    Response<std::string> response;
    response.Data = text;
    return RpcResult::Ok(json::Write(response));
}

// SignInResponse only fills the template parameter: Data is null, so any record type would do
// here.
RpcResult Refuse(ResponseCode code, std::string message) {
    return Answer<SignInResponse>(code, nullptr, std::move(message));
}

std::shared_ptr<PlayerProfile> ToWire(const ProfileRecord& p) {
    auto profile = std::make_shared<PlayerProfile>();
    profile->Name = p.name;
    profile->Coin = Clamp32(p.coin);
    profile->Gem = Clamp32(p.gem);
    profile->Level = std::make_shared<ProfileLevel>(ProfileLevel{Clamp32(p.xp), Clamp32(p.level)});
    profile->SignUpDate = p.signUpDate;
    profile->LastOnline = p.lastOnline;
    profile->LastIdleCoinClaim = p.lastIdleCoinClaim;
    profile->ClientStore = p.clientStore;
    profile->ClientVersion = p.clientVersion;
    profile->IdleCoinCount = Clamp32(p.idleCoinCount);
    profile->Language = p.language;
    return profile;
}

std::shared_ptr<PlayerObstacles> ToWire(const std::map<int, int>& owned) {
    auto obstacles = std::make_shared<PlayerObstacles>();
    obstacles->OwnedObstacles = json::MakeDictionary<int32_t>();
    // Ids become decimal keys, 1003 as "1003", which is the form PlayerObstacles::Convert parses
    // back.
    for (const auto& [id, count] : owned) (*obstacles->OwnedObstacles)[std::to_string(id)] = count;
    return obstacles;
}

// A request record from the payload; nothing for an empty, null or ill-typed one.
template <class T>
std::shared_ptr<T> ReadRequest(const std::string& payload) {
    auto read = json::Read<T>(payload);
    if (!read) return nullptr;
    return *read;
}
}  // namespace

// The state shared by the procedures. The database and the clock are held by reference and must
// outlive the module; the content is shared and cannot change through this pointer.
struct GameModule::Procedures {
    Database& database;
    GameStore store;
    ServerClock& clock;
    std::shared_ptr<const GameContent> content;
    std::string storeKey;

    const GameConfig& Config() const { return content->Config(); }

    // Adds one resource to the profile and map in memory only; the caller must write both back.
    // Coins and gems stop at INT32_MAX. Ids that are neither coin, gem nor above 1000, such as XP,
    // change nothing.
    void AddResource(ProfileRecord& profile, std::map<int, int>& owned, const Resource& r,
                     bool& obstaclesChanged) {
        int id = static_cast<int>(r.Id);
        if (r.Id == ResourceId::Coin)
            profile.coin = std::min<int64_t>(INT32_MAX, profile.coin + r.Amount);
        else if (r.Id == ResourceId::Gem)
            profile.gem = std::min<int64_t>(INT32_MAX, profile.gem + r.Amount);
        else if (id > 1000) {
            // A negative stored count is treated as 0 before adding: -1 plus 2 gives 2, not 1.
            owned[id] = std::max(0, owned[id]) + r.Amount;
            obstaclesChanged = true;
        }
    }

    // Creates the profile on a player's first sign-in and refreshes it on later ones. NewUser
    // tells the client which of the two happened.
    RpcResult SignIn(const RpcContext& c, const std::string& payload) {
        auto request = ReadRequest<SignInRequest>(payload);
        if (!request || !request->ClientVersion || !request->Language ||
            request->ClientVersion->size() > kTextFieldLimit || request->Language->size() > kTextFieldLimit)
            return Refuse(ResponseCode::BadRequest, "a sign-in names the client version and language");
        const char* storeName =
            request->ClientStore == ClientStore::CAFE_BAZAAR ? "CAFE_BAZAAR" : "GOOGLE_PLAY";
        int64_t now = clock.NowSeconds();
        bool created = false;
        // The lookup and the insert or update that depends on it share one transaction.
        Transaction transaction(database);
        auto existing = store.FindProfile(c.userId);
        if (!existing) {
            // The initializer is positional, so it must follow the field order of ProfileRecord.
            ProfileRecord profile{
                c.userId, c.username,        0, 0, 0, 1, now, now, now, storeName, *request->ClientVersion,
                0,        *request->Language};
            std::map<int, int> owned;
            bool obstacles = false;
            // The starting resources are added before the insert, so the new row already holds its
            // coins and gems. The changed flag is not needed here: the map starts empty and is
            // written out whole below.
            for (const auto& r : content->NewPlayerResources()) AddResource(profile, owned, r, obstacles);
            store.InsertProfile(profile);
            for (const auto& [id, count] : owned) store.SetObstacle(c.userId, id, count);
            created = true;
        } else {
            // A returning player keeps name, balances, level and idle claim time; only the last
            // visit and the client's details change.
            existing->lastOnline = now;
            existing->clientStore = storeName;
            existing->clientVersion = *request->ClientVersion;
            existing->language = *request->Language;
            store.UpdateProfile(*existing);
        }
        transaction.Commit();
        auto response = std::make_shared<SignInResponse>();
        response->NewUser = created;
        response->ConfigVersion = content->ConfigVersion();
        response->LocalizationVersion = content->LocalizationVersion();
        return Answer(ResponseCode::Ok, response);
    }

    RpcResult GetProfile(const RpcContext& c) {
        auto profile = store.FindProfile(c.userId);
        if (!profile) return Refuse(ResponseCode::ProfileNotFound, "sign in first");
        return Answer(ResponseCode::Ok, ToWire(*profile));
    }

    RpcResult GetObstacles(const RpcContext& c) {
        // The profile is looked up only to tell a player who never signed in from one who owns
        // nothing; the latter gets an empty dictionary.
        if (!store.FindProfile(c.userId)) return Refuse(ResponseCode::ProfileNotFound, "sign in first");
        return Answer(ResponseCode::Ok, ToWire(store.Obstacles(c.userId)));
    }

    // Pays the idle coins earned since the last claim and answers the profile. Claiming too early
    // is no error: the answer is Ok with the profile as it was.
    RpcResult ClaimIdleCoins(const RpcContext& c) {
        Transaction transaction(database);
        auto profile = store.FindProfile(c.userId);
        if (!profile) return Refuse(ResponseCode::ProfileNotFound, "sign in first");
        int64_t owned = 0;
        // Negative counts add 0, so they cannot lower the total that selects the income rate.
        for (const auto& [id, count] : store.Obstacles(c.userId)) owned += std::max(0, count);
        int64_t now = clock.NowSeconds();
        int64_t elapsed = now - profile->lastIdleCoinClaim;
        auto income = rules::CalculateIncome(Config(), owned, elapsed);
        // When nothing is earned the claim time is left alone. Moving it would restart the wait,
        // and a player who asks often would never complete a period.
        if (income.coin > 0) {
            // The part of a period not yet paid carries over; idle time beyond the cap is spent.
            int64_t cap = Config().General->IdleCoinMaxDuration;
            // With a period of 60 and a cap of 600, 150 idle seconds pay for 120 and carry 30, so
            // the claim time becomes now - 30. After 700 seconds the carry is 0 and the claim time
            // becomes now. General cannot be null here, because CalculateIncome earns nothing
            // without it.
            int64_t carry = elapsed <= cap ? elapsed - income.paidSeconds : 0;
            profile->coin = std::min<int64_t>(INT32_MAX, profile->coin + income.coin);
            profile->lastIdleCoinClaim = now - carry;
            // The amount of this claim, not a running total.
            profile->idleCoinCount = income.coin;
            profile->lastOnline = now;
            store.UpdateProfile(*profile);
            store.RecordIdleClaim(c.userId, now, income.coin);
        }
        transaction.Commit();
        return Answer(ResponseCode::Ok, ToWire(*profile));
    }

    // Sells one copy of an obstacle for gems and answers all the player's counts. The request
    // names only the id; the price is worked out here from the configuration and the stored
    // copies.
    RpcResult BuyObstacle(const RpcContext& c, const std::string& payload) {
        auto request = ReadRequest<BuyObstacleRequest>(payload);
        if (!request) return Refuse(ResponseCode::BadRequest, "expected an obstacle id");
        const ObstacleShopConfig* obstacle = rules::FindObstacle(Config(), request->ObstacleId);
        if (!obstacle) return Refuse(ResponseCode::BadRequest, "no such obstacle on sale");
        Transaction transaction(database);
        auto profile = store.FindProfile(c.userId);
        if (!profile) return Refuse(ResponseCode::ProfileNotFound, "sign in first");
        auto owned = store.Obstacles(c.userId);
        auto entry = owned.find(obstacle->Id);
        // A stored entry of 0 or more unlocks the obstacle whatever the level. With no entry, or a
        // negative one, the player must have reached the unlock level.
        bool unlocked = (entry != owned.end() && entry->second >= 0) ||
                        profile->level >= rules::UnlockLevel(Config(), obstacle->Id);
        if (!unlocked) return Refuse(ResponseCode::BadRequest, "this obstacle is still locked");
        // A negative entry counts as no copies, so the first purchase has the base price and
        // stores 1.
        int copies = entry == owned.end() ? 0 : std::max(0, entry->second);
        int32_t price = rules::ObstaclePrice(*obstacle, copies);
        // A balance equal to the price is enough and leaves 0 gems.
        if (profile->gem < price) return Refuse(ResponseCode::NotEnoughGem, "not enough gems");
        profile->gem -= price;
        // Keeps the local map in step with the row written below, so the answer needs no second
        // read.
        owned[obstacle->Id] = copies + 1;
        store.UpdateProfile(*profile);
        store.SetObstacle(c.userId, obstacle->Id, copies + 1);
        transaction.Commit();
        return Answer(ResponseCode::Ok, ToWire(owned));
    }

    // Answers the player's own saved map. A player without one gets NotFound, whether signed in or
    // not.
    RpcResult GetGameMap(const RpcContext& c) {
        auto map = store.FindMap(c.userId);
        if (!map) return Refuse(ResponseCode::NotFound, "no map yet");
        auto wire = std::make_shared<PlayerGameMap>();
        wire->Obstacles =
            json::MakeList<int32_t>(std::vector<int32_t>(map->obstacles.begin(), map->obstacles.end()));
        wire->PositiveScore = Clamp32(map->positiveScore);
        wire->NegativeScore = Clamp32(map->negativeScore);
        wire->PlayedCount = Clamp32(map->playedCount);
        wire->CreatorId = c.userId;
        // CreatorLastOnline stays 0 when there is no profile.
        if (auto profile = store.FindProfile(c.userId)) wire->CreatorLastOnline = profile->lastOnline;
        return Answer(ResponseCode::Ok, wire);
    }

    // Saves the player's map, replacing an earlier one, if it is valid and the player owns enough
    // copies of each obstacle in it. Saving uses up no copies: the owned counts are only read.
    RpcResult UpsertGameMap(const RpcContext& c, const std::string& payload) {
        auto request = ReadRequest<UpdateGameMapRequest>(payload);
        if (!request || !request->Obstacles || !rules::IsValidMap(Config(), *request->Obstacles))
            return Refuse(ResponseCode::BadRequest, "a map is " + std::to_string(rules::MapLength(Config())) +
                                                        " valid obstacle indices");
        std::map<int, int> needed;
        // Counts the copies needed per id: the map 2, 2, 5, 7, 2 needs three of 1001 and one each
        // of 1004 and 1006. IsValidMap has already passed, so ObstacleIndexToId does not reach its
        // fallback to the last obstacle.
        for (int32_t index : *request->Obstacles) ++needed[rules::ObstacleIndexToId(index)];
        Transaction transaction(database);
        if (!store.FindProfile(c.userId)) return Refuse(ResponseCode::ProfileNotFound, "sign in first");
        auto owned = store.Obstacles(c.userId);
        for (const auto& [id, count] : needed) {
            auto it = owned.find(id);
            if (it == owned.end() || it->second < count)
                return Refuse(ResponseCode::BadRequest, "the map uses obstacles the player does not own");
        }
        std::vector<int> obstacles(request->Obstacles->begin(), request->Obstacles->end());
        store.UpsertMap(c.userId, obstacles, clock.NowSeconds());
        transaction.Commit();
        auto response = std::make_shared<UpdateGameMapResponse>();
        response->Obstacles =
            json::MakeList<int32_t>(std::vector<int32_t>(obstacles.begin(), obstacles.end()));
        return Answer(ResponseCode::Ok, response);
    }

    // Grants the contents of a shop pack for a store receipt. The receipt must verify, belong to
    // the calling player and name an active pack; its transaction id then decides between a first
    // grant and a repeat.
    RpcResult ValidatePurchase(const RpcContext& c, const std::string& payload) {
        // The record for refusals, with Ok left false and no rewards.
        auto refused = std::make_shared<ValidatePurchaseResponse>();
        auto request = ReadRequest<ValidatePurchaseRequest>(payload);
        if (!request || !request->Receipt)
            return Answer(ResponseCode::BadRequest, refused, "expected a receipt");
        // The receipt itself is a secret of the purchase: it never reaches the log.
        auto receipt = StoreReceipt::Verify(*request->Receipt, storeKey);
        if (!receipt) {
            Log::Warning("purchase refused for {}: the receipt does not verify", c.userId);
            return Answer(ResponseCode::BadRequest, refused, "the receipt does not verify");
        }
        if (receipt->userId != c.userId) {
            Log::Warning("purchase refused for {}: the receipt belongs to another player", c.userId);
            return Answer(ResponseCode::BadRequest, refused, "the receipt belongs to another player");
        }
        // The pack comes from the verified receipt; the request has no product field of its own.
        const ShopConfig* product = rules::FindProduct(Config(), receipt->productId);
        if (!product || !product->Active) return Answer(ResponseCode::BadRequest, refused, "no such product");

        Transaction transaction(database);
        // This lookup and the InsertPurchase below belong in the same transaction, because the
        // grant depends on the id not being recorded yet.
        if (auto earlier = store.FindPurchase(receipt->transactionId)) {
            // Granted once: a repeat answers the same rewards and grants nothing.
            if (earlier->userId != c.userId)
                return Answer(ResponseCode::BadRequest, refused, "already redeemed");
            // The stored text is the answer written at the first grant, so a repeat shows what was
            // given then, even if the pack's contents have changed since.
            auto again = json::Read<ValidatePurchaseResponse>(earlier->rewards);
            if (!again || !*again)
                return Answer(ResponseCode::BadRequest, refused, "unreadable earlier purchase");
            return Answer(ResponseCode::Ok, std::shared_ptr<ValidatePurchaseResponse>(*again));
        }
        auto profile = store.FindProfile(c.userId);
        if (!profile) return Refuse(ResponseCode::ProfileNotFound, "sign in first");
        auto owned = store.Obstacles(c.userId);
        bool obstaclesChanged = false;
        // A pack without resources grants nothing, yet is still recorded and answered with an
        // empty reward list.
        if (product->Resources)
            for (const auto& r : *product->Resources) AddResource(*profile, owned, r, obstaclesChanged);
        auto granted = std::make_shared<ValidatePurchaseResponse>();
        granted->Ok = true;
        granted->Rewards =
            json::MakeList<Resource>(product->Resources ? *product->Resources : std::vector<Resource>{});
        store.UpdateProfile(*profile);
        // SetObstacle gets the new total, not the amount added, so counts that did not change are
        // written again with the same value.
        if (obstaclesChanged)
            for (const auto& [id, count] : owned) store.SetObstacle(c.userId, id, count);
        // Recorded in the transaction that also holds the balances: a grant without its record
        // could be claimed again, and a record without its grant would cost the player the
        // rewards.
        store.InsertPurchase(
            PurchaseRecord{receipt->transactionId, c.userId, receipt->productId,
                           request->Store == ClientStore::CAFE_BAZAAR ? "CAFE_BAZAAR" : "GOOGLE_PLAY",
                           json::Write(*granted), clock.NowSeconds()});
        transaction.Commit();
        // Logged after the commit, so the line stands for a grant that was stored.
        Log::Info("purchase of {} granted to {}", receipt->productId, c.userId);
        return Answer(ResponseCode::Ok, granted);
    }
};

// The braces fill Procedures in its field order; the store works on the same database that the
// transactions are opened on.
GameModule::GameModule(Database& database, ServerClock& clock, std::shared_ptr<const GameContent> content,
                       std::string storeKey)
    : _procedures(std::make_unique<Procedures>(
          Procedures{database, GameStore(database), clock, std::move(content), std::move(storeKey)})) {}

// Defined here because the unique_ptr can only delete Procedures where that type is complete.
GameModule::~GameModule() = default;

// The handlers capture a plain pointer to the procedures, so the module must live as long as the
// registry may call them.
void GameModule::Register(RpcRegistry& rpcs) {
    Procedures* p = _procedures.get();
    // Every procedure acts for the session's player; a server-to-server call has none.
    auto forPlayer = [](auto body) {
        // The returned handler holds its own copy of body, since the parameter is gone once
        // forPlayer returns.
        return [body](const RpcContext& c, const std::string& payload) -> RpcResult {
            if (c.userId.empty()) return RpcResult::Fail(3, "this procedure needs a player's session");
            return body(c, payload);
        };
    };
    rpcs.Register(Rpc::SignIn,
                  forPlayer([p](const RpcContext& c, const std::string& s) { return p->SignIn(c, s); }));
    rpcs.Register(Rpc::GetPlayerProfile,
                  forPlayer([p](const RpcContext& c, const std::string&) { return p->GetProfile(c); }));
    rpcs.Register(Rpc::GetPlayerObstacles,
                  forPlayer([p](const RpcContext& c, const std::string&) { return p->GetObstacles(c); }));
    rpcs.Register(Rpc::ClaimIdleCoins,
                  forPlayer([p](const RpcContext& c, const std::string&) { return p->ClaimIdleCoins(c); }));
    rpcs.Register(Rpc::BuyObstacle,
                  forPlayer([p](const RpcContext& c, const std::string& s) { return p->BuyObstacle(c, s); }));
    rpcs.Register(Rpc::GetGameMap,
                  forPlayer([p](const RpcContext& c, const std::string&) { return p->GetGameMap(c); }));
    rpcs.Register(Rpc::UpdateGameMap, forPlayer([p](const RpcContext& c, const std::string& s) {
                      return p->UpsertGameMap(c, s);
                  }));
    rpcs.Register(Rpc::ValidatePurchase, forPlayer([p](const RpcContext& c, const std::string& s) {
                      return p->ValidatePurchase(c, s);
                  }));
    // Needs a session but no profile, so a player can fetch the configuration before signing in.
    rpcs.Register(Rpc::GetGameConfig, forPlayer([p](const RpcContext&, const std::string&) {
                      return AnswerText(p->content->ConfigText());
                  }));
    rpcs.Register(Rpc::GetLocalization, forPlayer([p](const RpcContext&, const std::string&) {
                      return AnswerText(p->content->LocalizationText());
                  }));
}
