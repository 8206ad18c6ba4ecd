/*
 * Builds each UI tween from a getter, a setter, an end value and a duration, and passes them to
 * Tweens::To with the component itself as the target. The lambdas copy a bare pointer to the
 * component, so they rely on the tween stopping once that target is gone. No state is kept here;
 * the returned handle is the caller's hold on the tween.
 */
#include "engine/ui/UiTweens.hpp"

#include "engine/tween/Tweens.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/RectTransform.hpp"

TweenHandle UiTweens::AnchorPos(RectTransform& rect, const Vec2& end, float duration) {
    RectTransform* r = &rect;
    return Tweens::To<Vec2>(
        rect, [r] { return r->AnchoredPosition(); }, [r](Vec2 v) { r->SetAnchoredPosition(v); }, end,
        duration);
}

TweenHandle UiTweens::AnchorPosX(RectTransform& rect, float end, float duration) {
    RectTransform* r = &rect;
    return Tweens::To<float>(
        rect, [r] { return r->AnchoredPosition().x; },
        [r](float x) {
            // The other axis is read afresh at each step, not captured at the start, so an
            // AnchorPosY tween can run on the same element without being overwritten.
            r->SetAnchoredPosition({x, r->AnchoredPosition().y});
        },
        end, duration);
}

TweenHandle UiTweens::AnchorPosY(RectTransform& rect, float end, float duration) {
    RectTransform* r = &rect;
    return Tweens::To<float>(
        rect, [r] { return r->AnchoredPosition().y; },
        [r](float y) {
            // As in AnchorPosX, x is taken as it stands now, so only y is driven.
            r->SetAnchoredPosition({r->AnchoredPosition().x, y});
        },
        end, duration);
}

TweenHandle UiTweens::Fade(FadeGroup& group, float end, float duration) {
    FadeGroup* g = &group;
    return Tweens::To<float>(
        group, [g] { return g->Alpha(); }, [g](float a) { g->SetAlpha(a); }, end, duration);
}

TweenHandle UiTweens::Fade(Graphic& graphic, float end, float duration) {
    Graphic* g = &graphic;
    return Tweens::To<float>(
        graphic, [g] { return g->Alpha(); }, [g](float a) { g->SetAlpha(a); }, end, duration);
}

TweenHandle UiTweens::ColorTo(Graphic& graphic, const Color& end, float duration) {
    Graphic* g = &graphic;
    return Tweens::To<Color>(
        graphic, [g] { return g->GetColor(); }, [g](Color c) { g->SetColor(c); }, end, duration);
}

TweenHandle UiTweens::Fill(Image& image, float end, float duration) {
    Image* i = &image;
    return Tweens::To<float>(
        image, [i] { return i->FillAmount(); }, [i](float f) { i->SetFillAmount(f); }, end, duration);
}
