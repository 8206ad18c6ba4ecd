#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct Bitmap;

// A TrueType font read with stb_truetype. Sizes are the em size in pixels.
class Font {
public:
    struct Box {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixels from the pen on the baseline, y down
    };

    // Null with a reason when the file is missing or not a font.
    static std::shared_ptr<Font> Load(const std::filesystem::path& file, std::string* error = nullptr);
    ~Font();

    float Ascent(float size) const;
    float Descent(float size) const;  // negative: below the baseline
    float LineHeight(float size) const;
    float Advance(char32_t codepoint, float size) const;
    float Kerning(char32_t left, char32_t right, float size) const;
    bool HasGlyph(char32_t codepoint) const;
    Box GlyphBox(char32_t codepoint, float size) const;
    // The glyph's coverage as the alpha of white pixels, into an image of the box's size.
    void Rasterize(char32_t codepoint, float size, Bitmap& into) const;
    const std::string& Name() const { return _name; }

private:
    Font() = default;
    float Scale(float size) const;

    struct Impl;
    std::unique_ptr<Impl> _impl;
    std::string _name;
};

// The game's two faces. DejaVu Sans from the system's fonts, or from the folder a setting
// names first; text draws nothing (with one log line) when neither has them.
class Fonts {
public:
    // A folder searched before the system's (the --fonts option, or RACER_FONTS).
    static void SetFolder(std::filesystem::path folder);
    static std::vector<std::filesystem::path> SearchFolders();
    static const Font* Regular();
    static const Font* Bold();
};
