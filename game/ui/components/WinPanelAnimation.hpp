#pragma once
#include <boost/describe/class.hpp>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/RectTransform.hpp"

// The win panel's entrance, each time it shows: its title fades in while two bars slide from
// where they wait to where they frame it.
class WinPanelAnimation final : public Behaviour {
public:
    float Duration() const { return duration; }

protected:
    void OnEnable() override;

private:
    Ref<RectTransform> leftBar;
    Ref<RectTransform> rightBar;
    Ref<FadeGroup> youWin;
    // Markers: only their world positions count.
    Ref<GameObject> leftIdlePos;
    Ref<GameObject> rightIdlePos;
    Ref<GameObject> leftTargetPos;
    Ref<GameObject> rightTargetPos;
    float duration = 1;

    BOOST_DESCRIBE_CLASS(WinPanelAnimation, (), (), (),
                         (leftBar, rightBar, youWin, leftIdlePos, rightIdlePos, leftTargetPos, rightTargetPos,
                          duration))
};
