// The asset pack's guild emblem files: for each tabard shape a cape and its
// trim (the style layer), the patterns and the emblem pictures, at the file
// ids of the guild tables. They are compressed with alpha and keep their mip
// levels, as the emblem painter blends their alpha and reads the half-size
// emblem from the full file's second level.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "engine/gr/grimage/grimage.h"
#include "engine/gr/img/imgfmt.h"
#include "tools/assetpack/assetpack.h"
#include "vx/const/const.h"

namespace assetpack {
namespace {

constexpr uint32_t CAPE_W = 256, CAPE_H = 128, PICTURE = 128;
constexpr uint32_t OPAQUE_WHITE = 0xFFFFFFFFu, CLEAR = 0x00FFFFFFu;

void AddDxt5(const Sink &sink, uint32_t fileId, uint32_t width, uint32_t height,
             const std::function<uint32_t(uint32_t, uint32_t)> &pixel) {
    const ImgDims dims = {width, height};
    const u32 levels = GrImageCalcLevelCount(dims);
    void **argb = GrImageAlloc(GR_FORMAT_ARGB8888, dims, levels, nullptr);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            ((uint32_t *)argb[0])[y * width + x] = pixel(x, y);
    GrImageGenerateMips(argb, nullptr, GR_FORMAT_ARGB8888, dims, 1, levels, 0.0f);
    void **packed = GrImageAlloc(GR_FORMAT_DXT5, dims, levels, nullptr);
    GrImageBlt(packed, nullptr, GR_FORMAT_DXT5, argb, nullptr, GR_FORMAT_ARGB8888, dims, levels, 0);
    GrImageFree(argb);
    CArray<u8> data;
    const u32 saved = GrImageSaveToMemory(&data, u"emblem.dds", packed, nullptr, GR_FORMAT_DXT5, dims, levels);
    GrImageFree(packed);
    if (!saved) {
        std::fprintf(stderr, "assetpack: emblem picture %u could not be encoded\n", fileId);
        return;
    }
    sink.add(sink.ctx, fileId, data.m_data, data.Count());
}

// A tabard lies sideways in its texture: along x from its lower edge
// (x = 0) to its top (x = 255), across y. `down` and `across` are the cape's
// own coordinates.
int Down(uint32_t x) {
    return int(CAPE_W) - 1 - int(x);
}
int Across(uint32_t y) {
    return std::abs(2 * int(y) - int(CAPE_H - 1)) / 2;
}

// The cape of shape k: straight sides from its top bar down and a lower
// edge that differs by shape (pointed, rounded, square, notched or forked),
// a little narrower for the odd shapes.
bool InCape(uint32_t shape, int down, int across) {
    const int half = shape % 2 ? 50 : 58, bottom = 224 + int(shape % 3) * 10, waist = 150;
    if (across >= half || down < 4 || down >= bottom)
        return false;
    switch (shape % 5) {
    case 0: // pointed
        return down < waist || across < half - (down - waist) * half / (bottom - waist);
    case 1: { // rounded
        const float d = float(down - waist) / float(bottom - waist), a = float(across) / float(half);
        return down < waist || d * d + a * a < 1.0f;
    }
    case 2: // square
        return true;
    case 3: // notched
        return !(across < 20 && down > bottom - 20 + across);
    default: // forked
        return !(across < 24 && down > 170 + across * 2);
    }
}
bool InCapeAt(uint32_t shape, uint32_t x, uint32_t y) {
    return x < CAPE_W && y < CAPE_H && InCape(shape, Down(x), Across(y));
}

// The style layer: the cape's edge, five texels wide, in a grey ramp.
uint32_t Trim(uint32_t shape, uint32_t x, uint32_t y) {
    const bool edge = InCapeAt(shape, x, y) && !(InCapeAt(shape, x - 5, y) && InCapeAt(shape, x + 5, y) &&
                                                 InCapeAt(shape, x, y - 5) && InCapeAt(shape, x, y + 5));
    const uint32_t g = 96 + x / 2;
    return (edge ? 0xFF000000u : 0u) | g << 16 | g << 8 | g;
}

// Pattern k: the second colour's region, by kind and size, in the cape's
// own coordinates.
bool InPattern(uint32_t k, uint32_t x, uint32_t y) {
    const uint32_t size = 8u << (k / 8 % 3), down = uint32_t(Down(x)), across = y;
    switch (k % 8) {
    case 0:
        return false; // plain
    case 1:
        return across >= CAPE_H / 2; // halves
    case 2:
        return down >= 120; // top and bottom
    case 3:
        return (down + across) / size % 2 == 0; // bends
    case 4:
        return (down / size + across / size) % 2 == 0; // checks
    case 5:
        return across / size % 2 == 0; // pales
    case 6:
        return (across >= 52 && across < 76) || (down >= 72 && down < 100); // cross
    default:
        return (across < CAPE_H / 2) != (down < 120); // quarters
    }
}

// Emblem picture k: a star or polygon of 3 to 8 points, hollow for every
// other group of six.
bool InPicture(uint32_t k, uint32_t x, uint32_t y) {
    const float dx = float(x) - 63.5f, dy = float(y) - 63.5f;
    const float r = std::sqrt(dx * dx + dy * dy), a = std::atan2(dy, dx) + float(k) * 0.37f;
    const uint32_t points = 3 + k % 6;
    const float wave = std::cos(a * float(points));
    const bool star = (k / 6) % 3 == 1;
    const float edge = star ? 36.0f + 18.0f * wave : 50.0f - 6.0f * std::fabs(wave);
    if (r >= edge)
        return false;
    return (k / 6) % 3 != 2 || r > edge - 12.0f;
}

} // namespace

void AddEmblems(const Sink &sink) {
    for (u32 shape = 0; shape < ConstGuildTabardLayoutCount(); ++shape) {
        const ConstGuildTabardLayout &layout = *ConstGuildTabardLayoutGet(shape);
        AddDxt5(sink, layout.fileId[0], CAPE_W, CAPE_H, [shape](uint32_t x, uint32_t y) {
            return InCapeAt(shape, x, y) ? 0xFFD8D8D8u : 0u;
        });
        AddDxt5(sink, layout.fileId[1], CAPE_W, CAPE_H, [shape](uint32_t x, uint32_t y) { return Trim(shape, x, y); });
    }
    for (u32 k = 0; k < ConstGuildTabardImageCount(); ++k)
        AddDxt5(sink, ConstGuildTabardImageGet(k), CAPE_W, CAPE_H,
                [k](uint32_t x, uint32_t y) { return InPattern(k, x, y) ? OPAQUE_WHITE : CLEAR; });
    for (u32 k = 0; k < ConstGuildEmblemCount(); ++k)
        AddDxt5(sink, ConstGuildEmblemGetValue(k), PICTURE, PICTURE,
                [k](uint32_t x, uint32_t y) { return InPicture(k, x, y) ? OPAQUE_WHITE : CLEAR; });
}

} // namespace assetpack
