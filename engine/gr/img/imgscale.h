// Image scaling: resamples one ARGB 8888 level to other dims with a bicubic
// filter of chosen sharpness. Images tile: taps beyond an edge come from the
// opposite edge. Rows are packed without gaps, top to bottom.
#pragma once

#include "engine/gr/img/imgfmt.h"

// Weights of the four taps f - 1, f, f + 1, f + 2 of a sample at f + t
// (0 <= t < 1) for the cubic convolution kernel with A = -sharpness. They are
// evaluated so that t = 0 gives exactly {0, 1, 0, 0} and t = 0.5 gives
// exactly symmetric pairs, whatever the sharpness.
float ImgScaleTapWeight0(float t, float sharpness);
float ImgScaleTapWeight1(float t, float sharpness);
float ImgScaleTapWeight2(float t, float sharpness);
float ImgScaleTapWeight3(float t, float sharpness);

// Fills `dest` from `source`: the halving path when the destination dims are
// powers of two and exactly half the source dims, else the general path. Both
// paths give the same result.
void ImgScaleArgb(u32 *dest, const ImgDims &destDims, const u32 *source, const ImgDims &sourceDims,
                  float sharpness);

// Any dims to any dims.
void ImgScaleGeneral(u32 *dest, const ImgDims &destDims, const u32 *source, const ImgDims &sourceDims,
                     float sharpness);

// A power-of-two source to a destination of exactly half its dims.
void ImgScaleHalve(u32 *dest, const ImgDims &destDims, const u32 *source, const ImgDims &sourceDims,
                   float sharpness);
