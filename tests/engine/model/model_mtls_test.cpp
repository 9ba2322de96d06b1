// Model material sets and effects: sharing and reference counts, the purge
// and its clock wrap, effect ids, the effects file and its checks, and the
// capability branches of the pixel-shader materials.
#include <gtest/gtest.h>

#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmatfile.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grprogram.h"
#include "engine/gr/grshader.h"
#include "engine/model/mdleffects.h"
#include "engine/model/mdlint.h"
#include "engine/model/mdlmtls.h"
#include "engine/model/model.h"
#include "tests/support/gr_recording_backend.h"
#include "tests/support/model_archive_fixture.h"
#include "tests/support/qmat_writer.h"
#include "tests/support/scoped_env.h"
#include "tools/modelwrite/effectswrite.h"

namespace model_mtls_test {

namespace {

// Checks how instances of one geometry share material sets, how effect ids and effects files
// change those sets, and how each kind of material is constructed. The tests write small models
// and effects files into the test archive, create instances from them, then read the engine's
// internal structures directly: set lists, reference counts, keys, flags and the shaders behind
// material handles. The fixtures build on each other: the first resets the model system around
// each test, the second adds a device on a recording back end, and the third sets that device's
// capability word. Models and device must be released before the reset at the end.
constexpr u32 MODEL_ID = 901;

// Walks the geometry's own list, so a set with no users left counts until a purge removes it. One
// plain instance accounts for two sets, the opaque and the translucent one.
u32 SetCount(const CModelGeom *geom) {
    u32 n = 0;
    for (CModelMtls *set = geom->m_lMtls.Head(); set; set = geom->m_lMtls.Next(set))
        ++n;
    return n;
}

// Takes the size of the material's texture set as its layer count. The handle is followed without
// a null test, so the material must exist.
u32 LayersOf(HGrMaterial material) {
    return IGrMaterialFromHandle(material)->m_textureSet->Count();
}

// Compares the objects behind the handles, because two different handles may stand for the same
// material, as with the fallback material below.
bool SameMaterial(HGrMaterial a, HGrMaterial b) {
    return IGrMaterialFromHandle(a) == IGrMaterialFromHandle(b);
}

// Two effects: key 3 adds a red colour layer; key 5 adds a green one and
// takes over the model's translucency.
EwEffects TwoEffects() {
    // A layer lists its file op, kind, source index, flags and argument. Here the index picks the
    // colour, 0 for red and 1 for green, so 2 is the first index out of range; the damaged-file
    // test relies on that.
    EwEffects e;
    e.colors = {0xFFFF0000, 0xFF00FF00};
    EwEffect two;
    two.key = 3;
    two.layers = {{8, 0, 0, 0x1, 0}};
    EwEffect five;
    five.key = 5;
    // Apart from the colour, this is what sets key 5 apart from key 3. It makes the model carry
    // MODEL_MTLS_RESULT_OWN_TRANSLUCENCY, which key 3 leaves clear.
    five.flags = 1;
    five.layers = {{8, 0, 1, 0x1, 0}};
    // Keys go in ascending order, 3 before 5. A file whose keys run 9, 5 is refused, as the
    // damaged-file test shows.
    e.effects = {two, five};
    return e;
}

// Owns the handles of the instances a test makes. The CModel pointers that Make returns are
// borrowed and may be used only while the matching handle is held.
class ModelMtls : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
        // Several tests go on reading a geometry's set list after its last instance is dropped, so
        // the geometry has to outlive its instances.
        ModelSetKeepUnused(1);
        MwModel model = MwSquareModel(2);
        // No test here stores a texture under this id. Make still expects the model to count as
        // built, so building must not depend on the texture having arrived.
        model.textureNames = {Name(950)};
        StoreModel(MODEL_ID, model);
    }
    // Instances go before the model system is reset, and the archive they were read from goes
    // last. The vector is not emptied here, so a derived fixture that releases the handles earlier
    // has to clear it.
    void TearDown() override {
        for (HModel model : m_models)
            HandleRelease(model);
        IModelResetForTests();
        ModelArchiveFixture::TearDown();
    }
    // Creation is expected to finish within the call, since the built flag is checked at once. The
    // new handle goes to the end of m_models, and tests use m_models.back() to name the instance
    // they just made.
    CModel *Make() {
        const MathVec3 at = {0, 0, 5};
        m_models.push_back(ModelCreate(Name(MODEL_ID).c_str(), &at));
        CModel *model = IModelFind(m_models.back());
        EXPECT_TRUE(model->m_flags & MODEL_FLAG_BUILT);
        return model;
    }
    // Finds the handle by looking up each one and comparing the instance behind it; a pointer that
    // is not in the list changes nothing. Erasing invalidates the iterator, so the function
    // returns right after it.
    void Drop(CModel *model) {
        for (auto it = m_models.begin(); it != m_models.end(); ++it)
            if (IModelFind(*it) == model) {
                HandleRelease(*it);
                m_models.erase(it);
                return;
            }
    }
    // Only puts the bytes into the archive; table 0 changes when the test then calls
    // ModelEffectsLoad with the same id.
    void StoreEffects(const std::vector<uint8_t> &bytes) { StoreStream(MODEL_EFFECTS_FILE_ID, 0, bytes); }

    std::vector<HModel> m_models;
};

// Follows one opaque set through its whole life: two users, one, none, taken up again by a new
// instance, released again and finally freed.
TEST_F(ModelMtls, InstancesShareSetsAndAReleasedSetWaitsForThePurge) {
    CModel *a = Make();
    CModel *b = Make();
    CModelGeom *geom = a->m_geom;
    ASSERT_EQ(a->m_iOpaqueMtls, b->m_iOpaqueMtls);
    EXPECT_EQ(a->m_iOpaqueMtls->m_refCount, 2u);
    EXPECT_EQ(a->m_iTranslucentMtls->m_refCount, 2u);
    EXPECT_NE(a->m_iOpaqueMtls, a->m_iTranslucentMtls);
    EXPECT_EQ(a->m_iTranslucentMtls->m_resultFlags, (u32)MODEL_MTLS_RESULT_TRANSLUCENT);
    // Two instances with two sets each would give four if nothing were shared.
    EXPECT_EQ(SetCount(geom), 2u);

    // The set and its first material are remembered here so that the later comparison can tell a
    // set found again from one built anew.
    CModelMtls *opaque = a->m_iOpaqueMtls;
    const HGrMaterial material = opaque->m_mtls[0];
    Drop(b);
    EXPECT_EQ(opaque->m_refCount, 1u) << "one user left";
    Drop(a);
    EXPECT_EQ(opaque->m_refCount, 0u);
    EXPECT_EQ(SetCount(geom), 2u) << "unused sets stay findable";

    // Requested again before the purge: the same set, its materials kept.
    ModelMtlsPurge(MODEL_MTL_CLOCK_PURGE - 1);
    CModel *c = Make();
    EXPECT_EQ(c->m_iOpaqueMtls, opaque);
    EXPECT_EQ(c->m_iOpaqueMtls->m_mtls[0], material);
    EXPECT_EQ(opaque->m_refCount, 1u);
    // Taking the set up again has to unlink it from the unused list, or a later purge could free
    // it while an instance uses it.
    EXPECT_FALSE(opaque->m_unusedLink.IsLinked());

    // Idle for exactly the purge time: freed; one tick short: kept.
    Drop(c);
    // The wait starts anew with this release. The clock had already advanced by the purge time
    // less one before c was made, yet the sets survive the same advance again; the single tick
    // after it completes the time.
    ModelMtlsPurge(MODEL_MTL_CLOCK_PURGE - 1);
    EXPECT_EQ(SetCount(geom), 2u);
    ModelMtlsPurge(1);
    EXPECT_EQ(SetCount(geom), 0u);
    CModel *d = Make();
    EXPECT_EQ(d->m_iOpaqueMtls->m_refCount, 1u);
    EXPECT_EQ(SetCount(d->m_geom), 2u) << "rebuilt";
}

TEST_F(ModelMtls, TheClockWrapFreesEveryUnusedSet) {
    // Puts the clock near its limit, counting on a start from 0 after the reset. 0x7FFFFFF0 + 0x0F
    // is 0x7FFFFFFF, the last value before the wrap, when the sets have been idle for 15 ticks.
    ModelMtlsPurge(0x7FFFFFF0);
    CModel *a = Make();
    CModelGeom *geom = a->m_geom;
    Drop(a);
    ModelMtlsPurge(0x0F);
    EXPECT_EQ(SetCount(geom), 2u) << "the clock reached 2^31 - 1 without passing it";
    ModelMtlsPurge(1);
    EXPECT_EQ(SetCount(geom), 0u) << "passing 2^31 - 1 restarts the clock and frees all";
    // The clock runs from 0 again: a set released now waits its full time.
    CModel *b = Make();
    Drop(b);
    ModelMtlsPurge(MODEL_MTL_CLOCK_PURGE - 1);
    EXPECT_EQ(SetCount(geom), 2u);
}

// Sets are told apart by their key flags as well as by their effect key. An instance made while
// effects are suppressed lacks the wait flag, so it cannot share the sets of one made before.
TEST_F(ModelMtls, KeyFlagsSeparateSetsAndSuppressedEffectsDoNotWait) {
    CModel *a = Make();
    EXPECT_TRUE(a->m_iOpaqueMtls->m_keyFlags & GR_MATERIAL_WAIT_FOR_TEXTURES);
    ModelSuppressEffects(1);
    CModel *b = Make();
    EXPECT_NE(b->m_iOpaqueMtls, a->m_iOpaqueMtls);
    EXPECT_EQ(b->m_iOpaqueMtls->m_keyFlags & GR_MATERIAL_WAIT_FOR_TEXTURES, 0u);
    // Instance a was made before the suppression and its set still has the wait flag, so the
    // suppression must override the flag when readiness is asked for.
    EXPECT_EQ(ModelValidateMaterials(a), 1u) << "ready while effects are suppressed";
    ModelSuppressEffects(0);

    // A level change frees only the unused sets, and only when it changes.
    CModelGeom *geom = a->m_geom;
    // Leaves b's two sets unused beside the two that a holds, four in all. Setting level 0 changes
    // nothing because the level is already 0; the change to 1 frees b's two and leaves a's.
    Drop(b);
    ModelSetEffectsLevel(0);
    EXPECT_EQ(SetCount(geom), 4u);
    ModelSetEffectsLevel(1);
    EXPECT_EQ(SetCount(geom), 2u);
    EXPECT_EQ(a->m_iOpaqueMtls->m_refCount, 1u);
}

// No effects file is loaded here, so the key must follow the ids whether or not an effect exists
// for them.
TEST_F(ModelMtls, EffectIdsStaySortedAndFormTheKey) {
    CModel *m = Make();
    // One call and the four id slots expected after it, largest id first and 0 for an empty slot.
    struct Step {
        bool add;
        u32 id;
        u8 ids[4];
    };
    // The steps build on each other, so their order matters. For example, adding 4 to 9, 7, 5, 3
    // pushes out the 3, and adding 1 to the result changes nothing because 1 is below all four.
    const Step steps[] = {
        {true, 5, {5, 0, 0, 0}},  {true, 3, {5, 3, 0, 0}},   {true, 9, {9, 5, 3, 0}},
        {true, 7, {9, 7, 5, 3}},  {true, 4, {9, 7, 5, 4}},   // a fifth drops the smallest
        {true, 1, {9, 7, 5, 4}},  // smaller than all four: nothing
        {true, 7, {9, 7, 5, 4}},  {false, 5, {9, 7, 4, 0}}, {false, 2, {9, 7, 4, 0}},
        {false, 9, {7, 4, 0, 0}},
    };
    for (const Step &step : steps) {
        // Kept for the case of an unchanged key: adding 7 a second time or removing the absent 2
        // must leave the instance on the very same set.
        CModelMtls *before = m->m_iOpaqueMtls;
        const u32 oldKey = ModelEffectKey(m);
        if (step.add)
            ModelAddEffect(m_models.back(), step.id);
        else
            ModelRemoveEffect(m_models.back(), step.id);
        u8 ids[4];
        IModelGetEffectIds(m_models.back(), ids);
        EXPECT_EQ(memcmp(ids, step.ids, 4), 0) << (step.add ? "add " : "remove ") << step.id;
        // The first slot goes into the lowest byte: ids 9, 7, 5, 4 give 0x04050709. The cast keeps
        // the shift into the top byte unsigned.
        const u32 key = step.ids[0] | step.ids[1] << 8 | step.ids[2] << 16 | (u32)step.ids[3] << 24;
        EXPECT_EQ(ModelEffectKey(m), key);
        EXPECT_EQ(m->m_iOpaqueMtls->m_key, key);
        if (key == oldKey) {
            EXPECT_EQ(m->m_iOpaqueMtls, before) << "nothing rebuilt for " << step.id;
        }
    }
}

TEST_F(ModelMtls, AnUnknownEffectGivesTheFallbackWithOneLogLine) {
    CModel *m = Make();
    ModelAddEffect(m_models.back(), 6);
    // The instance has both an opaque and a translucent set, yet the missing id is reported once.
    EXPECT_EQ(LogCount(u"no effect found for 0x6"), 1u);
    // This handle belongs to the test and is released after the comparison, which looks at the
    // material and not at the handle value.
    HGrMaterial fallback = ModelMtlFallback();
    EXPECT_TRUE(SameMaterial(m->m_iOpaqueMtls->m_mtls[0], fallback));
    HandleRelease(fallback);
    ModelRemoveEffect(m_models.back(), 6);
    EXPECT_EQ(m->m_iOpaqueMtls->m_key, 0u);
    EXPECT_EQ(LayersOf(m->m_iOpaqueMtls->m_mtls[0]), 1u);
    // Searches for a shorter text than before, so this also shows that going back to key 0 logged
    // no further missing effect.
    EXPECT_EQ(LogCount(u"no effect found"), 1u);
}

TEST_F(ModelMtls, EffectsFromTheFileAddLayersAndResultFlags) {
    StoreEffects(EwWrite(TwoEffects()));
    ModelEffectsLoad(MODEL_EFFECTS_FILE_ID, nullptr);
    ASSERT_TRUE(IModelEffectsTable(0)->m_loaded);
    // Ops are translated while loading, so code that reads the table sees renderer ops and not the
    // file's numbers.
    EXPECT_EQ(IModelEffectsTable(0)->m_layers[0].op, 1u) << "file op 8 is renderer op 1";
    CModel *m = Make();
    ModelAddEffect(m_models.back(), 3);
    // The model's own texture layer plus the red layer of effect 3.
    EXPECT_EQ(LayersOf(m->m_iOpaqueMtls->m_mtls[0]), 2u);
    // The result flags of the chosen set are carried over into the instance's flags. Changing sets
    // therefore has to clear the old set's bits as well as add the new ones, which the last check
    // after removing effect 5 covers.
    EXPECT_EQ(m->m_flags & MODEL_MTLS_RESULT_OWN_TRANSLUCENCY, 0u);
    ModelRemoveEffect(m_models.back(), 3);
    // Key 2 is the built-in dark variant, never the file's: a first layer
    // that loads (op 0) becomes one white layer.
    ModelAddEffect(m_models.back(), 2);
    EXPECT_EQ(LayersOf(m->m_iOpaqueMtls->m_mtls[0]), 1u);
    EXPECT_TRUE(IGrMaterialFromHandle(m->m_iOpaqueMtls->m_mtls[0])->m_materialFlags & 0x10);
    ModelRemoveEffect(m_models.back(), 2);
    ModelAddEffect(m_models.back(), 5);
    EXPECT_EQ(LayersOf(m->m_iOpaqueMtls->m_mtls[0]), 2u);
    EXPECT_NE(m->m_flags & MODEL_MTLS_RESULT_OWN_TRANSLUCENCY, 0u);
    ModelRemoveEffect(m_models.back(), 5);
    EXPECT_EQ(m->m_flags & MODEL_MTLS_RESULT_OWN_TRANSLUCENCY, 0u) << "the old set's result flags go";
    EXPECT_EQ(LogCount(u"no effect found"), 0u);
}

TEST_F(ModelMtls, EffectLayersStopAtSixteen) {
    EwEffects e = TwoEffects();
    e.effects[0].layers.assign(4, EwLayer{8, 2, 0, 0x1, 0});
    // Fetched before the load and read after it, so loading must fill table 0 in place.
    ModelEffectsTable *table = IModelEffectsTable(0);
    StoreEffects(EwWrite(e));
    ModelEffectsLoad(MODEL_EFFECTS_FILE_ID, nullptr);
    ASSERT_TRUE(table->m_loaded);
    HGrTexture textures[16] = {};
    // The count goes in as the number of slots already taken and comes back as the new total. With
    // 14 taken, four more layers would make 18, but the arrays have 16 slots.
    u32 ops[16], flags[16], result = 0, count = 14;
    i32 sources[16], transforms[16];
    const ModelEffectRecord *effect = nullptr;
    // Dropping layers for lack of room still counts as success; 0 is the answer when the key is
    // not in the table, as with key 4 below.
    EXPECT_EQ(ModelMtlAddEffectLayers(table, 3, &count, textures, ops, flags, sources, transforms, 3, &result, &effect),
              1u);
    EXPECT_EQ(count, 16u) << "only two of the four layers fit";
    count = 0;
    EXPECT_EQ(ModelMtlAddEffectLayers(table, 4, &count, textures, ops, flags, sources, transforms, 3, &result, &effect),
              0u);
}

// Damaged effects files: each leaves the table empty with its log line.
TEST_F(ModelMtls, DamagedEffectsFilesLeaveTheTableEmpty) {
    const std::vector<uint8_t> good = EwWrite(TwoEffects());
    // Works on a fresh copy of the good file, so each case differs from it in a single four-byte
    // word.
    auto patch = [&](u32 at, u32 value) {
        std::vector<uint8_t> bytes = good;
        memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    // The target of the self-relative offset at `at`.
    auto target = [&](u32 at) {
        // The offset counts from its own field and not from the start of the file: 48 stored at
        // position 28 leads to 76. It is read as signed, so it can also point backwards.
        i32 rel;
        memcpy(&rel, good.data() + at, 4);
        return (u32)((i32)at + rel);
    };
    // Word 28 leads to a list of record offsets, and the first entry of that list leads to the
    // record of key 3, hence the two steps.
    const u32 record = target(target(28));
    // Inside a record, word 4 is the layer count, and the words from 8 on lead to separate arrays
    // for the ops, kinds, indices, flags and arguments of its layers.
    const u32 kinds = target(record + 12), indices = target(record + 16), keys = target(20);
    const u32 layerFlags = target(record + 20);
    // Some values sit right at a limit: word 8 is set to the file size itself, and index 2 is the
    // first past the two colours. Key 9 placed before key 5 breaks the ascending order.
    const struct {
        const char *what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"twelve bytes", std::vector<uint8_t>(good.begin(), good.begin() + 12)},
        {"wrong magic", patch(0, 0x54454D52)},
        {"version 2", patch(4, 2)},
        {"word 8 not below the size", patch(8, (u32)good.size())},
        {"names instead of file ids", patch(12, 0)},
        {"keys offset past the end", patch(20, 0x7FFFFFF0)},
        {"more effects than the arrays hold", patch(16, 0x10000)},
        {"a colour index beyond the colours", patch(indices, 2)},
        {"an unknown layer kind", patch(kinds, 7)},
        {"an argument-only layer without an argument", patch(layerFlags, 0x10)},
        {"keys out of order", patch(keys, 9)},
        {"a layer count beyond the file", patch(record + 4, 0x40000000)},
    };
    for (const auto &c : cases) {
        // Emptied for each case so that the single log line counted below belongs to this file and
        // not to an earlier one.
        Logged().clear();
        StoreEffects(c.bytes);
        ModelEffectsLoad(MODEL_EFFECTS_FILE_ID, nullptr);
        EXPECT_FALSE(IModelEffectsTable(0)->m_loaded) << c.what;
        EXPECT_EQ(IModelEffectsTable(0)->m_effects.m_count, 0u) << c.what;
        EXPECT_EQ(LogCount(u"ModelEffectsInitialize() failed on file"), 1u) << c.what;
    }
    // Undamaged, it loads.
    StoreEffects(good);
    // The unpatched bytes go last, showing that the refusals came from the patched words and that
    // a failed load does not block a later one.
    ModelEffectsLoad(MODEL_EFFECTS_FILE_ID, nullptr);
    EXPECT_TRUE(IModelEffectsTable(0)->m_loaded);
}

// An effects file that names its one texture by path (name mode): one
// effect, key 3, of one texture layer.
std::vector<uint8_t> NameModeFile(const std::u16string &texture) {
    // Starts with a zeroed header of 76 bytes; the lists follow it. Word 12 is left at 0, which
    // marks a file that gives names instead of file ids.
    std::vector<uint8_t> b(76, 0);
    auto put = [&](u32 at, u32 v) { memcpy(b.data() + at, &v, 4); };
    // Appends one word and returns its position, so that offsets can be pointed at it later.
    // Positions stay valid when the vector grows, where pointers would not.
    auto add = [&](u32 v) {
        b.resize(b.size() + 4);
        put((u32)b.size() - 4, v);
        return (u32)b.size() - 4;
    };
    // Writes the distance from the field to its target, the reverse of what the damaged-file test
    // reads back.
    auto rel = [&](u32 field, u32 target) { put(field, target - field); };
    put(0, 0x54454D51);
    put(4, 1);
    // One effect here, and one texture in word 52; the lists built below must match these counts.
    put(16, 1);
    put(52, 1);
    rel(20, add(3));
    // Reserves the entry of the record list; it is filled in further down, once the record's
    // position is known.
    const u32 records = add(0);
    rel(28, records);
    const u32 tables = add(0);
    rel(40, tables);
    rel(36, tables); // no binary materials
    // Reserves the offset of the texture's name. The colour list has no entries, but its header
    // word still gets a position inside the file, so it borrows this one.
    const u32 textures = add(0);
    rel(56, textures);
    rel(64, textures); // no colours
    rel(tables, tables);
    const u32 record = add(0);
    rel(records, record);
    // The layer count, second word of the record, followed by the five words that lead to the
    // layer arrays.
    add(1);
    u32 fields[5];
    for (u32 &f : fields)
        f = add(0);
    // One value for each array in the record's order: op 6, kind 1, index 0, flags 1, argument 0.
    // Index 0 is the file's only texture.
    const u32 values[5] = {6, 1, 0, 1, 0};
    for (u32 k = 0; k < 5; ++k)
        rel(fields[k], add(values[k]));
    rel(textures, (u32)b.size());
    // Names are stored as 16-bit characters, low byte first.
    for (char16_t c : texture) {
        b.push_back((u8)c);
        b.push_back((u8)(c >> 8));
    }
    b.resize(b.size() + 2 + (b.size() % 4 ? 4 - b.size() % 4 : 0) % 4, 0);
    // These two offsets name the end of the file, so they are written once its size is final.
    rel(48, (u32)b.size());
    rel(72, (u32)b.size());
    return b;
}

// Files named by path: only for a table loaded by name, and only inside the
// art folder.
TEST_F(ModelMtls, NamedFilesStayInsideTheArtFolder) {
    // The same bytes are tried both ways: from the archive into table 0, where they are refused,
    // and by path into table 1, where they load.
    const std::vector<uint8_t> bytes = NameModeFile(u"tex/a.dds");
    StoreEffects(bytes);
    ModelEffectsLoad(MODEL_EFFECTS_FILE_ID, nullptr);
    EXPECT_FALSE(IModelEffectsTable(0)->m_loaded) << "the archive's file names files by id only";
    EXPECT_EQ(LogCount(u"ModelEffectsInitialize() failed on file"), 1u);

    file_test::WriteHost(m_dir.Host("effects.qmet"), bytes);
    const std::u16string wide = m_dir.Path("effects.qmet");
    {
        // Without an art folder the file itself still loads; only turning one of its names into a
        // path fails. The block confines this setting to these checks.
        ScopedEnv art("ArtRoot", nullptr);
        ModelEffectsLoad(0, wide.c_str());
        ASSERT_TRUE(IModelEffectsTable(1)->m_loaded);
        char16_t out[MODEL_ART_PATH_CHARS];
        EXPECT_FALSE(ModelEffectsArtPath(u"tex/a.dds", out, MODEL_ART_PATH_CHARS)) << "no default art folder";
    }
    ScopedEnv art("ArtRoot", "/art");
    ModelEffectsLoad(0, wide.c_str());
    ASSERT_TRUE(IModelEffectsTable(1)->m_loaded);
    EXPECT_FALSE(IModelEffectsTable(1)->m_idMode);
    EXPECT_EQ(IModelEffectsTable(1)->m_textures.m_count, 1u);
    // Both kinds of slash are accepted inside a name. Refused are the empty name, a step to the
    // parent folder at the start or further in, a leading slash of either kind, and a colon, even
    // after a folder.
    const struct {
        const char16_t *name;
        bool ok;
    } cases[] = {
        {u"tex/a.dds", true},     {u"tex\\b.dds", true}, {u"", false},          {u"../a.dds", false},
        {u"tex/../../a", false},  {u"/etc/passwd", false}, {u"\\x\\y", false}, {u"c:\\a.dds", false},
        {u"tex/c:a.dds", false},
    };
    for (const auto &c : cases) {
        char16_t out[MODEL_ART_PATH_CHARS];
        EXPECT_EQ(ModelEffectsArtPath(c.name, out, MODEL_ART_PATH_CHARS), c.ok)
            << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
        if (c.ok) {
            // The root "/art" has four characters, so a longer result has something joined to it.
            // The leading slash may be of either kind.
            const std::u16string joined = out;
            EXPECT_TRUE(joined.size() > 4 && (joined[0] == '/' || joined[0] == '\\') && joined.substr(1, 3) == u"art")
                << std::string(joined.begin(), joined.end());
        }
    }
}

// Stage records of each pass of a pass material (the terminator not counted).
std::vector<u32> PassStages(HGrMaterial material) {
    // Stays empty when the material's shader is not made of passes, which the callers read as "no
    // passes".
    std::vector<u32> stages;
    const CIGrShader *shader = IGrMaterialFromHandle(material)->m_shader;
    // The stored count includes the terminator, so a pass of two stages is stored as 3.
    if (dynamic_cast<const CIGrShaderPasses *>(shader))
        for (u32 count : shader->m_data->passes.stageCount)
            stages.push_back(count - 1);
    return stages;
}

TEST_F(ModelMtls, TranslucentAndFallbackPassConstructions) {
    // The shared textures used below come from this step, so it has to run first.
    ModelMtlsInitShared();
    HGrTexture t = ModelMtlSharedTexture(0xFFFFFFFF);
    // One texture serves every layer, because only the number of layers, their ops and their flags
    // decide the outcome here.
    const HGrTexture textures[5] = {t, t, t, t, t};
    const i32 zero[5] = {};
    // For kinds 0 and 2 an empty stage list means that no material may be made. Kind 1 is judged
    // by its sort order and ignores the list.
    struct Case {
        const char *what;
        u32 count;
        u32 ops[5];
        u32 flags[5];
        int which; // 0 fade pass, 1 op-3 fade, 2 shader passes
        std::vector<u32> stages;
    };
    // The shader passes come to one fewer than the layers: two layers give a single pass of one
    // stage, and four give passes of 1, 2 and 2 stages. One layer would give no pass at all, so
    // nothing is made. The fade pass puts its layers into a single pass and accepts at most four.
    const Case cases[] = {
        {"one pass of every layer", 3, {0, 13, 14}, {0, 0, 0}, 0, {3}},
        {"a 0x200022 layer is left out", 3, {0, 13, 14}, {0, 0x200022, 0}, 0, {2}},
        {"five layers are too many", 5, {0, 13, 13, 13, 13}, {}, 0, {}},
        {"a later op other than 13 or 14", 2, {0, 3}, {}, 0, {}},
        {"op 3 layers", 2, {3, 3}, {0, 0x8}, 1, {}},
        {"two layers draw layer 1 alone", 2, {0, 5}, {}, 2, {1}},
        {"three layers in two passes", 3, {0, 5, 14}, {}, 2, {1, 2}},
        {"four layers in three passes", 4, {0, 5, 14, 7}, {}, 2, {1, 2, 2}},
        {"one layer has no passes", 1, {0}, {}, 2, {}},
    };
    for (const Case &c : cases) {
        const ModelMtlLayers l = {c.count, textures, c.ops, c.flags, zero, zero};
        HGrMaterial made = c.which == 0   ? ModelMtlCreateFadePass(l, 0, 0)
                           : c.which == 1 ? ModelMtlCreateFadeOp3(l, 0, 0)
                                          : ModelMtlCreateShaderPasses(l, 0, GR_SORT_OPAQUE, 0, false, 0);
        // Op-3 layers have no refusal case in this table: a material must come back, and it must
        // sort at 11.
        if (c.which == 1) {
            ASSERT_NE(made, nullptr) << c.what;
            EXPECT_EQ(IGrMaterialFromHandle(made)->m_sortOrder, 11u) << c.what;
        } else if (c.stages.empty()) {
            EXPECT_EQ(made, nullptr) << c.what;
        } else {
            ASSERT_NE(made, nullptr) << c.what;
            EXPECT_EQ(PassStages(made), c.stages) << c.what;
        }
        if (made)
            HandleRelease(made);
    }
}

// The coordinate sets a model file's layers read reach the pass
// constructions: one that would read them with a gap is passed over with a
// log line, and the instance still builds with the next form.
TEST_F(ModelMtls, PassConstructionsReadCoordinateSetsWithoutAGap) {
    struct Layer {
        int8_t array;
        uint8_t operation; // file code: 0 load, 6 modulate
    };
    // The last field is how many times a construction is expected to be passed over with a log
    // line. Empty stage lists mean that the material finally used is not made of passes.
    struct Case {
        const char *what;
        uint8_t pixelShader;
        std::vector<Layer> layers;
        std::vector<u32> opaqueStages, translucentStages;
        u32 refused;
    };
    // In the second case, drawing layer 1 alone would read set 1 without set 0, which is the gap.
    // The translucent material reads sets 0 and 1 together in one pass, so it keeps its two
    // stages.
    const Case cases[] = {
        {"one layer reads set 4, past the vertices' two", 0, {{4, 0}}, {}, {}, 1},
        {"layer 1 alone reads set 1", 1, {{0, 0}, {1, 6}}, {}, {2}, 2},
        {"both layers in one pass read sets 0 and 1", 0, {{0, 0}, {1, 6}}, {}, {2}, 0},
    };
    // Each case gets its own file id, since instances of the earlier cases are still held and the
    // same name could lead back to their geometry.
    u32 id = MODEL_ID + 10;
    for (const Case &c : cases) {
        Logged().clear();
        MwModel model = MwSquareModel(2);
        model.textureNames = {Name(950)};
        // Gives the vertices a second coordinate set, a copy of the first, so sets 0 and 1 exist
        // and set 4 does not.
        model.geometry.submodels[0].texCoords.resize(2, model.geometry.submodels[0].texCoords[0]);
        MwMaterial &material = model.geometry.materials[0];
        material.pixelShader = c.pixelShader;
        material.textures.clear();
        for (const Layer &l : c.layers) {
            MwTexture t;
            t.array = l.array;
            t.operation = l.operation;
            material.textures.push_back(t);
        }
        StoreModel(id, model);
        const MathVec3 at = {0, 0, 5};
        m_models.push_back(ModelCreate(Name(id++).c_str(), &at));
        CModel *m = IModelFind(m_models.back());
        ASSERT_TRUE(m && (m->m_flags & MODEL_FLAG_BUILT)) << c.what;
        // A refused construction must not leave a hole: both sets still need a material made in
        // some other form.
        ASSERT_NE(m->m_iOpaqueMtls->m_mtls[0], nullptr) << c.what;
        ASSERT_NE(m->m_iTranslucentMtls->m_mtls[0], nullptr) << c.what;
        EXPECT_EQ(PassStages(m->m_iOpaqueMtls->m_mtls[0]), c.opaqueStages) << c.what;
        EXPECT_EQ(PassStages(m->m_iTranslucentMtls->m_mtls[0]), c.translucentStages) << c.what;
        EXPECT_EQ(LogCount(u"texture coordinate sets with a gap"), c.refused) << c.what;
    }
}

TEST_F(ModelMtls, LayerTexturesAndBlitSlots) {
    ModelMtlsInitShared();
    HGrTexture base[1] = {ModelMtlSharedTexture(0xFFFF0000)};
    // All slots start empty and only slot 2 is filled, so slot 3 can show the fall back to the
    // layer's own texture.
    HGrTexture blits[MODEL_NUM_TEX_BLITIDS] = {};
    blits[2] = ModelMtlSharedTexture(0xFF00FF00);
    // Index 127 lies outside the one base texture given, and the answer is a shared plain colour.
    // Comparing handles works here because asking for the same colour again gives the same handle.
    EXPECT_EQ(ModelMtlLayerTexture(127, 6, base, 1, blits), ModelMtlSharedTexture(0xFF300000)) << "missing";
    EXPECT_EQ(ModelMtlLayerTexture(0, 6, base, 1, blits), base[0]);
    EXPECT_EQ(ModelMtlLayerTexture(0, 2 | 0x20, base, 1, blits), blits[2]) << "the instance's blit texture";
    EXPECT_EQ(ModelMtlLayerTexture(0, 3, base, 1, blits), base[0]) << "an empty slot";

    // A model whose layer uses blit slot 0: the instance gets its own handle
    // on the geometry's texture, and a null texture refills the slot.
    MwModel model = MwSquareModel(2);
    model.textureNames = {Name(950)};
    model.geometry.textureVariant = 1;
    model.geometry.materials[0].textures[0].addressMode = 1;
    StoreModel(MODEL_ID + 1, model);
    const MathVec3 at = {0, 0, 5};
    m_models.push_back(ModelCreate(Name(MODEL_ID + 1).c_str(), &at));
    CModel *m = IModelFind(m_models.back());
    ASSERT_TRUE(m->m_flags & MODEL_FLAG_BUILT);
    ASSERT_NE(m->m_geom->m_blitTargets[0], nullptr);
    ASSERT_NE(m->m_blitTextures[0], nullptr);
    // With a handle of its own, the instance can replace its texture without touching the one that
    // the geometry keeps for other instances.
    EXPECT_NE(m->m_blitTextures[0], m->m_geom->m_blitTargets[0]) << "a private handle";
    EXPECT_EQ(m->m_iOpaqueMtls->m_blitTexs[0], m->m_blitTextures[0]);

    HGrTexture own = GrBuildColorTexture(0xFF0000FF);
    ModelSetTexture(m_models.back(), 0, own);
    // The set records the blit textures it was built with, so after the exchange the instance must
    // be on a set that holds the new one.
    EXPECT_EQ(m->m_iOpaqueMtls->m_blitTexs[0], m->m_blitTextures[0]);
    EXPECT_EQ(m->m_iOpaqueMtls->m_refCount, 1u);
    EXPECT_NE(m->m_iTranslucentMtls, nullptr);
    ModelSetTexture(m_models.back(), 0, nullptr);
    ASSERT_NE(m->m_blitTextures[0], nullptr) << "refilled from the geometry";
    EXPECT_NE(m->m_blitTextures[0], m->m_geom->m_blitTargets[0]);
    // Passing the texture to the model did not give up the test's own handle, so it is released
    // here.
    HandleRelease(own);
}

TEST_F(ModelMtls, MaterialParametersAndTheUiTexture) {
    CModel *m = Make();
    const float red[4] = {1, 0, 0, 1};
    // The flag is cleared by hand before each call so that only that call can have set it again.
    m->m_flags &= ~MODEL_FLAG_COLOR_DIRTY;
    ModelSetMaterialParam(m_models.back(), 3, red);
    EXPECT_TRUE(m->m_flags & MODEL_FLAG_COLOR_DIRTY) << "parameter 3 marks the colours";
    m->m_flags &= ~MODEL_FLAG_COLOR_DIRTY;
    ModelSetMaterialParam(m_models.back(), 0, red);
    EXPECT_FALSE(m->m_flags & MODEL_FLAG_COLOR_DIRTY);
    EXPECT_EQ(m->m_materialParams[0][0], 1.0f);

    HGrTexture ui = ModelCreateUiTexture(0);
    ASSERT_NE(ui, nullptr);
    // The returned handle belongs to the caller.
    HandleRelease(ui);
}

// A binary material whose constant follows a scalar track of the skeleton:
// the material set animates it, the step sets it on the submodel.
TEST_F(ModelMtls, BinaryMaterialConstantsFollowTheirTracks) {
    MwModel model = MwSquareModel(2);
    model.textureNames = {Name(950)};
    model.binaryMaterialNames = {Name(960)};
    MwBinaryMaterial binary;
    binary.layers = {MwBinaryMaterial::Layer{}};
    // The hash 0x51 ties this constant to the skeleton's track of the same hash below; the name is
    // how the constant's id is looked up afterwards.
    binary.constants = {{0x2 | 0x1, 0x51, "mdlTestScalar"}};
    model.geometry.binaryMaterials = {binary};
    // Binary materials are numbered after the layered ones. The model has one layered material at
    // 0, so its first binary material is 1.
    model.geometry.submodels[0].material = 1;
    MwTrack track;
    track.hash = 0x51;
    track.times = {0, 100000};
    const float keys[2] = {0.25f, 0.75f};
    // Track values are kept as raw bytes, two floats of four bytes each, one for each time.
    track.values.resize(8);
    memcpy(track.values.data(), keys, 8);
    model.skeleton.scalarTracks = {track};
    model.skeleton.sequences[0].end = 100000;
    StoreModel(MODEL_ID + 2, model);
    const MathVec3 at = {0, 0, 5};
    m_models.push_back(ModelCreate(Name(MODEL_ID + 2).c_str(), &at));
    CModel *m = IModelFind(m_models.back());
    ASSERT_TRUE(m->m_flags & MODEL_FLAG_BUILT);
    ASSERT_TRUE(m->m_flags & MODEL_FLAG_BINARY_MATERIALS);
    const CModelMtls *set = m->m_iOpaqueMtls;
    ASSERT_EQ(set->m_mtls.m_count, 2u);
    // Each material has a start and an end into the set's animated constants. An empty range, as
    // for material 0, means that it has nothing to animate.
    EXPECT_EQ(set->m_animEnd[1] - set->m_animStart[1], 1u) << "its own constant range";
    EXPECT_EQ(set->m_animEnd[0] - set->m_animStart[0], 0u) << "none for a layered material";
    ASSERT_EQ(m->m_geom->m_binaryConstTracks.m_count, 1u);
    EXPECT_EQ(m->m_geom->m_binaryConstTracks[0], 1u);

    // Holds the sequence at 50000 of 100000, so the value is 0.25 + 0.5 * (0.75 - 0.25) = 0.5. The
    // scalar is expected in all four components.
    m->m_baseSeq = {SEQ_FLAG_FROZEN | SEQ_FLAG_NO_BLEND, 50000, 0};
    m->m_flags |= MODEL_FLAG_DIRTY;
    IMdlAnimMaterialConstants(m);
    const u32 id = GrMaterialConstantGet("mdlTestScalar");
    const CArray<GrShaderConstant> &constants = IGrModelFromHandle(m->m_grModel)->m_submodel[0].constants;
    ASSERT_EQ(constants.m_count, 1u);
    EXPECT_EQ(constants[0].id, id);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(constants[0].value[i], 0.5f) << "halfway along the track";
}

// A binary material names a colour track of the skeleton as the standard
// ones do: its submodel's colour loops on the model clock, or follows the
// sequence when its flags say so.
TEST_F(ModelMtls, BinaryMaterialColourFollowsTheModelClock) {
    MwTrack track;
    track.hash = 0xC0105;
    track.times = {0, 100000};
    track.values = {0, 0, 255, 255, 255, 0, 0, 255}; // red, then blue (BGRA)
    // Builds two models that differ only in bit 0x10 of the binary material's flags: model 0
    // follows the model clock and model 1 the sequence.
    for (u32 follows = 0; follows < 2; ++follows) {
        MwModel model = MwSquareModel(2);
        model.textureNames = {Name(950)};
        model.binaryMaterialNames = {Name(960)};
        MwBinaryMaterial binary;
        binary.layers = {MwBinaryMaterial::Layer{}};
        binary.nameHash = track.hash;
        binary.flags = follows ? 0x11 : 0x01;
        model.geometry.binaryMaterials = {binary};
        model.geometry.submodels[0].material = 1;
        model.skeleton.colorTracks = {track};
        model.skeleton.sequences[0].end = 100000;
        StoreModel(MODEL_ID + 3 + follows, model);
    }
    const MathVec3 at = {0, 0, 5};
    CModel *models[2];
    for (u32 follows = 0; follows < 2; ++follows) {
        m_models.push_back(ModelCreate(Name(MODEL_ID + 3 + follows).c_str(), &at));
        models[follows] = IModelFind(m_models.back());
        ASSERT_TRUE(models[follows]->m_flags & MODEL_FLAG_BUILT);
        models[follows]->m_baseSeq = {SEQ_FLAG_FROZEN | SEQ_FLAG_NO_BLEND, 25000, 0};
    }
    struct Case {
        float seconds; // the clock's advance
        u32 model;
        u32 color;
    };
    // The cases run on one clock that keeps advancing: 0.25 s brings it to 25000 and another 0.5 s
    // to 75000. A quarter of the way, red is 255 * 0.75 = 191 (0xBF) and blue 255 * 0.25 = 63
    // (0x3F), fractions dropped. Model 1 shows that same colour while the clock stands at 75000.
    const Case cases[] = {
        {0.25f, 0, 0xFFBF003F}, // a quarter of the way at clock 25000
        {0.5f, 0, 0xFF3F00BF},  // three quarters at 75000
        {0.0f, 1, 0xFFBF003F},  // the sequence's time, 25000, whatever the clock
    };
    for (const Case &c : cases) {
        ModelSystemUpdate(c.seconds);
        CModel *m = models[c.model];
        // Set again before each evaluation so that the sequence's time is 25000 in every case,
        // whatever the system step did.
        m->m_baseSeq.time = 25000;
        IMdlAnimSubmodelColors(m);
        EXPECT_EQ(IGrModelFromHandle(m->m_grModel)->m_submodel[0].color, c.color)
            << "clock " << IModelGetClock() << ", model " << c.model;
    }
}

// Material sets on a device of the recording back end.
class ModelMtlsDevice : public ModelMtls {
protected:
    // The base fixture resets the model system before the device is made, and a mode is set before
    // the device is validated.
    void SetUp() override {
        ModelMtls::SetUp();
        m_device = GrDeviceCreate(GR_INTERFACE_DEFAULT, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GrDeviceValidate(m_device);
    }
    // Releases the models while the device still exists, then empties the vector so that the base
    // TearDown does not release the same handles again. The device goes before the base resets the
    // model system.
    void TearDown() override {
        for (HModel model : m_models)
            HandleRelease(model);
        m_models.clear();
        GrDeviceFlush(m_device);
        HandleRelease(m_device);
        ModelMtls::TearDown();
    }

    // Constructed with the fixture, and so before SetUp creates the device.
    GrRecordingBackend m_backend;
    HGrDevice m_device = nullptr;
};

// A model whose material file the archive does not hold yet (the download
// brings it later) is drawn at once with the default pass, said in one line
// however many models use the file, and draws with the file once it is
// there.
TEST_F(ModelMtlsDevice, AMaterialFileStillToComeIsDrawnUntilItArrives) {
    // Appears in the expected log text as six hexadecimal digits, 0x0003c1.
    constexpr u32 MATERIAL_ID = 0x3C1;
    MwModel model = MwSquareModel(2);
    // Removes the layers of the layered material; the submodel is drawn with binary material 1,
    // whose file is the one held back.
    model.geometry.materials[0].textures.clear();
    model.binaryMaterialNames = {Name(MATERIAL_ID)};
    model.geometry.binaryMaterials = {MwBinaryMaterial{}};
    model.geometry.submodels[0].material = 1;
    model.skeleton.sequences[0].end = 0;
    StoreModel(MODEL_ID + 6, model);
    const MathVec3 at = {0, 0, 5};
    for (u32 i = 0; i < 2; ++i)
        m_models.push_back(ModelCreate(Name(MODEL_ID + 6).c_str(), &at));
    ModelPushView(0, 0, 0, 0, 0, 1);
    // One frame: the model system's step, both models' updates into the
    // list, the drawing and the end of the frame.
    auto frame = [&] {
        ModelSystemUpdate(0.02f);
        CArray<HGrModel> list;
        for (HModel m : m_models)
            ModelUpdate(m, 0.02f, &list, 0);
        GrModelsSetFrustum(list.m_count, list.m_data);
        GrDeviceDrawModels(m_device, list.m_count, list.m_data, 0);
        GrDeviceEndFrame(m_device);
        // The number of models put into the render list, so a caller can tell whether both were
        // drawn in this frame.
        return list.m_count;
    };
    const std::u16string missing = u"Material '0x0003c1' is not in the archive: drawn with the default pass";
    EXPECT_EQ(frame(), 2u) << "both models drawn from their first frame";
    EXPECT_EQ(LogCount(missing), 1u);
    // A reference into the live render model and not a copy: the checks after the file arrives
    // read the new values through it.
    const GrSubmodel &drawn = IGrModelFromHandle(IModelGetGrModel(m_models[0]))->m_submodel[0];
    EXPECT_EQ(drawn.sortOrder, (i32)GR_SORT_OPAQUE);

    // The file arrives as the download stores it; within the frames of one
    // retry the models draw with it: its sort order and translucency.
    qmat::Material file;
    file.textureCount = 0;
    file.texArrayRange = 0;
    file.sortClass = 4;
    file.flags = 0x80;
    StoreStream(MATERIAL_ID, 0, qmat::Writer().Grmt(file).Bytes());
    // Runs one frame more than the retry interval, so at least one retry falls inside the loop
    // wherever its countdown stood. Both models must stay in the list throughout.
    for (u32 i = 0; i <= GR_MATERIAL_FILE_RETRY_FRAMES; ++i)
        EXPECT_EQ(frame(), 2u);
    // The file's sort class 4 becomes sort order 7 on the submodel, and its flag 0x80 shows up as
    // the translucent shader flag.
    EXPECT_EQ(drawn.sortOrder, 7);
    EXPECT_NE(drawn.shaderFlags & GR_SHADER_FLAG_TRANSLUCENT, 0u);
    // Still the single line from the first frame: neither the retries nor the arrival repeat it.
    EXPECT_EQ(LogCount(missing), 1u);
    EXPECT_EQ(IGrMaterialFileGetPendingCount(), 0u);
}

// The capability word decides how a two-layer pixel-shader material is made.
class ModelMtlsCaps : public ModelMtlsDevice {
protected:
    void SetUp() override {
        ModelMtlsDevice::SetUp();
        m_white = GrBuildColorTexture(0xFFFFFFFF);
    }
    void TearDown() override {
        HandleRelease(m_white);
        ModelMtlsDevice::TearDown();
    }
    // Sets the capability word, checks that the material code reads it back, and builds a material
    // from the first one to three layers. The returned shader is borrowed from a material kept in
    // m_made; null means that no material was made.
    CIGrShader *ShaderFor(u32 caps, u32 layers, u32 sortOrder, u32 special) {
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps);
        EXPECT_EQ(ModelMtlDeviceCaps(), caps);
        HGrTexture textures[3] = {m_white, m_white, m_white};
        const u32 ops[3] = {0, 5, 14}, flags[3] = {0, 0, 0};
        const i32 zero[3] = {0, 0, 0};
        const ModelMtlLayers l = {layers, textures, ops, flags, zero, zero};
        // The shared resources, the glow program among them, are set up only if they are not there
        // yet, and before the creation that may need them.
        if (!ModelMtlGlowProgram())
            ModelMtlsInitShared();
        HGrMaterial made = ModelMtlCreateShader(l, 0, sortOrder, 0, false, special);
        if (!made)
            return nullptr;
        m_made.push_back(made);
        return IGrMaterialFromHandle(made)->m_shader;
    }
    // The test calls this itself as its last step, while the device and the white texture still
    // exist.
    void TearDownMaterials() {
        for (HGrMaterial m : m_made)
            HandleRelease(m);
        m_made.clear();
    }

    HGrTexture m_white = nullptr;
    std::vector<HGrMaterial> m_made;
};

// Steps down through the capabilities: 0x8200 has pixel shaders (0x8000) and device programs
// (0x200), 0x8000 has pixel shaders only, and 0 has neither. The kind of shader that comes back
// shows which branch was taken.
TEST_F(ModelMtlsCaps, ThreeBranchesOfThePixelShaderMaterial) {
    // Pixel shaders and device programs: the glow program.
    CIGrShader *shader = ShaderFor(0x8200, 2, GR_SORT_OPAQUE, 0);
    ASSERT_NE(shader, nullptr);
    EXPECT_NE(dynamic_cast<CIGrShaderPrograms *>(shader), nullptr);
    // Pixel shaders only: a built-in material file.
    shader = ShaderFor(0x8000, 2, GR_SORT_OPAQUE, 0);
    ASSERT_NE(shader, nullptr);
    EXPECT_TRUE(shader->IsBinary());
    shader = ShaderFor(0x8000, 2, 15, 1);
    ASSERT_NE(shader, nullptr);
    EXPECT_TRUE(shader->IsBinary()) << "file C in the translucent set";
    // A three-layer material uses file E only at a non-zero effects level.
    shader = ShaderFor(0x8000, 3, GR_SORT_OPAQUE, 0);
    ASSERT_NE(shader, nullptr);
    EXPECT_NE(dynamic_cast<CIGrShaderPasses *>(shader), nullptr);
    // The same three layers and capability word as just before; only the level differs, and the
    // result changes from passes to a material file. The level is set back afterwards so that the
    // last case runs at 0.
    ModelSetEffectsLevel(1);
    shader = ShaderFor(0x8000, 3, GR_SORT_OPAQUE, 0);
    ASSERT_NE(shader, nullptr);
    EXPECT_TRUE(shader->IsBinary());
    ModelSetEffectsLevel(0);
    // No pixel shaders: layer 1 alone in one pass.
    shader = ShaderFor(0, 2, GR_SORT_OPAQUE, 0);
    ASSERT_NE(shader, nullptr);
    EXPECT_NE(dynamic_cast<CIGrShaderPasses *>(shader), nullptr);
    TearDownMaterials();
}

// A base order of 11 moves to 15. With a base of 2 the second argument decides: 1 and 8 give 15, 0
// gives 11. A base of 0 with 3 also gives 11.
TEST(ModelMtlFade, SortOrders) {
    EXPECT_EQ(ModelMtlFadeSortOrder(11, 0), 15u);
    EXPECT_EQ(ModelMtlFadeSortOrder(2, 1), 15u);
    EXPECT_EQ(ModelMtlFadeSortOrder(2, 8), 15u);
    EXPECT_EQ(ModelMtlFadeSortOrder(2, 0), 11u);
    EXPECT_EQ(ModelMtlFadeSortOrder(0, 3), 11u);
}

} // namespace

} // namespace model_mtls_test
