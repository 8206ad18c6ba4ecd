#pragma once
#include <boost/describe/class.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Ref.hpp"
#include "engine/math/Math.hpp"
#include "engine/net/Interpolator.hpp"
#include "engine/net/NetworkBehaviour.hpp"
#include "engine/render/Material.hpp"
#include "game/race/PlayerState.hpp"
#include "game/race/Pose.hpp"
#include "game/race/RaceRunner.hpp"
#include "game/race/RunnerState.hpp"

class Animator;
class GameObject;
class GameStateController;
class MeshRenderer;
class RigidBody;
class Scene;
class Transform;
enum class MatchOpCode : int32_t;
struct MatchEndMessage;
struct MatchFinishMessage;
namespace net {
class NetworkTransform;
}

// What the human and the bot runner share that does not hang on their networked state: the
// knock-down box, the animator trigger of each state, the limp body's tumble, and the way their
// match messages leave.
struct RunnerRules {
    // The knock-down box: 0.4 wide and deep, from the runner's feet up to 2 h.
    static constexpr float KnockDownHalfWidth = 0.2f;
    static constexpr float RunningHalfHeight = 0.65f;
    static constexpr float StandingHalfHeight = 0.6f;
    // The obstacles' moving parts (layer 6); their triggers knock nobody down.
    static constexpr uint32_t ObstacleMask = 1u << K::ObstacleLayer;
    static constexpr double KnockDownSeconds = 4;
    // Real seconds from the end of round 1 until a runner goes back to the start or out.
    static constexpr float OutcomeDelaySeconds = 2;
    // How a knocked-down runner's limp body leaves its feet: pushed back and up, turning over
    // backwards (units and radians per second).
    static constexpr float KnockBackSpeed = 2.5f;
    static constexpr float KnockUpSpeed = 2;
    static constexpr float TumbleSpeed = 5;

    struct Box {
        Vec3 center{0, 0, 0};
        Vec3 halfExtents{0, 0, 0};
        Quat rotation{1, 0, 0, 0};
    };
    static float KnockDownHalfHeight(PlayerState state);
    // Centred h above the feet, turned like the runner.
    static Box KnockDownBox(PlayerState state, const Vec3& feet, const Quat& rotation);
    // Whether a solid obstacle collider of the scene's world touches the box.
    static bool HitsObstacle(Scene* scene, const Box& box);
    // The trigger of the runner's controller that shows a state; none for None and Dead.
    static std::optional<uint32_t> TriggerOf(PlayerState state);

    // The runners' ready and finish messages go from here to the match controller whose session
    // the runner is in (it drops them while it has no match); a runner of another session on
    // this peer reports to no match controller. Whoever watches the runners (the tests) sees
    // each message first, with the session it came from.
    static inline std::function<void(const net::NetworkRunner*, MatchOpCode, const std::string&)> MessageSent;
    static void SendMatchState(const net::NetworkRunner* runner, MatchOpCode opCode,
                               const std::string& state);
};

// The runner of a seat, human or bot, over its networked state S (PlayerNetworkState or one
// that extends it). The peer with state authority moves it along its line of the course each
// tick, knocks it down when an obstacle touches it, puts it back at the last checkpoint four
// seconds later and reports its start and finish to the game server; every peer drives its
// animation and limp body from the replicated state each frame, reports its progress to the HUD
// and fades it out on narrow passages where the kind of runner says so. What differs between a
// human and a bot (what moves it, the camera, leaving the race) is the virtual steps below.
template <class S>
class RunnerBehaviour : public net::NetworkBehaviourOf<S>, public RaceRunner {
public:
    // The race object's Init: line and user, set before the spawn operation runs.
    void SetSeat(int lineIndex, const std::string& userId) override;
    void Init(int lineIndex, const std::string& userId) { SetSeat(lineIndex, userId); }

    // Puts the runner at the last checkpoint behind its progress, standing (authority only).
    void Teleport();
    void UpdateAnimations();
    // The limp body: the animator stops and the body falls where it is; and back.
    void EnableRagdoll();
    void DisableRagdoll();
    // Subscribed to "match:finish" and "match:end" while spawned.
    void ReceivedFinishSignal(const MatchFinishMessage& finishMessage);
    void ReceivedEndSignal(const MatchEndMessage& endMessage);

    PlayerState CurrentState() const { return static_cast<PlayerState>(this->State()._state.Value()); }
    float Percentage() const { return this->State()._percentage; }
    int LineIndex() const { return this->State()._lineIndex; }
    std::string UserId() const { return this->State()._userId.Str(); }
    int ColorIndex() const { return _colorIndex; }
    // The fade material is on.
    bool Faded() const { return _fade; }
    bool IsLimp() const { return _limp; }
    MeshRenderer* Body() const { return _renderer.Get(); }
    const std::vector<Ref<RigidBody>>& LimpBodies() const { return _rigidbodies; }
    // The knock-down box of the runner where it stands now.
    RunnerRules::Box KnockDownBox() const;

protected:
    void Awake() override;
    void OnDestroy() override;
    void Spawned() override;
    void Despawned(net::NetworkRunner& runner, bool hasState) override;
    void FixedUpdateNetwork() override;
    void Render() override;

    // Whether the runner takes a step along its line this tick, and if so whether it advances
    // by itself (an Auto segment carries it either way).
    virtual bool Decide(bool& move) = 0;
    // Placed by Teleport, at the pose given.
    virtual void Placed(const Pose& pose) = 0;
    // Moved by a step to the pose given.
    virtual void Stepped(const Pose& /*pose*/) {}
    // Whether this peer draws the runner with the fade material on narrow passages.
    virtual bool FadesOnNarrowPaths() const = 0;
    // Out of the race after round 1.
    virtual void LeaveRace() = 0;
    // Despawned here, after the runner stopped listening; hadState: this peer ran it.
    virtual void Left(bool /*hadState*/) {}

    GameStateController* Race() const;
    void SetState(PlayerState state) { this->State()._state = static_cast<int64_t>(state); }
    net::NetworkTransform* Nt() const { return _nt.Get(); }
    // Where the runner's pose is kept (the networked transform's object), and what is drawn of it.
    Transform& Placement() const;
    GameObject* Visual() const;

    // Authored: the see-through copy of the body's material, swapped in on narrow passages.
    Material _fadeMaterial;

private:
    void Subscribe();
    void Unsubscribe();
    // The body's current material takes the runner's colour, keeping its own opacity.
    void ApplyBodyColor();
    void SwapFade();
    void DressBodyParts();
    void ReportFinish();

    struct RestPose {
        Vec3 position{0, 0, 0};
        Quat rotation{1, 0, 0, 0};
    };
    Ref<MeshRenderer> _renderer;
    // The model's other parts made of the body's material (its arms), which wear what it wears.
    std::vector<Ref<MeshRenderer>> _bodyParts;
    Ref<Animator> _animator;
    std::vector<Ref<RigidBody>> _rigidbodies;
    std::vector<RestPose> _restPoses;
    Ref<net::NetworkTransform> _nt;
    PlayerState _lastState = PlayerState::None;
    net::Interpolator<S, net::Float> _percentageInterpolator;
    int _colorIndex = 0;
    bool _fade = false;
    bool _limp = false;
    bool _subscribed = false;
    // The raw id of the runner's networked object, which the ready message carries.
    uint32_t _objectId = 0;

    BOOST_DESCRIBE_CLASS(RunnerBehaviour, (), (), (_fadeMaterial), ())
};

extern template class RunnerBehaviour<PlayerNetworkState>;
extern template class RunnerBehaviour<BotNetworkState>;
