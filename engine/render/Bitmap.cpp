/*
 * Makes RGBA images from a fill colour, a built-in pattern or encoded bytes, reads and changes
 * single pixels, and writes PNG files. Textures::Find sits on top: it draws a built-in name with
 * Pattern or loads a file through Bitmap::Decode, then keeps the result in a cache shared by all
 * callers, under a mutex.
 */
#include "engine/render/Bitmap.hpp"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "base/Files.hpp"
#include "base/Log.hpp"
#include "engine/core/Template.hpp"

namespace {
uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

// stb may hand over the PNG in several pieces, so each call appends to the vector behind context.
void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    auto* bytes = static_cast<uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// Checker squares are 32 pixels wide and stripes 16, an even number of them in 64, so copies laid
// side by side join up. In Checker, x = 40, y = 10 gives 1 + 0, which is shaded. Grid marks only
// the left and top edges, as the next copy supplies the others.
Bitmap Pattern(std::string_view name) {
    constexpr int size = 64;
    Bitmap image(size, size, Color::White());
    const Color shade(0.82f, 0.82f, 0.85f, 1);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            bool dark = false;
            if (name == "Checker") dark = ((x / 32) + (y / 32)) % 2 == 1;
            if (name == "Grid") dark = x < 3 || y < 3;
            if (name == "Stripes") dark = (x / 16) % 2 == 1;
            if (dark) image.Set(x, y, shade);
        }
    }
    return image;
}
}  // namespace

Bitmap::Bitmap(int w, int h, Color fill) : width(std::max(0, w)), height(std::max(0, h)) {
    pixels.resize(size_t(width) * height * 4);
    const uint8_t c[4] = {Byte(fill.r), Byte(fill.g), Byte(fill.b), Byte(fill.a)};
    for (size_t i = 0; i < pixels.size(); i += 4) std::copy(c, c + 4, pixels.begin() + i);
}

void Bitmap::Set(int x, int y, Color c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = At(x, y);
    p[0] = Byte(c.r), p[1] = Byte(c.g), p[2] = Byte(c.b), p[3] = Byte(c.a);
}

Color Bitmap::Get(int x, int y) const {
    // At does no range check, so this has to come first; outside the image reads as clear.
    if (x < 0 || y < 0 || x >= width || y >= height) return Color::Clear();
    const uint8_t* p = At(x, y);
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

bool Bitmap::WritePng(const std::filesystem::path& file, std::string* error) const {
    if (Empty()) {
        if (error) *error = "the image is empty";
        return false;
    }
    std::vector<uint8_t> png;
    if (!stbi_write_png_to_func(AppendBytes, &png, width, height, 4, pixels.data(), width * 4)) {
        if (error) *error = "the image could not be encoded";
        return false;
    }
    // Written beside the target and renamed over it, so a reader never sees half a file.
    if (!WriteFileAtomic(file, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()))) {
        if (error) *error = "cannot write " + file.string();
        return false;
    }
    return true;
}

Bitmap Bitmap::Decode(const std::vector<uint8_t>& bytes) {
    Bitmap image;
    // The limit keeps the size within int, which stb takes.
    if (bytes.empty() || bytes.size() > size_t(1) << 30) return image;
    int w = 0, h = 0, channels = 0;
    // The 4 asks stb for RGBA whatever the file holds, which the w * h * 4 copy below relies on.
    stbi_uc* data = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
    if (!data) return image;
    image.width = w;
    image.height = h;
    image.pixels.assign(data, data + size_t(w) * h * 4);
    stbi_image_free(data);
    return image;
}

std::shared_ptr<const Bitmap> Textures::Find(std::string_view name) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const Bitmap>, std::less<>> cache;
    static std::set<std::string, std::less<>> reported;
    std::lock_guard lock(mutex);
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    std::shared_ptr<const Bitmap> image;
    if (name == "White" || name == "Checker" || name == "Grid" || name == "Stripes") {
        image = std::make_shared<Bitmap>(Pattern(name));
    } else if (name.rfind("textures/", 0) == 0 && name.find("..") == std::string_view::npos) {
        std::ifstream in(Assets::Root() / (std::string(name) + ".png"), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Bitmap decoded = Bitmap::Decode(bytes);
        if (!decoded.Empty()) image = std::make_shared<Bitmap>(std::move(decoded));
    }
    // Failures are not cached: a missing file is looked for again on the next call and picked up
    // once it exists, while reported holds the warning to one per name.
    if (!image) {
        if (reported.emplace(name).second) Log::Warning("texture {}: not found, drawn plain", name);
        return nullptr;
    }
    cache.emplace(std::string(name), image);
    return image;
}
