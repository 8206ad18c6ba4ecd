#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Math.hpp"

// RGBA pixels, 8 bits a channel, rows from the top.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    Bitmap() = default;
    Bitmap(int w, int h, Color fill = Color::Clear());
    bool Empty() const { return width <= 0 || height <= 0; }
    // The pixel at x from the left and y from the top.
    const uint8_t* At(int x, int y) const { return &pixels[(size_t(y) * width + x) * 4]; }
    uint8_t* At(int x, int y) { return &pixels[(size_t(y) * width + x) * 4]; }
    void Set(int x, int y, Color c);
    Color Get(int x, int y) const;

    // False with a reason when the file cannot be written.
    bool WritePng(const std::filesystem::path& file, std::string* error = nullptr) const;
    // A PNG (or any format stb_image reads) from memory; empty when it is not one.
    static Bitmap Decode(const std::vector<uint8_t>& bytes);
};

// Textures for mesh materials by name: the built-in patterns ("White", "Checker", "Grid",
// "Stripes") and the game's images under assets ("textures/Track" -> assets/textures/Track.png).
class Textures {
public:
    // Null (and one log line per name) when the name is neither.
    static std::shared_ptr<const Bitmap> Find(std::string_view name);
};
