// The asset pack's composite set read through the client's own readers: the
// data file passes the writer's check and loads; every race, sex and
// profession of the set has its assets (and race 2 is substituted); every
// file a record names is in the pack; the textures are the size of their
// component's rectangles with half-size copies; the parts combine on the
// skeletons; items carry their interface pictures; the costume tables find
// their parts; the data file reads back
// as a description that the composite data writer turns into the same file;
// the set is the same each time it is written.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlint.h"
#include "engine/model/model.h"
#include "engine/model/modelswitch.h"
#include "tests/support/assetpack_cache.h"
#include "tests/support/composite_set.h"
#include "tests/support/model_archive_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tools/assetpack/assets_composite.h"
#include "tools/compositewrite/compositewrite.h"
#include "vx/composite/composite.h"
#include "vx/composite/compositeassets.h"
#include "vx/composite/compositedata.h"
#include "vx/const/const.h"

namespace {

using namespace assetpack;

const std::map<uint32_t, const std::vector<uint8_t> *> &Files() {
    static const std::map<uint32_t, const std::vector<uint8_t> *> s_files = [] {
        std::map<uint32_t, const std::vector<uint8_t> *> files;
        for (const PackFile &file : assetpack_cache::Files())
            files[file.fileId] = &file.bytes;
        return files;
    }();
    return s_files;
}

const std::vector<uint8_t> &DataFile() {
    return *Files().at(COMPOSITE_DATA_FILE_ID);
}

struct Combination {
    uint32_t race, sex, profession;
};
std::vector<Combination> Combinations() {
    std::vector<Combination> out;
    for (uint32_t race : COMPOSITE_SET_RACES)
        for (uint32_t sex = 0; sex < 2; ++sex)
            for (uint32_t profession : COMPOSITE_SET_PROFESSIONS)
                out.push_back({race, sex, profession});
    return out;
}

// The composite data of the pack loaded into the client's tables; the set
// alone (the fixtures' copy) goes into the archive where a test reads files.
class CompositeSet : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        ASSERT_FALSE(Files().empty());
        ASSERT_TRUE(CompositeDataLoadBytes(DataFile().data(), (u32)DataFile().size()));
    }
    void TearDown() override {
        CompositeDataClear();
        ModelArchiveFixture::TearDown();
    }
    const CompositeItemData &Item(u32 id) {
        const CompositeItemData *item = CompositeDataGetItem(id);
        EXPECT_NE(item, nullptr) << id;
        static const CompositeItemData s_none = {};
        return item ? *item : s_none;
    }
    static u32 First(u32 type, u32 race, u32 profession) {
        u32 count = 0;
        const u16 *ids = CompositeDataGetIds(type, race, profession, &count);
        return count ? ids[0] : 0;
    }
};

TEST_F(CompositeSet, DataFilePassesTheCheckAndEveryCombinationHasItsAssets) {
    std::vector<std::string> problems, notes;
    EXPECT_TRUE(CwCheck(DataFile(), &problems, &notes));
    EXPECT_TRUE(problems.empty()) << problems[0];
    EXPECT_TRUE(notes.empty());
    for (const Combination &c : Combinations()) {
        SCOPED_TRACE(testing::Message() << c.race << " " << c.sex << " " << c.profession);
        EXPECT_EQ(CompositeCheckAssets(0, c.race, c.sex, c.profession, 1), 1u);
        EXPECT_EQ(CompositeCheckAssets(COMPOSITE_CREATE_SKELETON_2, c.race, c.sex, c.profession, 1), 1u);
        CompositeAssetChoice choice = {c.race, c.sex, c.profession};
        ASSERT_EQ(CompositeFindAssets(0, &choice), 1u);
        EXPECT_EQ(choice.race, c.race);
        EXPECT_EQ(choice.profession, c.profession);
    }
    EXPECT_EQ(LogCount(u"Missing"), 0u);
    EXPECT_EQ(LogCount(u"Substituting"), 0u);
    // Race 2 has none: a character of race 2 is built as race 0.
    CompositeAssetChoice choice = {2, 1, 3};
    ASSERT_EQ(CompositeFindAssets(0, &choice), 1u);
    EXPECT_EQ(choice.race, 0u);
    EXPECT_EQ(choice.sex, 1u);
    EXPECT_EQ(choice.profession, 3u);
    EXPECT_EQ(LogCount(u"Composite: Substituting [race 0, sex 1, profession 3]"), 1u);
}

TEST_F(CompositeSet, ListsNameRecordsOfTheirTypeAndProfessionAndItemsCoverEveryComponent) {
    for (uint32_t race : COMPOSITE_SET_RACES)
        for (uint32_t profession : COMPOSITE_SET_PROFESSIONS) {
            std::set<u32> components;
            for (u32 type = 1; type < COMPOSITE_TYPES; ++type) {
                u32 count = 0;
                const u16 *ids = CompositeDataGetIds(type, race, profession, &count);
                for (u32 i = 0; i < count; ++i) {
                    const CompositeItemData &item = Item(ids[i]);
                    EXPECT_EQ(CompositeItemType(item), type) << ids[i];
                    EXPECT_EQ(CompositeItemProfession(item), profession) << ids[i];
                    EXPECT_FALSE(item.flags & COMPOSITE_FLAG_DEV) << ids[i];
                    if (type >= COMPOSITE_TYPE_FIRST_ITEM)
                        components.insert(ConstCompositeGetComponent(type));
                }
            }
            EXPECT_EQ(components, (std::set<u32>{1, 2, 3, 4, 5, 6}));
            // Two faces and two hairs of each sex, an emblem.
            u32 count = 0;
            for (u32 type : {10u, 11u, 12u, 13u}) {
                CompositeDataGetIds(type, race, profession, &count);
                EXPECT_EQ(count, 2u) << type;
            }
            EXPECT_NE(First(9, race, profession), 0u);
        }
    // The special records: an overlay, a masked texture 2, a DEV record, a
    // whole model.
    const u32 item = CompositeSetItemId(1);
    EXPECT_TRUE(Item(item + COMPOSITE_SET_MANTLE).flags & COMPOSITE_FLAG_OVERLAY);
    EXPECT_TRUE(Item(item + COMPOSITE_SET_DYED_GLOVES).flags & COMPOSITE_FLAG_MASKED_TEXTURE2);
    EXPECT_TRUE(Item(item + COMPOSITE_SET_DEV_ARMOUR).flags & COMPOSITE_FLAG_DEV);
    EXPECT_NE(Item(item + COMPOSITE_SET_HELMET).fileId[COMPOSITE_SLOT_ITEM_MODEL], 0u);
    EXPECT_NE(Item(item + COMPOSITE_SET_ARMOUR).fileId[2], 0u) << "the armour's texture 0 has a dye mask";
}

// The test peer's dyed armour piece names this record as its file: a chest
// armour of the demo character's profession with a dye band, whose files the
// item client asks for are all in the pack.
TEST_F(CompositeSet, ThePeersVestIsADyedChestArmourWhoseFilesAreInThePack) {
    EXPECT_EQ(CompositeIsTypeOf(COMPOSITE_SET_VEST, COMPOSITE_SET_VEST_PROFESSION, 15), 1u);
    const CompositeItemData &vest = Item(COMPOSITE_SET_VEST);
    EXPECT_FALSE(vest.flags & COMPOSITE_FLAG_DEV);
    EXPECT_NE(vest.fileId[2], 0u) << "texture 0 has a dye mask";
    CArray<u32> files;
    const u32 id = COMPOSITE_SET_VEST;
    CompositeGetManifestFiles(1, &id, &files);
    EXPECT_GE(files.Count(), 3u) << "geometry, texture and mask";
    for (u32 file : files)
        EXPECT_EQ(Files().count(file), 1u) << file;
    EXPECT_EQ(LogCount(u"composite"), 0u);
}

TEST_F(CompositeSet, CostumeTablesFindTheirPartsForBothProfessions) {
    const u32 bodyKey = ConstCostumeGetBodyKey(COMPOSITE_SET_COSTUME_BODY_SET, 0, 0);
    const u32 hatKey = ConstCostumeGetHatKey(COMPOSITE_SET_COSTUME_HAT_SET, 0);
    ASSERT_EQ(ConstCostumeFindBody(bodyKey, 0), COMPOSITE_SET_COSTUME_BODY_SET);
    ASSERT_EQ(ConstCostumeFindHat(hatKey, 0), COMPOSITE_SET_COSTUME_HAT_SET);
    for (uint32_t profession : COMPOSITE_SET_PROFESSIONS) {
        SCOPED_TRACE(profession);
        std::set<u32> components;
        for (u32 part = 0; part < COSTUME_BODY_SLOTS; ++part) {
            const u32 id = ConstCostumeGetBodyKey(COMPOSITE_SET_COSTUME_BODY_SET, part, profession - 1);
            ASSERT_NE(id, 0u) << part;
            const CompositeItemData &item = Item(id);
            EXPECT_GE(CompositeItemType(item), COMPOSITE_TYPE_FIRST_ITEM);
            EXPECT_EQ(CompositeItemProfession(item), profession);
            components.insert(ConstCompositeGetComponent(CompositeItemType(item)));
        }
        EXPECT_EQ(components.size(), 4u);
        const u32 hat = ConstCostumeGetHatKey(COMPOSITE_SET_COSTUME_HAT_SET, profession - 1);
        ASSERT_NE(hat, 0u);
        EXPECT_EQ(ConstCompositeGetComponent(CompositeItemType(Item(hat))), 2u);
        EXPECT_EQ(CompositeItemProfession(Item(hat)), profession);
    }
}

// Every file of every record is in the pack, a texture's half-size copy
// too, and every texture is the size of its component's rectangles (half
// that for the copy, with one level less), read by the image library from
// the archive (holding the set alone) as the composite texture cache reads
// it.
TEST_F(CompositeSet, TexturesFitTheirComponentsRectanglesWithHalfSizeCopies) {
    ASSERT_TRUE(composite_set::FillArchive(ArchiveGetIo(m_archive)));
    CArray<u32> all;
    CompositeGetAllFiles(&all);
    for (u32 id : all)
        EXPECT_EQ(Files().count(id), 1u) << id;
    u32 count = 0;
    const CompositeItemData *items = CompositeDataGetItems(&count);
    u32 textures = 0;
    for (u32 id = 1; id < count; ++id)
        for (u32 slot = 0; slot < COMPOSITE_FILE_SLOTS; ++slot) {
            const u32 file = items[id].fileId[slot];
            if (!file)
                continue;
            SCOPED_TRACE(testing::Message() << "record " << id << " slot " << slot << " file " << file);
            ASSERT_EQ(Files().count(file), 1u);
            if (!CompositeDataIsTextureSlot(slot))
                continue;
            ++textures;
            const u32 sex = slot >= 5, blit = (slot - 5 * sex) <= 2 ? 1 : 0;
            const u32 component = ConstCompositeGetComponent(CompositeItemType(items[id]));
            u32 rectCount = 0;
            const ConstCompositeRect *rects =
                ConstCompositeGetLayout(CompositeItemProfession(items[id]), sex, blit, component, &rectCount);
            ASSERT_GT(rectCount, 0u);
            u32 x0 = ~0u, y0 = ~0u, x1 = 0, y1 = 0;
            const ConstCompositeDims *blitDims = ConstCompositeGetDims(blit);
            for (u32 i = 0; i < rectCount; ++i) {
                EXPECT_LE(rects[i].right, blitDims->width) << "inside the blit texture";
                EXPECT_LE(rects[i].bottom, blitDims->height) << "inside the blit texture";
                x0 = std::min(x0, rects[i].left);
                y0 = std::min(y0, rects[i].top);
                x1 = std::max(x1, rects[i].right);
                y1 = std::max(y1, rects[i].bottom);
            }
            for (u32 half = 0; half < 2; ++half) {
                void **bits = nullptr;
                u32 format = 0, levels = 0;
                ImgDims dims = {};
                ASSERT_TRUE(GrImageLoadFromFile(Name(file + half).c_str(), &bits, nullptr, &format, &dims, &levels));
                EXPECT_EQ(dims.x, (x1 - x0) >> half);
                EXPECT_EQ(dims.y, (y1 - y0) >> half);
                EXPECT_EQ(levels, GrImageCalcLevelCount({x1 - x0, y1 - y0}) - half);
                GrImageFree(bits);
            }
        }
    EXPECT_GT(textures, 0u);
}

class CompositeSetModels : public CompositeSet {
protected:
    void SetUp() override {
        CompositeSet::SetUp();
        ASSERT_TRUE(composite_set::FillArchive(ArchiveGetIo(m_archive)));
        IModelResetForTests();
        IModelResetSwitches();
    }
    void TearDown() override {
        for (HModel model : m_models)
            HandleRelease(model);
        IModelResetSwitches();
        IModelResetForTests();
        CompositeSet::TearDown();
    }
    HModel Keep(HModel model) {
        EXPECT_NE(model, nullptr);
        m_models.push_back(model);
        return model;
    }
    // A player figure of the combination: its skeleton with the first face,
    // hair, body parts and emblem, items replacing body parts.
    HModel Figure(const Combination &c, std::vector<u32> items) {
        const u32 base = c.sex ? 5 : 0;
        const u32 skeleton = Item(First(1, c.race, c.profession)).fileId[base];
        const MathVec3 at = {0, 0, 0};
        HModel model = Keep(ModelCreateFromSkeleton(Name(skeleton).c_str(), &at, 0x100, nullptr));
        std::vector<u32> parts;
        for (u32 type : {c.sex ? 10u : 11u, c.sex ? 12u : 13u, 3u, 4u, 5u, 6u, 9u})
            parts.push_back(Item(First(type, c.race, c.profession)).fileId[base]);
        for (u32 id : items)
            parts.push_back(Item(id).fileId[base]);
        for (u32 part : parts)
            EXPECT_NE(part, 0u);
        ModelSetGeometryFiles(model, (u32)parts.size(), parts.data(), nullptr);
        return model;
    }

    std::vector<HModel> m_models;
};

TEST_F(CompositeSetModels, PartsCombineOnTheSkeletonsOfEveryCombination) {
    for (const Combination &c : Combinations()) {
        SCOPED_TRACE(testing::Message() << c.race << " " << c.sex << " " << c.profession);
        const u32 item = CompositeSetItemId(c.profession);
        HModel bare = Figure(c, {});
        ASSERT_TRUE(ModelIsBuilt(bare));
        HModel dressed = Figure(c, {item + COMPOSITE_SET_ARMOUR, item + COMPOSITE_SET_HELMET,
                                    item + COMPOSITE_SET_BOOTS, item + COMPOSITE_SET_VISOR});
        ASSERT_TRUE(ModelIsBuilt(dressed));
        // The figure keeps the character animations and action points.
        u32 count = 0, first = 0;
        ModelFindSequences(dressed, MwLetteredSequenceId(0x33e46f23, 'u'), &count, &first);
        EXPECT_GE(count, 1u);
        CArray<MathVec3> positions, seconds;
        ModelFindActionPoints(dressed, MW_POINT_RIGHT_HAND, &positions, &seconds);
        EXPECT_EQ(positions.m_count, 1u);
        CArray<const char16_t *> sounds;
        ModelGetFileIds(dressed, 0x3634ECB9, &sounds); // a footstep
        ASSERT_EQ(sounds.m_count, 1u);
        EXPECT_EQ(Files().count(ExtractArchiveFileId(sounds[0])), 1u);
        // The parts' blit layers name textures: the geometry has one for
        // the skin, the detail and the emblem blits.
        for (u32 blit : {0u, 1u, 2u}) {
            HGrTexture geometry = nullptr;
            ModelGetTexture(dressed, blit, nullptr, &geometry);
            EXPECT_NE(geometry, nullptr) << blit;
            if (geometry)
                HandleRelease(geometry);
        }
    }
    EXPECT_EQ(LogCount(u"combination leaves out"), 0u);
    EXPECT_EQ(LogCount(u"load failed"), 0u);
    // Every part's material reads its coordinate sets from set 0 on.
    EXPECT_EQ(LogCount(u"texture coordinate sets with a gap"), 0u);
}

TEST_F(CompositeSetModels, WholeItemModelAndLinkedItemsBuild) {
    const MathVec3 at = {0, 0, 0};
    const u32 helmet = Item(CompositeSetItemId(3) + COMPOSITE_SET_HELMET).fileId[COMPOSITE_SLOT_ITEM_MODEL];
    EXPECT_TRUE(ModelIsBuilt(Keep(ModelCreate(Name(helmet).c_str(), &at))));
    for (u32 file : {COMPOSITE_SET_SWORD_FILE, COMPOSITE_SET_SHIELD_FILE, COMPOSITE_SET_POUCH_FILE,
                     COMPOSITE_SET_BONE_FILE}) {
        HModel model = Keep(ModelCreateEx(Name(file).c_str(), &at, 2, nullptr));
        ASSERT_TRUE(ModelIsBuilt(model)) << file;
        // The armour texture a dye colours, and its dye mask.
        HGrTexture armour = nullptr;
        ModelGetTexture(model, 1, nullptr, &armour);
        EXPECT_NE(armour, nullptr) << file;
        if (armour)
            HandleRelease(armour);
        EXPECT_NE(IModelFind(model)->m_geom->m_blitSeconds[1], nullptr) << file;
    }
    // The tabard art the emblem builder reads.
    for (u32 shape = 0; shape < ConstGuildTabardLayoutCount(); ++shape)
        for (u32 file : ConstGuildTabardLayoutGet(shape)->fileId)
            EXPECT_EQ(Files().count(file), 1u) << file;
    for (u32 n = 0; n < ConstGuildTabardImageCount(); ++n)
        EXPECT_EQ(Files().count(ConstGuildTabardImageGet(n)), 1u) << n;
    for (u32 n = 0; n < COMPOSITE_SET_GUILD_EMBLEMS; ++n)
        EXPECT_EQ(Files().count(ConstGuildEmblemGetValue(n)), 1u) << n;
    EXPECT_EQ(LogCount(u"load failed"), 0u);
}

// The data file read back and described: the description gives the same
// file again, in the library and through the program's modes.
TEST(CompositeSetData, DescriptionWritesTheSameFile) {
    CwData data;
    ASSERT_TRUE(CwRead(DataFile(), &data));
    const std::string text = CwDescribe(data);
    CwData parsed;
    std::string error;
    ASSERT_TRUE(CwParseDescription(text, &parsed, &error)) << error;
    EXPECT_EQ(CwWrite(parsed), DataFile());
    // Stray bytes are read past; a truncated record is refused.
    std::vector<uint8_t> bytes = DataFile();
    bytes.push_back(7), bytes.push_back(7);
    EXPECT_TRUE(CwRead(bytes, &data));
    bytes.resize(DataFile().size() - 2);
    EXPECT_FALSE(CwRead(bytes, &data));

    ScratchDir dir("vxcs");
    ASSERT_FALSE(dir.Path().empty());
    const std::string file = dir.Path() + "/13290", description = dir.Path() + "/set.txt",
                      again = dir.Path() + "/again", log = dir.Path() + "/log";
    std::ofstream(file, std::ios::binary).write((const char *)DataFile().data(), (std::streamsize)DataFile().size());
    auto run = [&](const std::string &args, const std::string &out) {
        const std::string command = std::string(VX_COMPOSITEWRITE_PROGRAM) + " " + args + " >" + out + " 2>" + log;
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    ASSERT_EQ(run("-describe " + file, description), 0);
    ASSERT_EQ(run(description + " " + again, log + ".out"), 0);
    std::ifstream in(again, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), DataFile());
    EXPECT_EQ(run("-check " + again, log + ".out"), 0);
    std::ofstream(file, std::ios::binary | std::ios::trunc).write((const char *)bytes.data(), (std::streamsize)bytes.size());
    EXPECT_EQ(run("-describe " + file, description), 1);
}

// Every item's model file carries an interface picture and its dye mask,
// which the model system unpacks into the streams the interface reads.
TEST_F(CompositeSetModels, ItemModelsCarryTheirPictures) {
    std::set<u32> files = {COMPOSITE_SET_SWORD_FILE, COMPOSITE_SET_SHIELD_FILE, COMPOSITE_SET_POUCH_FILE,
                           COMPOSITE_SET_BONE_FILE};
    u32 count = 0;
    const CompositeItemData *items = CompositeDataGetItems(&count);
    for (u32 id = 1; id < count; ++id)
        if (CompositeItemType(items[id]) >= COMPOSITE_TYPE_FIRST_ITEM)
            for (u32 slot : {0u, 5u, COMPOSITE_SLOT_ITEM_MODEL})
                if (items[id].fileId[slot])
                    files.insert(items[id].fileId[slot]);
    EXPECT_GT(files.size(), 10u);
    auto read = [](u32 file, u8 stream) {
        std::vector<uint8_t> bytes;
        if (HFile f = FileOpenInArchive(nullptr, file, stream, FILE_OPEN_READ, nullptr)) {
            u32 size = 0;
            const u8 *data = (const u8 *)FileLock(f, &size);
            bytes.assign(data, data + size);
            FileUnlock(f, (void *)data);
            FileClose(f);
        }
        return bytes;
    };
    for (u32 file : files) {
        SCOPED_TRACE(file);
        ASSERT_EQ(IMdlDecompUnpackUiImpostor(file), 1u);
        for (u8 stream : {MDL_STREAM_UI_IMAGE, MDL_STREAM_UI_IMAGE2}) {
            const std::vector<uint8_t> bytes = read(file, stream);
            void **bits = nullptr;
            ImgDims dims = {};
            ASSERT_TRUE(GrImageLoadFromMemory((u32)bytes.size(), bytes.data(), &bits, nullptr, nullptr, &dims, nullptr))
                << (int)stream;
            EXPECT_EQ(dims.x, 64u);
            EXPECT_EQ(dims.y, 64u);
            GrImageFree(bits);
        }
    }
}

// Written twice, the set is the same file for file.
TEST(CompositeSetWriter, WritesTheSameFilesEachTime) {
    struct Collected {
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> files;
    };
    auto write = [] {
        Collected c;
        const Sink sink = {&c,
                           [](void *ctx, uint32_t id, const void *data, uint32_t size) {
                               const uint8_t *bytes = (const uint8_t *)data;
                               ((Collected *)ctx)->files.push_back({id, std::vector<uint8_t>(bytes, bytes + size)});
                           },
                           [](void *, uint32_t, uint32_t, const char *) {}};
        AddComposites(sink);
        return c.files;
    };
    const auto first = write();
    EXPECT_EQ(write(), first);
    // The fixtures' copy is the same set.
    ASSERT_EQ(composite_set::Files().size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(composite_set::Files()[i].fileId, first[i].first);
        EXPECT_TRUE(composite_set::Files()[i].bytes == first[i].second);
    }
    // No id twice, none taken from another area of the pack.
    std::map<uint32_t, uint32_t> counts;
    for (const PackFile &file : assetpack_cache::Files())
        ++counts[file.fileId];
    for (const auto &[id, bytes] : first)
        EXPECT_EQ(counts[id], 1u) << id;
}

} // namespace
