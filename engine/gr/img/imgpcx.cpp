// PCX reader and writer, and the shared probe-then-decode loader of the
// image file readers.
#include "engine/gr/img/imgpcx.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgmem.h"

namespace {

constexpr u8 MANUFACTURER = 10;
constexpr u8 VERSION_WRITTEN = 5;
constexpr u8 ENCODING_RLE = 1;
constexpr u8 BITS_PER_PLANE = 8;
// With one plane this header word alone decides between P 8 (colour) and L 8 (grey); with three
// planes the probe accepts either value.
constexpr u16 PALINFO_COLOR = 1;
constexpr u16 PALINFO_GREY = 2;
constexpr u16 RESOLUTION = 72;
// A byte with both top bits set is a run count in its low six bits.
constexpr u8 RUN_FLAG = 0xC0;
// The count has six bits, so 0x3F is the longest run one pair of bytes can hold; a longer stretch
// of equal bytes takes several pairs.
constexpr u32 RUN_MAX = 63;

// Byte offsets into the 128-byte header. Extents, resolutions, bytes per line and palette info are
// 16-bit little-endian words; the 16-entry palette takes the 48 bytes from 16 up to the reserved
// byte at 64.
enum : u32 {
    OFS_MANUFACTURER = 0,
    OFS_VERSION = 1,
    OFS_ENCODING = 2,
    OFS_BITS = 3,
    OFS_XMIN = 4,
    OFS_YMIN = 6,
    OFS_XMAX = 8,
    OFS_YMAX = 10,
    OFS_HRES = 12,
    OFS_VRES = 14,
    OFS_PALETTE16 = 16,
    OFS_RESERVED = 64,
    OFS_PLANES = 65,
    OFS_BYTES_PER_LINE = 66,
    OFS_PALETTE_INFO = 68,
};

// Built from single bytes, so neither the alignment of p nor the byte order of the machine
// matters: 0x34 0x12 reads as 0x1234.
u16 ReadU16(const u8 *p) {
    return (u16)(p[0] | (p[1] << 8));
}

void WriteU16(u8 *p, u32 value) {
    p[0] = (u8)value;
    p[1] = (u8)(value >> 8);
}

u32 Refuse(const char *reason) {
    LogMsg(2, "PCX file refused: %s", reason);
    return 0;
}

// Fewest encoded bytes that can produce one plane line of `count` bytes: runs
// of 63 in two bytes each, a last single byte as one literal.
u64 MinLineBytes(u32 count) {
    // A pair of bytes yields at most 63 pixels, which makes this a true lower bound: 63 pixels
    // need 2 bytes, 64 need 3 and 65 need 4.
    u32 rest = count % RUN_MAX;
    return 2ull * (count / RUN_MAX) + (rest == 0 ? 0 : rest == 1 ? 1 : 2);
}

// Decodes one plane line into every `step`-th byte of `dest`. A run is cut at
// the line's end; reading past `end` yields 0.
const u8 *DecodeLine(u8 *dest, u32 step, u32 count, const u8 *source, const u8 *end) {
    u32 x = 0;
    // A byte of exactly 0xC0 is a run of 0: its value byte is consumed and x stays put. The loop
    // still ends, because once the source is used up each turn reads a plain 0 with a run of 1,
    // which fills the rest of the line.
    while (x < count) {
        u8 b = source < end ? *source++ : 0;
        u32 run = 1;
        if ((b & RUN_FLAG) == RUN_FLAG) {
            run = b & ~RUN_FLAG;
            b = source < end ? *source++ : 0;
            // x is below count here, so the subtraction cannot wrap. The surplus of a long run is
            // dropped, not carried into the next line.
            if (run > count - x)
                run = count - x;
        }
        for (u32 n = 0; n < run; ++n, ++x)
            dest[x * step] = b;
    }
    return source;
}

// Encodes one plane line read from every `step`-th byte of `source`.
u8 *EncodeLine(u8 *out, const u8 *source, u32 step, u32 count) {
    // There is no bounds check on the output: the caller must have room for two bytes per pixel
    // byte, the most a line can cost.
    u32 x = 0;
    while (x < count) {
        u8 value = source[x * step];
        u32 run = 1;
        while (run < RUN_MAX && x + run < count && source[(x + run) * step] == value)
            ++run;
        // A lone value of 0xC0 or more needs a run of one, or DecodeLine would take it for a
        // count: 0xC5 becomes 0xC1 0xC5, while 0x41 stays a single byte. A stretch of 100 equal
        // bytes v becomes 0xFF v 0xE5 v (63 + 37).
        if (run > 1 || value >= RUN_FLAG)
            *out++ = (u8)(RUN_FLAG | run);
        *out++ = value;
        x += run;
    }
    return out;
}

} // namespace

void **ImgFileLoad(ImgFileProbeFunc probe, ImgFileDecodeFunc decode, const void *data, u32 bytes, u32 *format,
                   ImgDims *dims, u32 *levels, u32 **palette) {
    // Results are gathered in locals and handed out at the end, so each out pointer may be null,
    // and a refusal reports GR_FORMATS, empty dims, 0 levels and a null palette whatever the probe
    // wrote before it gave up.
    u32 fmt = GR_FORMATS;
    ImgDims size = {0, 0};
    u32 count = 0;
    void **bits = nullptr;
    u32 *pal = nullptr;
    if (data && probe(data, bytes, &fmt, &size, &count)) {
        bool paletted = (ImgFmtClassify(fmt) & IMG_FMT_PALETTED) != 0;
        // A probe that says yes has checked all of this.
        ASSERT(count && count <= ImgCalcLevelCount(size));
        ASSERT(ImgMemCanAlloc(fmt, size, 0, paletted));
        bits = ImgMemAlloc(fmt, size, 0, paletted ? &pal : nullptr);
        // pal is still null for formats without a palette, so a decoder must test it before
        // writing entries.
        decode(data, bytes, fmt, size, count, bits, pal);
    } else {
        fmt = GR_FORMATS;
        size = {0, 0};
        count = 0;
    }
    if (format)
        *format = fmt;
    if (dims)
        *dims = size;
    if (levels)
        *levels = count;
    if (palette)
        *palette = pal;
    return bits;
}

u32 ImgPcxProbe(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels) {
    const u8 *file = (const u8 *)data;
    // Files of other kinds are passed over without a word; a file that looks
    // like a PCX but is broken is logged.
    if (!data || bytes < PCX_HEADER_BYTES || file[OFS_MANUFACTURER] != MANUFACTURER ||
        file[OFS_ENCODING] != ENCODING_RLE || file[OFS_BITS] != BITS_PER_PLANE)
        return 0;
    if (file[OFS_VERSION] <= 4)
        return Refuse("unsupported version");
    u32 xMin = ReadU16(file + OFS_XMIN), yMin = ReadU16(file + OFS_YMIN);
    u32 xMax = ReadU16(file + OFS_XMAX), yMax = ReadU16(file + OFS_YMAX);
    if (xMax < xMin || yMax < yMin)
        return Refuse("bad extent");
    u32 planes = file[OFS_PLANES];
    u32 paletteInfo = ReadU16(file + OFS_PALETTE_INFO);
    if (file[OFS_RESERVED] != 0 || (planes != 1 && planes != 3) ||
        (paletteInfo != PALINFO_COLOR && paletteInfo != PALINFO_GREY))
        return Refuse("bad reserved byte, plane count or palette info");
    // The extent includes both ends: 0..639 is 640 pixels. In 32 bits, 0..65535 gives 65536 and
    // not 0, so the size check below still catches it.
    ImgDims size = {xMax - xMin + 1, yMax - yMin + 1};
    // The decoder writes each line straight into the image row, one byte per pixel and plane, so
    // padding at the end of a line would have nowhere to go.
    if (ReadU16(file + OFS_BYTES_PER_LINE) != size.x)
        return Refuse("bytes per line differ from the width");
    if (size.x > IMG_FILE_MAX_DIM || size.y > IMG_FILE_MAX_DIM)
        return Refuse("dims too large");
    u32 fmt = planes == 3 ? GR_FORMAT_RGB888 : paletteInfo == PALINFO_COLOR ? GR_FORMAT_P8 : GR_FORMAT_L8;
    u64 footer = fmt == GR_FORMAT_P8 ? PCX_FOOTER_BYTES : 0;
    // This must come before the footer and data checks: it proves that the footer lies behind the
    // header and that the subtraction further down cannot wrap. Each plane line takes at least one
    // byte.
    if ((u64)bytes < PCX_HEADER_BYTES + footer + (u64)planes * size.y)
        return Refuse("file too short");
    if (footer && file[bytes - PCX_FOOTER_BYTES] != PCX_SIGNATURE2)
        return Refuse("no palette footer");
    // Every plane line is encoded on its own, so the data must hold at least
    // the shortest encoding of all of them; a short file cannot ask for a huge
    // image.
    if (bytes - PCX_HEADER_BYTES - footer < (u64)planes * size.y * MinLineBytes(size.x))
        return Refuse("pixel data too short for the dims");
    if (!ImgMemCanAlloc(fmt, size, 0, fmt == GR_FORMAT_P8))
        return Refuse("image too large");
    *format = fmt;
    *dims = size;
    *levels = 1;
    return 1;
}

u32 ImgPcxDecode(const void *data, u32 bytes, u32 format, const ImgDims &dims, u32 levels, void *const *levelBits,
                 u32 *palette) {
    ASSERT(levels == 1);
    const u8 *file = (const u8 *)data;
    const u8 *end = file + bytes;
    u32 planes = file[OFS_PLANES];
    u32 bytesPerLine = ReadU16(file + OFS_BYTES_PER_LINE);
    ASSERT(bytesPerLine == dims.x);
    bool paletted = (ImgFmtClassify(format) & IMG_FMT_PALETTED) != 0;
    if (paletted) {
        const u8 *footer = file + bytes - PCX_FOOTER_BYTES;
        if (!(footer[0] == PCX_SIGNATURE2))
            AssertFail("footer.signature2 == SIGNATURE2", __FILE__, __LINE__);
        // Pixel data stops where the footer starts, so lines that are too short decode to zeros
        // and not to palette bytes.
        end = footer;
        if (palette) {
            const u8 *rgb = footer + 1;
            for (u32 i = 0; i < 256; ++i, rgb += 3)
                palette[i] = 0xFF000000u | (u32)rgb[0] << 16 | (u32)rgb[1] << 8 | rgb[2];
        }
    }
    u32 pixelBytes = ImgFmtGetBitsPerPixel(format) / 8;
    ASSERT(pixelBytes == planes);
    u8 *row = (u8 *)levelBits[0];
    const u8 *source = file + PCX_HEADER_BYTES;
    // Encoded lines have no index: each one starts where the one before it stopped, so they must
    // be decoded strictly in file order, with source carried along.
    for (u32 y = 0; y < dims.y; ++y, row += (size_t)dims.x * pixelBytes) {
        if (planes == 1) {
            source = DecodeLine(row, 1, dims.x, source, end);
            continue;
        }
        // Red, green and blue planes go to bytes 2, 1 and 0.
        for (u32 p = 0; p < 3; ++p)
            source = DecodeLine(row + 2 - p, 3, dims.x, source, end);
    }
    return 1;
}

u32 ImgPcxWrite(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                CArray<u8> *buffer) {
    if (levels != 1)
        return 0;
    if (format != GR_FORMAT_RGB888 && format != GR_FORMAT_L8 && format != GR_FORMAT_P8)
        return 0;
    ASSERT(buffer);
    if (!dims.x || !dims.y || dims.x > 0x10000 || dims.y > 0x10000)
        return 0;
    u32 pixelBytes = ImgFmtGetBitsPerPixel(format) / 8;
    bool eightBit = pixelBytes == 1;
    if (format == GR_FORMAT_P8)
        ASSERT(palette);
    // Worst case of EncodeLine, two bytes for each pixel byte, plus header and footer; a 10 x 10
    // RGB 888 image reserves 128 + 600 bytes. The encoder relies on this room.
    u64 reserve = PCX_HEADER_BYTES + 2ull * dims.x * dims.y * pixelBytes + (eightBit ? PCX_FOOTER_BYTES : 0);
    if (reserve >= 0x7FFFFFFF)
        return 0;
    ArraySetCount(*buffer, (u32)reserve);
    u8 *file = buffer->m_data;
    memset(file, 0, PCX_HEADER_BYTES);
    file[OFS_MANUFACTURER] = MANUFACTURER;
    file[OFS_VERSION] = VERSION_WRITTEN;
    file[OFS_ENCODING] = ENCODING_RLE;
    file[OFS_BITS] = BITS_PER_PLANE;
    // The minima stay 0 from the memset, so the inclusive maxima are one less than the dims.
    WriteU16(file + OFS_XMAX, dims.x - 1);
    WriteU16(file + OFS_YMAX, dims.y - 1);
    WriteU16(file + OFS_HRES, RESOLUTION);
    WriteU16(file + OFS_VRES, RESOLUTION);
    file[OFS_PLANES] = (u8)pixelBytes;
    WriteU16(file + OFS_BYTES_PER_LINE, dims.x);
    WriteU16(file + OFS_PALETTE_INFO, format == GR_FORMAT_L8 ? PALINFO_GREY : PALINFO_COLOR);

    u8 *out = file + PCX_HEADER_BYTES;
    const u8 *row = (const u8 *)levelBits[0];
    for (u32 y = 0; y < dims.y; ++y, row += (size_t)dims.x * pixelBytes) {
        if (eightBit) {
            out = EncodeLine(out, row, 1, dims.x);
            continue;
        }
        for (u32 p = 0; p < 3; ++p)
            out = EncodeLine(out, row + 2 - p, 3, dims.x);
    }
    // L 8 files get a footer as well, filled with the grey ramp in which entry i is (i, i, i).
    if (eightBit) {
        u8 *footer = out;
        *out++ = PCX_SIGNATURE2;
        for (u32 i = 0; i < 256; ++i) {
            u32 argb = format == GR_FORMAT_P8 ? palette[i] : 0xFF000000u | i << 16 | i << 8 | i;
            *out++ = (u8)(argb >> 16);
            *out++ = (u8)(argb >> 8);
            *out++ = (u8)argb;
        }
        // The header palette repeats the last 16 entries: skip the signature byte and 240 entries
        // of 3 bytes, then copy 16 * 3 = 48 bytes.
        memcpy(file + OFS_PALETTE16, footer + 1 + 240 * 3, 48);
    }
    // Cuts the worst-case reservation down to the bytes written. The pointers into the buffer are
    // not used after this.
    ArraySetCountExact(*buffer, (u32)(out - file));
    return 1;
}

void **ImgPcxLoad(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels, u32 **palette) {
    return ImgFileLoad(ImgPcxProbe, ImgPcxDecode, data, bytes, format, dims, levels, palette);
}
