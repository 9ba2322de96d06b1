// Model instances beyond the submodels: effect parts (clouds and their
// emitters, cloths, lightnings, streaks), texture transform slots, models
// made from a skeleton and given geometry later, models attached by lasting
// model events, and the blit, effect, material mode and parameter calls.
#include <gtest/gtest.h>

#include <cstring>

#include "base/rtl/calltrace.h"
#include "engine/gr/grcloth.h"
#include "engine/gr/grcloud.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grlightning.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlint.h"
#include "engine/model/mdlmtls.h"
#include "engine/model/model.h"
#include "tests/support/gr_recording_backend.h"
#include "tests/support/model_archive_fixture.h"

namespace model_parts_test {

namespace {

constexpr u32 POINT = 0x1234;
constexpr u32 COLOR_TRACK = 0xC0104;
constexpr u32 SCALE_ANIM = 0x5CA1E;

// Its one sequence is a still pose (it starts where it ends), so nothing
// changes from one step to the next unless the test changes it.
MwModel Square() {
    MwModel m = MwSquareModel(2);
    m.geometry.materials[0].textures.clear();
    m.skeleton.sequences[0].end = 0;
    return m;
}

std::vector<uint8_t> Floats(std::initializer_list<float> values) {
    std::vector<uint8_t> bytes(values.size() * 4);
    memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

// A square with every kind of effect part: two clouds (the second names a
// scale animation the skeleton lacks) owning three emitters, one drawing
// from a parent's surface; a cloth; a lightning; a streak whose emitter
// names a colour track.
MwModel Effects() {
    MwModel m = Square();
    MwGeometry &g = m.geometry;
    MwCloud first;
    first.emitters = 2;
    first.scaleAnim = SCALE_ANIM;
    MwCloud second;
    second.scaleAnim = 0x404;
    g.clouds = {first, second};
    MwEmitter fromParent;
    fromParent.shape = MODEL_EMITTER_FROM_PARENT;
    g.emitters = {MwEmitter(), fromParent, MwEmitter()};
    g.cloths.resize(1);
    g.lightnings.resize(1);
    g.streaks = {-1};
    MwStreakEmitter streak;
    streak.colorTrack = COLOR_TRACK;
    g.streakEmitterDefs = {streak};
    MwTrack color;
    color.hash = COLOR_TRACK;
    color.times = {0, 100};
    color.values.assign(8, 0xFF);
    m.skeleton.colorTracks = {color};
    MwTrack scale;
    scale.hash = SCALE_ANIM;
    scale.times = {0, 50000};
    scale.values = Floats({1.0f, 2.0f});
    m.skeleton.scaleAnims = {scale};
    return m;
}

class ModelParts : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
        IModelResetSwitches();
    }
    void TearDown() override {
        CallTraceEnable(false);
        for (HModel model : m_models)
            HandleRelease(model);
        IModelResetSwitches();
        IModelResetForTests();
        ModelArchiveFixture::TearDown();
    }
    HModel Keep(HModel model) {
        EXPECT_NE(model, nullptr);
        m_models.push_back(model);
        return model;
    }
    HModel Create(u32 id) {
        const MathVec3 at = {0, 0, 0};
        return Keep(ModelCreate(Name(id).c_str(), &at));
    }
    static CModel *Object(HModel model) { return IModelFind(model); }
    static std::string Trace() {
        CArray<char> text;
        CallTraceGet(&text);
        return text.m_data;
    }

    std::vector<HModel> m_models;
};

TEST_F(ModelParts, EffectPartsFollowTheSubmodelsWithTheirMaterials) {
    StoreModel(100, Effects());
    HModel model = Create(100);
    ASSERT_EQ(ModelIsBuilt(model), 1u);
    CModel *object = Object(model);
    // Components: the submodel, two clouds, the cloth, the lightning, the streak.
    CIGrModel *gr = IGrModelFromHandle(IModelGetGrModel(model));
    EXPECT_EQ(gr->m_submodel.m_count, 6u);
    EXPECT_EQ(object->m_clouds.m_count, 2u);
    EXPECT_EQ(object->m_clouds[0].enabled, 1u);
    EXPECT_EQ(object->m_iCloths.m_count, 1u);
    EXPECT_EQ(object->m_lightnings.m_count, 1u);
    ASSERT_EQ(object->m_streaks.m_count, 1u);
    ASSERT_EQ(object->m_streakWords.m_count, MODEL_STREAK_WORDS);
    EXPECT_EQ(object->m_streakWords[0], 1u) << "the 1-based colour track of the streak emitter";
    // The emitters in their clouds: two in the first, one in the second.
    ASSERT_EQ(object->m_emitterIds.m_count, 3u);
    EXPECT_EQ(object->m_emitterIds[0], 0u);
    EXPECT_EQ(object->m_emitterIds[1], 1u);
    EXPECT_EQ(object->m_emitterIds[2], 0u);
    EXPECT_EQ(IGrCloudFromHandle(object->m_clouds[0].cloud)->m_emitters.m_count, 2u);
    EXPECT_EQ(LogCount(u"0x000064: missing cloud scale anim"), 1u) << "the second cloud's, once";
    EXPECT_TRUE(IGrCloudFromHandle(object->m_clouds[0].cloud)->m_scaleRamp.m_count != 0) << "the first cloud's ramp";
    // A scale animation without keys leaves the scale alone (found by fuzzing).
    MwModel keyless = Effects();
    keyless.skeleton.scaleAnims[0].times.clear();
    keyless.skeleton.scaleAnims[0].values.clear();
    StoreModel(102, keyless);
    HModel noRamp = Create(102);
    ASSERT_EQ(ModelIsBuilt(noRamp), 1u);
    EXPECT_EQ(IGrCloudFromHandle(Object(noRamp)->m_clouds[0].cloud)->m_scaleRamp.m_count, 0u);

    // Linked to a parent, the surface emitter draws from the parent's model;
    // unlinked, from none.
    MwModel parent = Square();
    parent.skeleton.actionPoints = {{POINT, {0, 0, 0}, 0, 0}};
    StoreModel(101, parent);
    HModel p = Create(101);
    ModelLink(p, POINT, model, 0);
    const GrCloudEmitter &surface = IGrCloudFromHandle(object->m_clouds[0].cloud)->m_emitters[1];
    EXPECT_EQ(surface.model, IGrModelFromHandle(IModelGetGrModel(p)));
    EXPECT_EQ(IGrCloudFromHandle(object->m_clouds[0].cloud)->m_emitters[0].model, nullptr) << "a ring stays";
    ModelUnlink(p, POINT, model);
    EXPECT_EQ(IGrCloudFromHandle(object->m_clouds[0].cloud)->m_emitters[1].model, nullptr);
}

// Effect parts made from file values: a cloud or lightning whose material
// has a colour track takes its keys as the colour ramp by particle age (the
// others keep white); emitter shape numbers beyond the file's table are
// spheres; a directional light takes no range, whatever the file says.
TEST_F(ModelParts, ColourRampsEmitterShapesAndLightRanges) {
    constexpr u32 RAMP_TRACK = 0xC0105;
    MwModel m = Effects();
    MwMaterial animated;
    animated.nameHash = RAMP_TRACK;
    m.geometry.materials.push_back(animated);
    m.geometry.clouds[1].material = 1;
    m.geometry.lightnings[0].material = 1;
    m.geometry.emitters[2].shape = 7;
    MwTrack ramp;
    ramp.hash = RAMP_TRACK;
    ramp.times = {0, 100000};
    ramp.values = {0, 0, 255, 255, 255, 0, 0, 255}; // red, then blue (BGRA)
    m.skeleton.colorTracks.push_back(ramp);
    m.geometry.lights.resize(3);
    m.geometry.lights[0].nearDistance = 5;
    m.geometry.lights[0].farDistance = 50;
    m.geometry.lights[1].type = 1; // directional, with a far distance in the file
    m.geometry.lights[2].farDistance = 0;
    MwLightAnim anim;
    anim.light = 2;
    anim.fars = {{0, 60.0f}, {1, 70.0f}};
    m.geometry.lightAnims = {anim};
    StoreModel(100, m);
    HModel model = Create(100);
    ASSERT_EQ(ModelIsBuilt(model), 1u);
    CModel *object = Object(model);

    const CIGrCloud *plain = IGrCloudFromHandle(object->m_clouds[0].cloud);
    for (u32 colour : plain->m_colorRamp)
        EXPECT_EQ(colour, 0xFFFFFFFFu);
    const CIGrCloud *coloured = IGrCloudFromHandle(object->m_clouds[1].cloud);
    ASSERT_GT(coloured->m_colorRamp.m_count, 1u);
    EXPECT_EQ(coloured->m_colorRamp[0], 0xFFFF0000u);
    EXPECT_EQ(coloured->m_colorRamp[coloured->m_colorRamp.m_count - 1], 0xFF0000FFu) << "blue at 1 s, the end";
    const CIGrLightning *bolt = IGrLightningFromHandle(object->m_lightnings[0]);
    ASSERT_GT(bolt->m_colorRamp.m_count, 1u);
    EXPECT_EQ(bolt->m_colorRamp[0], 0xFFFF0000u);
    EXPECT_EQ(coloured->m_emitters[0].shape, (u32)GR_CLOUD_EMITTER_SPHERE) << "shape 7";

    struct Light {
        u32 type;
        float nearDistance, farDistance;
    };
    const CIGrLight *defaults = IGrLightFromHandle(object->m_lights[2]);
    const Light lights[3] = {{GR_LIGHT_OMNI, 5, 50},
                             {GR_LIGHT_DIRECTIONAL, defaults->m_near, defaults->m_far},
                             {GR_LIGHT_OMNI, defaults->m_near, defaults->m_far}};
    CArray<HGrModel> list;
    for (u32 step = 0; step < 2; ++step) {
        for (u32 i = 0; i < 3; ++i) {
            const CIGrLight *light = IGrLightFromHandle(object->m_lights[i]);
            EXPECT_EQ(light->m_type, lights[i].type) << i;
            EXPECT_EQ(light->m_near, lights[i].nearDistance) << i;
            EXPECT_EQ(light->m_far, lights[i].farDistance) << i;
        }
        // The light animation of the directional light changes nothing.
        object->m_flags |= MODEL_FLAG_DIRTY;
        ModelUpdate(model, 0.5f, &list, 0);
    }
}

// The device decides whether cloths keep their normals unit length: only
// one without hardware rasterization needs it.
TEST_F(ModelParts, ClothNormalsFollowTheDevice) {
    GrRecordingBackend backend;
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DEFAULT, 0, nullptr);
    ASSERT_NE(device, nullptr);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    GrDeviceValidate(device);
    MwModel m = Square();
    m.geometry.cloths.resize(1);
    StoreModel(100, m);
    struct Case {
        u32 caps;
        u32 normalized;
    };
    for (const Case &c : {Case{0, GR_CLOTH_NORMALIZE_NORMALS}, Case{MODEL_CAPS_HARDWARE_RASTER, 0}}) {
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS, c.caps);
        HModel model = Create(100);
        ASSERT_EQ(Object(model)->m_iCloths.m_count, 1u);
        EXPECT_EQ(IGrClothFromHandle(Object(model)->m_iCloths[0])->m_flags & GR_CLOTH_NORMALIZE_NORMALS, c.normalized)
            << c.caps;
    }
    for (HModel model : m_models)
        HandleRelease(model);
    m_models.clear();
    GrDeviceFlush(device);
    HandleRelease(device);
}

TEST_F(ModelParts, ReservedTextureTransformSlotsFollowTheAnimations) {
    MwModel m = Square();
    m.geometry.classFlags = 0x8000 | 0x10000; // identity and projection slots
    MwTexAnim anim;
    anim.hash = 0x77;
    anim.translations = {{0, {0, 0, 0}}, {10, {1, 0, 0}}};
    m.skeleton.texAnims = {MwTexAnim(), anim};
    m.skeleton.texAnims[0].hash = 0x66;
    m.skeleton.texAnims[0].translations = anim.translations;
    MwTexture texture;
    texture.transformHash = 0x77;
    texture.flags = 0x2;
    m.geometry.materials[0].textures = {texture};
    m.textureNames = {u"@400"};
    StoreModel(100, m);
    HModel model = Create(100);
    ASSERT_EQ(ModelIsBuilt(model), 1u);
    const CModelGeom *g = Object(model)->m_geom;
    EXPECT_EQ(g->m_texIdentitySlot, 2u) << "after the two texture animations";
    EXPECT_EQ(g->m_texProjectionSlot, 3u);
    EXPECT_EQ(g->m_texArrays[MODEL_TEX_TRANSFORM][0], 1u) << "the hash became the animation's index";
    u32 count = 0;
    const GrMatrix *transforms = nullptr;
    IGrModelGetTextureTransformArray(IGrModelFromHandle(IModelGetGrModel(model)), &count, &transforms);
    ASSERT_GE(count, 4u);
    EXPECT_EQ(transforms[2].m[0][0], 1.0f);
    EXPECT_EQ(transforms[2].m[0][3], 0.0f) << "identity";
    // Projection: x' = 0.5 x + 0.5, y' = -0.5 y + 0.5.
    EXPECT_EQ(transforms[3].m[0][0], 0.5f);
    EXPECT_EQ(transforms[3].m[1][1], -0.5f);
    EXPECT_EQ(transforms[3].m[0][3] + transforms[3].m[1][3], 1.0f);

    // A generated transform marked in the file (flag 0x40, converted 0x800)
    // names a texture animation by index, which then maps its coordinates
    // with the centred flip.
    MwModel marked = Square();
    marked.skeleton.texAnims = {MwTexAnim(), MwTexAnim()};
    MwTexture named;
    named.array = -1;
    named.flags = 0x40;
    named.transformHash = 1;
    marked.geometry.materials[0].textures = {named};
    marked.textureNames = {u"@400"};
    StoreModel(101, marked);
    HModel flipped = Create(101);
    ASSERT_EQ(ModelIsBuilt(flipped), 1u);
    const CModelSkel *skel = Object(flipped)->m_skel;
    for (u32 i = 0; i < 2; ++i) {
        u32 flags;
        memcpy(&flags, skel->m_texAnimHeaders.m_data + MDL_TEX_ANIM_HEADER_BYTES * i + MDL_TEX_ANIM_OFS_FLAGS, 4);
        EXPECT_EQ(flags & MDL_TEX_ANIM_CENTRED_FLIP, i == 1 ? MDL_TEX_ANIM_CENTRED_FLIP : 0u) << i;
    }
    CArray<HGrModel> list;
    ModelUpdate(flipped, 0, &list, 0);
    IGrModelGetTextureTransformArray(IGrModelFromHandle(IModelGetGrModel(flipped)), &count, &transforms);
    ASSERT_GE(count, 2u);
    EXPECT_EQ(transforms[0].m[1][1], 1.0f);
    EXPECT_EQ(transforms[1].m[1][1], -0.5f) << "the flipped one";
}

TEST_F(ModelParts, SkeletonModelsTakeGeometryAndKeepTheirLinks) {
    MwModel skeleton = Square();
    skeleton.skeleton.flags = 1; // composited
    skeleton.skeleton.actionPoints = {{POINT, {0, 0, 0}, 0, 0}};
    // A model-wide sound: every build starts it, none may pile up.
    skeleton.fileNames = {Name(950)};
    MwSoundKey wide;
    wide.sequenceIndex = 0x10000;
    skeleton.skeleton.soundKeys = {wide};
    // Its one sequence drives a layer of the first bone.
    skeleton.skeleton.deformerLists = {{0, 1, 0, {1}}};
    StoreModel(300, skeleton);
    MwModel skinned = Square();
    skinned.geometry.skinned = true; // a part's vertices carry their group
    StoreModel(301, skinned);
    StoreModel(303, Square());
    CallTraceEnable(true);
    const MathVec3 at = {0, 0, 0};
    HModel model = Keep(ModelCreateFromSkeleton(Name(300).c_str(), &at, 0, nullptr));
    EXPECT_EQ(ModelIsBuilt(model), 0u) << "no geometry yet: the placeholder";
    EXPECT_EQ(Object(model)->m_impostorDistanceSq, INFINITY) << "never an impostor";
    EXPECT_EQ(Object(model)->m_skel->m_parent->m_instanceCount, 1u) << "the copy holds its loaded skeleton";

    const std::u16string part = Name(301), missing = Name(302);
    const char16_t *parts[] = {part.c_str()};
    ModelSetGeometry(model, 1, parts, nullptr);
    ASSERT_EQ(ModelIsBuilt(model), 1u);
    EXPECT_NE(Trace().find("MdlCombineModels"), std::string::npos);
    EXPECT_EQ(IGrModelTag(IGrModelFromHandle(IModelGetGrModel(model))), 0xE0000000u | 300)
        << "the geometry of a skeleton model has no file name";
    EXPECT_EQ(IGrModelFromHandle(IModelGetGrModel(model))->m_layer, 1u);

    HModel child = Create(303);
    ModelLink(model, POINT, child, 0);
    ASSERT_TRUE(IModelGetFlags(child) & MODEL_FLAG_LINKED);
    // A running layer starts again with the new geometry, with its weight
    // and play flags.
    ModelStartSequenceLayer(model, 1, 0.25f, 0x20);
    Object(model)->m_seqLayers[0].state.time = 40;
    ModelSetGeometry(model, 1, parts, nullptr);
    ASSERT_EQ(Object(model)->m_seqLayers.m_count, 1u);
    const ModelSeqLayer &layer = Object(model)->m_seqLayers[0];
    EXPECT_EQ(layer.weight, 0.25f);
    EXPECT_EQ(layer.state.flags, 0x20u);
    EXPECT_EQ(layer.state.time, 0) << "from the start of its sequence";
    EXPECT_EQ(layer.bone, 0u);
    // A part that cannot be loaded leaves the model unbuilt, without an
    // error; the link stays with its action point.
    const char16_t *broken[] = {missing.c_str()};
    ModelSetGeometry(model, 1, broken, nullptr);
    EXPECT_EQ(ModelIsBuilt(model), 0u);
    EXPECT_TRUE(IModelGetFlags(child) & MODEL_FLAG_LINKED);
    const u32 ids[] = {301};
    u32 words[1] = {9};
    ModelSetGeometryFiles(model, 1, ids, words);
    EXPECT_EQ(ModelIsBuilt(model), 1u);
    EXPECT_EQ(words[0], 0u) << "filled by the combination";
    EXPECT_TRUE(IModelGetFlags(child) & MODEL_FLAG_LINKED);
    EXPECT_EQ(Object(model)->m_linkedChildCount, 1);
    EXPECT_EQ(Object(model)->m_modelSounds.m_count, 1u) << "the sound of the last build only";
    m_models.erase(m_models.begin()); // the skeleton model goes first, releasing its child
    HandleRelease(model);
    EXPECT_FALSE(IModelGetFlags(child) & MODEL_FLAG_LINKED);
}

TEST_F(ModelParts, SetGeometryOnAnOrdinaryModelAsserts) {
    StoreModel(100, Square());
    HModel model = Create(100);
    const std::u16string part = Name(100);
    const char16_t *parts[] = {part.c_str()};
    EXPECT_DEATH(ModelSetGeometry(model, 1, parts, nullptr), "m_skeletonFlags");
}

TEST_F(ModelParts, LastingModelEventsLinkTheirModelAtBuild) {
    MwModel child = Square();
    child.skeleton.attachPoint = POINT;
    StoreModel(201, child);
    MwModel parent = Square();
    parent.skeleton.actionPoints = {{POINT, {0, 0, 0}, 0, 0}};
    parent.fileNames = {Name(201)};
    parent.skeleton.modelEvents = {{MODEL_EVENT_LASTING, 0, 0}};
    StoreModel(200, parent);
    // A file whose lasting event names itself.
    MwModel self = parent;
    self.skeleton.attachPoint = POINT;
    self.fileNames = {Name(202)};
    StoreModel(202, self);

    HModel p = Create(200);
    EXPECT_EQ(IModelGetLiveCount(), 2u);
    CModel *object = Object(p);
    ASSERT_NE(object->m_actionPoints[0].children, nullptr);
    ASSERT_EQ(object->m_actionPoints[0].children->m_count, 1u);
    CModel *linked = (*object->m_actionPoints[0].children)[0].model;
    EXPECT_EQ(linked->m_refCount, 1) << "the link holds the only reference";
    EXPECT_FALSE(linked->m_flags & MODEL_FLAG_LINKED_BUILT) << "linked to stay";

    HModel nested = Create(202);
    EXPECT_EQ(IModelGetLiveCount(), 2u + 5u) << "the model and four nested copies";
    EXPECT_EQ(LogCount(u"event models nested too deep"), 1u);
    m_models.clear();
    HandleRelease(nested);
    HandleRelease(p);
    EXPECT_EQ(IModelGetLiveCount(), 0u);
}

TEST_F(ModelParts, BlitEffectsMaterialModeAndParameters) {
    StoreModel(100, Square());
    StoreModel(101, MwModel()); // unbuilt
    HModel model = Create(100);
    HModel unbuilt = Create(101);

    // Blit: the instance's texture of the slot copied whole into the
    // geometry's; without either nothing happens.
    const u32 blue = 0xFF0000FF, red = 0xFFFF0000;
    std::vector<u32> bluePixels(16, blue), redPixels(16, red);
    const void *blueBits[] = {bluePixels.data()}, *redBits[] = {redPixels.data()};
    HGrTexture source = GrTextureCreate(blueBits, GR_FORMAT_ARGB8888, {4, 4}, 1, 0);
    HGrTexture target = GrTextureCreate(redBits, GR_FORMAT_ARGB8888, {4, 4}, 1, GR_TEXTURE_ENABLE_MODIFICATION);
    CModelGeom *geom = Object(model)->m_geom;
    geom->m_blitTargets[2] = (HGrTexture)HandleDuplicate(target);
    auto texel = [](HGrTexture t) {
        const CIGrTexture2dData *d = static_cast<const CIGrTexture2dData *>(IGrTextureFromHandle(t)->m_data);
        return ((const u32 *)d->m_bits[0])[5];
    };
    ModelBlitTexture(model, 2);
    EXPECT_EQ(texel(target), red) << "no instance texture: nothing";
    ModelSetTexture(model, 2, source);
    ModelBlitTexture(model, 3);
    EXPECT_EQ(texel(target), red) << "another slot";
    ModelBlitTexture(model, 2);
    EXPECT_EQ(texel(target), blue);
    HGrTexture blitOut = nullptr, geometryOut = nullptr;
    ModelGetTexture(model, 2, &blitOut, &geometryOut);
    EXPECT_EQ(IGrTextureFromHandle(geometryOut), IGrTextureFromHandle(target)) << "the geometry's texture of the slot";
    HandleRelease(blitOut);
    HandleRelease(geometryOut);
    HandleRelease(source);
    HandleRelease(target);

    // Effect ids: largest first, four at most, duplicates and absent ids
    // ignored; nothing on an unbuilt model.
    struct Step {
        bool add;
        u32 id;
        u8 ids[4];
    };
    const Step steps[] = {
        {true, 5, {5, 0, 0, 0}},   {true, 9, {9, 5, 0, 0}}, {true, 5, {9, 5, 0, 0}},   {true, 7, {9, 7, 5, 0}},
        {true, 1, {9, 7, 5, 1}},   {true, 3, {9, 7, 5, 3}}, {true, 2, {9, 7, 5, 3}},   {false, 4, {9, 7, 5, 3}},
        {false, 7, {9, 5, 3, 0}}, {false, 9, {5, 3, 0, 0}},
    };
    for (const Step &s : steps) {
        if (s.add)
            ModelAddEffect(model, s.id);
        else
            ModelRemoveEffect(model, s.id);
        u8 ids[4];
        IModelGetEffectIds(model, ids);
        EXPECT_EQ(memcmp(ids, s.ids, 4), 0) << (s.add ? "add " : "remove ") << s.id;
    }
    ModelAddEffect(unbuilt, 5);
    u8 none[4];
    IModelGetEffectIds(unbuilt, none);
    EXPECT_EQ(none[0], 0u);

    // Material mode 0..2 only.
    ModelSetMaterialMode(model, 2);
    EXPECT_EQ(IModelGetMaterialMode(model), 2u);
    ModelSetMaterialMode(model, 3);
    EXPECT_EQ(IModelGetMaterialMode(model), 2u);

    // Parameter 3 is the submodel colour: stored, marks the colours, and
    // the next build uses it.
    CArray<HGrModel> list;
    ModelUpdate(model, 0, &list, 0);
    const float color[4] = {1.0f, 0.0f, 0.5f, 1.0f};
    ModelSetMaterialParam(model, 3, color);
    EXPECT_TRUE(IModelGetFlags(model) & MODEL_FLAG_COLOR_DIRTY);
    EXPECT_EQ(Object(model)->m_materialParams[3][2], 0.5f);
    const float source1[4] = {1, 2, 3, 0};
    ModelSetMaterialParam(unbuilt, 1, source1);
    EXPECT_EQ(Object(unbuilt)->m_materialParams[1][1], 2.0f) << "stored even unbuilt";
    EXPECT_DEATH(ModelSetMaterialParam(model, 4, color), "param");

    // The effect model type is kept for every build, also when it has
    // nothing to show (this model has no collision data).
    ModelSetEffectModel(model, 3);
    EXPECT_EQ(Object(model)->m_effectModelType, 3u);
    EXPECT_EQ(Object(model)->m_effectModel, nullptr);
}

// The frame step and a model's animation step call the parts built later
// in their order: impostors with the clock of the frame before, the clock,
// preload, the purge every ten seconds of model clock, the material clock;
// sequences, pose and the animated properties.
TEST_F(ModelParts, FrameAndAnimationStepsRunInOrder) {
    StoreModel(100, Square());
    HModel model = Create(100);
    CallTraceEnable(true);
    ModelSystemUpdate(4.0f);
    EXPECT_EQ(Trace(), "IMdlImpostorsFrame IMdlPreloadFrame ModelMtlsPurge ");
    CallTraceEnable(true);
    ModelSystemUpdate(6.0f); // the accumulated ticks reach ten seconds
    EXPECT_EQ(Trace(), "IMdlImpostorsFrame IMdlPreloadFrame IModelPurgeUnused ModelMtlsPurge ");
    EXPECT_EQ(IModelGetClock(), 1000000);

    const char *animated = "IMdlSequencesAdvance IMdlPose IMdlAnimSubmodelColors IMdlAnimMaterialConstants "
                           "IMdlAnimVisibility IMdlAnimClouds IMdlAnimCloths IMdlAnimLightningsAndStreaks "
                           "IMdlAnimLights ";
    CArray<HGrModel> list;
    CallTraceEnable(true);
    ModelUpdate(model, 0.1f, &list, 0);
    EXPECT_EQ(Trace(), animated) << "a new model is dirty";
    EXPECT_EQ(list.m_count, 1u);
    CallTraceEnable(true);
    ModelUpdate(model, 0.1f, &list, 0);
    EXPECT_EQ(Trace(), "") << "nothing changed: appended without a step";
    EXPECT_EQ(list.m_count, 2u);
    ModelSetScale(model, 2.0f);
    CallTraceEnable(true);
    ModelUpdate(model, 0.1f, nullptr, 0);
    EXPECT_EQ(Trace(), "IMdlSequencesAdvance ") << "without a list: advanced, not posed";
    EXPECT_TRUE(IModelGetFlags(model) & MODEL_FLAG_DIRTY) << "and still to be placed";
}

// The counted switches are not clamped: off without on leaves the count
// below zero, which holds like any non-zero count.
TEST_F(ModelParts, CountedSwitchesAndShutdown) {
    StoreModel(100, Square());
    HModel model = Create(100);
    ModelSetPositionOnly(model, {0, 5000, 0}); // far: level 4
    CArray<HGrModel> list;
    ModelUpdate(model, 0, &list, 0);
    EXPECT_EQ(IModelGetDetail(model), 4u);
    EXPECT_EQ(ModelForceFullAnimation(0), -1);
    EXPECT_EQ(IModelGetFullAnimationCount(), -1);
    ModelUpdate(model, 0, &list, 0);
    EXPECT_EQ(IModelGetDetail(model), 1u) << "a count below zero still holds";
    EXPECT_EQ(ModelForceFullAnimation(1), 1);
    ModelUpdate(model, 0, &list, 0);
    EXPECT_EQ(IModelGetDetail(model), 4u) << "back to zero: released";
    EXPECT_EQ(ModelSuppressImpostors(0), -1);
    EXPECT_EQ(ModelSuppressImpostors(0), -1);
    EXPECT_EQ(IModelGetSuppressImpostorsCount(), -2);

    // Shut-down: with the keep-unused switch the records wait for it.
    ModelSetKeepUnused(1);
    m_models.clear();
    HandleRelease(model);
    EXPECT_EQ(IModelDataCount(), 2u);
    CallTraceEnable(true);
    ModelShutdown();
    EXPECT_EQ(Trace(), "ModelShutdown ");
    EXPECT_EQ(IModelDataCount(), 0u);
}

} // namespace

} // namespace model_parts_test
