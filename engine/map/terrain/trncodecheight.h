// The height codec: the terrain's heights as they travel in the stripped
// Terrain chunk. Each 32 x 32 chunk of heights is cut into 8 x 8 blocks of
// 4 x 4 samples; a block is sixteen coefficients of a small integer
// transform. Per chunk the stream holds:
//   s16 baseA, 4 bits widthA - 1, s16 baseB, 4 bits widthB - 1, byte align;
//   the chunk's Huffman table (1024 symbols, codes of at most 18 bits);
//   64 blocks, rows of blocks top to bottom, each left to right:
//     c[0] = widthA bits + baseA;
//     c[1..15] = one Huffman symbol s each: s - 512, or for the escape
//       s = 1023, widthB bits + baseB;
//   byte align.
// The inverse transform runs down each column j with (a, b, d, e) =
// (c[j], c[4 + j], c[8 + j], c[12 + j]) into (a - b - d, a - b + d,
// a + b - e, a + b + e), then the same along each row, in 32-bit integers.
// Only the decoder is part of the client.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/map/terrain/trntypes.h"

constexpr u32 TERRAIN_HEIGHT_ESCAPE = 1023;
constexpr i32 TERRAIN_HEIGHT_SYMBOL_BIAS = 512;

// Decodes the heights of every chunk of a dims.x x dims.y terrain (both
// multiples of 32) from the bytes from *cursor to `end`, appends them as
// dims.x x dims.y f32 in chunk-major order (the chunks row by row, each
// chunk's 32 rows of 32 samples) to `output`, and advances *cursor past the
// bytes used. False, with `output` holding what was decoded so far, when a
// table is cut short or not a valid code, or the stream ends before the last
// block.
bool TerrainHeightDecode(const TerrainDims &dims, const u8 **cursor, const u8 *end, CArray<u8> *output);
