// PCX files: single-level images (version 5, 8 bits per plane, run-length
// encoded) as P 8 with a 256-colour palette footer, L 8, or three planes of
// red, green and blue (RGB 888). The DCX container stores its pages in this
// form.
//
// Readers of image files share the conventions declared here: a probe looks
// at outside bytes and only says yes when everything its decoder relies on
// holds (dims within IMG_FILE_MAX_DIM, a block of that shape allocatable, all
// data the decoder reads inside the file), so a decoder given probed data
// never meets a failing assertion.
#pragma once

#include "base/rtl/array.h"
#include "engine/gr/img/imgfmt.h"

// Largest width or height any image file reader accepts.
constexpr u32 IMG_FILE_MAX_DIM = 16384;

// Probe and decoder of one image file format, as the image interface calls
// them: the probe gives format, dims of level 0 and the level count; the
// decoder fills `levels` levels of a block of that shape and, when given one,
// the 256-entry palette. Decoders cannot fail on probed data; their result
// carries nothing for the caller.
typedef u32 (*ImgFileProbeFunc)(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels);
typedef u32 (*ImgFileDecodeFunc)(const void *data, u32 bytes, u32 format, const ImgDims &dims, u32 levels,
                                 void *const *levelBits, u32 *palette);

// Probes and decodes a file into a new image block (full chain allocated,
// the probed levels filled, palette inside the block for paletted formats).
// Null when the probe refuses the data; the caller frees the block with
// MEM_FREE. One entry per reader for tests and fuzzing.
void **ImgFileLoad(ImgFileProbeFunc probe, ImgFileDecodeFunc decode, const void *data, u32 bytes, u32 *format,
                   ImgDims *dims, u32 *levels, u32 **palette);

// Byte 12 that opens the palette footer of the last 769 bytes.
constexpr u8 PCX_SIGNATURE2 = 12;
constexpr u32 PCX_HEADER_BYTES = 128;
constexpr u32 PCX_FOOTER_BYTES = 769;

u32 ImgPcxProbe(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels);
u32 ImgPcxDecode(const void *data, u32 bytes, u32 format, const ImgDims &dims, u32 levels, void *const *levelBits,
                 u32 *palette);
// Sets `buffer` to exactly the file; 0 for other formats than RGB 888, L 8
// and P 8, a level count other than 1, or dims a PCX header cannot hold.
u32 ImgPcxWrite(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                CArray<u8> *buffer);

void **ImgPcxLoad(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels, u32 **palette);
