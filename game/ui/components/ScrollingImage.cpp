/*
 * Moves a stored copy of the image's UV rectangle by the elapsed time and hands it back each
 * frame.
 */
#include "game/ui/components/ScrollingImage.hpp"

#include "engine/core/GameObject.hpp"
#include "engine/core/Time.hpp"
#include "engine/ui/Image.hpp"

void ScrollingImage::Awake() {
    image = GetGameObject().GetComponent<RawImage>();
    if (image) rect = image->UvRect();
}

void ScrollingImage::Update() {
    if (!image) return;
    rect.x -= speed * Time::DeltaTime();
    // The overshoot is dropped: with minX 0, -0.01 becomes 1, not 0.99.
    if (rect.x < minX) rect.x = 1;
    image->SetUvRect(rect);
}
