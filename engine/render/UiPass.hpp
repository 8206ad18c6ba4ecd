#pragma once
#include <string>
#include <vector>

#include "engine/math/Math.hpp"
#include "engine/ui/Graphic.hpp"

class UiAtlas;

// A run of triangles with one texture and one clip rectangle.
struct UiBatch {
    std::string texture;  // empty: the UI atlas; otherwise a raw image's own sprite
    bool repeat = false;
    bool clipped = false;
    Rect clip;  // screen pixels, origin bottom left
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
};

// The UI pass of a frame, ready for the GPU: every graphic of every canvas, in drawing order,
// as screen-space triangles over the atlas.
struct UiMesh {
    std::vector<UiVertex> vertices;  // positions in screen pixels
    std::vector<uint32_t> indices;
    std::vector<UiBatch> batches;
    int glyphs = 0;
    void Clear() { vertices.clear(), indices.clear(), batches.clear(), glyphs = 0; }
};

// Lists the canvases' graphics (images with their sprites and fills, raw images, labels laid
// out from the glyph atlas with their inline sprites), applies fade-group opacity and clips,
// and packs what they need into the atlas.
void BuildUiMesh(UiAtlas& atlas, UiMesh& out);
