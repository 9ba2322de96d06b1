// Image interface over the image library: allocation, conversion, scaling,
// mip completion, loading by probing and saving by extension.
#include "engine/gr/grimage/grimage.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/file.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "engine/gr/grperf.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgbmp.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgdds.h"
#include "engine/gr/img/imgjpeg.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgpal.h"
#include "engine/gr/img/imgpcx.h"
#include "engine/gr/img/imgpsd.h"
#include "engine/gr/img/imgqtex.h"
#include "engine/gr/img/imgscale.h"
#include "engine/gr/img/imgtga.h"

namespace {

// Wraps the format codecs, blitter and scaler in one set of image calls. Loading decodes with the
// first reader whose probe accepts the data and expands paletted pixels if the caller takes no
// palette; saving picks a writer by file extension and encodes into a byte array. Images are
// tables of level pointers, largest level first. Mip building and scaling work in ARGB8888 and
// convert on the way in and out when the format differs. Blits and palette expansion report
// two-pass conversions through a replaceable callback.
GrImageSlowConversionProc s_slowConversionProc = GrPerfReportSlowConversion;

// The first probe to accept wins, so the order matters. TGA files have no signature at their start
// and are hard to tell from other data; a TGA probe placed earlier could claim another format's
// file.
const GrImageReader s_readers[] = {
    {u"QTEX", ImgQtexProbe, ImgQtexDecode},    {u"DDS", ImgDdsProbeLevels, ImgDdsDecode},
    {u"BMP", ImgBmpProbe, ImgBmpDecode},       {u"DCX", ImgDcxProbe, ImgDcxDecode},
    {u"PCX", ImgPcxProbe, ImgPcxDecode},       {u"PSD", ImgPsdProbe, ImgPsdDecode},
    {u"TGA", ImgTgaProbe, ImgTgaDecode},
};

typedef u32 (*WriteFunc)(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                         CArray<u8> *buffer);

u32 WriteBmpRaw(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                CArray<u8> *buffer) {
    return ImgBmpWrite(levelBits, palette, format, dims, levels, 0, buffer);
}

// The extensions bmp and rle both reach ImgBmpWrite and differ only in the flag before the buffer.
u32 WriteBmpRle8(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                 CArray<u8> *buffer) {
    return ImgBmpWrite(levelBits, palette, format, dims, levels, 1, buffer);
}

const struct {
    const char16_t *extension;
    WriteFunc write;
} s_writers[] = {
    {u"qtex", ImgQtexWrite}, {u"qttx", ImgQttxWrite}, {u"bmp", WriteBmpRaw},   {u"dcx", ImgDcxWrite},
    {u"dds", ImgDdsWrite},   {u"jpg", ImgJpegWrite},  {u"pcx", ImgPcxWrite},   {u"psd", ImgPsdWrite},
    {u"raw", ImgRawWrite},   {u"rle", WriteBmpRle8},  {u"tga", ImgTgaWrite},
};

bool IsPaletted(u32 format) {
    return (ImgFmtClassify(format) & IMG_FMT_PALETTED) != 0;
}

// Each side halves per level but never drops below 1: 16 x 4 at level 3 is 2 x 0 after the shift
// and becomes 2 x 1. The level must stay below 32 for the shift to be defined.
ImgDims LevelDims(const ImgDims &dims, u32 level) {
    ImgDims d = {dims.x >> level, dims.y >> level};
    if (!d.x)
        d.x = 1;
    if (!d.y)
        d.y = 1;
    return d;
}

// A count of 0 asks for the full chain, and a count beyond the chain is cut to it.
u32 ClampLevels(const ImgDims &dims, u32 levels) {
    u32 full = ImgCalcLevelCount(dims);
    return levels && levels < full ? levels : full;
}

// ImgBltLevels over any number of levels: the blit engine takes fewer levels
// per call than a chain of the largest file dims has. Returns the pass count
// (2 when any run took the two-pass route).
u32 BltLevels(void *const *destBits, const u32 *destPalette, u32 destFormat, const void *const *sourceBits,
              const u32 *sourcePalette, u32 sourceFormat, const ImgDims &dims, u32 levels, u32 flags) {
    u32 passes = 1;
    for (u32 first = 0; first < levels;) {
        // Each run is handed over as a chain of its own, with the pointers and dims moved on to
        // level first. If the limit were 4 per call, 10 levels would go as 4, 4 and 2.
        u32 run = levels - first;
        if (run > MAX_LEVEL_COUNT - 1)
            run = MAX_LEVEL_COUNT - 1;
        u32 runPasses = 1;
        ImgBltLevels(destBits + first, destPalette, destFormat, nullptr, sourceBits + first, sourcePalette,
                     sourceFormat, nullptr, LevelDims(dims, first), run, flags, &runPasses);
        if (runPasses > passes)
            passes = runPasses;
        first += run;
    }
    return passes;
}

// The line is passed in so that the report names the place of the conversion, not this helper.
void ReportSlow(int line, const char16_t *operation, u32 destFormat, u32 sourceFormat, u32 flags) {
    s_slowConversionProc(__FILE__, line, operation, destFormat, sourceFormat, flags);
}

} // namespace

GrImageSlowConversionProc GrImageSetSlowConversionProc(GrImageSlowConversionProc proc) {
    // ReportSlow calls the pointer without a test, so it must not be null. The old one is returned
    // so that the caller can put it back.
    ASSERT(proc);
    GrImageSlowConversionProc previous = s_slowConversionProc;
    s_slowConversionProc = proc;
    return previous;
}

const GrImageReader *GrImageGetReaders(u32 *count) {
    *count = (u32)arrsize(s_readers);
    return s_readers;
}

// The returned table, its levels and the palette are released together by one GrImageFree on the
// table.
void **GrImageAlloc(u32 format, const ImgDims &dims, u32 levels, u32 **palette) {
    return ImgMemAlloc(format, dims, levels, palette);
}

void GrImageFree(void *bits) {
    if (bits)
        MEM_FREE(bits);
}

u32 GrImageCalcLevelCount(const ImgDims &dims) {
    return ImgCalcLevelCount(dims);
}

void GrImageBlt(void *const *destBits, const u32 *destPalette, u32 destFormat, const ImgDims &destPos,
                const ImgDims &destDims, const void *const *sourceBits, const u32 *sourcePalette, u32 sourceFormat,
                const ImgRect &sourceRect, const ImgDims &sourceDims, u32 levels, u32 flags) {
    ImgDims destBlock;
    ImgFmtGetBlockDims(destBlock, destFormat);
    ASSERT(destPalette || !(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED));
    ASSERT(sourcePalette || !(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED));
    // OR-ing the values tests them together and relies on block sides being powers of two: with a
    // side of 4, 8 | 12 = 12 passes, while 8 | 6 = 14 leaves 2 and fails.
    ASSERT(!((destPos.x | destDims.x) & (destBlock.x - 1)));
    ASSERT(!((destPos.y | destDims.y) & (destBlock.y - 1)));
    ASSERT(!((sourceRect.x0 | sourceRect.x1 | sourceDims.x) & (destBlock.x - 1)));
    ASSERT(!((sourceRect.y0 | sourceRect.y1 | sourceDims.y) & (destBlock.y - 1)));
    ASSERT(MathIsPow2(destDims.x));
    ASSERT(MathIsPow2(destDims.y));
    ASSERT(MathIsPow2(sourceDims.x));
    ASSERT(MathIsPow2(sourceDims.y));

    // The blit stops at the shorter of the two chains. A nonzero levels can only lower that count.
    u32 count = ImgCalcLevelCount(destDims);
    u32 sourceCount = ImgCalcLevelCount(sourceDims);
    if (sourceCount < count)
        count = sourceCount;
    if (levels && levels < count)
        count = levels;

    u32 passes = 1;
    ImgBltRect(destBits, destPalette, destFormat, destPos, destDims, nullptr, sourceBits, sourcePalette,
               sourceFormat, sourceRect, sourceDims, nullptr, count, flags, &passes);
    if (passes == 2)
        ReportSlow(__LINE__, u"GrImageBlt()", destFormat, sourceFormat, flags);
}

void GrImageBlt(void *const *destBits, const u32 *destPalette, u32 destFormat, const void *const *sourceBits,
                const u32 *sourcePalette, u32 sourceFormat, const ImgDims &dims, u32 levels, u32 flags) {
    ASSERT(destPalette || !(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED));
    ASSERT(sourcePalette || !(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED));
    u32 count = ClampLevels(dims, levels);
    if (BltLevels(destBits, destPalette, destFormat, sourceBits, sourcePalette, sourceFormat, dims, count, flags) ==
        2)
        ReportSlow(__LINE__, u"GrImageBlt()", destFormat, sourceFormat, flags);
}

// Fills levels levelsProvided to levelsRequested - 1, so bits must already point to memory for
// them: 1 provided and 4 requested writes levels 1, 2 and 3. A request of 0 means the full chain.
void GrImageGenerateMips(void *const *bits, const u32 *palette, u32 format, ImgDims dims, u32 levelsProvided,
                         u32 levelsRequested, float sharpness) {
    ASSERT(format < GR_FORMATS);
    ASSERT(levelsProvided);
    u32 full = ImgCalcLevelCount(dims);
    if (!levelsRequested || levelsRequested > full)
        levelsRequested = full;
    if (levelsProvided >= levelsRequested)
        return;

    void **work = nullptr;
    void *const *workBits = bits;
    if (format != GR_FORMAT_ARGB8888) {
        work = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, levelsRequested, nullptr);
        BltLevels(work, nullptr, GR_FORMAT_ARGB8888, bits, palette, format, dims, levelsProvided, 0);
        workBits = work;
    }
    // Goes from large to small, because level n is scaled from level n - 1, which may have been
    // made in the previous turn.
    for (u32 n = levelsProvided; n < levelsRequested; ++n)
        ImgScaleArgb((u32 *)workBits[n], LevelDims(dims, n), (const u32 *)workBits[n - 1], LevelDims(dims, n - 1),
                     sharpness);
    if (work) {
        // Only the new levels are converted back, so the caller's own levels are not rewritten
        // through ARGB8888.
        BltLevels(bits + levelsProvided, palette, format, work + levelsProvided, nullptr, GR_FORMAT_ARGB8888,
                  LevelDims(dims, levelsProvided), levelsRequested - levelsProvided, 0);
        MEM_FREE(work);
    }
}

void GrImageScale(void *destBits, const u32 *destPalette, u32 destFormat, const ImgDims &destDims,
                  const void *sourceBits, const u32 *sourcePalette, u32 sourceFormat, const ImgDims &sourceDims,
                  float sharpness) {
    ASSERT(destFormat < GR_FORMATS);
    ASSERT(destDims.x);
    ASSERT(destDims.y);
    ASSERT(sourceFormat < GR_FORMATS);
    ASSERT(sourceDims.x);
    ASSERT(sourceDims.y);

    void **source = nullptr;
    const u32 *sourceArgb = (const u32 *)sourceBits;
    // The scaler takes ARGB8888 on both sides. A buffer is allocated just for a side in another
    // format; otherwise the scaler works directly on the caller's memory.
    if (sourceFormat != GR_FORMAT_ARGB8888) {
        source = ImgMemAlloc(GR_FORMAT_ARGB8888, sourceDims, 1, nullptr);
        const void *sourceTable[1] = {sourceBits};
        BltLevels(source, nullptr, GR_FORMAT_ARGB8888, sourceTable, sourcePalette, sourceFormat, sourceDims, 1, 0);
        sourceArgb = (const u32 *)source[0];
    }
    void **dest = nullptr;
    u32 *destArgb = (u32 *)destBits;
    if (destFormat != GR_FORMAT_ARGB8888) {
        dest = ImgMemAlloc(GR_FORMAT_ARGB8888, destDims, 1, nullptr);
        destArgb = (u32 *)dest[0];
    }

    ImgScaleArgb(destArgb, destDims, sourceArgb, sourceDims, sharpness);

    if (source)
        MEM_FREE(source);
    if (dest) {
        void *destTable[1] = {destBits};
        BltLevels(destTable, destPalette, destFormat, dest, nullptr, GR_FORMAT_ARGB8888, destDims, 1, 0);
        MEM_FREE(dest);
    }
}

u32 GrImageLoadFromMemory(u32 bytes, const void *data, void ***bits, u32 **palette, u32 *format, ImgDims *dims,
                          u32 *levels) {
    // The palette is part of the block returned through bits, so it can't be asked for alone.
    ASSERT(bits || !palette);
    // The outputs get their failure values first, so a return of 0 leaves them defined.
    if (bits)
        *bits = nullptr;
    if (palette)
        *palette = nullptr;
    if (format)
        *format = GR_FORMATS;
    if (dims)
        *dims = {0, 0};
    if (levels)
        *levels = 0;
    if (!bytes || !data)
        return 0;

    const GrImageReader *reader = nullptr;
    u32 fileFormat = GR_FORMATS, fileLevels = 0;
    ImgDims fileDims = {0, 0};
    for (const GrImageReader &r : s_readers) {
        if (r.probe(data, bytes, &fileFormat, &fileDims, &fileLevels)) {
            reader = &r;
            break;
        }
    }
    if (!reader)
        return 0;

    void **block = nullptr;
    u32 *blockPalette = nullptr;
    bool paletted = IsPaletted(fileFormat);
    // Without bits, a paletted file is still decoded when format is wanted, because the format
    // reported depends on the palette's alpha. Other queries need just the probe.
    if (bits || (paletted && format)) {
        block = ImgMemAlloc(fileFormat, fileDims, 0, paletted ? &blockPalette : nullptr);
        reader->decode(data, bytes, fileFormat, fileDims, fileLevels, block, blockPalette);

        if (paletted && !palette) {
            // A palette with alpha needs ARGB8888 to keep it; one without fits in RGB888.
            u32 newFormat = ImgPalHasAlpha(blockPalette) ? GR_FORMAT_ARGB8888 : GR_FORMAT_RGB888;
            if (bits) {
                // The probe only vouched for the paletted block; the wider
                // one may not fit.
                if (!ImgMemCanAlloc(newFormat, fileDims, 0, false)) {
                    MEM_FREE(block);
                    // The outputs still hold their failure values, as results are stored only at
                    // the end.
                    return 0;
                }
                void **converted = ImgMemAlloc(newFormat, fileDims, 0, nullptr);
                if (BltLevels(converted, nullptr, newFormat, block, blockPalette, GR_FORMAT_P8, fileDims, fileLevels,
                              0) == 2)
                    ReportSlow(__LINE__, u"Depalettize()", newFormat, GR_FORMAT_P8, 0);
                // This also frees blockPalette, which is why the conversion must be done first and
                // the pointer is cleared below.
                MEM_FREE(block);
                block = converted;
            } else {
                MEM_FREE(block);
                block = nullptr;
            }
            blockPalette = nullptr;
            fileFormat = newFormat;
        }
    }

    // From here the caller owns the block and frees it with GrImageFree.
    if (bits)
        *bits = block;
    else if (block)
        MEM_FREE(block);
    if (palette)
        *palette = blockPalette;
    if (format)
        *format = fileFormat;
    if (dims)
        *dims = fileDims;
    if (levels)
        *levels = fileLevels;
    return 1;
}

u32 GrImageLoadFromFile(const char16_t *path, void ***bits, u32 **palette, u32 *format, ImgDims *dims,
                        u32 *levels) {
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    u32 bytes = 0;
    const void *data = nullptr;
    // If the file can't be opened, data stays null, and GrImageLoadFromMemory then sets the
    // outputs and returns 0, so no separate error path is needed.
    if (file)
        data = FileLock(file, &bytes);
    u32 result = GrImageLoadFromMemory(bytes, data, bits, palette, format, dims, levels);
    if (file) {
        FileUnlock(file, data);
        FileClose(file);
    }
    return result;
}

u32 GrImageLoadCubeFromMemory(u32 bytes, const void *data, void ****faces, u32 *format, ImgDims *dims,
                              u32 *levels) {
    if (faces)
        *faces = nullptr;
    if (format)
        *format = GR_FORMATS;
    if (dims)
        *dims = {0, 0};
    if (levels)
        *levels = 0;
    u32 fileFormat, fileLevels, kind;
    ImgDims fileDims;
    // The tests run left to right, and kind has no value until the probe has run, so it is read
    // last. Among DDS files just cube maps pass.
    if (!bytes || !data || !ImgDdsProbe(data, bytes, &fileFormat, &fileDims, &fileLevels, &kind) ||
        kind != DDS_KIND_CUBE)
        return 0;
    if (faces) {
        void ***cube = ImgMemAllocCube(fileFormat, fileDims, 0);
        ImgDdsDecodeCube(data, bytes, fileFormat, fileDims, fileLevels, cube);
        *faces = cube;
    }
    if (format)
        *format = fileFormat;
    if (dims)
        *dims = fileDims;
    if (levels)
        *levels = fileLevels;
    return 1;
}

u32 GrImageQtexBuildMips(u32 bytes, const void *data, CArray<u8> *buffer, ImgQtexBuildState **state) {
    // The size test comes first, because memcmp reads 4 bytes.
    if (bytes < 4 || !data || memcmp(data, "QTEX", 4))
        return 0;
    return ImgQtexBuildMips(bytes, data, buffer, state);
}

u32 GrImageEncode(const char16_t *path, void *const *bits, const u32 *palette, u32 format, const ImgDims &dims,
                  u32 levels, CArray<u8> *fileData) {
    const char16_t *extension = PathGetExtension(path);
    // A path without an extension uses its whole file name as one, and case is ignored, so both
    // image.TGA and a file named just tga go to the TGA writer.
    if (*extension == u'.')
        ++extension;
    else
        extension = PathGetFileName(path);
    for (const auto &writer : s_writers) {
        if (StrCmpI(extension, writer.extension))
            continue;
        // Earlier contents are dropped and writing starts at the front. With an unknown extension
        // the array is left untouched.
        fileData->m_count = 0;
        fileData->m_chunk = GR_IMAGE_ENCODE_CHUNK;
        return writer.write(bits, palette, format, dims, levels, fileData);
    }
    return 0;
}

u32 GrImageSaveToMemory(CArray<u8> *fileData, const char16_t *path, void *const *bits, const u32 *palette,
                        u32 format, const ImgDims &dims, u32 levels) {
    ASSERT(fileData);
    ASSERT(palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    // The clamp turns 0 into the full chain, so bits must then hold every level.
    return GrImageEncode(path, bits, palette, format, dims, ClampLevels(dims, levels), fileData);
}

u32 GrImageSaveToFile(const char16_t *path, void *const *bits, const u32 *palette, u32 format, const ImgDims &dims,
                      u32 levels) {
    ASSERT(palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    CArray<u8> fileData(256);
    u32 written = 0;
    // Encoding comes before the file is opened, so an unknown extension or a failed writer doesn't
    // touch an existing file.
    if (GrImageEncode(path, bits, palette, format, dims, ClampLevels(dims, levels), &fileData)) {
        HFile file = FileOpen(path, FILE_OPEN_WRITE, nullptr);
        if (file) {
            written = FileWrite(file, fileData.m_data, fileData.m_count) ? 1 : 0;
            FileClose(file);
        }
    }
    return written;
}
