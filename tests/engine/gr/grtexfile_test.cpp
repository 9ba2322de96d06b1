// The texture file cache against a test archive and disk files.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/log.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgmem.h"
#include "platform/control/platform_control.h"
#include "tests/base/rtl/exe/file_fixture.h"

namespace grtexfile_test {

namespace {

using file_test::Bytes;
using file_test::TempDir;

std::vector<std::u16string> s_logged;

void Collect(int, const char16_t *text) {
    s_logged.push_back(text);
}

u32 CountLogged(const std::u16string &text) {
    u32 n = 0;
    for (const auto &line : s_logged)
        n += line.find(text) != std::u16string::npos;
    return n;
}

// An image file of random texels in the format the extension names.
Bytes ImageFile(const char16_t *extension, u32 format, ImgDims dims, u32 seed) {
    void **bits = GrImageAlloc(format, dims, 1, nullptr);
    std::mt19937 rng(seed);
    u8 *p = (u8 *)bits[0];
    for (u64 i = 0; i < ImgCalcFormatLevelSize64(format, dims, 0); ++i)
        p[i] = (u8)rng();
    CArray<u8> data;
    EXPECT_TRUE(GrImageSaveToMemory(&data, extension, bits, nullptr, format, dims, 1));
    GrImageFree(bits);
    return Bytes(data.m_data, data.m_data + data.m_count);
}

// Waits for an event of another thread; gives up only after minutes, which
// happens on a hang alone.
template <typename Done>
bool WaitUntil(Done done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::u16string ArchiveName(u32 id) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(id, name);
    return name;
}

class GrTexFile : public testing::Test {
protected:
    void SetUp() override {
        s_logged.clear();
        LogHandlerAdd(Collect);
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        m_live = IGrTextureGetLiveCount();
    }
    void TearDown() override {
        LetWorkersGo();
        LogHandlerRemove(Collect);
        EXPECT_EQ(IGrTextureGetLiveCount(), m_live) << "textures leaked";
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
    }

    void Store(u32 id, const Bytes &bytes) {
        HFile file = FileOpenById(id, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(FileWrite(file, bytes.data(), (u32)bytes.size()));
        FileClose(file);
    }

    // Waits for the outstanding read of a pending entry.
    static void WaitRead(CIGrTextureFile *entry) {
        ASSERT_NE(entry->m_file, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return FileIsReady(entry->m_file); }));
    }

    // Keeps both workers of the file pool waiting in reads of two disk files
    // of their own, so that no read of the archive completes before
    // LetWorkersGo: what a texture finds at its creation then does not
    // depend on how fast the workers are. Warm archive reads would finish
    // on the opener's thread, so every read goes to the workers meanwhile.
    void HoldWorkers() {
        m_readNow = ArchiveIoSetReadNow(false);
        PlatformHoldSet("ReadFile", 0);
        for (u32 i = 0; i < 2; ++i) {
            const std::string name = "busy" + std::to_string(i);
            file_test::WriteHost(m_dir.Host(name), Bytes(16, 1));
            m_busy[i] = FileOpen(m_dir.Path(name).c_str(), FILE_OPEN_READ, nullptr);
            ASSERT_NE(m_busy[i], nullptr);
        }
        ASSERT_TRUE(WaitUntil([] { return PlatformHeldCalls("ReadFile") == 2; }));
    }
    void LetWorkersGo() {
        PlatformHoldReset();
        for (HFile &busy : m_busy) {
            if (busy)
                FileClose(busy);
            busy = nullptr;
        }
        ArchiveIoSetReadNow(m_readNow);
    }

    TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    u32 m_live = 0;
    HFile m_busy[2] = {};
    bool m_readNow = true;
};

CIGrTexture2dData *Data(HGrTexture h) {
    return static_cast<CIGrTexture2dData *>(IGrTextureFromHandle(h)->m_data);
}

void Desc(HGrTexture h, u32 dims[2], u32 *levels, u32 *format) {
    u32 flags;
    IGrTextureGetDesc((u32)Data(h)->m_id, dims, levels, &flags);
    *format = Data(h)->GetFormat();
}

TEST_F(GrTexFile, MissingArchiveFileIsRetriedEveryTenFrames) {
    const std::u16string name = ArchiveName(300);
    HGrTexture h = GrTextureCreateFromFile(name.c_str(), 0);
    CIGrTexture2dData *data = Data(h);
    CIGrTextureFile *entry = data->m_file;
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->IsPending());
    EXPECT_EQ(entry->m_file, nullptr);
    EXPECT_TRUE(s_logged.empty()); // a missing archive file is no error
    u32 dims[2], levels, format;
    Desc(h, dims, &levels, &format);
    EXPECT_EQ(dims[0], 4u);
    EXPECT_EQ(format, (u32)GR_FORMAT_DXT1);

    const u32 created = entry->m_lastTry;
    for (u32 frame = 1; frame < GR_TEXTURE_FILE_RETRY_FRAMES; ++frame) {
        IGrTextureEndFrame();
        EXPECT_EQ(entry->m_lastTry, created) << frame;
    }
    IGrTextureEndFrame();
    EXPECT_EQ(entry->m_lastTry, created + GR_TEXTURE_FILE_RETRY_FRAMES);

    // The file arrives; the next try opens it, a later one decodes it.
    Store(300, ImageFile(u"x.dds", GR_FORMAT_ARGB8888, {16, 8}, 1));
    for (u32 frame = 0; frame < GR_TEXTURE_FILE_RETRY_FRAMES; ++frame)
        IGrTextureEndFrame();
    // A worker that finishes at once lets the opening frame decode as well.
    if (entry->m_file) {
        WaitRead(entry);
        EXPECT_FALSE(data->m_ready);
        data->m_deviceStale = 0;
        for (u32 frame = 0; frame < GR_TEXTURE_FILE_RETRY_FRAMES && !data->m_ready; ++frame)
            IGrTextureEndFrame();
    }
    EXPECT_TRUE(data->m_ready);
    EXPECT_TRUE(data->m_deviceStale); // the placeholder copies go
    EXPECT_FALSE(entry->IsPending());
    Desc(h, dims, &levels, &format);
    EXPECT_EQ(dims[0], 16u);
    EXPECT_EQ(dims[1], 8u);
    EXPECT_EQ(levels, 5u);
    EXPECT_EQ(format, (u32)GR_FORMAT_ARGB8888);
    GrTextureRelease(h);
}

TEST_F(GrTexFile, DecodeBudgetPerFrame) {
    // Ten files of 48 KB: two fit the 64 KB budget of one frame. None is
    // read yet when its texture is made, so none is decoded there.
    for (u32 i = 0; i < 10; ++i)
        Store(400 + i, ImageFile(u"x.dds", GR_FORMAT_RGB888, {128, 128}, i));
    HoldWorkers();
    std::vector<HGrTexture> textures;
    for (u32 i = 0; i < 10; ++i)
        textures.push_back(GrTextureCreateFromFile(ArchiveName(400 + i).c_str(), GR_TEXTURE_NO_MIPMAPS));
    auto loaded = [&] {
        u32 n = 0;
        for (HGrTexture h : textures)
            n += Data(h)->m_ready;
        return n;
    };
    for (HGrTexture h : textures) {
        ASSERT_NE(Data(h)->m_file->m_file, nullptr);
        EXPECT_FALSE(FileIsReady(Data(h)->m_file->m_file));
    }
    EXPECT_EQ(loaded(), 0u);
    LetWorkersGo();
    for (HGrTexture h : textures)
        WaitRead(Data(h)->m_file);
    for (u32 frame = 1; frame < GR_TEXTURE_FILE_RETRY_FRAMES; ++frame)
        IGrTextureEndFrame();
    EXPECT_EQ(loaded(), 0u);
    for (u32 frame = 1; frame <= 5; ++frame) {
        IGrTextureEndFrame();
        EXPECT_EQ(loaded(), 2 * frame);
    }
    for (HGrTexture h : textures)
        GrTextureRelease(h);
}

TEST_F(GrTexFile, SharingAndFailures) {
    Store(500, ImageFile(u"x.dds", GR_FORMAT_ARGB8888, {8, 8}, 2));
    const std::u16string name = ArchiveName(500);
    HGrTexture a = GrTextureCreateFromFile(name.c_str(), 0);
    HGrTexture b = GrTextureCreateFromFile(name.c_str(), 0);
    HGrTexture c = GrTextureCreateFromFile(name.c_str(), GR_TEXTURE_NO_MIPMAPS);
    EXPECT_EQ(IGrTextureFromHandle(a), IGrTextureFromHandle(b));
    EXPECT_NE(Data(a), Data(c));
    u32 dims[2], levels, format;
    Desc(a, dims, &levels, &format); // a device needs it: loaded on demand
    EXPECT_EQ(dims[0], 8u);
    EXPECT_EQ(levels, 4u);
    Desc(c, dims, &levels, &format);
    EXPECT_EQ(levels, 1u);

    // Unusable contents: a message naming the file id, then the placeholder.
    struct Bad {
        u32 id;
        Bytes bytes;
        const char16_t *message;
    } bad[] = {
        {501, Bytes(300, 0x5A), u"Texture '0x0001f5' format unrecognized"},
        {502, ImageFile(u"x.dds", GR_FORMAT_ARGB8888, {48, 64}, 3), u"Texture '0x0001f6' dimensions not a power of two"},
        {503, ImageFile(u"x.dds", GR_FORMAT_ARGB8888, {2, 64}, 4), u"Texture '0x0001f7' dimensions too small"},
    };
    for (const Bad &f : bad) {
        Store(f.id, f.bytes);
        HGrTexture h = GrTextureCreateFromFile(ArchiveName(f.id).c_str(), 0);
        Desc(h, dims, &levels, &format);
        EXPECT_EQ(CountLogged(f.message), 1u) << f.id;
        EXPECT_FALSE(Data(h)->m_valid);
        EXPECT_EQ(dims[0], 4u);
        EXPECT_EQ(levels, 3u); // the placeholder's full chain
        EXPECT_EQ(format, (u32)GR_FORMAT_DXT1);
        GrTextureRelease(h);
    }

    // A missing disk file: logged at once, no entry kept, so again next time.
    const std::u16string missing = m_dir.Path("missing.dds");
    for (u32 round = 1; round <= 2; ++round) {
        HGrTexture h = GrTextureCreateFromFile(missing.c_str(), 0);
        EXPECT_EQ(Data(h)->m_file, nullptr);
        EXPECT_EQ(CountLogged(u"file not found"), round);
        Desc(h, dims, &levels, &format);
        EXPECT_EQ(format, (u32)GR_FORMAT_DXT1);
        GrTextureRelease(h);
    }

    // Names differing in letter case are two entries.
    const std::u16string disk = m_dir.Path("Tex.dds");
    file_test::WriteHost(m_dir.Host("Tex.dds"), ImageFile(u"x.dds", GR_FORMAT_ARGB8888, {4, 4}, 5));
    std::u16string lower = disk;
    lower[lower.size() - 7] = u't';
    HGrTexture d1 = GrTextureCreateFromFile(disk.c_str(), 0);
    HGrTexture d2 = GrTextureCreateFromFile(lower.c_str(), 0);
    EXPECT_NE(Data(d1), Data(d2));
    for (HGrTexture h : {a, b, c, d1, d2})
        GrTextureRelease(h);
}

TEST_F(GrTexFile, ReleasedBitsReloadForBlitSources) {
    Store(600, ImageFile(u"x.dds", GR_FORMAT_ARGB8888, {8, 8}, 6));
    const std::u16string name = ArchiveName(600);
    HGrTexture a = GrTextureCreateFromFile(name.c_str(), DDI_TEXTURE_TRANSFER_DEVICE);
    CIGrTexture2dData *data = Data(a);
    u32 dims[2], levels, format;
    Desc(a, dims, &levels, &format);
    ASSERT_NE(data->m_bits, nullptr);
    IGrCallbacksGet()->textureReleaseBits((u32)data->m_id); // the device took it
    EXPECT_EQ(data->m_bits, nullptr);

    // A blit source must keep its bits: the file is read again.
    HGrTexture b = GrTextureCreateFromFile(name.c_str(), GR_TEXTURE_BLIT_SOURCE);
    EXPECT_EQ(Data(b), data);
    EXPECT_FALSE(data->m_flags & DDI_TEXTURE_TRANSFER_DEVICE);
    EXPECT_FALSE(data->m_ready);
    EXPECT_TRUE(data->m_file->IsPending());
    // The next retry opens the file (held workers cannot finish its read
    // within that frame); a device's need then finishes the read.
    HoldWorkers();
    for (u32 frame = 0; frame < GR_TEXTURE_FILE_RETRY_FRAMES && !data->m_file->m_file; ++frame)
        IGrTextureEndFrame();
    EXPECT_FALSE(data->m_ready);
    LetWorkersGo();
    WaitRead(data->m_file);
    Desc(b, dims, &levels, &format);
    EXPECT_NE(data->m_bits, nullptr);
    EXPECT_EQ(dims[0], 8u);
    GrTextureRelease(a);
    GrTextureRelease(b);
}

TEST_F(GrTexFile, CubeTextures) {
    // From bits: six faces, read-only, shared by one reference object.
    void **faces[IMG_MEM_CUBE_FACES];
    for (u32 f = 0; f < IMG_MEM_CUBE_FACES; ++f) {
        faces[f] = GrImageAlloc(GR_FORMAT_ARGB8888, {8, 8}, 1, nullptr);
        for (u32 i = 0; i < 64; ++i)
            ((u32 *)faces[f][0])[i] = 0xFF000000u | f;
    }
    HGrTextureCube cube = GrTextureCubeCreate(faces, GR_FORMAT_ARGB8888, {8, 8}, 1, 0);
    for (void **face : faces)
        GrImageFree(face);
    CIGrTextureData *data = IGrTextureFromHandle(cube)->m_data;
    EXPECT_EQ(IGrCallbacksGet()->textureGetTypeById((u32)data->m_id), (u32)DDI_TEXTURE_CUBE);
    u32 dims[2], levels, flags;
    IGrTextureGetDesc((u32)data->m_id, dims, &levels, &flags);
    EXPECT_EQ(dims[0], 8u);
    EXPECT_EQ(levels, 4u);
    u32 texels[4 * 4];
    IGrCallbacksGet()->textureCubeBlt((u32)data->m_id, 3, texels, GR_FORMAT_ARGB8888, 16, 1);
    EXPECT_EQ(texels[5], 0xFF000003u);
    HGrTextureCube shared = (HGrTextureCube)GrTextureShare((HGrTexture)cube);
    EXPECT_EQ(IGrTextureFromHandle(shared), IGrTextureFromHandle(cube));
    GrTextureRelease((HGrTexture)shared);
    GrTextureRelease((HGrTexture)cube);

    // From files: a missing archive file stays pending with the placeholder;
    // a DDS that is not a cube map is refused with its message.
    HGrTextureCube missing = GrTextureCubeCreateFromFile(ArchiveName(700).c_str(), 0);
    CIGrTextureCubeData *m = static_cast<CIGrTextureCubeData *>(IGrTextureFromHandle(missing)->m_data);
    ASSERT_NE(m->m_file, nullptr);
    EXPECT_TRUE(m->m_file->IsPending());
    IGrTextureGetDesc((u32)m->m_id, dims, &levels, &flags);
    EXPECT_EQ(dims[0], 4u);
    EXPECT_EQ(levels, 1u);
    IGrCallbacksGet()->textureCubeBlt((u32)m->m_id, 0, texels, GR_FORMAT_ARGB8888, 16, 0);
    EXPECT_EQ(texels[0] >> 24, 0u); // transparent

    Store(701, ImageFile(u"x.dds", GR_FORMAT_ARGB8888, {8, 8}, 7));
    HGrTextureCube flat = GrTextureCubeCreateFromFile(ArchiveName(701).c_str(), 0);
    CIGrTextureData *f = IGrTextureFromHandle(flat)->m_data;
    IGrTextureGetDesc((u32)f->m_id, dims, &levels, &flags);
    EXPECT_EQ(CountLogged(u"Cube texture '0x0002bd' format unrecognized"), 1u);
    EXPECT_EQ(f->GetFormat(), (u32)GR_FORMAT_DXT1);
    GrTextureRelease((HGrTexture)missing);
    GrTextureRelease((HGrTexture)flat);
}

TEST(GrTexCubeDeathTest, CubesAreReadOnly) {
    void **faces[IMG_MEM_CUBE_FACES];
    for (auto &face : faces)
        face = GrImageAlloc(GR_FORMAT_ARGB8888, {8, 8}, 1, nullptr);
    EXPECT_EXIT(GrTextureCubeCreate(faces, GR_FORMAT_ARGB8888, {8, 8}, 1, GR_TEXTURE_ENABLE_MODIFICATION),
                testing::ExitedWithCode(1), "GR_TEXTURE_ENABLE_MODIFICATION");
    HGrTextureCube cube = GrTextureCubeCreate(faces, GR_FORMAT_ARGB8888, {8, 8}, 1, 0);
    EXPECT_EXIT(GrTextureAdjustColors((HGrTexture)cube, 0, 1, 0, 1, 1), testing::ExitedWithCode(1),
                "DDI_TEXTURE_2D");
    GrTextureRelease((HGrTexture)cube);
    for (void **face : faces)
        GrImageFree(face);
}

} // namespace

} // namespace grtexfile_test
