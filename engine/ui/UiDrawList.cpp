/*
 * Flattens canvases into a list of items to draw, one for each graphic that would show. The walk
 * supplies each element's combined alpha and clip, and the callback adds colour, bounds, matrix
 * and mesh. Invisible and clipped graphics are dropped before their mesh is built. Items keep the
 * order of the walk, canvas after canvas; nothing is sorted here.
 */
#include "engine/ui/UiDrawList.hpp"

#include "engine/core/GameObject.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Canvas.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/Label.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Sprite.hpp"
#include "engine/ui/UiWalk.hpp"

namespace {
// A name the registry lacks draws the missing picture, so a typo shows on screen.
std::string TextureFor(const std::string& name) {
    // An empty name passes through as it is, without the missing picture. The lookup also draws
    // the sprite if this is its first use.
    if (name.empty() || SpriteRegistry::Find(name)) return name;
    return std::string(SpriteRegistry::MissingName);
}
}  // namespace

void AppendUiDrawList(Canvas& canvas, std::vector<UiDrawItem>& out) {
    // Comes before the walk, which reads rectangles and matrices.
    canvas.UpdateScale();
    const int order = canvas.SortingOrder();
    WalkUi(canvas.GetGameObject(), [&](GameObject& element, const UiWalkState& state) {
        if (state.alpha <= 0) return;
        RectTransform* rt = element.GetComponent<RectTransform>();
        if (!rt) return;
        Button* button = element.GetComponent<Button>();
        for (Graphic* graphic : element.GetComponents<Graphic>()) {
            UiDrawItem item;
            // Items point at the live components, so the list must not outlast them.
            item.graphic = graphic;
            item.canvasOrder = order;
            item.color = graphic->GetColor();
            // The tint touches only the button's target, not other graphics on the same element.
            if (button && button->TargetGraphic() == graphic) item.color = item.color * button->Tint();
            item.color.a *= state.alpha;
            // Tested after tint and fade, since either can bring the alpha to zero.
            if (item.color.a <= 0) continue;
            if (!ScreenBounds(element, item.screenRect)) continue;
            item.clipped = state.clipped;
            item.clip = state.clip;
            // Needs the screen rectangle that ScreenBounds has just filled in.
            if (item.clipped && !Overlaps(item.clip, item.screenRect)) continue;
            item.rect = rt->GetRect();
            item.localToScreen = rt->GetTransform().LocalToWorldMatrix();
            if (auto* image = dynamic_cast<Image*>(graphic)) {
                item.kind = UiDrawItem::Kind::Image;
                item.image = image;
                item.texture = TextureFor(image->SpriteName());
                // The mesh takes the final colour, so tint and fade have to be settled by now.
                image->BuildMesh(item.color, item.vertices, item.indices);
                if (item.indices.empty()) continue;
            } else if (auto* raw = dynamic_cast<RawImage*>(graphic)) {
                item.kind = UiDrawItem::Kind::RawImage;
                item.rawImage = raw;
                item.texture = TextureFor(raw->TextureName());
                item.repeat = true;
                raw->BuildMesh(item.color, item.vertices, item.indices);
            } else if (auto* label = dynamic_cast<Label*>(graphic)) {
                if (label->Text().empty()) continue;
                item.kind = UiDrawItem::Kind::Text;
                item.label = label;
            } else {
                // A graphic of another type adds no item.
                continue;
            }
            out.push_back(std::move(item));
        }
    });
}

// Builds a fresh list on each call, taking the canvases in the order Canvas::All gives them.
std::vector<UiDrawItem> BuildUiDrawList() {
    std::vector<UiDrawItem> out;
    for (Canvas* canvas : Canvas::All()) AppendUiDrawList(*canvas, out);
    return out;
}
