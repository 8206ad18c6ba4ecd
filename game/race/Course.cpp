/*
 * Turns the lane nodes of placed pieces into measured polylines and answers questions about them
 * by progress alone. LayOut decides where pieces stand; AddPiece then feeds their nodes through
 * AddNode, and Finish turns distances into fractions and headings. Pieces have to be added in
 * course order and Finish run after the last one, since GetPose and GetCheckpointPose look points
 * up by the fractions it writes. The queries change nothing here: the new progress goes back to
 * the caller in the pose.
 */
#include "game/race/Course.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/GameObject.hpp"
#include "engine/core/Transform.hpp"

namespace {
// Degrees from +z, positive towards +x, with height ignored: a step of (1, 0, 1) gives 45 and (-1,
// 0, 1) gives -45. Points that share x and z give 0.
float Heading(const Vec3& from, const Vec3& to) {
    const float dx = to.x - from.x;
    const float dz = to.z - from.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    if (length < 1e-15f) return 0;
    const float sign = dx >= 0 ? 1.0f : -1.0f;
    // Rounding can carry the ratio just past 1, where acos returns NaN, hence the clamp.
    return sign * std::acos(std::clamp(dz / length, -1.0f, 1.0f)) * 57.29578f;
}
}  // namespace

float Course::Speed(Path::Option options, bool move) {
    const bool automatic = Path::Has(options, Path::Auto);
    const bool slow = Path::Has(options, Path::Slow);
    if (automatic) return slow ? 1.5f : 5.0f;
    if (!move) return 0;
    return slow ? 2.0f : 3.0f;
}

std::vector<Vec3> Course::LayOut(std::span<const int> pieces) {
    auto offset = [](int piece) {
        return piece >= 0 && piece < K::PieceCount ? K::ObstacleOffsets[piece] : Vec3(0);
    };
    float height = 0;
    float lowest = 0;
    // With height changes of 2, -5 and 1 the running height is 2, -3, -2, so the row starts at 3
    // and dips to exactly 0.
    for (int piece : pieces) {
        height += offset(piece).y;
        lowest = std::min(lowest, height);
    }
    std::vector<Vec3> positions;
    positions.reserve(pieces.size());
    Vec3 entry(0, -lowest, 0);
    for (int piece : pieces) {
        const Vec3 o = offset(piece);
        positions.emplace_back(entry.x, entry.y, entry.z + o.z / 2);
        entry += o;
    }
    return positions;
}

void Course::AddPiece(const GameObject& piece) {
    const Vec3 origin = piece.GetTransform().Position();
    for (int i = 0; i < K::MaxPlayerCount; ++i) {
        GameObject* lane = piece.Find("Path/" + std::to_string(i));
        Path* path = lane ? lane->GetComponent<Path>() : nullptr;
        if (!path) continue;
        for (size_t j = 0; j < path->nodes.size(); ++j) AddNode(i, path->nodes[j], origin, j == 0);
    }
}

void Course::AddNode(int line, const Path::Node& node, const Vec3& piecePosition, bool checkpoint) {
    Point point;
    point.position = node.position + piecePosition;
    point.cameraOffset = node.cameraOffset;
    point.options = node.options;
    point.idle = node.idleAnimation;
    point.running = node.runningAnimation;
    point.checkpoint = checkpoint;
    Line& points = _lines[line];
    if (!points.empty()) {
        const Vec3 d = points.back().position - point.position;
        if (glm::dot(d, d) < MergeDistanceSquared) {
            // The newer node wins whole, so at a seam the next piece's first node brings its
            // checkpoint flag and the options of the segment it starts.
            points.back() = point;
            return;
        }
    }
    points.push_back(point);
}

void Course::Finish() {
    for (Line& line : _lines) {
        // One length for every line: the last one measured, line 3's, converts the speeds.
        _pathLength = 0;
        if (line.empty()) continue;
        line[0].percentage = 0;
        for (size_t k = 1; k < line.size(); ++k) {
            _pathLength += glm::length(line[k].position - line[k - 1].position);
            line[k].percentage = _pathLength;
        }
        // Fractions need a second pass because the length is known only after the first: points at
        // distances 0, 4 and 10 become 0, 0.4 and 1.
        for (size_t k = 1; k < line.size(); ++k)
            line[k].percentage = _pathLength > 0 ? line[k].percentage / _pathLength : 0;
        for (size_t k = 0; k + 1 < line.size(); ++k)
            line[k].angle = Heading(line[k].position, line[k + 1].position);
        line.back().angle = line.size() > 1 ? line[line.size() - 2].angle : 0;
    }
}

bool Course::HasLine(int line) const {
    return line >= 0 && line < K::MaxPlayerCount && !_lines[line].empty();
}

int Course::FindPointOnLine(int line, float percentage, bool checkpoint) const {
    if (line < 0 || line >= K::MaxPlayerCount) return 0;
    const Line& points = _lines[line];
    // Starts at the last point but one: with fractions 0, 0.4 and 1, progress 0.4 and progress 1
    // both give index 1. An empty line also gives 0, so callers check HasLine before indexing.
    for (int k = static_cast<int>(points.size()) - 2; k >= 0; --k)
        if (points[k].percentage <= percentage && (!checkpoint || points[k].checkpoint)) return k;
    return 0;
}

Pose Course::GetPose(int line, float percentage, bool move, float tickSeconds) const {
    // A runner asks only once the lines exist; a line that does not is no place to be.
    if (!HasLine(line)) return {};
    const Line& points = _lines[line];
    // Speed comes from the segment the tick starts in, the rest of the pose from the one it ends
    // in. At speed 3, a 0.02 second tick and length 100, progress grows by 0.0006.
    const int k = FindPointOnLine(line, percentage, false);
    const float speed = Speed(points[k].options, move);
    const float step = _pathLength > 0 ? speed * tickSeconds / _pathLength : 0;
    const float p = std::clamp(percentage + step, 0.0f, 1.0f);
    const int next = FindPointOnLine(line, p, false);
    const Point& a = points[next];
    // On a single-point line both ends are the same point, and the zero span then sets t to 1
    // instead of being divided by.
    const Point& b = points[std::min<size_t>(next + 1, points.size() - 1)];
    const float span = b.percentage - a.percentage;
    const float t = span > 0 ? std::clamp((p - a.percentage) / span, 0.0f, 1.0f) : 1.0f;
    Pose pose;
    pose.position = a.position + (b.position - a.position) * t;
    pose.cameraOffset = a.cameraOffset;
    if (!Path::Has(a.options, Path::Angle))
        pose.angle = 0;
    else if (!Path::Has(a.options, Path::Lerp))
        pose.angle = a.angle;
    else
        pose.angle = a.angle + t * (b.angle - a.angle);
    const bool running = Path::Has(a.options, Path::Auto) || move;
    pose.state = running ? static_cast<PlayerState>(a.running) : static_cast<PlayerState>(a.idle);
    pose.percentage = p;
    return pose;
}

Pose Course::GetCheckpointPose(int line, float percentage) const {
    if (!HasLine(line)) return {};
    const Point& c = _lines[line][FindPointOnLine(line, percentage, true)];
    Pose pose;
    pose.position = c.position;
    pose.cameraOffset = c.cameraOffset;
    // Progress drops back to the checkpoint's own fraction, so a runner given this pose continues
    // from there.
    pose.percentage = c.percentage;
    pose.angle = Path::Has(c.options, Path::Angle) ? c.angle : 0;
    pose.state = static_cast<PlayerState>(c.idle);
    return pose;
}

bool Course::IsOnNarrowPath(int line, float percentage) const {
    if (!HasLine(line)) return false;
    return Path::Has(_lines[line][FindPointOnLine(line, percentage, false)].options, Path::Narrow);
}

void Course::Clear() {
    for (Line& line : _lines) line.clear();
    _pathLength = 0;
}
