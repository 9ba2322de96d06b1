// DDS reader and writer.
#include "engine/gr/img/imgdds.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "engine/gr/img/imgbmp.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgmem.h"

namespace {

// Header field offsets from the start of the file.
enum : u32 {
    // Bytes 0 to 3 hold the magic, so the header proper begins at 4 and the other offsets already
    // include those four bytes.
    DDS_OFS_HEADER_SIZE = 4,
    DDS_OFS_FLAGS = 8,
    DDS_OFS_HEIGHT = 12,
    DDS_OFS_WIDTH = 16,
    DDS_OFS_PITCH = 20,
    DDS_OFS_MIP_COUNT = 28,
    DDS_OFS_PF_SIZE = 76,
    DDS_OFS_PF_FLAGS = 80,
    DDS_OFS_FOURCC = 84,
    DDS_OFS_BIT_COUNT = 88,
    DDS_OFS_RED_MASK = 92,
    DDS_OFS_GREEN_MASK = 96,
    DDS_OFS_BLUE_MASK = 100,
    DDS_OFS_ALPHA_MASK = 104,
    DDS_OFS_CAPS = 108,
    DDS_OFS_CAPS2 = 112,
};

// Header flags.
enum : u32 {
    DDSD_CAPS = 0x1,
    DDSD_HEIGHT = 0x2,
    DDSD_WIDTH = 0x4,
    DDSD_PITCH = 0x8,
    DDSD_PIXELFORMAT = 0x1000,
    DDSD_MIPMAPCOUNT = 0x20000,
    DDSD_LINEARSIZE = 0x80000,
};

// Pixel format flags.
enum : u32 {
    DDPF_ALPHAPIXELS = 0x1,
    DDPF_ALPHA = 0x2,
    DDPF_FOURCC = 0x4,
    DDPF_RGB = 0x40,
    DDPF_LUMINANCE = 0x20000,
    DDPF_BUMPDUDV = 0x80000,
};

// The DDSCAPS values belong to the field at DDS_OFS_CAPS, the DDSCAPS2 values to the one at
// DDS_OFS_CAPS2; the two sets must not be mixed in one word.
enum : u32 {
    DDSCAPS_COMPLEX = 0x8,
    DDSCAPS_TEXTURE = 0x1000,
    DDSCAPS_MIPMAP = 0x400000,
    DDSCAPS2_CUBEMAP = 0x200,
    // Six bits, one per cube face. The probe wants the whole set.
    DDSCAPS2_CUBEMAP_ALLFACES = 0xFC00,
    DDSCAPS2_VOLUME = 0x200000,
};

// A shorter header the probe also accepts. Level data then starts at 4 + 120 = 124 instead of 128,
// still past the last field read, DDS_OFS_CAPS2 at bytes 112 to 115.
constexpr u32 DDS_HEADER_SIZE_OLD = 120;
constexpr u32 DDS_HEADER_SIZE = 124;
constexpr u32 DDS_PIXEL_FORMAT_SIZE = 32;
constexpr u32 DDS_CUBE_FACES = 6;

// Put together from single bytes, so `p` needs no alignment and the result does not depend on the
// byte order of the machine.
inline u32 LoadLe32(const u8 *p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

inline void StoreLe32(u8 *p, u32 value) {
    p[0] = (u8)value;
    p[1] = (u8)(value >> 8);
    p[2] = (u8)(value >> 16);
    p[3] = (u8)(value >> 24);
}

// Bytes of levels 0 .. levels - 1, exact in 64 bits.
u64 DdsLevelsSize64(u32 format, const ImgDims &dims, u32 levels) {
    ImgDims blockDims;
    ImgFmtGetBlockDims(blockDims, format);
    return ImgCalcLevelsSize(ImgFmtGetBitsPerPixel(format), blockDims, dims, levels);
}

// The packed format with these masks. Several formats share masks (XRGB 8888
// and RGB 888): the one whose bits per pixel equal the file's bit count is
// taken, else the first in table order.
u32 DdsFindByMasks(const ImgFmtMasks &masks, bool luminance, u32 bitCount) {
    u32 first = ImgFmtFindByMasks(masks, luminance);
    if (first == GR_FORMATS || ImgFmtGetBitsPerPixel(first) == bitCount)
        return first;
    // A luminance mask travels in the red slot, so equal masks alone do not tell a luminance
    // format from a colour one; the class has to match too.
    u32 wanted = luminance ? IMG_FMT_PACKED_LUMINANCE : IMG_FMT_PACKED_COLOR;
    for (u32 format = first + 1; format < GR_FORMATS; ++format) {
        ImgFmtMasks m;
        ImgFmtGetMasks(m, format);
        if ((ImgFmtClassify(format) & wanted) && ImgFmtGetBitsPerPixel(format) == bitCount && m.blue == masks.blue &&
            m.green == masks.green && m.red == masks.red && m.alpha == masks.alpha)
            return format;
    }
    // A bit count that fits no candidate does not refuse the file; the masks decide.
    return first;
}

// Returns GR_FORMATS for a pixel format without a counterpart, which the probe turns into a
// refusal. It reads fixed offsets, so the caller must have checked the data length first.
u32 DdsReadFormat(const u8 *p) {
    u32 pfFlags = LoadLe32(p + DDS_OFS_PF_FLAGS);
    u32 fourCC = LoadLe32(p + DDS_OFS_FOURCC);
    // The code and its flag must agree: a code without the flag is refused, and so is the flag
    // with a zero code.
    if ((fourCC != 0) != ((pfFlags & DDPF_FOURCC) != 0))
        return GR_FORMATS;
    if (pfFlags & DDPF_FOURCC)
        return ImgDxtFormatFromFourCc(fourCC);
    u32 bitCount = LoadLe32(p + DDS_OFS_BIT_COUNT);
    u32 red = LoadLe32(p + DDS_OFS_RED_MASK);
    u32 green = LoadLe32(p + DDS_OFS_GREEN_MASK);
    // The one bump layout taken is 16 bits with red in the low byte and green in the high byte.
    if (pfFlags & DDPF_BUMPDUDV)
        return bitCount == 16 && red == 0xFF && green == 0xFF00 ? GR_FORMAT_VU88 : GR_FORMATS;
    // Without an alpha flag the mask field is ignored, so a stray value in it cannot stop an
    // opaque format from matching.
    u32 alpha = (pfFlags & (DDPF_ALPHAPIXELS | DDPF_ALPHA)) ? LoadLe32(p + DDS_OFS_ALPHA_MASK) : 0;
    ImgFmtMasks masks;
    bool luminance = false;
    // Alpha-only is tested first and drops whatever the colour mask fields hold, since those would
    // spoil the comparison with the format table.
    if (pfFlags & DDPF_ALPHA) {
        masks = {0, 0, 0, alpha};
    } else if (pfFlags & DDPF_LUMINANCE) {
        masks = {0, 0, red, alpha};
        luminance = true;
    } else {
        masks = {LoadLe32(p + DDS_OFS_BLUE_MASK), green, red, alpha};
    }
    return DdsFindByMasks(masks, luminance, bitCount);
}

// Logs and nothing more; the caller still has to return 0. It is used once the header has been
// accepted as DDS, while earlier mismatches return silently because the data may simply be another
// file type.
void DdsRefuse(const char *reason, u32 width, u32 height) {
    LogMsg(1, "DDS file refused: %s (%ux%u)", reason, width, height);
}

} // namespace

u32 ImgDdsProbe(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels, u32 *kind) {
    // This test comes before any read: the fixed offsets used below all lie within the first 128
    // bytes.
    if (bytes < DDS_FILE_HEADER_BYTES)
        return 0;
    const u8 *p = (const u8 *)data;
    if (LoadLe32(p) != DDS_MAGIC)
        return 0;
    u32 headerSize = LoadLe32(p + DDS_OFS_HEADER_SIZE);
    // Accepts 120 and anything from 124 up. Larger headers are allowed because the data offset is
    // computed from this field, not from a constant.
    if (headerSize != DDS_HEADER_SIZE_OLD && headerSize < DDS_HEADER_SIZE)
        return 0;
    u32 flags = LoadLe32(p + DDS_OFS_FLAGS);
    if ((flags & (DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT)) != (DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT))
        return 0;
    u32 mipCount = LoadLe32(p + DDS_OFS_MIP_COUNT);
    if ((flags & DDSD_MIPMAPCOUNT) && !mipCount)
        return 0;
    if (LoadLe32(p + DDS_OFS_PF_SIZE) != DDS_PIXEL_FORMAT_SIZE)
        return 0;
    u32 fileFormat = DdsReadFormat(p);
    if (fileFormat == GR_FORMATS)
        return 0;
    u32 caps2 = LoadLe32(p + DDS_OFS_CAPS2);
    u32 fileKind = DDS_KIND_TEXTURE;
    if (caps2 & DDSCAPS2_CUBEMAP) {
        if ((caps2 & DDSCAPS2_CUBEMAP_ALLFACES) != DDSCAPS2_CUBEMAP_ALLFACES)
            return 0;
        fileKind = DDS_KIND_CUBE;
    } else if (caps2 & DDSCAPS2_VOLUME) {
        fileKind = DDS_KIND_VOLUME;
    }

    ImgDims fileDims = {LoadLe32(p + DDS_OFS_WIDTH), LoadLe32(p + DDS_OFS_HEIGHT)};
    if (!fileDims.x || !fileDims.y) {
        DdsRefuse("empty dimension", fileDims.x, fileDims.y);
        return 0;
    }
    // The limit is applied before any level size is computed from these dims.
    if (fileDims.x > IMG_FILE_MAX_DIM || fileDims.y > IMG_FILE_MAX_DIM) {
        DdsRefuse("too large", fileDims.x, fileDims.y);
        return 0;
    }

    // Levels whose data the file holds on every face, at most the full chain
    // (fitting is monotone, so capping first gives the same count).
    u32 count = (flags & DDSD_MIPMAPCOUNT) ? mipCount : 1;
    u32 full = ImgCalcLevelCount(fileDims);
    if (count > full)
        count = full;
    u32 faces = fileKind == DDS_KIND_CUBE ? DDS_CUBE_FACES : 1;
    // Widened before the addition, so a header size near the top of 32 bits gives a start past the
    // end of the data instead of wrapping to a small one.
    u64 start = 4 + (u64)headerSize;
    // Drops the smallest level until the rest fits. A DXT1 texture of 8x8 has levels of 32, 8, 8
    // and 8 bytes; with a 128-byte header and a file of 180 bytes, four levels need 184 and fail,
    // three need 176 and are reported.
    while (count) {
        u64 size = DdsLevelsSize64(fileFormat, fileDims, count);
        // The first comparison bounds `size` to 32 bits, so the product with the face count cannot
        // overflow.
        if (size <= bytes && start + faces * size <= bytes)
            break;
        --count;
    }
    if (!count) {
        if (fileKind == DDS_KIND_CUBE)
            DdsRefuse("faces incomplete", fileDims.x, fileDims.y);
        return 0;
    }
    // Asks about the full chain, because that is what the loaders allocate even when the file
    // holds fewer levels. ImgDdsLoadCube passes the same format, dims and 0 to its allocation.
    bool canAlloc = fileKind == DDS_KIND_CUBE ? ImgMemCanAllocCube(fileFormat, fileDims, 0)
                                              : ImgMemCanAlloc(fileFormat, fileDims, 0, false);
    if (!canAlloc) {
        DdsRefuse("too large", fileDims.x, fileDims.y);
        return 0;
    }

    // Results are written after the last check, so a refused file leaves the caller's variables
    // untouched. Each pointer may be null.
    if (format)
        *format = fileFormat;
    if (dims)
        *dims = fileDims;
    if (levels)
        *levels = count;
    if (kind)
        *kind = fileKind;
    return 1;
}

// Format, dims and levels must be those the probe gave for the same data; the bounds test in the
// loop is just an assertion. Levels lie one after the other from the end of the header, which is
// why a cube map yields its first face here.
u32 ImgDdsDecode(const void *data, u32 bytes, u32 format, const ImgDims &dims, u32 levels,
                 void *const *levelBits, u32 *palette) {
    ASSERT(!palette);
    const u8 *p = (const u8 *)data;
    u64 offset = 4 + (u64)LoadLe32(p + DDS_OFS_HEADER_SIZE);
    for (u32 level = 0; level < levels; ++level) {
        u32 size = ImgCalcFormatLevelSize(format, dims, level);
        ASSERT(offset + size <= bytes);
        memcpy(levelBits[level], p + offset, size);
        offset += size;
    }
    return 0;
}

void ImgDdsDecodeCube(const void *data, u32 bytes, u32 format, const ImgDims &dims, u32 levels,
                      void **const *faceLevelBits) {
    const u8 *p = (const u8 *)data;
    u64 offset = 4 + (u64)LoadLe32(p + DDS_OFS_HEADER_SIZE);
    // The offset runs on through both loops: a face is read from where the last level of the face
    // before it ended.
    for (u32 face = 0; face < DDS_CUBE_FACES; ++face) {
        for (u32 level = 0; level < levels; ++level) {
            u32 size = ImgCalcFormatLevelSize(format, dims, level);
            ASSERT(offset + size <= bytes);
            memcpy(faceLevelBits[face][level], p + offset, size);
            offset += size;
        }
    }
}

u32 ImgDdsProbeLevels(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels) {
    return ImgDdsProbe(data, bytes, format, dims, levels, nullptr);
}

void **ImgDdsLoad(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels, u32 **palette) {
    return ImgFileLoad(ImgDdsProbeLevels, ImgDdsDecode, data, bytes, format, dims, levels, palette);
}

void ***ImgDdsLoadCube(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels) {
    u32 fileFormat, fileLevels, kind;
    ImgDims fileDims;
    // The order matters: the probe reads `data` without a null test, and `kind` has a value only
    // after the probe succeeded.
    if (!data || !ImgDdsProbe(data, bytes, &fileFormat, &fileDims, &fileLevels, &kind) || kind != DDS_KIND_CUBE)
        return nullptr;
    // The block has room for the full chain, but the decode fills just `fileLevels` levels of each
    // face. Callers need `levels` to know which ones hold file data.
    void ***faces = ImgMemAllocCube(fileFormat, fileDims, 0);
    ImgDdsDecodeCube(data, bytes, fileFormat, fileDims, fileLevels, faces);
    if (format)
        *format = fileFormat;
    if (dims)
        *dims = fileDims;
    if (levels)
        *levels = fileLevels;
    return faces;
}

u32 ImgDdsWrite(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                CArray<u8> *buffer) {
    u32 cls = ImgFmtClassify(format);
    if (cls & IMG_FMT_PALETTED)
        return 0;
    // Summed in 64 bits and tested after each level, so an oversized image is refused before the
    // caller's buffer is resized.
    u64 total = DDS_FILE_HEADER_BYTES;
    for (u32 level = 0; level < levels; ++level) {
        total += ImgCalcFormatLevelSize64(format, dims, level);
        if (total >= MAX_ALLOC)
            return 0;
    }
    u32 bytes = (u32)total;
    ArraySetCount(*buffer, bytes);
    u8 *p = buffer->m_data;
    // Fields not stored below must read as zero. That includes the FourCC of uncompressed formats,
    // which DdsReadFormat would refuse if it were non-zero without its flag.
    memset(p, 0, DDS_FILE_HEADER_BYTES);

    bool compressed = (cls & IMG_FMT_COMPRESSED) != 0;
    u32 bitCount = ImgFmtGetBitsPerPixel(format);
    u32 flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    flags |= compressed ? DDSD_LINEARSIZE : DDSD_PITCH;
    if (levels > 1)
        flags |= DDSD_MIPMAPCOUNT;
    StoreLe32(p, DDS_MAGIC);
    StoreLe32(p + DDS_OFS_HEADER_SIZE, DDS_HEADER_SIZE);
    StoreLe32(p + DDS_OFS_FLAGS, flags);
    StoreLe32(p + DDS_OFS_HEIGHT, dims.y);
    StoreLe32(p + DDS_OFS_WIDTH, dims.x);
    // Compressed formats store the byte size of level 0 here, others the bytes of one row without
    // padding: 5 texels of 24 bits give 15. The flag chosen above tells a reader which of the two
    // it is.
    StoreLe32(p + DDS_OFS_PITCH,
              compressed ? ImgCalcFormatLevelSize(format, dims, 0) : (u32)((u64)dims.x * bitCount / 8));
    // Stored together with DDSD_MIPMAPCOUNT; without the flag the probe assumes one level.
    if (levels > 1)
        StoreLe32(p + DDS_OFS_MIP_COUNT, levels);

    u32 pfFlags = 0;
    if (compressed) {
        pfFlags = DDPF_FOURCC;
        StoreLe32(p + DDS_OFS_FOURCC, ImgDxtFourCcFromFormat(format));
    } else if (cls & IMG_FMT_BUMP) {
        pfFlags = DDPF_BUMPDUDV;
    } else {
        if (cls & IMG_FMT_COLOR)
            pfFlags |= DDPF_RGB;
        if (cls & IMG_FMT_ALPHA)
            pfFlags |= DDPF_ALPHAPIXELS;
        if (cls & IMG_FMT_LUMINANCE)
            pfFlags |= DDPF_LUMINANCE;
        // Replaces the flags instead of adding to them: an alpha-only format must not keep
        // DDPF_ALPHAPIXELS, which marks alpha that accompanies colour.
        if ((cls & IMG_FMT_ALPHA) && !(cls & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE)))
            pfFlags = DDPF_ALPHA;
    }
    ImgFmtMasks masks;
    ImgFmtGetMasks(masks, format);
    StoreLe32(p + DDS_OFS_PF_SIZE, DDS_PIXEL_FORMAT_SIZE);
    StoreLe32(p + DDS_OFS_PF_FLAGS, pfFlags);
    StoreLe32(p + DDS_OFS_BIT_COUNT, bitCount);
    StoreLe32(p + DDS_OFS_RED_MASK, masks.red);
    StoreLe32(p + DDS_OFS_GREEN_MASK, masks.green);
    StoreLe32(p + DDS_OFS_BLUE_MASK, masks.blue);
    StoreLe32(p + DDS_OFS_ALPHA_MASK, masks.alpha);
    // A mip chain is marked as a complex surface as well. The second caps field stays zero, so the
    // probe reports the result as DDS_KIND_TEXTURE.
    StoreLe32(p + DDS_OFS_CAPS, DDSCAPS_TEXTURE | (levels > 1 ? DDSCAPS_MIPMAP | DDSCAPS_COMPLEX : 0));

    u64 offset = DDS_FILE_HEADER_BYTES;
    for (u32 level = 0; level < levels; ++level) {
        u32 size = ImgCalcFormatLevelSize(format, dims, level);
        ASSERT(offset + size <= bytes);
        memcpy(p + offset, levelBits[level], size);
        offset += size;
    }
    return 1;
}
