/*
 * Builds the triangle meshes of images and raw images. An image starts from its drawing rectangle,
 * narrowed to the sprite's shape when aspect is preserved, and becomes a triangle fan for a
 * partial radial fill, nine pieces for a bordered sprite, or a single quad. A linear fill cuts
 * those pieces or that quad to a span along one axis. All routes append through MeshBuilder to the
 * caller's vectors, which are emptied first, and the mesh modifiers run last because they work on
 * finished vertices.
 */
#include "engine/ui/Image.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/GameObject.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Sprite.hpp"

namespace {
struct MeshBuilder {
    std::vector<UiVertex>& vertices;
    std::vector<uint16_t>& indices;
    std::array<uint8_t, 4> color;

    // Indices are 16 bits wide, which is ample here: the nine quads of a sliced image make 36
    // vertices.
    uint16_t Add(Vec2 position, Vec2 uv) {
        vertices.push_back({position, uv, color});
        return static_cast<uint16_t>(vertices.size() - 1);
    }
    // Lower-left corner and upper-right corner, with their texture coordinates.
    void Quad(Vec2 p0, Vec2 p1, Vec2 uv0, Vec2 uv1) {
        // Empty or inverted quads add nothing, so a missing border leaves no degenerate triangles.
        if (p1.x <= p0.x || p1.y <= p0.y) return;
        uint16_t a = Add(p0, uv0);
        uint16_t b = Add({p0.x, p1.y}, {uv0.x, uv1.y});
        uint16_t c = Add(p1, uv1);
        uint16_t d = Add({p1.x, p0.y}, {uv1.x, uv0.y});
        // Both triangles run clockwise with y pointing up and share the diagonal from a to c.
        indices.insert(indices.end(), {a, b, c, c, d, a});
    }
};

Rect LocalRect(const Graphic& g) {
    RectTransform* rt = g.GetRectTransform();
    return rt ? rt->GetRect() : Rect{};
}

// Angles are in degrees, counter-clockwise from the positive x axis, as EdgePoint expects.
float StartAngle(FillOrigin origin) {
    switch (origin) {
        case FillOrigin::Bottom:
            return -90;
        case FillOrigin::Right:
            return 0;
        case FillOrigin::Top:
            return 90;
        case FillOrigin::Left:
            return 180;
    }
    return -90;
}

// The point where a ray from the rectangle's centre at this angle leaves the rectangle.
Vec2 EdgePoint(const Rect& r, float degrees) {
    float a = degrees * math::Deg2Rad;
    Vec2 d(std::cos(a), std::sin(a));
    float hw = r.width / 2, hh = r.height / 2;
    float t = std::numeric_limits<float>::max();
    // The ray meets a vertical side at hw / |d.x| and a horizontal one at hh / |d.y|, and the
    // nearer is where it leaves. In a 200 x 100 rectangle at 45 degrees, t is about 70.7 and the
    // point lies (50, 50) from the centre. The threshold avoids dividing by almost zero.
    if (std::fabs(d.x) > 1e-6f) t = std::min(t, hw / std::fabs(d.x));
    if (std::fabs(d.y) > 1e-6f) t = std::min(t, hh / std::fabs(d.y));
    return r.center() + d * t;
}

void RadialFill(MeshBuilder& mesh, const Rect& r, float amount, FillOrigin origin, bool clockwise) {
    const float start = StartAngle(origin);
    const float sweep = amount * 360;
    const float sign = clockwise ? -1.0f : 1.0f;
    auto uvOf = [&](Vec2 p) { return Vec2((p.x - r.x) / r.width, (p.y - r.y) / r.height); };
    const float corner = std::atan2(r.height, r.width) * math::Rad2Deg;
    std::vector<float> along{0};
    // Each rectangle corner inside the sweep needs its own vertex, or a triangle would cut
    // straight across it. For a square filled by half clockwise from the bottom, the corners lie
    // 45, 135, 225 and 315 degrees along; the first two are kept, giving edge points at 0, 45, 135
    // and 180.
    for (float c : {corner, 180 - corner, -180 + corner, -corner}) {
        float d = math::Repeat(sign * (c - start), 360.0f);
        if (d > 0 && d < sweep) along.push_back(d);
    }
    std::sort(along.begin(), along.end());
    along.push_back(sweep);
    uint16_t centre = mesh.Add(r.center(), uvOf(r.center()));
    uint16_t previous = 0;
    for (size_t i = 0; i < along.size(); ++i) {
        Vec2 p = EdgePoint(r, start + sign * along[i]);
        uint16_t index = mesh.Add(p, uvOf(p));
        // The first edge point only sets previous, so n edge points make n - 1 triangles.
        if (i > 0) mesh.indices.insert(mesh.indices.end(), {centre, previous, index});
        previous = index;
    }
}

// One quad of an image: lower-left and upper-right corners with their texture coordinates.
struct Piece {
    Vec2 p0, p1, uv0, uv1;
};

// The nine quads of a sliced sprite over a rectangle: borders at their size (shrunk together
// when the rectangle is too small for them), the middle stretched.
std::vector<Piece> SlicedPieces(const Sprite& sprite, const Rect& r, float pixelsPerUnit) {
    const Vec2 lo(r.xMin(), r.yMin()), hi(r.xMax(), r.yMax());
    const float ppu = pixelsPerUnit > 0 ? pixelsPerUnit : 1;
    Vec4 b = sprite.border / ppu;  // left, bottom, right, top
    // Borders of 30 and 30 in a rectangle 40 wide are scaled by 2/3 to 20 each, which leaves the
    // middle no width.
    float fx = b.x + b.z > r.width ? r.width / (b.x + b.z) : 1;
    float fy = b.y + b.w > r.height ? r.height / (b.y + b.w) : 1;
    float xs[4] = {lo.x, lo.x + b.x * fx, hi.x - b.z * fx, hi.x};
    float ys[4] = {lo.y, lo.y + b.y * fy, hi.y - b.w * fy, hi.y};
    // Texture cuts use the border in sprite pixels, unaffected by the shrinking above, so a shrunk
    // border still shows its whole part of the texture. The sprite's width and height must not be
    // zero.
    float us[4] = {0, sprite.border.x / sprite.width, 1 - sprite.border.z / sprite.width, 1};
    float vs[4] = {0, sprite.border.y / sprite.height, 1 - sprite.border.w / sprite.height, 1};
    std::vector<Piece> pieces;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            pieces.push_back(
                {{xs[x], ys[y]}, {xs[x + 1], ys[y + 1]}, {us[x], vs[y]}, {us[x + 1], vs[y + 1]}});
    return pieces;
}

// Whether a linear fill grows from the far edge (right or top) instead of the near one.
bool FillFromFar(FillMethod method, FillOrigin origin, bool clockwise) {
    const FillOrigin far = method == FillMethod::Vertical ? FillOrigin::Top : FillOrigin::Right;
    // Clearing clockwise swaps the edges: a horizontal fill with origin Left then grows from the
    // right.
    return (origin == far) != !clockwise;
}

// The stretch along the fill's axis that a linear fill shows.
void LinearFillSpan(float lo, float hi, float amount, bool fromFar, float& from, float& to) {
    const float length = hi - lo;
    // Over 0 to 200 with an amount of 0.25, a near fill shows 0 to 50 and a far one 150 to 200.
    from = fromFar ? hi - length * amount : lo;
    to = fromFar ? hi : lo + length * amount;
}

// Adds the part of a quad between from and to along the axis, its texture coordinates cut
// in proportion.
void ClipAndAdd(MeshBuilder& mesh, Piece piece, int axis, float from, float to) {
    const float a = piece.p0[axis], b = piece.p1[axis];
    // An empty piece has to leave here, since its length is the divisor below.
    if (b <= a) return;
    const float lo = std::max(a, from), hi = std::min(b, to);
    if (hi <= lo) return;
    const float u0 = piece.uv0[axis], u1 = piece.uv1[axis];
    // Both cuts use the original u0 and u1. A piece from 0 to 100 with coordinates 0 to 1, cut at
    // 25, ends at coordinate 0.25.
    piece.uv0[axis] = u0 + (u1 - u0) * (lo - a) / (b - a);
    piece.uv1[axis] = u0 + (u1 - u0) * (hi - a) / (b - a);
    piece.p0[axis] = lo;
    piece.p1[axis] = hi;
    mesh.Quad(piece.p0, piece.p1, piece.uv0, piece.uv1);
}
}  // namespace

const Sprite* Image::GetSprite() const { return _sprite.empty() ? nullptr : SpriteRegistry::Find(_sprite); }

void Image::SetFillAmount(float amount) { _fillAmount = math::Clamp01(amount); }

Rect Image::DrawRect() const {
    Rect r = LocalRect(*this);
    const Sprite* sprite = _preserveAspect ? GetSprite() : nullptr;
    if (!sprite || sprite->width <= 0 || sprite->height <= 0 || r.width <= 0 || r.height <= 0) return r;
    float aspect = float(sprite->width) / float(sprite->height);
    Vec2 c = r.center();
    // The rectangle is wider than the sprite, so the height is kept: a square sprite in 200 x 100
    // is drawn 100 wide, centred.
    if (r.width / r.height > aspect) {
        float w = r.height * aspect;
        return {c.x - w / 2, r.y, w, r.height};
    }
    float h = r.width / aspect;
    return {r.x, c.y - h / 2, r.width, h};
}

void Image::BuildMesh(const Color& color, std::vector<UiVertex>& vertices,
                      std::vector<uint16_t>& indices) const {
    vertices.clear();
    indices.clear();
    MeshBuilder mesh{vertices, indices, ColorToBytes(color)};
    const Rect r = DrawRect();
    // Returns with both vectors empty and without running the modifiers.
    if (r.width <= 0 || r.height <= 0) return;
    const Vec2 lo(r.xMin(), r.yMin()), hi(r.xMax(), r.yMax());
    const Sprite* sprite = GetSprite();
    const float amount = math::Clamp01(_fillAmount);

    const bool bordered =
        sprite && sprite->width > 0 && sprite->height > 0 &&
        (sprite->border.x > 0 || sprite->border.y > 0 || sprite->border.z > 0 || sprite->border.w > 0);
    const bool linearFill = _imageType == ImageType::Filled && _fillMethod != FillMethod::Radial360;
    const int axis = _fillMethod == FillMethod::Vertical ? 1 : 0;
    // The widest possible span lets a sliced image that is not filled pass through ClipAndAdd
    // uncut.
    float from = -std::numeric_limits<float>::max(), to = std::numeric_limits<float>::max();
    if (linearFill)
        LinearFillSpan(lo[axis], hi[axis], amount, FillFromFar(_fillMethod, _fillOrigin, _fillClockwise),
                       from, to);

    // A full radial fill skips the fan and ends in the plain quad at the bottom; an amount of zero
    // adds no geometry.
    if (_imageType == ImageType::Filled && _fillMethod == FillMethod::Radial360 && amount < 1) {
        if (amount > 0) RadialFill(mesh, r, amount, _fillOrigin, _fillClockwise);
    } else if ((_imageType == ImageType::Sliced || linearFill) && bordered) {
        // A bar's fill is the sliced bar cut where the fill stops, so a rounded bar keeps its
        // rounded ends instead of stretching them into a lens.
        for (const Piece& piece : SlicedPieces(*sprite, r, _pixelsPerUnit))
            ClipAndAdd(mesh, piece, axis, from, to);
    } else if (linearFill) {
        ClipAndAdd(mesh, {lo, hi, {0, 0}, {1, 1}}, axis, from, to);
    } else {
        mesh.Quad(lo, hi, {0, 0}, {1, 1});
    }
    // The modifiers get the element's whole rectangle, not the aspect-fitted one the vertices were
    // built from.
    ApplyModifiers(vertices, LocalRect(*this));
}

const Sprite* RawImage::GetTexture() const {
    return _texture.empty() ? nullptr : SpriteRegistry::Find(_texture);
}

void RawImage::BuildMesh(const Color& color, std::vector<UiVertex>& vertices,
                         std::vector<uint16_t>& indices) const {
    vertices.clear();
    indices.clear();
    MeshBuilder mesh{vertices, indices, ColorToBytes(color)};
    const Rect r = LocalRect(*this);
    const Rect uv = UvRect();
    // The second coordinate pair is origin plus size, so a rectangle at 0.25 with width 0.5 shows
    // 0.25 to 0.75 of the texture. Quad drops an empty rectangle, and the modifiers then run over
    // no vertices.
    mesh.Quad({r.xMin(), r.yMin()}, {r.xMax(), r.yMax()}, {uv.x, uv.y}, {uv.x + uv.width, uv.y + uv.height});
    ApplyModifiers(vertices, r);
}
