/*
 * Turns controller JSON into a shared, read-only AnimatorController and answers lookups by hash.
 * Load looks in a process-wide cache first and on a miss reads the file and hands its text to
 * Parse, which runs a fresh ControllerReader over it. The reader fills a controller of its own in
 * dependency order: triggers, then clips, then layers, whose states look clips up by name and
 * whose transitions are checked against the triggers. Once a layer's states are read, their curves
 * are matched to one list of bindings per layer. The first fault ends the read, so a caller gets a
 * complete controller or an error.
 */
#include "engine/anim/AnimatorController.hpp"

#include <algorithm>
#include <boost/json.hpp>
#include <charconv>
#include <map>

#include "engine/anim/AnimatorHash.hpp"
#include "engine/core/AssetReader.hpp"
#include "engine/core/Template.hpp"

namespace json = boost::json;

namespace anim {
namespace {
// Reserved in a transition's "from"; ReadState refuses it as a state name, so the two meanings
// can't collide.
constexpr std::string_view AnyStateName = "Any State";
// Hand-written content: bounds that keep a typo from asking for a huge controller.
constexpr size_t MaximumLayers = 8;
constexpr size_t MaximumStates = 256;
constexpr size_t MaximumClips = 256;
// Counts the keys of one clip, not of the whole file.
constexpr size_t MaximumKeys = 1024;
constexpr double MaximumSeconds = 600;

// The transparent comparator std::less<> lets Load search with a string_view without building a
// string first.
std::map<std::string, std::shared_ptr<const AnimatorController>, std::less<>>& Cache() {
    static std::map<std::string, std::shared_ptr<const AnimatorController>, std::less<>> cache;
    return cache;
}
}  // namespace

// Reads a controller file, naming the file and the key of the first fault it finds.
class ControllerReader : AssetReader {
public:
    explicit ControllerReader(std::string_view name) : AssetReader(name) {
        _controller._name = std::string(name);
    }

    // Good for one call per reader, since the last line moves the controller out. Triggers and
    // clips may be absent, but a state needs a known clip, so a file without clips fails at its
    // first state.
    std::shared_ptr<const AnimatorController> Read(std::string_view text) {
        json::value root = Parse(text);
        const json::object& top = Object(root, "");
        OnlyKeys(top, "", {"triggers", "clips", "layers"});
        if (auto* v = top.if_contains("triggers")) ReadTriggers(*v, "/triggers");
        if (auto* v = top.if_contains("clips")) ReadClips(*v, "/clips");
        const json::value* layers = top.if_contains("layers");
        if (!layers) Fail("/layers", "a controller needs its layers");
        const json::array& list = Array(*layers, "/layers", 1, MaximumLayers);
        for (size_t i = 0; i < list.size(); ++i) ReadLayer(list[i], "/layers/" + std::to_string(i));
        return std::make_shared<const AnimatorController>(std::move(_controller));
    }

private:
    // Runs before any transition is read, because ReadTransition looks its trigger up in the list
    // built here.
    void ReadTriggers(const json::value& v, const std::string& path) {
        const json::array& list = Array(v, path, 0, MaximumStates);
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string at = path + "/" + std::to_string(i);
            AnimatorController::Trigger trigger{String(list[i], at), 0};
            trigger.hash = Hash(trigger.name);
            for (const auto& other : _controller._triggers) {
                if (other.name == trigger.name) Fail(at, "trigger \"" + trigger.name + "\" is named twice");
                // Transitions keep only the hash of their trigger, so two names with one hash
                // could not be told apart later.
                if (other.hash == trigger.hash)
                    Fail(at, "trigger \"" + trigger.name + "\" has the hash of \"" + other.name + "\"");
            }
            _controller._triggers.push_back(std::move(trigger));
        }
    }

    void ReadClips(const json::value& v, const std::string& path) {
        const json::array& list = Array(v, path, 0, MaximumClips);
        for (size_t i = 0; i < list.size(); ++i) ReadClip(list[i], path + "/" + std::to_string(i));
    }

    // The file groups values by time, while a clip stores them by part and property. This turns
    // them round: keys at 0 and 0.5 that both give "Hips" a position become one curve with times
    // {0, 0.5} and two vectors. A part may be missing from some keys; its curve then has fewer
    // times than the clip has keys.
    void ReadClip(const json::value& v, const std::string& path) {
        const json::object& o = Object(v, path);
        OnlyKeys(o, path, {"name", "length", "loop", "interpolation", "keys"});
        const json::value* nameValue = o.if_contains("name");
        if (!nameValue) Fail(path + "/name", "a clip needs a name");
        std::string name = String(*nameValue, path + "/name");
        if (_clips.count(name)) Fail(path + "/name", "clip \"" + name + "\" is named twice");
        bool loop = false;
        bool smooth = true;
        if (auto* l = o.if_contains("loop")) loop = Bool(*l, path + "/loop");
        if (auto* s = o.if_contains("interpolation")) {
            const std::string kind = String(*s, path + "/interpolation");
            if (kind != "smooth" && kind != "linear")
                Fail(path + "/interpolation", "expected \"smooth\" or \"linear\"");
            smooth = kind == "smooth";
        }
        const json::value* keysValue = o.if_contains("keys");
        if (!keysValue) Fail(path + "/keys", "a clip needs its keys");
        const json::array& keys = Array(*keysValue, path + "/keys", 1, MaximumKeys);

        std::vector<AnimationClip::Curve> curves;
        // Finds the curve for this part and property or appends an empty one. The reference lasts
        // only until the next append to curves, so callers use it at once and ask again for the
        // next property.
        auto curveOf = [&](const std::string& part, Property property) -> AnimationClip::Curve& {
            for (auto& c : curves)
                if (c.path == part && c.property == property) return c;
            curves.push_back({part, property, {}, {}, {}});
            return curves.back();
        };
        // Below the smallest time allowed, so a first key at 0 passes the ascending check.
        float lastTime = -1;
        for (size_t k = 0; k < keys.size(); ++k) {
            const std::string at = path + "/keys/" + std::to_string(k);
            const json::object& key = Object(keys[k], at);
            OnlyKeys(key, at, {"time", "pose"});
            const json::value* timeValue = key.if_contains("time");
            if (!timeValue) Fail(at + "/time", "a key needs its time");
            const float time = static_cast<float>(Number(*timeValue, at + "/time", 0, MaximumSeconds));
            // Compared after rounding to float, so two times that differ only beyond float
            // precision are refused as equal.
            if (time <= lastTime) Fail(at + "/time", "keys go in ascending time");
            lastTime = time;
            const json::value* poseValue = key.if_contains("pose");
            if (!poseValue) Fail(at + "/pose", "a key needs a pose");
            for (const auto& part : Object(*poseValue, at + "/pose")) {
                const std::string partName(part.key());
                const std::string partPath = at + "/pose/" + partName;
                if (partName.empty() || partName.front() == '/' || partName.back() == '/')
                    Fail(partPath, "a part is a path below the animator's object");
                const json::object& values = Object(part.value(), partPath);
                OnlyKeys(values, partPath, {"position", "rotation", "scale"});
                // An empty object would add no curve and the part would be dropped silently, so it
                // is an error.
                if (values.empty()) Fail(partPath, "expected position, rotation or scale");
                if (auto* p = values.if_contains("position")) {
                    auto& c = curveOf(partName, Property::Position);
                    c.times.push_back(time);
                    c.vectors.push_back(Vector(*p, partPath + "/position"));
                }
                if (auto* r = values.if_contains("rotation")) {
                    auto& c = curveOf(partName, Property::Rotation);
                    c.times.push_back(time);
                    // Authored as three Euler angles and converted here, so the curve holds ready
                    // rotations.
                    c.rotations.push_back(math::Euler(Vector(*r, partPath + "/rotation")));
                }
                if (auto* s = values.if_contains("scale")) {
                    auto& c = curveOf(partName, Property::Scale);
                    c.times.push_back(time);
                    c.vectors.push_back(Vector(*s, partPath + "/scale"));
                }
            }
        }
        // Without "length" the clip ends at its last key: keys at 0, 0.4 and 1.2 give 1.2 seconds.
        // A longer authored length is kept, a shorter one refused. A lone key at 0 needs an
        // explicit length, because normalized time is seconds divided by length and the length
        // must stay above 0.
        float length = lastTime;
        if (auto* l = o.if_contains("length")) {
            length = static_cast<float>(Number(*l, path + "/length", 0.001, MaximumSeconds));
            if (length < lastTime) Fail(path + "/length", "the clip ends before its last key");
        } else if (length <= 0) {
            Fail(path + "/length", "a clip whose keys are all at 0 needs a length");
        }
        _clips.emplace(name,
                       std::make_shared<const AnimationClip>(name, length, loop, smooth, std::move(curves)));
    }

    // The order matters: the name goes into each state's full-path hash, the default state and
    // transitions are found by name among the states already read, and Bind needs the full set of
    // states.
    void ReadLayer(const json::value& v, const std::string& path) {
        const json::object& o = Object(v, path);
        OnlyKeys(o, path, {"name", "defaultState", "states", "transitions"});
        AnimatorController::Layer layer;
        layer.name = "Base Layer";
        if (auto* n = o.if_contains("name")) layer.name = String(*n, path + "/name");
        // An omitted name counts as "Base Layer", so two unnamed layers clash here.
        for (const auto& other : _controller._layers)
            if (other.name == layer.name) Fail(path + "/name", "layer \"" + layer.name + "\" is named twice");
        const json::value* statesValue = o.if_contains("states");
        if (!statesValue) Fail(path + "/states", "a layer needs its states");
        const json::array& states = Array(*statesValue, path + "/states", 1, MaximumStates);
        for (size_t i = 0; i < states.size(); ++i)
            layer.states.push_back(ReadState(states[i], path + "/states/" + std::to_string(i), layer));
        // When absent, the default stays index 0, the first state listed.
        if (auto* d = o.if_contains("defaultState"))
            layer.defaultState =
                StateIndex(layer, String(*d, path + "/defaultState"), path + "/defaultState");
        if (auto* t = o.if_contains("transitions")) {
            // Allows up to 256 * 4 = 1024 transitions in a layer.
            const json::array& list = Array(*t, path + "/transitions", 0, MaximumStates * 4);
            for (size_t i = 0; i < list.size(); ++i)
                layer.transitions.push_back(
                    ReadTransition(list[i], path + "/transitions/" + std::to_string(i), layer));
        }
        Bind(layer);
        _controller._layers.push_back(std::move(layer));
    }

    // The layer passed in holds its name and the states read before this one, which is what the
    // duplicate checks compare against. curveOfBinding stays empty until Bind fills it.
    AnimatorController::State ReadState(const json::value& v, const std::string& path,
                                        const AnimatorController::Layer& layer) {
        const json::object& o = Object(v, path);
        OnlyKeys(o, path, {"name", "clip", "speed"});
        AnimatorController::State state;
        const json::value* nameValue = o.if_contains("name");
        if (!nameValue) Fail(path + "/name", "a state needs a name");
        state.name = String(*nameValue, path + "/name");
        if (state.name == AnyStateName)
            Fail(path + "/name", "\"Any State\" names every state of a transition");
        state.nameHash = Hash(state.name);
        state.fullPathHash = Hash(layer.name + "." + state.name);
        // AnimatorStateInfo uses a full-path hash of 0 to say there is no state.
        if (state.fullPathHash == 0) Fail(path + "/name", "the state's hash is 0, which names no state");
        for (const auto& other : layer.states) {
            if (other.name == state.name) Fail(path + "/name", "state \"" + state.name + "\" is named twice");
            // FindState accepts either hash, so within a layer both kinds must be distinct.
            if (other.fullPathHash == state.fullPathHash || other.nameHash == state.nameHash)
                Fail(path + "/name", "state \"" + state.name + "\" has the hash of \"" + other.name + "\"");
        }
        // Across layers only full paths must differ, so "Run" may appear in two layers. Different
        // names can still join to one path: layer "A" with state "B.C" and layer "A.B" with state
        // "C" both give "A.B.C".
        for (const auto& other : _controller._layers)
            for (const auto& s : other.states)
                if (s.fullPathHash == state.fullPathHash)
                    Fail(path + "/name", "state \"" + state.name + "\" has the hash of \"" + other.name +
                                             "." + s.name + "\"");
        const json::value* clipValue = o.if_contains("clip");
        if (!clipValue) Fail(path + "/clip", "a state needs a clip");
        const std::string clip = String(*clipValue, path + "/clip");
        auto found = _clips.find(clip);
        if (found == _clips.end()) Fail(path + "/clip", "unknown clip \"" + clip + "\"");
        // Shares the clip: states that name the same clip point to one object.
        state.clip = found->second;
        if (auto* s = o.if_contains("speed"))
            state.speed = static_cast<float>(Number(*s, path + "/speed", 0, 100));
        return state;
    }

    // Fail doesn't return, so an unknown name never yields an index.
    int StateIndex(const AnimatorController::Layer& layer, const std::string& name,
                   const std::string& path) const {
        for (size_t i = 0; i < layer.states.size(); ++i)
            if (layer.states[i].name == name) return static_cast<int>(i);
        Fail(path, "unknown state \"" + name + "\"");
    }

    AnimatorController::Transition ReadTransition(const json::value& v, const std::string& path,
                                                  const AnimatorController::Layer& layer) const {
        const json::object& o = Object(v, path);
        OnlyKeys(o, path, {"from", "to", "trigger", "exitTime", "duration", "offset", "canTransitionToSelf"});
        AnimatorController::Transition t;
        const json::value* from = o.if_contains("from");
        if (!from) Fail(path + "/from", "a transition needs the state it leaves, or \"Any State\"");
        const std::string fromName = String(*from, path + "/from");
        // AnyState is -1, which no state index can equal.
        t.from = fromName == AnyStateName ? AnimatorController::Transition::AnyState
                                          : StateIndex(layer, fromName, path + "/from");
        const json::value* to = o.if_contains("to");
        if (!to) Fail(path + "/to", "a transition needs the state it goes to");
        t.to = StateIndex(layer, String(*to, path + "/to"), path + "/to");
        if (auto* trigger = o.if_contains("trigger")) {
            const std::string name = String(*trigger, path + "/trigger");
            t.hasTrigger = true;
            t.trigger = Hash(name);
            if (!_controller.HasTrigger(t.trigger))
                Fail(path + "/trigger", "unknown trigger \"" + name + "\"");
        }
        if (auto* e = o.if_contains("exitTime")) {
            t.hasExitTime = true;
            // In normalized time, so it may exceed 1: 2.5 means halfway through the third pass of
            // the source clip.
            t.exitTime = static_cast<float>(Number(*e, path + "/exitTime", 0, 1000));
        }
        // Without either condition nothing would say when to leave the source state. Both may be
        // given together.
        if (!t.hasTrigger && !t.hasExitTime) Fail(path, "a transition needs a trigger or an exit time");
        if (auto* d = o.if_contains("duration"))
            t.duration = static_cast<float>(Number(*d, path + "/duration", 0, MaximumSeconds));
        if (auto* f = o.if_contains("offset"))
            t.offset = static_cast<float>(Number(*f, path + "/offset", 0, 1));
        if (auto* s = o.if_contains("canTransitionToSelf")) {
            // For a named source the option is refused even when its value is the default.
            if (t.from != AnimatorController::Transition::AnyState)
                Fail(path + "/canTransitionToSelf",
                     "only a transition from \"Any State\" may come back to its state");
            t.canTransitionToSelf = Bool(*s, path + "/canTransitionToSelf");
        }
        return t;
    }

    // Every value any state of the layer moves, and for each state the curve that moves it.
    static void Bind(AnimatorController::Layer& layer) {
        // Example: Run moves Hips position and Leg rotation, Idle moves Hips position and Head
        // rotation. The bindings become Hips position, Leg rotation, Head rotation; Run gets {0,
        // 1, -1} and Idle {0, -1, 1}.
        for (const auto& state : layer.states)
            for (const auto& curve : state.clip->Curves()) {
                auto same = [&](const AnimatorController::Binding& b) {
                    return b.path == curve.path && b.property == curve.property;
                };
                if (std::none_of(layer.bindings.begin(), layer.bindings.end(), same))
                    layer.bindings.push_back({curve.path, curve.property});
            }
        // A second pass, because the list must be complete before any state is sized to it;
        // curveOfBinding always has one entry per binding.
        for (auto& state : layer.states) {
            state.curveOfBinding.assign(layer.bindings.size(), -1);
            const auto& curves = state.clip->Curves();
            // ReadClip makes at most one curve per part and property, so at most one index
            // matches.
            for (size_t b = 0; b < layer.bindings.size(); ++b)
                for (size_t c = 0; c < curves.size(); ++c)
                    if (curves[c].path == layer.bindings[b].path &&
                        curves[c].property == layer.bindings[b].property)
                        state.curveOfBinding[b] = static_cast<int>(c);
        }
    }

    AnimatorController _controller;
    // Needed only while reading. States hold their own pointers, so a clip no state names is freed
    // with the reader.
    std::map<std::string, std::shared_ptr<const AnimationClip>, std::less<>> _clips;
};

bool AnimatorController::HasTrigger(uint32_t hash) const {
    return std::any_of(_triggers.begin(), _triggers.end(), [&](const Trigger& t) { return t.hash == hash; });
}

// Returns -1 for a layer out of range as well as for an unknown hash; the sign is tested before
// the cast to size_t.
int AnimatorController::FindState(int layer, uint32_t hash) const {
    if (layer < 0 || layer >= static_cast<int>(_layers.size())) return -1;
    const auto& states = _layers[static_cast<size_t>(layer)].states;
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].fullPathHash == hash || states[i].nameHash == hash) return static_cast<int>(i);
    return -1;
}

// Bypasses the cache, so every call builds a new controller, even for a name already loaded.
std::shared_ptr<const AnimatorController> AnimatorController::Parse(std::string_view name,
                                                                    std::string_view text) {
    return ControllerReader(name).Read(text);
}

std::shared_ptr<const AnimatorController> AnimatorController::Load(std::string_view name) {
    if (auto it = Cache().find(name); it != Cache().end()) return it->second;
    const std::string file = std::string(name) + ".json";
    auto text = Assets::ReadText(file);
    if (!text) throw AssetError("assets/" + file + ": cannot be read");
    auto controller = Parse(name, *text);
    // Stored only after a successful parse: a missing or faulty file leaves no entry, and the next
    // Load tries it again.
    Cache().emplace(std::string(name), controller);
    return controller;
}

// Controllers already handed out live on through their shared pointers. A later Load reads the
// file again and returns a different object.
void AnimatorController::ClearCache() { Cache().clear(); }

}  // namespace anim
