// Textures through the texture file cache from a warm archive: files read,
// decoded and uploaded (every level converted into a back-end buffer of the
// same format) per second, for DDS DXT1 files and the own compressed format
// (QTEX, DXT5), beside a plain copy of the same file and level bytes. And the
// modification queue's cost per texel for a blit and a colour adjustment of
// 256 x 256 ARGB 8888 textures, beside a copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgcalc.h"

namespace {

// The archive holds this many files, and LoadAndUpload cycles through them with next++ % FILES. As
// 16 divides 2^32, the cycle stays in step even when the u32 counter wraps.
constexpr u32 FILES = 16;
// Side of every texture in texels. The red ramp in Archive masks with 255 to get the column, which
// works only while this is 256.
constexpr u32 SIZE = 256;

// A temporary archive holding FILES texture files of one kind.
struct Archive {
    std::string dir;
    // Installed as the default archive for as long as this object lives; the file calls below
    // never name it.
    HArchive archive = nullptr;
    // Archive names in id order, in the form that the opens by name in LoadAndUpload take.
    std::vector<std::u16string> names;
    u64 fileBytes = 0;  // per texture
    u64 levelBytes = 0; // per texture, all levels
    u32 levels = 0;

    // Makes the files one by one through the same two image buffers: fill level 0 in ARGB, build
    // the mip levels, convert them all to the target format, serialise and write. Every file gets
    // the ids from firstId upwards.
    Archive(const char16_t *extension, u32 format, u32 firstId) {
        const char *tmp = getenv("TMPDIR");
        // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a
        // writable string. An empty TMPDIR counts as unset.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vxtexbenchXXXXXX";
        dir = mkdtemp(pattern.data());
        std::string path = dir + "/Vx.dat";
        // Widens byte by byte, which suits ASCII paths.
        std::u16string wide(path.begin(), path.end());
        archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        // Has to come before the first FileOpenById below, which is given an id but no archive
        // handle.
        ArchiveSetDefault(archive);

        ImgDims dims = {SIZE, SIZE};
        levels = ImgCalcLevelCount(dims);
        void **argb = GrImageAlloc(GR_FORMAT_ARGB8888, dims, levels, nullptr);
        void **bits = GrImageAlloc(format, dims, levels, nullptr);
        for (u32 id = 0; id < FILES; ++id) {
            // The id goes into the start value, so no two files carry the same noise.
            u32 x = 0x9E3779B9u + id;
            u32 *p = (u32 *)argb[0];
            for (u32 i = 0; i < SIZE * SIZE; ++i) {
                x = x * 1664525 + 1013904223;
                // Alpha switches between 0x80 and 0xFF every 64 texels, red is the column, green
                // stays 0 and blue is noise. At i = 70, 70 / 64 is 1, so the texel is opaque with
                // red 70: 0xFF4600xx. Four stripes fill a row exactly, so they line up vertically.
                p[i] = (((i / 64) & 1) ? 0xFF000000u : 0x80000000u) | ((i & 255) << 16) | (x >> 24);
            }
            // The smaller levels are made in ARGB first, as the conversion that follows reads all
            // of them.
            GrImageGenerateMips(argb, nullptr, GR_FORMAT_ARGB8888, dims, 1, levels, 1.0f);
            ImgBltLevels(bits, nullptr, format, nullptr, argb, nullptr, GR_FORMAT_ARGB8888, nullptr, dims, levels, 0,
                         nullptr);
            // Declared inside the loop, so each file starts from an empty array.
            CArray<u8> data;
            GrImageSaveToMemory(&data, extension, bits, nullptr, format, dims, levels);
            HFile file = FileOpenById(firstId + id, FILE_OPEN_WRITE, nullptr);
            FileWrite(file, data.m_data, data.m_count);
            FileClose(file);
            fileBytes = data.m_count;
            char16_t name[ARCHIVE_FILE_NAME_CHARS];
            FormatArchiveFileId(firstId + id, name);
            names.push_back(name);
        }
        levelBytes = 0;
        // For DXT1, level 0 adds 64 x 64 blocks of 8 bytes, 32768, and level 1 adds 8192. DXT5
        // blocks are twice as large.
        for (u32 level = 0; level < levels; ++level)
            levelBytes += ImgCalcFormatLevelSize64(format, dims, level);
        GrImageFree(argb);
        GrImageFree(bits);
    }
    ~Archive() {
        // The default is cleared before the handle is closed, so it never names a closed archive,
        // and the directory goes last, once nothing here holds its file open.
        ArchiveSetDefault(nullptr);
        ArchiveClose(archive);
        // With an error_code, file system errors are returned and dropped instead of thrown out of
        // the destructor, which would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

void LoadAndUpload(benchmark::State &state, const char16_t *extension, u32 format) {
    Archive files(extension, format, 1000);
    // Sized for the file's format, while the loop below steps by uploadFormat; both must give the
    // same level sizes or the writes would pass the end.
    std::vector<u8> upload(files.levelBytes);
    // Warm the archive's pages.
    for (const auto &name : files.names) {
        HFile file = FileOpen(name.c_str(), FILE_OPEN_READ, nullptr);
        u32 bytes;
        FileUnlock(file, FileLock(file, &bytes));
        FileClose(file);
    }
    u32 next = 0;
    for (auto _ : state) {
        // The handle is released at the end of the same iteration, so the loop holds one texture
        // at a time.
        HGrTexture texture = GrTextureCreateFromFile(files.names[next++ % FILES].c_str(), 0);
        // The description, format and blit calls below take the numeric id, not the handle.
        u32 id = (u32)IGrTextureFromHandle(texture)->m_data->m_id;
        u32 dims[2], levels, flags, uploadFormat, bits;
        IGrTextureGetDesc(id, dims, &levels, &flags);
        IGrTextureEnumFormats(id, 0, &uploadFormat, &bits);
        u8 *dest = upload.data();
        i32 pitches[MAX_LEVEL_COUNT];
        ImgBltCalcPitches(uploadFormat, dims[0], levels, pitches);
        // The levels are packed back to back in upload, each starting where the one before it
        // ended.
        for (u32 level = 0; level < levels; ++level) {
            DdiTextureBlt(id, dest, uploadFormat, pitches[level], level);
            dest += ImgCalcFormatLevelSize64(uploadFormat, {dims[0], dims[1]}, level);
        }
        benchmark::DoNotOptimize(upload.data());
        GrTextureRelease(texture);
    }
    state.SetItemsProcessed(state.iterations());
    // File bytes plus level bytes, the same sum CopyFloor copies per iteration, so the two byte
    // rates compare directly.
    state.SetBytesProcessed((i64)state.iterations() * (i64)(files.fileBytes + files.levelBytes));
}

void BM_TextureFileDds(benchmark::State &state) {
    LoadAndUpload(state, u"x.dds", GR_FORMAT_DXT1);
}
BENCHMARK(BM_TextureFileDds);

void BM_TextureFileQtex(benchmark::State &state) {
    LoadAndUpload(state, u"x.qtex", GR_FORMAT_DXT5);
}
BENCHMARK(BM_TextureFileQtex);

// The floor: copying the file bytes and the level bytes once each.
void CopyFloor(benchmark::State &state, u32 format) {
    // Needed only for its byte counts; the timed loop never touches the files.
    Archive files(u"x.dds", format, 2000);
    std::vector<u8> source(files.fileBytes + files.levelBytes, 0x5A), dest(source.size());
    for (auto _ : state) {
        memcpy(dest.data(), source.data(), source.size());
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed((i64)state.iterations() * (i64)source.size());
}

void BM_TextureFileMemcpyDxt1(benchmark::State &state) {
    CopyFloor(state, GR_FORMAT_DXT1);
}
BENCHMARK(BM_TextureFileMemcpyDxt1);

void BM_TextureFileMemcpyDxt5(benchmark::State &state) {
    CopyFloor(state, GR_FORMAT_DXT5);
}
BENCHMARK(BM_TextureFileMemcpyDxt5);

// Makes a one-level texture that accepts modifications; the caller has to release it. The seed
// shifts the whole pattern, so textures with different seeds differ at every texel.
HGrTexture Modifiable(u32 seed) {
    void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, {SIZE, SIZE}, 1, nullptr);
    u32 *p = (u32 *)bits[0];
    for (u32 i = 0; i < SIZE * SIZE; ++i)
        p[i] = seed * 2654435761u + i * 40503u;
    HGrTexture t = GrTextureCreate(bits, GR_FORMAT_ARGB8888, {SIZE, SIZE}, 1,
                                   GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_NO_MIPMAPS);
    GrImageFree(bits);
    return t;
}

// Per texel of a 256 x 256 blit through the queue (run at once, unlimited).
void BM_TextureModBlt(benchmark::State &state) {
    // This setting outlives the benchmark, so it is switched back on after the loop for those that
    // run later.
    GrTextureLimitModifications(false);
    HGrTexture dest = Modifiable(1), source = Modifiable(2);
    // 0 gives the plain blit and GR_BLT_BLEND the blended one, as registered below.
    const u32 flags = (u32)state.range(0);
    for (auto _ : state) {
        GrTextureBlt(dest, {0, 0}, source, {0, 0, SIZE, SIZE}, 0, flags);
        // Flushed inside the timed loop, so each iteration pays for its own update and leaves none
        // to the next.
        IGrTextureFlushUpdates();
    }
    GrTextureRelease(dest);
    GrTextureRelease(source);
    GrTextureLimitModifications(true);
    state.SetItemsProcessed((i64)state.iterations() * SIZE * SIZE);
    // Counts 256 x 256 x 4 = 262144 bytes per blit, once and not for source and destination apart,
    // as BM_TextureModMemcpy does.
    state.SetBytesProcessed((i64)state.iterations() * SIZE * SIZE * 4);
}
BENCHMARK(BM_TextureModBlt)->Arg(0)->Arg(GR_BLT_BLEND);

// Adjusts one texture again and again, with no fresh image in between. The limit is lifted and
// restored as in BM_TextureModBlt.
void BM_TextureModAdjustColors(benchmark::State &state) {
    GrTextureLimitModifications(false);
    HGrTexture texture = Modifiable(3);
    for (auto _ : state) {
        GrTextureAdjustColors(texture, 0, 1, 0.1f, 0.9f, 1);
        IGrTextureFlushUpdates();
    }
    GrTextureRelease(texture);
    GrTextureLimitModifications(true);
    state.SetItemsProcessed((i64)state.iterations() * SIZE * SIZE);
    state.SetBytesProcessed((i64)state.iterations() * SIZE * SIZE * 4);
}
BENCHMARK(BM_TextureModAdjustColors);

// The floor for both modification benchmarks: 65536 words copied per iteration, with no queue or
// texture involved.
void BM_TextureModMemcpy(benchmark::State &state) {
    std::vector<u32> source(SIZE * SIZE, 7), dest(SIZE * SIZE);
    for (auto _ : state) {
        memcpy(dest.data(), source.data(), SIZE * SIZE * 4);
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetItemsProcessed((i64)state.iterations() * SIZE * SIZE);
    state.SetBytesProcessed((i64)state.iterations() * SIZE * SIZE * 4);
}
BENCHMARK(BM_TextureModMemcpy);

} // namespace
