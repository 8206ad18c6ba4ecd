#pragma once
#include "engine/math/Math.hpp"
#include "engine/tween/TweenHandle.hpp"

class FadeGroup;
class Graphic;
class Image;
class RectTransform;

// Tween shortcuts for UI elements. Each tween's target is the component it animates, so it stops
// untouched when the element goes away; tag, ease and callbacks chain on the handle as usual.
class UiTweens {
public:
    static TweenHandle AnchorPos(RectTransform& rect, const Vec2& end, float duration);
    static TweenHandle AnchorPosX(RectTransform& rect, float end, float duration);
    static TweenHandle AnchorPosY(RectTransform& rect, float end, float duration);
    // A fade group's opacity.
    static TweenHandle Fade(FadeGroup& group, float end, float duration);
    // A graphic's alpha, its colour otherwise kept.
    static TweenHandle Fade(Graphic& graphic, float end, float duration);
    static TweenHandle ColorTo(Graphic& graphic, const Color& end, float duration);
    // An image's fill amount.
    static TweenHandle Fill(Image& image, float end, float duration);
};
