/*
 * Draws sprites from JSON recipes and keeps the finished ones by name. A recipe is bound and
 * checked, then its shapes are drawn in order onto a canvas of float colours. For each pixel the
 * signed distance to the shape becomes a coverage, which blends the colour in or erases what is
 * there; bytes are made only at the end. The registry does this on the first request for a name
 * and remembers failures as well as sprites, so later requests do not repeat the work until Clear.
 */
#include "engine/ui/Sprite.hpp"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "base/Log.hpp"
#include "engine/core/Authoring.hpp"
#include "engine/core/Template.hpp"
#include "engine/ui/Graphic.hpp"

namespace {
// One shape of a recipe. Coordinates are pixels from the sprite's bottom-left corner.
struct SpriteShape {
    std::string shape;  // circle, ellipse, rect, polygon, line, ring
    Vec2 center{0, 0};
    float radius = 0;           // circle, ring; the corner radius of a rect
    Vec2 radii{0, 0};           // ellipse
    Vec4 rect{0, 0, 0, 0};      // x, y, width, height
    std::vector<Vec2> points;   // polygon
    Vec2 from{0, 0}, to{0, 0};  // line
    float width = 0;            // line and ring thickness
    float outline = 0;          // > 0 paints only a band this wide inside the shape's edge
    bool erase = false;         // clears what lies below instead of painting
    Color color = Color::White();
    // When set, the colour runs from `color` at the shape's bottom to this at its top.
    Color topColor{-1, -1, -1, -1};
};
BOOST_DESCRIBE_STRUCT(SpriteShape, (),
                      (shape, center, radius, radii, rect, points, from, to, width, outline, erase, color,
                       topColor))

struct SpriteRecipe {
    Vec2 size{0, 0};
    Vec4 border{0, 0, 0, 0};
    std::vector<SpriteShape> shapes;
};
BOOST_DESCRIBE_STRUCT(SpriteRecipe, (), (size, border, shapes))

float BoxDistance(Vec2 p, const Vec4& rect, float radius) {
    Vec2 half(rect.z / 2, rect.w / 2);
    // A radius past half the shorter side is cut to it, so a 20 by 10 box with radius 50 gets
    // round ends of radius 5.
    radius = std::min(radius, std::min(half.x, half.y));
    // Symmetry folds the point into one quadrant; q is then its offset from the centre of that
    // quadrant's corner circle.
    Vec2 q = glm::abs(p - Vec2(rect.x, rect.y) - half) - (half - Vec2(radius));
    // The first term measures points beyond the inner box and the second the depth within it; at
    // most one of them is nonzero.
    return glm::length(glm::max(q, Vec2(0))) + std::min(std::max(q.x, q.y), 0.0f) - radius;
}

float SegmentDistance(Vec2 p, Vec2 a, Vec2 b) {
    Vec2 pa = p - a, ba = b - a;
    float len = glm::dot(ba, ba);
    // A segment of no length is treated as its first point, so such a line draws a dot.
    float h = len > 0 ? math::Clamp01(glm::dot(pa, ba) / len) : 0;
    return glm::length(pa - ba * h);
}

// Finds the squared distance to the nearest edge, and flips the sign for each edge that a
// horizontal ray from the point crosses. An odd number of crossings means inside, whichever way
// round the points are listed. It reads the first point at once, so the list must not be empty.
float PolygonDistance(Vec2 p, const std::vector<Vec2>& v) {
    float d = glm::dot(p - v[0], p - v[0]);
    float s = 1;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
        Vec2 e = v[j] - v[i], w = p - v[i];
        Vec2 b = w - e * math::Clamp01(glm::dot(w, e) / glm::dot(e, e));
        d = std::min(d, glm::dot(b, b));
        // One end is compared with >= and the other with <, so a corner exactly level with the
        // point is not counted for both of its edges.
        bool c1 = p.y >= v[i].y, c2 = p.y<v[j].y, c3 = e.x * w.y> e.y * w.x;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    return s * std::sqrt(d);
}

// Signed distance in pixels: negative inside.
float Distance(const SpriteShape& s, Vec2 p) {
    if (s.shape == "circle") return glm::length(p - s.center) - s.radius;
    if (s.shape == "ellipse") {
        float r = std::min(s.radii.x, s.radii.y);
        // Measured on a unit circle and scaled by the smaller radius, so it is an approximation.
        // With radii 20 and 10, a point 2 pixels past the long end gives 1, while past the short
        // end the distance is exact.
        return (glm::length((p - s.center) / s.radii) - 1) * r;
    }
    if (s.shape == "rect") return BoxDistance(p, s.rect, s.radius);
    if (s.shape == "polygon") return PolygonDistance(p, s.points);
    if (s.shape == "line") return SegmentDistance(p, s.from, s.to) - s.width / 2;
    // Folding the distance about the centre line makes a ring of radius 10 and width 4 cover radii
    // 8 to 12.
    if (s.shape == "ring") return std::fabs(glm::length(p - s.center) - s.radius) - s.width / 2;
    // So large that the coverage comes out as zero.
    return 1e9f;
}

// The shape's vertical extent, for gradients.
Vec2 VerticalExtent(const SpriteShape& s) {
    if (s.shape == "circle" || s.shape == "ring") {
        float r = s.radius + s.width / 2;
        return {s.center.y - r, s.center.y + r};
    }
    if (s.shape == "ellipse") return {s.center.y - s.radii.y, s.center.y + s.radii.y};
    if (s.shape == "rect") return {s.rect.y, s.rect.y + s.rect.w};
    if (s.shape == "line")
        return {std::min(s.from.y, s.to.y) - s.width / 2, std::max(s.from.y, s.to.y) + s.width / 2};
    // Starts inverted so that the first point sets both ends.
    Vec2 e(1e9f, -1e9f);
    for (Vec2 q : s.points) e = {std::min(e.x, q.y), std::max(e.y, q.y)};
    return e;
}

// Has to pass before anything is drawn, because the polygon distance reads the first point and the
// ellipse distance divides by the radii.
void Check(const SpriteShape& s, BindContext& c) {
    static const std::set<std::string> known{"circle", "ellipse", "rect", "polygon", "line", "ring"};
    if (!known.count(s.shape)) c.Fail("unknown shape \"" + s.shape + "\"");
    if (s.shape == "polygon" && s.points.size() < 3) c.Fail("a polygon needs at least 3 points");
    if (s.shape == "ellipse" && (s.radii.x <= 0 || s.radii.y <= 0))
        c.Fail("an ellipse needs two positive radii");
}

struct Registry {
    // Each sprite has its own allocation, so a pointer from Find stays good while others are
    // added. Replacing that sprite or clearing the registry ends it.
    std::map<std::string, std::unique_ptr<Sprite>, std::less<>> sprites;
    std::set<std::string, std::less<>> failed;
};
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}
}  // namespace

Color Sprite::PixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return Color::Clear();
    // Widened before multiplying, so the offset is not computed in int.
    const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

Sprite RasterizeSprite(std::string_view name, std::string_view recipeJson) {
    std::string file = "assets/sprites/" + std::string(name) + ".json";
    BindContext c{file, "", nullptr, nullptr};
    boost::system::error_code ec;
    boost::json::value root = boost::json::parse(recipeJson, ec);
    if (ec) c.Fail("not valid JSON: " + ec.message());
    SpriteRecipe recipe;
    BindValue(recipe, root, c);
    if (recipe.size.x < 1 || recipe.size.y < 1 || recipe.size.x > 1024 || recipe.size.y > 1024) {
        BindContext::Scope scope(c, "size");
        c.Fail("a sprite is 1 to 1024 pixels on each side");
    }
    for (size_t i = 0; i < recipe.shapes.size(); ++i) {
        // The scopes put the key and index into the error, so a failure names the shape it
        // concerns.
        BindContext::Scope shapes(c, "shapes");
        BindContext::Scope scope(c, std::to_string(i));
        Check(recipe.shapes[i], c);
    }
    // Fractions are dropped: a size of 16.9 gives 16 pixels.
    const int w = int(recipe.size.x), h = int(recipe.size.y);
    std::vector<Color> canvas(size_t(w) * h, Color::Clear());
    for (const SpriteShape& s : recipe.shapes) {
        // The default alpha of -1 means no second colour. An alpha of 0 counts as set, so a shape
        // can fade out towards its top.
        const bool gradient = s.topColor.a >= 0;
        const Vec2 extent = VerticalExtent(s);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Sampled at the pixel's centre.
                Vec2 p(x + 0.5f, y + 0.5f);
                float d = Distance(s, p);
                // Turns the solid into a band from the edge inwards. With an outline of 2, a
                // distance of -1 becomes -1 and is painted, while -3 becomes 1 and is left alone.
                if (s.outline > 0) d = std::fabs(d + s.outline / 2) - s.outline / 2;
                // A one-pixel ramp smooths the edge: full at -0.5 or deeper, half on the edge,
                // none from 0.5 outwards.
                float coverage = math::Clamp01(0.5f - d);
                if (coverage <= 0) continue;
                Color& dst = canvas[size_t(y) * w + x];
                if (s.erase) {
                    // Erasing uses only the coverage; the shape's own colour and alpha play no
                    // part.
                    dst.a *= 1 - coverage;
                    continue;
                }
                Color src = s.color;
                if (gradient && extent.y > extent.x)
                    src = Color::Lerp(s.color, s.topColor, (p.y - extent.x) / (extent.y - extent.x));
                float sa = src.a * coverage;
                float outA = sa + dst.a * (1 - sa);
                if (outA <= 0) continue;
                // Dividing by the resulting alpha keeps the colour straight. Over a clear pixel it
                // returns the source colour unchanged, so soft edges do not darken.
                auto mix = [&](float sc, float dc) { return (sc * sa + dc * dst.a * (1 - sa)) / outA; };
                dst = {mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), outA};
            }
        }
    }
    Sprite sprite;
    sprite.name = std::string(name);
    sprite.width = w;
    sprite.height = h;
    sprite.border = recipe.border;
    sprite.pixels.reserve(canvas.size() * 4);
    // The canvas already runs from the bottom row up, so its bytes are appended as they stand.
    for (const Color& px : canvas)
        for (uint8_t b : ColorToBytes(px)) sprite.pixels.push_back(b);
    return sprite;
}

const Sprite* SpriteRegistry::Find(std::string_view name) {
    Registry& r = TheRegistry();
    if (auto it = r.sprites.find(name); it != r.sprites.end()) return it->second.get();
    // An empty name is simply no sprite and logs nothing; a name that failed before has already
    // been logged.
    if (name.empty() || r.failed.count(name)) return nullptr;
    std::string key(name);
    // A name with a slash is never looked up on disk and counts as having no recipe.
    auto text =
        key.find('/') == std::string::npos ? Assets::ReadText("sprites/" + key + ".json") : std::nullopt;
    if (!text) {
        Log::Error("Sprite \"{}\": no recipe in assets/sprites", key);
        r.failed.insert(key);
        return nullptr;
    }
    try {
        // Stored only once drawing has succeeded, so a bad recipe leaves no half-made entry.
        auto sprite = std::make_unique<Sprite>(RasterizeSprite(key, *text));
        return r.sprites.emplace(key, std::move(sprite)).first->second.get();
    } catch (const AssetError& e) {
        Log::Error("Sprite \"{}\": {}", key, e.what());
        r.failed.insert(key);
        return nullptr;
    }
}

std::vector<std::string> SpriteRegistry::Names() {
    std::vector<std::string> names;
    // With an error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Assets::Root() / "sprites", ec))
        if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

void SpriteRegistry::Add(Sprite sprite) {
    Registry& r = TheRegistry();
    // Copied first, because the sprite is moved from below.
    std::string name = sprite.name;
    r.failed.erase(name);
    r.sprites[name] = std::make_unique<Sprite>(std::move(sprite));
}

// Destroys the sprites that Find handed out, and forgets failures so those recipes are tried
// again.
void SpriteRegistry::Clear() {
    TheRegistry().sprites.clear();
    TheRegistry().failed.clear();
}
