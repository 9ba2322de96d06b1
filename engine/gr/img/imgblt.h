// Blit engine: converts pixels between any two pixel formats, for whole
// images or a rectangle, over a run of mip levels. It runs the registered
// blitter of the exact (destination, source, flags) triple, or two blitters
// through a temporary ARGB 8888 buffer when there is none. A rectangle blit
// keeps the destination's lower levels consistent: what cannot be blitted
// exactly at a lower level is rebuilt from the level above with the format's
// mip filter.
//
// Images are level tables (level 0 the largest). Pitch arrays give per level
// the signed byte distance between rows (rows of blocks for DXT formats);
// null pitch arrays mean packed rows. Palettes are 256 ARGB 8888 entries and
// are ignored for formats that are not paletted. Every precondition is an
// assertion; a conversion never fails otherwise.
#pragma once

#include "engine/gr/img/imgconv.h"

// Pitch arrays hold one entry more than the largest level count a blit takes.
constexpr u32 MAX_LEVEL_COUNT = 13;

// Whether a blit between the formats with the flags can be done: a blitter
// (or the two of the route through ARGB 8888) exists. ImgBltFindPasses
// asserts it.
bool ImgBltIsSupported(u32 destFormat, u32 sourceFormat, u32 flags, bool samePalette);
// Whether ImgBltRect takes the flags into the destination format: it keeps
// one of colour and alpha at most, and only what the format has.
bool ImgBltRectTakesFlags(u32 destFormat, u32 flags);

// The blitter to run first and the second one (null for a direct blit).
void ImgBltFindPasses(u32 destFormat, u32 sourceFormat, u32 flags, bool samePalette, const ImgBlitter **passOne,
                      const ImgBlitter **passTwo);

// Packed pitches of `levels` levels of a format whose level 0 is `width`
// texels wide.
void ImgBltCalcPitches(u32 format, u32 width, u32 levels, i32 *pitches);

// Converts levels 0 .. levels - 1 of two images of equal dims. passCount, when
// given, receives 1 for a direct blit and 2 for the two-pass route.
void ImgBltLevels(void *const *destBits, const u32 *destPalette, u32 destFormat, const i32 *destPitches,
                  const void *const *sourceBits, const u32 *sourcePalette, u32 sourceFormat,
                  const i32 *sourcePitches, const ImgDims &dims, u32 levels, u32 flags, u32 *passCount);

// Copies sourceRect of the source's level 0 to destPos of the destination's
// level 0 (clipped to the room left there) and updates the same area in
// levels 1 .. levels - 1. Dims must be powers of two; positions and rectangle
// edges lie on block boundaries. destPos is a point {x, y}.
void ImgBltRect(void *const *destBits, const u32 *destPalette, u32 destFormat, const ImgDims &destPos,
                const ImgDims &destDims, const i32 *destPitches, const void *const *sourceBits,
                const u32 *sourcePalette, u32 sourceFormat, const ImgRect &sourceRect, const ImgDims &sourceDims,
                const i32 *sourcePitches, u32 levels, u32 flags, u32 *passCount);

// Rebuilds `rect` (in blocks of `level`, not 0) of the destination from the
// same area of the level above with the format's mip filter.
void ImgBltRebuildRect(void *const *destBits, u32 destFormat, const ImgDims &destDims, const i32 *destPitches,
                       const ImgDims &blockDims, u32 bytesPerBlock, const ImgRect &rect, u32 level);
