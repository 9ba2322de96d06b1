// PSD reader and writer, and the headerless raw writer.
#include "engine/gr/img/imgpsd.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/gr/img/imgmem.h"

namespace {

constexpr u16 PSD_VERSION = 1;
constexpr u16 PSD_DEPTH = 8;
constexpr u16 PSD_MODE_GREY = 1;
constexpr u16 PSD_MODE_INDEXED = 2;
constexpr u16 PSD_MODE_RGB = 3;
constexpr u32 PSD_INDEXED_COLOR_BYTES = 0x300;
constexpr u32 PSD_HEADER_BYTES = 26;
constexpr u32 PSD_MAX_READ_CHANNELS = 4;
// Both the run and the literal formula would give 129 for this header, so UnpackRow has to test
// for it before either.
constexpr u32 PSD_PACKET_NOOP = 128; // the packed-bits header that stands for nothing
constexpr u64 FILE_BYTES_LIMIT = 0x7FFFFFFF;

// PSD numbers are stored high byte first, the reverse of PCX: 0x12 0x34 reads as 0x1234.
u16 PsdReadU16(const u8 *p) {
    return (u16)(p[0] << 8 | p[1]);
}

u32 PsdReadU32(const u8 *p) {
    return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3];
}

void PsdWriteU16(u8 *p, u32 value) {
    p[0] = (u8)(value >> 8);
    p[1] = (u8)value;
}

void PsdWriteU32(u8 *p, u32 value) {
    p[0] = (u8)(value >> 24);
    p[1] = (u8)(value >> 16);
    p[2] = (u8)(value >> 8);
    p[3] = (u8)value;
}

// Byte of a pixel that channel `channel` occupies: one-byte formats take
// channel 0; otherwise red, green and blue go to bytes 2, 1, 0 and alpha to 3.
u32 ChannelByte(u32 pixelBytes, u32 channel) {
    // For ARGB 8888, channels 0, 1, 2 and 3 land on bytes 2, 1, 0 and 3. The writer uses the same
    // mapping in the other direction, so the two must stay in step.
    if (pixelBytes == 1)
        return 0;
    return channel < 3 ? 2 - channel : channel;
}

// Filled by PsdParse and complete only when that returns true. Both channel counts are kept
// because the packed row table covers every channel of the file, even those that are not placed
// into the image.
struct PsdLayout {
    u32 channels;      // channels in the file
    u32 readChannels;  // channels placed into the image
    ImgDims dims;
    u32 format;
    u32 colorModeLength;
    u32 compression;
    u64 dataOffset;    // first byte after the compression word
};

// One packed row: h of 0..127 is followed by h + 1 literal bytes, h of
// 129..255 by one byte repeated 257 - h times; h = 128 is a packet of its
// own that does nothing (padding, also after the row's last pixel). Writes
// every `step`-th byte of `dest` (nothing when null). Returns where unpacking
// stopped: the row's end for a sound row, null when a packet runs past the
// row's width or bytes.
const u8 *UnpackRow(const u8 *source, const u8 *rowTerm, u8 *dest, u32 step, u32 width) {
    // With a width of 5, the bytes 02 a b c FF d give three literals and then 257 - 255 = 2 copies
    // of d. The probe calls this with a null dest and the decoder with a real one, so both apply
    // the same rules to a row.
    u32 x = 0;
    while (x < width) {
        if (source >= rowTerm)
            return nullptr;
        u32 header = *source++;
        if (header == PSD_PACKET_NOOP)
            continue;
        if (header < 128) {
            u32 n = header + 1;
            // x is below width here, so width - x cannot wrap. The literals must fit both the row
            // and its remaining bytes before one of them is touched.
            if (n > width - x || (u64)(rowTerm - source) < n)
                return nullptr;
            if (dest)
                for (u32 i = 0; i < n; ++i)
                    dest[(size_t)(x + i) * step] = source[i];
            source += n;
            x += n;
        } else {
            u32 n = 257 - header;
            if (n > width - x || source >= rowTerm)
                return nullptr;
            u8 value = *source++;
            if (dest)
                for (u32 i = 0; i < n; ++i)
                    dest[(size_t)(x + i) * step] = value;
            x += n;
        }
    }
    // Padding after the last pixel still belongs to the row. Any other leftover byte stops the
    // scan short of rowTerm, which the callers detect by comparing the result with it.
    while (source < rowTerm && *source == PSD_PACKET_NOOP)
        ++source;
    return source;
}

// Checks the header, the sections and the image data; with `checkRows` every
// packed row of the channels that are read is unpacked once to prove that it
// fills exactly its row. `quiet` parsers (the decoder's second look) do not
// log.
bool PsdParse(const u8 *file, u32 bytes, PsdLayout *psd, bool checkRows, bool quiet) {
    auto refuse = [quiet](const char *reason) {
        if (!quiet)
            LogMsg(2, "PSD file refused: %s", reason);
        return false;
    };
    // Data without the signature is some other kind of file, so it is turned down without a log
    // line.
    if (!file || bytes < PSD_HEADER_BYTES || memcmp(file, "8BPS", 4) != 0)
        return false;
    if (PsdReadU16(file + 4) != PSD_VERSION || PsdReadU16(file + 22) != PSD_DEPTH)
        return refuse("unsupported version or depth");
    psd->channels = PsdReadU16(file + 12);
    u32 mode = PsdReadU16(file + 24);
    // Grey images may carry extra channels, which are dropped, while an indexed one must have
    // exactly one. RGB with three channels has no alpha; from four on, the fourth becomes alpha
    // and the rest are ignored.
    if (mode == PSD_MODE_GREY && psd->channels >= 1)
        psd->format = GR_FORMAT_L8;
    else if (mode == PSD_MODE_INDEXED && psd->channels == 1)
        psd->format = GR_FORMAT_P8;
    else if (mode == PSD_MODE_RGB && psd->channels == 3)
        psd->format = GR_FORMAT_RGB888;
    else if (mode == PSD_MODE_RGB && psd->channels >= 4)
        psd->format = GR_FORMAT_ARGB8888;
    else
        return refuse("unsupported colour mode or channel count");
    // The file stores the height first, at 14, and the width after it, at 18.
    psd->dims = {PsdReadU32(file + 18), PsdReadU32(file + 14)};
    if (!psd->dims.x || !psd->dims.y || psd->dims.x > IMG_FILE_MAX_DIM || psd->dims.y > IMG_FILE_MAX_DIM)
        return refuse("dims empty or too large");
    u32 pixelBytes = ImgFmtGetBitsPerPixel(psd->format) / 8;
    psd->readChannels = psd->channels;
    if (psd->readChannels > PSD_MAX_READ_CHANNELS)
        psd->readChannels = PSD_MAX_READ_CHANNELS;
    // The pixel size caps the count as well: a grey image with 2 channels is L 8 with one byte per
    // pixel, so only its first channel is read.
    if (psd->readChannels > pixelBytes)
        psd->readChannels = pixelBytes;

    // Colour mode data, image resources, layer and mask information: each a
    // 32-bit length and its bytes.
    u64 offset = PSD_HEADER_BYTES;
    if (offset + 4 > bytes)
        return refuse("sections run past the end");
    psd->colorModeLength = PsdReadU32(file + offset);
    if (psd->format == GR_FORMAT_P8 && psd->colorModeLength != PSD_INDEXED_COLOR_BYTES)
        return refuse("indexed image without a 256-entry palette");
    // The offset has 64 bits, so adding lengths of up to 0xFFFFFFFF cannot wrap. It may now point
    // past the end; the first check in the loop below catches that before anything is read there,
    // and thereby also proves that the palette of an indexed image lies inside the file.
    offset += 4 + (u64)psd->colorModeLength;
    for (u32 section = 0; section < 2; ++section) {
        if (offset + 4 > bytes)
            return refuse("sections run past the end");
        offset += 4 + (u64)PsdReadU32(file + offset);
        if (offset >= bytes)
            return refuse("sections run past the end");
    }
    // This also keeps dataOffset within the file, so the subtractions from bytes below cannot
    // wrap.
    if (offset + 2 > bytes)
        return refuse("no compression field");
    psd->compression = PsdReadU16(file + offset);
    psd->dataOffset = offset + 2;

    u64 plane = (u64)psd->dims.x * psd->dims.y;
    if (psd->compression == PSD_COMP_RAW) {
        // Raw planes lie one after the other, so only those that are read have to be present.
        if (bytes - psd->dataOffset < plane * psd->readChannels)
            return refuse("image data too short");
    } else if (psd->compression == PSD_COMP_RLE) {
        // The table has one 16-bit byte count per row of every channel, and all of it precedes the
        // first packed row. With 5 channels and 10 rows it takes 100 bytes, though only the first
        // 40 rows are checked and read.
        u64 rows = (u64)psd->channels * psd->dims.y;
        if (bytes - psd->dataOffset < rows * 2)
            return refuse("row table too short");
        if (checkRows) {
            const u8 *table = file + psd->dataOffset;
            const u8 *row = table + rows * 2;
            const u8 *end = file + bytes;
            for (u64 r = 0; r < (u64)psd->readChannels * psd->dims.y; ++r) {
                u32 count = PsdReadU16(table + 2 * r);
                if ((u64)(end - row) < count)
                    return refuse("packed rows run past the end");
                // A result other than the row's end covers both failures: null for a packet that
                // overruns the width or the bytes, and an earlier position for bytes left over.
                if (UnpackRow(row, row + count, nullptr, 1, psd->dims.x) != row + count)
                    return refuse("packed row does not fill its row");
                row += count;
            }
        }
    } else {
        return refuse("unsupported compression");
    }
    if (!ImgMemCanAlloc(psd->format, psd->dims, 0, psd->format == GR_FORMAT_P8))
        return refuse("image too large");
    return true;
}

} // namespace

u32 ImgPsdProbe(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels) {
    // The outputs are written only on success, so a refusal leaves the caller's variables alone.
    PsdLayout psd;
    if (!PsdParse((const u8 *)data, bytes, &psd, true, false))
        return 0;
    *format = psd.format;
    *dims = psd.dims;
    *levels = 1;
    return 1;
}

u32 ImgPsdDecode(const void *data, u32 bytes, u32 format, const ImgDims &dims, u32 levels, void *const *levelBits,
                 u32 *palette) {
    ASSERT(levels == 1);
    const u8 *file = (const u8 *)data;
    PsdLayout psd;
    // The caller probed the data: a refusal here is a caller's error.
    ASSERT(PsdParse(file, bytes, &psd, false, true));
    ASSERT(psd.format == format && psd.dims.x == dims.x && psd.dims.y == dims.y);

    if (palette && (ImgFmtClassify(format) & IMG_FMT_PALETTED)) {
        u32 colorModeLength = psd.colorModeLength;
        ASSERT(colorModeLength == 0x300);
        // Skips the header and the 4-byte section length. The palette is stored as 256 reds, 256
        // greens and 256 blues, so entry 1 comes from file bytes 31, 287 and 543. The file has no
        // alpha, so entries become opaque.
        const u8 *red = file + PSD_HEADER_BYTES + 4;
        for (u32 i = 0; i < 256; ++i)
            palette[i] = 0xFF000000u | (u32)red[i] << 16 | (u32)red[i + 256] << 8 | red[i + 512];
    }

    u32 pixelBytes = ImgFmtGetBitsPerPixel(format) / 8;
    u8 *level = (u8 *)levelBits[0];
    u64 plane = (u64)dims.x * dims.y;
    if (psd.compression == PSD_COMP_RAW) {
        const u8 *source = file + psd.dataOffset;
        // Planes are spread into interleaved pixels. In ARGB 8888, plane 0 (red) fills bytes 2, 6,
        // 10 and so on; one-byte formats need no spreading and are copied whole.
        for (u32 c = 0; c < psd.readChannels; ++c, source += plane) {
            u8 *dest = level + ChannelByte(pixelBytes, c);
            if (pixelBytes == 1) {
                memcpy(dest, source, plane);
                continue;
            }
            for (u64 i = 0; i < plane; ++i)
                dest[i * pixelBytes] = source[i];
        }
        return 1;
    }

    u32 compression = psd.compression;
    ASSERT((compression == PSD_COMP_RAW) || (compression == PSD_COMP_RLE));
    const u8 *table = file + psd.dataOffset;
    // Skips the table entries of all channels, not just of those read; otherwise the rest of the
    // table would be unpacked as pixels.
    const u8 *currSource = table + (u64)psd.channels * dims.y * 2;
    size_t pitch = (size_t)dims.x * pixelBytes;
    // The rows of all channels form one continuous stream: currSource runs on from row to row and
    // from channel to channel, while the table index c * dims.y + y moves in the same order.
    // Neither loop may be reordered alone.
    for (u32 c = 0; c < psd.readChannels; ++c) {
        u8 *dest = level + ChannelByte(pixelBytes, c);
        for (u32 y = 0; y < dims.y; ++y, dest += pitch) {
            const u8 *rowTerm = currSource + PsdReadU16(table + 2 * ((u64)c * dims.y + y));
            currSource = UnpackRow(currSource, rowTerm, dest, pixelBytes, dims.x);
            ASSERT(currSource == rowTerm);
        }
    }
    return 1;
}

u32 ImgPsdWrite(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                CArray<u8> *buffer) {
    if (levels != 1)
        return 0;
    u32 mode;
    switch (format) {
    case GR_FORMAT_ARGB8888:
    case GR_FORMAT_RGB888:
        mode = PSD_MODE_RGB;
        break;
    case GR_FORMAT_L8:
        mode = PSD_MODE_GREY;
        break;
    case GR_FORMAT_P8:
        mode = PSD_MODE_INDEXED;
        ASSERT(palette);
        break;
    default:
        return 0;
    }
    ASSERT(buffer);
    // Bytes per pixel and channels are the same number for the four accepted formats: 4, 3, 1 and
    // 1.
    u32 channels = ImgFmtGetBitsPerPixel(format) / 8;
    u32 colorBytes = format == GR_FORMAT_P8 ? PSD_INDEXED_COLOR_BYTES : 0;
    u64 plane = (u64)dims.x * dims.y;
    // Header, three section lengths, the palette if there is one, and the compression word: 40
    // bytes, or 808 for P 8.
    u64 headerBytes = PSD_HEADER_BYTES + 4 + colorBytes + 4 + 4 + 2;
    u64 fileBytes = headerBytes + plane * channels;
    if (!plane || fileBytes >= FILE_BYTES_LIMIT)
        return 0;

    // All refusals come before this, so a result of 0 leaves the buffer as it was.
    ArraySetCountExact(*buffer, (u32)fileBytes);
    u8 *file = buffer->m_data;
    memset(file, 0, headerBytes);
    memcpy(file, "8BPS", 4);
    PsdWriteU16(file + 4, PSD_VERSION);
    PsdWriteU16(file + 12, channels);
    PsdWriteU32(file + 14, dims.y);
    PsdWriteU32(file + 18, dims.x);
    PsdWriteU16(file + 22, PSD_DEPTH);
    PsdWriteU16(file + 24, mode);
    PsdWriteU32(file + 26, colorBytes);
    u8 *colors = file + 30;
    // Testing colorBytes in the condition keeps the loop from running for formats without a
    // palette, whose palette pointer may be null.
    for (u32 i = 0; colorBytes && i < 256; ++i) {
        colors[i] = (u8)(palette[i] >> 16);
        colors[i + 256] = (u8)(palette[i] >> 8);
        colors[i + 512] = (u8)palette[i];
    }
    // Resource and layer section lengths and the compression word stay 0.
    u8 *dest = file + headerBytes;
    const u8 *level = (const u8 *)levelBits[0];
    // The reverse of the raw branch of the decoder: each turn gathers one channel from the
    // interleaved pixels into a plane of its own, so an RGB 888 file begins with the bytes at 2,
    // 5, 8 and so on.
    for (u32 c = 0; c < channels; ++c, dest += plane) {
        const u8 *source = level + ChannelByte(channels, c);
        for (u64 i = 0; i < plane; ++i)
            dest[i] = source[i * channels];
    }
    return 1;
}

void **ImgPsdLoad(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels, u32 **palette) {
    return ImgFileLoad(ImgPsdProbe, ImgPsdDecode, data, bytes, format, dims, levels, palette);
}

u32 ImgRawWrite(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                CArray<u8> *buffer) {
    // The range test comes first so that only a known format reaches ImgFmtClassify. Paletted
    // formats are refused because the output holds nothing but texels, with no place for the
    // palette.
    if (levels != 1 || format >= GR_FORMATS || (ImgFmtClassify(format) & IMG_FMT_PALETTED))
        return 0;
    ASSERT(buffer);
    // Two 32-bit sides times the bits per pixel can exceed 64 bits, hence the wider type. Dividing
    // last keeps depths below 8 bits from becoming 0: 16 x 16 texels of 4 bits give 128 bytes.
    unsigned __int128 size = (unsigned __int128)dims.x * dims.y * ImgFmtGetBitsPerPixel(format) / 8;
    if (size >= FILE_BYTES_LIMIT)
        return 0;
    u32 bytes = (u32)size;
    ArraySetCountExact(*buffer, (u32)bytes);
    // Empty dims are accepted: the buffer ends up empty, level 0 is not looked at, and the call
    // still returns 1.
    if (bytes)
        memcpy(buffer->m_data, levelBits[0], bytes);
    return 1;
}
