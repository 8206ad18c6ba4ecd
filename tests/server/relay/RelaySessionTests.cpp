#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/relay/RelaySession.hpp"

using net::ObjectId;
using net::PlayerIndex;
namespace Flags = net::ObjectFlags;

namespace {
// The tests read these values back: a join reply must carry 30 and 500'000, and a hello must bring
// version 0.1.0 and schema 42 to be let in.
RelaySession::Options SessionOptions() {
    RelaySession::Options options;
    options.applicationVersion = "0.1.0";
    options.schemaHash = 42;
    options.ticksPerSecond = 30;
    options.simulationEpoch = 500'000;
    return options;
}

// A session whose players 1..count have joined; player 1 is the master.
RelaySession WithPlayers(int count) {
    RelaySession session(SessionOptions());
    // The check is an EXPECT because an ASSERT returns without a value and would not compile in a
    // function that returns a session.
    for (int i = 1; i <= count; ++i) EXPECT_EQ(session.Join("user-" + std::to_string(i)).player, i);
    return session;
}

// One word with a maximum of 100: 77 is a valid state, 101 is refused.
net::ObjectFields SmallFields(uint32_t value = 0) {
    net::ObjectFields fields;
    uint32_t max = 100;
    fields.layout.AddWords({&max, 1});
    fields.words = {value};
    return fields;
}

// The sequence says which scene change a scene object belongs to. The default of 0 suits a session
// with no scene yet.
net::Spawn SpawnOf(ObjectId id, uint8_t flags, uint32_t sceneSequence = 0) {
    net::Spawn spawn;
    spawn.Object = id;
    spawn.Template = 3;
    spawn.Flags = flags;
    spawn.SceneSequence = sceneSequence;
    spawn.Fields = SmallFields();
    return spawn;
}

// Takes the scene sequence from the session, so a scene object is accepted after a scene change
// too. A failed ASSERT leaves only this helper, and the calling test goes on.
void MustSpawn(RelaySession& session, PlayerIndex by, ObjectId id, uint8_t flags) {
    auto outcome = session.Handle(by, SpawnOf(id, flags, session.SceneSequence()));
    ASSERT_FALSE(outcome.Ignored()) << outcome.ignored;
}

// Both the kind of recipient and the player must match. For One the player is the receiver, for
// EveryoneBut it is the one left out, and for Everyone it stays NoPlayer. The matches are copied
// in delivery order, and the result is empty when there are none, so tests can also check that
// nothing was sent.
template <class T>
std::vector<T> Sent(const std::vector<Delivery>& deliveries, Delivery::To to = Delivery::To::Everyone,
                    PlayerIndex player = net::NoPlayer) {
    std::vector<T> found;
    for (const auto& d : deliveries)
        if (d.to == to && d.player == player)
            if (auto* m = std::get_if<T>(&d.message)) found.push_back(*m);
    return found;
}
}  // namespace

TEST(RelaySession, PlayersGetTheLowestIndexNeverUsedInTheSession) {
    RelaySession session(SessionOptions());
    auto first = session.Join("a");
    ASSERT_EQ(first.player, 1);
    auto reply = Sent<net::JoinReply>(first.deliveries, Delivery::To::One, 1);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0].Master, 1) << "the creator is the master";
    EXPECT_EQ(reply[0].TicksPerSecond, 30);
    EXPECT_EQ(reply[0].SimulationEpoch, 500'000u);
    // No scene has been set, which the reply shows as -1.
    EXPECT_EQ(reply[0].Scene, -1);

    auto second = session.Join("b");
    EXPECT_EQ(second.player, 2);
    // The news of player 2 goes to everyone but player 2, who learns of its own entry from the
    // reply.
    auto told = Sent<net::PlayerJoined>(second.deliveries, Delivery::To::EveryoneBut, 2);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].Player, (net::PlayerEntry{2, "b"}));
    EXPECT_EQ(session.Join("c").player, 3);
    // Leaves a gap at 2, with players 1 and 3 still in, for the cases below.
    session.Leave(2, net::EndReason::Left);

    struct Case {
        const char* user;
        PlayerIndex player;
        std::optional<net::DenyReason> denied;
    };
    // The rows run in order on one session. After d takes index 4 only three players are in, yet b
    // is refused as full, because an index is not given out twice and 4 was the last. The empty
    // user is refused for its credential even though the session is full by then.
    const Case cases[] = {
        {"a", 0, net::DenyReason::AlreadyJoined},
        {"d", 4, std::nullopt},  // index 2 is free again but not reused
        {"b", 0, net::DenyReason::SessionFull},
        {"", 0, net::DenyReason::Credential},
    };
    for (const Case& c : cases) {
        auto join = session.Join(c.user);
        EXPECT_EQ(join.player, c.player) << c.user;
        // Turns the refusal into an optional reason, so that an accepted join compares equal to
        // nullopt.
        EXPECT_EQ(join.denied ? std::optional(join.denied->Reason) : std::nullopt, c.denied) << c.user;
    }
    // Players 1, 3 and 4 remain in index order, so d is at position 2.
    auto players = session.Players();
    ASSERT_EQ(players.size(), 3u);
    EXPECT_EQ(players[2], (net::PlayerEntry{4, "d"}));
}

TEST(RelaySession, AJoinerHearsTheSessionAsItStands) {
    RelaySession session = WithPlayers(2);
    ASSERT_FALSE(session.Handle(1, net::SceneChange{2, 0}).Ignored());
    MustSpawn(session, 2, ObjectId::Spawned(2, 1), 0);
    // Replaces the 0 the object was spawned with, so the joiner's copy shows which of the two
    // values it was given.
    ASSERT_TRUE(session.Store(2, {ObjectId::Spawned(2, 1), 1, {77}}));
    // The master goes before the late join, so the reply must name player 2, the master by then,
    // and not the creator.
    session.Leave(1, net::EndReason::Left);

    auto join = session.Join("late");
    ASSERT_EQ(join.player, 3);
    auto reply = Sent<net::JoinReply>(join.deliveries, Delivery::To::One, 3);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0].Master, 2);
    EXPECT_EQ(reply[0].Scene, 2);
    EXPECT_EQ(reply[0].SceneSequence, 1u);
    // The list has the joiner itself and leaves out user-1, who has gone. Index 1 stays unused, so
    // the joiner is player 3.
    EXPECT_EQ(reply[0].Players, (net::List<net::PlayerEntry, 4>{{{2, "user-2"}, {3, "late"}}}));
    auto spawns = Sent<net::Spawn>(join.deliveries, Delivery::To::One, 3);
    ASSERT_EQ(spawns.size(), 1u);
    EXPECT_EQ(spawns[0].StateAuthority, 2);
    EXPECT_EQ(spawns[0].Fields.words, std::vector<uint32_t>{77}) << "with the latest state";
    // Comparing the variant's index with that of an empty JoinReply tests the kind of message
    // without its contents.
    EXPECT_EQ(join.deliveries.front().message.index(), net::Message(net::JoinReply{}).index())
        << "the reply comes before the spawns";
}

TEST(RelaySession, RequestsAreGrantedOrDeniedByOwnershipFlagsAndOrder) {
    // The requests are handled in the order listed. The owner and epoch are those expected after
    // the last one, and denied lists the refused askers in order.
    struct Case {
        const char* what;
        uint8_t flags;
        bool releasedFirst;
        std::vector<PlayerIndex> requests;
        PlayerIndex owner;
        uint16_t epoch;
        std::vector<PlayerIndex> denied;
    };
    // The epoch starts at 1 and goes up by one with each change to a new owner, not with a release
    // or a refusal. In the second row player 2 claims the released object under epoch 2 and player
    // 3 is refused, so it stays 2. In the third, players 2 and 3 both take it over, which makes 3.
    const Case cases[] = {
        {"owned, no override: both refused", 0, false, {2, 3}, 1, 1, {2, 3}},
        {"ownerless: the first processed wins", 0, true, {2, 3}, 2, 2, {3}},
        {"override: each is granted while owned", Flags::AllowOverride, false, {2, 3}, 3, 3, {}},
        {"override while ownerless", Flags::AllowOverride, true, {3, 2}, 2, 3, {}},
        {"the owner asking again changes nothing", 0, false, {1, 1}, 1, 1, {}},
    };
    for (const Case& c : cases) {
        RelaySession session = WithPlayers(3);
        ObjectId id = ObjectId::Spawned(1, 1);
        MustSpawn(session, 1, id, c.flags);
        if (c.releasedFirst) {
            ASSERT_FALSE(session.Handle(1, net::AuthorityRelease{id}).Ignored()) << c.what;
        }
        std::vector<PlayerIndex> denied;
        for (PlayerIndex from : c.requests) {
            auto outcome = session.Handle(from, net::AuthorityRequest{id});
            ASSERT_FALSE(outcome.Ignored()) << c.what;
            auto refusals = Sent<net::AuthorityDenied>(outcome.deliveries, Delivery::To::One, from);
            if (!refusals.empty()) {
                denied.push_back(from);
                // A refusal names the current owner, so the asker learns who holds the object.
                EXPECT_EQ(refusals[0].StateAuthority, session.Find(id)->owner) << c.what;
            }
            // A grant that is announced must name the asker and the epoch the session holds after
            // the request.
            for (const auto& granted : Sent<net::AuthorityChanged>(outcome.deliveries))
                EXPECT_EQ(granted, (net::AuthorityChanged{id, from, session.Find(id)->epoch})) << c.what;
        }
        EXPECT_EQ(session.Find(id)->owner, c.owner) << c.what;
        EXPECT_EQ(session.Find(id)->epoch, c.epoch) << c.what;
        EXPECT_EQ(denied, c.denied) << c.what;
    }
}

TEST(RelaySession, StateCountsOnlyFromTheOwnerUnderTheCurrentEpoch) {
    RelaySession session = WithPlayers(3);
    ObjectId id = ObjectId::Spawned(1, 1);
    MustSpawn(session, 1, id, Flags::AllowOverride);
    EXPECT_TRUE(session.Store(1, {id, 1, {10}}));
    ASSERT_FALSE(session.Handle(2, net::AuthorityRequest{id}).Ignored());  // epoch 2, player 2
    ASSERT_FALSE(session.Handle(1, net::AuthorityRequest{id}).Ignored());  // epoch 3, player 1 again

    struct Case {
        PlayerIndex from;
        uint16_t epoch;
        bool stored;
    };
    // Player 1 is the owner again under epoch 3. The first row has the right player with an old
    // epoch, the third and fourth the right epoch with the wrong player. Only the last matches on
    // both.
    for (const Case& c :
         {Case{1, 1, false}, Case{2, 2, false}, Case{2, 3, false}, Case{3, 3, false}, Case{1, 3, true}}) {
        EXPECT_EQ(session.Store(c.from, {id, c.epoch, {static_cast<uint32_t>(20 + c.epoch)}}), c.stored)
            << "player " << int{c.from} << " epoch " << c.epoch;
    }
    // The value sent was 20 plus the epoch, so the accepted state leaves 20 + 3 = 23.
    EXPECT_EQ(session.Find(id)->fields.words, std::vector<uint32_t>{23});
    // Player and epoch are both right here, so the value above the maximum of 100 is the one
    // ground for refusal.
    EXPECT_FALSE(session.Store(1, {id, 3, {101}})) << "a value its layout refuses";
    EXPECT_FALSE(session.Store(1, {ObjectId::Spawned(1, 9), 1, {1}})) << "no such object";

    // Released: frozen, nobody's state counts, and the next claim is a new epoch.
    ASSERT_FALSE(session.Handle(1, net::AuthorityRelease{id}).Ignored());
    EXPECT_FALSE(session.AcceptsState(1, id, 3));
    // NoPlayer now equals the object's owner, so comparing sender and owner alone would let this
    // through.
    EXPECT_FALSE(session.AcceptsState(net::NoPlayer, id, 3));
    ASSERT_FALSE(session.Handle(3, net::AuthorityRequest{id}).Ignored());
    // The release left the epoch at 3 and the claim made it 4, so state under 3 is out of date
    // even from the new owner.
    EXPECT_TRUE(session.AcceptsState(3, id, 4));
    EXPECT_FALSE(session.AcceptsState(3, id, 3));
}

TEST(RelaySession, OnlyTheOwnerReleases) {
    RelaySession session = WithPlayers(2);
    ObjectId id = ObjectId::Spawned(1, 1);
    MustSpawn(session, 1, id, 0);
    EXPECT_TRUE(session.Handle(2, net::AuthorityRelease{id}).Ignored());
    EXPECT_EQ(session.Find(id)->owner, 1);
    auto released = session.Handle(1, net::AuthorityRelease{id});
    // A release is announced with the epoch unchanged at 1. The number goes up when somebody
    // claims the object.
    EXPECT_EQ(Sent<net::AuthorityChanged>(released.deliveries),
              (std::vector<net::AuthorityChanged>{{id, net::NoPlayer, 1}}));
    EXPECT_TRUE(session.Handle(1, net::AuthorityRelease{id}).Ignored()) << "it is nobody's now";
    EXPECT_TRUE(session.Handle(1, net::AuthorityRelease{ObjectId::Spawned(1, 5)}).Ignored());
}

TEST(RelaySession, ALeaversObjectsGoByTheirFlagsAndTheMasterRoleMoves) {
    // The owner and epoch are compared only when the object survives, so rows with a despawn just
    // hold zeros there.
    struct Case {
        const char* what;
        PlayerIndex leaver;
        uint8_t flags;
        bool despawned;
        PlayerIndex owner;
        uint16_t epoch;
    };
    // Passing to the master is a change of owner, so the epoch becomes 2. The plain object has no
    // owner afterwards and keeps epoch 1. With both flags set, the object is destroyed and not
    // handed over.
    const Case cases[] = {
        {"destroyed with its owner", 1, Flags::DestroyWhenOwnerLeaves, true, 0, 0},
        {"master's object to the next master", 1, Flags::MasterClientObject, false, 2, 2},
        {"a plain one is left to be claimed", 1, 0, false, net::NoPlayer, 1},
        {"a non-master's master object goes to the master", 3, Flags::MasterClientObject, false, 1, 2},
        {"destroy wins over master", 1, Flags::DestroyWhenOwnerLeaves | Flags::MasterClientObject, true, 0,
         0},
    };
    for (const Case& c : cases) {
        RelaySession session = WithPlayers(3);
        ObjectId id = ObjectId::Spawned(c.leaver, 1);
        // Belongs to player 2, who leaves in none of the rows. It has the destroy flag, so a leave
        // that went by flags without looking at the owner would remove it.
        ObjectId bystander = ObjectId::Spawned(2, 1);
        MustSpawn(session, c.leaver, id, c.flags);
        MustSpawn(session, 2, bystander, Flags::DestroyWhenOwnerLeaves);
        auto outcome = session.Leave(c.leaver, net::EndReason::TimedOut);
        EXPECT_EQ(Sent<net::PlayerLeft>(outcome.deliveries),
                  (std::vector<net::PlayerLeft>{{c.leaver, net::EndReason::TimedOut}}))
            << c.what;
        // The lowest index left takes over: player 2 when 1 leaves, otherwise player 1 keeps the
        // role and no change is announced.
        PlayerIndex master = c.leaver == 1 ? 2 : 1;
        EXPECT_EQ(session.Master(), master) << c.what;
        EXPECT_EQ(Sent<net::MasterChanged>(outcome.deliveries).size(), c.leaver == 1 ? 1u : 0u) << c.what;
        EXPECT_EQ(session.Find(id) == nullptr, c.despawned) << c.what;
        EXPECT_EQ(Sent<net::Despawn>(outcome.deliveries).size(), c.despawned ? 1u : 0u) << c.what;
        // The ids of destroyed objects are returned in removed as well as announced by a Despawn,
        // and the two must agree.
        EXPECT_EQ(outcome.removed, c.despawned ? std::vector<ObjectId>{id} : std::vector<ObjectId>{})
            << c.what;
        if (!c.despawned) {
            EXPECT_EQ(session.Find(id)->owner, c.owner) << c.what;
            EXPECT_EQ(session.Find(id)->epoch, c.epoch) << c.what;
            EXPECT_EQ(Sent<net::AuthorityChanged>(outcome.deliveries),
                      (std::vector<net::AuthorityChanged>{{id, c.owner, c.epoch}}))
                << c.what;
        }
        ASSERT_TRUE(session.Find(bystander)) << c.what << ": another player's objects stay";
        EXPECT_EQ(session.Find(bystander)->owner, 2) << c.what;
    }
}

TEST(RelaySession, AMasterObjectGivenUpGoesToTheMasterSoItNeverStallsOwnerless) {
    RelaySession session = WithPlayers(3);
    ObjectId race = ObjectId::SceneObject(0);
    ObjectId course = ObjectId::Spawned(2, 1);
    MustSpawn(session, 1, race, Flags::MasterClientObject);
    MustSpawn(session, 2, course, Flags::MasterClientObject);
    // Player 2 pauses and gives the course up: the master takes it at once.
    auto released = session.Handle(2, net::AuthorityRelease{course});
    EXPECT_EQ(Sent<net::AuthorityChanged>(released.deliveries),
              (std::vector<net::AuthorityChanged>{{course, 1, 2}}));
    // The master gives the race up before it leaves: ownerless until it goes, then the next
    // master's.
    auto given = session.Handle(1, net::AuthorityRelease{race});
    EXPECT_EQ(Sent<net::AuthorityChanged>(given.deliveries),
              (std::vector<net::AuthorityChanged>{{race, 0, 1}}));
    auto left = session.Leave(1, net::EndReason::Left);
    EXPECT_EQ(session.Find(race)->owner, 2);
    EXPECT_EQ(session.Find(course)->owner, 2);
    EXPECT_EQ(Sent<net::AuthorityChanged>(left.deliveries),
              (std::vector<net::AuthorityChanged>{{course, 2, 3}, {race, 2, 2}}));
}

TEST(RelaySession, TheMasterPassesToTheLowestActiveIndex) {
    RelaySession session = WithPlayers(4);
    // With 2 gone first, the role must skip from 1 to 3, which tells the lowest active index from
    // simply the next number.
    session.Leave(2, net::EndReason::Left);
    EXPECT_EQ(session.Master(), 1) << "a non-master leaving keeps the master";
    auto outcome = session.Leave(1, net::EndReason::Left);
    EXPECT_EQ(Sent<net::MasterChanged>(outcome.deliveries), (std::vector<net::MasterChanged>{{3}}));
    session.Leave(3, net::EndReason::Left);
    EXPECT_EQ(session.Master(), 4);
    auto last = session.Leave(4, net::EndReason::Left);
    EXPECT_EQ(session.Master(), net::NoPlayer);
    // Nobody is left to take the role or to hear of it, so the master becomes NoPlayer without a
    // message.
    EXPECT_TRUE(Sent<net::MasterChanged>(last.deliveries).empty());
    EXPECT_TRUE(session.Leave(4, net::EndReason::Left).Ignored()) << "gone already";
}

TEST(RelaySession, SpawnsDespawnsAndTheirIds) {
    RelaySession session = WithPlayers(2);
    ObjectId mine = ObjectId::Spawned(2, 1);
    auto spawned = session.Handle(2, SpawnOf(mine, Flags::AllowOverride));
    auto told = Sent<net::Spawn>(spawned.deliveries, Delivery::To::EveryoneBut, 2);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].StateAuthority, 2);
    EXPECT_EQ(told[0].Epoch, 1) << "a spawner holds its object under epoch 1";

    struct Case {
        const char* what;
        PlayerIndex from;
        net::Message message;
        bool ignored;
    };
    // The rows run in order on one session. The object must still exist for the second and fourth
    // rows, is despawned in the fifth, and the two rows that follow rely on that. The master is
    // refused in the fourth row because player 2 still holds the object.
    const Case cases[] = {
        {"another player's ids", 1, SpawnOf(ObjectId::Spawned(2, 2), 0), true},
        {"an id twice", 2, SpawnOf(mine, 0), true},
        {"a scene object by a non-master", 2, SpawnOf(ObjectId::SceneObject(0), 0), true},
        {"despawning another's object", 1, net::Despawn{mine}, true},
        {"despawning its own", 2, net::Despawn{mine}, false},
        {"an id once despawned", 2, SpawnOf(mine, 0), true},
        {"despawning what is gone", 2, net::Despawn{mine}, true},
        {"something only the relay sends", 2, net::MasterChanged{2}, true},
        {"a state its layout refuses", 2,
         [] {
             // The id is new and belongs to the sender, so the value 101, above the maximum of
             // 100, is what gets the spawn refused.
             net::Spawn spawn = SpawnOf(ObjectId::Spawned(2, 3), 0);
             spawn.Fields.words = {101};
             return spawn;
         }(),
         true},
    };
    for (const Case& c : cases) EXPECT_EQ(session.Handle(c.from, c.message).Ignored(), c.ignored) << c.what;

    // The master may despawn an object nobody holds.
    ObjectId loose = ObjectId::Spawned(2, 4);
    MustSpawn(session, 2, loose, 0);
    ASSERT_FALSE(session.Handle(2, net::AuthorityRelease{loose}).Ignored());
    // Player 1 does not own the object. It may remove it as master because the release left it
    // without an owner.
    auto despawned = session.Handle(1, net::Despawn{loose});
    EXPECT_FALSE(despawned.Ignored()) << despawned.ignored;
    EXPECT_EQ(despawned.removed, std::vector<ObjectId>{loose});
}

TEST(RelaySession, TheMasterSetsTheSceneAndEachChangeHasItsSequence) {
    RelaySession session = WithPlayers(3);
    EXPECT_TRUE(session.Handle(2, net::SceneChange{2, 0}).Ignored()) << "only the master";
    // The sequence is still 0 at this point, so the number matches, but with no scene set there is
    // nothing to be ready for.
    EXPECT_TRUE(session.Handle(1, net::SceneReady{0}).Ignored()) << "ready before any scene";

    // The master's 99 is not used: the relay counts for itself and sends the first change out as
    // 1.
    auto change = session.Handle(1, net::SceneChange{2, 99});
    EXPECT_EQ(Sent<net::SceneChange>(change.deliveries), (std::vector<net::SceneChange>{{2, 1}}))
        << "the relay numbers the change";
    ObjectId course = ObjectId::SceneObject(0);
    MustSpawn(session, 1, course, Flags::MasterClientObject);
    EXPECT_EQ(session.Find(course)->owner, 1) << "the master holds the scene's objects first";
    // The sequence 1 is current, so this is refused because the id is already registered in this
    // scene.
    EXPECT_TRUE(session.Handle(1, SpawnOf(course, 0, 1)).Ignored()) << "registered once a scene";
    ObjectId runner = ObjectId::Spawned(2, 1);
    MustSpawn(session, 2, runner, 0);

    EXPECT_FALSE(session.Handle(2, net::SceneReady{1}).Ignored());
    EXPECT_TRUE(session.IsReady(2));
    EXPECT_FALSE(session.IsReady(3));
    EXPECT_TRUE(session.SendsStateTo(2, *session.Find(course)));
    EXPECT_FALSE(session.SendsStateTo(3, *session.Find(course))) << "not before it has loaded the scene";
    EXPECT_FALSE(session.SendsStateTo(2, *session.Find(runner))) << "never its own objects";
    // Player 3 has not reported ready, but that holds back only the scene's objects, not spawned
    // ones.
    EXPECT_TRUE(session.SendsStateTo(3, *session.Find(runner)));

    // The same scene again is a new change: readiness and the scene's objects start over.
    auto again = session.Handle(1, net::SceneChange{2, 0});
    // The scene is 2 both times, and only the sequence, now 2 rather than 1, tells the changes
    // apart.
    EXPECT_EQ(Sent<net::SceneChange>(again.deliveries), (std::vector<net::SceneChange>{{2, 2}}));
    EXPECT_EQ(again.removed, std::vector<ObjectId>{course});
    EXPECT_FALSE(session.IsReady(2));
    EXPECT_TRUE(session.Find(runner)) << "spawned objects outlive the scene";
    struct Case {
        const char* what;
        PlayerIndex from;
        net::Message message;
        bool ignored;
    };
    // Readiness counts only for the current sequence, 2, so both 1 and 3 are refused. A scene
    // object's id can be registered again under the new sequence, unlike a spawned id, which stays
    // used up after a despawn.
    const Case cases[] = {
        {"ready for the change before", 2, net::SceneReady{1}, true},
        {"ready for a change not made yet", 2, net::SceneReady{3}, true},
        {"ready for this one", 2, net::SceneReady{2}, false},
        {"the last scene's objects", 1, SpawnOf(course, 0, 1), true},
        {"this scene's objects, the same ids again", 1, SpawnOf(course, 0, 2), false},
        {"a scene below none", 1, net::SceneChange{-1, 0}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(session.Handle(c.from, c.message).Ignored(), c.ignored) << c.what;
    // The refused change to -1 must leave both the scene and its sequence as they were.
    EXPECT_EQ(session.Scene(), 2);
    EXPECT_EQ(session.SceneSequence(), 2u);
}

TEST(RelaySession, AHelloMustMatchTheSessionsBuild) {
    RelaySession session(SessionOptions());
    // Starts from values the caller chooses, so each refused row below differs from the session in
    // one field and the reason can be traced to it.
    auto hello = [](uint16_t protocol, const char* version, uint64_t schema) {
        net::Hello h;
        h.Protocol = protocol;
        h.ApplicationVersion = version;
        h.SchemaHash = schema;
        h.SessionName = "s";
        return h;
    };
    struct Case {
        net::Hello hello;
        std::optional<net::DenyReason> denied;
    };
    // The first row matches on all three fields and must pass. The others show that each mismatch
    // gets a reason of its own.
    for (const Case& c :
         {Case{hello(net::ProtocolVersion, "0.1.0", 42), std::nullopt},
          Case{hello(net::ProtocolVersion + 1, "0.1.0", 42), net::DenyReason::ProtocolVersion},
          Case{hello(net::ProtocolVersion, "0.2.0", 42), net::DenyReason::ApplicationVersion},
          Case{hello(net::ProtocolVersion, "0.1.0", 43), net::DenyReason::Schema}}) {
        auto denied = session.CheckHello(c.hello);
        EXPECT_EQ(denied ? std::optional(denied->Reason) : std::nullopt, c.denied)
            << c.hello.ApplicationVersion;
    }
}

TEST(RelaySession, AfterShutdownNothingGoesOn) {
    RelaySession session = WithPlayers(2);
    ObjectId id = ObjectId::Spawned(1, 1);
    MustSpawn(session, 1, id, 0);
    auto outcome = session.Shutdown(net::EndReason::SessionEnded, "the race is over");
    EXPECT_EQ(Sent<net::Shutdown>(outcome.deliveries),
              (std::vector<net::Shutdown>{{net::EndReason::SessionEnded, "the race is over"}}));
    EXPECT_TRUE(session.Closed());
    EXPECT_EQ(session.Join("c").denied->Reason, net::DenyReason::SessionClosed);
    // While the session was open, this request would have been answered with a denial, since
    // player 1 holds the object without override. Ignored therefore shows that the closed session
    // no longer handles it.
    EXPECT_TRUE(session.Handle(2, net::AuthorityRequest{id}).Ignored());
    // Player 1 and epoch 1 are what the object was spawned under, so the closing is what makes
    // this state count for nothing.
    EXPECT_FALSE(session.AcceptsState(1, id, 1));
    // A second shutdown is ignored, so the players are not told twice.
    EXPECT_TRUE(session.Shutdown(net::EndReason::SessionEnded, "").Ignored());
}
