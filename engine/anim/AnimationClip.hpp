#pragma once
#include <string>
#include <vector>

#include "engine/math/Math.hpp"

namespace anim {
// Which local value of a part a curve moves.
enum class Property { Position, Rotation, Scale };

// What a clip does to one part's value at a moment, relative to the part's rest pose (its
// authored transform): a position added to the rest position, a rotation after the rest
// rotation, a scale multiplying the rest scale. A value no key names is the rest value.
struct Offset {
    Vec3 vector{0, 0, 0};       // position or scale
    Quat rotation{1, 0, 0, 0};  // rotation
    static Offset Rest(Property property);
    static Offset Blend(Property property, const Offset& a, const Offset& b, float weight);
};

// A keyframed pose over time: for each part it moves (a path below the animator's object, such as
// "ArmL" or "Body/Head") and each of its values, keys at ascending times. Between two keys the
// value eases from one to the other (or goes straight, for a linear clip); before the first key
// it is the first key's, after the last the last key's. A looping clip starts over at its
// length; another holds its last pose.
class AnimationClip {
public:
    struct Curve {
        std::string path;
        Property property = Property::Position;
        std::vector<float> times;
        std::vector<Vec3> vectors;    // position and scale keys
        std::vector<Quat> rotations;  // rotation keys
    };

    AnimationClip(std::string name, float length, bool loop, bool smooth, std::vector<Curve> curves);

    const std::string& Name() const { return _name; }
    // Seconds of one pass.
    float Length() const { return _length; }
    bool Loops() const { return _loop; }
    const std::vector<Curve>& Curves() const { return _curves; }
    // The clip's time for seconds played: wrapped for a looping clip, held at the end otherwise.
    float ClipTime(double seconds) const;
    // The curve's value at a clip time.
    Offset Sample(const Curve& curve, float time) const;

private:
    std::string _name;
    float _length;
    bool _loop;
    bool _smooth;
    std::vector<Curve> _curves;
};
}  // namespace anim
