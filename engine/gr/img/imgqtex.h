// The own compressed texture format: DXT textures with all their mip levels,
// each level reduced by predictors (transparent, constant-alpha and
// solid-colour blocks coded as runs in a bit stream) and the remaining block
// data stored as planes (alpha parts, colour endpoint words, colour index
// words) that the archive's compressor packs well.
//
// Two magics share the layout: "QTEX" for ordinary textures and "QTTX" for
// terrain tiles, whose 256 x 256 DXT2/DXT3 top level may leave out its border
// blocks and rebuild them by mirroring.
//
// File (little-endian): magic, FourCC, u16 width, u16 height, then one level
// record per level, level 0 first: u32 bytes (record size including its
// 8-byte header), u32 flags, data.
#pragma once

#include "base/rtl/array.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgpcx.h"

constexpr u32 QTEX_MAGIC = 0x58455451; // "QTEX"
constexpr u32 QTTX_MAGIC = 0x58545451; // "QTTX"

// Size of the file header (magic, FourCC, width, height).
constexpr u32 QTEX_HEADER_BYTES = 12;
// The smallest file the probe looks at: header and one level header.
constexpr u32 QTEX_MIN_FILE_BYTES = 20;

// Level flags: the predictors a level used, in bit-stream order.
enum : u32 {
    QTEX_LEVEL_TRANSPARENT = 0x01,     // DXT1: fully transparent blocks
    QTEX_LEVEL_EXPLICIT_ALPHA = 0x02,  // DXT2, DXT3: constant 4-bit alpha
    QTEX_LEVEL_INTERP_ALPHA = 0x04,    // DXT4, DXT5, DXTA, DXTL: constant 8-bit alpha
    QTEX_LEVEL_SOLID_COLOR = 0x08,     // formats with a colour part: one solid colour
    QTEX_LEVEL_TERRAIN_BORDERS = 0x10, // 256 x 256 DXT2/DXT3: border blocks left out
    QTEX_LEVEL_FLAGS_END = 0x20,       // flags are below this
};

// Block columns and rows (mod 32) that a terrain tile leaves out: 0, 1, 30, 31.
constexpr u32 TERRAIN_BORDERS = 0xc0000003;

// Header of a level record.
struct QtexLevel {
    u32 bytes; // whole record, this header included
    u32 flags;
};
static_assert(sizeof(QtexLevel) == 8);

// 1 when `data` is a file of this format: sets its pixel format, the dims of
// level 0 and the number of level records. 0 for anything else, including
// files whose dims are 0, above IMG_FILE_MAX_DIM or too large to allocate.
u32 ImgQtexProbe(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels);

// Fills `levels` levels (entry n of `levelBits` points at level n, sized for
// `format` and `dims`) from a file that the probe accepted with at least that
// many levels. `palette` must be null. Returns 0.
u32 ImgQtexDecode(const void *data, u32 bytes, u32 format, const ImgDims &dims, u32 levels,
                  void *const *levelBits, u32 *palette);

// Probes and decodes into a new image block of the full chain for the dims
// (free it with MEM_FREE); null when the data is not a file of this format.
// The one entry for loading outside data of this format alone (the palette
// out value is always null).
void **ImgQtexLoad(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels, u32 **palette);

// Writes the file of `levels` levels of a DXT image into `buffer` (from its
// start; the array ends up exactly the file's size). 0 when the format is not
// block-compressed, a dim is 65536 or more, `levels` is 0 or the file would not
// fit in memory.
u32 ImgQtexEncode(void *const *levelBits, u32 format, const ImgDims &dims, u32 levels, u32 magic,
                  CArray<u8> *buffer);

// Writers for the extensions "qtex" and "qttx"; the palette is not used.
u32 ImgQtexWrite(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                 CArray<u8> *buffer);
u32 ImgQttxWrite(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                 CArray<u8> *buffer);

// Work record of a stepped ImgQtexBuildMips.
struct ImgQtexBuildState;

// Turns a file of this format that holds only its top level into a "QTEX"
// file with the full mip chain, written to `buffer`. With a null `state` it
// runs to the end and returns the encoder's result. With `state` (pointing at
// null to start) it performs one step per call and returns 1 while work is
// left; the last call returns the encoder's result and sets *state to null.
// A file that does not decode, or that already holds more than its top level
// (other than DXTN), gives 0 at once.
u32 ImgQtexBuildMips(u32 bytes, const void *data, CArray<u8> *buffer, ImgQtexBuildState **state);

// Releases the record of a stepped build that is abandoned before its end.
void ImgQtexBuildAbort(ImgQtexBuildState **state);
