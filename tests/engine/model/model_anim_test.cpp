// Model animation: key look-up and interpolation, sequence play, blend,
// layers and fallbacks, the advance with its loop, blend and seam weights,
// sound and model events, the pose of bones (billboards too), visibility
// tracks and submodel colours, from writer models in a test archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/gr/grcombine.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtrans.h"
#include "engine/model/mdlint.h"
#include "engine/model/model.h"
#include "engine/sound/soundplay.h"
#include "tests/support/model_archive_fixture.h"
#include "tests/support/snd_test_device.h"
#include "tools/mp3write/mp3write.h"

namespace model_anim_test {

namespace {

constexpr u32 POINT_ID = 0x55;

// The writer's square without texture, with the given sequences.
MwModel Square(std::vector<MwSequence> sequences = {{0, 1, 0, 100000}}) {
    MwModel m = MwSquareModel(2);
    m.geometry.materials[0].textures.clear();
    m.skeleton.sequences = sequences;
    return m;
}

std::vector<uint8_t> Times(std::initializer_list<i32> times) {
    std::vector<uint8_t> bytes(4 * times.size());
    memcpy(bytes.data(), times.begin(), bytes.size());
    return bytes;
}

class ModelAnim : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
    }
    void TearDown() override {
        for (HModel model : m_models)
            HandleRelease(model);
        IModelResetForTests();
        // The fallbacks a test set for itself.
        IModelSeqFallbacksReset();
        ModelArchiveFixture::TearDown();
    }
    HModel Create(u32 id, const MathVec3 &at = {0, 0, 0}) {
        HModel model = ModelCreate(Name(id).c_str(), &at);
        m_models.push_back(model);
        return model;
    }
    CModel *Object(HModel model) { return IModelFind(model); }

    std::vector<HModel> m_models;
};

TEST(ModelKeys, FindAndIndex) {
    struct Case {
        std::vector<uint8_t> times;
        i32 t;
        u32 key;
        float fraction;
        u32 index;
    };
    const Case cases[] = {
        {Times({0, 100}), -5, 0, 0.0f, 0},       {Times({0, 100}), 100, 0, 1.0f, 1},
        {Times({0, 100}), 50, 0, 0.5f, 0},       {Times({0, 100, 300}), 200, 1, 0.5f, 1},
        {Times({0, 100, 300}), 99, 0, 0.99f, 0}, {Times({0, 100, 300, 400}), 350, 2, 0.5f, 2},
    };
    for (const Case &c : cases) {
        const u32 n = (u32)c.times.size() / 4;
        u32 key = 99;
        EXPECT_FLOAT_EQ(ModelKeyFind(c.times.data(), n, c.t, &key), c.fraction) << c.t;
        EXPECT_EQ(key, c.key) << c.t;
        EXPECT_EQ(ModelKeyIndex(c.times.data(), n, c.t), c.index) << c.t;
    }
}

TEST(ModelKeys, NlerpTakesTheShorterArcAndNormalises) {
    const float h = sqrtf(0.5f);
    struct Case {
        MathVec4 q0, q1;
        float f;
        MathVec4 expected;
    };
    // The 90-degree turn about z given on the far hemisphere is negated:
    // halfway is the 45-degree turn.
    const float c = cosf(0.3926991f), s = sinf(0.3926991f);
    const Case cases[] = {
        {{0, 0, 0, 1}, {0, 0, -h, -h}, 0.5f, {0, 0, s, c}},
        {{0, 0, 0, 1}, {0, 0, h, h}, 0.5f, {0, 0, s, c}},
        {{0, 0, 0, 1}, {0, 0, h, h}, 0.0f, {0, 0, 0, 1}},
        {{1, 0, 0, 0}, {0, 1, 0, 0}, 0.5f, {h, h, 0, 0}}, // length 0.5: the exact root
    };
    for (const Case &k : cases) {
        const MathVec4 q = ModelQuatNlerp(k.q0, k.q1, k.f);
        EXPECT_NEAR(q.x, k.expected.x, 2e-3f);
        EXPECT_NEAR(q.y, k.expected.y, 2e-3f);
        EXPECT_NEAR(q.z, k.expected.z, 2e-3f);
        EXPECT_NEAR(q.w, k.expected.w, 2e-3f);
    }
}

// A looping sequence from 1000 to 5000 advanced across its end: the time
// wraps, the sound events of both pieces sound (positioned, on the mute
// device) and the model events of both pieces attach.
TEST_F(ModelAnim, LoopAdvanceFiresTheEventsOfBothPieces) {
    MwModel m = Square({{0, 1, 1000, 5000}});
    m.fileNames = {Name(500)};
    for (i32 t : {50, 150, 3850, 3950})
        m.skeleton.soundKeys.push_back({0, t, 0, 0.5f, {(int16_t)(t / 50), 2, 3}});
    StoreModel(100, m);
    struct Case {
        i32 ticks;
        i32 end;
        std::vector<float> soundX; // offsets of the sounds that started, in order
    };
    StoreStream(500, 0, mp3write::ToneStream(8, 1));
    const Case cases[] = {{200, 1100, {79, 1}}, {100, 1000, {79}}};
    SndMuteSession session;
    for (const Case &c : cases) {
        SoundStopAll(0);
        HModel model = Create(100, {10, 20, 30});
        ModelSetPositionOnly(model, {10, 20, 30});
        ModelSetSoundValue(model, 7, 9);
        Object(model)->m_baseSeq.time = 4900;
        IMdlSequencesAdvance(Object(model), c.ticks);
        EXPECT_EQ(Object(model)->m_baseSeq.time, c.end);
        const std::vector<SoundTestSound> sounds = SndLiveSounds();
        ASSERT_EQ(sounds.size(), c.soundX.size()) << c.ticks;
        for (u32 i = 0; i < c.soundX.size(); ++i) {
            const SoundTestSound &r = sounds[i];
            EXPECT_EQ(std::u16string(r.fileName), Name(500));
            // Movable 3-D one-shots of type 1 within the emitter's range.
            EXPECT_EQ(r.flags & (SND_FLAG_TYPE | SND_FLAG_LOOPING | SND_FLAG_3D | SND_FLAG_MOVABLE),
                      1u | SND_FLAG_3D | SND_FLAG_MOVABLE);
            EXPECT_FLOAT_EQ(r.range, 0.5f);
            EXPECT_FLOAT_EQ(r.position.x, 10 + c.soundX[i]);
            EXPECT_FLOAT_EQ(r.position.y, 22);
            EXPECT_FLOAT_EQ(r.position.z, 33);
        }
        EXPECT_TRUE(IModelGetFlags(model) & MODEL_FLAG_HAS_SOUNDS);
    }
}

TEST_F(ModelAnim, PlayOnceRestsAndFrozenStays) {
    StoreModel(100, Square({{0, 1, 0, 10000}}));
    struct Case {
        u32 flags;
        i32 from, ticks, end;
        bool changed;
    };
    const Case cases[] = {
        {SEQ_FLAG_PLAY_ONCE, 9000, 5000, 10000, true},
        {SEQ_FLAG_PLAY_ONCE, 10000, 5000, 10000, false},
        {SEQ_FLAG_FROZEN, 3000, 5000, 3000, true},
        {0, 9000, 5000, 4000, true},
    };
    for (const Case &c : cases) {
        HModel model = Create(100);
        CModel *object = Object(model);
        object->m_baseSeq = {c.flags | SEQ_FLAG_NO_BLEND, c.from, 0};
        object->m_flags &= ~MODEL_FLAG_DIRTY;
        IMdlSequencesAdvance(object, c.ticks);
        EXPECT_EQ(object->m_baseSeq.time, c.end) << c.flags << " " << c.from;
        EXPECT_EQ((object->m_flags & MODEL_FLAG_DIRTY) != 0, c.changed) << c.flags << " " << c.from;
    }
}

TEST_F(ModelAnim, BlendWeightsFollowTheRamps) {
    StoreModel(100, Square({{0, 1, 0, 1000000}, {0, 2, 0, 1000000}}));
    HModel model = Create(100);
    ModelBlendSequence(model, 1, 0, 0.3f, 0.1f, 0.1f, 0.5f);
    EXPECT_TRUE(IModelGetFlags(model) & MODEL_FLAG_BLENDING);
    struct Step {
        i32 ticks;
        float x;
    };
    const Step steps[] = {{5000, 0.25f}, {10000, 0.5f}, {10000, 0.25f}, {5000, 0.0f}};
    for (const Step &s : steps)
        EXPECT_FLOAT_EQ(IMdlSequencesAdvance(Object(model), s.ticks), s.x);
    EXPECT_FALSE(IModelGetFlags(model) & MODEL_FLAG_BLENDING);
    EXPECT_EQ(Object(model)->m_blendDuration, 0);
}

TEST_F(ModelAnim, LoopSeamMixesWithTheOtherSide) {
    StoreModel(100, Square({{0, 1, 0, 300000}}));
    struct Case {
        i32 from, ticks;
        float x;
        i32 blendFrom; // the time the pose is mixed with
    };
    const Case cases[] = {
        {299000, 1000, 0.5f, 300000}, {0, 5000, 0.25f, 300000},   {0, 10000, 0.0f, -1},
        {290000, 5000, 0.25f, 0},     {150000, 1000, 0.0f, -1},
    };
    for (const Case &c : cases) {
        HModel model = Create(100);
        CModel *object = Object(model);
        object->m_baseSeq.time = c.from;
        object->m_blendSeq.time = -1;
        EXPECT_FLOAT_EQ(IMdlSequencesAdvance(object, c.ticks), c.x) << c.from;
        EXPECT_EQ(object->m_blendSeq.time, c.blendFrom) << c.from;
    }
}

TEST_F(ModelAnim, PlayByIdAlternativesFallbacksAndCrossFades) {
    StoreModel(100, Square({{0, 1, 0, 100000}, {0, 5, 0, 100000}, {0, 5, 10, 100000}, {0, 5, 20, 100000},
                            {0, 9, 500, 100000}}));
    const ModelSeqFallback fallbacks[] = {{40, 9}, {41, 0xFFFFFFFF}, {42, 77}};
    ModelSetSequenceFallbacks(3, fallbacks);
    struct Case {
        u32 id;
        u32 played;
    };
    const Case cases[] = {{5, 1}, {9, 4}, {40, 4}, {41, 0}, {42, 0}, {43, 0}};
    for (const Case &c : cases) {
        HModel model = Create(100);
        ModelPlaySequenceById(model, c.id, SEQ_FLAG_NO_BLEND);
        EXPECT_EQ(Object(model)->m_baseSeq.sequence, c.played) << c.id;
    }
    u32 count = 0, first = 0;
    ModelFindSequences(m_models[0], 5, &count, &first);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(first, 1u);
    ModelFindSequences(m_models[0], 6, &count, &first);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(first, 4u);

    // The running sequence again: with KEEP only its flags change; without,
    // it restarts with a 0.2 s cross-fade from itself.
    HModel model = Create(100);
    CModel *object = Object(model);
    ModelPlaySequence(model, 1, SEQ_FLAG_NO_BLEND);
    object->m_baseSeq.time = 5000;
    ModelPlaySequence(model, 1, SEQ_FLAG_KEEP | 0x100);
    EXPECT_EQ(object->m_baseSeq.time, 5000);
    EXPECT_EQ(object->m_baseSeq.flags, SEQ_FLAG_KEEP | 0x100);
    EXPECT_EQ(object->m_blendDuration, 0);
    ModelPlaySequence(model, 1, 0);
    EXPECT_EQ(object->m_baseSeq.time, 0);
    EXPECT_EQ(object->m_blendSeq.sequence, 1u);
    EXPECT_EQ(object->m_blendSeq.time, 5000);
    EXPECT_EQ(object->m_blendDuration, 20000);
    EXPECT_EQ(object->m_rampOut, 20000);
    // A second play within the transition keeps the first cross-fade while
    // the old sequence still weighs 0.5 or more.
    IMdlSequencesAdvance(object, 5000);
    ModelPlaySequence(model, 2, 0);
    EXPECT_EQ(object->m_blendSeq.sequence, 1u);
    EXPECT_EQ(object->m_baseSeq.sequence, 2u);
    // Past the middle of the fade the sequence that is fading in becomes
    // the one faded from.
    IMdlSequencesAdvance(object, 7000);
    ModelPlaySequence(model, 3, 0);
    EXPECT_EQ(object->m_blendSeq.sequence, 2u);
    EXPECT_EQ(object->m_blendElapsed, 0);
}

TEST_F(ModelAnim, BlendIsIgnoredWhileOneRunsAndStartsAtMostAtTheEnd) {
    StoreModel(100, Square({{0, 1, 0, 100000}, {0, 2, 1000, 50000}}));
    HModel model = Create(100);
    ModelBlendSequence(model, 1, 2.0f, 0.5f, 0.1f, 0.1f, 1.0f);
    EXPECT_EQ(Object(model)->m_blendSeq.time, 50000);
    EXPECT_EQ(Object(model)->m_blendDuration, 50000);
    ModelBlendSequence(model, 0, 0.0f, 1.0f, 0.1f, 0.1f, 0.5f);
    EXPECT_EQ(Object(model)->m_blendSeq.sequence, 1u);
    EXPECT_FLOAT_EQ(Object(model)->m_blendFactor, 1.0f);
}

TEST_F(ModelAnim, LayersStartRefreshMoveAndStop) {
    MwModel m = Square({{0, 1, 0, 100000}, {0, 7, 1000, 11000}});
    m.skeleton.bones.resize(3);
    m.skeleton.animWord = 3;
    m.skeleton.deformerLists = {{0, 7, 0, {3, 1}}};
    StoreModel(100, m);
    HModel model = Create(100);
    CModel *object = Object(model);
    ModelStartSequenceLayer(model, 7, 1.5f, 0);
    ASSERT_EQ(object->m_seqLayers.m_count, 2u);
    EXPECT_EQ(object->m_seqLayers[0].bone, 0u) << "sorted by bone";
    EXPECT_EQ(object->m_seqLayers[1].bone, 2u);
    EXPECT_FLOAT_EQ(object->m_seqLayers[0].weight, 1.0f);
    object->m_seqLayers[0].state.time = 5000;
    object->m_seqLayers[0].weight = 0.3f;
    ModelStartSequenceLayer(model, 7, 0.9f, SEQ_FLAG_KEEP);
    EXPECT_EQ(object->m_seqLayers[0].state.time, 5000);
    ModelStartSequenceLayer(model, 7, 0.9f, 0);
    EXPECT_EQ(object->m_seqLayers[0].state.time, 1000);
    EXPECT_FLOAT_EQ(object->m_seqLayers[0].weight, 0.3f) << "the weight stays";
    ModelSetSequenceLayerPosition(model, 7, 0.25f);
    EXPECT_EQ(object->m_seqLayers[1].state.time, 3500);
    ModelStartSequenceLayer(model, 8, 1, 0);
    ModelStartSequenceLayer(model, 1, 1, 0);
    EXPECT_EQ(LogCount(u"has no deformers for sequence 0x8"), 1u);
    EXPECT_EQ(LogCount(u"has no deformers for sequence 0x1:0"), 1u);
    ModelStopSequenceLayer(model, 7);
    EXPECT_EQ(object->m_seqLayers.m_count, 0u);
}

TEST_F(ModelAnim, SequenceInfoOfABadIndexLogsAndReportsTheFirst) {
    StoreModel(100, Square({{0, 3, 0, 150000, 0, 0, 0, 2.0f}, {0, 4, 0, 1000}, {0, 5, 0, 1000}}));
    HModel model = Create(100);
    ModelSequenceInfo info = {};
    ModelGetSequenceInfo(model, 7, &info);
    EXPECT_EQ(LogCount(u"Attempt to query invalid sequence 7 on model"), 1u);
    EXPECT_EQ(info.id, 3u);
    EXPECT_FLOAT_EQ(info.duration, 1.5f);
    EXPECT_FLOAT_EQ(info.speed, 2.0f);
    u32 markers = 9;
    EXPECT_EQ(ModelGetSequence(model, 3, &markers), nullptr);
    EXPECT_EQ(markers, 0u);
    CArray<u32> ids;
    ModelEnumSequenceIds(model, &ids);
    ASSERT_EQ(ids.m_count, 3u);
    EXPECT_EQ(ids[2], 5u);
}

TEST_F(ModelAnim, LoaderRefusesLoopStartsAndClothsTheAnimationCannotRun) {
    struct Case {
        u32 loopStart;
        float weight;
        u8 rigidness;
        u32 code;
    };
    const Case cases[] = {{0, 2, 8, 0},  {99999, 2, 8, 0},  {100000, 2, 8, 8}, {0, 2, 0, 16},
                          {0, 2, 32, 16}, {0, 0, 8, 16}, {0, NAN, 8, 16}};
    u32 id = 100;
    for (const Case &c : cases) {
        MwModel m = Square({{0, 1, 0, 100000, 0, 0, c.loopStart}});
        MwCloth cloth;
        cloth.weight = c.weight;
        cloth.rigidness = c.rigidness;
        m.geometry.cloths = {cloth};
        Logged().clear();
        StoreModel(id, m);
        CModelGeom *geom = nullptr;
        CModelSkel *skel = nullptr;
        ModelLoadFile(Name(id).c_str(), &geom, &skel, nullptr);
        const std::u16string failure = u"(" + std::u16string(c.code == 8 ? u"8" : u"16") + u")";
        EXPECT_EQ(LogCount(u"load failed"), LogCount(failure)) << c.loopStart << " " << (int)c.rigidness;
        EXPECT_EQ(LogCount(failure) != 0, c.code != 0) << c.loopStart << " " << (int)c.rigidness;
        ++id;
    }
}

// A model event at 0.2 s attaches a one-shot model at the action point; it
// plays its sequence once and is released when its effects are over.
TEST_F(ModelAnim, OneShotModelEventIsAttachedAndReleased) {
    MwModel parent = Square({{0, 1, 0, 100000}});
    parent.skeleton.actionPoints = {{POINT_ID, {0, 0, 0}, 0, 0}};
    parent.skeleton.bones[0].flags = 1 << 8;
    parent.fileNames = {Name(101)};
    parent.skeleton.modelEvents = {{20000, 0, 0}};
    StoreModel(100, parent);
    MwModel child = Square({{0, 3, 0, 10000}});
    child.skeleton.attachPoint = POINT_ID;
    StoreModel(101, child);
    HModel model = Create(100);
    CArray<HGrModel> list;
    ModelUpdate(model, 0.1f, &list, 0);
    EXPECT_EQ(IModelGetLiveCount(), 1u) << "not yet";
    ModelUpdate(model, 0.15f, &list, 0);
    EXPECT_EQ(IModelGetLiveCount(), 2u);
    CModel *attached = (*Object(model)->m_actionPoints[0].children)[0].model;
    EXPECT_TRUE(attached->m_flags & MODEL_FLAG_LINKED_BUILT);
    EXPECT_EQ(attached->m_baseSeq.flags, SEQ_FLAG_NO_BLEND | SEQ_FLAG_PLAY_ONCE);
    ModelUpdate(model, 0.05f, &list, 0);
    ModelUpdate(model, 0.05f, &list, 0);
    EXPECT_EQ(IModelGetLiveCount(), 1u) << "released once its sequence rested";
    EXPECT_EQ(Object(model)->m_linkedChildCount, 0);
}

// Three tracks switch three submodels: keys at 0 and 1000 with initial
// state 0 and 1, and a track without keys.
TEST_F(ModelAnim, VisibilityTracksSwitchTheirSubmodels) {
    MwModel m = Square({{0, 1, -1000, 100000}});
    m.geometry.submodels.resize(3, m.geometry.submodels[0]);
    // Gate bit 31, which no track clears: each track is on by its keys alone.
    m.skeleton.visTracks = {{31, 0, {0, 1000}}, {31, 1, {0, 1000}}, {31, 0, {}}};
    m.geometry.visGroups = {{{0, 0}}, {{0, 1}}, {{5, 2}}};
    StoreModel(100, m);
    struct Case {
        i32 time;
        u32 visible[3];
    };
    const Case cases[] = {{-500, {0, 1, 0}}, {500, {0, 1, 0}}, {1000, {1, 0, 0}}, {5000, {1, 0, 0}}};
    HModel model = Create(100);
    for (const Case &c : cases) {
        Object(model)->m_baseSeq.time = c.time;
        IMdlAnimVisibility(Object(model));
        CIGrModel *gr = IGrModelFromHandle(IModelGetGrModel(model));
        for (u32 i = 0; i < 3; ++i)
            EXPECT_EQ(gr->m_submodel[i].visible, c.visible[i]) << c.time << " " << i;
    }
}

TEST_F(ModelAnim, SubmodelColoursFromTracksAndTheFade) {
    MwModel m = Square();
    m.geometry.submodels.resize(2, m.geometry.submodels[0]);
    m.geometry.materials.resize(2, m.geometry.materials[0]);
    m.geometry.materials[1].nameHash = 0xC0105;
    m.geometry.materials[1].flags = 0x11; // its colour follows the sequence
    m.geometry.submodels[1].material = 1;
    MwTrack track;
    track.hash = 0xC0105;
    track.times = {0, 100000};
    track.values = {0, 0, 255, 255, 255, 0, 0, 255}; // red, then blue (BGRA)
    m.skeleton.colorTracks = {track};
    StoreModel(100, m);
    MwModel plain = Square();
    plain.geometry.submodels.resize(2, plain.geometry.submodels[0]);
    StoreModel(101, plain);

    struct Case {
        u32 id;
        u32 extraFlags;
        u32 colors[2]; // 0: as they were
    };
    const Case cases[] = {
        {100, 0, {0x8066667F, 0x807F007F}},
        {101, 0, {0x8066667F, 0x8066667F}},
        {101, MODEL_FLAG_KEEP_COLORS, {0, 0}},
    };
    for (const Case &c : cases) {
        HModel model = Create(c.id);
        Object(model)->m_flags |= c.extraFlags;
        Object(model)->m_baseSeq.time = 50000;
        IModelSetFadeAlpha(Object(model), 128);
        CIGrModel *gr = IGrModelFromHandle(IModelGetGrModel(model));
        const u32 before[2] = {gr->m_submodel[0].color, gr->m_submodel[1].color};
        IMdlAnimSubmodelColors(Object(model));
        for (u32 i = 0; i < 2; ++i)
            EXPECT_EQ(gr->m_submodel[i].color, c.colors[i] ? c.colors[i] : before[i]) << c.id << " " << i;
        // Once: a model without tracks is not written again until dirty.
        GrModelSetSubmodelColor(IModelGetGrModel(model), 0, 0x12345678);
        IMdlAnimSubmodelColors(Object(model));
        EXPECT_EQ(gr->m_submodel[0].color, 0x12345678u) << c.id;
    }
}

// The world transform the pose writes for a bone: rotation keys about z,
// the pivot kept in place; a cylindrical billboard faces the camera's
// horizontal direction whatever the model's orientation and keeps its
// scale.
TEST_F(ModelAnim, PoseWritesBoneTransformsAndBillboards) {
    const float h = sqrtf(0.5f);
    MwModel m = Square({{0, 1, 0, 100000}});
    MwBone turning;
    turning.pivot = {1, 0, 0};
    turning.rotations = {{0, {0, 0, 0, 1}}, {100000, {0, 0, h, h}}};
    MwBone billboard;
    billboard.flags = 0x80000000u | 1; // a sibling: back to the model's level
    billboard.scales = {{0, {2, 2, 2}}, {100000, {2, 2, 2}}};
    m.skeleton.bones = {turning, billboard};
    m.skeleton.animWord = 1;
    m.geometry.submodels[0].groupData = {1};
    StoreModel(100, m);
    HModel model = Create(100);
    ModelSetPosition(model, {0, 0, 0}, {h, h, 0}, {0, 0, -1});
    ModelPushView(0, -10, 0, 1, 0, 0); // looking along +x
    Object(model)->m_baseSeq = {SEQ_FLAG_FROZEN | SEQ_FLAG_NO_BLEND, 100000, 0};
    CArray<HGrModel> list;
    ModelUpdate(model, 0.0f, &list, 0);
    CIGrModel *gr = IGrModelFromHandle(IModelGetGrModel(model));
    GrMatrix world;
    IModelWorldMatrix({0, 0, 0}, {h, h, 0}, {0, 0, -1}, 1, true, &world);
    // Bone 0: world x (turn by 90 degrees about z around the pivot).
    const GrMatrix &bone = *IGrModelGetWorldMatrix(gr, 0);
    for (const MathVec3 &p : {MathVec3{1, 0, 0}, MathVec3{2, 0, 0}, MathVec3{1, 1, 1}}) {
        // Expected: the point turned about the pivot, then placed.
        const MathVec3 turned = {1 + p.y, 1 - p.x, p.z};
        MathVec3 expected, got;
        for (u32 r = 0; r < 3; ++r) {
            (&expected.x)[r] = world.m[r][0] * turned.x + world.m[r][1] * turned.y + world.m[r][2] * turned.z +
                               world.m[r][3];
            (&got.x)[r] = bone.m[r][0] * p.x + bone.m[r][1] * p.y + bone.m[r][2] * p.z + bone.m[r][3];
        }
        EXPECT_NEAR(got.x, expected.x, 1e-4f);
        EXPECT_NEAR(got.y, expected.y, 1e-4f);
        EXPECT_NEAR(got.z, expected.z, 1e-4f);
    }
    // Bone 1: the same billboard whatever the model's heading.
    const GrMatrix first = *IGrModelGetWorldMatrix(gr, 1);
    ModelSetPosition(model, {0, 0, 0}, {-h, h, 0}, {0, 0, -1});
    ModelUpdate(model, 0.0f, &list, 0);
    const GrMatrix &second = *IGrModelGetWorldMatrix(gr, 1);
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(first.m[r][c], second.m[r][c], 1e-4f) << r << c;
    float spherical[3][4], cylindrical[3][4];
    u32 depth;
    IModelViewGet(spherical, cylindrical, &depth);
    for (u32 r = 0; r < 3; ++r) {
        const float length = sqrtf(second.m[r][0] * second.m[r][0] + second.m[r][1] * second.m[r][1] +
                                   second.m[r][2] * second.m[r][2]);
        EXPECT_NEAR(length, 2.0f, 1e-4f) << "the scale stays";
        for (u32 c = 0; c < 3; ++c)
            EXPECT_NEAR(second.m[r][c], 2 * cylindrical[r][c], 1e-4f) << r << c;
    }
}

// Pop counts from the file never unwind the levels of the model's caller
// nor open more than the stack holds: a chain of 40 bones, a bone asking to
// unwind 200 levels and a final count of 0 pose frame after frame, and the
// caller's level is back afterwards.
TEST_F(ModelAnim, PoseKeepsTheWorldStackWhateverThePopCounts) {
    MwModel m = Square();
    m.skeleton.bones.resize(40);
    m.skeleton.bones[1].flags = 200;
    m.skeleton.bones[39].positions = {{0, {1, 0, 0}}, {100000, {2, 0, 0}}};
    m.skeleton.animWord = 0;
    StoreModel(100, m);
    HModel model = Create(100, {3, 0, 0});
    ASSERT_TRUE(ModelIsBuilt(model));
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {5, 6, 7});
    CArray<HGrModel> list;
    for (u32 frame = 0; frame < 40; ++frame)
        ModelUpdate(model, 0.02f, &list, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    const GrMatrix &top = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    EXPECT_FLOAT_EQ(top.m[0][3], 0.0f) << "the level before the push is back";
    EXPECT_FLOAT_EQ(top.m[0][0], 1.0f);
}

} // namespace

} // namespace model_anim_test
