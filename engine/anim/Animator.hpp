#pragma once
#include <boost/describe/class.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/AnimatorController.hpp"
#include "engine/anim/AnimatorHash.hpp"
#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"

// Where a layer of an animator stands: the state it plays and how far into it.
struct AnimatorStateInfo {
    uint32_t fullPathHash = 0;   // Animator::StringToHash("Base Layer.Run"); 0 when there is none
    uint32_t shortNameHash = 0;  // Animator::StringToHash("Run")
    // Seconds of the clip played / the clip's length: 1 after one pass, and on past 1 (a looping
    // clip starts over, another holds its last pose).
    float normalizedTime = 0;
    float length = 0;  // the clip's length in seconds
    float speed = 1;   // the state's own speed
    bool loop = false;
};

// Plays an authored controller (engine/anim/AnimatorController.hpp) on the parts below its
// object: each state's clip poses the parts it names, relative to where they were authored, and
// transitions blend from one state's pose to the next. It runs in the frame's Update on the
// engine's scaled clock. Triggers are set by name or hash and stay set until a transition takes
// them. A disabled animator moves nothing and keeps its state (a limp body lies as it fell).
class Animator final : public Behaviour {
public:
    // The engine's hash of a trigger, state or "Layer.State" name (FNV-1a, 32 bits).
    static constexpr uint32_t StringToHash(std::string_view name) { return anim::Hash(name); }

    const std::shared_ptr<const anim::AnimatorController>& Controller() const {
        return _controller.controller;
    }
    // Plays another controller from its layers' default states.
    void SetController(std::shared_ptr<const anim::AnimatorController> controller);
    int LayerCount() const;

    // Sets a trigger parameter; a name the controller lacks is warned about once and ignored.
    void SetTrigger(std::string_view name);
    void SetTrigger(uint32_t id);
    void ResetTrigger(std::string_view name);
    void ResetTrigger(uint32_t id);
    bool IsTriggerSet(uint32_t id) const;
    // How many triggers were set on it since it was made, whether or not a transition took them.
    int TriggerCount() const { return _triggerCount; }

    // The playback speed of every layer (0 freezes them).
    float Speed() const { return _speed; }
    void SetSpeed(float speed) { _speed = speed; }

    // The layer's state (the one it leaves, during a transition), and the one it blends into.
    AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
    AnimatorStateInfo GetNextAnimatorStateInfo(int layer) const;
    bool IsInTransition(int layer) const;
    // Jumps to the state with this full-path or short-name hash at the normalized time, ending any
    // transition of the layer; an unknown state is warned about and ignored.
    void Play(uint32_t stateHash, int layer = 0, float normalizedTime = 0);
    void Play(std::string_view stateName, int layer = 0, float normalizedTime = 0);

    // The authored controller, read when the template is ("anim/Runner").
    struct ControllerRef {
        std::shared_ptr<const anim::AnimatorController> controller;
    };

protected:
    void Awake() override;
    void Update() override;

private:
    struct Playing {
        int state = 0;
        double seconds = 0;  // of the clip played, at the state's speed
    };
    struct LayerPlay {
        Playing current;
        bool inTransition = false;
        Playing next;
        const anim::AnimatorController::Transition* transition = nullptr;
        float transitionSeconds = 0;
    };
    // A part's value that a layer moves, with where it was authored.
    struct BoundPart {
        Ref<GameObject> part;
        anim::Property property = anim::Property::Position;
        Vec3 restVector{0, 0, 0};
        Quat restRotation{1, 0, 0, 0};
    };

    void Bind();
    void Restore();
    void Enter(int layer, int state, double seconds);
    void Advance(int layer, float seconds);
    void TakeTransition(int layer);
    bool Holds(const anim::AnimatorController::Transition& t, const LayerPlay& play,
               float normalizedTime) const;
    void ApplyPose();
    AnimatorStateInfo Info(int layer, const Playing& playing) const;
    float NormalizedTime(int layer, const Playing& playing) const;
    bool KnownTrigger(uint32_t id, std::string_view name);

    ControllerRef _controller;
    float _speed = 1;
    std::vector<LayerPlay> _layers;
    std::vector<std::vector<BoundPart>> _parts;  // per layer, per binding
    std::vector<uint32_t> _setTriggers;
    std::vector<uint32_t> _warned;
    int _triggerCount = 0;
    bool _bound = false;

    BOOST_DESCRIBE_CLASS(Animator, (), (), (), (_controller, _speed))
};
