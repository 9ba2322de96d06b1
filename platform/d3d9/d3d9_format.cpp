// Format table and ARGB conversions of the software Direct3D 9 device. The
// pixel work is the image library's blitters; this file maps Direct3D formats
// onto them and applies what Direct3D decodes differently.
#include "platform/d3d9/d3d9_format.h"

#include "engine/gr/img/imgconv.h"
#include "engine/gr/img/imgfmt.h"

#include <cstring>

namespace {

const D3d9FormatInfo s_formats[] = {
    // format             grFormat             unit  comp   depth  alpha  opaque dBits sBits
    {D3DFMT_A8R8G8B8, GR_FORMAT_ARGB8888, 4, false, false, true, false, 0, 0},
    {D3DFMT_X8R8G8B8, GR_FORMAT_XRGB8888, 4, false, false, false, true, 0, 0},
    {D3DFMT_A4R4G4B4, GR_FORMAT_ARGB4444, 2, false, false, true, false, 0, 0},
    {D3DFMT_X4R4G4B4, GR_FORMAT_ARGB4444, 2, false, false, false, true, 0, 0},
    {D3DFMT_A1R5G5B5, GR_FORMAT_ARGB1555, 2, false, false, true, false, 0, 0},
    {D3DFMT_X1R5G5B5, GR_FORMAT_RGB555, 2, false, false, false, true, 0, 0},
    {D3DFMT_R8G8B8, GR_FORMAT_RGB888, 3, false, false, false, false, 0, 0},
    {D3DFMT_R5G6B5, GR_FORMAT_RGB565, 2, false, false, false, false, 0, 0},
    {D3DFMT_R32F, GR_FORMAT_R32F, 4, false, false, false, false, 0, 0},
    {D3DFMT_A8L8, GR_FORMAT_AL88, 2, false, false, true, false, 0, 0},
    {D3DFMT_A4L4, GR_FORMAT_AL44, 1, false, false, true, false, 0, 0},
    {D3DFMT_L8, GR_FORMAT_L8, 1, false, false, false, false, 0, 0},
    {D3DFMT_A8, GR_FORMAT_A8, 1, false, false, true, false, 0, 0},
    {D3DFMT_V8U8, GR_FORMAT_VU88, 2, false, false, false, false, 0, 0},
    {D3DFMT_DXT1, GR_FORMAT_DXT1, 8, true, false, true, false, 0, 0},
    {D3DFMT_DXT2, GR_FORMAT_DXT2, 16, true, false, true, false, 0, 0},
    {D3DFMT_DXT3, GR_FORMAT_DXT3, 16, true, false, true, false, 0, 0},
    {D3DFMT_DXT4, GR_FORMAT_DXT4, 16, true, false, true, false, 0, 0},
    {D3DFMT_DXT5, GR_FORMAT_DXT5, 16, true, false, true, false, 0, 0},
    {D3DFMT_D24S8, GR_FORMATS, 4, false, true, false, false, 24, 8},
    {D3DFMT_D16, GR_FORMATS, 2, false, true, false, false, 16, 0},
};

// The library format whose blitter reads and writes the stored bits as
// Direct3D means them. Premultiplied DXT2 and DXT4 blocks are laid out as
// DXT3 and DXT5; hardware returns their colour as stored, so they are read
// through those formats instead of being divided by alpha.
u32 ReadFormat(const D3d9FormatInfo &info) {
    if (info.grFormat == GR_FORMAT_DXT2)
        return GR_FORMAT_DXT3;
    if (info.grFormat == GR_FORMAT_DXT4)
        return GR_FORMAT_DXT5;
    return info.grFormat;
}

} // namespace

const D3d9FormatInfo *D3d9FormatFind(D3DFORMAT format) {
    for (const D3d9FormatInfo &info : s_formats) {
        if (info.format == format)
            return &info;
    }
    return nullptr;
}

bool D3d9FormatIsSupported(D3DFORMAT format) {
    return D3d9FormatFind(format) != nullptr;
}

bool D3d9FormatIsDepth(D3DFORMAT format) {
    const D3d9FormatInfo *info = D3d9FormatFind(format);
    return info && info->depth;
}

bool D3d9FormatIsCompressed(D3DFORMAT format) {
    const D3d9FormatInfo *info = D3d9FormatFind(format);
    return info && info->compressed;
}

u32 D3d9FormatPitch(D3DFORMAT format, u32 width) {
    const D3d9FormatInfo *info = D3d9FormatFind(format);
    if (!info)
        return 0;
    if (info->compressed)
        return ((width + 3) / 4 ? (width + 3) / 4 : 1) * info->unitBytes;
    return (width * info->unitBytes + 3) & ~3u;
}

u32 D3d9FormatRows(D3DFORMAT format, u32 height) {
    const D3d9FormatInfo *info = D3d9FormatFind(format);
    if (!info)
        return 0;
    if (info->compressed)
        return (height + 3) / 4 ? (height + 3) / 4 : 1;
    return height;
}

u64 D3d9FormatSurfaceBytes(D3DFORMAT format, u32 width, u32 height) {
    return (u64)D3d9FormatPitch(format, width) * D3d9FormatRows(format, height);
}

bool D3d9FormatReadArgb(D3DFORMAT format, const void *bits, u32 pitch, u32 width, u32 height, u32 *dest,
                        u32 destPitch) {
    const D3d9FormatInfo *info = D3d9FormatFind(format);
    if (!info || info->depth)
        return false;
    if (!width || !height)
        return true;
    const ImgBlitter *blitter = ImgBlitterFind({GR_FORMAT_ARGB8888, ReadFormat(*info), 0});
    if (!blitter)
        return false;
    blitter->Blt(dest, nullptr, nullptr, (i32)(destPitch * 4), bits, nullptr, (i32)pitch, ImgDims{width, height});
    if (info->forceOpaque) {
        for (u32 y = 0; y < height; ++y) {
            u32 *row = dest + (size_t)y * destPitch;
            for (u32 x = 0; x < width; ++x)
                row[x] |= 0xFF000000u;
        }
    } else if (info->format == D3DFMT_R32F) {
        // A float format reads its one channel as red, rounded to nearest,
        // and the channels it lacks as 1.
        for (u32 y = 0; y < height; ++y) {
            const u8 *from = (const u8 *)bits + (size_t)y * pitch;
            u32 *row = dest + (size_t)y * destPitch;
            for (u32 x = 0; x < width; ++x) {
                float f;
                memcpy(&f, from + (size_t)x * 4, 4);
                const u32 red = f > 0.0f ? (f < 1.0f ? (u32)(f * 255.0f + 0.5f) : 255u) : 0u; // NaN reads 0
                row[x] = 0xFF00FFFFu | red << 16;
            }
        }
    } else if (info->format == D3DFMT_A8) {
        // Alpha-only texels read black.
        for (u32 y = 0; y < height; ++y) {
            u32 *row = dest + (size_t)y * destPitch;
            for (u32 x = 0; x < width; ++x)
                row[x] &= 0xFF000000u;
        }
    } else if (info->grFormat == GR_FORMAT_DXT1) {
        // Direct3D decodes the fourth colour of a three-colour block as
        // transparent black; the library keeps the average colour there.
        for (u32 y = 0; y < height; ++y) {
            u32 *row = dest + (size_t)y * destPitch;
            for (u32 x = 0; x < width; ++x) {
                if (!(row[x] >> 24))
                    row[x] = 0;
            }
        }
    }
    return true;
}

bool D3d9FormatWriteArgb(D3DFORMAT format, void *bits, u32 pitch, u32 width, u32 height, const u32 *source,
                         u32 sourcePitch) {
    const D3d9FormatInfo *info = D3d9FormatFind(format);
    if (!info || info->depth)
        return false;
    if (!width || !height)
        return true;
    if (format == D3DFMT_R32F) {
        // Red as a float; the library has no writer for float texels.
        for (u32 y = 0; y < height; ++y) {
            u8 *to = (u8 *)bits + (size_t)y * pitch;
            const u32 *row = source + (size_t)y * sourcePitch;
            for (u32 x = 0; x < width; ++x) {
                const float red = (float)((row[x] >> 16) & 0xFF) * (1.0f / 255.0f);
                memcpy(to + (size_t)x * 4, &red, 4);
            }
        }
        return true;
    }
    const ImgBlitter *blitter = ImgBlitterFind({info->grFormat, GR_FORMAT_ARGB8888, 0});
    if (!blitter)
        return false;
    blitter->Blt(bits, nullptr, nullptr, (i32)pitch, source, nullptr, (i32)(sourcePitch * 4),
                 ImgDims{width, height});
    return true;
}
