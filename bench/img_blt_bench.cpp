// Blit engine throughput: a registered direct blitter against the two-pass
// route through an ARGB 8888 buffer, for common format pairs, in megapixels
// per second.
#include "engine/gr/img/imgblt.h"

#include <benchmark/benchmark.h>

#include <vector>

#include "base/os/win32/exe/exeheap.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgmem.h"

namespace {

constexpr u32 SIDE = 512;

struct Image {
    Image(u32 format) : format(format) {
        bits = ImgMemAlloc(format, {SIDE, SIDE}, 1, nullptr);
        u32 bytes = ImgCalcFormatLevelSize(format, {SIDE, SIDE}, 0);
        u32 state = format * 7919 + 1;
        u8 *level = (u8 *)bits[0];
        for (u32 i = 0; i < bytes; ++i) {
            state = state * 1664525u + 1013904223u;
            level[i] = (u8)(state >> 24);
        }
    }
    ~Image() { MemFree(bits); }
    u32 format;
    void **bits;
};

void Report(benchmark::State &state) {
    state.counters["MP/s"] =
        benchmark::Counter((double)state.iterations() * SIDE * SIDE / 1e6, benchmark::Counter::kIsRate);
}

// The engine's own route (direct where a blitter is registered).
void BM_Engine(benchmark::State &state, u32 dest, u32 source) {
    Image d(dest), s(source);
    u32 passCount = 0;
    for (auto _ : state) {
        ImgBltLevels(d.bits, nullptr, dest, nullptr, s.bits, nullptr, source, nullptr, {SIDE, SIDE}, 1, 0, &passCount);
        benchmark::ClobberMemory();
    }
    state.SetLabel(passCount == 1 ? "direct" : "two-pass");
    Report(state);
}

// The two-pass route, forced even where a direct blitter exists.
void BM_TwoPass(benchmark::State &state, u32 dest, u32 source) {
    Image d(dest), s(source);
    const ImgBlitter *one = ImgBlitterFind({GR_FORMAT_ARGB8888, source, 0});
    const ImgBlitter *two = ImgBlitterFind({dest, GR_FORMAT_ARGB8888, 0});
    std::vector<u32> buffer(SIDE * SIDE);
    i32 destPitch[1], sourcePitch[1];
    ImgBltCalcPitches(dest, SIDE, 1, destPitch);
    ImgBltCalcPitches(source, SIDE, 1, sourcePitch);
    for (auto _ : state) {
        one->Blt(buffer.data(), nullptr, nullptr, SIDE * 4, s.bits[0], nullptr, sourcePitch[0], {SIDE, SIDE});
        two->Blt(d.bits[0], nullptr, nullptr, destPitch[0], buffer.data(), nullptr, SIDE * 4, {SIDE, SIDE});
        benchmark::ClobberMemory();
    }
    state.SetLabel("two-pass");
    Report(state);
}

#define PAIR(dest, source)                                                                                   \
    BENCHMARK_CAPTURE(BM_Engine, dest##_from_##source, GR_FORMAT_##dest, GR_FORMAT_##source);              \
    BENCHMARK_CAPTURE(BM_TwoPass, dest##_from_##source, GR_FORMAT_##dest, GR_FORMAT_##source)

// Pairs with a direct blitter.
PAIR(RGB565, L8);
PAIR(ARGB4444, A8);
PAIR(RGB565, DXT1);
PAIR(L8, DXT1);
PAIR(ARGB4444, DXT5);
PAIR(DXT3, DXT1);
PAIR(DXT5, DXT1);
PAIR(DXT3, DXT5);
PAIR(DXT1, DXT3);
PAIR(DXT5, DXTA);
// Pairs the engine converts in two passes.
PAIR(ARGB4444, RGB565);
PAIR(RGB565, ARGB1555);
PAIR(DXT1, DXT5);

} // namespace
