/*
 * Repositions the listed children by the ratio of the image's current size to its sprite's pixel
 * size. Refresh works only when the size differs from the last one handled; Awake starts that
 * record at the sprite's own size, where the ratio is 1.
 */
#include "game/ui/components/ScaleChildrenPosition.hpp"

#include <algorithm>

#include "engine/core/GameObject.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Sprite.hpp"

void ScaleChildrenPosition::Awake() {
    _image = GetGameObject().GetComponent<Image>();
    if (const Sprite* sprite = _image ? _image->GetSprite() : nullptr) {
        _width = float(sprite->width);
        _height = float(sprite->height);
    }
}

void ScaleChildrenPosition::Refresh() {
    const Sprite* sprite = _image ? _image->GetSprite() : nullptr;
    RectTransform* rect = GetGameObject().GetComponent<RectTransform>();
    if (!sprite || sprite->width <= 0 || sprite->height <= 0 || !rect) return;
    Vec2 size = rect->Size();
    if (size.x == _width && size.y == _height) return;
    _width = size.x;
    _height = size.y;
    // Children and positions are paired by index; entries without a partner are left out.
    size_t count = std::min(_children.size(), _unscaledPositions.size());
    for (size_t i = 0; i < count; ++i) {
        RectTransform* child = _children[i] ? _children[i]->GetComponent<RectTransform>() : nullptr;
        if (!child) continue;
        // Scaling starts from the unscaled position, so repeated resizing adds no error: with a
        // 200 pixel wide sprite drawn 300 wide, x 40 becomes 60.
        child->SetAnchoredPosition({_width / float(sprite->width) * _unscaledPositions[i].x,
                                    _height / float(sprite->height) * _unscaledPositions[i].y});
    }
}
