/*
 * Checks that a plain struct of networked fields, described with Boost.Describe, is enough to
 * derive a schema, a wire layout and a protocol hash, and that its values survive a trip through
 * 32-bit words. The small structs at the top are inputs: one broad state with nested and array
 * fields, then pairs that differ in a single respect for the hash test. The later tests store a
 * state into words, load these into a second instance and compare what comes out with the
 * quantised values, not with the values written.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/net/NetworkedState.hpp"

namespace {
// Nested in RunnerState, so its fields join the outer schema under dotted names, Seat.Place and
// Seat.Ready.
struct SeatState {
    net::Networked<int> Place{0, 4};
    net::Networked<bool> Ready;
};
BOOST_DESCRIBE_STRUCT(SeatState, (), (Place, Ready))

struct RunnerState {
    net::Networked<int> Lap{0, 9};
    net::Networked<bool> Finished;
    // 40 units in steps of 0.01 are 4000 steps, which need 12 bits.
    net::Networked<float> Speed{-20, 20, 0.01f};
    net::String<6> UserId;
    net::TickTimer Respawn;
    net::Array<net::Int, 3> Checkpoints{0, 6};
    // Each axis has its own width: x spans 100 units, or 10000 steps of 0.01, in 14 bits; y spans
    // 35, or 3500 steps, in 12; z spans 510, or 51000 steps, in 16. Yaw in half degrees has 720
    // steps, so 10 bits.
    net::Pose Body{{-50, -5, -10}, {50, 30, 500}, 0.01f, 0.5f};
    SeatState Seat;
};
// The schema learns the members from this list, so a new field has to be added here as well as to
// the struct.
BOOST_DESCRIBE_STRUCT(RunnerState, (), (Lap, Finished, Speed, UserId, Respawn, Checkpoints, Body, Seat))

// The same fields with one bound changed, and in another order.
struct WiderLap {
    // 9 and 10 both fit in 4 bits, so this bound changes nothing in the wire width; only the hash
    // can tell the two declarations apart.
    net::Networked<int> Lap{0, 10};
};
BOOST_DESCRIBE_STRUCT(WiderLap, (), (Lap))
struct NarrowLap {
    net::Networked<int> Lap{0, 9};
};
BOOST_DESCRIBE_STRUCT(NarrowLap, (), (Lap))
struct OtherName {
    net::Networked<int> Laps{0, 9};
};
BOOST_DESCRIBE_STRUCT(OtherName, (), (Laps))
struct AB {
    net::Networked<bool> A;
    net::Networked<int> B{0, 1};
};
BOOST_DESCRIBE_STRUCT(AB, (), (A, B))
struct BA {
    net::Networked<int> B{0, 1};
    net::Networked<bool> A;
};
BOOST_DESCRIBE_STRUCT(BA, (), (B, A))
// Fields that need no bounds need no initialiser, in an array too.
struct Directions {
    net::Array<net::Bool, 3> Held;
    net::Array<net::TickTimer, 2> Cooldowns;
};
BOOST_DESCRIBE_STRUCT(Directions, (), (Held, Cooldowns))
}  // namespace

TEST(NetworkedState, TheDeclarationGivesTheSchemaAndTheWireWidths) {
    const net::Schema& schema = net::SchemaOf<RunnerState>();
    struct Expected {
        const char* name;
        net::FieldKind kind;
        uint16_t words;
        int bits;  // on the wire when the field changes; a text its longest
    };
    // In declaration order, with nested members flattened. UserId costs 3 bits for a length of 0
    // to 6 plus 6 bytes; Checkpoints costs 3 bits for each of its three elements.
    const Expected expected[] = {
        {"Lap", net::FieldKind::Int, 1, 4},
        {"Finished", net::FieldKind::Bool, 1, 1},
        {"Speed", net::FieldKind::Float, 1, 12},
        {"UserId", net::FieldKind::String, 3, 3 + 6 * 8},
        {"Respawn", net::FieldKind::TickTimer, 1, 32},
        {"Checkpoints", net::FieldKind::Array, 3, 9},
        {"Body.Position", net::FieldKind::Position, 3, 14 + 12 + 16},
        {"Body.Yaw", net::FieldKind::Yaw, 1, 10},
        {"Body.Teleports", net::FieldKind::Teleports, 1, 4},
        {"Seat.Place", net::FieldKind::Int, 1, 3},
        {"Seat.Ready", net::FieldKind::Bool, 1, 1},
    };
    // An assertion that ends the test, because the loop below indexes the schema by the size of
    // the expected table.
    ASSERT_EQ(schema.Fields().size(), std::size(expected));
    const net::Layout& layout = schema.GetLayout();
    size_t totalBits = 0;
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        EXPECT_EQ(schema.Fields()[i].name, e.name);
        EXPECT_EQ(schema.Fields()[i].kind, e.kind) << e.name;
        EXPECT_EQ(layout.Fields()[i].wordCount, e.words) << e.name;
        // A layout reports the bits of all its fields together, so each field is rebuilt alone in
        // a fresh layout to measure its own share.
        net::Layout one;
        if (layout.Fields()[i].textCapacity > 0) {
            one.AddText(layout.Fields()[i].textCapacity);
        } else {
            std::vector<uint32_t> maxima;
            for (size_t w = 0; w < e.words; ++w)
                maxima.push_back(layout.WordMax(layout.Fields()[i].firstWord + w));
            one.AddWords(maxima);
        }
        EXPECT_EQ(one.MaxValueBits(), static_cast<size_t>(e.bits)) << e.name;
        totalBits += static_cast<size_t>(e.bits);
    }
    EXPECT_EQ(layout.MaxValueBits(), totalBits);
    EXPECT_EQ(schema.WordCount(), net::StateWords<RunnerState>);
    // One term for each member of RunnerState in order, 17 words in all. The 5 is Body: three for
    // the position, one for yaw and one for the teleport count.
    EXPECT_EQ(net::StateWords<RunnerState>, 1u + 1 + 1 + 3 + 1 + 3 + 5 + 1 + 1);
}

TEST(NetworkedState, TheHashIsFixedByTheDeclarationAlone) {
    // The number itself is part of the protocol: peers of two builds compare it, so it may not
    // depend on the compiler, the machine or the run. (FNV-1a over the name, the kind, the
    // bounds and the word maxima, each number as 8 little-endian bytes.)
    EXPECT_EQ(net::SchemaOf<NarrowLap>().Hash(), 0x79fe1fef942d0804ull);
    struct Case {
        const char* what;
        uint64_t a, b;
    };
    // Both sides of a pair carry the same kinds of field, so a match would mean that the hash
    // ignores the named difference.
    for (const Case& c :
         {Case{"a bound", net::SchemaOf<NarrowLap>().Hash(), net::SchemaOf<WiderLap>().Hash()},
          Case{"a name", net::SchemaOf<NarrowLap>().Hash(), net::SchemaOf<OtherName>().Hash()},
          Case{"the order", net::SchemaOf<AB>().Hash(), net::SchemaOf<BA>().Hash()}})
        EXPECT_NE(c.a, c.b) << "differing in " << c.what;
    uint64_t two[] = {net::SchemaOf<AB>().Hash(), net::SchemaOf<BA>().Hash()};
    uint64_t swapped[] = {two[1], two[0]};
    EXPECT_NE(net::Schema::Combine(two), net::Schema::Combine(swapped))
        << "the template table's order counts";
}

TEST(NetworkedState, StoredWordsLoadBackIntoTheSameState) {
    // At 60 ticks a second the 1.5 second timer below ends at tick 90.
    net::TickClock clock(60);
    RunnerState state;
    state.Lap = 7;
    state.Finished = true;
    state.Speed = -3.456f;
    state.UserId = "ab\xC3\xA9xyz";  // 7 bytes: cut to 6, after "xy"
    state.Respawn = net::TickTimer::CreateFromSeconds(clock, 1.5);
    state.Checkpoints[1] = 5;
    // The yaw is 182.6 half-degree steps, which rounds to 183 and reads back as 91.5. Unlike
    // setting a rotation, this call also raises the teleport count, to 1.
    state.Body.Teleport({12.345f, -1, 499.99f}, 91.3f);
    state.Seat.Place = 2;

    std::vector<uint32_t> words = net::Store(state);
    EXPECT_TRUE(net::SchemaOf<RunnerState>().GetLayout().Accepts(words));
    RunnerState copy;
    net::Load(words, copy);
    EXPECT_EQ(copy.Lap, 7);
    EXPECT_TRUE(copy.Finished);
    // -3.456 is -345.6 steps of 0.01, rounded to -346.
    EXPECT_FLOAT_EQ(copy.Speed, -3.46f);
    EXPECT_EQ(copy.UserId.View(), "ab\xC3\xA9xy");
    EXPECT_EQ(copy.Respawn.TargetTick(), 90u);
    EXPECT_EQ(copy.Checkpoints[0], 0);
    EXPECT_EQ(copy.Checkpoints[1], 5);
    EXPECT_FLOAT_EQ(copy.Body.Position().x, 12.35f);
    EXPECT_FLOAT_EQ(copy.Body.Position().y, -1);
    EXPECT_FLOAT_EQ(copy.Body.Position().z, 499.99f);
    EXPECT_FLOAT_EQ(copy.Body.Yaw(), 91.5f);
    EXPECT_EQ(copy.Body.Teleports(), 1u);
    EXPECT_EQ(copy.Seat.Place, 2);
    // Quantising has to be stable: a value already on a step must map to that same step again, or
    // a state would drift each time it is passed on.
    EXPECT_EQ(net::Store(copy), words) << "what a peer loads stores to the same words";
}

TEST(NetworkedState, APoseTakesTheYawOfARotation) {
    // With a yaw accuracy of one degree the angles below all lie on whole steps, which is why the
    // tolerance can be so small.
    net::Pose pose({-1, -1, -1}, {1, 1, 1}, 0.01f, 1.0f);
    for (float yaw : {0.0f, 45.0f, 90.0f, 180.0f, 270.0f, 359.0f}) {
        Quat rotation = math::AngleAxis(yaw, Vec3(0, 1, 0));
        pose.SetRotation(rotation);
        EXPECT_NEAR(pose.Yaw(), yaw, 1e-3) << yaw;
        // Compares the directions the rotations turn forward into, since a quaternion and its
        // negative stand for the same rotation.
        EXPECT_NEAR(glm::distance(pose.Rotation() * Vec3(0, 0, 1), rotation * Vec3(0, 0, 1)), 0, 1e-4) << yaw;
    }
    uint32_t words[5];
    // The count has 4 bits, so 17 teleports leave 17 - 16 = 1. The six SetRotation calls above
    // must not count, or the result would be 7.
    for (int i = 0; i < 17; ++i) pose.Teleport({0, 0, 0}, 0);
    pose.Store(words);
    EXPECT_EQ(words[4], 1u) << "the teleport count wraps at 16";
}

TEST(NetworkedState, ArraysOfUnboundedFieldsStartCleared) {
    Directions state{};  // as the schema makes its default instance
    for (const auto& held : state.Held) EXPECT_FALSE(held);
    for (const auto& cooldown : state.Cooldowns) EXPECT_FALSE(cooldown.IsRunning());
    state.Held[2] = true;
    Directions copy;
    // Loads into a separate instance and checks a cleared element as well as the set one, so both
    // values have to travel.
    net::Load(net::Store(state), copy);
    EXPECT_FALSE(copy.Held[0]);
    EXPECT_TRUE(copy.Held[2]);
}
