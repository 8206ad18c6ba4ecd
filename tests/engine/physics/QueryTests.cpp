/*
 * Checks which colliders overlap and ray queries report, and in what order, by layer mask, trigger
 * setting, distance and buffer size. Each fixture lays out a fixed set of named colliders in its
 * constructor, and the tables of cases then query that same layout without running a step. Overlap
 * results are compared as sorted names, ray results in the order they were written.
 */
#include <array>
#include <string>
#include <vector>

#include "tests/engine/physics/PhysicsFixture.hpp"

namespace {

// Two spheres off the diagonals of the XZ plane, a small box on layer 3 at the origin and a
// large trigger over it; a long thin box reaches a sphere only when turned towards it.
class OverlapTest : public PhysicsTest {
protected:
    OverlapTest() {
        // A and B lie about 1.7 from the origin, within the query box's reach of 2. Unturned, that
        // box stays within 0.05 of the x axis and misses both at z = -1.2 and 1.2.
        auto* a = Add<SphereCollider>("A", {1.2f, 0, -1.2f});
        a->SetRadius(0.2f);
        auto* b = Add<SphereCollider>("B", {1.2f, 0, 1.2f});
        b->SetRadius(0.2f);
        Box("C", {0, 0, 0}, {0.2f, 0.2f, 0.2f}, 3);
        Box("Trigger", {0, 0, 0}, {1, 1, 1})->SetTrigger(true);
    }
};

struct OverlapCase {
    const char* name;
    Vec3 center;
    float degreesAboutY;
    uint32_t mask;
    // In alphabetical order, because Names sorts what the query returned.
    std::vector<std::string> expected;
};

TEST_F(OverlapTest, FindsTheSolidCollidersOfTheMaskTheTurnedBoxTouches) {
    // Turning by 45 degrees points the long side at A, by -45 at B. The query at y = 0.4 covers
    // 0.35 to 0.45, above C's top at 0.1 but inside the trigger, which reaches 0.5, so an empty
    // result shows that triggers are left out.
    const OverlapCase cases[] = {
        {"square, only the centre", {0, 0, 0}, 0, LayerMask::All, {"C"}},
        {"turned towards A", {0, 0, 0}, 45, LayerMask::All, {"A", "C"}},
        {"turned towards B", {0, 0, 0}, -45, LayerMask::All, {"B", "C"}},
        {"turned, layer 3 only", {0, 0, 0}, 45, LayerMask::Of(3), {"C"}},
        {"turned, layer 0 only", {0, 0, 0}, 45, LayerMask::Of(0), {"A"}},
        {"no layer", {0, 0, 0}, 45, 0, {}},
        {"inside the trigger only", {0, 0.4f, 0}, 0, LayerMask::All, {}},
        {"far away", {20, 0, 0}, 45, LayerMask::All, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Half edges: 2 along its x, thin elsewhere.
        auto hits = Physics::OverlapBox(scene, c.center, {2, 0.05f, 0.05f}, AboutY(c.degreesAboutY), c.mask);
        EXPECT_EQ(Names(hits), c.expected);
    }
}

TEST_F(OverlapTest, ADisabledColliderIsNotFound) {
    auto* a = scene->FindRoot("A")->GetComponent<Collider>();
    // Switching takes effect at the next query, with no fixed step in between.
    a->SetEnabled(false);
    EXPECT_EQ(Names(Physics::OverlapBox(scene, {0, 0, 0}, {2, 0.05f, 0.05f}, AboutY(45))),
              std::vector<std::string>{"C"});
    a->SetEnabled(true);
    EXPECT_EQ(Names(Physics::OverlapBox(scene, {0, 0, 0}, {2, 0.05f, 0.05f}, AboutY(45))),
              (std::vector<std::string>{"A", "C"}));
}

// Unit boxes along the x axis, made farthest first so that the order comes from the distance,
// with a trigger between the first two and the middle one on layer 1.
class RayTest : public PhysicsTest {
protected:
    RayTest() {
        Box("X9", {9, 0, 0}, {1, 1, 1});
        Box("X6", {6, 0, 0}, {1, 1, 1}, 1);
        Box("Trigger", {4.5f, 0, 0}, {1, 1, 1})->SetTrigger(true);
        Box("X3", {3, 0, 0}, {1, 1, 1});
    }
};

struct RayCase {
    const char* name;
    Vec3 origin;
    Vec3 direction;
    float maxDistance;
    uint32_t mask;
    QueryTriggers triggers;
    // Number of places for hits; it also caps the count that Raycast returns.
    size_t buffer;
    std::vector<std::string> expected;
};

TEST_F(RayTest, WritesTheHitsNearestFirstIntoTheBuffer) {
    constexpr float endless = std::numeric_limits<float>::infinity();
    const auto all = LayerMask::All;
    const auto ignore = QueryTriggers::Ignore;
    // The near faces are at 2.5, 5.5 and 8.5, with the trigger's at 4, so a limit of 7 loses only
    // X9. With two places the nearest two are kept, although X9 was made first. The direction of
    // length 3 must give the same kind of result as a unit one.
    const RayCase cases[] = {
        {"along x", {0, 0, 0}, {1, 0, 0}, endless, all, ignore, 8, {"X3", "X6", "X9"}},
        {"with triggers",
         {0, 0, 0},
         {1, 0, 0},
         endless,
         all,
         QueryTriggers::Collide,
         8,
         {"X3", "Trigger", "X6", "X9"}},
        {"layer 0", {0, 0, 0}, {1, 0, 0}, endless, LayerMask::Of(0), ignore, 8, {"X3", "X9"}},
        {"short", {0, 0, 0}, {1, 0, 0}, 7, all, ignore, 8, {"X3", "X6"}},
        {"two places", {0, 0, 0}, {1, 0, 0}, endless, all, ignore, 2, {"X3", "X6"}},
        {"back along x, unnormalised", {12, 0, 0}, {-3, 0, 0}, endless, all, ignore, 8, {"X9", "X6", "X3"}},
        {"past them", {0, 2, 0}, {1, 0, 0}, endless, all, ignore, 8, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RaycastHit> hits(c.buffer);
        int count = Physics::Raycast(scene, c.origin, c.direction, hits, c.maxDistance, c.mask, c.triggers);
        std::vector<std::string> names;
        // Left unsorted, unlike Names, since the order is what is being tested.
        for (int i = 0; i < count; ++i) names.push_back(hits[i].collider->GetGameObject().Name());
        EXPECT_EQ(names, c.expected);
        for (int i = 1; i < count; ++i) EXPECT_LT(hits[i - 1].distance, hits[i].distance);
    }
}

TEST_F(RayTest, AHitSaysWhereAndWhichWayTheFaceLooks) {
    std::array<RaycastHit, 1> hits;
    // X3 is centred at 3 with half an edge of 0.5, so the ray enters at x = 2.5. Starting at y =
    // 0.2 shows that the point follows the ray and is not the centre of the face.
    ASSERT_EQ(Physics::Raycast(scene, {0, 0.2f, 0}, {1, 0, 0}, hits), 1);
    EXPECT_NEAR(hits[0].distance, 2.5f, 1e-3f);
    EXPECT_NEAR(hits[0].point.x, 2.5f, 1e-3f);
    EXPECT_NEAR(hits[0].point.y, 0.2f, 1e-3f);
    EXPECT_NEAR(hits[0].normal.x, -1, 1e-3f);
}

}  // namespace
