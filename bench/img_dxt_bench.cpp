// The DXT block codec against stb_dxt (normal and high quality) and libsquish
// (range fit, cluster fit, iterative cluster fit), DXT1 and DXT5, on a fixed
// set of generated 256 x 256 textures: a smooth gradient, value noise, hard
// shapes and a colourful wave pattern, each with its own alpha.
//
// Throughput counts 4 x 4 blocks. Quality counters are measured once per
// benchmark over all textures, every result decoded with the same decoder
// (ImgDxtDecodeBlock): "rgb_rmse" and "rgb_psnr" (dB) over the colour
// channels of the texels DXT1 keeps opaque, "a_rmse" over alpha for DXT5.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#include <squish.h>

#include "engine/gr/img/imgdxt.h"

namespace {

// A multiple of 4, so each texture splits into 64 x 64 = 4096 whole blocks, 16384 for the four
// textures.
constexpr u32 TEX_SIZE = 256;

// Xorshift generator. A state of 0 would stay 0 for ever, so the seed must not be 0; seed 1 gives
// 270369 first. Fixed seeds make the textures the same on every run.
struct Rng {
    u32 x;
    u32 Next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
};

// Drops the fraction, so 127.5 becomes 127. The range is tested before the cast because converting
// a negative float to unsigned is undefined.
u32 Clamp8(float v) {
    return v < 0 ? 0 : v > 255 ? 255 : (u32)v;
}

// Does no masking: each value must be at most 255 or it would spill into the next channel.
u32 Argb(u32 a, u32 r, u32 g, u32 b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Smooth value noise of period `cell` texels.
struct ValueNoise {
    // Random values from 0 to 1 at the corners of a square grid, row by row, cells to a side.
    std::vector<float> lattice;
    u32 cells;
    ValueNoise(u32 seed, u32 count) : lattice(count * count), cells(count) {
        Rng rng{seed};
        for (float &v : lattice)
            v = (float)(rng.Next() % 1000) / 999.0f;
    }
    // Blends the four grid corners around the point, first along x on the upper and lower edge,
    // then along y. Coordinates are in grid cells and must not be negative, as they are cut to
    // unsigned.
    float At(float x, float y) const {
        u32 x0 = (u32)x, y0 = (u32)y;
        float fx = x - (float)x0, fy = y - (float)y0;
        // Eases the fraction so the slope is 0 at the grid points and no creases show there: 0.25
        // becomes 0.15625, while 0, 0.5 and 1 stay as they are.
        fx = fx * fx * (3 - 2 * fx);
        fy = fy * fy * (3 - 2 * fy);
        // The modulo wraps the grid, so the neighbour beyond the last column or row is the first
        // one.
        auto L = [&](u32 i, u32 j) { return lattice[(j % cells) * cells + (i % cells)]; };
        float a = L(x0, y0) + (L(x0 + 1, y0) - L(x0, y0)) * fx;
        float b = L(x0, y0 + 1) + (L(x0 + 1, y0 + 1) - L(x0, y0 + 1)) * fx;
        return a + (b - a) * fy;
    }
};

std::vector<u32> MakeTexture(u32 kind) {
    std::vector<u32> t(TEX_SIZE * TEX_SIZE);
    // Seeds start at 1 and no two kinds share one, which also keeps them away from the generator's
    // dead state 0.
    ValueNoise n1(kind * 3 + 1, 16), n2(kind * 3 + 2, 16), n3(kind * 3 + 3, 64);
    for (u32 y = 0; y < TEX_SIZE; ++y) {
        for (u32 x = 0; x < TEX_SIZE; ++x) {
            float u = (float)x / TEX_SIZE, v = (float)y / TEX_SIZE;
            u32 a, r, g, b;
            switch (kind) {
                case 0: // gradient
                    r = Clamp8(255 * u);
                    g = Clamp8(255 * v);
                    b = Clamp8(255 * (1 - u) * v);
                    a = Clamp8(255 * (u + v) / 2);
                    break;
                case 1: { // value noise, like terrain or stone
                    // The coarse noise has a grid cell every 256 / 8 = 32 texels, the fine one
                    // every 8. The weights add up to 1, so s stays within 0 to 1 and red, for one,
                    // within 90 to 210.
                    float s = n1.At(u * 8, v * 8) * 0.7f + n3.At(u * 32, v * 32) * 0.3f;
                    r = Clamp8(90 + 120 * s);
                    g = Clamp8(70 + 100 * s);
                    b = Clamp8(40 + 60 * n2.At(u * 8, v * 8));
                    a = Clamp8(255 * n2.At(u * 4, v * 4));
                    break;
                }
                case 2: { // hard shapes: checker, discs, cut-out alpha
                    // Squares of 32 texels with a disc of radius 20 centred in each 64 x 64 tile.
                    // At (40, 0), 1 + 0 is odd, so check is set; dx = 8 and dy = -32 give 1088,
                    // not below 400, so the texel is outside the disc and becomes 40, 120, 200.
                    bool check = ((x / 32) + (y / 32)) & 1;
                    float dx = (float)(x % 64) - 32, dy = (float)(y % 64) - 32;
                    bool disc = dx * dx + dy * dy < 20 * 20;
                    r = disc ? 230 : check ? 40 : 200;
                    g = disc ? 40 : check ? 120 : 200;
                    b = disc ? 30 : check ? 200 : 60;
                    // Only the light squares outside the discs are transparent. Square edges fall
                    // on block borders, so blocks with mixed alpha arise only along disc edges.
                    a = disc || check ? 255 : 0;
                    break;
                }
                default: { // colourful waves
                    float w = std::sin(u * 19.0f + std::sin(v * 7.0f) * 2.0f);
                    float z = std::cos(v * 23.0f - u * 5.0f);
                    r = Clamp8(128 + 127 * w);
                    g = Clamp8(128 + 127 * z);
                    b = Clamp8(128 + 127 * w * z);
                    a = Clamp8(128 + 127 * std::sin(u * 11.0f + v * 13.0f));
                    break;
                }
            }
            t[y * TEX_SIZE + x] = Argb(a, r, g, b);
        }
    }
    return t;
}

// All blocks of all textures: ARGB words for our codec, RGBA bytes for the others.
struct BlockSet {
    // Block n starts at argb[n * 16] and at rgba[n * 64].
    std::vector<u32> argb;
    std::vector<u8> rgba;
    u32 count;

    // Cuts each texture into blocks, left to right and top to bottom, and stores the 16 texels of
    // a block next to each other, so that encoders need no pitch.
    BlockSet() : count(0) {
        for (u32 kind = 0; kind < 4; ++kind) {
            std::vector<u32> tex = MakeTexture(kind);
            for (u32 by = 0; by < TEX_SIZE / 4; ++by) {
                for (u32 bx = 0; bx < TEX_SIZE / 4; ++bx) {
                    for (u32 i = 0; i < 16; ++i) {
                        // i / 4 is the row and i % 4 the column in the block. For by = 0, bx = 1
                        // and i = 6 that is row 1, column 2: index 256 + 4 + 2 = 262.
                        u32 c = tex[(by * 4 + i / 4) * TEX_SIZE + bx * 4 + i % 4];
                        argb.push_back(c);
                        rgba.push_back((u8)(c >> 16));
                        rgba.push_back((u8)(c >> 8));
                        rgba.push_back((u8)c);
                        rgba.push_back((u8)(c >> 24));
                    }
                    ++count;
                }
            }
        }
    }
};

// Built on the first call and shared from then on. The benchmarks fetch it before their timed
// loop, so making the textures is not timed.
const BlockSet &Blocks() {
    static BlockSet s_blocks;
    return s_blocks;
}

// The three squish entries share the default branch of Encode, which tells them apart by their
// fit.
enum Codec { CODEC_OURS, CODEC_STB, CODEC_STB_HQ, CODEC_SQUISH_RANGE, CODEC_SQUISH_CLUSTER, CODEC_SQUISH_ITER };

// Encodes block n of the set into `out` (8 or 16 bytes).
inline void Encode(Codec codec, bool dxt5, const BlockSet &set, u32 n, u8 *out) {
    switch (codec) {
        case CODEC_OURS: {
            u32 texels[16], words[4], count;
            memcpy(texels, &set.argb[n * 16], sizeof(texels));
            // count returns the number of 32-bit words made, and just those are copied out: 2 for
            // DXT1, 4 for DXT5.
            ImgDxtEncodeBlock(words, &count, texels, dxt5 ? DXT_ALPHA_INTERPOLATED : DXT_ALPHA_NONE, DXT_COLOR_PLAIN);
            memcpy(out, words, count * 4);
            break;
        }
        case CODEC_STB:
        case CODEC_STB_HQ:
            // The alpha argument decides the block size: 0 writes 8 bytes, 1 puts an alpha block
            // in front and writes 16.
            stb_compress_dxt_block(out, &set.rgba[n * 64], dxt5 ? 1 : 0,
                                   codec == CODEC_STB_HQ ? STB_DXT_HIGHQUAL : STB_DXT_NORMAL);
            break;
        default: {
            int fit = codec == CODEC_SQUISH_RANGE     ? squish::kColourRangeFit
                      : codec == CODEC_SQUISH_CLUSTER ? squish::kColourClusterFit
                                                      : squish::kColourIterativeClusterFit;
            // Format and fit are separate bits of one flag word, so they are combined with an or.
            squish::Compress(&set.rgba[n * 64], out, (dxt5 ? squish::kDxt5 : squish::kDxt1) | fit);
            break;
        }
    }
}

struct Quality {
    double rgbRmse, rgbPsnr, alphaRmse;
};

// Encodes and decodes the whole set once more, apart from the timed loop, and sums squared errors
// over all four textures. The results are therefore one figure for the set, not a mean of
// per-texture figures.
Quality Measure(Codec codec, bool dxt5) {
    const BlockSet &set = Blocks();
    double rgbSq = 0, alphaSq = 0;
    u64 rgbCount = 0, alphaCount = 0;
    for (u32 n = 0; n < set.count; ++n) {
        u8 block[16];
        u32 decoded[16];
        Encode(codec, dxt5, set, n, block);
        ImgDxtDecodeBlock(decoded, block, dxt5 ? DXT_ALPHA_INTERPOLATED : DXT_ALPHA_NONE, DXT_COLOR_PLAIN);
        for (u32 i = 0; i < 16; ++i) {
            u32 s = set.argb[n * 16 + i], d = decoded[i];
            // Compare colour where DXT1 keeps the texel (stb and squish DXT1
            // ignore alpha, so judge all on the same texels).
            if (dxt5 || (s >> 24) >= 128) {
                // Shifts 0, 8 and 16 visit blue, green and red. Each channel counts as a sample of
                // its own, so the mean is per channel, not per texel.
                for (u32 shift = 0; shift < 24; shift += 8) {
                    double e = (double)((s >> shift) & 0xFF) - (double)((d >> shift) & 0xFF);
                    rgbSq += e * e;
                    ++rgbCount;
                }
            }
            if (dxt5) {
                double e = (double)(s >> 24) - (double)(d >> 24);
                alphaSq += e * e;
                ++alphaCount;
            }
        }
    }
    Quality q;
    double mse = rgbSq / (double)rgbCount;
    q.rgbRmse = std::sqrt(mse);
    // Peak value 255 against the mean squared error: an mse of 4 gives an rmse of 2 and about 42.1
    // dB.
    q.rgbPsnr = 10.0 * std::log10(255.0 * 255.0 / mse);
    // For DXT1 no alpha is summed, and the test avoids dividing 0 by 0.
    q.alphaRmse = alphaCount ? std::sqrt(alphaSq / (double)alphaCount) : 0.0;
    return q;
}

void BM_DxtEncode(benchmark::State &state, Codec codec, bool dxt5) {
    const BlockSet &set = Blocks();
    u8 out[16];
    for (auto _ : state) {
        for (u32 n = 0; n < set.count; ++n) {
            Encode(codec, dxt5, set, n, out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * set.count);
    // Runs after the loop, so its cost stays out of the timing.
    Quality q = Measure(codec, dxt5);
    state.counters["rgb_rmse"] = q.rgbRmse;
    state.counters["rgb_psnr"] = q.rgbPsnr;
    if (dxt5)
        state.counters["a_rmse"] = q.alphaRmse;
}

// Decoders on the blocks our encoder makes.
void BM_DxtDecode(benchmark::State &state, bool ours, bool dxt5) {
    const BlockSet &set = Blocks();
    // Bytes per block, which must match what Encode writes for the format.
    u32 stride = dxt5 ? 16 : 8;
    std::vector<u8> encoded(set.count * stride);
    for (u32 n = 0; n < set.count; ++n)
        Encode(CODEC_OURS, dxt5, set, n, &encoded[n * stride]);
    // 64 bytes that serve both decoders: ours fills ARGB words, squish RGBA bytes. The orders
    // differ, but the texels are not compared here.
    u32 texels[16];
    for (auto _ : state) {
        for (u32 n = 0; n < set.count; ++n) {
            if (ours)
                ImgDxtDecodeBlock(texels, &encoded[n * stride], dxt5 ? DXT_ALPHA_INTERPOLATED : DXT_ALPHA_NONE,
                                  DXT_COLOR_PLAIN);
            else
                squish::Decompress((u8 *)texels, &encoded[n * stride], dxt5 ? squish::kDxt5 : squish::kDxt1);
            benchmark::DoNotOptimize(texels);
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * set.count);
}

// The last argument selects DXT5. One iteration encodes all 16384 blocks, hence milliseconds as
// the unit.
BENCHMARK_CAPTURE(BM_DxtEncode, dxt1_ours, CODEC_OURS, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DxtEncode, dxt1_stb, CODEC_STB, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DxtEncode, dxt1_stb_hq, CODEC_STB_HQ, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DxtEncode, dxt1_squish_range, CODEC_SQUISH_RANGE, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DxtEncode, dxt1_squish_cluster, CODEC_SQUISH_CLUSTER, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DxtEncode, dxt1_squish_iter, CODEC_SQUISH_ITER, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DxtEncode, dxt5_ours, CODEC_OURS, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DxtEncode, dxt5_stb, CODEC_STB, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DxtEncode, dxt5_stb_hq, CODEC_STB_HQ, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DxtEncode, dxt5_squish_range, CODEC_SQUISH_RANGE, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DxtEncode, dxt5_squish_cluster, CODEC_SQUISH_CLUSTER, true)->Unit(benchmark::kMillisecond);
// The arguments are ours, then dxt5.
BENCHMARK_CAPTURE(BM_DxtDecode, dxt1_ours, true, false);
BENCHMARK_CAPTURE(BM_DxtDecode, dxt1_squish, false, false);
BENCHMARK_CAPTURE(BM_DxtDecode, dxt5_ours, true, true);
BENCHMARK_CAPTURE(BM_DxtDecode, dxt5_squish, false, true);

} // namespace
