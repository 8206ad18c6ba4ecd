/*
 * Checks the JSON records that client and server exchange: the names and order of their fields,
 * the exact text written, and what reading makes of partial, odd or damaged text. Filler puts a
 * value into each field of a record, and ExpectRoundTrip writes that record, reads it and writes
 * it again, comparing the two texts. The later tests read or write hand-typed JSON, because a
 * round trip alone cannot notice a change that writing and reading share.
 */
#include <gtest/gtest.h>

#include <boost/mp11/algorithm.hpp>
#include <string>
#include <vector>

#include "engine/json/Json.hpp"
#include "protocol/Records.hpp"

namespace {
// Sets every field of a record to a value other than its default, so a round trip shows each
// field travels.
struct Filler {
    // Shared by the whole recursion, so integers, strings and map keys get different numbers and a
    // value that lands in the wrong field shows in the text. It starts at 1 to keep the first
    // integer off 0.
    int next = 1;

    // Chooses a branch by type at compile time and calls itself for what lies inside. Whatever
    // matches no earlier branch is taken as a record with described fields, so a new kind of field
    // needs its own branch. A record that held itself through a pointer would recurse without end,
    // because each pointer is given an object.
    template <class T>
    void Fill(T& value) {
        using namespace json::detail;
        if constexpr (std::is_same_v<T, bool>) {
            value = true;
        } else if constexpr (std::is_enum_v<T>) {
            // Each enumerator is assigned in turn and the last one stays, which differs from the
            // default as long as the default is not the last.
            boost::mp11::mp_for_each<boost::describe::describe_enumerators<T>>(
                [&](auto e) { value = e.value; });
        } else if constexpr (IsInteger<T>) {
            value = static_cast<T>(next++);
        } else if constexpr (std::is_same_v<T, std::string>) {
            // The inner quotes make the writer escape: with next at 3 the value is s3 "q", which
            // JSON has to carry with a backslash before both quotes.
            value = "s" + std::to_string(next++) + " \"q\"";
        } else if constexpr (IsOptional<T>::value || IsSharedPtr<T>::value) {
            // Both kinds start out empty, so each gets a default object before it is dereferenced
            // and filled.
            if constexpr (IsOptional<T>::value)
                value.emplace();
            else
                value = std::make_shared<typename T::element_type>();
            Fill(*value);
        } else if constexpr (IsVector<T>::value) {
            // Two items show that order and separators survive: with next at 5, a list of integers
            // becomes 5, 6.
            value.resize(2);
            for (auto& item : value) Fill(item);
        } else if constexpr (IsStringMap<T>::value) {
            // The key takes its number before the value does: with next at 7, a map of integers
            // gets k7 with the value 8.
            Fill(value["k" + std::to_string(next++)]);
        } else {
            boost::mp11::mp_for_each<Fields<T>>([&](auto field) { Fill(value.*field.pointer); });
        }
    }
};

// Gives the names in the order the fields are described, which is also the order in which Filler
// numbers them.
template <class T>
std::vector<std::string> FieldNames() {
    std::vector<std::string> names;
    boost::mp11::mp_for_each<json::detail::Fields<T>>([&](auto field) { names.push_back(field.name); });
    return names;
}

// A failed ASSERT leaves only this helper, so the test that calls it still goes on to the next
// record.
template <class T>
void ExpectRoundTrip(const char* name, const std::vector<std::string>& keys) {
    EXPECT_EQ(FieldNames<T>(), keys) << name;
    T filled;
    // A new Filler for each record restarts the numbers at 1, so one record's text does not depend
    // on those checked before it.
    Filler().Fill(filled);
    std::string text = json::Write(filled);
    // The result has two layers: whether reading succeeded, and a record that may still be absent
    // after success. Both are checked before the double dereference below.
    auto back = json::Read<T>(text);
    ASSERT_TRUE(back.Ok()) << name << ": " << back.Error();
    ASSERT_TRUE(*back) << name;
    // Comparing texts spares the records an equality operator, and a field lost in reading shows
    // up as missing or default in the second text.
    EXPECT_EQ(json::Write(**back), text) << name;
    // A record with every field null or default writes only its value fields and reads back.
    auto empty = json::Read<T>(json::Write(T{}));
    ASSERT_TRUE(empty.Ok() && *empty) << name;
    EXPECT_EQ(json::Write(**empty), json::Write(T{})) << name;
}
}  // namespace

// The lists are typed by hand, so renaming, reordering, adding or dropping a described field fails
// here until its list is changed too. A new record is covered only once it gets a line of its own.
TEST(Records, EveryRecordHasItsFieldsInOrderAndRoundTrips) {
    ExpectRoundTrip<Resource>("Resource", {"Id", "Amount"});
    // The payload type is a template parameter, so two kinds are tried: a record, which Filler
    // enters field by field, and plain text, which it fills directly.
    ExpectRoundTrip<Response<SignInResponse>>("Response", {"Data", "StatusCode", "Message"});
    ExpectRoundTrip<Response<std::string>>("Response<string>", {"Data", "StatusCode", "Message"});
    ExpectRoundTrip<SignInRequest>("SignInRequest", {"ClientStore", "ClientVersion", "Language"});
    ExpectRoundTrip<SignInResponse>("SignInResponse", {"NewUser", "ConfigVersion", "LocalizationVersion"});
    ExpectRoundTrip<ProfileLevel>("ProfileLevel", {"XP", "Level"});
    ExpectRoundTrip<PlayerProfile>(
        "PlayerProfile", {"Name", "Coin", "Gem", "Level", "SignUpDate", "LastOnline", "LastIdleCoinClaim",
                          "ClientStore", "ClientVersion", "IdleCoinCount", "Language"});
    ExpectRoundTrip<PlayerGameMap>("PlayerGameMap", {"Obstacles", "PositiveScore", "NegativeScore",
                                                     "PlayedCount", "CreatorId", "CreatorLastOnline"});
    ExpectRoundTrip<PlayerObstacles>("PlayerObstacles", {"OwnedObstacles"});
    ExpectRoundTrip<BuyObstacleRequest>("BuyObstacleRequest", {"ObstacleId"});
    ExpectRoundTrip<UpdateGameMapRequest>("UpdateGameMapRequest", {"Obstacles"});
    ExpectRoundTrip<UpdateGameMapResponse>("UpdateGameMapResponse", {"Obstacles"});
    ExpectRoundTrip<ValidatePurchaseRequest>("ValidatePurchaseRequest", {"Store", "Receipt"});
    ExpectRoundTrip<ValidatePurchaseResponse>("ValidatePurchaseResponse", {"Ok", "Rewards"});
    ExpectRoundTrip<FindMatchResponse>("FindMatchResponse", {"MatchId"});
    ExpectRoundTrip<GameConfig>(
        "GameConfig", {"General", "MatchRewards", "PlayerLevels", "CoinGenerationRates", "Notifications",
                       "Shop", "ObstacleShop"});
    ExpectRoundTrip<GeneralConfig>(
        "GeneralConfig",
        {"Version", "MaxVersion", "MinVersion", "ValidObstacles", "MapLength", "MatchCost",
         "LevelEditorUnlocksAt", "MatchPhasePreparationLength", "MatchPhaseStartLength",
         "MatchPhaseGameLength", "BotUserIds", "IdleCoinPeriodInSeconds", "IdleCoinMaxDuration"});
    ExpectRoundTrip<MatchReward>("MatchReward", {"Rank", "XpReward", "GemReward", "CoinReward"});
    ExpectRoundTrip<PlayerLevel>("PlayerLevel", {"Level", "XpToNextLevel", "Resources"});
    ExpectRoundTrip<CoinGenerationRate>("CoinGenerationRate",
                                        {"OwnedObstacle", "IdleGenerate", "CoinPerPlay"});
    ExpectRoundTrip<NotificationConfig>("NotificationConfig",
                                        {"Type", "Title", "Subtitle", "Body", "MinLevel", "Enabled"});
    ExpectRoundTrip<ShopConfig>("ShopConfig", {"ProductId", "Name", "Type", "Price", "Discount", "Active",
                                               "Flag", "Icon", "Resources"});
    ExpectRoundTrip<ObstacleShopConfig>("ObstacleShopConfig",
                                        {"Name", "Id", "Gem", "Discount", "InflationRate", "Active"});
    ExpectRoundTrip<MatchStartMessage>("MatchStartMessage", {"Map", "Players"});
    ExpectRoundTrip<MatchMap>("MatchMap", {"Obstacles", "CreatorName"});
    ExpectRoundTrip<MatchPresenceProfile>("MatchPresenceProfile",
                                          {"Profile", "Bot", "State", "Ready", "FinishTime", "Rank"});
    ExpectRoundTrip<MatchUserProfile>("MatchUserProfile", {"UserId", "Name", "Index"});
    ExpectRoundTrip<MatchFinishMessage>("MatchFinishMessage", {"Player", "Round"});
    ExpectRoundTrip<MatchEndMessage>("MatchEndMessage", {"Results", "Round"});
    ExpectRoundTrip<MatchEndResult>("MatchEndResult", {"Player", "Rewards"});
    ExpectRoundTrip<ClientReadyMessage>("ClientReadyMessage", {"UserId", "Index"});
    ExpectRoundTrip<ClientFinishMessage>("ClientFinishMessage", {"UserId", "Time"});
    ExpectRoundTrip<Localization>("Localization", {"Version", "Content"});
    ExpectRoundTrip<IAPReceipt>("IAPReceipt", {"Store", "TransactionID", "Payload"});
}

TEST(Records, WritesTheSignInRequestAndAFinishReportByteForByte) {
    SignInRequest signIn;
    signIn.ClientVersion = "1.2.3";
    signIn.Language = "en";
    // ClientStore is not set above, so this also pins its default and shows that an enum is
    // written by name.
    EXPECT_EQ(json::Write(signIn),
              R"({"ClientStore":"GOOGLE_PLAY","ClientVersion":"1.2.3","Language":"en"})");
    // An optional field without a value is left out altogether, not written as null.
    signIn.Language.reset();
    EXPECT_EQ(json::Write(signIn), R"({"ClientStore":"GOOGLE_PLAY","ClientVersion":"1.2.3"})");

    ClientFinishMessage finish;
    finish.UserId = "5b1c2d3e-0000-4000-8000-00000000abcd";
    finish.Time = 83417;
    EXPECT_EQ(json::Write(finish), R"({"UserId":"5b1c2d3e-0000-4000-8000-00000000abcd","Time":83417})");
    // Too large for 32 bits, whose signed limit is 2147483647: the time has to be held in 64 bits
    // and written as plain digits, without an exponent.
    finish.Time = 9000000000000LL;
    EXPECT_EQ(json::Write(finish),
              R"({"UserId":"5b1c2d3e-0000-4000-8000-00000000abcd","Time":9000000000000})");

    ValidatePurchaseRequest purchase;
    // The receipt is JSON text itself, and it must travel as one string with its quotes escaped,
    // not as a nested object.
    purchase.Receipt = "{\"token\":\"a\"}";
    EXPECT_EQ(json::Write(purchase), R"({"Store":"GOOGLE_PLAY","Receipt":"{\"token\":\"a\"}"})");
}

TEST(Records, ResponsesReadStatusNamesNumbersAndTextPayloads) {
    struct Case {
        const char* body;
        ResponseCode code;
        bool hasData;
    };
    // A status reads the same from its name, its number or its number in quotes: all of the first
    // three give NotEnoughGem. A Data that is absent or null leaves the payload empty, and an
    // unknown key such as Extra is skipped together with its value.
    for (const Case& c :
         {Case{R"({"StatusCode":"NotEnoughGem"})", ResponseCode::NotEnoughGem, false},
          Case{R"({"StatusCode":-203})", ResponseCode::NotEnoughGem, false},
          Case{R"({"StatusCode":"-203"})", ResponseCode::NotEnoughGem, false},
          Case{R"({"StatusCode":"Ok","Data":{"ConfigVersion":4},"Extra":[1]})", ResponseCode::Ok, true},
          Case{R"({"Data":null,"StatusCode":0,"Message":"m"})", ResponseCode::Ok, false}}) {
        auto response = json::Read<Response<SignInResponse>>(c.body);
        ASSERT_TRUE(response.Ok() && *response) << c.body << " " << response.Error();
        EXPECT_EQ((*response)->StatusCode, c.code) << c.body;
        EXPECT_EQ(bool((*response)->Data), c.hasData) << c.body;
    }
    // Empty text is no error but gives no record, so a caller has to test the record as well as
    // Ok.
    auto empty = json::Read<Response<SignInResponse>>("");
    ASSERT_TRUE(empty.Ok());
    EXPECT_FALSE(*empty);

    // An error starts with the path to the field, through nested records as in Data.NewUser, and
    // quotes the value that did not fit.
    auto wrong = json::Read<Response<SignInResponse>>(R"({"StatusCode":"Fine"})");
    EXPECT_EQ(wrong.Error(), "StatusCode: unknown name \"Fine\"");
    auto badPayload = json::Read<Response<SignInResponse>>(R"({"Data":{"NewUser":"yes"}})");
    EXPECT_EQ(badPayload.Error(), "Data.NewUser: expected true or false, got a string \"yes\"");

    // A text payload is unescaped once and not parsed further, so the JSON inside it comes out as
    // a string that still has to be read.
    auto text = json::Read<Response<std::string>>(R"({"Data":"{\"Version\":3}","StatusCode":0})");
    ASSERT_TRUE(text.Ok() && *text);
    EXPECT_EQ((*text)->Data, R"({"Version":3})");
}

TEST(Records, OwnedObstaclesConvertKeepingOnlyDecimalKeys) {
    auto read = json::Read<PlayerObstacles>(R"({"OwnedObstacles":{"1003":2,"x":1}})");
    ASSERT_TRUE(read.Ok() && *read) << read.Error();
    ObstacleCounts counts = (*read)->Convert();
    ASSERT_TRUE(counts);
    EXPECT_EQ(*counts, (ObstacleCountMap{{1003, 2}}));

    PlayerObstacles keys;
    // Each value numbers its row, so a wrongly kept key can be told from the result. A minus sign
    // and the largest 32-bit number are kept. A plus sign, a leading space, an exponent, an empty
    // key, trailing letters and 2147483648, one past the limit, are dropped without failing the
    // rest.
    keys.OwnedObstacles = json::MakeDictionary<int32_t>({{"1001", 1},
                                                         {"-7", 2},
                                                         {"+5", 3},
                                                         {" 6", 4},
                                                         {"1e3", 5},
                                                         {"", 6},
                                                         {"2147483647", 7},
                                                         {"2147483648", 8},
                                                         {"12a", 9}});
    EXPECT_EQ(*keys.Convert(), (ObstacleCountMap{{-7, 2}, {1001, 1}, {2147483647, 7}}));

    // No dictionary converts to nothing, while an empty one converts to an empty map, so a caller
    // can tell the two apart and must check before dereferencing.
    EXPECT_FALSE(PlayerObstacles{}.Convert());
    PlayerObstacles none;
    none.OwnedObstacles = json::MakeDictionary<int32_t>();
    ASSERT_TRUE(none.Convert());
    EXPECT_TRUE(none.Convert()->empty());
}

TEST(Records, MatchMessagesReadTheServersPayloads) {
    // The second player leaves out most of its fields, which must not fail the message.
    auto start = json::Read<MatchStartMessage>(
        R"({"Map":{"Obstacles":[2,5,7,12,3],"CreatorName":"Ana"},"Players":[)"
        R"({"Profile":{"UserId":"u1","Name":"Ana","Index":0},"Bot":false,"State":"joined","Ready":true,"FinishTime":0,"Rank":0},)"
        R"({"Profile":{"UserId":"b1"},"Bot":true,"State":"joined"}]})");
    ASSERT_TRUE(start.Ok() && *start) << start.Error();
    EXPECT_EQ(*(*start)->Map->Obstacles, (std::vector<int32_t>{2, 5, 7, 12, 3}));
    ASSERT_EQ((*start)->Players->size(), 2u);
    EXPECT_TRUE((*(*start)->Players)[1].Bot);
    EXPECT_EQ((*(*start)->Players)[1].Profile->UserId, "b1");

    // A reward's Id may be a name or a number, even within one list: the 3 here has to read as XP.
    auto end = json::Read<MatchEndMessage>(
        R"({"Results":[{"Player":{"Profile":{"UserId":"u1"},"Rank":1,"FinishTime":61234,"State":"joined"},)"
        R"("Rewards":[{"Id":"Coin","Amount":200},{"Id":3,"Amount":120}]}],"Round":2})");
    ASSERT_TRUE(end.Ok() && *end) << end.Error();
    const MatchEndResult& result = (*(*end)->Results)[0];
    EXPECT_EQ(result.Player->FinishTime, 61234);
    EXPECT_EQ((*result.Rewards)[1], (Resource{ResourceId::XP, 120}));
    EXPECT_EQ(static_cast<int>(MatchOpCode::ClientFinishOpCode), 102);
}

TEST(Records, DamagedMessagesFailCleanly) {
    const std::string text =
        R"({"Map":{"Obstacles":[2,5,7,12,3],"CreatorName":"Ana \"A\" \u00e9"},"Players":[)"
        R"({"Profile":{"UserId":"u1","Name":"Ana","Index":0},"Bot":false,"State":"joined","Ready":true,"FinishTime":-1,"Rank":0}]})";
    ASSERT_TRUE(json::Read<MatchStartMessage>(text).Ok());
    // Starts at 1, since empty text counts as a successful read. Each cut lacks at least the last
    // brace, so none of them may pass as complete.
    for (size_t length = 1; length < text.size(); ++length) {
        auto cut = json::Read<MatchStartMessage>(std::string_view(text).substr(0, length));
        EXPECT_FALSE(cut.Ok()) << length;
        EXPECT_FALSE(cut.Error().empty()) << length;
    }
    // Any byte replaced by any of these either still reads or fails with a reason; never worse.
    for (size_t at = 0; at < text.size(); ++at) {
        // Some replacements leave valid JSON: the 5 among the obstacles may become 1, but not x.
        // The byte 0xFF never occurs in UTF-8, and a zero byte would end the text early for a
        // reader that does not go by its length.
        for (char replacement : {'"', '}', ']', '1', '-', 'x', '\\', '\xFF', '\0'}) {
            std::string damaged = text;
            damaged[at] = replacement;
            auto result = json::Read<MatchStartMessage>(damaged);
            EXPECT_TRUE(result.Ok() || !result.Error().empty()) << at << " " << int(replacement);
        }
    }
}
