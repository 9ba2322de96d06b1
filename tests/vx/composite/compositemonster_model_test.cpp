// Monster models: the class's model and skin, the agent's hue shift applied
// to the skin once per class and shared by every later monster of the
// class, and the line logged when a shift has no skin to go to.
#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/file.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/vx/char/cli/char_fixture.h"
#include "tests/vx/composite/composite_texture_fixture.h"
#include "tools/modelwrite/modelwrite.h"
#include "vx/composite/compositetexture.h"

namespace char_test {
namespace {

// Drives monster classes from their class record to a finished model and checks what comes out: a
// skin texel, the number of cached skins, or the lines logged. The order is fixed: a class is
// registered, an agent of it is created, and then the model is built from that agent and class.
// The fixture puts a temporary archive behind the file ids and gathers log lines in one static
// list. The skin cache, the default archive and that list outlive a single model, so the fixture
// resets them around each test.
constexpr u32 MODEL_FILE = 0x6000, SKIN_FILE = 0x6010;
constexpr u32 SKIN = 0xFFC04020;

class CompositeMonsterModel : public CharFixture {
protected:
    // The archive is made the default before the base fixture starts. The list is emptied before
    // the handler is added, because it is static and still holds the previous test's lines.
    void SetUp() override {
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        CharFixture::SetUp();
        AllLogged().clear();
        LogHandlerAdd(CollectAll);
        const std::vector<uint8_t> skin = composite_test::ImageFile(u"s.tga", 16, 16, 1, composite_test::Solid(SKIN));
        CArchiveIo *io = ArchiveGetIo(m_archive);
        u32 opened = 0;
        ASSERT_TRUE(ArchiveIoFileWrite(io, SKIN_FILE, 0, skin.data(), (u32)skin.size(), 0, &opened));
        ArchiveIoFileClose(io, SKIN_FILE, 0, &opened);
    }
    // Undoes the setup from the top down: models let go of their textures before the cache is
    // flushed, and the base fixture ends while the default archive is still open.
    void TearDown() override {
        for (HModel model : m_models)
            HandleRelease(model);
        CompositeTextureCacheFlush();
        LogHandlerRemove(CollectAll);
        CharFixture::TearDown();
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
    }
    // Monster class n with the skin file (0 none) and colour word, and an
    // agent of it.
    static void MonsterClass(u32 n, u32 skinFile, u32 color, u32 flags = 0) {
        // Word 0 is the model file, word 1 the skin, word 2 the colour and word 4 the class flags.
        const u32 appearance[CHAR_APPEARANCE_WORDS] = {MODEL_FILE, skinFile, color, 0, flags, 0, 0, 1};
        CharCliOnMonsterClass(n, appearance, u"Beast");
    }
    // The fixture keeps the handle and releases it in TearDown, so callers must not release it.
    HModel Monster(u32 agent, u32 n) {
        HModel model = CompositeCreateMonsterModel(agent, CHAR_CLASS_MONSTER_BASE + n, {0, 0, 0});
        EXPECT_NE(model, nullptr);
        m_models.push_back(model);
        return model;
    }
    // The caller owns the returned handle and must release it; the geometry's own texture is
    // released here. Null means that the model has no blit skin.
    static HGrTexture Skin(HModel model) {
        HGrTexture blit = nullptr, geometry = nullptr;
        ModelGetTexture(model, MODEL_TEX_BLITID_SKIN, &blit, &geometry);
        HandleReleaseSafe(geometry);
        return blit;
    }
    static uint32_t Texel(HGrTexture texture) {
        CIGrTextureCache *cache = IGrTextureGetCache(DDI_TEXTURE_2D);
        // Loads waiting textures at once instead of leaving them to a later load. The limit of 16
        // ends the loop even if the head never leaves the list.
        for (u32 i = 0; i < 16 && cache->m_pending.Head(); ++i)
            IGrTextureFileLoad(cache->m_pending.Head(), true, nullptr);
        CIGrTexture2dData *data = static_cast<CIGrTexture2dData *>(IGrTextureFromHandle(texture)->m_data);
        data->Prepare();
        // In a picture 16 texels wide, index 17 is 16 + 1: the second texel of the second row.
        return data->m_bits ? ((const uint32_t *)data->m_bits[0])[17] : 0;
    }

    // Lines of every severity containing the text.
    static std::vector<std::string> &AllLogged() {
        static std::vector<std::string> s_lines;
        return s_lines;
    }
    static void CollectAll(int, const char16_t *text) {
        AllLogged().push_back(std::string(text, text + std::char_traits<char16_t>::length(text)));
    }
    // Counts lines, not occurrences: a line that holds the text twice adds one.
    static u32 LogCount(const std::string &text) {
        u32 n = 0;
        for (const std::string &line : AllLogged())
            n += line.find(text) != std::string::npos;
        return n;
    }

    file_test::TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    std::vector<HModel> m_models;
};

TEST_F(CompositeMonsterModel, HueShiftedSkinIsMadeOncePerClassAndShared) {
    // The low byte 0x20 is the hue 32 and the next byte 0x0A the saturation 10. The top byte 0x64
    // is also in the unshifted word below.
    MonsterClass(1, SKIN_FILE, 0x64000A20); // hue +32, saturation +10
    MonsterClass(2, SKIN_FILE, 0x64000000); // no shift
    ASSERT_EQ(Create(30, CHAR_CLASS_MONSTER_BASE + 1, 50, 500), 1u);
    ASSERT_EQ(Create(31, CHAR_CLASS_MONSTER_BASE + 1, 80, 500), 1u);
    ASSERT_EQ(Create(32, CHAR_CLASS_MONSTER_BASE + 2, 110, 500), 1u);
    HGrTexture first = Skin(Monster(30, 1));
    ASSERT_NE(first, nullptr);
    const uint32_t shifted = Texel(first);
    EXPECT_NE(shifted, SKIN);
    EXPECT_EQ(ICompositeTextureGetSkinCount(), 1u);

    HGrTexture second = Skin(Monster(31, 1));
    // Compares the data behind the handles, since two handles can refer to one texture.
    EXPECT_EQ(IGrTextureFromHandle(second)->m_data, IGrTextureFromHandle(first)->m_data) << "one skin per class";
    EXPECT_EQ(Texel(second), shifted) << "shifted once, not again";

    HGrTexture plain = Skin(Monster(32, 2));
    EXPECT_EQ(Texel(plain), SKIN);
    EXPECT_EQ(ICompositeTextureGetSkinCount(), 2u) << "an unshifted skin is shared too";
    for (HGrTexture texture : {first, second, plain})
        HandleRelease(texture);
    EXPECT_EQ(LogCount("hue shift"), 0u);

    // The three models are still held by the fixture, so the count falls to 0 through the flush,
    // not through their release.
    CompositeTextureCacheFlush();
    EXPECT_EQ(ICompositeTextureGetSkinCount(), 0u);
}

TEST_F(CompositeMonsterModel, HueShiftWithoutASkinIsLoggedAtEachCreationAndCachesNothing) {
    MonsterClass(3, 0, 0x64000020);
    ASSERT_EQ(Create(40, CHAR_CLASS_MONSTER_BASE + 3, 50, 500), 1u);
    // The same agent gets two models, so the count must equal i: one line after the first, two
    // after the second.
    for (u32 i = 1; i <= 2; ++i) {
        HModel model = Monster(40, 3);
        EXPECT_EQ(Skin(model), nullptr);
        // 536870915 is 0x20000003, the monster base plus class 3, in decimal; the file id 6000 is
        // MODEL_FILE in hex.
        EXPECT_EQ(LogCount("Monster class 536870915 specifies a hue shift but model does not use "
                           "MODEL_TEX_BLITID_SKIN.  FileId=6000."),
                  i);
        EXPECT_EQ(ICompositeTextureGetSkinCount(), 0u);
    }
}

TEST_F(CompositeMonsterModel, EightCompositePartsAreAllUsedAndLogTheTruncation) {
    const u32 ids[8] = {11, 12, 13, 14, 15, 16, 17, 18};
    struct Case {
        u32 count;
        u32 logged;
    } cases[] = {{3, 0}, {8, 1}};
    u32 n = 4;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        // Emptied for each case, so that the expected count stands for this case alone.
        AllLogged().clear();
        MonsterClass(n, SKIN_FILE, 0x64000000, 0x4);
        CharCliOnMonsterComposites(n, c.count, ids);
        ASSERT_EQ(Create(50 + n, CHAR_CLASS_MONSTER_BASE + n, 50, 500), 1u);
        Monster(50 + n, n);
        EXPECT_EQ(LogCount("CharCliCharacterEnumCompositeData() returned more than 7 composite ids and the model "
                           "geometry was truncated."),
                  c.logged);
        // Each case gets a class and agent of its own: class 4 with agent 54, then class 5 with
        // agent 55.
        ++n;
    }
}

// A class flagged for composite parts whose model file is an animated figure
// (no composited skeleton) is shown whole, with a line, instead of ending
// the client: both come from the server's class record.
TEST_F(CompositeMonsterModel, PartsForAnAnimatedWholeFigureAreLoggedAndTheFigureShown) {
    MwCharacterDesc desc;
    desc.points = MwCharacterPoints(desc.height);
    char16_t texture[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(SKIN_FILE, texture);
    desc.texture = texture;
    MwCharSequence idle;
    idle.id = 1;
    idle.seconds = 1;
    desc.sequences = {idle};
    const MwModel figure = MwCharacterModel(desc);
    CArchiveIo *io = ArchiveGetIo(m_archive);
    u32 opened = 0;
    // Both streams go under the same file id, each closed before the next is written, and before
    // the model that reads them is created.
    for (const auto &[stream, bytes] : {std::pair{MDL_STREAM_LOADABLE, MwWriteLoadable(figure)},
                                        std::pair{MDL_STREAM_COLLISION, MwWriteCollision(figure)}}) {
        ASSERT_TRUE(ArchiveIoFileWrite(io, MODEL_FILE, stream, bytes.data(), (u32)bytes.size(), 0, &opened));
        ArchiveIoFileClose(io, MODEL_FILE, stream, &opened);
    }
    const u32 ids[2] = {11, 12};
    // No skin and no shift, and only two parts, so neither the hue line nor the truncation line is
    // provoked.
    MonsterClass(9, 0, 0x64000000, 0x4);
    CharCliOnMonsterComposites(9, 2, ids);
    ASSERT_EQ(Create(59, CHAR_CLASS_MONSTER_BASE + 9, 50, 500), 1u);
    HModel model = Monster(59, 9);
    EXPECT_EQ(LogCount("has composite parts but its model file 6000 is no composited skeleton."), 1u);
    EXPECT_TRUE(ModelIsBuilt(model));
    ModelSequenceInfo info = {};
    ModelGetSequenceInfo(model, 0, &info);
    // Id 1 is the idle sequence written above, which shows that the model came from the stored
    // file.
    EXPECT_EQ(info.id, 1u) << "the whole figure with its own sequence";
}

} // namespace
} // namespace char_test
