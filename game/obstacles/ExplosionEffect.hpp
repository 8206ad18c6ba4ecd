#pragma once
#include <boost/describe/class.hpp>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "engine/core/Template.hpp"
#include "engine/math/Math.hpp"

// A burst for the screens: copies of an interface image fly out from the effect and fade.
// Each copy lands on the circle of radius throwForce whose centre lies throwForce away along
// throwDirection, at a random point of it, and is gone when it gets there. Nothing in the game
// plays it by itself: a template's button or animation does.
class ExplosionEffect final : public Behaviour {
public:
    void Play();
    // The copies still flying.
    std::vector<GameObject*> Copies() const;

    TemplateAsset imagePrefab;
    int numCopies = 0;
    float duration = 2;
    float throwForce = 100;
    Vec2 throwDirection{0, 1};

private:
    std::vector<Ref<GameObject>> _copies;

    BOOST_DESCRIBE_CLASS(ExplosionEffect, (), (imagePrefab, numCopies, duration, throwForce, throwDirection),
                         (), ())
};
