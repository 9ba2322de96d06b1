// Materials from material files in a test archive and from file data: binding
// from fixtures, background loading, and bad files refused with a log line.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmatfile.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/qmat_writer.h"

namespace grmatfile_test {

namespace {

using file_test::TempDir;
using Bytes = std::vector<uint8_t>;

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

std::u16string ArchiveName(u32 id) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(id, name);
    return name;
}

// A file of two textures, sort class 4 (order 7), translucent, whose level-0
// mask names only the first texture.
qmat::Material TwoTextures() {
    qmat::Material m;
    m.textureCount = 2;
    m.sortClass = 4;
    m.flags = 0x80;
    m.textureMask[0] = 0x1;
    return m;
}

Bytes GoodFile(const qmat::Material &m = TwoTextures()) {
    qmat::Layer second;
    second.op = 3;
    second.texLayer = 1;
    return qmat::Writer().Grmt(m).Grsn({qmat::Layer(), second}).Chunk(qmat::CHUNK_DX9S, {1, 2, 3, 4}).Bytes();
}

class GrMatFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The default archive is set from the default context.
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        // Repeated binding messages are held back by the live clock.
        TimeSetLive();
        s_logged.clear();
        LogHandlerAdd(Collect);
        m_liveMaterials = IGrMaterialGetLiveCount();
        for (u32 i = 0; i < 3; ++i) {
            m_textures.push_back(GrBuildColorTexture(0xFF203040 + i));
        }
    }
    void TearDown() override {
        for (HGrMaterial material : m_materials)
            GrMaterialRelease(material);
        for (HGrTexture texture : m_textures)
            GrTextureRelease(texture);
        EXPECT_EQ(IGrMaterialGetLiveCount(), m_liveMaterials) << "materials leaked";
        EXPECT_EQ(IGrMaterialFileGetPendingCount(), 0u);
        LogHandlerRemove(Collect);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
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
    CIGrMaterial *FromFile(const std::u16string &name, u32 textureCount, u32 transformCount = 0,
                           u32 materialFlags = 0) {
        static const u32 transforms[4] = {3, 0, 1, 2};
        HGrMaterial h = GrMaterialCreateFromFile(name.c_str(), textureCount, m_textures.data(), transformCount,
                                                 transforms, materialFlags);
        m_materials.push_back(h);
        return IGrMaterialFromHandle(h);
    }
    CIGrMaterial *FromData(const Bytes &bytes, u32 textureCount, u32 transformCount = 0) {
        static const u32 transforms[4] = {3, 0, 1, 2};
        HGrMaterial h = GrMaterialCreateFromData((u32)bytes.size(), bytes.data(), textureCount, m_textures.data(),
                                                 transformCount, transforms, 0);
        m_materials.push_back(h);
        return IGrMaterialFromHandle(h);
    }

    PropContext *m_context = nullptr;
    TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    std::vector<HGrMaterial> m_materials;
    std::vector<HGrTexture> m_textures;
    u32 m_liveMaterials = 0;
};

TEST_F(GrMatFileTest, BindsFromAnArchiveFile) {
    Store(0x100, GoodFile());
    CIGrMaterial *m = FromFile(ArchiveName(0x100), 2, 0, GR_MATERIAL_DISABLE_CULLING);
    ASSERT_TRUE(m->m_shader->IsBinary());
    EXPECT_EQ(m->m_bound, 0u);
    EXPECT_EQ(m->m_sortOrder, 2u); // a placeholder until bound

    GrMaterialDrawInfo info;
    IGrMaterialGetDrawInfo(m, &info);
    EXPECT_EQ(m->m_bound, 1u);
    EXPECT_TRUE(IGrMaterialIsValid(m));
    EXPECT_EQ(info.sortOrder, 7u);
    EXPECT_EQ(info.shaderFlags, 0x10u | GR_SHADER_FLAG_TRANSLUCENT);
    EXPECT_EQ(info.shaderId, m->m_shader->m_id);
    EXPECT_EQ(info.materialFlags, (u32)GR_MATERIAL_DISABLE_CULLING);
    EXPECT_EQ(IGrMaterialGetTexArrayRange(m), 1u);
    EXPECT_TRUE(s_logged.empty());

    // A second material of the same file shares its data and shader.
    CIGrMaterial *again = FromFile(ArchiveName(0x100), 2, 0, GR_MATERIAL_DISABLE_CULLING);
    EXPECT_EQ(again, m);
    CIGrMaterial *other = FromFile(ArchiveName(0x100), 2, 0, 0);
    EXPECT_NE(other, m);
    EXPECT_EQ(static_cast<CIGrShaderBinary *>(other->m_shader)->m_fileData,
              static_cast<CIGrShaderBinary *>(m->m_shader)->m_fileData);

    // The level-0 mask of the file limits preloading to the first texture.
    const u32 device = 9;
    IGrMaterialMarkTextures(m, device, 0, 0);
    EXPECT_EQ(IGrDeviceGetPreloadCount(device), 1u);
    IGrIdFreeDevice(device);

    // Callback 26 hands the back end a chunk of the file.
    u32 flags, transforms, bytes;
    const u32 *transform;
    const u8 *chunk = (const u8 *)IGrCallbacksGet()->shaderGetBinary((u32)info.shaderId, qmat::CHUNK_DX9S, &flags,
                                                                     &transforms, &transform, &bytes);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(bytes, 12u);
    EXPECT_EQ(chunk[8], 1);
    EXPECT_EQ(flags, info.shaderFlags);
    EXPECT_EQ(IGrShaderGetBinary((u32)info.shaderId, 0x12345678, &flags, &transforms, &transform, &bytes), nullptr);
}

TEST_F(GrMatFileTest, EndOfFrameLoadsPendingFiles) {
    Store(0x101, GoodFile());
    CIGrMaterial *m = FromFile(ArchiveName(0x101), 2);
    auto *data = static_cast<CIGrShaderBinary *>(m->m_shader)->m_fileData;
    // The file worker may already be done when creation polls the read.
    EXPECT_LE(IGrMaterialFileGetPendingCount(), 1u);
    // No time is asserted: the loop only bounds the wait for the file worker,
    // by minutes, which a hang alone takes.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (IGrMaterialFileGetPendingCount() && std::chrono::steady_clock::now() < giveUp) {
        IGrMaterialProcessLoads();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(IGrMaterialFileGetPendingCount(), 0u);
    EXPECT_EQ(data->m_hasBytes, 1u);
    EXPECT_EQ(m->m_bound, 0u); // loaded, bound only when first asked
}

TEST_F(GrMatFileTest, BadFilesAreRefusedWithALogLine) {
    qmat::Material wide = TwoTextures();
    wide.texArrayRange = 9;
    qmat::Material transforms = TwoTextures();
    transforms.texTransformRange = 9;
    Bytes fifteen = qmat::Writer().Bytes();
    fifteen.resize(15, 0);
    Bytes overrun = GoodFile();
    overrun[12] = 0xFF; // the first chunk's size runs past the end
    struct Case {
        Bytes bytes;
        const char16_t *logged;
    } cases[] = {
        {{'Q', 'M', 'A'}, u"No or insufficient data"},
        {qmat::Writer(3).Grmt(TwoTextures()).Bytes(), u"Incorrect version"},
        {[] {
             Bytes b = GoodFile();
             b[0] = 'X';
             return b;
         }(),
         u"Incorrect signature"},
        // The header is intact, but no material chunk can be read.
        {fifteen, u"Failed to load material from '0x000203': Unreadable GRMT chunk"},
        {overrun, u"Failed to load material from '0x000204': Unreadable GRMT chunk"},
        {qmat::Writer().Chunk(qmat::CHUNK_GRMT, Bytes(10, 0)).Bytes(),
         u"Failed to load material from '0x000205': Unreadable GRMT chunk"},
        {qmat::Writer().Grmt(wide).Bytes(), u"Material texArrayRange 9 invalid."},
        {qmat::Writer().Grmt(transforms).Bytes(), u"Material texTransformRange 9 invalid."},
    };
    u32 id = 0x200;
    for (const Case &c : cases) {
        s_logged.clear();
        Store(id, c.bytes);
        CIGrMaterial *m = FromFile(ArchiveName(id), 2);
        EXPECT_FALSE(IGrMaterialIsValid(m)) << id;
        EXPECT_EQ(m->m_bound, 1u);
        EXPECT_FALSE(IGrMaterialIsReady(m));
        EXPECT_EQ(CountLogged(c.logged), 1u) << id;
        // The draw information is still there for callers that ask.
        GrMaterialDrawInfo info;
        IGrMaterialGetDrawInfo(m, &info);
        EXPECT_EQ(info.sortOrder, 2u);
        ++id;
    }
    // A refused file names itself in its message.
    s_logged.clear();
    Store(0x300, {'Q'});
    EXPECT_FALSE(IGrMaterialIsValid(FromFile(ArchiveName(0x300), 2)));
    EXPECT_EQ(CountLogged(u"Failed to load material from '0x000300': No or insufficient data"), 1u);
}

TEST_F(GrMatFileTest, MissingFiles) {
    // A disk file that is not there is logged and its material refused.
    std::u16string path = m_dir.Path("absent.qmat");
    CIGrMaterial *disk = FromFile(path, 2);
    EXPECT_EQ(CountLogged(u"file not found"), 1u);
    EXPECT_FALSE(IGrMaterialIsValid(disk));

    // An archive file the download has not brought yet: its materials are
    // drawn with the default pass, said once for the file.
    s_logged.clear();
    CIGrMaterial *archive = FromFile(ArchiveName(0x400), 2);
    CIGrMaterial *other = FromFile(ArchiveName(0x400), 2, 0, GR_MATERIAL_DISABLE_CULLING);
    ASSERT_NE(archive, other);
    GrMaterialDrawInfo info;
    for (CIGrMaterial *m : {archive, other}) {
        EXPECT_TRUE(IGrMaterialIsValid(m));
        EXPECT_TRUE(IGrMaterialIsReady(m));
        IGrMaterialGetDrawInfo(m, &info);
        EXPECT_EQ(info.sortOrder, 2u);
    }
    EXPECT_EQ(CountLogged(u"Material '0x000400' is not in the archive: drawn with the default pass"), 1u);
    EXPECT_EQ(s_logged.size(), 1u);
    const u32 shaderId = archive->m_shader->m_id;
    // The end of frame tries the file again every few frames; once it is
    // there the materials bind to it.
    Store(0x400, GoodFile());
    const u32 arrivals = IGrMaterialFileGetArrivals();
    for (u32 frame = 1; frame < GR_MATERIAL_FILE_RETRY_FRAMES; ++frame)
        IGrMaterialProcessLoads();
    EXPECT_EQ(IGrMaterialFileGetArrivals(), arrivals) << "not tried again before its frame";
    IGrMaterialProcessLoads();
    EXPECT_EQ(IGrMaterialFileGetArrivals(), arrivals + 1);
    EXPECT_EQ(IGrMaterialFileGetPendingCount(), 0u);
    EXPECT_TRUE(IGrMaterialIsReady(archive));
    IGrMaterialGetDrawInfo(archive, &info);
    EXPECT_EQ(info.sortOrder, 7u);
    EXPECT_EQ(info.shaderFlags, (u32)GR_SHADER_FLAG_TRANSLUCENT);
    EXPECT_EQ((u32)info.shaderId, shaderId) << "the shader keeps its id; devices build it anew";
    EXPECT_EQ(IGrMaterialGetTexArrayRange(other), 1u);
    EXPECT_EQ(other->m_sortOrder, 7u);
    EXPECT_EQ(s_logged.size(), 1u) << "nothing more to say";

    // A file that arrives unreadable leaves its materials refused.
    CIGrMaterial *bad = FromFile(ArchiveName(0x401), 2);
    EXPECT_TRUE(IGrMaterialIsValid(bad));
    Store(0x401, {'Q'});
    for (u32 frame = 0; frame < GR_MATERIAL_FILE_RETRY_FRAMES; ++frame)
        IGrMaterialProcessLoads();
    EXPECT_FALSE(IGrMaterialIsReady(bad));
    EXPECT_EQ(CountLogged(u"Failed to load material from '0x000401': No or insufficient data"), 1u);
}

TEST_F(GrMatFileTest, TextureAndTransformCounts) {
    Store(0x500, GoodFile());
    struct {
        u32 textures;
        bool valid;
    } counts[] = {{3, true}, {2, true}, {1, false}};
    for (const auto &c : counts) {
        s_logged.clear();
        CIGrMaterial *m = FromFile(ArchiveName(0x500), c.textures);
        EXPECT_EQ(IGrMaterialIsValid(m), c.valid) << c.textures;
        EXPECT_EQ(CountLogged(u"Material expected 2 textures but got " + std::u16string(1, u'0' + c.textures)),
                  c.textures == 2 ? 0u : 1u);
    }

    qmat::Material twoTransforms = TwoTextures();
    twoTransforms.texTransformRange = 2;
    Store(0x501, GoodFile(twoTransforms));
    s_logged.clear();
    CIGrMaterial *fewer = FromFile(ArchiveName(0x501), 2, 1);
    EXPECT_FALSE(IGrMaterialIsValid(fewer));
    EXPECT_EQ(CountLogged(u"Material 0x000501 expected 2 texture transform indices but got 1."), 1u);
    CIGrMaterial *more = FromFile(ArchiveName(0x501), 2, 3);
    EXPECT_TRUE(IGrMaterialIsValid(more));
    // The largest transform index given (3) sets the range.
    EXPECT_EQ(IGrMaterialGetTexTransformRange(more), 4u);

    // A cube texture expected where a flat one is given: logged, still usable.
    qmat::Material cube = TwoTextures();
    cube.textureTypes = 0x2;
    Store(0x502, GoodFile(cube));
    s_logged.clear();
    CIGrMaterial *m = FromFile(ArchiveName(0x502), 2);
    EXPECT_TRUE(IGrMaterialIsValid(m));
    EXPECT_EQ(CountLogged(u"Material '0x000502' texture types 0x2 don't match collage 0x0!"), 1u);
}

TEST_F(GrMatFileTest, FileDataIsInternedAndBoundAtOnce) {
    qmat::Material cube = TwoTextures();
    cube.textureTypes = 0x1;
    const Bytes bytes = GoodFile(cube);
    CIGrMaterial *m = FromData(bytes, 2);
    EXPECT_EQ(m->m_bound, 1u);
    EXPECT_EQ(m->m_sortOrder, 7u);
    EXPECT_EQ(CountLogged(u"Embedded material texture types 0x1 don't match collage 0x0!"), 1u);
    EXPECT_EQ(FromData(bytes, 2), m);
    Bytes other = bytes;
    other.back() ^= 1;
    CIGrMaterial *second = FromData(other, 2);
    EXPECT_NE(second, m);
    EXPECT_NE(static_cast<CIGrShaderBinary *>(second->m_shader)->m_fileData,
              static_cast<CIGrShaderBinary *>(m->m_shader)->m_fileData);

    // Bad bytes in memory make an invalid material, never an assertion, and
    // are said once in the log.
    Bytes fifteen = qmat::Writer().Bytes();
    fifteen.resize(15, 0);
    Bytes overrun = GoodFile();
    overrun[12] = 0xFF;
    struct Case {
        Bytes bytes;
        const char16_t *logged;
    } cases[] = {
        {{'Q', 'M', 'A', 'T', 4, 0, 0, 0, 1}, u"Failed to load embedded material: "},
        {{'Q', 'M', 'A', 'T', 5, 0, 0, 0}, u"Failed to load embedded material: "},
        {fifteen, u"Failed to load embedded material: Unreadable GRMT chunk"},
        {overrun, u"Failed to load embedded material: Unreadable GRMT chunk"},
        {qmat::Writer().Chunk(qmat::CHUNK_GRMT, Bytes(10, 0)).Bytes(),
         u"Failed to load embedded material: Unreadable GRMT chunk"},
    };
    for (const Case &c : cases) {
        s_logged.clear();
        EXPECT_FALSE(IGrMaterialIsValid(FromData(c.bytes, 2)));
        EXPECT_FALSE(IGrMaterialIsValid(FromData(c.bytes, 2)));
        EXPECT_EQ(CountLogged(c.logged), 1u) << std::string(c.logged, c.logged + 8);
    }
}

TEST_F(GrMatFileTest, FileFlagsAndSortClasses) {
    struct {
        u8 sortClass;
        u16 flags;
        u32 sortOrder, shaderFlags;
    } cases[] = {
        {0, 0x0, 1, 0x0},
        {4, 0x1, 7, 0x4000},
        {11, 0x180, 9, GR_SHADER_FLAG_TRANSLUCENT | GR_SHADER_FLAG_ORDER_DEPENDENT},
        {12, 0x48, 2, 0x300000},
    };
    for (const auto &c : cases) {
        qmat::Material m = TwoTextures();
        m.sortClass = c.sortClass;
        m.flags = c.flags;
        CIGrMaterial *material = FromData(GoodFile(m), 2);
        GrMaterialDrawInfo info;
        IGrMaterialGetDrawInfo(material, &info);
        EXPECT_EQ(info.sortOrder, c.sortOrder) << (int)c.sortClass;
        EXPECT_EQ(info.shaderFlags, c.shaderFlags) << (int)c.sortClass; // culling comes from the file
    }
}

// The fixed-function fallback planned from the file's layers, through
// callback 23; a file whose layers name what the material lacks, or a bad
// file, gives the default pass.
TEST_F(GrMatFileTest, LayersGiveTheFallbackPass) {
    qmat::Material m = TwoTextures();
    m.texTransformRange = 2;
    qmat::Layer first, second;
    first.texArray = -5;
    first.texTransform = 0;
    first.texLayer = 1;
    second.op = 3;
    second.texLayer = 0;
    auto pass = [](CIGrMaterial *material, std::vector<DdiStageRecord> *records) {
        records->assign(8, DdiStageRecord{});
        u32 counts[1] = {8};
        u32 flags;
        bool last = false;
        bool ok = IGrCallbacksGet()->shaderGetPass((u32)material->m_shader->m_id, 0, counts, records->data(), &flags,
                                                   &last);
        records->resize(counts[0]);
        return ok;
    };
    std::vector<DdiStageRecord> records;
    CIGrMaterial *good = FromData(qmat::Writer().Grmt(m).Grsn({first, second}).Bytes(), 2, 2);
    ASSERT_TRUE(IGrMaterialIsValid(good));
    ASSERT_TRUE(pass(good, &records));
    ASSERT_GE(records.size(), 2u);
    u32 textured = 0;
    for (const DdiStageRecord &r : records) {
        if (r.texLayer == 1) {
            EXPECT_EQ(r.texArray, -2);     // other negative sources become -2
            EXPECT_EQ(r.texTransform, 3);  // the caller's index 0
            ++textured;
        } else if (r.texLayer == 0) {
            EXPECT_EQ(r.texArray, 0);
            EXPECT_EQ(r.texTransform, -1);
            ++textured;
        } else {
            EXPECT_EQ(r.texLayer, -1);
            EXPECT_EQ(r.texArray, 0x7FFFFFFF);
            EXPECT_EQ(r.texTransform, -1);
        }
    }
    EXPECT_EQ(textured, 2u);
    EXPECT_EQ(records.back().alphaOp, (i32)GR_TEXOPS); // the terminator

    // A transform index or a texture beyond what the material has, and layer
    // flags the planner cannot take.
    qmat::Layer farTransform = first;
    farTransform.texTransform = 2;
    qmat::Layer farTexture = first;
    farTexture.texLayer = 2;
    qmat::Layer identityWithoutOp = first;
    identityWithoutOp.flags = 0x100000; // the texture's argument alone, but no op to combine it with
    // Valid flags the planner still cannot take: a layer modulated by the
    // vertex colour over a plain load (its assertion stopped the program).
    qmat::Layer plainLoad = first, modulatedByDiffuse = second;
    plainLoad.flags = 0;
    modulatedByDiffuse.op = 12;      // modulate
    modulatedByDiffuse.flags = 0x12; // modulate by the vertex colour
    const std::vector<qmat::Layer> badLists[] = {
        {farTransform, second}, {farTexture, second}, {identityWithoutOp, second}, {plainLoad, modulatedByDiffuse}};
    for (const std::vector<qmat::Layer> &bad : badLists) {
        s_logged.clear();
        CIGrMaterial *material = FromData(qmat::Writer().Grmt(m).Grsn(bad).Bytes(), 2, 2);
        ASSERT_TRUE(IGrMaterialIsValid(material));
        EXPECT_FALSE(pass(material, &records));
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].args, 0x10u); // the vertex colour, drawn opaquely
        const bool unplannable = &bad - badLists >= 2;
        EXPECT_EQ(CountLogged(u"Embedded material layers cannot be planned"), unplannable ? 1u : 0u);
        EXPECT_EQ(CountLogged(u"Embedded material layer 0 names a texture or transform it does not have: drawn "
                              u"with the default pass"),
                  unplannable ? 0u : 1u);
    }
    // A file names itself.
    s_logged.clear();
    Store(0x600, qmat::Writer().Grmt(m).Grsn({farTexture, second}).Bytes());
    CIGrMaterial *named = FromFile(ArchiveName(0x600), 2, 2);
    ASSERT_TRUE(IGrMaterialIsValid(named));
    EXPECT_FALSE(pass(named, &records));
    EXPECT_EQ(CountLogged(u"Material '0x000600' layer 0 names a texture or transform it does not have"), 1u);
    CIGrMaterial *broken = FromData({'Q', 'M', 'A', 'T', 4, 0, 0, 0}, 2);
    EXPECT_FALSE(pass(broken, &records));
    EXPECT_EQ(records.size(), 2u);
}

} // namespace

} // namespace grmatfile_test
