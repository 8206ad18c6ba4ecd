/*
 * Runs a relay host with test peers connected to it and checks both what the peers receive and
 * what the relay then holds. A test starts the relay, brings peers in with Join, or with Hello or
 * Connect when they are not meant to get in, and then sends messages through them. Results arrive
 * later, so a check on an effect waits in Pump until its condition holds and then reads the peer's
 * collected messages by type. The seats set decides which user may enter which session, so a hello
 * needs its seat in place before it is sent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/server/relay/RelayFixture.hpp"

using net::ObjectId;

namespace {
class RelayHostTest : public RelayFixture {};

// The entry holds a pointer to the spawn's own layout, so the spawn must outlive the returned
// list. Epoch 1 is the default because that is the epoch a spawner first holds its object under.
std::vector<net::OutgoingObject> Own(const net::Spawn& spawn, const std::vector<uint32_t>& words,
                                     uint16_t epoch = 1) {
    return {net::OutgoingObject{spawn.Object, epoch, &spawn.Fields.layout, words}};
}
}  // namespace

TEST_F(RelayHostTest, FourPlayersShareOneSessionAndAFifthFindsItFull) {
    StartRelay();
    std::vector<TestPeer*> players;
    // Joining one after another fixes the indices: user-1 gets 1 and user-4 gets 4, so players[i]
    // is player i + 1.
    for (int i = 1; i <= 4; ++i) players.push_back(&Join("user-" + std::to_string(i)));
    for (int i = 0; i < 4; ++i) {
        net::JoinReply reply = players[i]->All<net::JoinReply>().at(0);
        EXPECT_EQ(reply.Player, i + 1);
        EXPECT_EQ(reply.Master, 1) << "the creator is the master";
        // The list counts the joiner itself: the third to join, at i = 2, is told of three
        // players.
        EXPECT_EQ(reply.Players.size(), static_cast<size_t>(i + 1));
        EXPECT_EQ(reply.TicksPerSecond, 60);
    }
    // The first player was there before the other three, so it hears of exactly three joins,
    // user-4's last.
    ASSERT_TRUE(Pump([&] { return players[0]->All<net::PlayerJoined>().size() == 3; }));
    EXPECT_EQ(players[0]->All<net::PlayerJoined>().back().Player.UserId, "user-4");
    EXPECT_EQ(relay->FindSession("race-1")->Players().size(), 4u);

    // The fifth user gets a seat so that the full session is the one ground for refusing it.
    seats.insert({"race-1", "user-5"});
    TestPeer& fifth = Hello(HelloFor("user-5"));
    ASSERT_TRUE(fifth.Has<net::Denied>());
    EXPECT_EQ(fifth.All<net::Denied>()[0].Reason, net::DenyReason::SessionFull);
    ASSERT_TRUE(Pump([&] { return fifth.Disconnected(); }));

    // A spawn reaches the others, and the owner's state reaches them through the relay.
    net::Spawn spawn = SpawnOf(ObjectId::Spawned(2, 1), 5);
    players[1]->Send(spawn);
    ASSERT_TRUE(Pump([&] { return players[0]->Has<net::Spawn>() && players[3]->Has<net::Spawn>(); }));
    // The sender was players[1], which is player 2, and the relay passes the object on under that
    // owner.
    EXPECT_EQ(players[3]->All<net::Spawn>()[0].StateAuthority, 2);
    EXPECT_FALSE(players[1]->Has<net::Spawn>()) << "the spawner is not told of its own object";
    players[1]->SendState(10, Own(spawn, {321}));
    // Wait for the relay to hold 321 before moving time on, so that the state it then sends out
    // carries the new value.
    ASSERT_TRUE(
        Pump([&] { return relay->FindSession("race-1")->Find(spawn.Object)->fields.words[0] == 321; }));
    Advance(100);
    ASSERT_TRUE(Pump([&] {
        // Position 1 is left out: it is the owner, which gets no state for its own object, so
        // waiting for it would not end.
        for (int i : {0, 2, 3})
            if (!players[i]->StateOf(spawn.Object) || players[i]->StateOf(spawn.Object)->words[0] != 321)
                return false;
        return true;
    }));
    EXPECT_EQ(players[0]->StateOf(spawn.Object)->epoch, 1);
    EXPECT_EQ(players[1]->StateOf(spawn.Object), nullptr) << "an owner is never sent its own object";

    // The clock answers with the session's time.
    int64_t before = relay->SessionTime("race-1");
    players[2]->Send(net::Ping{777});
    ASSERT_TRUE(Pump([&] { return players[2]->Has<net::Pong>(); }));
    net::Pong pong = players[2]->All<net::Pong>()[0];
    EXPECT_EQ(pong.ClientTime, 777u);
    // The session's time is read before the ping and again after the pong, so the relay's stamp
    // must lie between the two. An exact value would depend on how long the pumping took.
    EXPECT_GE(static_cast<int64_t>(pong.RelayTime), before);
    EXPECT_LE(static_cast<int64_t>(pong.RelayTime), relay->SessionTime("race-1"));
}

TEST_F(RelayHostTest, TheNextPlayerBecomesMasterWhenTheMasterGoes) {
    StartRelay();
    TestPeer& master = Join("user-1");
    TestPeer& second = Join("user-2");
    TestPeer& third = Join("user-3");
    // The two objects differ in their flags, so one departure shows both outcomes: the first
    // changes owner and the second is despawned.
    net::Spawn scoreboard = SpawnOf(ObjectId::Spawned(1, 1), 0, net::ObjectFlags::MasterClientObject);
    net::Spawn car = SpawnOf(ObjectId::Spawned(1, 2), 0, net::ObjectFlags::DestroyWhenOwnerLeaves);
    master.Send(scoreboard);
    master.Send(car);
    // The third player must know both objects before the master goes, or the later despawn and
    // change of authority would have nothing to refer to.
    ASSERT_TRUE(Pump([&] { return third.All<net::Spawn>().size() == 2; }));

    // The master's game closes without a goodbye message: only the connection ends.
    master.Disconnect(net::EndReason::Left);
    ASSERT_TRUE(Pump([&] { return third.Has<net::MasterChanged>() && second.Has<net::MasterChanged>(); }));
    // Players 2 and 3 remain, and the role goes to the lower index.
    EXPECT_EQ(third.All<net::MasterChanged>()[0].Master, 2);
    EXPECT_EQ(third.All<net::PlayerLeft>().at(0).Player, 1);
    EXPECT_EQ(third.All<net::PlayerLeft>()[0].Reason, net::EndReason::Left);
    ASSERT_TRUE(Pump([&] { return third.Has<net::AuthorityChanged>() && third.Has<net::Despawn>(); }));
    net::AuthorityChanged moved = third.All<net::AuthorityChanged>()[0];
    EXPECT_EQ(moved.Object, scoreboard.Object);
    EXPECT_EQ(moved.StateAuthority, 2) << "the master's objects go with the role";
    // The handover raises the epoch from 1 to 2, so state sent under the old owner's epoch no
    // longer counts.
    EXPECT_EQ(moved.Epoch, 2);
    EXPECT_EQ(third.All<net::Despawn>()[0].Object, car.Object);
    EXPECT_EQ(relay->FindSession("race-1")->Master(), 2);

    // And when the new master says goodbye, the role moves on again.
    second.Send(net::Leave{net::EndReason::Left});
    // The first change is still among the collected messages, so the wait is for a second one,
    // read at position 1. A goodbye also makes the relay end the connection.
    ASSERT_TRUE(Pump([&] { return third.All<net::MasterChanged>().size() == 2 && second.Disconnected(); }));
    EXPECT_EQ(third.All<net::MasterChanged>()[1].Master, 3);
}

TEST_F(RelayHostTest, ALateJoinerGetsTheLatestStateOfEveryObject) {
    StartRelay();
    TestPeer& first = Join("user-1");
    net::Spawn a = SpawnOf(ObjectId::Spawned(1, 1), 5);
    net::Spawn b = SpawnOf(ObjectId::Spawned(1, 2), 6);
    first.Send(a);
    first.Send(b);
    ASSERT_TRUE(Pump([&] { return relay->FindSession("race-1")->Objects().size() == 2; }));
    // Object a moves from 5 to 9 while b keeps its 6, so the joiner's copies show one changed
    // value and one unchanged.
    std::vector<uint32_t> aWords{9}, bWords{6};
    std::vector<net::OutgoingObject> objects{{a.Object, 1, &a.Fields.layout, aWords},
                                             {b.Object, 1, &b.Fields.layout, bWords}};
    first.SendState(20, objects);
    // Waiting for a alone is enough, because b's stored value is 6 whether or not its state has
    // been taken in.
    ASSERT_TRUE(Pump([&] { return relay->FindSession("race-1")->Find(a.Object)->fields.words[0] == 9; }));

    TestPeer& late = Join("user-2");
    ASSERT_TRUE(Pump([&] { return late.All<net::Spawn>().size() == 2; }));
    std::vector<net::Spawn> spawns = late.All<net::Spawn>();
    EXPECT_EQ(spawns[0].Object, a.Object);
    EXPECT_EQ(spawns[0].Fields.words, std::vector<uint32_t>{9}) << "the stored state, not the spawn's";
    EXPECT_EQ(spawns[0].StateAuthority, 1);
    EXPECT_EQ(spawns[1].Fields.words, std::vector<uint32_t>{6});
    EXPECT_TRUE(std::holds_alternative<net::JoinReply>(late.messages.at(0))) << "the reply comes first";
}

TEST_F(RelayHostTest, StoppingTellsEveryPeerWhyAndLetsThemGo) {
    StartRelay();
    std::vector<TestPeer*> joined;
    // Users 1 and 2 go to race-1, 3 and 4 to race-2, so that stopping has to reach more than one
    // session.
    for (int i = 1; i <= 4; ++i)
        joined.push_back(&Join("user-" + std::to_string(i), i <= 2 ? "race-1" : "race-2"));
    // This peer has connected but said no hello, so it belongs to no session and must be told
    // separately.
    TestPeer& waiting = Connect();
    relay->Stop();
    EXPECT_TRUE(relay->Stopping());
    ASSERT_TRUE(Pump([&] {
        for (auto* peer : joined)
            if (!peer->Disconnected()) return false;
        return waiting.Disconnected();
    }));
    for (auto* peer : joined) {
        ASSERT_TRUE(peer->Has<net::Shutdown>());
        EXPECT_EQ(peer->All<net::Shutdown>()[0].Reason, net::EndReason::ServerClosing);
        // The reason travels twice: in the Shutdown message and as the number given with the
        // disconnect.
        EXPECT_EQ(peer->DisconnectValue(), static_cast<uint32_t>(net::EndReason::ServerClosing));
    }
    // Without a hello it was never a member, so it gets a refusal rather than a Shutdown.
    ASSERT_TRUE(waiting.Has<net::Denied>());
    EXPECT_EQ(waiting.All<net::Denied>()[0].Reason, net::DenyReason::SessionClosed);
    // Stop only begins the closing. The host keeps running until its peers have gone, so the test
    // has to go on pumping.
    ASSERT_TRUE(Pump([&] { return !relay->Running(); })) << "the host closes once everyone has gone";
    EXPECT_EQ(relay->Sessions(), 0u);
}

TEST_F(RelayHostTest, RefusesWhoeverItCannotTrustWithTheReason) {
    StartRelay();
    Join("user-1");  // makes race-1 with the fixture's schema
    struct Case {
        const char* what;
        // The hello is made by a function because seats are cleared between cases. Built up front,
        // a hello's seat would be gone by its turn.
        std::function<net::Hello()> hello;
        net::DenyReason reason;
    };
    const std::vector<Case> cases{
        {"a forged token",
         [&] {
             seats.insert({"race-1", "user-2"});
             auto hello = HelloFor("user-2");
             hello.Credential = Token("user-2", 3600, "someone-elses-key");
             return hello;
         },
         net::DenyReason::Credential},
        {"an expired token",
         [&] {
             seats.insert({"race-1", "user-2"});
             auto hello = HelloFor("user-2");
             hello.Credential = Token("user-2", -1);
             return hello;
         },
         net::DenyReason::Credential},
        {"no token",
         [&] {
             // No seat is given here, yet the expected reason is the credential, so the credential
             // is judged before the seat.
             auto hello = HelloFor("user-2");
             hello.Credential = "user-2";
             return hello;
         },
         net::DenyReason::Credential},
        {"a player of another race",
         [&] {
             // The token is good but the seat is for race-9, while the hello asks for race-1.
             seats.insert({"race-9", "user-3"});
             return HelloFor("user-3");
         },
         net::DenyReason::NotInMatch},
        {"another protocol",
         [&] {
             seats.insert({"race-1", "user-2"});
             auto hello = HelloFor("user-2");
             hello.Protocol = net::ProtocolVersion + 1;
             return hello;
         },
         net::DenyReason::ProtocolVersion},
        {"other templates",
         [&] {
             seats.insert({"race-1", "user-2"});
             auto hello = HelloFor("user-2");
             // The session already exists with the fixture's schema, so one more than that cannot
             // match it.
             hello.SchemaHash = Schema + 1;
             return hello;
         },
         net::DenyReason::Schema},
        {"no session and no leave to make one",
         [&] {
             // The seat for race-3 is in place, so the absent session is what stops this hello.
             seats.insert({"race-3", "user-2"});
             auto hello = HelloFor("user-2", "race-3");
             hello.AllowCreate = false;
             return hello;
         },
         net::DenyReason::NoSession},
        {"a player already in", [&] { return HelloFor("user-1"); }, net::DenyReason::AlreadyJoined},
    };
    for (const Case& c : cases) {
        TestPeer& peer = Hello(c.hello());
        ASSERT_TRUE(peer.Has<net::Denied>()) << c.what;
        EXPECT_EQ(peer.All<net::Denied>()[0].Reason, c.reason)
            << c.what << ": " << peer.All<net::Denied>()[0].Detail;
        EXPECT_TRUE(Pump([&] { return peer.Disconnected(); })) << c.what;
        seats.clear();
        // The last case says hello as user-1 and needs its seat to get as far as AlreadyJoined.
        seats.insert({"race-1", "user-1"});
    }
    EXPECT_EQ(relay->FindSession("race-1")->Players().size(), 1u);
    EXPECT_EQ(relay->Sessions(), 1u) << "no session is left behind by a refusal";
    EXPECT_TRUE(Logged("refused"));
}

TEST_F(RelayHostTest, AConnectionThatNeverSaysHelloIsDropped) {
    StartRelay();
    TestPeer& silent = Connect();
    // Ten milliseconds past the time allowed for a hello, with nothing sent by the peer.
    Advance(settings.helloMillis + 10);
    ASSERT_TRUE(Pump([&] { return silent.Disconnected(); }));
    ASSERT_TRUE(silent.Has<net::Denied>());
    EXPECT_EQ(relay->Peers(), 0u);
}
