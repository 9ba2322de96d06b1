// The shadow codec: one-bit maps, rows of `bitsPerRow` bits each starting on
// its own byte at a fixed pitch, bits most significant first, coded one byte
// per run piece. Inside a row the runs alternate between clear and set bits,
// beginning with a run of clear bits, and no run crosses into the next row.
// A byte b of 0..254 is b bits of the current value and ends the run; 255 is
// 254 bits and the run goes on in the next byte. A row that begins with a set
// bit therefore begins with a byte 0.
//
// The terrain's shadow maps are 272 x 272 bits (a chunk's 256 x 256 light
// texels and a border of 8), 34 bytes to a row: 9248 bytes. An all-clear map
// codes as 255, 18 for every row.
#pragma once

#include "base/rtl/types.h"

constexpr u32 TERRAIN_SHADOW_BITS = 272;
constexpr u32 TERRAIN_SHADOW_PITCH = 34;
constexpr u32 TERRAIN_SHADOW_BYTES = TERRAIN_SHADOW_BITS * TERRAIN_SHADOW_PITCH;
constexpr u32 TERRAIN_SHADOW_RUN_MAX = 254;
constexpr u8 TERRAIN_SHADOW_RUN_CONTINUES = 255;

// Codes the `rowCount` rows of `source` into `output`, writing at most
// `capacity` bytes (a byte that would land past it is dropped), and stores
// the number written in *written. False when bytes were dropped.
bool TerrainShadowEncode(const u8 *source, u32 bitsPerRow, u32 pitch, u32 rowCount, u32 capacity, u8 *output,
                         u32 *written);
// Decodes `inputBytes` bytes of code into the rows of `output`, row after
// row from one input position. True when every row came out exactly as long
// as a row; the first row that overshoots, or input that ends before the
// last row is complete, fails the map (bits beyond a row's bytes are
// dropped).
bool TerrainShadowDecode(u32 inputBytes, const u8 *input, u8 *output, u32 bitsPerRow, u32 pitch, u32 rowCount);
