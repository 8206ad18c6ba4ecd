#pragma once
#include <boost/describe/class.hpp>
#include <string>

#include "engine/math/Math.hpp"

// How a mesh's surface looks: a colour (its alpha below 1 makes the surface see-through) and an
// optional texture repeated `tiling` times across the mesh's uvs. Textures are the built-in
// patterns ("Checker", "Grid", "Stripes") or images of the game ("textures/Track" is
// assets/textures/Track.png).
struct Material {
    Color color = Color::White();
    std::string texture;
    Vec2 tiling{1, 1};
    Vec2 offset{0, 0};
    // Drawn with the see-through surfaces even when its colour is opaque.
    bool transparent = false;

    bool IsTransparent() const { return transparent || color.a < 0.999f; }
};
BOOST_DESCRIBE_STRUCT(Material, (), (color, texture, tiling, offset, transparent))
