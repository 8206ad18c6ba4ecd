#include "game/ui/components/WinPanelAnimation.hpp"

#include "engine/core/GameObject.hpp"
#include "engine/core/Transform.hpp"
#include "engine/tween/Tweens.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiTweens.hpp"

namespace {
void Slide(const Ref<RectTransform>& bar, const Ref<GameObject>& from, const Ref<GameObject>& to,
           float duration) {
    if (!bar || !from || !to) return;
    Transform& transform = bar->GetGameObject().GetTransform();
    // A second entrance starts over instead of racing the first one's slide.
    Tweens::KillTarget(bar->GetGameObject());
    transform.SetPosition(from->GetTransform().Position());
    Tweens::Move(transform, to->GetTransform().Position(), duration).SetEase(Ease::OutCirc);
}
}  // namespace

void WinPanelAnimation::OnEnable() {
    Slide(leftBar, leftIdlePos, leftTargetPos, duration);
    Slide(rightBar, rightIdlePos, rightTargetPos, duration);
    if (youWin) {
        Tweens::KillTarget(*youWin);
        youWin->SetAlpha(0);
        UiTweens::Fade(*youWin, 1, duration);
    }
}
