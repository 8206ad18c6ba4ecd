#pragma once
#include <array>
#include <span>
#include <vector>

#include "engine/math/Math.hpp"
#include "game/race/K.hpp"
#include "game/race/Path.hpp"
#include "game/race/Pose.hpp"

class GameObject;

// The four runner lines of a course: each seat's lanes of the seven pieces joined into one
// polyline, measured, with the progress along it as a fraction from 0 (start) to 1 (finish).
// Every peer builds its own copy from the pieces spawned on it; runners keep only their
// progress and ask here for their next pose.
class Course {
public:
    // One point of a line.
    struct Point {
        Vec3 position{0, 0, 0};
        Vec3 cameraOffset{0, 0, 0};
        Path::Option options = Path::None;
        Path::IdleAnimation idle = Path::IdleAnimation::None;
        Path::RunningAnimation running = Path::RunningAnimation::None;
        // Distance from the line's first point over the line's length.
        float percentage = 0;
        // Heading in degrees of the segment from this point to the next.
        float angle = 0;
        // The first node of a piece's lane: a knocked-down runner may be put back here.
        bool checkpoint = false;
    };
    using Line = std::vector<Point>;

    // World units per second along line 3, by the segment's options and whether the runner
    // advances by itself this tick.
    static float Speed(Path::Option options, bool move);

    // Where each piece of a row of pieces (by piece index) stands: one after the other along
    // +z, each anchored at the middle of its length, at the height and sideways place where it
    // begins, lifted so that no height along the row is below 0. No rotation.
    static std::vector<Vec3> LayOut(std::span<const int> pieces);

    // Appends the four lanes of a piece ("Path/0" to "Path/3" below it) to the four lines.
    void AddPiece(const GameObject& piece);
    // Appends one node, in world space, to a line: a node where the line's last point is takes
    // that point's place.
    void AddNode(int line, const Path::Node& node, const Vec3& piecePosition, bool checkpoint);
    // Measures the lines, normalises their progress and works out the headings.
    void Finish();

    // The point that starts the segment holding the progress; with checkpoint, the last
    // checkpoint at or before it. Never the last point, so the next point always exists.
    int FindPointOnLine(int line, float percentage, bool checkpoint) const;
    // The pose one tick of tickSeconds later for a runner on the line at the progress. A line
    // that does not exist or is empty gives a pose at the origin in no state.
    Pose GetPose(int line, float percentage, bool move, float tickSeconds) const;
    Pose GetCheckpointPose(int line, float percentage) const;
    // Whether the segment holding the progress is a narrow passage; false for a line that does
    // not exist or is still empty.
    bool IsOnNarrowPath(int line, float percentage) const;

    const std::array<Line, K::MaxPlayerCount>& Lines() const { return _lines; }
    // The length of line 3, which turns speeds into fractions for every line.
    float PathLength() const { return _pathLength; }
    bool Empty() const { return _lines[0].empty(); }
    // The line exists and has points.
    bool HasLine(int line) const;
    void Clear();

    // Points closer than this (squared) are one.
    static constexpr float MergeDistanceSquared = 9.9999994e-11f;

private:
    std::array<Line, K::MaxPlayerCount> _lines;
    float _pathLength = 0;
};
