// Surface formats of the software Direct3D 9 device: storage layout (bytes
// per pixel or per 4 x 4 block, pitch, rows), the matching image-library
// format, and conversion of pixel rectangles to and from ARGB 8888.
#pragma once

#include "base/rtl/types.h"
#include "platform/d3d9/d3d9.h"

struct D3d9FormatInfo {
    D3DFORMAT format;
    u32 grFormat;   // image-library format of the stored bits; GR_FORMATS for depth
    u32 unitBytes;  // bytes of one pixel, or of one 4 x 4 block when compressed
    bool compressed;
    bool depth;     // depth-stencil format: D24S8 as 32-bit words (depth << 8 | stencil), D16 as 16-bit words
    bool hasAlpha;  // colour format that stores alpha
    bool forceOpaque; // X formats whose unused bits read as opaque alpha
    u32 depthBits;
    u32 stencilBits;
};

// The format's record, or null when the device does not support it.
const D3d9FormatInfo *D3d9FormatFind(D3DFORMAT format);
bool D3d9FormatIsSupported(D3DFORMAT format);
bool D3d9FormatIsDepth(D3DFORMAT format);
bool D3d9FormatIsCompressed(D3DFORMAT format);

// Byte distance between rows as LockRect reports it: rows of 4 x 4 blocks for
// compressed formats; rows of other formats are padded to 4 bytes.
u32 D3d9FormatPitch(D3DFORMAT format, u32 width);
// Number of rows (block rows for compressed formats) of a surface.
u32 D3d9FormatRows(D3DFORMAT format, u32 height);
// Bytes a surface of these dims occupies.
u64 D3d9FormatSurfaceBytes(D3DFORMAT format, u32 width, u32 height);

// Decodes a width x height rectangle whose top-left pixel (block, for
// compressed formats) is at `bits` into ARGB 8888 texels, `destPitch` texels
// apart per row. What sampling sees: DXT1 with colour0 <= colour1 gives three
// colours and transparent black; DXT2 and DXT4 keep their premultiplied
// colour; X formats read opaque; R32F reads (R, 1, 1, 1) with R rounded to
// 8 bits; A8 reads black with its alpha; V8U8 reads as R = U + 128, G = V + 128,
// B = 255 (the signed values are (i8)(R ^ 0x80), (i8)(G ^ 0x80)). Returns
// false for depth and unknown formats.
bool D3d9FormatReadArgb(D3DFORMAT format, const void *bits, u32 pitch, u32 width, u32 height, u32 *dest,
                        u32 destPitch);
// Stores ARGB 8888 texels into the format (the reverse of the above).
bool D3d9FormatWriteArgb(D3DFORMAT format, void *bits, u32 pitch, u32 width, u32 height, const u32 *source,
                         u32 sourcePitch);
