// A picture the asset pack's writers draw by code: ARGB pixels, row by row
// from the top, with the few shapes the interface art is made of. Drawing
// outside the picture is clipped.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/assetpack/assetpack_archive.h"

namespace assetpack {

struct Picture {
    uint32_t w, h;
    std::vector<uint32_t> px;

    Picture(uint32_t width, uint32_t height, uint32_t color = 0)
        : w(width), h(height), px((size_t)width * height, color) {}
    void Set(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && (uint32_t)x < w && (uint32_t)y < h)
            px[(size_t)y * w + x] = c;
    }
    // The rectangle from (x0, y0) up to but not including (x1, y1).
    void Fill(int x0, int y0, int x1, int y1, uint32_t c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                Set(x, y, c);
    }
    // The rectangle's border, `t` pixels wide, inside it.
    void Box(int x0, int y0, int x1, int y1, int t, uint32_t c) {
        Fill(x0, y0, x1, y0 + t, c);
        Fill(x0, y1 - t, x1, y1, c);
        Fill(x0, y0, x0 + t, y1, c);
        Fill(x1 - t, y0, x1, y1, c);
    }
    // Every pixel whose centre lies within `r` of (cx, cy).
    void Disc(float cx, float cy, float r, uint32_t c) {
        for (int y = 0; y < (int)h; ++y)
            for (int x = 0; x < (int)w; ++x)
                if (std::hypot(x + 0.5f - cx, y + 0.5f - cy) <= r)
                    Set(x, y, c);
    }
    // Adds the picture to the pack as the image file `fileId`.
    void Store(const Sink &sink, uint32_t fileId) const { AddImage(sink, fileId, w, h, px.data()); }
};

} // namespace assetpack
