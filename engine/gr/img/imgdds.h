// DDS files: textures with their mip levels, cube maps (six faces one after
// the other) and volumes (first slice only) are read; plain 2-D textures are
// written. Level data is copied unchanged: the image memory layout of every
// format equals the DDS layout.
#pragma once

#include "base/rtl/array.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgpcx.h"

constexpr u32 DDS_MAGIC = 0x20534444; // "DDS "
// Bytes of magic and the header the writer produces.
constexpr u32 DDS_FILE_HEADER_BYTES = 128;

// Kinds the probe reports.
enum : u32 {
    DDS_KIND_TEXTURE = 0,
    DDS_KIND_VOLUME = 1,
    DDS_KIND_CUBE = 2,
};

// 1 when `data` is a DDS file that can be loaded: sets the format, the dims,
// the number of levels whose data the file holds (for a cube map: on all six
// faces) and the kind. 0 for anything else, including files with a dim of 0
// or above IMG_FILE_MAX_DIM.
u32 ImgDdsProbe(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels, u32 *kind);

// Copies `levels` levels (of the first face) into `levelBits`. `palette` must
// be null. Returns 0.
u32 ImgDdsDecode(const void *data, u32 bytes, u32 format, const ImgDims &dims, u32 levels,
                 void *const *levelBits, u32 *palette);

// Copies six faces of `levels` levels each; `faceLevelBits` is a cube's face
// table.
void ImgDdsDecodeCube(const void *data, u32 bytes, u32 format, const ImgDims &dims, u32 levels,
                      void **const *faceLevelBits);

// The probe without its kind, in the shape every reader's probe has.
u32 ImgDdsProbeLevels(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels);

// Probe and decode into a new image block (full chain; free with MEM_FREE;
// a cube map gives its first face), or into a new cube block for
// ImgDdsLoadCube, which takes cube maps only. Null when the data is refused.
// The entries for loading outside DDS data; the palette is always null.
void **ImgDdsLoad(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels, u32 **palette);
void ***ImgDdsLoadCube(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels);

// Writes a 2-D DDS file of `levels` levels into `buffer` (its whole content).
// 0 for paletted formats and for images too large to write.
u32 ImgDdsWrite(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                CArray<u8> *buffer);
