#pragma once
// The race's match messages as a scripted client sends and reads them on its realtime socket,
// and the seats they show: shared by the server-contract tests and the bundled race match's.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/game/match/CourseTime.hpp"
#include "server/nakama/Crypto.hpp"
#include "tests/server/support/TestClient.hpp"

namespace race_wire {

// One match_data as the client saw it.
struct Data {
    int op = 0;
    std::string payload;
};

inline void Send(TestSocket& socket, const std::string& matchId, int op, const std::string& data) {
    socket.Send(R"({"match_data_send":{"match_id":")" + matchId + R"(","op_code":")" + std::to_string(op) +
                R"(","data":")" + crypto::Base64Encode(data) + R"("}})");
}

// The socket of a racer who joined the match with its session token (a test failure when the
// server refuses the socket or the join).
inline std::unique_ptr<TestSocket> Join(uint16_t port, const std::string& token, const std::string& matchId) {
    std::unique_ptr<TestSocket> socket = TestSocket::Open(port, "/ws?lang=en&status=true&token=" + token);
    EXPECT_TRUE(socket);
    if (!socket) return socket;
    socket->Send(R"({"cid":"1","match_join":{"match_id":")" + matchId + R"("}})");
    auto reply = socket->ReceiveWith("match");
    EXPECT_TRUE(reply && JsonHas(*reply, {"match", "self"})) << (reply ? *reply : "closed");
    return socket;
}

inline void Leave(TestSocket& socket, const std::string& matchId) {
    socket.Send(R"({"cid":"9","match_leave":{"match_id":")" + matchId + R"("}})");
    socket.Sync();
}

// A runner's ready (op-code 101) and finish (102) reports.
inline std::string ReadyReport(const std::string& userId) {
    return R"({"UserId":")" + userId + R"(","Index":7})";
}
inline std::string FinishReport(const std::string& userId, int64_t time) {
    return R"({"UserId":")" + userId + R"(","Time":)" + std::to_string(time) + "}";
}

// Every match_data that reached the socket so far, in order (a ping's pong marks the end).
inline std::vector<Data> Received(TestSocket& socket) {
    std::vector<Data> out;
    static int cid = 5000;
    std::string mine = std::to_string(++cid);
    socket.Send(R"({"cid":")" + mine + R"(","ping":{}})");
    while (auto text = socket.Receive()) {
        if (JsonHas(*text, {"pong"}) && JsonField(*text, {"cid"}) == mine) break;
        if (!JsonHas(*text, {"match_data"})) continue;
        std::string op = JsonField(*text, {"match_data", "op_code"});
        out.push_back({op.empty() ? 0 : std::stoi(op),
                       crypto::Base64Decode(JsonField(*text, {"match_data", "data"})).value_or("")});
    }
    return out;
}

// The one message with this op-code among those received; fails when there is not exactly one.
inline std::string Only(const std::vector<Data>& received, int op) {
    std::vector<std::string> found;
    for (const auto& d : received)
        if (d.op == op) found.push_back(d.payload);
    EXPECT_EQ(found.size(), 1u) << "op-code " << op;
    return found.empty() ? std::string() : found.front();
}

inline std::vector<int> Ops(const std::vector<Data>& received) {
    std::vector<int> ops;
    for (const auto& d : received) ops.push_back(d.op);
    return ops;
}

// The shortest possible time over the map of a preparation message.
inline int64_t Shortest(const std::string& preparation) {
    boost::json::value v = boost::json::parse(preparation);
    std::vector<int32_t> obstacles;
    for (const auto& o : v.at("Map").at("Obstacles").as_array())
        obstacles.push_back(static_cast<int32_t>(o.as_int64()));
    return course::ShortestCourseMillis(obstacles);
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

inline Seen Read(const boost::json::object& seat, const boost::json::object* result = nullptr) {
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
// The seats of a preparation or a start.
inline std::vector<Seen> Players(const std::string& payload) {
    std::vector<Seen> out;
    boost::json::value v = boost::json::parse(payload);
    for (const auto& p : v.at("Players").as_array()) out.push_back(Read(p.as_object()));
    return out;
}
// The seats of a round's end, with their rewards.
inline std::vector<Seen> Results(const std::string& payload) {
    std::vector<Seen> out;
    boost::json::value v = boost::json::parse(payload);
    for (const auto& r : v.at("Results").as_array())
        out.push_back(Read(r.at("Player").as_object(), &r.as_object()));
    return out;
}
// The seat of a finish message, and its round.
inline Seen Finished(const std::string& payload, int* round = nullptr) {
    boost::json::value v = boost::json::parse(payload);
    if (round) *round = static_cast<int>(v.at("Round").as_int64());
    return Read(v.at("Player").as_object());
}
inline int Round(const std::string& payload) {
    return static_cast<int>(boost::json::parse(payload).at("Round").as_int64());
}

}  // namespace race_wire
