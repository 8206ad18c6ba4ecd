#pragma once
#include <boost/describe/class.hpp>
#include <span>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "engine/core/Template.hpp"
#include "engine/math/Math.hpp"

// The editor level's row of pieces: the start piece, the obstacles the editor screen has placed
// and, once there are five, the finish piece, laid end to end as a race lays them and lifted so
// that its lowest running height is 0. It follows the screen's "editor:push" and "editor:pop",
// popping pieces in and shrinking them away, and re-levels the row after each change.
class EditorScene final : public Behaviour {
public:
    static constexpr Color BackgroundColor{0.5692418f, 0.8695784f, 0.9811321f, 1};
    static constexpr float FarClipPlane = 200;
    static constexpr Vec3 CameraOffset{30, 30, 0};
    // Seconds of every move: a piece popping in or out and the row changing height.
    static constexpr float TweenSeconds = 0.3f;
    static constexpr float HiddenScale = 0.01f;
    static constexpr const char* PushEvent = "editor:push";
    static constexpr const char* PopEvent = "editor:pop";

    // Rebuilds the row from a map's obstacle indexes (the finish piece follows exactly five).
    void SpawnObstacles(std::span<const int> seq);
    void PushObstacle(int obstacleIndex);
    void PopObstacle();
    // The lowest running height along the row, 0 when it never goes below.
    float FindMinimumY() const;
    // Moves every piece that is not at its running height there, with its supports.
    void FixHeight();

    const std::vector<int>& Sequence() const { return _sequence; }
    const std::vector<Ref<GameObject>>& Objects() const { return _objects; }
    const Vec3& Cursor() const { return _pos; }

protected:
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    static Vec3 OffsetOf(int index);
    // Creates the piece at the cursor and moves the cursor past it.
    GameObject* Create(int index);
    void FollowLastPiece(bool teleport);

    std::vector<TemplateAsset> _prefabs;
    std::vector<int> _sequence;
    std::vector<Ref<GameObject>> _objects;
    Vec3 _pos{0, 0, 0};
    bool _subscribed = false;

    BOOST_DESCRIBE_CLASS(EditorScene, (), (), (), (_prefabs))
};
