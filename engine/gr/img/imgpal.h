// Palettes of P 8 images: an inverse colour map that turns any colour into a
// near palette index with one look-up, and the test whether a palette uses
// alpha. A palette is 256 ARGB 8888 entries (blue in byte 0, alpha in byte 3).
#pragma once

#include "base/rtl/types.h"

constexpr u32 IMG_PAL_ENTRIES = 256;
// Inverse map: byte i (i < 65536) is the index for the RGB 565 colour i; byte
// IMG_PAL_TRANSPARENT is the index of the most transparent entry.
constexpr u32 IMG_PAL_TRANSPARENT = 65536;
constexpr u32 IMG_PAL_INVERSE_BYTES = 65537;

// Builds the inverse map of a palette (free it with ImgPalFreeInverse). Only
// entries with alpha of 128 or more are chosen for colours.
u8 *ImgPalBuildInverse(const u32 *palette);
void ImgPalFreeInverse(u8 *inverse);

// 1 when any entry has alpha other than 255, else 0.
u32 ImgPalHasAlpha(const u32 *palette);
