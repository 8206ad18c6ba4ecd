/*
 * Plays the countdown as a chain of tweens started in Awake, where each stage's completion starts
 * the next: the growing "3", the looped sequence for "2" and "1", then "GO!". Without a parent
 * label nothing plays.
 */
#include "game/ui/components/HudCountDownVfx.hpp"

#include <memory>

#include "engine/core/GameObject.hpp"
#include "engine/core/Transform.hpp"
#include "engine/tween/Tweens.hpp"
#include "engine/ui/Label.hpp"

void HudCountDownVfx::Awake() {
    if (!parentText) return;
    SetTexts("3");
    Transform& number = parentText->GetGameObject().GetTransform();
    // Starts at nothing, so that the tween below has the full size to grow to.
    number.SetLocalScale(Vec3(0));
    Ref<HudCountDownVfx> self(this);
    Tweens::Scale(number, 1, 0.5f).SetEase(Ease::OutBack).OnComplete([self] {
        if (self) self->CountFromTwo();
    });
}

void HudCountDownVfx::SetTexts(const std::string& text) {
    if (parentText) parentText->SetText(text);
    if (childText) childText->SetText(text);
}

void HudCountDownVfx::CountFromTwo() {
    if (!parentText) return;
    Transform& number = parentText->GetGameObject().GetTransform();
    // Shared, so that both loops of the callback work on one number: the first shows 2 and leaves
    // 1, the second shows 1.
    auto count = std::make_shared<int>(2);
    Ref<HudCountDownVfx> self(this);
    // Each pass: a swell, the next number with a punch, then a second's rest; twice, so "2" and
    // "1".
    Tweens::Sequence()
        .Append(Tweens::Scale(number, 1.2f, 0.25f).SetEase(Ease::OutQuad))
        .Append(Tweens::Scale(number, 1, 0.25f).SetEase(Ease::InQuad))
        .AppendCallback([self, count] {
            if (!self || !self->parentText) return;
            self->SetTexts(std::to_string(*count));
            // Started on its own, so its half second runs within the rest and does not lengthen
            // the pass. A pass lasts 0.25 + 0.25 + 1 = 1.5 seconds; after the 0.5 of the "3", two
            // passes end at 3.5.
            Tweens::PunchScale(self->parentText->GetGameObject().GetTransform(), Vec3(0.5f), 0.5f, 10, 1);
            --*count;
        })
        .AppendInterval(1)
        .SetLoops(2)
        .SetTarget(GetGameObject())
        .OnComplete([self] {
            if (self) self->ShowGo();
        });
}

void HudCountDownVfx::ShowGo() {
    if (!parentText) return;
    SetTexts(Go);
    Transform& number = parentText->GetGameObject().GetTransform();
    Tweens::PunchScale(number, Vec3(1.5f), 0.5f, 10, 1);
    Tweens::ShakePosition(number, 0.5f, Vec3(10, 10, 0), 10, 90, false, true);
}
