#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/physics/Collider.hpp"
#include "engine/physics/Physics.hpp"
#include "engine/render/MeshRenderer.hpp"
#include "game/obstacles/Blades.hpp"
#include "game/obstacles/Fences.hpp"
#include "game/obstacles/HeightScale.hpp"
#include "game/obstacles/PunchingWall.hpp"
#include "game/obstacles/SwingingObstacles.hpp"
#include "tests/game/course/CourseFixture.hpp"

using namespace course;

using CourseGround = CourseTest;

namespace {

// What a runner standing at a place would find: ground under its feet (a ray from half a unit
// above reaches a solid surface within a tenth of a unit below), and room for its body (a box
// like the runner's, from a tenth above its feet, touches nothing solid).
std::string Footing(Scene* scene, const Vec3& feet) {
    std::array<RaycastHit, 4> hits;
    if (Physics::Raycast(scene, feet + Vec3(0, 0.5f, 0), Vec3(0, -1, 0), hits, 0.6f) == 0)
        return "no ground under it";
    const std::vector<Collider*> inside =
        Physics::OverlapBox(scene, feet + Vec3(0, 0.7f, 0), Vec3(0.2f, 0.6f, 0.2f), Quat(1, 0, 0, 0));
    if (inside.empty()) return "";
    std::string names = "inside";
    for (const Collider* collider : inside) names += " " + collider->GetGameObject().Name();
    return names;
}

std::string Text(const Vec3& v) {
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

// The lowest point of a support that hangs from its object, ten units a unit of Y scale.
float LowestPoint(const GameObject& support) {
    return support.GetTransform().Position().y - 10 * support.GetTransform().LossyScale().y;
}

// Whether the drawn box of a renderer (its mesh's bounds where its object stands) meets the
// segment between two points.
bool Blocks(const MeshRenderer& renderer, const Vec3& from, const Vec3& to) {
    const std::shared_ptr<const Mesh>& mesh = renderer.GetMesh();
    if (!mesh) return false;
    const glm::mat4 toLocal = glm::inverse(renderer.GetTransform().LocalToWorldMatrix());
    const Vec3 a = Vec3(toLocal * glm::vec4(from, 1));
    const Vec3 d = Vec3(toLocal * glm::vec4(to, 1)) - a;
    float enter = 0, leave = 1;
    for (int axis = 0; axis < 3; ++axis) {
        if (std::abs(d[axis]) < 1e-9f) {
            if (a[axis] < mesh->boundsMin[axis] || a[axis] > mesh->boundsMax[axis]) return false;
            continue;
        }
        float t0 = (mesh->boundsMin[axis] - a[axis]) / d[axis];
        float t1 = (mesh->boundsMax[axis] - a[axis]) / d[axis];
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave) return false;
    }
    return true;
}

}  // namespace

TEST_F(CourseGround, EveryPlaceARunnerMayStopOnAPieceHasGroundAndRoom) {
    // Each piece alone, as high as the race would lift it, the pieces side by side.
    std::vector<GameObject*> pieces;
    for (int index = 0; index < K::PieceCount; ++index) {
        const int alone[] = {index};
        pieces.push_back(Place(alone, Vec3(40.0f * index, 0, 0)).front());
    }
    for (int index = 0; index < K::PieceCount; ++index) {
        SCOPED_TRACE(PieceTemplate(index));
        const Vec3 origin = pieces[index]->GetTransform().Position();
        for (int seat = 0; seat < K::MaxPlayerCount; ++seat) {
            const std::vector<Path::Node>& nodes = *LaneOf(*pieces[index], seat);
            for (size_t j = 0; j < nodes.size(); ++j) {
                // A checkpoint, where a knocked-down runner comes back, always; otherwise where
                // a runner may stop.
                if (j != 0 && !Standing(nodes[j])) continue;
                const Vec3 feet = origin + nodes[j].position;
                EXPECT_EQ(Footing(scene, feet), "")
                    << "lane " << seat << " node " << j << " at " << Text(feet);
            }
        }
    }
}

TEST_F(CourseGround, EveryCheckpointOfACourseHasGroundAndRoomAmongItsNeighbours) {
    const auto& maps = SampleMaps();
    std::vector<Course> courses(maps.size());
    for (size_t m = 0; m < maps.size(); ++m) {
        const auto pieces = CourseOf(maps[m]);
        for (GameObject* piece : Place(pieces, Vec3(100.0f * m, 0, 0))) courses[m].AddPiece(*piece);
        courses[m].Finish();
    }
    for (size_t m = 0; m < maps.size(); ++m) {
        SCOPED_TRACE(testing::PrintToString(maps[m]));
        for (int seat = 0; seat < K::MaxPlayerCount; ++seat) {
            int checkpoints = 0;
            for (const Course::Point& point : courses[m].Lines()[seat]) {
                if (!point.checkpoint) continue;
                ++checkpoints;
                EXPECT_EQ(Footing(scene, point.position), "")
                    << "line " << seat << " at " << Text(point.position);
            }
            EXPECT_EQ(checkpoints, K::ObstacleCount);
        }
    }
}

namespace {

// Every pose a kind's parts can take: each phase from 0 to 1 in small steps, with every
// direction either way (the directions choose eases and senses). A kind's parts each follow
// one phase, so moving them all together covers each part's whole range.
template <class K>
bool Sweep(GameObject& piece, const std::function<void(float, bool)>& check) {
    K* kind = piece.GetComponent<K>();
    if (!kind) return false;
    const std::vector<Collider*> colliders = piece.GetComponentsInChildren<Collider>();
    for (bool direction : {false, true}) {
        for (int step = 0; step <= 400; ++step) {
            const float t = step / 400.0f;
            typename K::StateType state;
            phase::ForEachPhase(state, [&](phase::Phase& p) { p = t; });
            phase::ForEachDirection(state, [&](net::Bool& d) { d = direction; });
            kind->Pose(state);
            for (Collider* collider : colliders) collider->SyncTransform();
            check(t, direction);
        }
    }
    return true;
}

bool SweepAny(GameObject& piece, const std::function<void(float, bool)>& check) {
    return Sweep<Hammer>(piece, check) || Sweep<SwingingW>(piece, check) ||
           Sweep<ClimbingNet>(piece, check) || Sweep<RotatingFork>(piece, check) ||
           Sweep<RotatingCircle>(piece, check) || Sweep<HighRotatingTrunk>(piece, check) ||
           Sweep<LowRotatingTrunk>(piece, check) || Sweep<Blades>(piece, check) ||
           Sweep<Fences>(piece, check) || Sweep<PunchingWall>(piece, check);
}

}  // namespace

// A knocked-down runner comes back at the checkpoint behind it, where a piece's lanes begin and
// end; no moving part may ever sweep there, or it would be knocked down again as it stands up.
TEST_F(CourseGround, NoMovingPartEverSweepsACheckpoint) {
    for (int index = K::FirstObstacle + 1; index <= K::LastObstacle; ++index) {
        SCOPED_TRACE(PieceTemplate(index));
        const int alone[] = {index};
        GameObject* piece = Place(alone, Vec3(40.0f * index, 0, 0)).front();
        const Vec3 origin = piece->GetTransform().Position();
        std::vector<Vec3> checkpoints;
        for (int seat = 0; seat < K::MaxPlayerCount; ++seat) {
            checkpoints.push_back(origin + LaneOf(*piece, seat)->front().position);
            checkpoints.push_back(origin + LaneOf(*piece, seat)->back().position);
        }
        int hits = 0;
        const bool swept = SweepAny(*piece, [&](float t, bool direction) {
            for (const Vec3& feet : checkpoints) {
                const std::vector<Collider*> inside =
                    Physics::OverlapBox(scene, feet + Vec3(0, 0.7f, 0), Vec3(0.2f, 0.6f, 0.2f),
                                        Quat(1, 0, 0, 0), LayerMask::Of(K::ObstacleLayer));
                if (!inside.empty() && hits++ < 5)
                    ADD_FAILURE() << inside.front()->GetGameObject().Name() << " at phase " << t
                                  << (direction ? " up" : " down") << " sweeps the checkpoint at "
                                  << Text(feet);
            }
        });
        EXPECT_TRUE(swept) << "the piece has a moving obstacle";
    }
}

TEST_F(CourseGround, EverySupportReachesTheGroundWhateverHeightItsPieceStandsAt) {
    // The ground is a unit under the lowest running height. A piece stands as low as the race
    // would put it alone, or two climbs higher.
    constexpr float Ground = -1;
    for (float lift : {0.0f, 12.0f}) {
        for (int index = 0; index < K::PieceCount; ++index) {
            SCOPED_TRACE(PieceTemplate(index) + " lifted " + std::to_string(lift));
            const int alone[] = {index};
            GameObject* piece = Place(alone, Vec3(40.0f * index, lift, lift * 10)).front();
            int supports = 0;
            for (const RoadPart* road : piece->GetComponentsInChildren<RoadPart>()) {
                const GameObject* bottom = road->Bottom().object.Get();
                ASSERT_TRUE(bottom) << road->GetGameObject().Name();
                ++supports;
                EXPECT_LE(LowestPoint(*bottom), Ground) << road->GetGameObject().Name();
                EXPECT_GT(LowestPoint(*bottom), Ground - 1) << road->GetGameObject().Name();
            }
            for (const HeightModifier* modifier : piece->GetComponentsInChildren<HeightModifier>()) {
                for (const HeightScaled& scaled : modifier->Scaled()) {
                    ++supports;
                    EXPECT_LE(LowestPoint(*scaled.object), Ground) << scaled.object->Name();
                    EXPECT_GT(LowestPoint(*scaled.object), Ground - 1) << scaled.object->Name();
                }
            }
            EXPECT_GT(supports, 0);
        }
    }
}

TEST_F(CourseGround, TheTrailingCameraSeesEveryRunnerWhereverItMayStop) {
    // Where the camera stands for a runner in a pose: the pose's offset turned with the runner's
    // heading. What stands on the see-through layer the camera fades; nothing else may come
    // between it and the runner's body.
    const auto& maps = SampleMaps();
    for (size_t m = 0; m < maps.size(); ++m) {
        SCOPED_TRACE(testing::PrintToString(maps[m]));
        const auto pieces = CourseOf(maps[m]);
        const std::vector<GameObject*> placed = Place(pieces, Vec3(100.0f * m, 0, 0));
        Course course;
        std::vector<MeshRenderer*> solid;
        for (GameObject* piece : placed) {
            course.AddPiece(*piece);
            for (MeshRenderer* renderer : piece->GetComponentsInChildren<MeshRenderer>())
                if (renderer->GetGameObject().Layer() != K::SeeThroughLayer) solid.push_back(renderer);
        }
        course.Finish();
        for (int seat = 0; seat < K::MaxPlayerCount; ++seat) {
            for (const Course::Point& point : course.Lines()[seat]) {
                if (!point.checkpoint &&
                    !Standing({point.position, point.cameraOffset, point.options, point.idle, point.running}))
                    continue;
                const Pose pose = point.checkpoint ? course.GetCheckpointPose(seat, point.percentage)
                                                   : course.GetPose(seat, point.percentage, false, 0);
                const Quat facing = glm::angleAxis(glm::radians(pose.angle), Vec3(0, 1, 0));
                const Vec3 camera = pose.position + facing * pose.cameraOffset;
                for (float height : {0.7f, 1.2f}) {
                    const Vec3 body = pose.position + Vec3(0, height, 0);
                    // Up to a quarter of a unit short of the body: what touches the runner is no view's
                    // business.
                    const Vec3 near = body + glm::normalize(camera - body) * 0.25f;
                    for (const MeshRenderer* renderer : solid)
                        EXPECT_FALSE(Blocks(*renderer, camera, near))
                            << renderer->GetGameObject().Name() << " hides line " << seat << " at "
                            << Text(pose.position);
                }
            }
        }
    }
}
