// Model file loading: writer models in a test archive (and loose files)
// through ModelLoadFile into the shared records; every load section code
// made by damaging one section of a valid file.
#include "engine/model/mdlload.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "engine/model/mdlbloat.h"
#include "tests/support/model_archive_fixture.h"

namespace {

// The data of one chunk of the writer's list.
std::vector<uint8_t> &ChunkOf(std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &chunks, uint32_t id) {
    // Returns a reference into the caller's list, so assigning to the result or resizing it edits
    // the chunk that is later written out. The search takes the first chunk with the id.
    for (auto &chunk : chunks)
        if (chunk.first == id)
            return chunk.second;
    // ADD_FAILURE records the failure without leaving the function, which a value-returning helper
    // needs. The fallback that follows gives the caller something valid to refer to, and it relies
    // on the list not being empty.
    ADD_FAILURE() << "no chunk " << id;
    return chunks[0].second;
}

// A model with something in every section the loader reads.
MwModel FullModel() {
    // The counts and cross references set below depend on one another, and FullModelIntoRecords
    // and the damage tests rely on exact values from here. A change to a number or to the size of
    // a list means checking those expectations again.
    MwModel m = MwSquareModel(2);
    m.textureNames = {ModelArchiveFixture::Name(900), ModelArchiveFixture::Name(901)};
    m.fileNames = {ModelArchiveFixture::Name(902), ModelArchiveFixture::Name(903)};
    MwGeometry &g = m.geometry;
    g.word12 = 0x1234;
    g.classFlags = 0x1000 | 0x8000;
    g.lights.resize(1);
    // Key times are given in seconds here and expected as ticks of 1/100000 second after the load:
    // 0.5 becomes 50000 and 0.25 becomes 25000. Two keys per list let the tests check that times
    // rise.
    MwLightAnim anim;
    anim.colors = {{0.0f, {1, 2, 3}}, {0.5f, {4, 5, 6}}};
    anim.intensities = {{0.25f, 1.0f}, {1.00001f, 2.0f}};
    g.lightAnims.push_back(anim);
    MwMaterial second;
    second.flags = 0x0F;
    second.blend = 9;
    second.nameHash = 0xABCD;
    MwTexture layer;
    layer.flags = 0x4 | 0x1; // 0x8 and bit 0 once converted
    layer.operation = 12;
    layer.fileIndex = 1;
    second.textures = {layer, MwTexture()};
    // A negative array value has to survive the load: -2 is expected back, while
    // BentFieldsFailTheirSection has -4 refused. The file index 0x81 is also expected back
    // unchanged, although the model has two texture names.
    second.textures[1].array = -2;
    second.textures[1].fileIndex = 0x80 | 1;
    g.materials.push_back(second);
    g.cloths.resize(1);
    g.lightnings.resize(1);
    g.lightnings[0].sources = 2;
    // This is a copy, so the edits below leave submodel 0 as it was. Just the first lower level is
    // given its own indices, which lets the test see the next level fall back to it. The two
    // groups have one bone each, so groupValues adds up to the two entries of groupData, and the
    // runs 2 + 2 cover the square's vertices.
    MwSubmodel sub2 = g.submodels[0];
    sub2.material = 1;
    sub2.lod1 = {0, 1, 2};
    sub2.groupValues = {1, 1};
    sub2.groupData = {0, 3};
    sub2.groupRuns = {2, 2};
    g.submodels.push_back(sub2);
    g.collisionGeosets.push_back({{0, 1, 2}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
    // The value -1 is accepted here, while -2 makes the section fail. The 5 also decides the
    // transform count, which must reach one past the highest index used: 5 + 1 = 6.
    g.streaks = {-1, 5};
    g.streakEmitters = 1;
    g.visGroups = {{{0, 1}, {1, 0}}};
    // The cloud's shares must agree with the lists resized below: one emitter and two obstacles.
    // Claiming two emitters or three obstacles is what the bent cases use to make the clouds
    // section fail with code 15.
    MwCloud cloud;
    cloud.bone = 2;
    cloud.emitters = 1;
    cloud.obstacles = 2;
    g.clouds.push_back(cloud);
    g.emitters.resize(1);
    g.obstacles.resize(2);
    g.obstacles[0].shape = 3;
    g.obstacles[1].shape = 7;

    MwSkeleton &s = m.skeleton;
    s.flags = 0x2;
    s.word12 = 77;
    s.attachPoint = 0x55;
    s.scale = 2.5f;
    // One entry for axis 1 is enough: the other two axes are expected to take their bounds from
    // it.
    s.cylinders = {{1, 10, 20, -5}};
    s.bones.resize(2);
    s.bones[1].positions = {{0, {1, 2, 3}}, {100, {4, 5, 6}}};
    s.bones[1].rotations = {{50, {0, 0, 0, 1}}};
    s.actionPoints = {{0x64B0B3FA, {1, 2, 3}, 1, 0}};
    MwVisTrack vis;
    vis.times = {10, 20};
    s.visTracks.push_back(vis);
    // A sequence picks its events by a half-open range. The second one has the range 1 to 2, so it
    // gets just the event with id 9, whose time of 100000 ticks is expected as 1.0. An end of 3
    // would pass the two events and fail the section.
    s.events = {{50000, 7}, {100000, 9}};
    s.sequences = {{0, 1, 0, 100000, 0, 2, 0, 1.0f}, {0, 2, 0, 50000, 1, 2, 0, 0.5f}};
    MwDeformerList deformers;
    deformers.bones = {1, 2};
    s.deformerLists.push_back(deformers);
    // Sound 1 is the last valid index into the two file names. The sequence index 0x10000 loads
    // even though there are two sequences, while a plain 2 is refused as a missing sequence.
    MwSoundKey key;
    key.sound = 1;
    key.sequenceIndex = 0x10000;
    s.soundKeys.push_back(key);
    // The keys, 4 and 9, have to be in rising order. The bent case lowers the second to 1 and
    // expects code 25.
    s.fileRefs = {{0, 0, 4}, {1, 0, 9}};
    MwTexAnim tex;
    tex.hash = 0xFEED;
    tex.translations = {{0, {0, 0, 0}}, {10, {1, 0, 0}}};
    s.texAnims.push_back(tex);
    s.colorTracks.push_back({0x11, {0, 5}, std::vector<uint8_t>(8, 0xFF)});
    // A scale animation with empty key lists is valid input. The colour track above is stricter
    // and fails with a single key.
    s.scaleAnims.push_back({0x22, {}, {}});
    s.scalarTracks.push_back({0x33, {0, 5}, std::vector<uint8_t>(8, 0)});
    s.byteTracks.push_back({0x44, {0, 5}, {1, 2}});
    s.vectorTracks.push_back({0x55, {0, 5}, std::vector<uint8_t>(32, 0)});
    s.modelEvents = {{0x7FFFFFFF, 0, 1}};
    return m;
}

// Tests store a file under an archive id, call Load, then read the outcome from the records and
// from the log. Because the outcome of a failed load is taken from log text, a test that loads
// several files clears the log before a load whose code it checks.
class ModelLoad : public ModelArchiveFixture {
protected:
    // Loads both records of an archive file.
    void Load(u32 id, CModelGeom **g, CModelSkel **s) { ModelLoadFile(Name(id).c_str(), g, s, nullptr); }

    // The section code of the last load-failure line, 0 when none.
    static u32 FailureCode() {
        // The code is the number in the last pair of brackets, so a line ending in "(20)" gives
        // 20. A later failure line replaces an earlier one, which means a retried load reports its
        // second attempt. The parsing depends on the line ending with the closing bracket; a
        // changed log format breaks it.
        u32 code = 0;
        for (const std::u16string &line : Logged()) {
            const size_t at = line.find(u"load failed on");
            if (at != std::u16string::npos)
                code = (u32)std::stoul(std::string(line.begin() + line.rfind(u'(') + 1, line.end() - 1));
        }
        return code;
    }
};

TEST_F(ModelLoad, FullModelIntoRecords) {
    StoreModel(100, FullModel());
    CModelGeom *g = nullptr;
    CModelSkel *s = nullptr;
    Load(100, &g, &s);
    // The records are dereferenced from here on, so a null one has to end the test at this point.
    ASSERT_TRUE(g && s);
    EXPECT_EQ(FailureCode(), 0u);
    // The streamed message is evaluated only when the expectation fails, and then the log holds at
    // least one line, so taking element 0 is valid.
    EXPECT_TRUE(Logged().empty()) << std::string(Logged()[0].begin(), Logged()[0].end());

    // Geometry.
    EXPECT_EQ(g->m_headerWords[0], 0x1234u);
    EXPECT_EQ(g->m_geometryFlags, MODEL_GEOMETRY_FLAG_WORLD_SPACE | MODEL_GEOMETRY_FLAG_EFFECTS |
                                      MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM |
                                      MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM |
                                      MODEL_GEOMETRY_FLAG_FILE_1000);
    EXPECT_EQ(g->m_lightCount, 1u);
    ASSERT_EQ(Count(g->m_lightAnims), 1u);
    // The record is read as raw bytes. After a 24-byte head come the two colour times, and a
    // colour key takes 7 bytes in total, 4 for the time and 3 for the colour. The intensity times
    // therefore start at 24 + 7 * 2 = 38, which is not a multiple of four, hence memcpy instead of
    // a cast.
    const u8 *anim = ModelRecordAt(g->m_lightAnims, 0);
    i32 ticks[2];
    memcpy(ticks, anim + 24, 8);
    EXPECT_EQ(ticks[1], 50000) << "seconds become ticks";
    memcpy(ticks, anim + 24 + 7 * 2, 8);
    EXPECT_EQ(ticks[0], 25000);
    EXPECT_EQ(ticks[1], (i32)(1.00001f * 100000.0)) << "truncated toward zero";
    ASSERT_EQ(g->m_mtlCount, 2u);
    // Textures of the materials share one set of arrays. The first material has one texture and
    // the second has two, giving 3, and the second material's textures start at index 1. The
    // checks below use indices 1 and 2 for that reason.
    EXPECT_EQ(g->m_texCount, 3u);
    const ModelMaterial &m1 = g->m_mtls[1];
    // Flags, blend and operation are converted on load, not copied: the file's blend 9 is expected
    // as 11 and the layer's operation 12 as 6. A change to a conversion table shows up here.
    EXPECT_EQ(m1.flags, 0x80u | 0x20000 | 0x40000 | 0x80000 | 0x40);
    EXPECT_EQ(m1.flags2, 0x2u) << "bit 1 of the byte; no texture has converted 0x20 or 0x40";
    EXPECT_EQ(m1.blend, 11u);
    EXPECT_EQ(m1.nameHash, 0xABCDu);
    EXPECT_EQ(m1.firstTexture, 1u);
    EXPECT_EQ(g->m_texArrays[MODEL_TEX_FLAGS][1], 0x8u | 0x1);
    EXPECT_EQ(g->m_texArrays[MODEL_TEX_OPERATION][1], 6u);
    EXPECT_EQ(g->m_texArrays[MODEL_TEX_ADDRESS][1], 6u) << "no variant: every texture gets 6";
    // The texture arrays hold unsigned words, so the value is cast back to compare it with a
    // negative number.
    EXPECT_EQ((i32)g->m_texArrays[MODEL_TEX_ARRAY][2], -2);
    EXPECT_EQ(g->m_texArrays[MODEL_TEX_FILE][2], 0x81u);
    EXPECT_EQ(Count(g->m_cloths), 1u);
    EXPECT_EQ(g->m_lightningCount, 1u);
    EXPECT_EQ(g->m_lightningSources, 2u);
    ASSERT_EQ(g->m_geoCount, 2u);
    const ModelSubmodel &sub = g->m_submodels[1];
    EXPECT_EQ(sub.indexCount[0], 6u);
    EXPECT_EQ(sub.indexCount[1], 3u);
    EXPECT_EQ(sub.indexCount[2], 3u);
    EXPECT_EQ(sub.indices[2], sub.indices[1]) << "an unstored level is the previous one";
    EXPECT_EQ(sub.grFvf, (u32)(GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORD0));
    EXPECT_EQ(sub.groupCount, 2u);
    // Group data is one flat list. Group 0 uses one entry, so group 1 starts at the second entry,
    // which is 3.
    EXPECT_EQ(ModelSubmodelGroupData(sub, 1), 3u);
    EXPECT_EQ(g->m_submodels[0].indices[1], g->m_submodels[0].indices[0]);
    EXPECT_EQ(g->m_transformCount, 6u) << "streak transform 5 is the highest";
    EXPECT_EQ(g->m_collisionCount, 1u);
    EXPECT_NE(g->m_collisionGeosets[0], nullptr);
    EXPECT_EQ(g->m_streakCount, 2u);
    EXPECT_EQ(Count(g->m_visGroups), 1u);
    EXPECT_EQ(g->m_cloudCount, 1u);
    EXPECT_EQ(g->m_emitterCloud[0], 0u);
    u32 kinds[2];
    // The offset is fixed by FullModel's one cloud, one emitter and two obstacles: 88 + 80 + 2 *
    // 20 = 208 bytes come before the two shape kinds. If those counts change there, this sum has
    // to change too.
    memcpy(kinds, g->m_sClouds.m_data + 88 + 80 + 2 * 20, 8);
    EXPECT_EQ(kinds[0], 3u);
    EXPECT_EQ(kinds[1], 0u) << "obstacle shape kind 7 reads as 0";
    EXPECT_EQ(g->m_mtls[0].flags & 8, 8u) << "the cloud's material";
    EXPECT_EQ(g->m_mtls[0].blend, 15u);
    EXPECT_EQ(g->m_textureNames.names.m_count, 2u);
    EXPECT_EQ(std::u16string(g->m_textureNames.names[1]), Name(901));

    // Skeleton.
    EXPECT_EQ(s->m_headerWords[0], 77u);
    EXPECT_EQ(s->m_attachPointId, 0x55u);
    EXPECT_EQ(s->m_scale, 2.5f);
    EXPECT_EQ(s->m_skeletonFlags, MODEL_SKELETON_FLAG_IMPOSTORS | MODEL_SKELETON_FLAG_ANIMATED);
    for (u32 axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(s->m_axisBounds[axis][0], 10.0f) << "an axis without its entry copies the first";
        EXPECT_EQ(s->m_axisBounds[axis][2], -5.0f);
    }
    ASSERT_EQ(s->m_sequences.m_count, 2u);
    EXPECT_EQ(s->m_sequences[1].id, 2u);
    EXPECT_EQ(s->m_sequences[1].markerCount, 1u);
    EXPECT_EQ(s->m_sequences[1].markers[0].id, 9u);
    EXPECT_FLOAT_EQ(s->m_sequences[1].markers[0].value, 1.0f);
    EXPECT_EQ(s->m_bones.m_count, 2u);
    EXPECT_EQ(s->m_actionPoints[0].id, 0x64B0B3FAu);
    EXPECT_EQ(Count(s->m_visTracks), 1u);
    EXPECT_EQ(Count(s->m_deformerLists), 1u);
    EXPECT_EQ(s->m_soundKeyCount, 1u);
    EXPECT_EQ(s->m_fileRefCount, 2u);
    EXPECT_EQ(Count(s->m_texAnimKeys), 1u);
    EXPECT_EQ(Count(s->m_colorTracks), 1u);
    EXPECT_EQ(Count(s->m_scaleAnims), 1u);
    EXPECT_EQ(Count(s->m_vectorTracks), 1u);
    EXPECT_EQ(s->m_modelEventTimes[0], 0x7FFFFFFFu);
    EXPECT_FLOAT_EQ(s->m_impostorDistance, 3000.0f) << "computed distances are at least 3000";
    EXPECT_EQ(s->m_fileNames.names.m_count, 2u);
}

// Covers how the loader decides on impostors and their distance. Each variant is stored under a
// new id, because records are shared by file name and a second load of a name still in use would
// return the earlier record.
TEST_F(ModelLoad, StaticSkeletonImpostorDistanceAndSmallModels) {
    // The writer's square: one sequence, one still bone, nothing animated.
    MwModel square = MwSquareModel(2);
    square.textureNames = {Name(900)};
    square.skeleton.flags = 0x4;
    square.skeleton.cylinders = {{0, 1000, 500, 0}};
    StoreModel(101, square);
    CModelGeom *g = nullptr;
    CModelSkel *s = nullptr;
    Load(101, &g, &s);
    EXPECT_EQ(s->m_skeletonFlags & MODEL_SKELETON_FLAG_ANIMATED, 0u);
    // The size used is 2000, twice the 1000 in the bound entry, and the result is about 13575.
    // That is above the minimum of 3000, so the formula itself is checked here rather than the
    // minimum.
    EXPECT_FLOAT_EQ(s->m_impostorDistance, 2000.0f * 5.208333492279053f / 0.7673270106315613f);
    EXPECT_EQ(s->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTORS, 0u) << "6 indices, one part: no impostor";

    // Enough lowest-level indices keep the permission; a bone flag word that
    // is negative makes the skeleton animated.
    MwModel big = square;
    // Adds 99 triangles, which brings the part from 6 to 6 + 297 = 303 indices. No lower level is
    // stored, so the lowest level has the same 303. The triangles may repeat, since the count is
    // what matters.
    for (u32 i = 0; i < 99; ++i)
        for (u16 index : {0, 1, 2})
            big.geometry.submodels[0].indices.push_back(index);
    // The top bit makes the word negative when read as signed. The bone still has no added keys,
    // so this flag alone has to account for the animated result.
    big.skeleton.bones[0].flags = 0x80000000u;
    StoreModel(102, big);
    Load(102, &g, &s);
    EXPECT_EQ(s->m_skeletonFlags, MODEL_SKELETON_FLAG_IMPOSTORS | MODEL_SKELETON_FLAG_ANIMATED);
    // ...unless the first axis is shorter than 2 units.
    big.skeleton.cylinders = {{0, 1, 1.5f, 0}};
    StoreModel(103, big);
    Load(103, &g, &s);
    EXPECT_EQ(s->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTORS, 0u);
    EXPECT_FLOAT_EQ(s->m_impostorDistance, 3000.0f);

    // A given distance is kept; no bound entries give the defaults.
    big.skeleton.cylinders.clear();
    // With the entries cleared, the bounds no longer give a size to compute from. The stored 20000
    // has to come through as it is, without being replaced by a computed value.
    big.skeleton.impostorDistance = 20000;
    StoreModel(104, big);
    Load(104, &g, &s);
    EXPECT_EQ(s->m_impostorDistance, 20000.0f);
    for (u32 axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(s->m_axisBounds[axis][0], 36.0f);
        EXPECT_EQ(s->m_axisBounds[axis][1], 72.0f);
        EXPECT_EQ(s->m_axisBounds[axis][2], 0.0f);
    }
}

// Damage by truncation inside a section: the chunk ends one byte into it.
struct SectionCase {
    // The name is a key into the offsets the writer records in MwLayout, and the code is the
    // number expected at the end of the load-failure line.
    const char *section;
    u32 code;
};

// Damages one geometry section per pass and checks that the code names that section. The skeleton
// chunk stays intact, which shows that the two records of a file succeed or fail independently.
TEST_F(ModelLoad, GeometrySectionCodesByTruncation) {
    const MwModel model = FullModel();
    MwLayout layout;
    const std::vector<uint8_t> valid = MwWriteGeometry(model, &layout);
    const SectionCase cases[] = {
        {"lights", 20},   {"lightAnims", 20}, {"materials", 11}, {"cloths", 16},   {"lightnings", 27},
        {"submodels", 14}, {"collision", 14}, {"streaks", 29},    {"visGroups", 28}, {"clouds", 15},
    };
    u32 id = 200;
    for (const SectionCase &c : cases) {
        ASSERT_TRUE(layout.sections.count(c.section)) << c.section;
        // Keeps the bytes up to the section's start plus one. The sections before it are still
        // complete, so the reader gets through them and runs out inside the named one. The ASSERT
        // above matters because operator[] on a map would add a missing name with offset 0 and cut
        // the chunk in the wrong place.
        std::vector<uint8_t> damaged(valid.begin(), valid.begin() + layout.sections[c.section] + 1);
        // The chunk list is rebuilt in each pass, so damage from one case does not carry over. The
        // container is written after the change and is itself well formed, which keeps the failure
        // inside the geometry.
        auto chunks = MwLoadableChunks(model);
        ChunkOf(chunks, MDL_CHUNK_GEOMETRY) = damaged;
        StoreStream(++id, MDL_STREAM_LOADABLE, MwWriteContainer(2, chunks));
        Logged().clear();
        CModelGeom *g = nullptr;
        CModelSkel *s = nullptr;
        Load(id, &g, &s);
        EXPECT_EQ(FailureCode(), c.code) << c.section;
        EXPECT_EQ(g->m_geoCount, 0u) << "a failed geometry is reset: " << c.section;
        EXPECT_EQ(g->m_mtlCount, 0u);
        EXPECT_EQ(s->m_sequences.m_count, 2u) << "the skeleton loads all the same";
    }
}

TEST_F(ModelLoad, SkeletonSectionCodesByTruncation) {
    const MwModel model = FullModel();
    MwLayout layout;
    const std::vector<uint8_t> valid = MwWriteSkeleton(model, &layout);
    const SectionCase cases[] = {
        {"cylinders", 19},    {"actionPoints", 9},  {"animations", 12}, {"visTracks", 17},
        {"events", 23},       {"sequences", 8},     {"deformerLists", 33}, {"soundKeys", 25},
        {"texAnims", 13},     {"colorTracks", 18},  {"scaleAnims", 15}, {"scalarTracks", 30},
        {"byteTracks", 31},   {"vectorTracks", 32}, {"modelEvents", 34},
    };
    u32 id = 300;
    // The counter runs on across tests, so the check at the end compares against this starting
    // value instead of an absolute number.
    const u32 bloats = MdlBloatGetCalls();
    for (const SectionCase &c : cases) {
        ASSERT_TRUE(layout.sections.count(c.section)) << c.section;
        std::vector<uint8_t> damaged(valid.begin(), valid.begin() + layout.sections[c.section] + 1);
        auto chunks = MwLoadableChunks(model);
        ChunkOf(chunks, MDL_CHUNK_SKELETON) = damaged;
        StoreStream(++id, MDL_STREAM_LOADABLE, MwWriteContainer(2, chunks));
        // Stream 0 gives the loader something to hand to the conversion when the skeleton fails.
        // The loadable stream stays damaged, so the second attempt fails with the same code; that
        // is why two failure lines and one rebloating line are expected.
        StoreStream(id, MDL_STREAM_COMPRESSED, {1, 2, 3, 4});
        Logged().clear();
        CModelGeom *g = nullptr;
        CModelSkel *s = nullptr;
        Load(id, &g, &s);
        EXPECT_EQ(FailureCode(), c.code) << c.section;
        EXPECT_EQ(LogCount(u"rebloating"), 1u) << c.section;
        EXPECT_EQ(LogCount(u"load failed on"), 2u) << "one second attempt, no third: " << c.section;
        EXPECT_EQ(s->m_sequences.m_count, 0u) << "a failed skeleton is not valid: " << c.section;
        EXPECT_EQ(s->m_axisBounds[0][1], 72.0f) << "default bounds after a failure";
        EXPECT_EQ(g->m_geoCount, 2u) << "the geometry loads all the same";
    }
    EXPECT_EQ(MdlBloatGetCalls(), bloats + std::size(cases)) << "one conversion of stream 0 per failed skeleton";
}

// Damage by changing the description: the counts, indices and cross
// references that the rest of the model system relies on.
struct BentCase {
    // Unlike a truncated chunk, a bent model is written out in full by the writer. The loader can
    // read the bytes of the section and has to refuse the values. The flag tells which of the two
    // records should come back empty.
    const char *what;
    bool skeleton;
    u32 code;
    std::function<void(MwModel &)> bend;
};

TEST_F(ModelLoad, BentFieldsFailTheirSection) {
    const BentCase cases[] = {
        {"255 materials", false, 11, [](MwModel &m) { m.geometry.materials.resize(255, m.geometry.materials[0]); }},
        {"texture file beyond the names", false, 11,
         [](MwModel &m) { m.geometry.materials[0].textures[0].fileIndex = 2; }},
        {"material-file shader kind", false, 11, [](MwModel &m) { m.geometry.materials[0].pixelShader = 8; }},
        {"texture array below -3", false, 11, [](MwModel &m) { m.geometry.materials[0].textures[0].array = -4; }},
        {"projected texture with a transform", false, 11,
         [](MwModel &m) {
             // The two fields are refused as a combination: array -1 is the projected kind, and a
             // transform hash must not accompany it.
             m.geometry.materials[0].textures[0].array = -1;
             m.geometry.materials[0].textures[0].transformHash = 5;
         }},
        {"texture variant 8", false, 11, [](MwModel &m) { m.geometry.textureVariant = 8; }},
        {"argument-only layer without an argument", false, 11,
         [](MwModel &m) { m.geometry.materials[0].textures[0].flags = 0x10; }},
        {"light animation of a missing light", false, 20, [](MwModel &m) { m.geometry.lightAnims[0].light = 2; }},
        {"light keys not increasing", false, 20,
         [](MwModel &m) { m.geometry.lightAnims[0].colors[1].first = 0.0f; }},
        {"lightning without sources", false, 27, [](MwModel &m) { m.geometry.lightnings[0].sources = 0; }},
        {"index beyond the vertices", false, 14, [](MwModel &m) { m.geometry.submodels[0].indices[5] = 4; }},
        {"level index beyond the vertices", false, 14, [](MwModel &m) { m.geometry.submodels[1].lod1[2] = 9; }},
        {"vertex group beyond the groups", false, 14,
         [](MwModel &m) {
             // The runs cover the square's vertices, 1 + 3 = 4, so their total is not what is
             // wrong. The second run assigns its vertices to group 1, which this submodel does not
             // have.
             m.geometry.skinned = true;
             m.geometry.submodels[0].groupRuns = {1, 3};
         }},
        {"group without bones", false, 14, [](MwModel &m) { m.geometry.submodels[1].groupValues = {1, 0}; }},
        {"more bones than group data", false, 14, [](MwModel &m) { m.geometry.submodels[1].groupValues = {2, 1}; }},
        {"submodel material beyond", false, 14, [](MwModel &m) { m.geometry.submodels[0].material = 2; }},
        {"no vertices", false, 14, [](MwModel &m) { m.geometry.submodels[0].vertexCountOverride = 0; }},
        {"no group data", false, 14, [](MwModel &m) { m.geometry.submodels[0].groupData.clear(); }},
        {"two groups without group indices", false, 14,
         [](MwModel &m) { m.geometry.submodels[1].formatOverride = 0x15; }},
        {"collision index beyond", false, 14, [](MwModel &m) { m.geometry.collisionGeosets[0].indices[0] = 3; }},
        {"streak transform -2", false, 29, [](MwModel &m) { m.geometry.streaks[1] = -2; }},
        {"streaks without definitions", false, 29, [](MwModel &m) { m.geometry.streakEmitters = 0; }},
        {"visibility object of type 6", false, 28, [](MwModel &m) { m.geometry.visGroups[0][0].first = 6; }},
        {"visibility submodel beyond", false, 28, [](MwModel &m) { m.geometry.visGroups[0][0].second = 2; }},
        {"emitters not owned", false, 15, [](MwModel &m) { m.geometry.clouds[0].emitters = 2; }},
        {"obstacle share past the obstacles", false, 15, [](MwModel &m) { m.geometry.clouds[0].obstacles = 3; }},
        {"obstacle share wrapping round", false, 15,
         [](MwModel &m) { m.geometry.clouds[0].obstacles = 0xFFFFFFFF; }},
        {"cloud material beyond", false, 15, [](MwModel &m) { m.geometry.clouds[0].material = 9; }},
        {"cloud particles without a lifetime", false, 15, [](MwModel &m) { m.geometry.clouds[0].lifetime[0] = 0; }},
        {"cloud lifetime reversed", false, 15, [](MwModel &m) { m.geometry.clouds[0].lifetime[0] = 3; }},
        {"negative cloud scale", false, 15, [](MwModel &m) { m.geometry.clouds[0].scale = -1; }},
        {"flipbook settings without cells", false, 15, [](MwModel &m) { m.geometry.clouds[0].flipbookFps = 5; }},
        {"lightning without segments", false, 27, [](MwModel &m) { m.geometry.lightnings[0].segments = 0; }},
        {"lightning lifetime reversed", false, 27, [](MwModel &m) { m.geometry.lightnings[0].lifetime[0] = 1; }},
        {"lightning material beyond", false, 27, [](MwModel &m) { m.geometry.lightnings[0].material = 2; }},
        {"cloth material beyond", false, 16, [](MwModel &m) { m.geometry.cloths[0].material = 2; }},
        {"streak emitter of a missing streak", false, 29,
         [](MwModel &m) { m.geometry.streakEmitterDefs = {MwStreakEmitter{}, MwStreakEmitter{2}}; }},
        {"streak emitter without a period", false, 29,
         [](MwModel &m) {
             // The remaining fields keep their defaults, so the zero period is the one value under
             // test. The next cases are built the same way.
             m.geometry.streakEmitterDefs = {MwStreakEmitter{}};
             m.geometry.streakEmitterDefs[0].period = 0;
         }},
        {"streak emitter of too many segments", false, 29,
         [](MwModel &m) {
             m.geometry.streakEmitterDefs = {MwStreakEmitter{}};
             // The period is positive and would pass a test for zero. It is refused because so
             // short a period calls for too many segments.
             m.geometry.streakEmitterDefs[0].period = 1e-9f;
         }},
        {"streak emitter without a life", false, 29,
         [](MwModel &m) {
             m.geometry.streakEmitterDefs = {MwStreakEmitter{}};
             m.geometry.streakEmitterDefs[0].life = -1;
         }},
        {"no sequences", true, 8, [](MwModel &m) { m.skeleton.sequences.clear(); }},
        {"sequences out of order", true, 8, [](MwModel &m) { std::swap(m.skeleton.sequences[0], m.skeleton.sequences[1]); }},
        {"event range beyond the events", true, 8, [](MwModel &m) { m.skeleton.sequences[1].endEvent = 3; }},
        {"lineage index beyond", true, 8, [](MwModel &m) { m.skeleton.sequences[0].lineage = 1; }},
        {"no bones", true, 12, [](MwModel &m) { m.skeleton.bones.clear(); }},
        {"equal key times", true, 12, [](MwModel &m) { m.skeleton.bones[1].positions[1].time = 0; }},
        {"action point on a missing bone", true, 9, [](MwModel &m) { m.skeleton.actionPoints[0].bone = 2; }},
        {"visibility key times falling", true, 17, [](MwModel &m) { m.skeleton.visTracks[0].times = {20, 10}; }},
        {"sound beyond the file names", true, 25, [](MwModel &m) { m.skeleton.soundKeys[0].sound = 2; }},
        {"sound of a missing sequence", true, 25, [](MwModel &m) { m.skeleton.soundKeys[0].sequenceIndex = 2; }},
        {"file references not sorted", true, 25, [](MwModel &m) { m.skeleton.fileRefs[1].key = 1; }},
        {"texture animation keys equal", true, 13,
         [](MwModel &m) { m.skeleton.texAnims[0].translations[1].time = 0; }},
        {"colour track of one key", true, 18,
         [](MwModel &m) {
             // The values are cut to 4 bytes along with the times, because a colour takes 4 bytes
             // per key. Times and values still agree, so the failure comes from having one key and
             // not from a size mismatch.
             m.skeleton.colorTracks[0].times = {0};
             m.skeleton.colorTracks[0].values.resize(4);
         }},
        {"model event file beyond", true, 34, [](MwModel &m) { m.skeleton.modelEvents[0].nameIndex = 2; }},
    };
    u32 id = 400;
    for (const BentCase &c : cases) {
        // A new model for each case keeps the bends apart. Since the unbent model loads without a
        // failure line in FullModelIntoRecords, a code seen here is due to the bend.
        MwModel model = FullModel();
        c.bend(model);
        StoreModel(++id, model);
        Logged().clear();
        CModelGeom *g = nullptr;
        CModelSkel *s = nullptr;
        Load(id, &g, &s);
        EXPECT_EQ(FailureCode(), c.code) << c.what;
        if (c.skeleton)
            EXPECT_EQ(s->m_sequences.m_count, 0u) << c.what;
        else
            EXPECT_EQ(g->m_geoCount, 0u) << c.what;
    }
}

TEST_F(ModelLoad, HeaderVersionAndEndCodes) {
    struct Case {
        const char *what;
        u32 chunk;
        u32 code;
        std::function<void(std::vector<uint8_t> &)> damage;
    };
    // The order of the checks decides the code. A 40-byte geometry still has a version to read and
    // fails as a short header with 3, while 3 bytes already fail the version check with 6. The
    // cases that write 0xFF turn a count into 4294967295, or 65535 for the two-byte one, and
    // expect the code of the section counted instead of a huge allocation or read.
    const Case cases[] = {
        {"geometry header cut", 4000, 3, [](std::vector<uint8_t> &b) { b.resize(40); }},
        {"geometry version 37", 4000, 6, [](std::vector<uint8_t> &b) { b[0] = 37; }},
        {"geometry of 3 bytes", 4000, 6, [](std::vector<uint8_t> &b) { b.resize(3); }},
        {"geometry trailing byte", 4000, 4, [](std::vector<uint8_t> &b) { b.push_back(0); }},
        {"visibility groups counted in billions", 4000, 28,
         [](std::vector<uint8_t> &b) { memset(b.data() + MDL_GEOM_OFS_VIS_GROUPS, 0xFF, 4); }},
        {"light animations counted past the end", 4000, 20,
         [](std::vector<uint8_t> &b) { memset(b.data() + MDL_GEOM_OFS_LIGHT_ANIMS, 0xFF, 2); }},
        {"texture animations counted in billions", 4001, 13,
         [](std::vector<uint8_t> &b) { memset(b.data() + MDL_SKEL_OFS_TEX_ANIMS, 0xFF, 4); }},
        {"skeleton header cut", 4001, 3, [](std::vector<uint8_t> &b) { b.resize(87); }},
        {"skeleton version 39", 4001, 6, [](std::vector<uint8_t> &b) { b[0] = 39; }},
    };
    u32 id = 500;
    for (const Case &c : cases) {
        auto chunks = MwLoadableChunks(FullModel());
        // The damage is done to the finished bytes of the chunk, which allows headers and counts
        // that the writer would not produce from a model description.
        c.damage(ChunkOf(chunks, c.chunk));
        StoreStream(++id, MDL_STREAM_LOADABLE, MwWriteContainer(2, chunks));
        Logged().clear();
        CModelGeom *g = nullptr;
        CModelSkel *s = nullptr;
        Load(id, &g, &s);
        EXPECT_EQ(FailureCode(), c.code) << c.what;
        char expected[64];
        // The width of 8 includes the 0x prefix, so six hex digits remain: id 501 is printed as
        // 0x0001f5.
        snprintf(expected, sizeof(expected), "Model: load failed on '%#08x' (%u)", id, c.code);
        EXPECT_GE(LogCount(std::u16string(expected, expected + strlen(expected))), 1u) << c.what;
    }
}

TEST_F(ModelLoad, MissingStreamsInvalidFilesAndOneReadPerRecord) {
    // Nothing stored: the open fails after one conversion attempt of stream 0
    // (which is missing too).
    CModelGeom *g = nullptr;
    CModelSkel *s = nullptr;
    const u32 bloats = MdlBloatGetCalls();
    Load(600, &g, &s);
    // Records are handed out even though the file is missing. Callers have to look at the
    // contents, such as a sequence count of 0, to tell that the load failed.
    ASSERT_TRUE(g && s);
    EXPECT_EQ(LogCount(u"could not be opened"), 1u);
    EXPECT_EQ(MdlBloatGetCalls(), bloats) << "no stream 0, nothing to convert";
    EXPECT_EQ(s->m_sequences.m_count, 0u);
    // Stream 0 present: it is handed to the conversion once.
    StoreStream(601, MDL_STREAM_COMPRESSED, {1, 2, 3});
    Load(601, &g, &s);
    // The conversion is counted although its three bytes lead to no usable model, and the open
    // then fails. The log is not cleared in this test, so the line counts add up from one load to
    // the next.
    EXPECT_EQ(MdlBloatGetCalls(), bloats + 1);
    EXPECT_EQ(LogCount(u"could not be opened"), 2u);

    // Not a model container.
    StoreStream(602, MDL_STREAM_LOADABLE, MwWriteContainer(3, MwLoadableChunks(FullModel())));
    Load(602, &g, &s);
    // One line is expected although both records were requested, so the container is rejected once
    // for the file and not once per record.
    EXPECT_EQ(LogCount(u"Model: invalid model file '0x00025a'"), 1u);

    // A broken file is read once while its records live: a second request
    // logs nothing and returns the same records.
    auto chunks = MwLoadableChunks(FullModel());
    ChunkOf(chunks, MDL_CHUNK_GEOMETRY).push_back(0);
    StoreStream(603, MDL_STREAM_LOADABLE, MwWriteContainer(2, chunks));
    CModelGeom *first = nullptr;
    // Passing null for the skeleton asks for the geometry alone. No skeleton record exists for
    // this file yet, which the last part of the test depends on.
    Load(603, &first, nullptr);
    const u32 failures = LogCount(u"load failed");
    CModelGeom *again = nullptr;
    CModelSkel *skel = nullptr;
    Load(603, &again, nullptr);
    // Equal pointers and an unchanged failure count together show that the second request was
    // served from the existing record. A new read of the broken chunk would have logged another
    // failure.
    EXPECT_EQ(again, first);
    EXPECT_EQ(LogCount(u"load failed"), failures);
    // The skeleton of the same file is a new record and reads the file.
    Load(603, nullptr, &skel);
    EXPECT_EQ(skel->m_sequences.m_count, 2u);
    // This geometry failed to load, yet the answer is true: the function tells whether a record
    // exists for the name, not whether its contents are valid.
    EXPECT_TRUE(ModelIsGeometryLoaded(Name(603).c_str()));
    EXPECT_FALSE(ModelIsGeometryLoaded(Name(604).c_str()));
}

TEST_F(ModelLoad, LineageNamesArchiveFilesOnly) {
    MwModel anim = MwSquareModel(2);
    anim.skeleton.sequences[0].id = 7;
    StoreModel(700, anim);

    // An archive model's lineage entry that is a disk path is a missing file
    // (code 2 for it), and the skeleton fails with code 4.
    struct Case {
        std::u16string lineage; // empty: the file itself
        u32 code;
    };
    const Case cases[] = {
        {Name(700), 0},
        {u"anim.mdl", 4},
        {u"/etc/passwd", 4},
        {Name(799), 4}, // not stored
        {u"", 4},
    };
    u32 id = 710;
    for (const Case &c : cases) {
        MwModel model = MwSquareModel(2);
        // An empty entry is replaced by the model's own name, so the file names itself as its
        // lineage. Such a loop has to be refused like a missing file.
        model.lineage = {c.lineage.empty() ? Name(id) : c.lineage};
        // Lineage numbers start at 1: this selects the first and only entry in the list, while 0,
        // as in FullModel, refers to none.
        model.skeleton.sequences[0].lineage = 1;
        StoreModel(id, model);
        Logged().clear();
        CModelSkel *s = nullptr;
        ModelLoadFile(Name(id).c_str(), nullptr, &s, nullptr);
        EXPECT_EQ(FailureCode(), c.code) << std::string(c.lineage.begin(), c.lineage.end());
        if (c.code) {
            EXPECT_GE(LogCount(u"(2)"), 1u);
            EXPECT_EQ(s->m_sequences.m_count, 0u);
        } else {
            ASSERT_EQ(s->m_lineage.m_count, 1u);
            EXPECT_EQ(s->m_lineage[0]->m_sequences[0].id, 7u);
            // The lineage record is held once, by the skeleton that refers to it.
            EXPECT_EQ(s->m_lineage[0]->m_instanceCount, 1u);
        }
        // Comes last in the pass because the checks above still read the skeleton and its lineage
        // record. Starting the next case without shared records keeps the instance count
        // independent of earlier cases.
        IModelDataDestroyAll();
        ++id;
    }
}

TEST_F(ModelLoad, LooseModelNamesStayInTheirFolder) {
    // A loose model's lineage is a relative path taken from its own folder;
    // a name that climbs out, is absolute or names a drive is missing.
    std::filesystem::create_directories(m_dir.Host("models/sub"));
    MwModel anim = MwSquareModel(2);
    anim.textureNames = {u"tex.dds"};
    anim.skeleton.sequences[0].id = 9;
    file_test::WriteHost(m_dir.Host("models/sub/anim.mdl"), MwWriteLoadable(anim));
    // A valid model is placed where the climbing and absolute names lead: from the models folder,
    // sub/../../outside.mdl ends up at this file. The refusals below therefore come from the form
    // of the name and not from a file that is absent.
    file_test::WriteHost(m_dir.Host("outside.mdl"), MwWriteLoadable(anim));
    struct Case {
        std::u16string lineage;
        u32 code;
    };
    const Case cases[] = {
        {u"sub/anim.mdl", 0}, {u"../outside.mdl", 4}, {u"sub/../../outside.mdl", 4},
        {m_dir.Path("outside.mdl"), 4}, {u"C:outside.mdl", 4}, {u"", 4},
    };
    u32 n = 0;
    for (const Case &c : cases) {
        MwModel model = MwSquareModel(2);
        model.textureNames = {u"tex.dds"};
        model.lineage = {c.lineage};
        // A number in the name gives each case its own file, and with it its own records, so a
        // result from an earlier case cannot be returned.
        const std::string file = "models/model" + std::to_string(n++) + ".mdl";
        file_test::WriteHost(m_dir.Host(file), MwWriteLoadable(model));
        Logged().clear();
        CModelGeom *g = nullptr;
        CModelSkel *s = nullptr;
        ModelLoadFile(m_dir.Path(file).c_str(), &g, &s, nullptr);
        EXPECT_EQ(FailureCode(), c.code) << std::string(c.lineage.begin(), c.lineage.end());
        // Checked for the refused names as well. The geometry does not depend on the lineage, so
        // it is loaded and marked as loose even when the skeleton fails.
        EXPECT_EQ(g->m_geometryFlags & MODEL_GEOMETRY_FLAG_LOOSE_FILE, (u32)MODEL_GEOMETRY_FLAG_LOOSE_FILE);
        if (!c.code) {
            ASSERT_EQ(s->m_lineage.m_count, 1u);
            EXPECT_EQ(s->m_lineage[0]->m_sequences[0].id, 9u);
        }
    }
}

// Checks the name rules without touching a file. The model's own name decides: an archive model
// may refer to archive names only, while a loose model may use archive names or relative paths
// below its folder.
TEST(ModelResolveNameTest, ArchiveAndLooseRules) {
    char16_t model[ARCHIVE_FILE_NAME_CHARS], texture[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(1000, model);
    FormatArchiveFileId(1001, texture);
    char16_t out[260];
    EXPECT_TRUE(ModelResolveName(model, texture, out, 260));
    EXPECT_EQ(std::u16string(out), std::u16string(texture));
    EXPECT_FALSE(ModelResolveName(model, u"texture.dds", out, 260));
    EXPECT_TRUE(ModelResolveName(u"/data/models/a.mdl", texture, out, 260));
    EXPECT_TRUE(ModelResolveName(u"/data/models/a.mdl", u"tex/b.dds", out, 260));
    // The file part of the model's path is replaced by the given name, and forward slashes become
    // backslashes in both parts.
    EXPECT_EQ(std::u16string(out), u"\\data\\models\\tex\\b.dds");
    // Backslashes are used here on purpose, since the loose lineage test covers the same climb
    // with forward slashes. Both separators must be recognised when looking for a parent step or a
    // leading separator.
    EXPECT_FALSE(ModelResolveName(u"/data/models/a.mdl", u"..\\b.dds", out, 260));
    EXPECT_FALSE(ModelResolveName(u"/data/models/a.mdl", u"\\b.dds", out, 260));
}

} // namespace
