/*
 * Builds small courses from hand-placed nodes and checks what Course derives from them: the points
 * of a line, their headings and checkpoints, and the pose of a runner at a given progress. The
 * helpers feed nodes in and finish the course, after which the tests only query it. Progress is a
 * fraction of the path's length, so expected moves are worked out as speed times tick divided by
 * that length. The layout test stands apart: it hands piece numbers to a static function and
 * compares the origins it returns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/race/Course.hpp"
#include "game/race/K.hpp"

namespace {
using Option = Path::Option;
// The step handed to GetPose, in seconds: at 3 units per second a runner covers 0.05 units in it.
constexpr float Tick = 1.0f / 60;

// The options come in as an integer because the tests join flags with |, and are cast back to the
// enum here. The defaults give a plain stretch that a runner must run by itself and on which it
// turns with the path.
Path::Node NodeAt(Vec3 position, uint32_t options = Path::Angle,
                  Path::IdleAnimation idle = Path::IdleAnimation::Idle,
                  Path::RunningAnimation running = Path::RunningAnimation::Run) {
    Path::Node node;
    node.position = position;
    node.options = static_cast<Option>(options);
    node.idleAnimation = idle;
    node.runningAnimation = running;
    return node;
}

// Every line gets the same pieces, each a list of nodes relative to its origin.
struct TestPiece {
    // Added to each node's position, so origin z 15 with nodes at -5 and 5 covers z 10 to 20.
    Vec3 origin;
    std::vector<Path::Node> nodes;
};

// The last argument of AddNode is true only for a piece's first node, and that makes the point a
// checkpoint. Since all lines are filled alike, a test may query whichever line it likes.
Course Build(const std::vector<TestPiece>& pieces) {
    Course course;
    for (int line = 0; line < K::MaxPlayerCount; ++line)
        for (const TestPiece& piece : pieces)
            for (size_t j = 0; j < piece.nodes.size(); ++j)
                course.AddNode(line, piece.nodes[j], piece.origin, j == 0);
    // Comes after the last node, because a point's percentage is its share of the whole length.
    course.Finish();
    return course;
}

// Two pieces along +z that meet at z = 10: 0..10 plain, 10..20 carried.
Course TwoPieces(uint32_t secondOptions = Path::Angle | Path::Auto) {
    return Build({{{0, 0, 5}, {NodeAt({0, 0, -5}), NodeAt({0, 0, 5})}},
                  {{0, 0, 15}, {NodeAt({0, 0, -5}, secondOptions), NodeAt({0, 0, 5}, secondOptions)}}});
}
}  // namespace

TEST(CourseLines, PiecesThatMeetShareOneCheckpointAtTheJoint) {
    const Course course = TwoPieces();
    const Course::Line& line = course.Lines()[0];
    // Four nodes went in, but the two at z = 10 became one point. The assertion stops the test
    // before the indexing below could run past a shorter line.
    ASSERT_EQ(line.size(), 3u);
    EXPECT_TRUE(line[0].checkpoint);
    EXPECT_TRUE(line[1].checkpoint) << "the joint is the next piece's first node";
    EXPECT_FALSE(line[2].checkpoint);
    EXPECT_EQ(line[1].options, Path::Angle | Path::Auto) << "the joint takes the later node's options";
    EXPECT_FLOAT_EQ(line[1].percentage, 0.5f);
    EXPECT_FLOAT_EQ(line[2].percentage, 1.0f);
    EXPECT_FLOAT_EQ(course.PathLength(), 20.0f);
}

TEST(CourseLines, TwoNodesOfOnePathAtOnePlaceAreOnePointTheLaterOne) {
    const Course course = Build({{{0, 0, 0},
                                  {NodeAt({0, 0, 0}), NodeAt({0, 0, 4}, Path::Slow),
                                   NodeAt({0, 0, 4}, Path::Narrow), NodeAt({0, 0, 8})}}});
    // Merging does not depend on a piece boundary: the two nodes at z = 4 lie inside one piece,
    // and Narrow replaces Slow rather than joining it.
    const Course::Line& line = course.Lines()[2];
    ASSERT_EQ(line.size(), 3u);
    EXPECT_EQ(line[1].options, Path::Narrow);
}

TEST(CourseLines, HeadingsFollowTheGroundAndIgnoreHeight) {
    struct Case {
        const char* name;
        Vec3 to;
        float heading;
    };
    // Headings are degrees from +z towards +x, so (-4, 0, 4) gives -45. Straight up has no
    // direction on the ground and falls back to 0, and straight back must come out as 180, since
    // -180 would fail the comparison.
    const Case cases[] = {
        {"along +z", {0, 0, 5}, 0},    {"straight up", {0, 5, 0}, 0}, {"along -z", {0, 0, -5}, 180},
        {"along +x", {5, 0, 0}, 90},   {"along -x", {-5, 0, 0}, -90}, {"up a slope", {0, 3, 3}, 0},
        {"diagonal", {-4, 0, 4}, -45},
    };
    for (const Case& c : cases) {
        const Course course = Build({{{0, 0, 0}, {NodeAt({0, 0, 0}), NodeAt(c.to)}}});
        const Course::Line& line = course.Lines()[1];
        ASSERT_EQ(line.size(), 2u) << c.name;
        EXPECT_NEAR(line[0].angle, c.heading, 1e-3) << c.name;
        EXPECT_NEAR(line[1].angle, c.heading, 1e-3)
            << c.name << ": the last point keeps the heading before it";
    }
}

TEST(CourseLines, ProgressOnAPointBelongsToTheSegmentItStarts) {
    const Course course = TwoPieces();
    struct Case {
        float progress;
        bool checkpoint;
        int point;
    };
    // With the flag set the search counts checkpoints only, here the points at 0 and 0.5. Progress
    // below 0 falls to the first point.
    const Case cases[] = {
        {0.0f, false, 0},
        {0.49f, false, 0},
        {0.5f, false, 1},
        {0.75f, false, 1},
        {1.0f, false, 1},  // the last point is never returned: progress 1 ends the last
                           // segment
        {0.75f, true, 1},
        {0.4f, true, 0},
        {-1.0f, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(course.FindPointOnLine(3, c.progress, c.checkpoint), c.point)
            << c.progress << (c.checkpoint ? " (checkpoint)" : "");
}

TEST(CourseLines, PosesAdvanceByTheSpeedOfTheSegmentUnderTheRunner) {
    const Course course =
        Build({{{0, 0, 0},
                {NodeAt({0, 0, 0}, Path::Angle), NodeAt({0, 0, 25}, Path::Angle | Path::Slow),
                 NodeAt({0, 0, 50}, Path::Auto), NodeAt({0, 0, 75}, Path::Auto | Path::Slow),
                 NodeAt({0, 0, 100}, Path::Angle)}}});
    ASSERT_FLOAT_EQ(course.PathLength(), 100.0f);
    struct Case {
        const char* name;
        float progress;
        bool move;
        float unitsPerSecond;
        PlayerState state;
    };
    // The path is 100 units long, so progress 0.3 is z = 30, on the stretch whose options come
    // from the node at 25. Being carried replaces the running speed instead of adding to it: 5
    // with or without move, and the state is Running even for a runner that does not move itself.
    const Case cases[] = {
        {"running", 0.1f, true, 3, PlayerState::Running},
        {"standing still", 0.1f, false, 0, PlayerState::Idle},
        {"running slowly", 0.3f, true, 2, PlayerState::Running},
        {"standing on a slow stretch", 0.3f, false, 0, PlayerState::Idle},
        {"carried", 0.6f, false, 5, PlayerState::Running},
        {"carried while running", 0.6f, true, 5, PlayerState::Running},
        {"carried slowly", 0.8f, false, 1.5f, PlayerState::Running},
    };
    for (const Case& c : cases) {
        const Pose pose = course.GetPose(0, c.progress, c.move, Tick);
        // For the first case this is 3 / 60 / 100 = 0.0005 of the path.
        EXPECT_NEAR(pose.percentage - c.progress, c.unitsPerSecond * Tick / 100, 1e-6) << c.name;
        EXPECT_NEAR(pose.position.z, pose.percentage * 100, 1e-3) << c.name;
        EXPECT_EQ(pose.state, c.state) << c.name;
    }
}

TEST(CourseLines, ProgressStaysBetweenStartAndFinish) {
    const Course course = TwoPieces();
    // One second at the carried speed of 5 is a quarter of this 20 unit path, far past the end, so
    // the result must be clamped.
    const Pose end = course.GetPose(0, 0.9999f, false, 1.0f);
    EXPECT_FLOAT_EQ(end.percentage, 1.0f);
    EXPECT_FLOAT_EQ(end.position.z, 20.0f) << "progress 1 is the last point";
    const Pose before = course.GetPose(0, -0.5f, false, Tick);
    EXPECT_FLOAT_EQ(before.percentage, 0.0f);
    EXPECT_FLOAT_EQ(before.position.z, 0.0f);
    EXPECT_EQ(before.state, PlayerState::Idle);
}

TEST(CourseLines, HeadingBlendsAlongASegmentOnlyWithLerp) {
    // A turn: +z, then +x. The first segment's heading is 0, the second's 90.
    auto build = [](uint32_t options) {
        return Build(
            {{{0, 0, 0},
              {NodeAt({0, 0, 0}, Path::None), NodeAt({0, 0, 10}, options), NodeAt({10, 0, 10}, options)}}});
    };
    const Course lerp = build(Path::Angle | Path::Lerp | Path::Auto);
    const Course fixed = build(Path::Angle | Path::Auto);
    const Course plain = build(Path::Auto);
    const float halfway = 0.75f - 5 * Tick / 20;  // half way along the second segment after one tick
    EXPECT_NEAR(lerp.GetPose(0, halfway, false, Tick).angle, 90.0f, 1e-3)
        << "the blend runs to the last point's heading, the segment's own";
    EXPECT_NEAR(fixed.GetPose(0, halfway, false, Tick).angle, 90.0f, 1e-3);
    EXPECT_FLOAT_EQ(plain.GetPose(0, halfway, false, Tick).angle, 0.0f) << "without Angle a runner faces +z";
    // On the first segment of the turn the blend goes from 0 towards the corner's 90.
    const Course turn = Build({{{0, 0, 0},
                                {NodeAt({0, 0, 0}, Path::Angle | Path::Lerp | Path::Auto), NodeAt({0, 0, 10}),
                                 NodeAt({10, 0, 10}), NodeAt({10, 0, 0})}}});
    // Starts one tick's travel short of z = 2.5, as the angle is taken after the move. A quarter
    // of the way along the 10 unit segment the blend is 0.25 * 90 = 22.5; taken before the move it
    // would be about 0.75 degrees less and fail.
    const float quarter = 0.25f / 3 - 5 * Tick / 30;
    EXPECT_NEAR(turn.GetPose(0, quarter, false, Tick).angle, 22.5f, 1e-2);
}

TEST(CourseLines, CheckpointPosesAreTheLastCheckpointBehind) {
    const Course course = TwoPieces();
    const Pose early = course.GetCheckpointPose(0, 0.3f);
    EXPECT_FLOAT_EQ(early.percentage, 0.0f) << "before the second checkpoint: the line's first point";
    EXPECT_FLOAT_EQ(early.position.z, 0.0f);
    EXPECT_EQ(early.state, PlayerState::Idle);
    // The end of the path at z = 20 is no checkpoint, so the joint at z = 10 is the furthest a
    // runner can be put back to.
    const Pose late = course.GetCheckpointPose(0, 0.9f);
    EXPECT_FLOAT_EQ(late.percentage, 0.5f);
    EXPECT_FLOAT_EQ(late.position.z, 10.0f);
}

TEST(CourseLines, NarrowTestOutsideTheLinesOrBeforeTheyExistIsFalse) {
    const Course empty;
    EXPECT_FALSE(empty.IsOnNarrowPath(0, 0.5f));
    const Course course = TwoPieces(Path::Narrow);
    // Progress 0.7 is narrow on every line that was built, so a false here can come only from the
    // line index.
    EXPECT_FALSE(course.IsOnNarrowPath(-1, 0.7f));
    EXPECT_FALSE(course.IsOnNarrowPath(4, 0.7f));
    EXPECT_FALSE(course.IsOnNarrowPath(0, 0.2f));
    EXPECT_TRUE(course.IsOnNarrowPath(0, 0.7f));
    const Pose nowhere = empty.GetPose(0, 0.5f, true, Tick);
    EXPECT_EQ(nowhere.state, PlayerState::None) << "an empty line gives no pose rather than a crash";
}

TEST(CourseLayout, PiecesFollowOneAnotherLiftedSoNothingIsBelowGround) {
    struct Case {
        const char* name;
        std::vector<int> pieces;
        std::vector<Vec3> positions;
    };
    // Each piece 2 lowers what follows by 6 and each piece 3 raises it by 6. Two drops would end
    // at -12, so the whole course is lifted by 12 and starts there, while a climb before a drop
    // never goes below 0 and needs no lift. Sideways shifts add up, 0, -12, -24, and are not
    // centred again.
    const Case cases[] = {
        {"a drop first lifts the start",
         {0, 2, 4, 4, 4, 4, 1},
         {{0, 6, 1}, {0, 6, 10}, {0, 0, 25}, {0, 0, 39}, {0, 0, 53}, {0, 0, 67}, {0, 0, 75}}},
        {"a climb then a drop",
         {0, 3, 2, 4, 4, 4, 1},
         {{0, 0, 1}, {0, 0, 4}, {0, 6, 14}, {0, 0, 29}, {0, 0, 43}, {0, 0, 57}, {0, 0, 65}}},
        {"two drops in a row",
         {0, 2, 2, 4, 4, 4, 1},
         {{0, 12, 1}, {0, 12, 10}, {0, 6, 26}, {0, 0, 41}, {0, 0, 55}, {0, 0, 69}, {0, 0, 77}}},
        {"a sideways shift",
         {0, 9, 9, 4, 4, 4, 1},
         {{0, 0, 1}, {0, 0, 11}, {-12, 0, 29}, {-24, 0, 45}, {-24, 0, 59}, {-24, 0, 73}, {-24, 0, 81}}},
    };
    for (const Case& c : cases) {
        const std::vector<Vec3> positions = Course::LayOut(c.pieces);
        // The loop indexes both lists by the same i, so a differing size has to end the test here.
        ASSERT_EQ(positions.size(), c.positions.size()) << c.name;
        for (size_t i = 0; i < positions.size(); ++i) {
            EXPECT_FLOAT_EQ(positions[i].x, c.positions[i].x) << c.name << " piece " << i;
            EXPECT_FLOAT_EQ(positions[i].y, c.positions[i].y) << c.name << " piece " << i;
            EXPECT_FLOAT_EQ(positions[i].z, c.positions[i].z) << c.name << " piece " << i;
        }
    }
}
