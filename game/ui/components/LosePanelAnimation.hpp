#pragma once
#include <boost/describe/class.hpp>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "engine/ui/FadeGroup.hpp"

// The lose panel's entrance, each time it shows: its title fades in.
class LosePanelAnimation final : public Behaviour {
public:
    float Duration() const { return duration; }

protected:
    void OnEnable() override;

private:
    Ref<FadeGroup> youLose;
    float duration = 0.5f;

    BOOST_DESCRIBE_CLASS(LosePanelAnimation, (), (), (), (youLose, duration))
};
