// Own-format texture decode in megapixels (of all levels) per second, for a
// 1024 x 1024 texture with its full mip chain: DXT1 with transparent areas,
// DXT5 with constant-alpha areas, and a terrain tile (DXT3 256 x 256 "QTTX"
// with its borders left out). A plain copy of the same DXT data is the floor.
#include <benchmark/benchmark.h>

#include <cstring>

#include "base/os/win32/exe/exeheap.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgqtex.h"
#include "engine/gr/img/imgscale.h"

namespace {

struct Case {
    u32 format;
    u32 size;
    u32 magic;
};

const Case s_cases[] = {
    {GR_FORMAT_DXT1, 1024, QTEX_MAGIC},
    {GR_FORMAT_DXT5, 1024, QTEX_MAGIC},
    {GR_FORMAT_DXT3, 256, QTTX_MAGIC},
};

// A texture with gradients, noise, fully transparent and solid regions,
// compressed with the library's own DXT converter, all levels.
struct Texture {
    void **bits;
    ImgDims dims;
    u32 levels;
    CArray<u8> file;
    u64 pixels = 0;

    explicit Texture(const Case &c) : dims{c.size, c.size} {
        levels = ImgCalcLevelCount(dims);
        void **argb = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 0, nullptr);
        u32 *p = (u32 *)argb[0];
        u32 x = 0x9E3779B9;
        for (u32 y = 0; y < c.size; ++y) {
            for (u32 i = 0; i < c.size; ++i) {
                x = x * 1664525 + 1013904223;
                u32 region = (i / 64 + y / 64) % 4;
                u32 alpha = region == 0 ? 0 : region == 1 ? 0x80 : 0xFF;
                u32 rgb = region == 3 ? 0x336699 : ((i * 255 / c.size) << 16) | ((y * 255 / c.size) << 8) | (x >> 26);
                p[(size_t)y * c.size + i] = alpha << 24 | rgb;
            }
        }
        for (u32 level = 1; level < levels; ++level) {
            ImgDims s = {dims.x >> (level - 1), dims.y >> (level - 1)};
            ImgScaleArgb((u32 *)argb[level], {s.x / 2, s.y / 2}, (u32 *)argb[level - 1], s, 1.0f);
        }
        bits = ImgMemAlloc(c.format, dims, 0, nullptr);
        ImgBltLevels(bits, nullptr, c.format, nullptr, argb, nullptr, GR_FORMAT_ARGB8888, nullptr, dims, levels, 0,
                     nullptr);
        MemFree(argb);
        ImgQtexEncode(bits, c.format, dims, levels, c.magic, &file);
        for (u32 level = 0; level < levels; ++level)
            pixels += (u64)(dims.x >> level) * (dims.y >> level);
    }
    ~Texture() { MemFree(bits); }
};

void BM_ImgQtexDecode(benchmark::State &state) {
    const Case &c = s_cases[state.range(0)];
    Texture texture(c);
    void **out = ImgMemAlloc(c.format, texture.dims, 0, nullptr);
    for (auto _ : state) {
        ImgQtexDecode(texture.file.m_data, texture.file.m_count, c.format, texture.dims, texture.levels, out, nullptr);
        benchmark::DoNotOptimize(out[0]);
    }
    state.counters["MP/s"] =
        benchmark::Counter((double)texture.pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    u64 raw = 0;
    for (u32 level = 0; level < texture.levels; ++level)
        raw += ImgCalcFormatLevelSize(c.format, texture.dims, level);
    state.counters["file/raw %"] = 100.0 * texture.file.m_count / (double)raw;
    MemFree(out);
}

void BM_DxtCopy(benchmark::State &state) {
    const Case &c = s_cases[state.range(0)];
    Texture texture(c);
    void **out = ImgMemAlloc(c.format, texture.dims, 0, nullptr);
    for (auto _ : state) {
        for (u32 level = 0; level < texture.levels; ++level)
            memcpy(out[level], texture.bits[level], ImgCalcFormatLevelSize(c.format, texture.dims, level));
        benchmark::DoNotOptimize(out[0]);
    }
    state.counters["MP/s"] =
        benchmark::Counter((double)texture.pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    MemFree(out);
}

} // namespace

BENCHMARK(BM_ImgQtexDecode)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DxtCopy)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
