/*
 * Checks the lanes runners follow, first piece by piece, then joined into whole courses. Pieces
 * are built detached from their templates and no frame is run, so what is judged is the authored
 * data and the layout arithmetic. The piece tests pin the rule that lets pieces follow one another
 * in any order: a lane enters at its seat's fixed place and leaves at that place moved by the
 * piece's offset. The line tests rely on that rule, running the real joining code on the sample
 * maps and then plain sums over every possible map.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/physics/Collider.hpp"
#include "engine/render/MeshRenderer.hpp"
#include "game/obstacles/CoursePiece.hpp"
#include "game/obstacles/MovingObstacle.hpp"
#include "tests/game/course/CourseFixture.hpp"

using namespace course;

using CoursePieces = CourseTest;
using CourseLines = CourseTest;

namespace {

// Where a piece's lanes begin and end, from the piece's origin, read once from its template.
struct Ends {
    // Indexed by seat. Both ends are relative to the piece, so the piece's laid-out position must
    // be added before ends of different pieces are compared.
    std::array<Vec3, K::MaxPlayerCount> entry{};
    std::array<Vec3, K::MaxPlayerCount> exit{};
};

std::array<Ends, K::PieceCount> ReadEnds() {
    std::array<Ends, K::PieceCount> ends;
    for (int index = 0; index < K::PieceCount; ++index) {
        // The piece is destroyed at the end of each turn, and LaneOf points into it, so the end
        // positions are copied out rather than kept as pointers.
        auto piece = BuildDetached(*Assets::Load(PieceTemplate(index)));
        for (int seat = 0; seat < K::MaxPlayerCount; ++seat) {
            const std::vector<Path::Node>* nodes = LaneOf(*piece, seat);
            if (!nodes || nodes->empty()) continue;
            ends[index].entry[seat] = nodes->front().position;
            ends[index].exit[seat] = nodes->back().position;
        }
    }
    return ends;
}

}  // namespace

TEST_F(CoursePieces, EveryPieceCarriesFourLanesFromItsEntryToItsExit) {
    for (int index = 0; index < K::PieceCount; ++index) {
        SCOPED_TRACE(PieceTemplate(index));
        auto piece = BuildDetached(*Assets::Load(PieceTemplate(index)));
        auto* behaviour = piece->GetComponent<CoursePiece>();
        ASSERT_TRUE(behaviour) << "the piece reports itself to the race";
        // Each comparison works both ways: the piece at that index must have the type, and a piece
        // at any other index must not.
        EXPECT_EQ(dynamic_cast<StartPart*>(behaviour) != nullptr, index == K::StartPiece);
        EXPECT_EQ(dynamic_cast<FinishPart*>(behaviour) != nullptr, index == K::FinishPiece);
        EXPECT_EQ(dynamic_cast<Zipline*>(behaviour) != nullptr, index == K::FirstObstacle);

        // The piece is centred on z, so its length is split in half around the origin, while x and
        // y apply wholly to the exit. With an offset of (0, 6, 20), seat 0 would enter at (-1.5,
        // 0, -10) and leave at (-1.5, 6, 10).
        const Vec3 offset = K::ObstacleOffsets[index];
        // Starts below any lane, so that seat 0 always passes; it is reset for each piece.
        float left = -std::numeric_limits<float>::infinity();
        for (int seat = 0; seat < K::MaxPlayerCount; ++seat) {
            SCOPED_TRACE("lane " + std::to_string(seat));
            const std::vector<Path::Node>* nodes = LaneOf(*piece, seat);
            ASSERT_TRUE(nodes) << "Path/" << seat;
            // Guards front and back below, and makes the entry and the exit two different nodes. A
            // failed ASSERT leaves the whole test, so later pieces go unchecked.
            ASSERT_GE(nodes->size(), 2u);
            const Vec3 entry = nodes->front().position;
            const Vec3 exit = nodes->back().position;
            if (index == K::StartPiece) {
                // Nothing comes before the start: its runners line up on it, at or after its entry.
                EXPECT_EQ(entry.x, LaneX[seat]);
                EXPECT_EQ(entry.y, 0);
                EXPECT_GE(entry.z, -offset.z / 2);
                EXPECT_LT(entry.z, offset.z / 2);
            } else {
                EXPECT_EQ(entry, Vec3(LaneX[seat], 0, -offset.z / 2));
            }
            EXPECT_EQ(exit, Vec3(LaneX[seat] + offset.x, offset.y, offset.z / 2));
            EXPECT_GT(entry.x, left) << "the seats' lanes run from left to right";
            left = entry.x;
            // The course is sorted and run along +z: no lane turns back.
            for (size_t j = 1; j < nodes->size(); ++j)
                EXPECT_GE((*nodes)[j].position.z, (*nodes)[j - 1].position.z) << "node " << j;
        }
    }
}

TEST_F(CoursePieces, NoPartOfAPieceKnocksRunnersDownAndTheCameraCanSeeThroughWhatItHides) {
    for (int index = 0; index < K::PieceCount; ++index) {
        SCOPED_TRACE(PieceTemplate(index));
        auto piece = BuildDetached(*Assets::Load(PieceTemplate(index)));
        const std::vector<Collider*> colliders = piece->GetComponentsInChildren<Collider>(true);
        EXPECT_FALSE(colliders.empty());
        // The obstacles (all but the start, the finish and the zipline) have moving parts.
        const MovingObstacleBase* obstacle = piece->GetComponent<MovingObstacleBase>();
        // Holds only while the start and the finish are numbered below the first obstacle, which
        // is itself the zipline.
        EXPECT_EQ(obstacle != nullptr, index > K::FirstObstacle);
        const std::vector<GameObject*> parts =
            obstacle ? obstacle->MovingParts() : std::vector<GameObject*>();
        // Walks from the object up through its parents, so a collider nested at any depth under a
        // moving part counts as moving, as does the part itself.
        auto moving = [&](const GameObject& object) {
            for (const GameObject* o = &object; o; o = o->Parent())
                if (std::find(parts.begin(), parts.end(), o) != parts.end()) return true;
            return false;
        };
        for (const GameObject* part : parts) {
            ASSERT_NE(part, nullptr);
            EXPECT_FALSE(part->GetComponentsInChildren<Collider>(true).empty()) << part->Name();
        }
        for (const Collider* collider : colliders) {
            const GameObject& object = collider->GetGameObject();
            EXPECT_FALSE(collider->IsTrigger()) << object.Name();
            // Only the obstacles' moving parts are on the obstacle layer, and all of them are.
            EXPECT_EQ(object.Layer() == K::ObstacleLayer, moving(object)) << object.Name();
            if (moving(object)) continue;
            EXPECT_TRUE(object.Layer() == 0 || object.Layer() == K::SeeThroughLayer) << object.Name();
            // The camera fades what its ray hits by that object's own renderer.
            EXPECT_TRUE(object.Layer() != K::SeeThroughLayer || object.GetComponent<MeshRenderer>())
                << object.Name();
        }
    }
}

TEST_F(CourseLines, SampleMapsJoinIntoLinesWithOneCheckpointAtEveryJoint) {
    for (const auto& map : SampleMaps()) {
        const auto pieces = CourseOf(map);
        SCOPED_TRACE(testing::PrintToString(map));
        const std::vector<Vec3> positions = Course::LayOut(pieces);
        // Keeps the pieces alive for the whole map, since their lanes are read again when the
        // lines are compared.
        std::vector<std::unique_ptr<GameObject>> built;
        Course course;
        for (size_t i = 0; i < pieces.size(); ++i) {
            built.push_back(BuildDetached(*Assets::Load(PieceTemplate(pieces[i]))));
            // The piece is moved into place before the course receives it, because the line's
            // points are compared below in course coordinates, not piece coordinates.
            built.back()->GetTransform().SetPosition(positions[i]);
            course.AddPiece(*built.back());
        }
        course.Finish();

        for (int seat = 0; seat < K::MaxPlayerCount; ++seat) {
            SCOPED_TRACE("line " + std::to_string(seat));
            const Course::Line& line = course.Lines()[seat];
            size_t nodes = 0;
            std::vector<Vec3> entries;
            for (size_t i = 0; i < pieces.size(); ++i) {
                const std::vector<Path::Node>& lane = *LaneOf(*built[i], seat);
                nodes += lane.size();
                entries.push_back(positions[i] + lane.front().position);
                if (i == 0) continue;
                // Each joint is one point: the previous piece's exit, taken by this piece's entry.
                const Vec3 joint = positions[i - 1] + LaneOf(*built[i - 1], seat)->back().position;
                // Counts over the whole line, not just around the joint, so two unmerged nodes
                // give 2 and a lost joint gives 0.
                const auto at = std::count_if(line.begin(), line.end(), [&](const Course::Point& p) {
                    return glm::length(p.position - joint) < 1e-4f;
                });
                EXPECT_EQ(at, 1) << "joint " << i;
                EXPECT_LT(glm::length(joint - entries.back()), 1e-4f) << "joint " << i;
            }
            // Every joint turns two nodes into one point. Seven pieces have six joints, so lanes
            // of 4 nodes each would give 28 - 6 = 22 points.
            ASSERT_EQ(line.size(), nodes - (pieces.size() - 1));

            std::vector<Vec3> checkpoints;
            for (const Course::Point& p : line)
                if (p.checkpoint) checkpoints.push_back(p.position);
            EXPECT_EQ(checkpoints, entries) << "every piece's entry, and nothing else, is a checkpoint";

            EXPECT_EQ(line.front().percentage, 0);
            EXPECT_EQ(line.back().percentage, 1);
            float lowest = line.front().position.y;
            for (size_t k = 1; k < line.size(); ++k) {
                EXPECT_GT(line[k].percentage, line[k - 1].percentage) << "point " << k;
                lowest = std::min(lowest, line[k].position.y);
            }
            EXPECT_EQ(lowest, 0) << "the course is lifted just clear of the ground";
            // A runner put back anywhere on a piece comes back to that piece's entry.
            for (const Course::Point& p : line) {
                if (!p.checkpoint) continue;
                // Asks from slightly past the checkpoint, so that rounding cannot place the runner
                // before it and return the previous piece's entry.
                EXPECT_EQ(course.GetCheckpointPose(seat, p.percentage + 1e-4f).position, p.position);
            }
        }
    }
}

TEST_F(CourseLines, EveryMapOfFiveObstaclesJoinsItsLanesAtEveryJoint) {
    // Read once up front, so that the loop over all maps only adds vectors and builds no pieces.
    const std::array<Ends, K::PieceCount> ends = ReadEnds();
    constexpr int Kinds = K::LastObstacle - K::FirstObstacle + 1;
    int maps = 0;
    // Failures are gathered and expected once after the loop, naming the first map at a wrong
    // height and the one with the widest gap, instead of reporting on each map.
    int sunk = 0;
    std::string sunkMap;
    float worst = 0;
    std::string worstMap;
    std::array<int, K::MapObstacleCount> map{};
    for (int code = 0; code < Kinds * Kinds * Kinds * Kinds * Kinds; ++code) {
        // Reads code as a five-digit number in base Kinds, lowest digit first, so each map comes
        // up exactly once. With 11 kinds, code 12 gives digits 1, 1, 0, 0, 0: the second obstacle
        // twice, then the first three times.
        for (int i = 0, rest = code; i < K::MapObstacleCount; ++i, rest /= Kinds)
            map[i] = K::FirstObstacle + rest % Kinds;
        const auto pieces = CourseOf(map);
        const std::vector<Vec3> positions = Course::LayOut(pieces);
        float lowest = std::numeric_limits<float>::infinity();
        for (size_t i = 0; i < pieces.size(); ++i) {
            for (int seat = 0; seat < K::MaxPlayerCount; ++seat) {
                // Exits are enough here: each later entry meets the exit before it, and the
                // start's own height is added after the loop. Nodes inside a lane are not looked
                // at.
                lowest = std::min(lowest, positions[i].y + ends[pieces[i]].exit[seat].y);
                if (i + 1 == pieces.size()) continue;
                const Vec3 gap = positions[i] + ends[pieces[i]].exit[seat] -
                                 (positions[i + 1] + ends[pieces[i + 1]].entry[seat]);
                if (glm::dot(gap, gap) > worst) {
                    worst = glm::dot(gap, gap);
                    worstMap = testing::PrintToString(map);
                }
            }
        }
        // Lifted so that the lowest running height is the ground's clearance, never below.
        if (std::min(lowest, positions.front().y) != 0 && sunk++ == 0) sunkMap = testing::PrintToString(map);
        ++maps;
    }
    // 11 to the fifth power. A twelfth kind of obstacle would make it 248832, so this number has
    // to change along with the obstacle range.
    EXPECT_EQ(maps, 161051);
    EXPECT_EQ(sunk, 0) << sunkMap;
    // Close enough for the course to make the two nodes one point.
    EXPECT_LT(worst, Course::MergeDistanceSquared) << worstMap;
    // Far tighter than merging may need: worst is a squared distance, so its root is taken to
    // bound the gap itself, in units.
    EXPECT_LT(std::sqrt(worst), 1e-4f) << worstMap;
}
