/*
 * Reads a font file into memory, answers measurements in pixels through stb_truetype, and keeps
 * the two faces shared by the program. Load builds a Font whose Impl holds both the file bytes and
 * the stb record that points into them, and the measuring methods convert font units with Scale.
 * The faces live in one mutex-guarded FontSet: the first Regular or Bold call searches the
 * folders, and SetFolder drops the result so that the next call searches again.
 */
#include "engine/render/Font.hpp"

#include <stb_truetype.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "base/Log.hpp"
#include "engine/render/Bitmap.hpp"

struct Font::Impl {
    // info keeps a pointer to these bytes, so they must stay unchanged for as long as the Font
    // lives.
    std::vector<unsigned char> data;
    stbtt_fontinfo info{};
    int ascent = 0, descent = 0, lineGap = 0;
};

std::shared_ptr<Font> Font::Load(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + file.string();
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // An empty file gets -1 without calling stb, which would read the header bytes.
    int offset = impl->data.empty() ? -1 : stbtt_GetFontOffsetForIndex(impl->data.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&impl->info, impl->data.data(), offset)) {
        if (error) *error = file.string() + " is not a TrueType font";
        return nullptr;
    }
    stbtt_GetFontVMetrics(&impl->info, &impl->ascent, &impl->descent, &impl->lineGap);
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<Font> font(new Font());
    font->_impl = std::move(impl);
    font->_name = file.stem().string();
    return font;
}

// Defined here because unique_ptr needs the complete Impl to delete it.
Font::~Font() = default;

// Pixels per font unit: size 16 in a face of 2048 units per em gives 1/128.
float Font::Scale(float size) const { return stbtt_ScaleForMappingEmToPixels(&_impl->info, size); }
float Font::Ascent(float size) const { return _impl->ascent * Scale(size); }
float Font::Descent(float size) const { return _impl->descent * Scale(size); }
float Font::LineHeight(float size) const {
    // Descent is negative, so subtracting it adds its depth: 1900 - (-480) + 0 is 2380 units,
    // about 18.6 pixels at a scale of 1/128.
    return (_impl->ascent - _impl->descent + _impl->lineGap) * Scale(size);
}

float Font::Advance(char32_t codepoint, float size) const {
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(&_impl->info, int(codepoint), &advance, &bearing);
    return advance * Scale(size);
}

float Font::Kerning(char32_t left, char32_t right, float size) const {
    return stbtt_GetCodepointKernAdvance(&_impl->info, int(left), int(right)) * Scale(size);
}

bool Font::HasGlyph(char32_t codepoint) const {
    // Glyph 0 is the font's picture for a missing character.
    return stbtt_FindGlyphIndex(&_impl->info, int(codepoint)) != 0;
}

Font::Box Font::GlyphBox(char32_t codepoint, float size) const {
    Box box;
    float s = Scale(size);
    stbtt_GetCodepointBitmapBox(&_impl->info, int(codepoint), s, s, &box.x0, &box.y0, &box.x1, &box.y1);
    return box;
}

void Font::Rasterize(char32_t codepoint, float size, Bitmap& into) const {
    if (into.Empty()) return;
    std::vector<unsigned char> coverage(size_t(into.width) * into.height);
    float s = Scale(size);
    // Stb puts the top-left corner of the glyph's box at the buffer's first byte and clips at
    // width and height; the scale matches GlyphBox, so an image of that box's size holds the whole
    // glyph.
    stbtt_MakeCodepointBitmap(&_impl->info, coverage.data(), into.width, into.height, into.width, s, s,
                              int(codepoint));
    for (int y = 0; y < into.height; ++y) {
        for (int x = 0; x < into.width; ++x) {
            uint8_t* p = into.At(x, y);
            p[0] = p[1] = p[2] = 255;
            p[3] = coverage[size_t(y) * into.width + x];
        }
    }
}

namespace {
struct FontSet {
    std::mutex mutex;
    std::filesystem::path folder;
    bool loaded = false;
    std::shared_ptr<Font> regular, bold;
};
FontSet& Set() {
    static FontSet set;
    return set;
}

// The first folder whose file loads wins. A missing file is passed over silently; one that fails
// to load is logged and the search goes on.
std::shared_ptr<Font> LoadFace(const std::vector<std::filesystem::path>& folders, const char* file) {
    for (const auto& folder : folders) {
        std::error_code ec;
        if (!std::filesystem::exists(folder / file, ec)) continue;
        std::string error;
        if (auto font = Font::Load(folder / file, &error)) return font;
        Log::Warning("fonts: {}", error);
    }
    return nullptr;
}

void EnsureLoaded(FontSet& set) {
    if (set.loaded) return;
    // Set before the search, so a failed one is not repeated and logged again on later calls. The
    // caller holds the mutex.
    set.loaded = true;
    auto folders = Fonts::SearchFolders();
    set.regular = LoadFace(folders, "DejaVuSans.ttf");
    set.bold = LoadFace(folders, "DejaVuSans-Bold.ttf");
    if (!set.bold) set.bold = set.regular;
    if (!set.regular)
        Log::Error(
            "fonts: DejaVuSans.ttf was not found (install fonts-dejavu-core or pass --fonts DIR); text is "
            "not drawn");
}
}  // namespace

void Fonts::SetFolder(std::filesystem::path folder) {
    FontSet& set = Set();
    std::lock_guard lock(set.mutex);
    set.folder = std::move(folder);
    set.loaded = false;
    set.regular.reset();
    set.bold.reset();
}

std::vector<std::filesystem::path> Fonts::SearchFolders() {
    std::vector<std::filesystem::path> folders;
    if (!Set().folder.empty()) folders.push_back(Set().folder);
    if (const char* env = std::getenv("RACER_FONTS"); env && *env) folders.emplace_back(env);
    for (const char* system : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu",
                               "/usr/share/fonts/TTF", "/usr/local/share/fonts"})
        folders.emplace_back(system);
    return folders;
}

const Font* Fonts::Regular() {
    FontSet& set = Set();
    std::lock_guard lock(set.mutex);
    EnsureLoaded(set);
    // The set keeps ownership, so the pointer must not be kept across SetFolder. It is null when
    // no regular face was found.
    return set.regular.get();
}

const Font* Fonts::Bold() {
    FontSet& set = Set();
    std::lock_guard lock(set.mutex);
    EnsureLoaded(set);
    return set.bold.get();
}
