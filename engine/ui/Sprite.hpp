#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Math.hpp"

// A picture the UI draws: straight (not premultiplied) RGBA bytes, rows from the bottom up as
// the screen's y axis runs. Sliced images keep `border` (left, bottom, right, top, in pixels)
// unstretched.
struct Sprite {
    std::string name;
    int width = 0;
    int height = 0;
    Vec4 border{0, 0, 0, 0};
    std::vector<uint8_t> pixels;

    // The colour at a pixel (0..1 channels); outside the picture, clear.
    Color PixelAt(int x, int y) const;
};

// Every sprite the game names, made from small recipes in assets/sprites/NAME.json the first time
// it is asked for. Recipes draw shapes (circles, rounded rectangles, polygons, lines, rings)
// in order, each painting or erasing with smooth edges.
class SpriteRegistry {
public:
    // The sprite of that name; null (and one log line) when there is no valid recipe for it.
    static const Sprite* Find(std::string_view name);
    // Every recipe's name in assets/sprites, sorted.
    static std::vector<std::string> Names();
    // Adds or replaces a sprite made elsewhere (generated content, tests).
    static void Add(Sprite sprite);
    static void Clear();
    // The sprite drawn for an icon that cannot be found.
    static constexpr std::string_view MissingName = "missing";
};

// Draws a recipe (the JSON text of a sprite file); throws AssetError naming the file and key.
Sprite RasterizeSprite(std::string_view name, std::string_view recipeJson);
