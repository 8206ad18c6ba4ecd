/*
 * Calls the game server's procedures as a client would and compares status codes, answer fields
 * and stored balances with fixed numbers. Each test logs in device ids of its own, and a signed-in
 * new player starts with 500 coins and 60 gems. Changes are often read back through a second
 * procedure rather than believed from the answer that made them. Time moves only when a test calls
 * server->Advance, so timestamps and idle income can be checked exactly. The expected numbers
 * follow the starter profile, prices and rewards the server runs with and have to change along
 * with them.
 */
#include "ContractFixture.hpp"
#include "base/Files.hpp"

namespace {
class Procedures : public ContractFixture {};
RACER_CONTRACT_SUITE(Procedures);

// Returns the version as an int so that versions compare as numbers: 10 is above 9, while as text
// it would sort below. std::stoi throws when the field does not start with a number, so a
// malformed version fails the test instead of counting as 0.
int BuiltInVersion(const char* file, std::initializer_list<const char*> path) {
    std::string text = ReadFile(std::string(RACER_SOURCE_ASSETS_DIR) + "/resources/" + file).value_or("");
    return std::stoi(JsonField(text, path));
}
}  // namespace

TEST_P(Procedures, SignInCreatesTheProfileOnceAndReportsNewerContent) {
    // The false holds back the sign-in: the device has a session but no profile yet, so the
    // explicit sign_in below is the one that creates it.
    Player& p = Login("device-1000-abcdef", false);
    EXPECT_EQ(Status(Call(p, "get_player_profile")), "ProfileNotFound");
    std::string first = Call(p, "sign_in", kSignIn);
    EXPECT_EQ(Status(first), "Ok");
    EXPECT_EQ(JsonField(first, {"Data", "NewUser"}), "true");
    int configVersion = static_cast<int>(Number(first, {"Data", "ConfigVersion"}));
    int localizationVersion = static_cast<int>(Number(first, {"Data", "LocalizationVersion"}));
    // Newer than the client's built-in copies, so the client downloads them.
    EXPECT_GT(configVersion, BuiltInVersion("GameConfig.json", {"General", "Version"}));
    EXPECT_GT(localizationVersion, BuiltInVersion("Localization.json", {"Version"}));
    EXPECT_EQ(JsonField(Call(p, "sign_in", kSignIn), {"Data", "NewUser"}), "false");

    std::string config = JsonField(Call(p, "get_config"), {"Data"});
    EXPECT_EQ(Number(config, {"General", "Version"}), configVersion);
    std::string localization = JsonField(Call(p, "get_localization"), {"Data"});
    EXPECT_EQ(Number(localization, {"Version"}), localizationVersion);

    std::string profile = Call(p, "get_player_profile");
    EXPECT_EQ(Number(profile, {"Data", "Coin"}), 500);
    EXPECT_EQ(Number(profile, {"Data", "Gem"}), 60);
    EXPECT_EQ(Number(profile, {"Data", "Level", "Level"}), 1);
    // The profile counts in seconds and the clock in milliseconds, hence the division. The values
    // are equal only because nothing has advanced the clock by the time the profile is created.
    EXPECT_EQ(Number(profile, {"Data", "LastIdleCoinClaim"}), ServerThread::StartMillis / 1000);
    EXPECT_EQ(JsonField(profile, {"Data", "Language"}), "en");
    std::string owned = Call(p, "get_profile_map");
    EXPECT_EQ(JsonField(owned, {"Data", "OwnedObstacles"}), R"({"1001":2,"1002":2,"1003":1})");
}

TEST_P(Procedures, EveryPayloadIsValidated) {
    Player& p = Login("device-1001-abcdef");
    struct Case {
        const char* id;
        const char* payload;
    };
    // The cases try the payload as a whole (empty, an array, broken JSON), then fields that are
    // missing, of the wrong type or out of range; 99999999999 does not fit in 32 bits, for one.
    // Maps come with four and six entries, with the numbers 1 and 13, and with three copies of an
    // obstacle owned twice. Each entry spells out Case because the loop deduces the list's type
    // from them; bare braces would not compile.
    for (const Case& c : {
             Case{"sign_in", ""},
             Case{"sign_in", "[]"},
             Case{"sign_in", "{broken"},
             Case{"sign_in", R"({"ClientStore":"STEAM","ClientVersion":"1","Language":"en"})"},
             Case{"sign_in", R"({"ClientStore":"GOOGLE_PLAY","ClientVersion":5,"Language":"en"})"},
             Case{"sign_in", R"({"ClientStore":"GOOGLE_PLAY","Language":"en"})"},
             Case{"buy_obstacle", ""},
             Case{"buy_obstacle", R"({"ObstacleId":"1001x"})"},
             Case{"buy_obstacle", R"({"ObstacleId":99999999999})"},
             Case{"buy_obstacle", R"({"ObstacleId":7})"},
             Case{"upsert_game_map", ""},
             Case{"upsert_game_map", R"({"Obstacles":[2,2,3,3]})"},
             Case{"upsert_game_map", R"({"Obstacles":[2,2,3,3,4,4]})"},
             Case{"upsert_game_map", R"({"Obstacles":[1,2,2,3,3]})"},
             Case{"upsert_game_map", R"({"Obstacles":[2,2,3,3,13]})"},
             Case{"upsert_game_map", R"({"Obstacles":"2,2,3,3,4"})"},
             Case{"upsert_game_map", R"({"Obstacles":[2,2,2,3,4]})"},
             Case{"validate_purchase", ""},
             Case{"validate_purchase", R"({"Store":"GOOGLE_PLAY"})"},
             Case{"validate_purchase", R"({"Store":"GOOGLE_PLAY","Receipt":42})"},
         }) {
        EXPECT_EQ(Status(Call(p, c.id, c.payload)), "BadRequest") << c.id << " " << c.payload;
    }
    // Nothing of that changed the player.
    EXPECT_EQ(Number(Call(p, "get_player_profile"), {"Data", "Gem"}), 60);
}

TEST_P(Procedures, IdleIncomeFollowsTheServersClock) {
    Player& p = Login("device-1002-abcdef");
    // Five obstacles owned: 35 coins per 600-second period, for at most 14400 seconds.
    struct Step {
        // In seconds, while Advance takes milliseconds. The steps build on each other, since the
        // same player goes through all of them.
        int64_t wait;
        int64_t coinsGranted;
    };
    int64_t coins = 500;
    // Traced: 300 s pays nothing; 1300 s pays two periods and keeps 100; 600 s pays one and keeps
    // none; 100000 s is capped at 14400, which is 24 periods or 840 coins; 599 s pays nothing. The
    // last step also shows that time beyond the cap is dropped: had the odd 400 s of the 100000
    // been kept, 999 s would pay 35.
    for (const Step& s : {Step{300, 0}, Step{1000, 70}, Step{500, 35}, Step{100000, 24 * 35}, Step{599, 0}}) {
        server->Advance(s.wait * 1000);
        std::string answer = Call(p, "claim_idle_coins");
        ASSERT_EQ(Status(answer), "Ok") << answer;
        coins += s.coinsGranted;
        EXPECT_EQ(Number(answer, {"Data", "Coin"}), coins) << "after waiting " << s.wait;
        if (s.coinsGranted > 0) {
            EXPECT_EQ(Number(answer, {"Data", "IdleCoinCount"}), s.coinsGranted);
        }
    }
    // The unpaid part of a period carries over: 300 + 1000 seconds paid two periods and kept 100.
    std::string profile = Call(p, "get_player_profile");
    EXPECT_EQ(Number(profile, {"Data", "Coin"}), coins);
}

TEST_P(Procedures, ObstaclesCostGemsByThePriceRule) {
    Player& p = Login("device-1003-abcdef");
    // The hammer: 10 gems, +15% per copy owned (truncated), 10% off. Two copies owned:
    // 10 → 11 → 12, less 1; five owned: … → 14 → 16, less 1.
    std::vector<int64_t> prices;
    int64_t gems = 60;
    // Buys until the gems run out, taking each price from the drop in the balance. 11 + 12 + 13 +
    // 15 = 51 of 60 gems leaves 9, and the next copy would cost 17: 16 plus 15% is 18.4, cut to
    // 18, less 1. The discount is cut down as well, so 1.8 takes off 1.
    for (;;) {
        std::string answer = Call(p, "buy_obstacle", R"({"ObstacleId":1001})");
        if (Status(answer) != "Ok") {
            EXPECT_EQ(Status(answer), "NotEnoughGem");
            EXPECT_FALSE(JsonHas(answer, {"Data"}));
            break;
        }
        int64_t now = Number(Call(p, "get_player_profile"), {"Data", "Gem"});
        prices.push_back(gems - now);
        gems = now;
        // prices already holds this purchase, so the count reads 3 after the first one: the two
        // starting copies plus one.
        EXPECT_EQ(Number(answer, {"Data", "OwnedObstacles", "1001"}),
                  2 + static_cast<int64_t>(prices.size()));
    }
    EXPECT_EQ(prices, (std::vector<int64_t>{11, 12, 13, 15}));
    EXPECT_EQ(Number(Call(p, "get_player_profile"), {"Data", "Gem"}), gems)
        << "a refused purchase charges nothing";
    // An obstacle that unlocks at a later level cannot be bought yet.
    EXPECT_EQ(Status(Call(p, "buy_obstacle", R"({"ObstacleId":1004})")), "BadRequest");
}

TEST_P(Procedures, TheMapTakesFiveOwnedObstacles) {
    Player& p = Login("device-1004-abcdef");
    EXPECT_EQ(Status(Call(p, "get_game_map")), "NotFound");
    // Map entries are numbered differently from the shop: 2, 3 and 4 stand for obstacles 1001,
    // 1002 and 1003. A new player owns 2, 2 and 1 of them, so this map uses up everything owned,
    // and its order has to come back unchanged.
    std::string saved = Call(p, "upsert_game_map", R"({"Obstacles":[3,2,4,3,2]})");
    ASSERT_EQ(Status(saved), "Ok") << saved;
    EXPECT_EQ(JsonField(saved, {"Data", "Obstacles"}), "[3,2,4,3,2]");
    std::string map = Call(p, "get_game_map");
    EXPECT_EQ(JsonField(map, {"Data", "Obstacles"}), "[3,2,4,3,2]");
    EXPECT_EQ(JsonField(map, {"Data", "CreatorId"}), p.userId);
    // Three copies of an obstacle owned twice is refused, and the stored map stays.
    EXPECT_EQ(Status(Call(p, "upsert_game_map", R"({"Obstacles":[2,2,2,3,3]})")), "BadRequest");
    EXPECT_EQ(JsonField(Call(p, "get_game_map"), {"Data", "Obstacles"}), "[3,2,4,3,2]");
}

TEST_P(Procedures, APurchaseIsGrantedOnce) {
    Player& p = Login("device-1005-abcdef");
    Player& other = Login("device-1006-abcdef");
    std::string request = R"({"Store":"GOOGLE_PLAY","Receipt":")" +
                          Receipt(p.userId, "com.racer.bundle.starter", "txn-1") + "\"}";
    std::string first = Call(p, "validate_purchase", request);
    ASSERT_EQ(Status(first), "Ok") << first;
    EXPECT_EQ(JsonField(first, {"Data", "Ok"}), "true");
    std::string rewards = JsonField(first, {"Data", "Rewards"});
    EXPECT_EQ(rewards,
              R"([{"Id":"Gem","Amount":150},{"Id":"Coin","Amount":3000},{"Id":"Obstacle_4","Amount":2}])");
    // Asks the server afresh on each call, so the same check can follow every attempt. The
    // expected values are 500 + 3000 coins, 60 + 150 gems and 0 + 2 copies of obstacle 1004.
    auto balances = [&] {
        std::string profile = Call(p, "get_player_profile");
        return std::make_tuple(Number(profile, {"Data", "Coin"}), Number(profile, {"Data", "Gem"}),
                               Number(Call(p, "get_profile_map"), {"Data", "OwnedObstacles", "1004"}));
    };
    EXPECT_EQ(balances(), std::make_tuple(3500, 210, 2));
    // A replay answers the same rewards and grants nothing, also after a restart.
    std::string again = Call(p, "validate_purchase", request);
    EXPECT_EQ(Status(again), "Ok");
    EXPECT_EQ(JsonField(again, {"Data", "Rewards"}), rewards);
    // After the restart the replay has to be recognised from stored data, not from the server's
    // memory.
    Restart();
    EXPECT_EQ(JsonField(Call(p, "validate_purchase", request), {"Data", "Ok"}), "true");
    EXPECT_EQ(balances(), std::make_tuple(3500, 210, 2));

    std::string forged = Receipt(p.userId, "com.racer.gems.large", "txn-2");
    // Switching between A and B changes the character whatever it was; writing one fixed letter
    // could leave the receipt as it is.
    forged[forged.size() - 3] = forged[forged.size() - 3] == 'A' ? 'B' : 'A';
    std::string otherKey =
        StoreReceipt{"txn-3", "com.racer.gems.large", p.userId, 0}.Sign("not-the-store-key");
    struct Case {
        const char* what;
        const Player& caller;
        std::string receipt;
    };
    // The second case is signed correctly for other, but p has already used txn-1: a transaction
    // counts once across all players, not once for each. The remaining receipts carry unused
    // transaction ids, so their refusal must have another cause.
    for (const Case& c :
         {Case{"another player's receipt", other, Receipt(p.userId, "com.racer.gems.large", "txn-4")},
          Case{"someone else's transaction", other,
               Receipt(other.userId, "com.racer.bundle.starter", "txn-1")},
          Case{"forged signature", p, forged}, Case{"another key", p, otherKey},
          Case{"not a receipt", p, "hello"},
          Case{"unknown product", p, Receipt(p.userId, "com.racer.free", "txn-5")}}) {
        std::string answer =
            Call(c.caller, "validate_purchase", R"({"Store":"GOOGLE_PLAY","Receipt":")" + c.receipt + "\"}");
        EXPECT_EQ(Status(answer), "BadRequest") << c.what;
        EXPECT_EQ(JsonField(answer, {"Data", "Ok"}), "false")
            << c.what << ": the client drops a refused purchase";
    }
    EXPECT_EQ(balances(), std::make_tuple(3500, 210, 2));
    EXPECT_EQ(Number(Call(other, "get_player_profile"), {"Data", "Gem"}), 60);
}

TEST_P(Procedures, RestartKeepsEverythingAnswered) {
    Player& p = Login("device-1007-abcdef");
    // The purchase has to come first: entry 3 is obstacle 1002, owned twice at the start, and the
    // map below places it three times.
    ASSERT_EQ(Status(Call(p, "buy_obstacle", R"({"ObstacleId":1002})")), "Ok");
    ASSERT_EQ(Status(Call(p, "upsert_game_map", R"({"Obstacles":[3,3,3,2,4]})")), "Ok");
    std::string before = Call(p, "get_player_profile");
    Restart();
    // The data is all there (and on racer-server, which keeps its keys, the old session works).
    EXPECT_EQ(Call(p, "get_player_profile"), before);
    EXPECT_EQ(Number(Call(p, "get_profile_map"), {"Data", "OwnedObstacles", "1002"}), 3);
    EXPECT_EQ(JsonField(Call(p, "get_game_map"), {"Data", "Obstacles"}), "[3,3,3,2,4]");
    // The same device id must lead back to the stored account; a created field in the answer would
    // mean that a new one was made.
    TestHttp http(port);
    EXPECT_FALSE(JsonHas(http.AuthenticateDevice("device-1007-abcdef").body, {"created"}));
}

TEST_P(Procedures, TheWholeServerSeatsPlayersInRaces) {
    Player& p = Login("device-1009-abcdef");
    std::string answer = Call(p, "find_match");
    ASSERT_EQ(Status(answer), "Ok") << answer;
    std::string matchId = JsonField(answer, {"Data", "MatchId"});
    EXPECT_NE(matchId.find('.'), std::string::npos) << matchId;
    EXPECT_EQ(JsonField(Call(p, "find_match"), {"Data", "MatchId"}), matchId);
}

TEST_P(Procedures, ProceduresAnswerOverTheSocketToo) {
    Player& p = Login("device-1008-abcdef");
    auto socket = TestSocket::Open(port, "/ws?token=" + p.token);
    ASSERT_TRUE(socket);
    socket->Send(R"({"cid":"1","rpc":{"id":"get_player_profile"}})");
    std::string reply = *socket->ReceiveWith("rpc");
    EXPECT_EQ(Number(JsonField(reply, {"rpc", "payload"}), {"Data", "Coin"}), 500);
    socket->Send(R"({"cid":"2","rpc":{"id":"no_such_procedure"}})");
    EXPECT_EQ(JsonField(*socket->ReceiveWith("error"), {"error", "code"}), "6");
}

TEST_P(Procedures, AnInvalidSessionIsAnswered401AndProceduresKnowWhoMayCallThem) {
    Player& p = Login("device-1010-abcdef");
    std::string forged = p.token;
    char& c = forged[forged.size() - 6];
    // Always changes the character to a different one, so the token keeps its length but is no
    // longer the one the server issued.
    c = c == 'A' ? 'B' : 'A';
    TestHttp http(port);
    EXPECT_EQ(http.Rpc(forged, "get_player_profile", "").status, 401);
    EXPECT_EQ(http.Rpc("not-a-token", "get_player_profile", "").status, 401);
    HttpResult refusal;
    EXPECT_FALSE(TestSocket::Open(port, "/ws?token=" + forged, {}, &refusal));
    EXPECT_EQ(refusal.status, 401);

    // A player's procedure needs a player; the relays' question is for the servers' key only.
    HttpResult noPlayer = http.Send(
        "POST", std::string("/v2/rpc/get_player_profile?unwrap=true&http_key=") + ContractServer::HttpKey, "",
        {{"Content-Type", "application/json"}});
    // The key is accepted but brings no player along, which makes the request a bad one (400).
    // Below, a valid player calling a servers' procedure gets 403, and a key that does not match
    // gets 401.
    EXPECT_EQ(noPlayer.status, 400) << noPlayer.body;
    HttpResult asPlayer = http.Rpc(p.token, "relay_seat", R"({"MatchId":"x","UserId":")" + p.userId + "\"}");
    EXPECT_EQ(asPlayer.status, 403) << asPlayer.body;
    HttpResult wrongKey = http.Send("POST", "/v2/rpc/relay_seat?unwrap=true&http_key=nope", "{}",
                                    {{"Content-Type", "application/json"}});
    EXPECT_EQ(wrongKey.status, 401) << wrongKey.body;
}
