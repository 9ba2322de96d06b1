// TGA reader and writer.
#include "engine/gr/img/imgtga.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgpal.h"

namespace {

// Image types (low 3 bits) and the run-length bit.
enum : u32 {
    TGA_TYPE_COLOR_MAPPED = 1,
    TGA_TYPE_TRUE_COLOR = 2,
    TGA_TYPE_GREY = 3,
    // Combines with a base type: run-length true colour is stored as 2 | 8 = 10.
    TGA_TYPE_RLE = 8,
};

// Descriptor bits.
enum : u32 {
    TGA_DESC_ALPHA_BITS = 0x0F,
    TGA_DESC_RIGHT_TO_LEFT = 0x10,
    TGA_DESC_TOP_TO_BOTTOM = 0x20,
};

const char s_tgaSignature[] = "TRUEVISION-XFILE."; // followed by a zero byte
constexpr u32 TGA_SIGNATURE_BYTES = 18;
// A packet header keeps its pixel count less one in 7 bits, so 128 pixels is the most one packet
// covers.
constexpr u32 TGA_RUN_MAX = 128;
constexpr u32 TGA_PALETTE_ENTRIES = 256;

inline u32 TgaLoadLe16(const u8 *p) {
    return (u32)p[0] | (u32)p[1] << 8;
}

inline u32 TgaLoadLe32(const u8 *p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

inline void StoreLe16(u8 *p, u32 value) {
    p[0] = (u8)value;
    p[1] = (u8)(value >> 8);
}

// The header's view of a file.
struct TgaInfo {
    u32 imageType;  // low 3 bits
    bool rle;
    bool hasMap;
    // Palette index that the first stored map entry belongs to; the file holds nothing for the
    // indices below it.
    u32 mapFirst;
    u32 mapLength;
    u32 mapDepth;
    u32 width;
    u32 height;
    u32 depth;
    u32 descriptor;
    u32 format;
    // Whole bytes per pixel, so 15-bit pixels take 2.
    u32 pixelBytes;
    // This and the two offsets below count from the start of the file. They are 64-bit because
    // header fields alone can describe an image larger than 4 GB.
    u64 mapStart;
    u64 dataStart;  // pixel data
    u64 imageEnd;   // end of the raw pixel data (the data start for RLE)
};

bool IsMapDepth(u32 depth) {
    return depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

// Reads the header and checks that the combination is one this reader
// accepts; fills `info` with the layout.
bool TgaParseHeader(const u8 *p, TgaInfo *info) {
    u32 idLength = p[0];
    info->hasMap = (p[1] & 1) != 0;
    info->imageType = p[2] & 7;
    info->rle = (p[2] & TGA_TYPE_RLE) != 0;
    info->mapFirst = TgaLoadLe16(p + 3);
    info->mapLength = TgaLoadLe16(p + 5);
    info->mapDepth = p[7];
    info->width = TgaLoadLe16(p + 12);
    info->height = TgaLoadLe16(p + 14);
    info->depth = p[16];
    info->descriptor = p[17];

    u32 depth = info->depth;
    switch (info->imageType) {
        case TGA_TYPE_COLOR_MAPPED:
            if (!info->hasMap || depth != 8)
                return false;
            break;
        case TGA_TYPE_TRUE_COLOR:
            if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
                return false;
            break;
        case TGA_TYPE_GREY:
            if (depth != 8)
                return false;
            break;
        default:
            return false;
    }
    u32 alphaBits = info->descriptor & TGA_DESC_ALPHA_BITS;
    if (alphaBits > depth || alphaBits > 8)
        return false;
    // These depths have at most one spare alpha bit. For 24 bits a count of 1 is let through, but
    // the format is still RGB888.
    if ((depth == 15 || depth == 16 || depth == 24) && alphaBits > 1)
        return false;
    // Checked for every image type, since a true-colour or grey file may carry a map too and its
    // size decides where the pixels start. The bound of 256 entries is also what
    // ImgTgaReadColorMap asserts.
    if (info->hasMap &&
        (!info->mapLength || info->mapFirst + info->mapLength > TGA_PALETTE_ENTRIES || !IsMapDepth(info->mapDepth)))
        return false;

    // An 8-bit image without a map is told apart by its alpha bits: 8 of them make it A8, anything
    // less L8. True colour at depth 8 takes the same branch.
    if (info->imageType == TGA_TYPE_COLOR_MAPPED)
        info->format = GR_FORMAT_P8;
    else if (depth == 8)
        info->format = alphaBits == 8 ? GR_FORMAT_A8 : GR_FORMAT_L8;
    else if (depth == 16)
        info->format = alphaBits ? GR_FORMAT_ARGB1555 : GR_FORMAT_RGB555;
    else if (depth == 15)
        info->format = GR_FORMAT_RGB555;
    else if (depth == 24)
        info->format = GR_FORMAT_RGB888;
    else
        info->format = GR_FORMAT_ARGB8888;
    info->pixelBytes = (depth + 7) / 8;

    u64 mapBytes = info->hasMap ? (u64)info->mapLength * ((info->mapDepth + 7) / 8) : 0;
    info->mapStart = TGA_HEADER_BYTES + idLength;
    info->dataStart = info->mapStart + mapBytes;
    // The packed length of run-length data is unknown until it is decoded, so such files are only
    // checked up to the start of their pixels.
    info->imageEnd = info->dataStart + (info->rle ? 0 : (u64)info->width * info->height * info->pixelBytes);
    return true;
}

bool TgaHasFooter(const u8 *p, u32 bytes) {
    return bytes > TGA_FOOTER_BYTES && !memcmp(p + bytes - TGA_SIGNATURE_BYTES, s_tgaSignature, TGA_SIGNATURE_BYTES);
}

// Where the pixel data ends: the end of the file, or the footer and the
// areas it points at.
u64 TgaTermOffset(const u8 *p, u32 bytes) {
    u64 term = bytes;
    if (TgaHasFooter(p, bytes)) {
        term = bytes - TGA_FOOTER_BYTES;
        for (u32 k = 0; k < 2; ++k) {
            u32 offset = TgaLoadLe32(p + bytes - TGA_FOOTER_BYTES + 4 * k);
            if (offset && offset < term)
                term = offset;
        }
    }
    return term;
}

void TgaRefuse(const char *reason, u32 width, u32 height) {
    LogMsg(1, "TGA file refused: %s (%ux%u)", reason, width, height);
}

// Repeats the top bits in the low ones so that the full range is reached: 31 becomes 248 | 7 =
// 255, 16 becomes 128 | 4 = 132, and 0 stays 0.
inline u32 Expand5(u32 v) {
    return v << 3 | v >> 2;
}

} // namespace

// Tests the layout first and the dims last, so that data which is not a TGA file is turned down
// silently and only a well-formed file with unusable dims is logged. The three out values may be
// null and are written only on success.
u32 ImgTgaProbe(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels) {
    // TgaParseHeader reads up to byte 17.
    if (bytes <= 17)
        return 0;
    const u8 *p = (const u8 *)data;
    TgaInfo info;
    if (!TgaParseHeader(p, &info))
        return 0;
    if (info.imageEnd > bytes)
        return 0;
    if (TgaHasFooter(p, bytes)) {
        // With a footer the raw pixels must end before it. Together with the offset checks below,
        // this guarantees that the end found by TgaTermOffset is never below imageEnd, which
        // ImgTgaDecode asserts for raw images.
        if (info.imageEnd + TGA_FOOTER_BYTES > bytes)
            return 0;
        for (u32 k = 0; k < 2; ++k) {
            u32 offset = TgaLoadLe32(p + bytes - TGA_FOOTER_BYTES + 4 * k);
            if (offset >= bytes || (offset && offset < info.imageEnd))
                return 0;
        }
    }
    if (!info.width || !info.height) {
        TgaRefuse("empty dimension", info.width, info.height);
        return 0;
    }
    ImgDims fileDims = {info.width, info.height};
    if (info.width > IMG_FILE_MAX_DIM || info.height > IMG_FILE_MAX_DIM || !ImgMemCanAlloc(info.format, fileDims, 0, true)) {
        TgaRefuse("too large", info.width, info.height);
        return 0;
    }
    if (format)
        *format = info.format;
    if (dims)
        *dims = fileDims;
    if (levels)
        *levels = 1;
    return 1;
}

// Fills all 256 entries; those the file does not store become opaque black. With first 16 and
// length 16, file entry 0 goes to palette entry 16, and 0 to 15 and 32 to 255 are black.
void ImgTgaReadColorMap(u32 *palette, const void *mapData, u32 first, u32 length, u32 depth) {
    ASSERT(first + length <= TGA_PALETTE_ENTRIES);
    const u8 *p = (const u8 *)mapData;
    u32 entry = 0;
    for (; entry < first; ++entry)
        palette[entry] = 0xFF000000;
    for (u32 n = 0; n < length; ++n, ++entry) {
        switch (depth) {
            case 15:
            case 16: {
                u32 v = TgaLoadLe16(p + 2 * n);
                u32 rgb = Expand5((v >> 10) & 31) << 16 | Expand5((v >> 5) & 31) << 8 | Expand5(v & 31);
                // The top bit is alpha only at depth 16; at depth 15 the entry is opaque whatever
                // that bit holds.
                u32 alpha = depth == 15 || (v & 0x8000) ? 0xFF000000 : 0;
                palette[entry] = alpha | rgb;
                break;
            }
            case 24:
                palette[entry] = 0xFF000000 | (u32)p[3 * n] | (u32)p[3 * n + 1] << 8 | (u32)p[3 * n + 2] << 16;
                break;
            case 32:
                palette[entry] = TgaLoadLe32(p + 4 * n);
                break;
            default:
                ASSERT_NO_VALID_CASE(depth);
        }
    }
    for (; entry < TGA_PALETTE_ENTRIES; ++entry)
        palette[entry] = 0xFF000000;
}

// Expects a file that ImgTgaProbe accepted, with the dims and format it reported, because sizes
// are asserted here and not refused. Pixels are copied byte for byte; only their positions change.
// Returns 0 on completion.
u32 ImgTgaDecode(const void *data, u32 bytes, u32 format, const ImgDims &dims, u32 levels,
                 void *const *levelBits, u32 *palette) {
    ASSERT(levels == 1);
    const u8 *p = (const u8 *)data;
    TgaInfo info;
    ASSERT(TgaParseHeader(p, &info));
    if (palette && info.hasMap)
        ImgTgaReadColorMap(palette, p + info.mapStart, info.mapFirst, info.mapLength, info.mapDepth);

    u64 termOffset = TgaTermOffset(p, bytes);
    u32 pixelBytes = info.pixelBytes;
    u64 bytesPerScanLine = (u64)dims.x * pixelBytes;
    // Without this bit the first file row is the bottom one, so in a 4-row image file row 0 goes
    // to row 3.
    bool topDown = (info.descriptor & TGA_DESC_TOP_TO_BOTTOM) != 0;
    bool rightToLeft = (info.descriptor & TGA_DESC_RIGHT_TO_LEFT) != 0;
    u8 *dest = (u8 *)levelBits[0];
    // Destination of pixel `col` of file row `row`.
    auto target = [&](u32 row, u32 col) {
        u32 y = topDown ? row : dims.y - 1 - row;
        u32 x = rightToLeft ? dims.x - 1 - col : col;
        return dest + (u64)y * bytesPerScanLine + (u64)x * pixelBytes;
    };

    u64 offset = info.dataStart;
    if (!info.rle) {
        ASSERT(offset + dims.y * bytesPerScanLine <= termOffset);
        for (u32 row = 0; row < dims.y; ++row) {
            const u8 *source = p + offset + row * bytesPerScanLine;
            if (!rightToLeft) {
                memcpy(target(row, 0), source, (size_t)bytesPerScanLine);
                continue;
            }
            // Mirrored rows are copied pixel by pixel, as a block copy would keep the file's
            // column order.
            for (u32 col = 0; col < dims.x; ++col)
                memcpy(target(row, col), source + (u64)col * pixelBytes, pixelBytes);
        }
        return 0;
    }

    // Run-length packets run on across rows; packets are cut at the last
    // pixel, and bytes past the pixel data read as 0.
    auto nextByte = [&]() -> u8 { return offset < termOffset ? p[offset++] : 0; };
    u64 total = (u64)dims.x * dims.y;
    u64 done = 0;
    u8 pixel[4];
    ASSERT(pixelBytes <= sizeof(pixel));
    while (done < total) {
        if (offset >= termOffset) {
            // Past the pixel data every packet is one pixel of zeros: clear the
            // rest of each row at once, so a short file cannot cost a loop per
            // pixel of a huge image.
            while (done < total) {
                const u32 row = (u32)(done / dims.x);
                const u32 col = (u32)(done % dims.x);
                // A packet may have ended in mid-row, so the first pass clears from that column
                // on. When columns run right to left the last one has the lowest address: at width
                // 8 and column 3, memset starts at x = 0 and clears 5 pixels.
                u8 *first = target(row, col);
                u8 *last = target(row, dims.x - 1);
                memset(first < last ? first : last, 0, (size_t)(dims.x - col) * pixelBytes);
                done += dims.x - col;
            }
            break;
        }
        u32 header = nextByte();
        // Header 0x83 means one pixel repeated 4 times, 0x03 means 4 separate pixels follow.
        u32 count = (header & 0x7F) + 1;
        // Keeps a packet that claims more pixels than remain from writing outside the image.
        if (count > total - done)
            count = (u32)(total - done);
        if (header & 0x80) {
            // A repeat packet stores its pixel once, so it is read before the loop; a literal
            // packet reads a new pixel on each pass.
            for (u32 b = 0; b < pixelBytes; ++b)
                pixel[b] = nextByte();
        }
        for (u32 n = 0; n < count; ++n, ++done) {
            if (!(header & 0x80)) {
                for (u32 b = 0; b < pixelBytes; ++b)
                    pixel[b] = nextByte();
            }
            // Row and column come from the running pixel count, which is what lets a packet
            // continue into the next row.
            memcpy(target((u32)(done / dims.x), (u32)(done % dims.x)), pixel, pixelBytes);
        }
    }
    return 0;
}

void **ImgTgaLoad(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels, u32 **palette) {
    return ImgFileLoad(ImgTgaProbe, ImgTgaDecode, data, bytes, format, dims, levels, palette);
}

// Writes header, colour map, pixels and footer. The buffer is first sized for raw pixels, the
// run-length attempt works inside that space, and the end is cut off afterwards. Returns 0 with
// the buffer untouched when the image cannot be written, otherwise 1.
u32 ImgTgaWrite(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                CArray<u8> *buffer) {
    if (levels != 1)
        return 0;
    switch (format) {
        case GR_FORMAT_ARGB8888:
        case GR_FORMAT_ARGB1555:
        case GR_FORMAT_RGB888:
        case GR_FORMAT_RGB555:
        case GR_FORMAT_L8:
        case GR_FORMAT_A8:
        case GR_FORMAT_P8:
            break;
        default:
            return 0;
    }
    // The header holds 16-bit dims: larger images cannot be written.
    if (!dims.x || !dims.y || dims.x > 0xFFFF || dims.y > 0xFFFF)
        return 0;
    bool paletted = format == GR_FORMAT_P8;
    ASSERT(!paletted || palette);
    bool mapAlpha = paletted && ImgPalHasAlpha(palette);
    u32 bits = ImgFmtGetBitsPerPixel(format);
    u32 pixelBytes = bits / 8;
    // The map has 4 bytes per entry only when the palette uses alpha, so it takes 1024 or 768
    // bytes.
    u32 mapBytes = paletted ? (mapAlpha ? 4 : 3) * TGA_PALETTE_ENTRIES : 0;
    u64 bytesPerScanLine = (u64)dims.x * pixelBytes;
    u64 rawBytes = dims.y * bytesPerScanLine;
    u64 reserve = TGA_HEADER_BYTES + mapBytes + rawBytes + TGA_FOOTER_BYTES;
    // Compared in 64 bits before the size is narrowed to u32 below.
    if (reserve >= MAX_ALLOC)
        return 0;
    u32 fileSize = (u32)reserve;
    ArraySetCount(*buffer, fileSize);
    u8 *out = buffer->m_data;

    // The fields not set below stay 0, among them the ID length and first map entry. The map
    // therefore follows the header directly.
    memset(out, 0, TGA_HEADER_BYTES);
    out[1] = paletted ? 1 : 0;
    out[2] = (u8)(paletted ? TGA_TYPE_COLOR_MAPPED : bits <= 8 ? TGA_TYPE_GREY : TGA_TYPE_TRUE_COLOR);
    if (paletted) {
        StoreLe16(out + 5, TGA_PALETTE_ENTRIES);
        out[7] = mapAlpha ? 32 : 24;
    }
    StoreLe16(out + 12, dims.x);
    StoreLe16(out + 14, dims.y);
    out[16] = (u8)bits;
    // The direction bits stay clear, which declares the bottom-up, left-to-right order that both
    // pixel paths below produce.
    out[17] = (u8)(paletted ? 8 : ImgFmtGetAlphaBits(format));

    u8 *map = out + TGA_HEADER_BYTES;
    for (u32 entry = 0; paletted && entry < TGA_PALETTE_ENTRIES; ++entry) {
        u32 c = palette[entry];
        *map++ = (u8)c;
        *map++ = (u8)(c >> 8);
        *map++ = (u8)(c >> 16);
        if (mapAlpha)
            *map++ = (u8)(c >> 24);
    }

    // Run-length encoding of the whole image as one stream, last row first;
    // given up as soon as it is not shorter than the raw rows.
    const u8 *image = (const u8 *)levelBits[0];
    u64 total = (u64)dims.x * dims.y;
    // Address of the k-th pixel in file order. In a 4 x 3 image, k = 5 is row 3 - 1 - 1 = 1,
    // column 1.
    auto pixelAt = [&](u64 k) {
        u64 row = dims.y - 1 - k / dims.x;
        return image + row * bytesPerScanLine + (k % dims.x) * pixelBytes;
    };
    u8 *pixels = map;
    u8 *limit = pixels + rawBytes;
    u8 *cur = pixels;
    // Its byte is raised as pixels join, so it holds the count less one at all times. Null means
    // that the next single pixel must open a packet.
    u8 *literal = nullptr; // header of the open literal packet
    bool fits = true;
    for (u64 k = 0; k < total && fits;) {
        const u8 *pixel = pixelAt(k);
        // Counts equal pixels from k on, across row ends too. One-byte pixels A A A B C become
        // 0x82 A, then 0x01 B C: 5 bytes, no shorter than raw, so the raw rows are written.
        u32 run = 1;
        while (run < TGA_RUN_MAX && k + run < total && !memcmp(pixelAt(k + run), pixel, pixelBytes))
            ++run;
        if (run >= 2) {
            if (cur + 1 + pixelBytes > limit) {
                fits = false;
                break;
            }
            *cur++ = (u8)(0x80 | (run - 1));
            memcpy(cur, pixel, pixelBytes);
            cur += pixelBytes;
            // The repeat packet now lies after the literal's pixels, so that literal can no longer
            // grow.
            literal = nullptr;
            k += run;
            continue;
        }
        // A pixel joining an open packet needs no header byte. A literal at 127 already holds 128
        // pixels and counts as full.
        u32 need = pixelBytes + (literal && *literal < TGA_RUN_MAX - 1 ? 0 : 1);
        if (cur + need > limit) {
            fits = false;
            break;
        }
        if (!literal || *literal == TGA_RUN_MAX - 1) {
            literal = cur++;
            *literal = 0;
        } else {
            ++*literal;
        }
        memcpy(cur, pixel, pixelBytes);
        cur += pixelBytes;
        ++k;
    }

    u32 offset;
    if (fits && cur < limit) {
        // The type bit is set only once the encoding has won, as the raw path leaves the header as
        // it stands.
        out[2] |= TGA_TYPE_RLE;
        offset = (u32)(cur - out);
    } else {
        // Starts again right after the map, overwriting whatever the abandoned attempt left there.
        offset = (u32)(pixels - out);
        ASSERT(offset + dims.y * bytesPerScanLine <= fileSize);
        for (u32 row = 0; row < dims.y; ++row) {
            memcpy(out + offset, image + (u64)(dims.y - 1 - row) * bytesPerScanLine, (size_t)bytesPerScanLine);
            offset += (u32)bytesPerScanLine;
        }
    }

    // Two zero offsets, which the reader takes as no further areas; the pixel data then ends at
    // the footer.
    memset(out + offset, 0, 8);
    memcpy(out + offset + 8, s_tgaSignature, TGA_SIGNATURE_BYTES);
    ArrayTruncate(*buffer, offset + TGA_FOOTER_BYTES);
    return 1;
}
