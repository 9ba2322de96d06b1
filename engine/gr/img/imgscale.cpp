// Bicubic resampling of ARGB 8888 levels.
//
// Kernel (A = -s): W(x) = (2 - s)|x|^3 + (s - 3)|x|^2 + 1 for |x| <= 1,
// -s|x|^3 + 5s|x|^2 - 8s|x| + 4s for 1 < |x| < 2, 0 beyond. A sample at f + t
// weights the taps f - 1 .. f + 2 with W(1 + t), W(t), W(1 - t), W(2 - t).
// Each weight is written as a polynomial in t plus s times another, so t = 0
// and t = 0.5 come out exact and the halving path (t = 0.5 everywhere) matches
// the general path bit for bit.
#include "engine/gr/img/imgscale.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/mathutil.h"

float ImgScaleTapWeight0(float t, float sharpness) {
    float t2 = t * t;
    float t3 = t2 * t;
    return sharpness * (2.0f * t2 - t3 - t);
}

float ImgScaleTapWeight1(float t, float sharpness) {
    float t2 = t * t;
    float t3 = t2 * t;
    return (2.0f * t3 - 3.0f * t2 + 1.0f) + sharpness * (t2 - t3);
}

float ImgScaleTapWeight2(float t, float sharpness) {
    float t2 = t * t;
    float t3 = t2 * t;
    return (3.0f * t2 - 2.0f * t3) + sharpness * (t3 - 2.0f * t2 + t);
}

float ImgScaleTapWeight3(float t, float sharpness) {
    float t2 = t * t;
    float t3 = t2 * t;
    return sharpness * (t3 - t2);
}

namespace {

inline float ClampChannel(float value) {
    if (value < 0.0f)
        return 0.0f;
    if (value > 255.0f)
        return 255.0f;
    return value;
}

// One destination texel from a 4 x 4 neighbourhood: rows[i][cols[j]] with the
// weight wy[i] * wx[j]. Colours of partly transparent results are weighted by
// alpha so that transparent texels do not bleed their colour. Both sums are
// formed for all channels side by side (the same additions in the same order
// per channel), and the alpha decides which one is used.
inline u32 FilterTexel(const u32 *const rows[4], const u32 cols[4], const float wy[4], const float wx[4]) {
    typedef float Lanes __attribute__((vector_size(16)));
    typedef i32 IntLanes __attribute__((vector_size(16)));
    Lanes plain = {0.0f, 0.0f, 0.0f, 0.0f}; // b, g, r, a
    Lanes weighted = {0.0f, 0.0f, 0.0f, 0.0f};
    for (u32 i = 0; i < 4; ++i) {
        for (u32 j = 0; j < 4; ++j) {
            float w = wy[i] * wx[j];
            u32 texel = rows[i][cols[j]];
            i32 alpha = (i32)(texel >> 24);
            IntLanes value = {(i32)(texel & 0xFF), (i32)((texel >> 8) & 0xFF), (i32)((texel >> 16) & 0xFF), alpha};
            plain += w * __builtin_convertvector(value, Lanes);
            weighted += w * __builtin_convertvector(value * alpha, Lanes);
        }
    }
    float a = ClampChannel(plain[3]);
    u32 alpha = MathRoundToUnsigned(a);
    bool useWeighted = alpha != 0 && alpha != 255;
    u32 result = alpha << 24;
    for (u32 c = 0; c < 3; ++c) {
        float sum = useWeighted ? weighted[c] / a : plain[c];
        result |= MathRoundToUnsigned(ClampChannel(sum)) << (8 * c);
    }
    return result;
}

inline bool IsPow2(u32 value) {
    return value && !(value & (value - 1));
}

// Sample position of destination index `d` in a source of `sourceSize`: the
// integer part `f` and the four tap weights.
inline void SamplePosition(u32 d, u32 sourceSize, float inverseDestSize, float sharpness, i32 *f,
                           float weights[4]) {
    float s = ((float)d + 0.5f) * (float)sourceSize * inverseDestSize - 0.5f;
    *f = MathFloorToInt(s);
    float t = s - (float)*f;
    weights[0] = ImgScaleTapWeight0(t, sharpness);
    weights[1] = ImgScaleTapWeight1(t, sharpness);
    weights[2] = ImgScaleTapWeight2(t, sharpness);
    weights[3] = ImgScaleTapWeight3(t, sharpness);
}

// Tap index modulo the size; negative indices wrap to the end.
inline u32 Wrap(i32 index, u32 size) {
    i32 r = index % (i32)size;
    return (u32)(r < 0 ? r + (i32)size : r);
}

} // namespace

void ImgScaleGeneral(u32 *dest, const ImgDims &destDims, const u32 *source, const ImgDims &sourceDims,
                     float sharpness) {
    if (!destDims.x || !destDims.y)
        return;
    ASSERT(sourceDims.x);
    ASSERT(sourceDims.y);
    float inverseWidth = 1.0f / (float)destDims.x;
    float inverseHeight = 1.0f / (float)destDims.y;
    // Column taps and weights are the same for every row: they are worked
    // out for a run of columns at a time and used for all rows.
    constexpr u32 RUN = 64;
    u32 cols[RUN][4];
    float wx[RUN][4];
    for (u32 x0 = 0; x0 < destDims.x; x0 += RUN) {
        u32 run = destDims.x - x0 < RUN ? destDims.x - x0 : RUN;
        for (u32 i = 0; i < run; ++i) {
            i32 fx;
            SamplePosition(x0 + i, sourceDims.x, inverseWidth, sharpness, &fx, wx[i]);
            for (u32 j = 0; j < 4; ++j)
                cols[i][j] = Wrap(fx - 1 + (i32)j, sourceDims.x);
        }
        for (u32 y = 0; y < destDims.y; ++y) {
            i32 fy;
            float wy[4];
            SamplePosition(y, sourceDims.y, inverseHeight, sharpness, &fy, wy);
            const u32 *rows[4];
            for (u32 i = 0; i < 4; ++i)
                rows[i] = source + (unsigned_ptr)Wrap(fy - 1 + (i32)i, sourceDims.y) * sourceDims.x;
            u32 *out = dest + (unsigned_ptr)y * destDims.x + x0;
            for (u32 i = 0; i < run; ++i)
                out[i] = FilterTexel(rows, cols[i], wy, wx[i]);
        }
    }
}

void ImgScaleHalve(u32 *dest, const ImgDims &destDims, const u32 *source, const ImgDims &sourceDims,
                   float sharpness) {
    ASSERT(IsPow2(sourceDims.x));
    ASSERT(IsPow2(sourceDims.y));
    ASSERT(destDims.x * 2 == sourceDims.x);
    ASSERT(destDims.y * 2 == sourceDims.y);
    // Every sample lies half-way between two source texels.
    float b12 = ImgScaleTapWeight1(0.5f, sharpness);
    float b03 = ImgScaleTapWeight0(0.5f, sharpness);
    if (!(b12 == ImgScaleTapWeight2(0.5f, sharpness)))
        AssertFail("b12 == B2(0.5f, sharpness)", __FILE__, __LINE__);
    if (!(b03 == ImgScaleTapWeight3(0.5f, sharpness)))
        AssertFail("b03 == B3(0.5f, sharpness)", __FILE__, __LINE__);
    const float weights[4] = {b03, b12, b12, b03};
    u32 maskX = sourceDims.x - 1;
    u32 maskY = sourceDims.y - 1;
    for (u32 y = 0; y < destDims.y; ++y) {
        const u32 *rows[4];
        for (u32 i = 0; i < 4; ++i)
            rows[i] = source + (unsigned_ptr)((2 * y - 1 + i) & maskY) * sourceDims.x;
        u32 *out = dest + (unsigned_ptr)y * destDims.x;
        for (u32 x = 0; x < destDims.x; ++x) {
            const u32 cols[4] = {(2 * x - 1) & maskX, 2 * x, 2 * x + 1, (2 * x + 2) & maskX};
            out[x] = FilterTexel(rows, cols, weights, weights);
        }
    }
}

void ImgScaleArgb(u32 *dest, const ImgDims &destDims, const u32 *source, const ImgDims &sourceDims,
                  float sharpness) {
    if (IsPow2(destDims.x) && IsPow2(destDims.y) && destDims.x * 2 == sourceDims.x &&
        destDims.y * 2 == sourceDims.y)
        ImgScaleHalve(dest, destDims, source, sourceDims, sharpness);
    else
        ImgScaleGeneral(dest, destDims, source, sourceDims, sharpness);
}
