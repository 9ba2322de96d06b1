// The terrain's blended chunk texture: one chunk at full size (1024 x 1024
// texels, 65536 blocks) blended from three DXT3 tile layers (a base, two
// masked layers over it) and encoded to DXT1, beside stb_dxt and
// libsquish's range fit encoding the same blended pixels (which leaves out
// the blend their callers would still have to do).
//
// Throughput counts 4 x 4 blocks. "Vs" benchmarks report the ratio of the
// reference's time to ours ("ratio", above 1 when ours is faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <stb/stb_dxt.h>
#include <squish.h>

#include "engine/gr/img/imgdxt.h"
#include "engine/map/terrain/terrain.h"

namespace {

constexpr u32 BLOCKS = 256 * 256; // a chunk's 1024 x 1024 texels

struct Rng {
    u32 x;
    u32 Next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
};

// Three layers of DXT3 blocks as the tiles' slots give them: ground colours
// with speckle, the masked layers' alpha a soft edge that moves from block
// to block (some blocks clear, some opaque, most in between).
struct Layers {
    std::vector<u8> dxt3[3];
    std::vector<u8> blended; // RGBA 8888, block by block, for the references
    Layers() {
        Rng rng{0x9E3779B9};
        const u32 colors[3][2] = {{0xFF3C8A18, 0xFF5CA020}, {0xFF6B6868, 0xFF4A4848}, {0xFFE8BC88, 0xFFCCA460}};
        for (u32 layer = 0; layer < 3; ++layer) {
            dxt3[layer].resize(16 * BLOCKS);
            for (u32 b = 0; b < BLOCKS; ++b) {
                u32 texels[16];
                const u32 edge = (b * 7 + layer * 5) % 24;
                for (u32 t = 0; t < 16; ++t) {
                    const u32 c = colors[layer][(rng.Next() >> 7) % 3 == 0];
                    u32 alpha = 255;
                    if (layer) {
                        const int a = ((int)(t % 4) + (int)edge - 12) * 64;
                        alpha = a < 0 ? 0 : a > 255 ? 255 : (u32)a;
                    }
                    texels[t] = (c & 0xFFFFFF) | alpha << 24;
                }
                u32 out[4], count;
                ImgDxtEncodeBlock(out, &count, texels, DXT_ALPHA_EXPLICIT, DXT_COLOR_PLAIN);
                memcpy(&dxt3[layer][16 * b], out, 16);
            }
        }
        // The blended pixels: the layers decoded and drawn over each other
        // by their alpha.
        blended.resize(64 * BLOCKS);
        for (u32 b = 0; b < BLOCKS; ++b) {
            u32 base[16];
            ImgDxtDecodeBlock(base, &dxt3[0][16 * b], DXT_ALPHA_EXPLICIT, DXT_COLOR_PLAIN);
            for (u32 layer = 1; layer < 3; ++layer) {
                u32 top[16];
                ImgDxtDecodeBlock(top, &dxt3[layer][16 * b], DXT_ALPHA_EXPLICIT, DXT_COLOR_PLAIN);
                for (u32 t = 0; t < 16; ++t) {
                    const u32 a = top[t] >> 24;
                    u32 mixed = 0xFF000000;
                    for (u32 shift = 0; shift < 24; shift += 8) {
                        const u32 s = (top[t] >> shift) & 0xFF, d = (base[t] >> shift) & 0xFF;
                        mixed |= ((s * a + d * (255 - a)) / 255) << shift;
                    }
                    base[t] = mixed;
                }
            }
            for (u32 t = 0; t < 16; ++t) {
                u8 *p = &blended[64 * b + 4 * t];
                p[0] = (u8)(base[t] >> 16);
                p[1] = (u8)(base[t] >> 8);
                p[2] = (u8)base[t];
                p[3] = 255;
            }
        }
    }
};

const Layers &Data() {
    static const Layers s_layers;
    return s_layers;
}

std::vector<u8> s_out(8 * BLOCKS);

double OursOnce() {
    const Layers &d = Data();
    const auto start = std::chrono::steady_clock::now();
    for (u32 b = 0; b < BLOCKS; ++b) {
        const u8 *layers[3] = {&d.dxt3[0][16 * b], &d.dxt3[1][16 * b], &d.dxt3[2][16 * b]};
        TerrainTexBlendBlock(layers, &s_out[8 * b]);
    }
    benchmark::DoNotOptimize(s_out.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double StbOnce() {
    const Layers &d = Data();
    const auto start = std::chrono::steady_clock::now();
    for (u32 b = 0; b < BLOCKS; ++b)
        stb_compress_dxt_block(&s_out[8 * b], &d.blended[64 * b], 0, STB_DXT_NORMAL);
    benchmark::DoNotOptimize(s_out.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double SquishOnce() {
    const Layers &d = Data();
    const auto start = std::chrono::steady_clock::now();
    for (u32 b = 0; b < BLOCKS; ++b)
        squish::Compress(&d.blended[64 * b], &s_out[8 * b], squish::kDxt1 | squish::kColourRangeFit);
    benchmark::DoNotOptimize(s_out.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TerrainBlendChunk(benchmark::State &state) {
    Data();
    for (auto _ : state)
        OursOnce();
    state.SetItemsProcessed((int64_t)state.iterations() * BLOCKS);
}
BENCHMARK(BM_TerrainBlendChunk)->Unit(benchmark::kMillisecond);

void BM_TerrainBlendChunkStbDxt(benchmark::State &state) {
    Data();
    for (auto _ : state)
        StbOnce();
    state.SetItemsProcessed((int64_t)state.iterations() * BLOCKS);
}
BENCHMARK(BM_TerrainBlendChunkStbDxt)->Unit(benchmark::kMillisecond);

void BM_TerrainBlendChunkSquishRange(benchmark::State &state) {
    Data();
    for (auto _ : state)
        SquishOnce();
    state.SetItemsProcessed((int64_t)state.iterations() * BLOCKS);
}
BENCHMARK(BM_TerrainBlendChunkSquishRange)->Unit(benchmark::kMillisecond);

// Alternating runs, the median of their ratios: reference time / ours.
void Versus(benchmark::State &state, double (*reference)()) {
    Data();
    std::vector<double> ratios;
    for (auto _ : state) {
        const double ours = OursOnce();
        const double theirs = reference();
        ratios.push_back(theirs / ours);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}
void BM_TerrainBlendVsStbDxt(benchmark::State &state) {
    Versus(state, StbOnce);
}
void BM_TerrainBlendVsSquishRange(benchmark::State &state) {
    Versus(state, SquishOnce);
}
BENCHMARK(BM_TerrainBlendVsStbDxt)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainBlendVsSquishRange)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace
