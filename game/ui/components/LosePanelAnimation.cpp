/*
 * Restarts the title's fade from opacity 0 at each enable, first killing tweens that still target
 * it.
 */
#include "game/ui/components/LosePanelAnimation.hpp"

#include "engine/tween/Tweens.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/UiTweens.hpp"

void LosePanelAnimation::OnEnable() {
    if (!youLose) return;
    Tweens::KillTarget(*youLose);
    youLose->SetAlpha(0);
    UiTweens::Fade(*youLose, 1, duration);
}
