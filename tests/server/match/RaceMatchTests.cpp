#include "RaceFixture.hpp"

namespace {
class Race : public RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        Start();
    }

    // A seat as a server message shows it.
    struct Seen {
        std::string userId;
        bool bot = false;
        std::string state;
        bool ready = false;
        int64_t finishTime = 0;
        int rank = 0;
        std::map<std::string, int64_t> rewards;
    };
    static Seen Read(const boost::json::object& seat, const boost::json::object* result = nullptr) {
        Seen s;
        s.userId = std::string(seat.at("Profile").at("UserId").as_string());
        auto flag = [&](const char* key) { return seat.contains(key) && seat.at(key).as_bool(); };
        auto number = [&](const char* key) { return seat.contains(key) ? seat.at(key).as_int64() : 0; };
        s.bot = flag("Bot");
        s.state = seat.contains("State") ? std::string(seat.at("State").as_string()) : "";
        s.ready = flag("Ready");
        s.finishTime = number("FinishTime");
        s.rank = static_cast<int>(number("Rank"));
        if (result && result->contains("Rewards"))
            for (const auto& r : result->at("Rewards").as_array())
                s.rewards[std::string(r.at("Id").as_string())] = r.at("Amount").as_int64();
        return s;
    }
    static std::vector<Seen> Players(const std::string& payload) {
        std::vector<Seen> out;
        boost::json::value v = boost::json::parse(payload);
        for (const auto& p : v.at("Players").as_array()) out.push_back(Read(p.as_object()));
        return out;
    }
    static std::vector<Seen> Results(const std::string& payload) {
        std::vector<Seen> out;
        boost::json::value v = boost::json::parse(payload);
        for (const auto& r : v.at("Results").as_array())
            out.push_back(Read(r.at("Player").as_object(), &r.as_object()));
        return out;
    }
    static Seen Finished(const std::string& payload, int* round = nullptr) {
        boost::json::value v = boost::json::parse(payload);
        if (round) *round = static_cast<int>(v.at("Round").as_int64());
        return Read(v.at("Player").as_object());
    }
    static int Round(const std::string& payload) {
        return static_cast<int>(boost::json::parse(payload).at("Round").as_int64());
    }

    // Gathering ends, the preparation arrives, everyone reports ready (the first racer runs
    // the bots) and the race starts; the preparation's text.
    std::string ToStart(std::vector<Racer*> humans) {
        Wait(GatheringMillis());
        std::string preparation = Only(Received(*humans.front()), 1);
        for (Racer* h : humans) Ready(*h, h->userId);
        for (const auto& p : Players(preparation))
            if (p.bot) Ready(*humans.front(), p.userId);
        Tick();
        for (Racer* h : humans) {
            auto started = Players(Only(Received(*h), 2));
            for (const auto& p : started) EXPECT_TRUE(p.ready && p.state == "joined") << p.userId;
        }
        return preparation;
    }
    // Server time to the first instant a finish of this round is believable.
    void ToEarliestFinish(const std::string& preparation, int64_t countdown) {
        Wait(countdown + Shortest(preparation));
    }
};

TEST_F(Race, OneConnectionsFloodNeverCostsAnotherItsMessages) {
    Racer& a = Play("device-flood-a");
    Racer& b = Play("device-flood-b");
    Wait(GatheringMillis());
    auto seats = Players(Only(Received(a), 1));
    // b floods the race with junk before a says its runners are ready, all in one tick.
    for (int i = 0; i < 300; ++i) Send(b, 7, R"({"junk":true})");
    b.socket->Sync();
    Ready(a, a.userId);
    for (const auto& s : seats)
        if (s.bot) Ready(a, s.userId);
    Tick();
    // b's own share is spent for that tick only.
    Ready(b, b.userId);
    Tick();
    auto started = Players(Only(Received(a), 2));
    ASSERT_EQ(started.size(), 4u);
    for (const auto& p : started) EXPECT_TRUE(p.ready && p.state == "joined") << p.userId;
}

TEST_F(Race, APlayerWhoCannotPayIsRefused) {
    Racer& poor = Login("device-find-poor");
    server.Run([&] {
        GameStore store(*database);
        auto p = *store.FindProfile(poor.userId);
        p.coin = 49;
        store.UpdateProfile(p);
    });
    EXPECT_EQ(JsonField(Call(poor, "find_match"), {"StatusCode"}), "NotEnoughCoin");
    EXPECT_EQ(Profile(poor.userId).coin, 49);
}

class PricedInGems : public RaceFixture {};

TEST_F(PricedInGems, NotEnoughGemsIsRefused) {
    Start([](boost::json::object& config) {
        config["General"].as_object()["MatchCost"] = boost::json::object{{"Id", "Gem"}, {"Amount", 61}};
    });
    Racer& a = Login("device-gems");
    EXPECT_EQ(JsonField(Call(a, "find_match"), {"StatusCode"}), "NotEnoughGem");
    EXPECT_EQ(Profile(a.userId).gem, 60);
}
}  // namespace
