// BMP reader and writer (raw, RLE8, bit fields) and the DCX container of PCX
// pages.
#include "engine/gr/img/imgbmp.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgmem.h"

namespace {

// Turns BMP files and DCX page containers into top-down pixel levels and writes such levels back
// out. A load hands a probe and a decoder to ImgFileLoad: the probe checks the headers and reports
// format, dims and level count, and the decoder reads the same headers again before it fills level
// memory that its caller supplies. BmpParse alone judges BMP headers, so both passes agree on
// offset, stride and format. The BMP writer builds headers and pixels in one buffer and keeps RLE8
// only when it is smaller. DCX adds a list of page offsets and leaves the pages themselves to the
// PCX functions.
constexpr u16 BMP_SIGNATURE = 0x4D42; // "BM"
// Reaches through bits per pixel at bytes 28 and 29, the last field read whatever the information
// header's length. The 16 below is the same limit counted from byte 14: 14 + 16 = 30.
constexpr u32 BMP_MIN_BYTES = 30;
constexpr u32 BMP_MIN_INFO_BYTES = 16;
constexpr u32 BMP_MASKS_OFFSET = 54;
constexpr u32 BMP_ALPHA_MASK_OFFSET = 66;
constexpr u32 BMP_ALPHA_MASK_INFO_BYTES = 56;
constexpr u32 BMP_MASK_BYTES = 12;
constexpr u32 BMP_PALETTE_BYTES = 1024;
constexpr u32 BMP_PALETTE_ENTRIES = 256;
constexpr u8 BMP_RLE_FILL = 255;
constexpr u32 BMP_RLE_MAX_RUN = 255;
// Even, so a full literal block needs no pad byte.
constexpr u32 BMP_RLE_MAX_LITERALS = 254;
constexpr u32 BMP_RLE_MIN_RUN = 4;
// The heap refuses requests from here on, so no file we write reaches it.
constexpr u64 FILE_BYTES_LIMIT = 0x7FFFFFFF;

u16 ReadU16(const u8 *p) {
    return (u16)(p[0] | (p[1] << 8));
}

// Built byte by byte, so `p` needs no alignment. Each byte is widened to u32 first, because a top
// byte of 0x80 or more shifted left by 24 would not fit a signed int.
u32 ReadU32(const u8 *p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

void WriteU16(u8 *p, u32 value) {
    p[0] = (u8)value;
    p[1] = (u8)(value >> 8);
}

void WriteU32(u8 *p, u32 value) {
    p[0] = (u8)value;
    p[1] = (u8)(value >> 8);
    p[2] = (u8)(value >> 16);
    p[3] = (u8)(value >> 24);
}

// Halves per level and stops at 1: size 5 gives 5, 2, 1, 1. Shifting a u32 by 32 or more is
// undefined in C++, hence the test on `level`.
u32 LevelExtent(u32 size, u32 level) {
    u32 extent = level < 32 ? size >> level : 0;
    return extent ? extent : 1;
}

// ---------------------------------------------------------------------------
// BMP header

struct BmpHeader {
    u32 offset;      // pixel data offset
    u32 infoBytes;   // information header size
    ImgDims dims;
    u32 bitsPerPixel;
    u32 compression;
    u32 imageSize;
    u32 colorsUsed;
    u32 maskBytes;   // mask bytes between the headers and the palette
    u64 stride;      // bytes of one stored row
    u32 format;
};

// Checks everything the decoder relies on. `quiet` parsers (the decoder's
// second look) do not log.
bool BmpParse(const u8 *file, u32 bytes, BmpHeader *hdr, bool quiet) {
    auto refuse = [quiet](const char *reason) {
        if (!quiet)
            LogMsg(2, "BMP file refused: %s", reason);
        return false;
    };
    // A short buffer or a foreign signature is refused without a log line even when not quiet; the
    // messages below are for data that claims to be a BMP.
    if (!file || bytes < BMP_MIN_BYTES || ReadU16(file) != BMP_SIGNATURE)
        return false;
    if (ReadU32(file + 2) != bytes)
        return refuse("file size field differs from the data size");
    if (ReadU32(file + 6) != 0)
        return refuse("reserved field not 0");
    hdr->offset = ReadU32(file + 10);
    hdr->infoBytes = ReadU32(file + 14);
    // The sums are 64-bit so that a huge header size cannot wrap past the test. Afterwards 14 +
    // info <= offset <= bytes holds, which keeps the reads of optional header fields below inside
    // the file.
    if (hdr->infoBytes < BMP_MIN_INFO_BYTES || hdr->infoBytes > bytes ||
        (u64)hdr->offset < (u64)hdr->infoBytes + BMP_FILE_HEADER_BYTES || hdr->offset > bytes)
        return refuse("bad header size or pixel data offset");
    // Fields past the end of a short information header are absent.
    u32 info = hdr->infoBytes;
    u32 width = ReadU32(file + 18);
    u32 height = ReadU32(file + 22);
    hdr->bitsPerPixel = ReadU16(file + 28);
    // Each limit is the end of the field less the 14 bytes of file header: compression ends at
    // byte 34, so it needs 20 bytes of information header.
    hdr->compression = info >= 20 ? ReadU32(file + 30) : 0;
    hdr->imageSize = info >= 24 ? ReadU32(file + 34) : 0;
    hdr->colorsUsed = info >= 36 ? ReadU32(file + 46) : 0;
    if (ReadU16(file + 26) != 1)
        return refuse("planes not 1");
    u32 bpp = hdr->bitsPerPixel;
    if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return refuse("unsupported bits per pixel");
    // Tested ahead of the size limit, since a negative height seen as unsigned would otherwise be
    // reported as too large.
    if ((i32)height < 0)
        return refuse("top-down rows (negative height)");
    if (!width || !height || width > IMG_FILE_MAX_DIM || height > IMG_FILE_MAX_DIM)
        return refuse("dims empty or too large");
    hdr->dims = {width, height};
    switch (hdr->compression) {
    case BMP_COMPRESSION_RAW:
        break;
    case BMP_COMPRESSION_RLE8:
        if (bpp != 8)
            return refuse("RLE8 needs 8 bits per pixel");
        break;
    case BMP_COMPRESSION_BITFIELDS:
        if (info < BMP_INFO_HEADER_BYTES)
            return refuse("bit fields need a 40-byte header");
        break;
    default:
        return refuse("unsupported compression");
    }

    hdr->maskBytes = 0;
    if (hdr->compression == BMP_COMPRESSION_BITFIELDS) {
        // The masks follow a short header and lie inside a long one.
        if (info < BMP_MASKS_OFFSET + BMP_MASK_BYTES - BMP_FILE_HEADER_BYTES)
            hdr->maskBytes = BMP_MASKS_OFFSET + BMP_MASK_BYTES - BMP_FILE_HEADER_BYTES - info;
        // Masks stay 0 when the file ends before byte 66, so the lookup below works on defined
        // values.
        ImgFmtMasks masks = {0, 0, 0, 0};
        if (bytes > BMP_MASKS_OFFSET + BMP_MASK_BYTES - 1) {
            masks.red = ReadU32(file + BMP_MASKS_OFFSET);
            masks.green = ReadU32(file + BMP_MASKS_OFFSET + 4);
            masks.blue = ReadU32(file + BMP_MASKS_OFFSET + 8);
        }
        if (info >= BMP_ALPHA_MASK_INFO_BYTES)
            masks.alpha = ReadU32(file + BMP_ALPHA_MASK_OFFSET);
        // Eight-bit pixels with no masks but a color count are palette indices; without this case
        // the all-zero masks would go to the format lookup.
        if (bpp == 8 && !(masks.red | masks.green | masks.blue | masks.alpha) && hdr->colorsUsed) {
            hdr->format = GR_FORMAT_P8;
        } else {
            hdr->format = ImgFmtFindByMasks(masks, false);
            if (hdr->format == GR_FORMATS)
                return refuse("no format with these bit fields");
            // The decoder can drop bytes of a stored pixel but has none to add, so the format
            // found may be narrower than the pixels, never wider.
            if (ImgFmtGetBitsPerPixel(hdr->format) > bpp)
                return refuse("bit fields wider than the pixels");
        }
    } else {
        // Without masks the depth alone decides. A 32-bit file becomes RGB 888 too, and the
        // decoder then drops the fourth byte of each pixel.
        hdr->format = bpp == 8 ? GR_FORMAT_P8 : bpp == 16 ? GR_FORMAT_RGB555 : GR_FORMAT_RGB888;
    }

    bool paletted = hdr->format == GR_FORMAT_P8;
    if (paletted) {
        // The palette starts after the headers and any masks that follow them. A color count of 0
        // passes with any gap, because the decoder derives the number of entries from the gap and
        // not from this field.
        u64 headers = (u64)BMP_FILE_HEADER_BYTES + info + hdr->maskBytes;
        if (info < BMP_INFO_HEADER_BYTES || hdr->offset < headers ||
            hdr->offset - headers < (u64)hdr->colorsUsed * 4)
            return refuse("no room for the palette");
    }

    // Stored rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and are
    // stored as 16. The decoder steps by this value.
    hdr->stride = ((u64)bpp * width / 8 + 3) & ~(u64)3;
    u64 rawBytes = hdr->stride * height;
    if ((u64)hdr->offset + hdr->imageSize > bytes)
        return refuse("image size runs past the end");
    // RLE8 is left out because its length does not follow from the dims; the RLE8 decoder copes
    // with data that ends early.
    if (hdr->compression != BMP_COMPRESSION_RLE8) {
        // Raw rows are read whatever the image size field says.
        if (bytes - hdr->offset < rawBytes || (hdr->imageSize && hdr->imageSize < rawBytes))
            return refuse("pixel data too short");
    }
    if (!ImgMemCanAlloc(hdr->format, hdr->dims, 0, paletted))
        return refuse("image too large");
    return true;
}

// ---------------------------------------------------------------------------
// RLE8 decoding

// Decoder position: x in the row, y counting rows from the last image row
// (the first one stored).
struct Rle8Pos {
    // Lies in 0 .. dims.x.
    u32 x;
    u32 y;
};

// Pixel commands stay inside the current row: what runs past its end is
// dropped (writers pad odd widths so), and only an end-of-line marker, a
// delta or the end of the bitmap moves on to the next row.
struct Rle8Decoder {
    u8 *dest;
    ImgDims dims;
    Rle8Pos pos; // pos.x may stand at dims.x: the row is full
    const u8 *source;
    const u8 *end;

    // Past the end this yields 0 for ever. The decode loop reads the pair 0, 0 as an end of line,
    // so truncated data fills the remaining rows one after another and the loop still terminates.
    u32 Next() { return source < end ? *source++ : 0; }
    bool Done() const { return pos.y >= dims.y; }
    // Flips the stored order to top-down: with 3 rows, y 0 is image row 2. Must not be called once
    // Done() holds, as the subtraction would wrap.
    u8 *Row() { return dest + (size_t)(dims.y - 1 - pos.y) * dims.x; }

    void Run(u32 count, u8 value) {
        if (Done())
            return;
        u32 n = dims.x - pos.x;
        if (count < n)
            n = count;
        memset(Row() + pos.x, value, n);
        pos.x += n;
    }

    // Reads `count` bytes and keeps those that fit in the row.
    void Literal(u32 count) {
        // Bytes that find no room are still read, otherwise the next command would be taken from
        // the middle of this block.
        u8 *row = Done() ? nullptr : Row();
        for (u32 i = 0; i < count; ++i) {
            u8 value = (u8)Next();
            if (row && pos.x < dims.x)
                row[pos.x++] = value;
        }
    }

    // Fills every pixel from the position up to column x of row y (in the
    // order the rows are stored) and stands there; stops at the image's end.
    void FillTo(u32 x, u64 y, u8 value) {
        // Example with 4 columns: from x 2, y 0 a call for x 3, y 2 fills columns 2 and 3 of row
        // 0, all of row 1 and columns 0 to 2 of row 2, then stands at x 3, y 2. A target row past
        // the image ends the loop through Done(), and a target already reached writes nothing.
        while (!Done() && (pos.y < y || pos.x < x)) {
            u32 stop = pos.y < y ? dims.x : x;
            memset(Row() + pos.x, value, stop - pos.x);
            pos.x = stop;
            if (pos.y < y) {
                pos.x = 0;
                ++pos.y;
            }
        }
    }
};

// ---------------------------------------------------------------------------
// RLE8 encoding

struct Rle8Out {
    u8 *dest;
    u32 count;
    u32 capacity;
    bool overflow;

    void Put(u32 a, u32 b) {
        if (capacity - count < 2) {
            overflow = true;
            return;
        }
        dest[count++] = (u8)a;
        dest[count++] = (u8)b;
    }

    void PutLiterals(const u8 *bytes, u32 n) {
        if (n >= 3) {
            // Escape, count, the bytes, and a pad byte after an odd count: 3 literals take 6
            // bytes, and so do 4. The room is checked for the whole block, so no block is cut in
            // half.
            u32 total = 2 + n + (n & 1);
            if (capacity - count < total) {
                overflow = true;
                return;
            }
            dest[count++] = 0;
            dest[count++] = (u8)n;
            memcpy(dest + count, bytes, n);
            count += n;
            // The decoder skips one byte after an odd literal count, so this byte has to be there.
            if (n & 1)
                dest[count++] = 0;
            return;
        }
        // One or two literals would read as an escape: write them as runs of 1.
        for (u32 i = 0; i < n; ++i)
            Put(1, bytes[i]);
    }
};

} // namespace

// ---------------------------------------------------------------------------
// BMP

u32 ImgBmpProbe(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels) {
    // On a refusal the outputs are left untouched; they are set only after the whole header has
    // passed.
    BmpHeader hdr;
    if (!BmpParse((const u8 *)data, bytes, &hdr, false))
        return 0;
    *format = hdr.format;
    *dims = hdr.dims;
    *levels = 1;
    return 1;
}

// Reads byte pairs: a non-zero first byte is a run length, a zero one introduces an escape. With
// dims 4 x 2 the bytes 3 7, 0 0, 4 9, 0 1 give the bottom row 7 7 7 255 and the top row 9 9 9 9:
// the end of line fills the open column, and the end of bitmap finds its row full and only steps
// past it.
void ImgBmpDecodeRle8(u8 *dest, u32 destBpp, const ImgDims &dims, const u8 *source, u32 sourceBytes,
                      u32 sourceBpp) {
    ASSERT(sourceBpp == 1);
    ASSERT(destBpp == 1);
    Rle8Decoder dec = {dest, dims, {0, 0}, source, source + sourceBytes};
    while (!dec.Done()) {
        u32 count = dec.Next();
        u32 value = dec.Next();
        if (count) {
            dec.Run(count, (u8)value);
            continue;
        }
        switch (value) {
        case 0: // end of line
            // Pixels left open by an end marker get 255, while those a delta jumps over get 0.
            // Both go through FillTo, which leaves no gap behind the position.
            dec.FillTo(0, (u64)dec.pos.y + 1, BMP_RLE_FILL);
            break;
        case 1: // end of bitmap
            dec.FillTo(0, dims.y, BMP_RLE_FILL);
            return;
        case 2: { // delta: right and up, within the row
            u32 dx = dec.Next();
            u32 dy = dec.Next();
            // Clamped to the row's end, since FillTo uses the column as a fill limit and would
            // otherwise write beyond the row.
            u32 x = dec.pos.x + dx < dims.x ? dec.pos.x + dx : dims.x;
            dec.FillTo(x, (u64)dec.pos.y + dy, 0);
            break;
        }
        default:
            dec.Literal(value);
            // Literal blocks are padded to an even length. The pad byte is not a pixel and must be
            // skipped before the next pair is read.
            if (value & 1)
                dec.Next();
            break;
        }
    }
}

u32 ImgBmpDecode(const void *data, u32 bytes, u32 format, const ImgDims &dims, u32 levels, void *const *levelBits,
                 u32 *palette) {
    ASSERT(levels == 1);
    const u8 *file = (const u8 *)data;
    // Filled by the parse inside the ASSERT below and used by everything after it, so that
    // argument has to be evaluated.
    BmpHeader hdr;
    // The caller probed the data: a refusal here is a caller's error.
    ASSERT(BmpParse(file, bytes, &hdr, true));
    ASSERT(hdr.format == format && hdr.dims.x == dims.x && hdr.dims.y == dims.y);

    if (palette) {
        u64 first = (u64)BMP_FILE_HEADER_BYTES + hdr.infoBytes + hdr.maskBytes;
        // Entries are counted from the gap before the pixel data: an offset of 118 with a 40-byte
        // header gives (118 - 54) / 4 = 16. The other 240 become opaque black, so the caller gets
        // 256 defined entries.
        u64 entries = hdr.offset > first ? (hdr.offset - first) / 4 : 0;
        if (entries > BMP_PALETTE_ENTRIES)
            entries = BMP_PALETTE_ENTRIES;
        const u8 *bgr = file + first;
        // The stored order is blue, green, red and a fourth byte, which is ignored; alpha is
        // forced to 255.
        for (u32 i = 0; i < entries; ++i, bgr += 4)
            palette[i] = 0xFF000000u | (u32)bgr[2] << 16 | (u32)bgr[1] << 8 | bgr[0];
        for (u32 i = entries; i < BMP_PALETTE_ENTRIES; ++i)
            palette[i] = 0xFF000000u;
    }

    u8 *level = (u8 *)levelBits[0];
    u32 destBpp = ImgFmtGetBitsPerPixel(format) / 8;
    if (hdr.compression == BMP_COMPRESSION_RLE8) {
        ImgBmpDecodeRle8(level, destBpp, dims, file + hdr.offset, bytes - hdr.offset, hdr.bitsPerPixel / 8);
        return 0;
    }

    u32 sourceBpp = hdr.bitsPerPixel / 8;
    if (!((u64)bytes - hdr.offset >= dims.y * hdr.stride))
        AssertFail("bytes - fileHeader.offsetBits >= dims.y * MathNextMultiplePow2(sourceBpp, RGB_ALIGNMENT)",
                   __FILE__, __LINE__);
    ASSERT(destBpp <= sourceBpp);
    size_t destPitch = (size_t)dims.x * destBpp;
    const u8 *source = file + hdr.offset;
    // The source walks forward by the padded stride while the destination climbs from the last
    // row, and only destPitch bytes are written, so row padding never reaches the level.
    for (u32 y = 0; y < dims.y; ++y, source += hdr.stride) {
        u8 *dest = level + (size_t)(dims.y - 1 - y) * destPitch;
        if (destBpp == sourceBpp) {
            memcpy(dest, source, destPitch);
            continue;
        }
        // Narrower formats keep the low bytes of each stored pixel (a 32-bit
        // file read as RGB 888 keeps blue, green and red).
        for (u32 x = 0; x < dims.x; ++x)
            memcpy(dest + (size_t)x * destBpp, source + (size_t)x * sourceBpp, destBpp);
    }
    return 0;
}

// Encodes each row by itself; no run or literal block crosses a row. The row 5 5 5 5 5 1 2 3
// becomes the run 5 5, the literals 0 3 1 2 3 with a pad 0, and an end marker: 10 bytes.
u32 ImgBmpEncodeRle8(u8 *dest, u32 capacity, const u8 *source, const ImgDims &dims) {
    Rle8Out out = {dest, 0, capacity, false};
    for (u32 y = dims.y; y-- > 0 && !out.overflow;) {
        const u8 *row = source + (size_t)y * dims.x;
        u32 literalStart = 0;
        u32 literals = 0;
        u32 x = 0;
        while (x < dims.x) {
            u32 run = 1;
            while (run < BMP_RLE_MAX_RUN && x + run < dims.x && row[x + run] == row[x])
                ++run;
            if (run >= BMP_RLE_MIN_RUN) {
                // Pending literals come before the run in the row, so they must be written first.
                out.PutLiterals(row + literalStart, literals);
                literals = 0;
                out.Put(run, row[x]);
                x += run;
                continue;
            }
            // `literalStart` has a meaning only while `literals` is not 0. A run too short to
            // encode adds one pixel here, and the scan starts again at the next.
            if (!literals)
                literalStart = x;
            ++x;
            if (++literals == BMP_RLE_MAX_LITERALS) {
                out.PutLiterals(row + literalStart, literals);
                literals = 0;
            }
        }
        out.PutLiterals(row + literalStart, literals);
        out.Put(0, y ? 0 : 1); // end of line, or end of bitmap after the last row
    }
    return out.overflow ? 0 : out.count;
}

u32 ImgBmpWrite(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels, u32 rle,
                CArray<u8> *buffer) {
    if (levels != 1 || format >= GR_FORMATS)
        return 0;
    u32 cls = ImgFmtClassify(format);
    if (!(cls & (IMG_FMT_PACKED_COLOR | IMG_FMT_PALETTED)))
        return 0;
    // Packed colors with alpha are refused: the header written below has room for red, green and
    // blue masks only.
    if ((cls & IMG_FMT_PACKED_COLOR) && (cls & IMG_FMT_ALPHA))
        return 0;
    ASSERT(buffer);
    if (!dims.x || !dims.y)
        return 0;
    u32 bpp = ImgFmtGetBitsPerPixel(format);
    bool paletted = (cls & IMG_FMT_PALETTED) != 0;
    if (paletted)
        ASSERT(palette);
    // RGB 888 and RGB 555 are what BmpParse assumes without masks. Other packed formats need them,
    // or RGB 565 would be read back as RGB 555.
    bool bitFields = (cls & IMG_FMT_PACKED_COLOR) && format != GR_FORMAT_RGB888 && format != GR_FORMAT_RGB555;
    bool useRle = rle && bpp == 8 && !bitFields;

    // For P 8 this is 14 + 40 + 1024 = 1078. Raw pixels start at the next multiple of 4, 1080,
    // while RLE8 data starts at 1078 itself.
    u32 headerEnd = BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES + (bitFields ? BMP_MASK_BYTES : 0) +
                    (paletted ? BMP_PALETTE_BYTES : 0);
    u32 rawOffset = (headerEnd + 3) & ~3u;
    u64 stride = ((u64)bpp * dims.x / 8 + 3) & ~(u64)3;
    u64 rawFileBytes = rawOffset + stride * dims.y;
    // Dims above 0x7FFFFFFF would read back as negative. Refusing them also keeps a 64-bit file
    // size that wrapped at 32 bits per pixel from being accepted.
    if (rawFileBytes >= FILE_BYTES_LIMIT || dims.x > 0x7FFFFFFF || dims.y > 0x7FFFFFFF)
        return 0;

    ArraySetCount(*buffer, (u32)rawFileBytes);
    u8 *file = buffer->m_data;
    memset(file, 0, headerEnd);
    WriteU16(file, BMP_SIGNATURE);
    WriteU32(file + 14, BMP_INFO_HEADER_BYTES);
    WriteU32(file + 18, dims.x);
    WriteU32(file + 22, dims.y);
    WriteU16(file + 26, 1);
    WriteU16(file + 28, bpp);
    u8 *tail = file + BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES;
    if (bitFields) {
        ImgFmtMasks masks;
        ImgFmtGetMasks(masks, format);
        WriteU32(tail, masks.red);
        WriteU32(tail + 4, masks.green);
        WriteU32(tail + 8, masks.blue);
        tail += BMP_MASK_BYTES;
    }
    if (paletted) {
        WriteU32(file + 46, BMP_PALETTE_ENTRIES);
        WriteU32(file + 50, BMP_PALETTE_ENTRIES);
        for (u32 i = 0; i < BMP_PALETTE_ENTRIES; ++i, tail += 4) {
            tail[0] = (u8)palette[i];
            tail[1] = (u8)(palette[i] >> 8);
            tail[2] = (u8)(palette[i] >> 16);
            tail[3] = 0;
        }
    }

    const u8 *level = (const u8 *)levelBits[0];
    u32 compression = bitFields ? BMP_COMPRESSION_BITFIELDS : BMP_COMPRESSION_RAW;
    u32 offset = rawOffset;
    u32 fileBytes = (u32)rawFileBytes;
    if (useRle) {
        // Only an encoding smaller than the raw file is kept.
        u32 capacity = (u32)rawFileBytes - headerEnd - 1;
        // The limit is one byte less than the raw file. For an 8 x 1 image the raw file has 1088
        // bytes, which leaves 1088 - 1078 - 1 = 9: eight equal pixels encode to 4 bytes and are
        // kept, a 10-byte encoding returns 0.
        u32 encoded = ImgBmpEncodeRle8(file + headerEnd, capacity, level, dims);
        if (encoded) {
            compression = BMP_COMPRESSION_RLE8;
            offset = headerEnd;
            fileBytes = headerEnd + encoded;
        }
    }
    // Also the way back after an encoding that did not fit; the rows overwrite what it left in the
    // pixel area.
    if (compression != BMP_COMPRESSION_RLE8) {
        size_t pitch = (size_t)dims.x * bpp / 8;
        u8 *row = file + rawOffset;
        for (u32 y = dims.y; y-- > 0; row += stride) {
            memcpy(row, level + y * pitch, pitch);
            memset(row + pitch, 0, stride - pitch);
        }
    }
    // Sizes, offset and compression are written last because they depend on which encoding was
    // kept. The reader compares the first of them with the length of the data.
    WriteU32(file + 2, fileBytes);
    WriteU32(file + 10, offset);
    WriteU32(file + 30, compression);
    WriteU32(file + 34, fileBytes - offset);
    ArraySetCountExact(*buffer, fileBytes);
    return 1;
}

void **ImgBmpLoad(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels, u32 **palette) {
    return ImgFileLoad(ImgBmpProbe, ImgBmpDecode, data, bytes, format, dims, levels, palette);
}

// ---------------------------------------------------------------------------
// DCX

namespace {

// Only the first `count` offsets are set. They ascend strictly, so each page before the last has a
// length above 0.
struct DcxPages {
    u32 count;
    u32 offsets[DCX_MAX_PAGES];
};

// Reads the offset list: it ends at a 0, after 1024 offsets or at the end of
// the file. False when the offsets are not strictly ascending.
bool DcxReadOffsets(const u8 *file, u32 bytes, DcxPages *pages) {
    pages->count = 0;
    // The next entry must lie wholly inside the file; the sum is 64-bit.
    while (pages->count < DCX_MAX_PAGES && 4 + 4 * (u64)pages->count + 4 <= bytes) {
        u32 offset = ReadU32(file + 4 + 4 * pages->count);
        if (!offset)
            break;
        if (pages->count && offset <= pages->offsets[pages->count - 1])
            return false;
        pages->offsets[pages->count++] = offset;
    }
    return true;
}

// A page has no stored length: it runs to the next offset, the last one to the end of the file.
u32 DcxPageEnd(const DcxPages &pages, u32 k, u32 bytes) {
    return k + 1 < pages.count ? pages.offsets[k + 1] : bytes;
}

u32 DcxRefuse(const char *reason) {
    LogMsg(2, "DCX file refused: %s", reason);
    return 0;
}

} // namespace

u32 ImgDcxProbe(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels) {
    const u8 *file = (const u8 *)data;
    if (!file || bytes < 12 || ReadU32(file) != DCX_SIGNATURE)
        return 0;
    DcxPages pages;
    if (!DcxReadOffsets(file, bytes, &pages))
        return DcxRefuse("page offsets not ascending");
    if (!pages.count)
        return DcxRefuse("no pages");
    u32 listEnd = 4 + 4 * pages.count;
    u32 fmt = GR_FORMATS;
    ImgDims size = {0, 0};
    // Ascending offsets: the first and the last bound them all.
    if (pages.offsets[0] < listEnd || pages.offsets[pages.count - 1] >= bytes)
        return DcxRefuse("page outside the file");
    // Page k must have the first page's format and its dims halved k times: after a 64 x 16 page
    // 0, page 5 has to be 2 x 1.
    for (u32 k = 0; k < pages.count; ++k) {
        u32 start = pages.offsets[k];
        u32 pageFormat, pageLevels;
        ImgDims pageDims;
        if (!ImgPcxProbe(file + start, DcxPageEnd(pages, k, bytes) - start, &pageFormat, &pageDims, &pageLevels) ||
            pageLevels != 1)
            return DcxRefuse("page is not a PCX image");
        if (!k) {
            fmt = pageFormat;
            size = pageDims;
        } else if (pageFormat != fmt || pageDims.x != LevelExtent(size.x, k) || pageDims.y != LevelExtent(size.y, k)) {
            return DcxRefuse("page format or dims do not follow the first page");
        }
    }
    if (!ImgMemCanAlloc(fmt, size, 0, fmt == GR_FORMAT_P8))
        return DcxRefuse("image too large");
    // Pages beyond the image's full chain have no level to go to.
    u32 chain = ImgCalcLevelCount(size);
    *format = fmt;
    *dims = size;
    *levels = pages.count < chain ? pages.count : chain;
    return 1;
}

u32 ImgDcxDecode(const void *data, u32 bytes, u32 format, const ImgDims &dims, u32 levels, void *const *levelBits,
                 u32 *palette) {
    const u8 *file = (const u8 *)data;
    DcxPages pages;
    ASSERT(DcxReadOffsets(file, bytes, &pages));
    ASSERT(levels && levels <= pages.count);
    for (u32 k = 0; k < levels; ++k) {
        u32 start = pages.offsets[k];
        // Derived from the dims of level 0 by the rule the probe checked the pages against, so no
        // page header is consulted here.
        ImgDims pageDims = {LevelExtent(dims.x, k), LevelExtent(dims.y, k)};
        ImgPcxDecode(file + start, DcxPageEnd(pages, k, bytes) - start, format, pageDims, 1, levelBits + k, palette);
    }
    return 1;
}

u32 ImgDcxWrite(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                CArray<u8> *buffer) {
    if (levels < 1 || levels > DCX_MAX_PAGES)
        return 0;
    ASSERT(buffer);
    // The list ends with a 0 unless it is full: 3 levels take 4 + 12 + 4 = 20 bytes and page 0
    // starts at 20, while 1024 levels take 4100 bytes with no 0.
    u32 listBytes = 4 + 4 * levels + (levels < DCX_MAX_PAGES ? 4 : 0);
    ArraySetCount(*buffer, listBytes);
    memset(buffer->m_data, 0, listBytes);
    WriteU32(buffer->m_data, DCX_SIGNATURE);
    CArray<u8> page;
    for (u32 k = 0; k < levels; ++k) {
        ImgDims pageDims = {LevelExtent(dims.x, k), LevelExtent(dims.y, k)};
        if (!ImgPcxWrite(levelBits + k, palette, format, pageDims, 1, &page))
            return 0;
        // The page will be appended at the current end, so its offset is taken before the append.
        // `m_data` is fetched anew on each pass because growing the array may move it.
        u32 offset = buffer->m_count;
        if ((u64)offset + page.m_count >= FILE_BYTES_LIMIT)
            return 0;
        WriteU32(buffer->m_data + 4 + 4 * k, offset);
        ArrayAddRange(*buffer, page.m_data, page.m_count);
    }
    return 1;
}

void **ImgDcxLoad(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels, u32 **palette) {
    return ImgFileLoad(ImgDcxProbe, ImgDcxDecode, data, bytes, format, dims, levels, palette);
}

u64 ImgCalcLevelsSize(u32 bitsPerPixel, const ImgDims &blockDims, const ImgDims &dims, u32 n) {
    u64 total = 0;
    for (u32 level = 0; level < n; ++level) {
        u64 size = ImgCalcLevelSize64(bitsPerPixel, blockDims, dims, level);
        // Compared before adding, since a wrapped sum would look small. Levels past 1 x 1 still
        // count as 1 x 1, so `n` may exceed the chain.
        if (size > UINT64_MAX - total)
            return UINT64_MAX;
        total += size;
    }
    return total;
}
