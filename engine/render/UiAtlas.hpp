#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "engine/render/Bitmap.hpp"

// One texture for everything the UI pass draws: glyphs and sprites rasterised on first use and
// packed on shelves, with a white texel for plain rectangles. The GL backend uploads the rows
// that changed since it last looked.
class UiAtlas {
public:
    struct Entry {
        Rect uv;        // in texture coordinates, y down from the top row
        int width = 0;  // in pixels
        int height = 0;
    };

    explicit UiAtlas(int size = 2048);

    // The entry for a key, rasterising it with `draw` into an image of the given size the first
    // time. False when the atlas is full: callers Clear() and build the frame again.
    using Draw = std::function<void(Bitmap&)>;
    bool Find(const std::string& key, int width, int height, const Draw& draw, Entry& out);
    // The white texel's coordinates, for untextured triangles.
    Vec2 WhiteUv() const { return _whiteUv; }

    void Clear();
    const Bitmap& Pixels() const { return _image; }
    int Size() const { return _image.width; }
    // Grows each time pixels change; the backend compares it with what it uploaded.
    uint64_t Version() const { return _version; }
    // Rows [first, last) changed since MarkUploaded.
    int DirtyFirstRow() const { return _dirtyFirst; }
    int DirtyLastRow() const { return _dirtyLast; }
    void MarkUploaded() { _dirtyFirst = _image.height, _dirtyLast = 0; }
    size_t EntryCount() const { return _entries.size(); }

private:
    bool Allocate(int w, int h, int& x, int& y);

    Bitmap _image;
    std::map<std::string, Entry> _entries;
    int _shelfX = 0, _shelfY = 0, _shelfHeight = 0;
    Vec2 _whiteUv{0, 0};
    uint64_t _version = 1;
    int _dirtyFirst = 0, _dirtyLast = 0;
};
