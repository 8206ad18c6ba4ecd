#pragma once
#include <cstdint>
#include <glm/mat4x4.hpp>
#include <string>
#include <vector>

#include "engine/math/Math.hpp"
#include "engine/ui/Graphic.hpp"

class Canvas;
class Image;
class Label;
class RawImage;

// One graphic to draw, in drawing order, as the UI pass reads it. Pointers are valid until the
// end of the frame that built the list.
struct UiDrawItem {
    enum class Kind { Image, RawImage, Text };
    Kind kind = Kind::Image;
    const Graphic* graphic = nullptr;
    const Image* image = nullptr;        // Kind::Image
    const RawImage* rawImage = nullptr;  // Kind::RawImage
    const Label* label = nullptr;        // Kind::Text: runs, font, size, alignment
    // From the element's own space (the vertices and `rect`) to screen pixels.
    glm::mat4 localToScreen{1.0f};
    // The element's rectangle in its own space.
    Rect rect;
    // The screen rectangle it occupies (its transformed corners' bounds).
    Rect screenRect;
    // Graphic colour × button tint × the fade groups' opacity.
    Color color;
    // Screen-space clip rectangle from the masks above it; `clipped` false means none.
    bool clipped = false;
    Rect clip;
    // Images and raw images: the sprite by name ("" is plain white) and the triangles in the
    // element's space, already coloured with `color` and passed through the mesh modifiers.
    // Text: empty; the renderer lays out the runs, colours glyphs with `color` (or a run's own
    // colour times its alpha), then calls graphic->ApplyModifiers on its vertices.
    std::string texture;
    bool repeat = false;  // raw images repeat their texture outside 0..1
    std::vector<UiVertex> vertices;
    std::vector<uint16_t> indices;
    int canvasOrder = 0;  // sortingOrder of its canvas
};

// Walks every active canvas (see Canvas for the order), applies layouts, and lists what to draw:
// active, enabled graphics with some opacity, in drawing order. Elements wholly outside their
// clip are left out.
std::vector<UiDrawItem> BuildUiDrawList();
// The same for one canvas.
void AppendUiDrawList(Canvas& canvas, std::vector<UiDrawItem>& out);
