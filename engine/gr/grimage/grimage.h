// Image interface: the one face of the image library to the rest of the
// system. Allocates and frees images, converts, scales and completes mip
// chains, loads image files by probing the known formats and saves images by
// the extension of a file name.
//
// An image is passed as separate values: its level table (bits), its palette
// (256 ARGB 8888 entries, P 8 only), its format, the dims of level 0 and a
// level count. Loaded images are image blocks of the full chain for their
// dims, of which the first `levels` levels hold data; a returned palette is
// the palette area inside that block. Free every block with GrImageFree.
#pragma once

#include "base/rtl/array.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgpcx.h"

struct ImgQtexBuildState;

// Allocation and levels.
void **GrImageAlloc(u32 format, const ImgDims &dims, u32 levels, u32 **palette);
void GrImageFree(void *bits);
u32 GrImageCalcLevelCount(const ImgDims &dims);

// Converts sourceRect of the source to destPos of the destination, over
// `levels` levels (0: as many as both chains have).
void GrImageBlt(void *const *destBits, const u32 *destPalette, u32 destFormat, const ImgDims &destPos,
                const ImgDims &destDims, const void *const *sourceBits, const u32 *sourcePalette, u32 sourceFormat,
                const ImgRect &sourceRect, const ImgDims &sourceDims, u32 levels, u32 flags);
// Converts two whole images of the same dims, over `levels` levels (0: the
// full chain).
void GrImageBlt(void *const *destBits, const u32 *destPalette, u32 destFormat, const void *const *sourceBits,
                const u32 *sourcePalette, u32 sourceFormat, const ImgDims &dims, u32 levels, u32 flags);

// Fills levels levelsProvided .. levelsRequested - 1 (0: the full chain) of
// an image whose block already has them, each from the level above.
void GrImageGenerateMips(void *const *bits, const u32 *palette, u32 format, ImgDims dims, u32 levelsProvided,
                         u32 levelsRequested, float sharpness);
// Resamples one level; the bits point to the pixel data, not to level tables.
void GrImageScale(void *destBits, const u32 *destPalette, u32 destFormat, const ImgDims &destDims,
                  const void *sourceBits, const u32 *sourcePalette, u32 sourceFormat, const ImgDims &sourceDims,
                  float sharpness);

// Loads an image file from memory: 1 when a reader recognised the data, else
// 0. Every out value is optional; a paletted image whose palette is not asked
// for comes back as ARGB 8888 (palette with alpha) or RGB 888.
u32 GrImageLoadFromMemory(u32 bytes, const void *data, void ***bits, u32 **palette, u32 *format, ImgDims *dims,
                          u32 *levels);
u32 GrImageLoadFromFile(const char16_t *path, void ***bits, u32 **palette, u32 *format, ImgDims *dims,
                        u32 *levels);
// Loads a DDS cube map: 1 for a cube map, else 0. The faces are one cube
// block (free with GrImageFree).
u32 GrImageLoadCubeFromMemory(u32 bytes, const void *data, void ****faces, u32 *format, ImgDims *dims,
                              u32 *levels);
// Completes the mip chain of an own-format "QTEX" file (see ImgQtexBuildMips);
// 0 for anything else.
u32 GrImageQtexBuildMips(u32 bytes, const void *data, CArray<u8> *buffer, ImgQtexBuildState **state);

// Encodes the image by the extension of `path` into `fileData`: the writer's
// result, or 0 when no writer has that extension.
u32 GrImageSaveToMemory(CArray<u8> *fileData, const char16_t *path, void *const *bits, const u32 *palette,
                        u32 format, const ImgDims &dims, u32 levels);
// 1 when the encoded image was written to the file, else 0.
u32 GrImageSaveToFile(const char16_t *path, void *const *bits, const u32 *palette, u32 format, const ImgDims &dims,
                      u32 levels);
// The writer dispatch by extension, without argument checks.
u32 GrImageEncode(const char16_t *path, void *const *bits, const u32 *palette, u32 format, const ImgDims &dims,
                  u32 levels, CArray<u8> *fileData);

// Growth chunk of the byte array the writers fill.
constexpr u32 GR_IMAGE_ENCODE_CHUNK = 65536;

// Receiver of the slow-conversion reports of this interface;
// GrPerfReportSlowConversion unless replaced. Returns the previous receiver.
// Tests use it to watch the reports.
typedef void (*GrImageSlowConversionProc)(const char *file, int line, const char16_t *operation, u32 destFormat,
                                          u32 sourceFormat, u32 bltFlags);
GrImageSlowConversionProc GrImageSetSlowConversionProc(GrImageSlowConversionProc proc);

// A file format the loader knows: its probe and decoder (see imgpcx.h).
struct GrImageReader {
    const char16_t *name;
    ImgFileProbeFunc probe;
    ImgFileDecodeFunc decode;
};
// The readers in the order GrImageLoadFromMemory probes them.
const GrImageReader *GrImageGetReaders(u32 *count);
