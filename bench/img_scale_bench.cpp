// ImgScaleArgb against stb_image_resize (Catmull-Rom, wrapping edges, alpha
// weighted) in megapixels of output per second: halving a power-of-two image
// (the mip-chain step), shrinking and enlarging to other dims.
#include <benchmark/benchmark.h>

#include <vector>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

#include "engine/gr/img/imgscale.h"

namespace {

// A textured image with partly transparent regions.
std::vector<u32> Source(u32 w, u32 h) {
    std::vector<u32> image((size_t)w * h);
    // The seed is fixed and the generator plain 32-bit wrapping arithmetic, so both benchmarks and
    // every run scale the same pixels.
    u32 x = 0x9E3779B9;
    for (u32 y = 0; y < h; ++y) {
        for (u32 i = 0; i < w; ++i) {
            x = x * 1664525 + 1013904223;
            // Squares of 16 x 16 pixels alternate. Pixel (16, 0) gives 1 + 0, odd, so it is
            // opaque; pixel (0, 0) gives an even sum and takes its alpha from the top byte of the
            // noise.
            u32 alpha = ((i / 16 + y / 16) & 1) ? 0xFF : (x >> 24);
            image[(size_t)y * w + i] = alpha << 24 | ((i * 255 / w) << 16) | ((y * 255 / h) << 8) | (x & 0x3F);
        }
    }
    return image;
}

struct Shape {
    u32 sw, sh, dw, dh;
};

// The benchmark argument indexes this table, so a new row is measured only once both DenseRange(0,
// 2) calls are widened.
const Shape s_shapes[] = {
    {1024, 1024, 512, 512}, // halving path
    {1024, 768, 640, 480},  // general path, shrinking
    {256, 256, 600, 600},   // general path, enlarging
};

void SetRate(benchmark::State &state, const Shape &s) {
    // Each iteration counts output pixels only: 512 x 512 is about 0.26 megapixels. The library
    // multiplies by the iterations and divides by the time.
    state.counters["MP/s"] = benchmark::Counter((double)s.dw * s.dh / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ImgScaleArgb(benchmark::State &state) {
    const Shape &s = s_shapes[state.range(0)];
    std::vector<u32> source = Source(s.sw, s.sh);
    std::vector<u32> dest((size_t)s.dw * s.dh);
    for (auto _ : state) {
        ImgScaleArgb(dest.data(), {s.dw, s.dh}, source.data(), {s.sw, s.sh}, 0.5f);
        benchmark::DoNotOptimize(dest.data());
    }
    SetRate(state, s);
}

void BM_StbResize(benchmark::State &state) {
    const Shape &s = s_shapes[state.range(0)];
    std::vector<u32> source = Source(s.sw, s.sh);
    std::vector<u32> dest((size_t)s.dw * s.dh);
    for (auto _ : state) {
        // Strides of 0 mean tightly packed rows. A little-endian ARGB word lies in memory as B, G,
        // R, A, hence 4 channels with alpha at index 3; flags of 0 leave the colours to be
        // weighted by alpha.
        stbir_resize_uint8_generic((const unsigned char *)source.data(), (int)s.sw, (int)s.sh, 0,
                                   (unsigned char *)dest.data(), (int)s.dw, (int)s.dh, 0, 4, 3, 0, STBIR_EDGE_WRAP,
                                   STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr);
        benchmark::DoNotOptimize(dest.data());
    }
    SetRate(state, s);
}

BENCHMARK(BM_ImgScaleArgb)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StbResize)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace
