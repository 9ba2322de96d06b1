// The asset pack's agent-view files: every fixed file the agent views read
// is in the pack once and loads through the client's reader of its kind
// (models built with their textures present, pictures and cube maps
// decoded, sounds opened); the character models answer every character
// animation in every weapon style.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "engine/gr/grimage/grimage.h"
#include "engine/model/mdleffects.h"
#include "engine/model/model.h"
#include "engine/model/modelswitch.h"
#include "engine/sound/mp3/mp3.h"
#include "tests/support/assetpack_cache.h"
#include "tests/support/model_archive_fixture.h"
#include "tools/assetpack/assets_agentview.h"
#include "vx/const/const.h"
#include "vx/ui/ui.h"

namespace {

using namespace assetpack;

// The pack's files by id, and how many times each id was given.
struct Pack {
    std::map<uint32_t, const std::vector<uint8_t> *> files;
    std::map<uint32_t, uint32_t> counts;
};
const Pack &Gathered() {
    static const Pack s_pack = [] {
        Pack pack;
        for (const PackFile &file : assetpack_cache::Files()) {
            pack.files[file.fileId] = &file.bytes;
            ++pack.counts[file.fileId];
        }
        return pack;
    }();
    return s_pack;
}

std::vector<uint32_t> CharacterModels() {
    std::vector<uint32_t> ids;
    for (uint32_t c = 0; c < CHAR_MODEL_CLASSES; ++c)
        ids.push_back(CHAR_MODEL_FILE_BASE + c);
    return ids;
}

class AgentViewAssets : public ModelArchiveFixture {
protected:
    void SetUp() override {
        // The pack's archive, packed once per program, is copied to where the
        // fixture opens its archive.
        const bool copied = assetpack_cache::CopyArchive(m_dir.Host("Vx.dat"));
        ModelArchiveFixture::SetUp();
        ASSERT_TRUE(copied);
        IModelResetForTests();
        IModelResetSwitches();
    }
    void TearDown() override {
        for (HModel model : m_models)
            HandleRelease(model);
        IModelResetSwitches();
        IModelResetForTests();
        ModelArchiveFixture::TearDown();
    }
    HModel Create(u32 id) {
        const MathVec3 at = {0, 0, 0};
        HModel model = ModelCreateEx(Name(id).c_str(), &at, MODEL_CREATE_NO_SOUNDS, nullptr);
        EXPECT_NE(model, nullptr);
        m_models.push_back(model);
        return model;
    }

    std::vector<HModel> m_models;
};

TEST(AgentViewPack, EveryFixedFileOnce) {
    const Pack &pack = Gathered();
    ASSERT_FALSE(pack.files.empty());
    std::vector<uint32_t> ids(std::begin(AGENT_VIEW_TEXTURE_FILES), std::end(AGENT_VIEW_TEXTURE_FILES));
    ids.insert(ids.end(), std::begin(AGENT_VIEW_MODEL_FILES), std::end(AGENT_VIEW_MODEL_FILES));
    ids.insert(ids.end(), std::begin(AGENT_VIEW_SOUND_FILES), std::end(AGENT_VIEW_SOUND_FILES));
    ids.push_back(AGENT_VIEW_CUBE_FILE);
    for (uint32_t c = 0; c < CHAR_MODEL_CLASSES; ++c)
        ids.insert(ids.end(), {CHAR_MODEL_FILE_BASE + c, CHAR_TEXTURE_FILE_BASE + c});
    for (uint32_t i = 0; i < CHAR_SOUND_FILES; ++i)
        ids.push_back(CHAR_SOUND_FILE_BASE + i);
    for (uint32_t n = 0; n < std::size(AGENT_VIEW_MODEL_FILES); ++n)
        ids.push_back(PLACEHOLDER_TEXTURE_FILE_BASE + n);
    // No id twice in the lists, and each given once by the pack: a second
    // area writing the same id would replace one of them.
    std::vector<uint32_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (uint32_t id : ids) {
        const auto found = pack.counts.find(id);
        ASSERT_NE(found, pack.counts.end()) << id;
        EXPECT_EQ(found->second, 1u) << id;
    }
}

TEST(AgentViewPack, PicturesDecodeAtTheirSizes) {
    const Pack &pack = Gathered();
    struct Case {
        uint32_t id;
        uint32_t width, height;
    };
    std::vector<Case> cases = {{95099, 256, 128}, {104587, 64, 32}, {9089, 64, 64},  {9091, 64, 64}, {9087, 64, 64},
                               {142271, 64, 64},  {87548, 64, 64},  {54560, 64, 64}, {54561, 64, 64}};
    for (uint32_t c = 0; c < CHAR_MODEL_CLASSES; ++c)
        cases.push_back({CHAR_TEXTURE_FILE_BASE + c, 16, 16});
    for (uint32_t n = 0; n < std::size(AGENT_VIEW_MODEL_FILES); ++n)
        cases.push_back({PLACEHOLDER_TEXTURE_FILE_BASE + n, 8, 8});
    for (const Case &c : cases) {
        const std::vector<uint8_t> &bytes = *pack.files.at(c.id);
        void **bits = nullptr;
        u32 format = 0;
        ImgDims dims = {};
        ASSERT_NE(GrImageLoadFromMemory((u32)bytes.size(), bytes.data(), &bits, nullptr, &format, &dims, nullptr), 0u)
            << c.id;
        EXPECT_EQ(dims.x, c.width) << c.id;
        EXPECT_EQ(dims.y, c.height) << c.id;
        if (c.id == 95099) {
            // The bar's bands where the bar reads them: the fill's first
            // texel (row 2 of band 2) opaque and light, the empty part's
            // dark, the margin clear.
            const u32 *argb = (const u32 *)bits[0];
            EXPECT_EQ(argb[66 * 256 + 2] >> 24, 0xFFu);
            EXPECT_GT(argb[66 * 256 + 2] & 0xFF, 0xE0u);
            EXPECT_LT(argb[110 * 256 + 100] & 0xFF, 0x80u);
            EXPECT_EQ(argb[64 * 256 + 100] >> 24, 0u);
        }
        GrImageFree(bits);
    }
    const std::vector<uint8_t> &cube = *pack.files.at(AGENT_VIEW_CUBE_FILE);
    u32 levels = 0;
    EXPECT_EQ(GrImageLoadCubeFromMemory((u32)cube.size(), cube.data(), nullptr, nullptr, nullptr, &levels), 1u);
}

TEST(AgentViewPack, SoundsOpen) {
    const Pack &pack = Gathered();
    Mp3Startup();
    std::vector<uint32_t> ids(std::begin(AGENT_VIEW_SOUND_FILES), std::end(AGENT_VIEW_SOUND_FILES));
    for (uint32_t i = 0; i < CHAR_SOUND_FILES; ++i)
        ids.push_back(CHAR_SOUND_FILE_BASE + i);
    for (uint32_t id : ids) {
        static Mp3State s_state;
        const std::vector<uint8_t> &bytes = *pack.files.at(id);
        EXPECT_EQ(Mp3Open(&s_state, bytes.data(), (u32)bytes.size(), nullptr), 1) << id;
    }
}

// Every placeholder model builds from the archive, names only textures the
// pack holds and has the sequence of id 0 its readers play; the ones a
// reader asks more of have it.
TEST_F(AgentViewAssets, PlaceholderModelsBuild) {
    const Pack &pack = Gathered();
    for (uint32_t id : AGENT_VIEW_MODEL_FILES) {
        SCOPED_TRACE(id);
        HModel model = Create(id);
        ASSERT_TRUE(ModelIsBuilt(model));
        u32 count = 0, first = 0;
        ModelFindSequences(model, 0, &count, &first);
        EXPECT_EQ(count, 1u);
        CModelGeom *geom = nullptr;
        ModelLoadFile(Name(id).c_str(), &geom, nullptr, nullptr);
        ASSERT_NE(geom, nullptr);
        ASSERT_GE(geom->m_geoCount, 1u);
        for (u32 t = 0; t < geom->m_textureNames.names.m_count; ++t)
            EXPECT_EQ(pack.counts.count(ExtractArchiveFileId(geom->m_textureNames.names[t])), 1u) << t;
    }
    // The drop effect holds the item at its point; the dancers dance; the
    // status effect and the instruments hang on points a character has.
    CArray<MathVec3> positions, seconds;
    ModelFindActionPoints(Create(84584), MW_POINT_ITEM_HANG, &positions, &seconds);
    EXPECT_EQ(positions.m_count, 1u);
    for (uint32_t id : {193187u, 193192u, 193193u, 193194u}) {
        u32 count = 0, first = 0;
        ModelFindSequences(Create(id), AGENT_VIEW_DANCE_SEQUENCE, &count, &first);
        EXPECT_EQ(count, 1u) << id;
    }
    for (uint32_t id : {42631u, 74046u, 143790u}) {
        for (uint32_t sequence : {AGENT_VIEW_WAKE_MOVING, AGENT_VIEW_WAKE_STANDING}) {
            u32 count = 0, first = 0;
            ModelFindSequences(Create(id), sequence, &count, &first);
            EXPECT_EQ(count, 1u) << id << " " << std::hex << sequence;
        }
    }
    // Every model file of the game's effect table is there.
    for (u32 effect = 0; effect < CONST_EFFECTS; ++effect) {
        const ConstEffect *row = ConstEffectGetData(effect);
        for (u32 file : {row->fileId, row->altFileId}) {
            if (file)
                EXPECT_TRUE(std::find(std::begin(AGENT_VIEW_MODEL_FILES), std::end(AGENT_VIEW_MODEL_FILES), file) !=
                                std::end(AGENT_VIEW_MODEL_FILES) ||
                            std::find(std::begin(PROJECTILE_MODEL_FILES), std::end(PROJECTILE_MODEL_FILES), file) !=
                                std::end(PROJECTILE_MODEL_FILES))
                    << "effect " << effect << " file " << file;
        }
    }
    EXPECT_EQ(ModelGetAttachPointId(Create(195371)), (u32)MW_POINT_MARKER);
    EXPECT_EQ(ModelGetAttachPointId(Create(272500)), (u32)MW_POINT_RIGHT_HAND);
    // Weapon looks, markers and the aura name the point they hang on.
    const std::pair<uint32_t, uint32_t> hung[] = {
        {369360, MW_POINT_RIGHT_HAND},  {158394, MW_POINT_LEFT_HAND}, {369356, MW_POINT_ITEM_LINK_3},
        {14930, MW_POINT_HEAD}, {202001, MW_POINT_MARKER},   {201001, MW_POINT_HEAD},
    };
    for (auto [id, point] : hung)
        EXPECT_EQ(ModelGetAttachPointId(Create(id)), point) << id;
    EXPECT_EQ(LogCount(u"load failed"), 0u);
}

// The model effects the client asks for (status, the character model's
// own, highlight, the flash of a blow taken, tint) are in the pack's
// effects table, alone and combined, and a character model wearing them
// one after another finds each of its keys.
TEST_F(AgentViewAssets, TheEffectsTableAnswersEveryKeyTheClientAsks) {
    ModelEffectsLoad(UI_FILE_MODEL_EFFECTS, nullptr);
    const ModelEffectsTable *table = IModelEffectsTable(0);
    ASSERT_TRUE(table->m_loaded);
    const HModel model = Create(CHAR_MODEL_FILE_BASE);
    ASSERT_TRUE(ModelIsBuilt(model));
    for (u32 key : {3u, 4u, 5u, 8u, 10u}) {
        EXPECT_NE(ModelEffectFind(table, key), nullptr) << key;
        ModelAddEffect(model, key);
    }
    // A model wears up to four at once under one combined key.
    EXPECT_NE(ModelEffectFind(table, 0x405080a), nullptr);
    EXPECT_EQ(LogCount(u"no effect found"), 0u);
}

TEST_F(AgentViewAssets, CharacterModelsAnswerEveryAnimation) {
    const Pack &pack = Gathered();
    const std::vector<MwActionPoint> points = MwCharacterPoints(70);
    for (uint32_t fileId : CharacterModels()) {
        SCOPED_TRACE(fileId);
        HModel model = Create(fileId);
        ASSERT_TRUE(ModelIsBuilt(model));
        CArray<u32> ids;
        ModelEnumSequenceIds(model, &ids);
        for (u32 i = 1; i < ids.m_count; ++i)
            ASSERT_LE(ids[i - 1], ids[i]) << i;
        for (const char *style = MW_STYLE_LETTERS; *style; ++style)
            for (uint32_t key : MwCharacterAnimationKeys()) {
                u32 count = 0, first = 0;
                ModelFindSequences(model, MwLetteredSequenceId(key, *style), &count, &first);
                EXPECT_GE(count, 1u) << *style << std::hex << key;
            }
        // Two variants of the plain idle; the walk steps with both feet.
        u32 count = 0, first = 0;
        ModelFindSequences(model, MwLetteredSequenceId(0x33e46f23, 'u'), &count, &first);
        EXPECT_EQ(count, 2u);
        ModelFindSequences(model, MwLetteredSequenceId(0x365be353, 'u'), &count, &first);
        ASSERT_EQ(count, 1u);
        u32 markers = 0;
        const ModelSeqMarker *m = ModelGetSequence(model, first, &markers);
        ASSERT_EQ(markers, 2u);
        EXPECT_EQ(m[0].id, (u32)MW_EVENT_FOOTSTEP);
        EXPECT_EQ(m[1].id, (u32)MW_EVENT_FOOTSTEP_OTHER);

        CArray<u32> pointIds;
        ModelEnumActionPointIds(model, &pointIds);
        EXPECT_EQ(pointIds.m_count, points.size());
        float reference = 0, maximum = 0, minimum = -1;
        ModelGetAxisBounds(model, 1, &reference, &maximum, &minimum);
        EXPECT_EQ(reference, 14.0f);
        EXPECT_EQ(maximum - minimum, 70.0f);

        // The sound lists name sound files of the pack.
        for (uint32_t soundId : {0x300F0AA8u, 0x3634ECB9u, 0x371374D6u}) {
            CArray<const char16_t *> files;
            ModelGetFileIds(model, soundId, &files);
            ASSERT_EQ(files.m_count, 1u) << std::hex << soundId;
            EXPECT_EQ(pack.counts.count(ExtractArchiveFileId(files[0])), 1u);
        }
    }
    EXPECT_EQ(LogCount(u"load failed"), 0u);
}

// The missile effect's models build with their texture and carry the two
// streak points a projectile's streak needs; the streak classes' textures
// are in the pack once each.
TEST_F(AgentViewAssets, ProjectilesAndStreakTextures) {
    const Pack &pack = Gathered();
    for (uint32_t id : STREAK_TEXTURE_FILES)
        EXPECT_EQ(pack.counts.count(id) ? pack.counts.at(id) : 0u, 1u) << id;
    EXPECT_EQ(pack.counts.at(PROJECTILE_TEXTURE_FILE), 1u);
    for (uint32_t id : PROJECTILE_MODEL_FILES) {
        SCOPED_TRACE(id);
        EXPECT_EQ(pack.counts.at(id), 1u);
        HModel model = Create(id);
        ASSERT_TRUE(ModelIsBuilt(model));
        CArray<u32> ids;
        ModelEnumActionPointIds(model, &ids);
        EXPECT_EQ(std::count(ids.m_data, ids.m_data + ids.m_count, (u32)MW_POINT_STREAK), 2);
    }
}

} // namespace
