/*
 * Turns the frame's UI draw list into one screen-space triangle mesh over the shared atlas.
 * BuildUiMesh walks the items in order and hands each to a Packer, which finds or rasterises the
 * sprites and glyphs, opens a batch where the texture or clip changes, and appends the transformed
 * vertices. Running out of atlas space is reported through the packer's ok flag, and the whole
 * mesh is then built a second time over an emptied atlas. Coordinates from before a clear are
 * stale, so no part of a failed attempt is kept.
 */
#include "engine/render/UiPass.hpp"

#include <fmt/format.h>

#include <cmath>

#include "engine/render/Font.hpp"
#include "engine/render/TextLayout.hpp"
#include "engine/render/UiAtlas.hpp"
#include "engine/ui/Canvas.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/Label.hpp"
#include "engine/ui/Sprite.hpp"
#include "engine/ui/UiDrawList.hpp"

namespace {
// Sprites keep their rows bottom-up; the atlas keeps rows from the top.
void CopySprite(const Sprite& sprite, Bitmap& into) {
    // Row 0 of a 4-row sprite lands on row 3 of the image. Both loops stop at the smaller of the
    // two sizes, so a mismatch crops and does not write outside.
    for (int y = 0; y < sprite.height && y < into.height; ++y) {
        const uint8_t* src = &sprite.pixels[size_t(y) * sprite.width * 4];
        std::copy_n(src, size_t(std::min(sprite.width, into.width)) * 4, into.At(0, into.height - 1 - y));
    }
}

// A sprite that is unknown or malformed returns false and leaves ok alone, so the caller can draw
// without it. A full atlas also returns false but clears ok, which makes the frame start over.
bool SpriteEntry(UiAtlas& atlas, const std::string& name, UiAtlas::Entry& entry, bool& ok) {
    const Sprite* sprite = SpriteRegistry::Find(name);
    // CopySprite reads width x height x 4 bytes unchecked, so a shorter pixel buffer has to be
    // turned away here.
    if (!sprite || sprite->width <= 0 || sprite->height <= 0 ||
        sprite->pixels.size() < size_t(sprite->width) * sprite->height * 4)
        return false;
    // The prefix keeps sprite names apart from the "glyph:" keys in the same atlas map.
    if (!atlas.Find(
            "sprite:" + name, sprite->width, sprite->height, [&](Bitmap& b) { CopySprite(*sprite, b); },
            entry))
        ok = false;
    return ok;
}

// The sprite's uv (0..1, v up) to atlas coordinates (v down).
Vec2 AtlasUv(const UiAtlas::Entry& e, Vec2 uv) {
    // Clamping keeps the lookup inside the entry, since other entries share the texture. v = 1
    // gives the entry's top edge, e.uv.y, and v = 0 gives e.uv.y + e.uv.height.
    return {e.uv.x + std::clamp(uv.x, 0.0f, 1.0f) * e.uv.width,
            e.uv.y + (1 - std::clamp(uv.y, 0.0f, 1.0f)) * e.uv.height};
}

// Appends items to the mesh. Begin must come before Add, because Add counts its indices into the
// last batch.
class Packer {
public:
    Packer(UiAtlas& atlas, UiMesh& mesh) : _atlas(atlas), _mesh(mesh) {}
    // Nothing here sets it back to true, so one failed allocation marks the whole attempt.
    bool ok = true;

    void Begin(const UiDrawItem& item, std::string texture = {}, bool repeat = false) {
        // Only the last batch is compared: joining an earlier one would change the drawing order.
        // Clip rectangles matter only when clipping is on.
        bool same = !_mesh.batches.empty() && _mesh.batches.back().texture == texture &&
                    _mesh.batches.back().repeat == repeat && _mesh.batches.back().clipped == item.clipped &&
                    (!item.clipped || _mesh.batches.back().clip == item.clip);
        if (!same) {
            UiBatch b;
            b.texture = std::move(texture);
            b.repeat = repeat;
            b.clipped = item.clipped;
            b.clip = item.clip;
            // Batches cover the index array in consecutive runs, each starting where the one
            // before it ended.
            b.firstIndex = uint32_t(_mesh.indices.size());
            _mesh.batches.push_back(std::move(b));
        }
    }
    // Vertices in the element's space with final uvs; moved to the screen here.
    void Add(const UiDrawItem& item, const std::vector<UiVertex>& vertices,
             const std::vector<uint16_t>& indices) {
        // Item indices count from the item's own first vertex. With 8 vertices already in the
        // mesh, index 2 becomes 10. The sum is 32-bit, so the mesh can outgrow the items' 16-bit
        // range.
        uint32_t base = uint32_t(_mesh.vertices.size());
        for (UiVertex v : vertices) {
            // The 1 in w lets the matrix's translation apply. There is no divide by the resulting
            // w.
            Vec4 p = item.localToScreen * Vec4(v.position, 0, 1);
            v.position = {p.x, p.y};
            _mesh.vertices.push_back(v);
        }
        for (uint16_t i : indices) _mesh.indices.push_back(base + i);
        _mesh.batches.back().indexCount += uint32_t(indices.size());
    }

    void Image(const UiDrawItem& item) {
        Begin(item);
        std::vector<UiVertex> vertices = item.vertices;
        UiAtlas::Entry entry;
        bool textured = !item.texture.empty() && SpriteEntry(_atlas, item.texture, entry, ok);
        // Without a usable sprite every corner samples the white texel, so plain rectangles stay
        // in the atlas batch.
        for (auto& v : vertices) v.uv = textured ? AtlasUv(entry, v.uv) : _atlas.WhiteUv();
        Add(item, vertices, item.indices);
    }

    void Raw(const UiDrawItem& item) {
        if (item.texture.empty()) {
            Image(item);
            return;
        }
        // A raw image samples its own texture, so its uvs pass through unclamped and may run past
        // 1 to tile.
        Begin(item, item.texture, true);
        Add(item, item.vertices, item.indices);
    }

    // Quads are gathered in element space and flushed in chunks. The outline pass covers the whole
    // label before the fill pass, so no glyph's outline lies over its neighbour's fill.
    void Text(const UiDrawItem& item) {
        const Label& label = *item.label;
        TextLayoutResult layout = LayoutText(label.Runs(), item.rect, StyleOf(label, item.color));
        // Pixels per element unit, so glyphs are rasterised at the size they appear.
        float scale = glm::length(Vec3(item.localToScreen[0]));
        // The glyph boxes below are divided by scale.
        if (scale <= 0) return;
        std::vector<UiVertex> vertices;
        std::vector<uint16_t> indices;
        auto quad = [&](const Rect& r, const UiAtlas::Entry* e, const Color& c) {
            auto bytes = ColorToBytes(c);
            uint16_t base = uint16_t(vertices.size());
            const Vec2 corners[4] = {
                {r.xMin(), r.yMin()}, {r.xMax(), r.yMin()}, {r.xMax(), r.yMax()}, {r.xMin(), r.yMax()}};
            const Vec2 uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int k = 0; k < 4; ++k)
                vertices.push_back({corners[k], e ? AtlasUv(*e, uvs[k]) : _atlas.WhiteUv(), bytes});
            indices.insert(indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2), base,
                                           uint16_t(base + 2), uint16_t(base + 3)});
        };
        auto flush = [&] {
            if (vertices.empty()) return;
            // Modifiers see positions in element space, so they must run before Add moves the
            // vertices to the screen.
            label.ApplyModifiers(vertices, item.rect);
            Begin(item);
            Add(item, vertices, indices);
            vertices.clear();
            indices.clear();
        };
        // Whole sizes let labels of nearly equal scale share glyphs: 18 units at scale 1.47 is
        // 26.46 and uses the 26-pixel glyphs.
        const float pixelSize = std::round(layout.fontSize * scale);
        const float outline = label.OutlineWidth();
        const Color outlineColor(label.OutlineColor().r, label.OutlineColor().g, label.OutlineColor().b,
                                 label.OutlineColor().a * item.color.a);
        // Pass 0 draws the outline and pass 1 the fill. An absent or fully transparent outline
        // starts at pass 1.
        for (int pass = outline > 0 && outlineColor.a > 0 ? 0 : 1; pass < 2; ++pass) {
            for (const PlacedGlyph& g : layout.glyphs) {
                // Quad indices are 16-bit. A glyph adds at most 8 quads, or 32 vertices, so a
                // chunk stays under 65536.
                if (vertices.size() > 60000) flush();
                if (g.kind == PlacedGlyph::Kind::Sprite) {
                    if (pass == 0) continue;
                    UiAtlas::Entry entry;
                    if (SpriteEntry(_atlas, g.sprite, entry, ok)) quad(g.box, &entry, g.color);
                    continue;
                }
                if (pixelSize < 1) continue;
                Font::Box b = g.font->GlyphBox(g.codepoint, pixelSize);
                int w = b.x1 - b.x0, h = b.y1 - b.y0;
                // A glyph with an empty box, such as a space, needs no atlas room.
                if (w <= 0 || h <= 0) continue;
                UiAtlas::Entry entry;
                std::string key =
                    fmt::format("glyph:{}:{}:{}", g.font->Name(), uint32_t(g.codepoint), int(pixelSize));
                if (!_atlas.Find(
                        key, w, h, [&](Bitmap& bitmap) { g.font->Rasterize(g.codepoint, pixelSize, bitmap); },
                        entry)) {
                    // The quads gathered so far are dropped, as BuildUiMesh discards this attempt.
                    ok = false;
                    return;
                }
                // The pixel-size box, back in element units around the pen position.
                Rect box{g.origin.x + b.x0 / scale, g.origin.y - b.y1 / scale, w / scale, h / scale};
                if (pass == 0) {
                    // Eight shifted copies form the outline. The diagonals use 0.7 because their
                    // length is then about 0.99, close to that of the straight offsets.
                    for (Vec2 d : {Vec2(-1, 0), Vec2(1, 0), Vec2(0, -1), Vec2(0, 1), Vec2(-0.7f, -0.7f),
                                   Vec2(0.7f, -0.7f), Vec2(-0.7f, 0.7f), Vec2(0.7f, 0.7f)})
                        quad({box.x + d.x * outline, box.y + d.y * outline, box.width, box.height}, &entry,
                             outlineColor);
                } else {
                    quad(box, &entry, g.color);
                    // Counts a glyph once, without its outline copies.
                    ++_mesh.glyphs;
                }
            }
        }
        flush();
    }

private:
    UiAtlas& _atlas;
    UiMesh& _mesh;
};
}  // namespace

void BuildUiMesh(UiAtlas& atlas, UiMesh& out) {
    std::vector<UiDrawItem> items = BuildUiDrawList();
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Every attempt starts from an empty mesh, since the uvs of the last one may point at
        // reused atlas space.
        out.Clear();
        Packer packer(atlas, out);
        for (const UiDrawItem& item : items) {
            switch (item.kind) {
                case UiDrawItem::Kind::Image:
                    packer.Image(item);
                    break;
                case UiDrawItem::Kind::RawImage:
                    packer.Raw(item);
                    break;
                case UiDrawItem::Kind::Text:
                    if (item.label) packer.Text(item);
                    break;
            }
            // Leaves the item loop, not the switch: the rest would only go into a mesh that is
            // thrown away.
            if (!packer.ok) break;
        }
        // Last, so nothing of the 3D scene or of a layout reaching past its canvas shows beside it.
        for (const Canvas* canvas : Canvas::All()) {
            for (const Rect& bar : canvas->PillarBars()) {
                UiDrawItem item;
                item.color = canvas->BarColor();
                item.rect = item.screenRect = bar;
                auto bytes = ColorToBytes(item.color);
                item.vertices = {{{bar.xMin(), bar.yMin()}, {0, 0}, bytes},
                                 {{bar.xMax(), bar.yMin()}, {1, 0}, bytes},
                                 {{bar.xMax(), bar.yMax()}, {1, 1}, bytes},
                                 {{bar.xMin(), bar.yMax()}, {0, 1}, bytes}};
                item.indices = {0, 1, 2, 0, 2, 3};
                packer.Image(item);
            }
        }
        if (packer.ok) return;
        // The atlas filled up: start it again with only what this frame needs.
        atlas.Clear();
    }
}
