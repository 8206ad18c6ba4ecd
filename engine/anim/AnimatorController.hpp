#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/AnimationClip.hpp"

namespace anim {
// What an animator plays, as authored in assets/anim/NAME.json: its trigger parameters, its clips
// and its layers, each a state machine of states (each playing a clip at a speed) and transitions.
// Immutable once read and shared by every animator that names it. The file's format is in
// docs/architecture.md ("Animation").
class AnimatorController {
public:
    struct State {
        std::string name;
        uint32_t nameHash = 0;      // Hash("Run")
        uint32_t fullPathHash = 0;  // Hash("Base Layer.Run")
        std::shared_ptr<const AnimationClip> clip;
        float speed = 1;
        // For each of the layer's bindings, the clip's curve that moves it, or -1 (the rest pose).
        std::vector<int> curveOfBinding;
    };
    struct Transition {
        static constexpr int AnyState = -1;
        int from = AnyState;  // a state index, or any state
        int to = 0;
        // The trigger it waits for (its hash), if any.
        bool hasTrigger = false;
        uint32_t trigger = 0;
        // The source state's normalized time it waits for, if any.
        bool hasExitTime = false;
        float exitTime = 0;
        float duration = 0;               // seconds of blending
        float offset = 0;                 // the destination's normalized time at the start
        bool canTransitionToSelf = true;  // an any-state transition into the state playing
    };
    // One value of one part that some state of the layer moves.
    struct Binding {
        std::string path;
        Property property = Property::Position;
    };
    struct Layer {
        std::string name;
        int defaultState = 0;
        std::vector<State> states;
        std::vector<Transition> transitions;  // any-state and per-state, in the authored order
        std::vector<Binding> bindings;
    };
    struct Trigger {
        std::string name;
        uint32_t hash = 0;
    };

    const std::string& Name() const { return _name; }
    const std::vector<Trigger>& Triggers() const { return _triggers; }
    const std::vector<Layer>& Layers() const { return _layers; }
    bool HasTrigger(uint32_t hash) const;
    // The state of the layer with this full-path or short-name hash, or -1.
    int FindState(int layer, uint32_t hash) const;

    // The controller in assets/NAME.json ("anim/Runner"), read once and then shared; throws
    // AssetError naming the file and the key when it is missing or wrong.
    static std::shared_ptr<const AnimatorController> Load(std::string_view name);
    // A controller from JSON text, for tests and generated content; errors as Load's.
    static std::shared_ptr<const AnimatorController> Parse(std::string_view name, std::string_view text);
    static void ClearCache();

private:
    friend class ControllerReader;
    std::string _name;
    std::vector<Trigger> _triggers;
    std::vector<Layer> _layers;
};
}  // namespace anim
