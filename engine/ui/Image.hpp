#pragma once
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <string>
#include <vector>

#include "engine/ui/Graphic.hpp"

struct Sprite;

// How an image covers its rectangle.
enum class ImageType { Simple, Sliced, Filled };
BOOST_DESCRIBE_ENUM(ImageType, Simple, Sliced, Filled)

// Which part of the image a fill amount below 1 shows.
enum class FillMethod { Horizontal, Vertical, Radial360 };
BOOST_DESCRIBE_ENUM(FillMethod, Horizontal, Vertical, Radial360)

// Where a fill starts: Left/Right for horizontal fills, Bottom/Top for vertical ones, and the
// edge at which a radial fill begins to sweep.
enum class FillOrigin { Bottom, Right, Top, Left };
BOOST_DESCRIBE_ENUM(FillOrigin, Bottom, Right, Top, Left)

// A sprite (by name, from the sprite registry) drawn in the element's rectangle, tinted by the
// colour; no sprite draws a plain rectangle of the colour. Sliced images keep the sprite's
// borders at their size and stretch the middle; filled images show only a fraction of the
// sprite, as bars and radial meters do. A horizontal or vertical fill of a sprite with borders
// lays the sprite out sliced and cuts it where the fill stops, so a rounded bar stays rounded.
class Image : public Graphic {
public:
    const std::string& SpriteName() const { return _sprite; }
    void SetSprite(std::string name) { _sprite = std::move(name); }
    // The sprite from the registry; null for none or a name the registry lacks.
    const Sprite* GetSprite() const;

    ImageType Type() const { return _imageType; }
    void SetType(ImageType type) { _imageType = type; }
    FillMethod GetFillMethod() const { return _fillMethod; }
    void SetFillMethod(FillMethod method) { _fillMethod = method; }
    FillOrigin GetFillOrigin() const { return _fillOrigin; }
    void SetFillOrigin(FillOrigin origin) { _fillOrigin = origin; }
    float FillAmount() const { return _fillAmount; }
    // Clamped to 0..1.
    void SetFillAmount(float amount);
    // Radial fills sweep clockwise or counter-clockwise from their origin; for horizontal and
    // vertical fills counter-clockwise means the reverse: the fill grows from the opposite edge.
    bool FillClockwise() const { return _fillClockwise; }
    void SetFillClockwise(bool clockwise) { _fillClockwise = clockwise; }
    bool PreserveAspect() const { return _preserveAspect; }
    void SetPreserveAspect(bool preserve) { _preserveAspect = preserve; }
    // Sprite pixels per element unit for the borders of sliced images.
    float PixelsPerUnit() const { return _pixelsPerUnit; }

    // The rectangle actually drawn: the element's own, or the sprite's aspect fitted inside it.
    Rect DrawRect() const;
    // The image's triangles in the element's own space, coloured with `color` (the renderer
    // passes the colour with the fade groups' opacity applied), modifiers already run.
    void BuildMesh(const Color& color, std::vector<UiVertex>& vertices, std::vector<uint16_t>& indices) const;

private:
    std::string _sprite;
    ImageType _imageType = ImageType::Simple;
    FillMethod _fillMethod = FillMethod::Horizontal;
    FillOrigin _fillOrigin = FillOrigin::Left;
    float _fillAmount = 1;
    bool _fillClockwise = true;
    bool _preserveAspect = false;
    float _pixelsPerUnit = 1;

    BOOST_DESCRIBE_CLASS(Image, (Graphic), (), (),
                         (_sprite, _imageType, _fillMethod, _fillOrigin, _fillAmount, _fillClockwise,
                          _preserveAspect, _pixelsPerUnit))
};

// A texture drawn with an explicit texture-coordinate rectangle, so it can tile and scroll.
// The texture is a sprite by name; coordinates outside 0..1 repeat it.
class RawImage final : public Graphic {
public:
    const std::string& TextureName() const { return _texture; }
    void SetTexture(std::string name) { _texture = std::move(name); }
    const Sprite* GetTexture() const;
    // x, y, width, height in texture widths and heights.
    Rect UvRect() const { return {_uvRect.x, _uvRect.y, _uvRect.z, _uvRect.w}; }
    void SetUvRect(const Rect& r) { _uvRect = {r.x, r.y, r.width, r.height}; }
    void BuildMesh(const Color& color, std::vector<UiVertex>& vertices, std::vector<uint16_t>& indices) const;

private:
    std::string _texture;
    Vec4 _uvRect{0, 0, 1, 1};

    BOOST_DESCRIBE_CLASS(RawImage, (Graphic), (), (), (_texture, _uvRect))
};
