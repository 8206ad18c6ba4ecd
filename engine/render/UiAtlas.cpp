/*
 * Packs small drawn images into one square bitmap, shelf by shelf, and remembers each under its
 * key. Find draws a tile only on the first request, copies it in and widens the range of changed
 * rows. Space is not reclaimed until Clear, which drops the entries and raises the version, as
 * each added tile does.
 */
#include "engine/render/UiAtlas.hpp"

#include <algorithm>

namespace {
constexpr int Padding = 1;
}

UiAtlas::UiAtlas(int size) : _image(size, size) { Clear(); }

void UiAtlas::Clear() {
    std::fill(_image.pixels.begin(), _image.pixels.end(), 0);
    _entries.clear();
    // A 4 x 4 white block in the corner: sampling its centre stays white under filtering.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) _image.Set(x, y, Color::White());
    _whiteUv = {2.0f / _image.width, 2.0f / _image.height};
    _shelfX = 4 + Padding;
    _shelfY = 0;
    _shelfHeight = 4;
    ++_version;
    _dirtyFirst = 0;
    _dirtyLast = _image.height;
}

bool UiAtlas::Allocate(int w, int h, int& x, int& y) {
    const int size = _image.width;
    if (w + Padding > size || h + Padding > size) return false;
    if (_shelfX + w + Padding > size) {
        // The new shelf starts below the tallest tile of the old one: a shelf at 0 with height 20
        // puts the next at 21.
        _shelfY += _shelfHeight + Padding;
        _shelfX = 0;
        _shelfHeight = 0;
    }
    if (_shelfY + h + Padding > size) return false;
    x = _shelfX;
    y = _shelfY;
    _shelfX += w + Padding;
    _shelfHeight = std::max(_shelfHeight, h);
    return true;
}

bool UiAtlas::Find(const std::string& key, int width, int height, const Draw& draw, Entry& out) {
    // A known key wins outright: the size and draw passed in are ignored.
    if (auto it = _entries.find(key); it != _entries.end()) {
        out = it->second;
        return true;
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    int x = 0, y = 0;
    if (!Allocate(width, height, x, y)) return false;
    Bitmap tile(width, height);
    draw(tile);
    for (int row = 0; row < height; ++row)
        std::copy_n(tile.At(0, row), size_t(width) * 4, _image.At(x, y + row));
    const float size = float(_image.width);
    Entry entry{{x / size, y / size, width / size, height / size}, width, height};
    _entries.emplace(key, entry);
    _dirtyFirst = std::min(_dirtyFirst, y);
    // The end row is exclusive, matching the full range set by Clear.
    _dirtyLast = std::max(_dirtyLast, y + height);
    ++_version;
    out = entry;
    return true;
}
