#pragma once
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Template.hpp"
#include "engine/core/Time.hpp"
#include "engine/core/Transform.hpp"
#include "game/race/Course.hpp"
#include "game/race/K.hpp"
#include "game/race/Path.hpp"
#include "tests/support/TempDir.hpp"

namespace glm {
// Positions read as positions in failure messages.
inline void PrintTo(const vec3& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
}  // namespace glm

namespace course {

// The template of each piece by piece index, as the race scene and the session name them.
inline std::string PieceTemplate(int index) {
    if (index == K::StartPiece) return "course/StartPart";
    if (index == K::FinishPiece) return "course/FinishPart";
    return "course/Obstacle_" + std::to_string(index + 999);
}

// Where each seat's lane enters a piece, sideways from the piece's middle, from the left.
inline constexpr std::array<float, K::MaxPlayerCount> LaneX{-1.5f, -0.5f, 0.5f, 1.5f};

// The nodes of a seat's lane on a piece ("Path/0" to "Path/3"), or null.
inline const std::vector<Path::Node>* LaneOf(const GameObject& piece, int seat) {
    const GameObject* lane = piece.Find("Path/" + std::to_string(seat));
    const Path* path = lane ? lane->GetComponent<Path>() : nullptr;
    return path ? &path->nodes : nullptr;
}

// A runner stands at a node (rather than hanging, climbing or being carried) when it may stop
// there: the segment that starts at it is neither automatic nor a hang or a climb.
inline bool Standing(const Path::Node& node) {
    return !Path::Has(node.options, Path::Auto) && node.runningAnimation != Path::RunningAnimation::Hanging &&
           node.runningAnimation != Path::RunningAnimation::Climbing;
}

// The start piece, the five obstacles of a map and the finish piece.
inline std::array<int, K::ObstacleCount> CourseOf(const std::array<int, K::MapObstacleCount>& map) {
    std::array<int, K::ObstacleCount> pieces{};
    pieces.front() = K::StartPiece;
    for (size_t i = 0; i < map.size(); ++i) pieces[i + 1] = map[i];
    pieces.back() = K::FinishPiece;
    return pieces;
}

// Maps that between them hold every obstacle, repeats of the pieces that climb, drop and shift,
// and each of those next to the others.
inline const std::vector<std::array<int, K::MapObstacleCount>>& SampleMaps() {
    static const std::vector<std::array<int, K::MapObstacleCount>> maps = {
        {2, 3, 4, 5, 6},    {7, 8, 9, 10, 11}, {12, 2, 3, 9, 4},  {2, 2, 2, 2, 2},
        {3, 3, 3, 3, 3},    {9, 9, 9, 9, 9},   {3, 2, 9, 3, 2},   {9, 3, 9, 2, 9},
        {11, 10, 8, 7, 12}, {6, 5, 4, 12, 11}, {2, 12, 3, 10, 8}, {8, 9, 7, 3, 2},
    };
    return maps;
}

}  // namespace course

// A headless application with an empty root scene; time is virtual.
class CourseTest : public ::testing::Test {
protected:
    CourseTest() : app(PlatformServices::Headless(dir.Path())) {
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        scene = SceneManager::LoadScene(0);
    }

    // Builds the pieces in the scene where the race lays them out, then runs one frame (a fixed
    // step of the physics world among it), so their supports have their heights and their
    // colliders stand where the pieces do.
    // Several rows go side by side, each moved by its own offset.
    std::vector<GameObject*> Place(std::span<const int> pieces, const Vec3& offset = Vec3(0)) {
        const std::vector<Vec3> positions = Course::LayOut(pieces);
        std::vector<GameObject*> placed;
        for (size_t i = 0; i < pieces.size(); ++i)
            placed.push_back(
                Instantiate(*Assets::Load(course::PieceTemplate(pieces[i])), nullptr, positions[i] + offset));
        app.RunFrame(Time::FixedDeltaTime());
        return placed;
    }

    TempDir dir;
    Application app;
    Scene* scene = nullptr;
};
