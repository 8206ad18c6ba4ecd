#pragma once
#include <boost/describe/class.hpp>

#include "engine/core/Component.hpp"
#include "engine/math/Math.hpp"

// Turns its object steadily about its own axes, for decoration: `speed` degrees per second
// about local X, Y and Z.
class Rotator final : public Behaviour {
public:
    Vec3 speed{0, 0, 0};

protected:
    void Update() override;

private:
    BOOST_DESCRIBE_CLASS(Rotator, (), (speed), (), ())
};
