#include "game/ui/components/WinPanelAnimation.hpp"

#include "engine/core/GameObject.hpp"
#include "engine/core/Transform.hpp"
#include "engine/tween/Tweens.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiTweens.hpp"

namespace {
// An element's place is laid out from its parents on demand: bring it up to date before its
// transform is read or moved, or a move would be overwritten by the first layout.
Vec3 WorldPosition(GameObject& element) {
    if (auto* rect = element.GetComponent<RectTransform>()) rect->Refresh();
    return element.GetTransform().Position();
}

void Slide(const Ref<RectTransform>& bar, const Ref<GameObject>& from, const Ref<GameObject>& to,
           float duration) {
    if (!bar || !from || !to) return;
    // A second entrance starts over instead of racing the first one's slide.
    Tweens::KillTarget(bar->GetGameObject());
    bar->Refresh();
    Transform& transform = bar->GetGameObject().GetTransform();
    transform.SetPosition(WorldPosition(*from));
    Tweens::Move(transform, WorldPosition(*to), duration).SetEase(Ease::OutCirc);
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
