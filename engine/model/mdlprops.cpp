// Animated model properties: submodel colours from colour tracks and the
// fade alpha, the visibility tracks that switch groups of submodels, lights,
// clouds, action points and cloths, and the renderer effects a model owns
// (particle clouds, cloths, lightnings, streaks, lights), stepped each
// animation step after the pose.
#include <cstring>

#include "base/rtl/calltrace.h"
#include "base/rtl/mem.h"
#include "engine/gr/grtrans.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlint.h"

namespace {

// Clouds are stepped at most every 500 ticks (5 ms).
constexpr i32 CLOUD_STEP_TICKS = 500;
// Material flags.
constexpr u32 MATERIAL_NO_EFFECT_COLOR = 0x1;
// When clear, the colour loops on the model clock instead of following the base sequence; see
// TrackTime.
constexpr u32 MATERIAL_COLOR_FOLLOWS_SEQUENCE = 0x4;
// Lightning flags.
constexpr u32 LIGHTNING_TARGET_HEIGHT = 0x1;
// Replaces the action point positions of sources and targets with the points in material
// parameters 1 and 2.
constexpr u32 LIGHTNING_PARAM_ENDS = 0x2;
// Streak emitter flag: its colour follows the sequence.
constexpr u32 STREAK_COLOR_FOLLOWS_SEQUENCE = 0x8;
constexpr float GRAVITY = 980.0f;
// Each track owns one bit of the 32-bit m_visibilityMask, so tracks past this count are not read.
constexpr u32 MAX_VIS_TRACKS = 32;

// Records are packed bytes and a field may lie at an unaligned address: three colour keys of a
// light animation take 21 bytes and the next key times follow directly. Copying avoids an
// unaligned read.
u32 LoadU32(const u8 *p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;
}
i32 LoadI32(const u8 *p) {
    i32 v;
    memcpy(&v, p, 4);
    return v;
}
float LoadF32(const u8 *p) {
    float v;
    memcpy(&v, p, 4);
    return v;
}

// The skeleton whose tracks follow the base sequence.
const CModelSkel *BaseSkel(const CModel *model) {
    // Without a valid base sequence the model's own skeleton supplies the tracks, so callers need
    // no separate case.
    if (!IModelSeqValid(model, model->m_baseSeq))
        return model->m_skel;
    return IModelSeqSkel(model, model->m_skel->m_sequences[model->m_baseSeq.sequence]);
}

i32 BaseTime(const CModel *model) {
    return model->m_baseSeq.time;
}

// Track time: the base time, or the clock looping over the track's keys.
i32 TrackTime(const CModel *model, const u8 *track, bool followSequence) {
    if (followSequence)
        return BaseTime(model);
    // The key count is at offset 4, the key times start at offset 8 and the values follow them.
    // With keys at 0 and 1000 and a clock of 2350 the result is 350. A single key gives a span of
    // 0 and thus time 0. The subtraction is done in 64 bits so that distant keys can't overflow
    // it.
    const u32 n = LoadU32(track + 4);
    if (!n)
        return 0;
    const i64 span = (i64)LoadI32(track + 8 + 4 * (n - 1)) - LoadI32(track + 8);
    return span > 0 ? (i32)(IModelGetClock() % span) : 0;
}

// Bytes of key k and k + 1 of a block of `count` byte tuples, mixed.
void MixBytes(const u8 *times, const u8 *values, u32 count, u32 width, i32 t, u8 *out) {
    // A lone key has no successor to mix with, so its value is copied. Callers must rule out a
    // count of 0, because this branch would still read one value.
    if (count < 2) {
        memcpy(out, values, width);
        return;
    }
    u32 k;
    const float f = ModelKeyFind(times, count, t, &k);
    const u8 *a = values + width * k, *b = a + width;
    // The difference is taken as int and may be negative: from 200 to 100 at f = 0.25 gives 175.
    // The result is truncated, not rounded.
    for (u32 i = 0; i < width; ++i)
        out[i] = (u8)(i32)((float)a[i] + f * (float)(b[i] - a[i]));
}

float MixFloat(const u8 *times, const u8 *values, u32 count, i32 t) {
    // As in MixBytes, one key is returned unmixed and a count of 0 must be excluded by the caller.
    if (count < 2)
        return LoadF32(values);
    u32 k;
    const float f = ModelKeyFind(times, count, t, &k);
    const float a = LoadF32(values + 4 * k), b = LoadF32(values + 4 * k + 4);
    return a + f * (b - a);
}

// A colour track's ARGB colour at t, the alpha times `alphaFactor`.
u32 SampleColor(const u8 *track, i32 t, float alphaFactor) {
    // Values are stored as blue, green, red, alpha. Bytes 10 20 30 40 (hex) with a factor of 1
    // give 0x40302010. A track without keys yields opaque white, still scaled by the factor.
    const u32 n = LoadU32(track + 4);
    u8 bgra[4] = {255, 255, 255, 255};
    if (n)
        MixBytes(track + 8, track + 8 + 4 * n, n, 4, t, bgra);
    bgra[3] = (u8)(i32)((float)bgra[3] * alphaFactor);
    return (u32)bgra[3] << 24 | (u32)bgra[2] << 16 | (u32)bgra[1] << 8 | bgra[0];
}

// The 1-based colour track of a material, 0 none; its second flags word in
// *flags. Standard materials come first, then the binary ones.
u32 MaterialTrack(const CModelGeom *g, u32 material, bool effect, u32 *flags) {
    *flags = 0;
    // Indices run on from the standard materials into the binary ones: with 5 standard materials,
    // material 7 is binary material 2. An index beyond both tables simply has no track.
    if (material >= g->m_mtlCount) {
        const u32 j = material - g->m_mtlCount;
        if (j >= g->m_binaryMtlCount || j >= g->m_binaryColorTracks.m_count)
            return 0;
        ModelBinaryMaterial binary;
        IModelBinaryMaterial(g, j, &binary);
        *flags = binary.flags2;
        if (effect && (*flags & MATERIAL_NO_EFFECT_COLOR))
            return 0;
        return g->m_binaryColorTracks[j];
    }
    const ModelMaterial &m = g->m_mtls[material];
    *flags = m.flags2;
    // The test depends on the user. Clouds and lightnings pass effect = true and are stopped by
    // the flag; submodels and cloths are stopped by a pixel shader instead.
    if (effect ? (m.flags2 & MATERIAL_NO_EFFECT_COLOR) != 0 : m.pixelShader != 0)
        return 0;
    return m.resolved;
}

// Packs the fade alpha and the submodel colour parameter as ARGB, truncating each channel: alpha
// 255 with colour (1, 0.5, 0) gives 0xFFFF7F00. The colour components must lie in 0 to 1, or they
// spill into neighbouring channels.
u32 DefaultColor(const CModel *model) {
    const float *c = model->m_materialParams[MODEL_PARAM_SUBMODEL_COLOR];
    return model->m_fadeAlpha << 24 | (u32)(i32)(255 * c[0]) << 16 | (u32)(i32)(255 * c[1]) << 8 |
           (u32)(i32)(255 * c[2]);
}

// Applies one entry of a visibility group. Indices outside the model's arrays are ignored, so a
// group may name an object this model does not hold.
void SwitchObject(CModel *model, u32 type, u32 index, bool on) {
    const CModelGeom *g = model->m_geom;
    switch (type) {
    case 0:
    case 5:
        if (index < g->m_geoCount) {
            GrModelSetSubmodelVisible(model->m_grModel, index, on);
            // The effect model is kept in step only while it exists and is flagged as posed.
            if (model->m_effectModel && (model->m_flags & MODEL_FLAG_EFFECT_MODEL_POSED))
                GrModelSetSubmodelVisible(model->m_effectModel, index, on);
        }
        break;
    case 1:
        // A light slot can be empty, in which case there is nothing to switch.
        if (index < model->m_lights.m_count && model->m_lights[index]) {
            if (on)
                GrLightEnable(model->m_lights[index]);
            else
                GrLightDisable(model->m_lights[index]);
        }
        break;
    case 2:
        // Only the flag changes here; IMdlAnimClouds reads it at its next step to decide which
        // emitters run.
        if (index < model->m_clouds.m_count)
            model->m_clouds[index].enabled = on;
        break;
    case 3:
        // PointPosition hands this flag on, so switching a point affects the cloud emitters and
        // lightning ends attached to it.
        if (index < model->m_actionPoints.m_count)
            model->m_actionPoints[index].enabled = on;
        break;
    case 4:
        if (index < model->m_iCloths.m_count) {
            // Renderer submodels are numbered geometry first, then clouds, then cloths. With 10
            // geometry submodels and 2 clouds, cloth 1 is submodel 13. IMdlAnimSubmodelColors and
            // IMdlAnimCloths count the same way.
            const u32 submodel = g->m_geoCount + model->m_clouds.m_count + index;
            GrModelSetSubmodelVisible(model->m_grModel, submodel, on);
            if (model->m_effectModel && (model->m_flags & MODEL_FLAG_EFFECT_MODEL_POSED))
                GrModelSetSubmodelVisible(model->m_effectModel, submodel, on);
        }
        break;
    default:
        // The loader refuses other types.
        AssertFail("No valid case for switch variable 'vo->type'", __FILE__, __LINE__);
    }
}

// An action point's posed position, or the origin for a point beyond the
// skeleton's.
MathVec3 PointPosition(const CModel *model, u32 index, bool *enabled) {
    if (index >= model->m_actionPoints.m_count) {
        *enabled = false;
        return {0, 0, 0};
    }
    *enabled = model->m_actionPoints[index].enabled != 0;
    return model->m_actionPoints[index].position;
}

// Builds the model's world matrix from its placement and applies the inverse, so a world-space
// point from the material parameters can stand in for an action point position.
MathVec3 ToModel(const CModel *model, const float *param) {
    GrMatrix world;
    IModelWorldMatrix(model->m_position, model->m_forward, model->m_up, model->m_scale,
                      (model->m_flags & MODEL_FLAG_ORIENTED) != 0, &world);
    MathVec3 out;
    GrMatrixInverseTransformPoint(&out, world, {param[0], param[1], param[2]});
    return out;
}

void AnimateLightnings(CModel *model, i32 ticks) {
    const CModelGeom *g = model->m_geom;
    // One block holds the lightning records, then the sources of all lightnings, then the targets
    // of all lightnings.
    const u8 *sources = g->m_lightnings.m_data + (size_t)g->m_lightningCount * MDL_LIGHTNING_BYTES;
    const u8 *targets = sources + (size_t)g->m_lightningSources * MDL_LIGHTNING_SOURCE_BYTES;
    // These run on across lightnings because a record stores just its counts, not where its ends
    // begin. If lightning 0 has 2 sources, lightning 1 starts at source 2, so the inner loops must
    // consume every end, even a disabled one.
    u32 source = 0, target = 0;
    for (u32 j = 0; j < g->m_lightningCount && j < model->m_lightnings.m_count; ++j) {
        HGrLightning lightning = model->m_lightnings[j];
        if (!lightning)
            AssertFail("m_iLightnings[i]", __FILE__, __LINE__);
        const u8 *def = g->m_lightnings.m_data + (size_t)j * MDL_LIGHTNING_BYTES;
        const u32 flags = LoadU32(def + MDL_LIGHTNING_OFS_FLAGS);
        const u32 ns = LoadU32(def + MDL_LIGHTNING_OFS_SOURCES), nt = LoadU32(def + MDL_LIGHTNING_OFS_TARGETS);
        u32 sourceMask = 0, targetMask = 0;
        for (u32 k = 0; k < ns; ++k, ++source) {
            const u8 *r = sources + (size_t)source * MDL_LIGHTNING_SOURCE_BYTES;
            bool enabled;
            MathVec3 position = PointPosition(model, LoadU32(r + MDL_LIGHTNING_SOURCE_OFS_ACTION_POINT), &enabled);
            // The position is replaced but the enabled state still comes from the action point.
            if (flags & LIGHTNING_PARAM_ENDS)
                position = ToModel(model, model->m_materialParams[1]);
            // The mask has 32 bits. A later source still gets its position but can't be marked
            // enabled, and the test also keeps the shift in range.
            if (enabled && k < 32)
                sourceMask |= 1u << k;
            const u32 shape = LoadU32(r + MDL_LIGHTNING_SOURCE_OFS_KIND);
            float size[2];
            memcpy(size, r + MDL_LIGHTNING_SOURCE_OFS_SIZE, 8);
            // Shapes other than 0, 1 and 2 are passed as 0.
            GrLightningSetSource(lightning, k, shape < 3 ? shape : 0, LoadF32(r + MDL_LIGHTNING_SOURCE_OFS_PERIOD),
                                 size, position, LoadU32(r + MDL_LIGHTNING_SOURCE_OFS_TARGET_MASK));
        }
        for (u32 k = 0; k < nt; ++k, ++target) {
            const u8 *r = targets + (size_t)target * MDL_LIGHTNING_TARGET_BYTES;
            bool enabled;
            MathVec3 position = PointPosition(model, LoadU32(r + MDL_LIGHTNING_TARGET_OFS_ACTION_POINT), &enabled);
            if (flags & LIGHTNING_PARAM_ENDS)
                position = ToModel(model, model->m_materialParams[2]);
            else if (flags & LIGHTNING_TARGET_HEIGHT)
                position.z = ToModel(model, model->m_materialParams[2]).z;
            if (enabled && k < 32)
                targetMask |= 1u << k;
            const u32 shape = LoadU32(r + MDL_LIGHTNING_TARGET_OFS_KIND);
            float size[2];
            memcpy(size, r + MDL_LIGHTNING_TARGET_OFS_SIZE, 8);
            GrLightningSetTarget(lightning, k, shape < 3 ? shape : 0, size, position);
        }
        // Ticks are 1/100000 of a second, so 500 ticks become 0.005. The update comes after both
        // loops so that it works with this step's ends.
        GrLightningUpdate(lightning, (float)ticks * 0.00001f, sourceMask, targetMask);
    }
}

void AnimateStreaks(CModel *model, i32 ticks) {
    const CModelGeom *g = model->m_geom;
    // The loop below indexes m_streaks by the streak number in each emitter record, so nothing is
    // done until the model holds a streak for each one in the geometry.
    if (!g->m_streakCount || model->m_streaks.m_count < g->m_streakCount)
        return;
    const CModelSkel *skel = BaseSkel(model);
    // Emitter records follow the streak records in the same block.
    const u8 *defs = g->m_streaks.m_data + (size_t)g->m_streakCount * MDL_STREAK_BYTES;
    const u32 slots = IGrModelFromHandle(model->m_grModel)->m_combiner.m_worldToCombined.Count();
    CArray<u32> perStreak;
    ArraySetCountExact(perStreak, g->m_streakCount);
    // The counters must start at zero, since they hand out the emitter numbers below.
    MemZero(perStreak.m_data, 4 * perStreak.m_count);
    for (u32 i = 0; i < g->m_streakEmitterCount; ++i) {
        const u8 *def = defs + (size_t)i * MDL_STREAK_EMITTER_BYTES;
        const u32 s = LoadU32(def + MDL_STREAK_EMITTER_OFS_STREAK);
        // Emitters are numbered within their streak in file order: emitters of streaks 0, 1, 0 get
        // the numbers 0, 0, 1. The count goes up before the skip below, so a skipped emitter does
        // not shift the numbers of later ones.
        const u32 emitter = perStreak[s]++;
        const i32 transform = LoadI32(g->m_streaks.m_data + (size_t)s * MDL_STREAK_BYTES + MDL_STREAK_OFS_TRANSFORM);
        // A negative transform selects the slot just after the geometry's own transforms.
        const u32 slot = transform < 0 ? g->m_transformCount : (u32)transform;
        // Leaves before the transform push, which keeps the push and pop balanced. The second test
        // makes sure this emitter's words are present.
        if (slot >= slots || MODEL_STREAK_WORDS * (i + 1) > model->m_streakWords.m_count)
            continue;
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrModelLoadWorldTransform(model->m_grModel, slot);
        bool enabled;
        // The enabled result is not used: a disabled action point still moves the streak.
        MathVec3 ends[2] = {PointPosition(model, LoadU32(def + MDL_STREAK_EMITTER_OFS_POINT_A), &enabled),
                            PointPosition(model, LoadU32(def + MDL_STREAK_EMITTER_OFS_POINT_B), &enabled)};
        MathVec3 vectors[2];
        // Each emitter has MODEL_STREAK_WORDS words: word 0 is its 1-based colour track, and the
        // next six hold the two vectors, 24 bytes in all.
        memcpy(vectors, &model->m_streakWords[MODEL_STREAK_WORDS * i + 1], 24);
        GrTransformPoints(GR_TRANSFORM_WORLD, true, 2, ends);
        GrTransformVectors(GR_TRANSFORM_WORLD, true, 2, vectors);
        GrStreakSetEmitter(model->m_streaks[s], emitter, (float)ticks * 0.00001f, ends[0], vectors[0], ends[1],
                           vectors[1]);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        const u32 track = model->m_streakWords[MODEL_STREAK_WORDS * i];
        if (track && track <= Count(skel->m_colorTracks)) {
            const u8 *data = ModelRecordAt(skel->m_colorTracks, track - 1);
            const bool follow = (LoadU32(def + MDL_STREAK_EMITTER_OFS_FLAGS) & STREAK_COLOR_FOLLOWS_SEQUENCE) != 0;
            const u32 color =
                SampleColor(data, TrackTime(model, data, follow), (float)model->m_fadeAlpha * (1.0f / 255.0f));
            GrStreakSetEmitterColor(model->m_streaks[s], emitter, &color);
        }
    }
    // Bounds are refreshed once, after the emitters have their new ends.
    for (HGrStreak streak : model->m_streaks)
        GrStreakUpdateBound(streak);
}

} // namespace

void IMdlAnimSubmodelColors(CModel *model) {
    CallTraceNote("IMdlAnimSubmodelColors");
    // Work is needed when colours were marked dirty or when the model has colour tracks, whose
    // colours can change with time.
    if (!(model->m_flags & (MODEL_FLAG_COLOR_DIRTY | MODEL_FLAG_COLOR_TRACKS)) || !model->m_grModel)
        return;
    const float alphaFactor = (float)model->m_fadeAlpha * (1.0f / 255.0f);
    const u32 fallback = DefaultColor(model);
    const bool dirty = (model->m_flags & MODEL_FLAG_COLOR_DIRTY) != 0;
    // Cleared before the KEEP_COLORS test, so a model that keeps its colours uses up the mark
    // without any colour being written.
    model->m_flags &= ~MODEL_FLAG_COLOR_DIRTY;
    if (model->m_flags & MODEL_FLAG_KEEP_COLORS)
        return;
    const CModelSkel *skel = BaseSkel(model);
    const CModelGeom *g = model->m_geom;
    const u32 tracks = Count(skel->m_colorTracks);
    // Colours one renderer submodel. With a material track the colour is written on each call, as
    // it may vary with time; without one the fallback is written only after a dirty mark, because
    // it does not depend on time.
    auto color = [&](u32 submodel, u32 material, bool effect) {
        u32 flags;
        const u32 track = MaterialTrack(g, material, effect, &flags);
        if (track) {
            // Used when the material names a track this skeleton does not have: white, with the
            // fade alpha.
            u32 c = 0xFFFFFF | (u32)(i32)(255 * alphaFactor) << 24;
            if (tracks && track <= tracks) {
                const u8 *data = ModelRecordAt(skel->m_colorTracks, track - 1);
                c = SampleColor(data, TrackTime(model, data, (flags & MATERIAL_COLOR_FOLLOWS_SEQUENCE) != 0),
                                alphaFactor);
            }
            GrModelSetSubmodelColor(model->m_grModel, submodel, c);
        } else if (dirty) {
            GrModelSetSubmodelColor(model->m_grModel, submodel, fallback);
        }
    };
    // The running index has to follow the renderer's submodel order of geometry, clouds, cloths
    // and lightnings. Adding or skipping an entry would shift the colours of everything after it.
    u32 submodel = 0;
    for (u32 i = 0; i < g->m_geoCount; ++i)
        color(submodel++, g->m_submodels[i].material, false);
    for (u32 i = 0; i < model->m_clouds.m_count; ++i)
        color(submodel++,
              LoadU32(g->m_sClouds.m_data + (size_t)i * MDL_CLOUD_BYTES + MDL_CLOUD_OFS_MATERIAL), true);
    for (u32 i = 0; i < model->m_iCloths.m_count; ++i)
        color(submodel++, LoadU32(ModelRecordAt(g->m_cloths, i) + MDL_CLOTH_OFS_MATERIAL), false);
    for (u32 i = 0; i < model->m_lightnings.m_count; ++i)
        color(submodel++,
              LoadU32(g->m_lightnings.m_data + (size_t)i * MDL_LIGHTNING_BYTES + MDL_LIGHTNING_OFS_MATERIAL), true);
}

void IMdlAnimMaterialConstants(CModel *model) {
    CallTraceNote("IMdlAnimMaterialConstants");
    if (!(model->m_flags & MODEL_FLAG_BINARY_MATERIALS) || !model->m_grModel || !model->m_iOpaqueMtls)
        return;
    const CModelGeom *g = model->m_geom;
    const CModelSkel *skel = BaseSkel(model);
    const u32 n = g->m_binaryConstCount;
    if (g->m_binaryConstTracks.m_count != n || g->m_binaryConstKeys.m_count != n)
        return; // bound by the first build
    // The value of every constant record at this step.
    CArray<float> values;
    // Values are worked out once per constant record, four floats each, and then shared by the
    // submodels whose materials use the record.
    ArraySetCountExact(values, 4 * n);
    for (u32 k = 0; k < n; ++k) {
        float *v = values.m_data + 4 * k;
        // A record whose track is missing or out of range keeps zeros, and these are still sent to
        // the renderer below.
        v[0] = v[1] = v[2] = v[3] = 0;
        u32 flags, hash;
        const char *name;
        IModelBinaryConstant(g, k, &flags, &hash, &name);
        const u32 track = g->m_binaryConstTracks[k];
        // Bit 0 tells whether the track follows the sequence and bits 1 and 2 choose the table.
        // Flags of 5 mean a colour track (kind 2) that follows the sequence. The order of the
        // tables must match the cases of the switch.
        const u32 kind = (flags >> 1) & 3;
        const ModelRecords *tables[4] = {&skel->m_vectorTracks, &skel->m_scalarTracks, &skel->m_colorTracks,
                                         &skel->m_byteTracks};
        if (!track || track > Count(*tables[kind]))
            continue;
        const u8 *data = ModelRecordAt(*tables[kind], track - 1);
        const u32 keys = LoadU32(data + 4);
        const i32 t = TrackTime(model, data, (flags & 1) != 0);
        switch (kind) {
        case 0: // vector: four floats a key
            for (u32 i = 0; i < 4 && keys; ++i) {
                if (keys < 2) {
                    v[i] = LoadF32(data + 8 + 4 * keys + 4 * i);
                    continue;
                }
                u32 key;
                const float f = ModelKeyFind(data + 8, keys, t, &key);
                // Key values start after the key times and are 16 bytes apart. With 3 keys,
                // component 2 of key 1 is at 8 + 12 + 16 + 8 = 44.
                const float a = LoadF32(data + 8 + 4 * keys + 16 * key + 4 * i);
                const float b = LoadF32(data + 8 + 4 * keys + 16 * (key + 1) + 4 * i);
                v[i] = a + f * (b - a);
            }
            break;
        case 1: // scalar
            if (keys)
                v[0] = v[1] = v[2] = v[3] = MixFloat(data + 8, data + 8 + 4 * keys, keys, t);
            break;
        case 2: { // colour, as (red, green, blue, alpha) / 255
            // The factor is 1, so the model's fade does not enter the constant's alpha.
            const u32 c = SampleColor(data, t, 1.0f);
            v[0] = (float)((c >> 16) & 0xFF) / 255.0f;
            v[1] = (float)((c >> 8) & 0xFF) / 255.0f;
            v[2] = (float)(c & 0xFF) / 255.0f;
            v[3] = (float)(c >> 24) / 255.0f;
            break;
        }
        default: { // byte
            u8 b = 0;
            if (keys)
                MixBytes(data + 8, data + 8 + 4 * keys, keys, 1, t, &b);
            v[0] = v[1] = v[2] = v[3] = (float)b / 255.0f;
            break;
        }
        }
    }
    // Translucent materials are chosen for a faded model unless it is flagged as having its own
    // translucency or has no such set. The constant ranges must come from the chosen set, as each
    // set has its own.
    const bool translucent = model->m_fadeAlpha < 255 && !(model->m_flags & MODEL_MTLS_RESULT_OWN_TRANSLUCENCY) &&
                             model->m_iTranslucentMtls;
    const CModelMtls *set = translucent ? model->m_iTranslucentMtls : model->m_iOpaqueMtls;
    for (u32 s = 0; s < model->m_componentMtls.m_count; ++s) {
        const u32 m = model->m_componentMtls[s];
        if (m >= set->m_animStart.m_count)
            continue;
        // animStart and animEnd bound a half-open range in m_constIndices, which lists the
        // constant records the material needs. Equal bounds mean there are none.
        for (u32 e = set->m_animStart[m]; e < set->m_animEnd[m]; ++e) {
            if (!(e < set->m_constIndices.m_count))
                AssertFail("index < m_count", __FILE__, __LINE__);
            const u32 k = set->m_constIndices[e];
            if (k < n)
                GrModelSetSubmodelConstant(model->m_grModel, s, g->m_binaryConstKeys[k], values.m_data + 4 * k);
        }
    }
}

void IMdlAnimVisibility(CModel *model) {
    CallTraceNote("IMdlAnimVisibility");
    if (!model->m_grModel)
        return;
    const CModelSkel *skel = BaseSkel(model);
    const CModelGeom *g = model->m_geom;
    const i32 t = BaseTime(model);
    for (u32 i = 0; i < Count(skel->m_visTracks) && i < MAX_VIS_TRACKS; ++i) {
        const u8 *track = ModelRecordAt(skel->m_visTracks, i);
        // The track starts with the number of the track that gates it, followed by the key count,
        // the start state and the key times. The remainder by 32 keeps the shift in range.
        const u32 bit = 1u << i, gate = 1u << (LoadU32(track) % 32), n = LoadU32(track + 4);
        bool on = false;
        // A track is on only while its gate's bit is set. Tracks run in index order on the live
        // mask, so a gate with a lower index already has this step's state, while a higher one
        // still has the last step's.
        if ((model->m_visibilityMask & gate) && n) {
            const u32 key = n >= 2 ? ModelKeyIndex(track + 12, n, t) : 0;
            // Each key flips the state. With a start word of 1, key 0 is on, key 1 off and key 2
            // on; with 0 it is the reverse.
            on = (key % 2) != LoadU32(track + 8);
        }
        // Objects are switched only when the state changes, so the mask must agree with what they
        // currently show.
        if (on == ((model->m_visibilityMask & bit) != 0))
            continue;
        model->m_visibilityMask ^= bit;
        // The bit has already been flipped, since a track without a group can still gate other
        // tracks.
        if (i >= Count(g->m_visGroups))
            continue;
        const u8 *list = ModelRecordAt(g->m_visGroups, i);
        const u32 count = LoadU32(list);
        // The list is a count followed by pairs of type and index, 8 bytes each.
        for (u32 k = 0; k < count; ++k)
            SwitchObject(model, LoadU32(list + 4 + 8 * k), LoadU32(list + 8 + 8 * k), on);
    }
}

u32 IMdlAnimClouds(CModel *model, i32 ticks) {
    CallTraceNote("IMdlAnimClouds");
    // A model without clouds has no particle to keep alive.
    if (!model->m_clouds.m_count)
        return 0;
    // Short steps are collected. With 200 ticks a call, the first two calls return 1 without an
    // update and the third passes 600 ticks, or 0.006 seconds, to the renderer.
    model->m_cloudTicks += ticks;
    if (model->m_cloudTicks < CLOUD_STEP_TICKS)
        return 1;
    const CModelGeom *g = model->m_geom;
    const u8 *emitters = g->m_sClouds.m_data + (size_t)g->m_cloudCount * MDL_CLOUD_BYTES;
    u32 alive = 0;
    CArray<u32> enabled;
    for (u32 c = 0; c < model->m_clouds.m_count; ++c) {
        ArrayClear(enabled);
        // The cloud's emitters were added in the geometry's emitter order
        // (those the renderer refused are not there).
        for (u32 e = 0; e < g->m_emitterCount && e < model->m_emitterIds.m_count; ++e) {
            if (g->m_emitterCloud[e] != c || model->m_emitterIds[e] == GR_CLOUD_NO_EMITTER)
                continue;
            bool point;
            PointPosition(model, LoadU32(emitters + (size_t)e * MDL_EMITTER_BYTES + MDL_EMITTER_OFS_ACTION_POINT),
                          &point);
            const u32 on = model->m_clouds[c].enabled && point ? 1 : 0;
            // Disabled emitters are added as 0, not left out, because the renderer matches the
            // array to its emitters by position.
            ArrayAdd(enabled, on);
            alive |= on;
        }
        const MathVec3 &wind = IModelGetWind();
        // A cloud is updated even with its emitters off, and what the renderer returns can still
        // keep the result at 1.
        alive |= GrCloudUpdate(model->m_clouds[c].cloud, (float)model->m_cloudTicks * 0.00001f, &wind,
                               enabled.m_count, enabled.m_data);
    }
    model->m_cloudTicks = 0;
    return alive ? 1 : 0;
}

void IMdlAnimCloths(CModel *model, i32 ticks, u32 renderFlags) {
    CallTraceNote("IMdlAnimCloths");
    const CModelGeom *g = model->m_geom;
    if (!Count(g->m_cloths) || !model->m_grModel)
        return;
    const u32 level = model->m_updateFlags & MODEL_UPDATE_DETAIL_MASK;
    // Detail levels 2 and 4 use reduced cloths. A change is due when the stored flag disagrees
    // with the level and the caller does not ask to keep the detail.
    const bool reduced = level == 2 || level == 4;
    const bool change = !(renderFlags & MODEL_RENDER_KEEP_DETAIL) &&
                        ((model->m_updateFlags & MODEL_UPDATE_CLOTHS_REDUCED) != 0) != reduced;
    const MathVec3 &wind = IModelGetWind();
    for (u32 i = 0; i < model->m_iCloths.m_count && i < Count(g->m_cloths); ++i) {
        const u8 *record = ModelRecordAt(g->m_cloths, i);
        const u32 rigidness = record[MDL_CLOTH_OFS_RIGIDNESS];
        // The loader keeps both inside their ranges.
        if (!(rigidness > 0 && rigidness < 32))
            AssertFail("pCloth->rigidness > 0 && pCloth->rigidness < 32", __FILE__, __LINE__);
        if (change)
            GrClothSetLod(model->m_iCloths[i], reduced ? 1 : 0);
        const float w = LoadF32(record + MDL_CLOTH_OFS_WEIGHT);
        const float acceleration[3] = {wind.x / w, wind.y / w, GRAVITY * w + wind.z / w};
        GrClothUpdate(model->m_iCloths[i], (float)ticks * 0.00001f, rigidness, model->m_grModel,
                      g->m_geoCount + model->m_clouds.m_count + i, acceleration, w);
    }
    // Flipped after the loop so that each cloth gets the same switch; afterwards the flag equals
    // the reduced state.
    if (change)
        model->m_updateFlags ^= MODEL_UPDATE_CLOTHS_REDUCED;
}

void IMdlAnimLightningsAndStreaks(CModel *model, i32 ticks) {
    CallTraceNote("IMdlAnimLightningsAndStreaks");
    if (!model->m_grModel)
        return;
    AnimateLightnings(model, ticks);
    AnimateStreaks(model, ticks);
}

void IMdlAnimLights(CModel *model) {
    CallTraceNote("IMdlAnimLights");
    const CModelGeom *g = model->m_geom;
    const i32 t = BaseTime(model);
    for (u32 i = 0; i < Count(g->m_lightAnims); ++i) {
        const u8 *anim = ModelRecordAt(g->m_lightAnims, i);
        // Light numbers are 1-based, so 0 is invalid and number 1 selects light 0.
        const u32 number = LoadU32(anim);
        // The loader keeps the light number inside the lights.
        if (!number)
            AssertFail("anim->lightId", __FILE__, __LINE__);
        if (!(number - 1 < g->m_lightCount))
            AssertFail("lightIndex<m_geom->m_lightCount", __FILE__, __LINE__);
        // The model may not have created this light, so the animation is passed over.
        if (number - 1 >= model->m_lights.m_count || !model->m_lights[number - 1])
            continue;
        const u8 *light = g->m_lights.m_data + (size_t)MDL_LIGHT_BYTES * (number - 1);
        u8 color[3];
        // The light's stored colour and values are loaded first, so a channel without keys keeps
        // them.
        memcpy(color, light + 1, 3);
        float values[3] = {LoadF32(light + 4), LoadF32(light + 8), LoadF32(light + 12)};
        // Key counts for the colour and for three float channels, whose blocks follow the header
        // in the same order.
        const u32 counts[4] = {LoadU32(anim + 8), LoadU32(anim + 12), LoadU32(anim + 16), LoadU32(anim + 20)};
        const u8 *at = anim + MDL_LIGHT_ANIM_HEADER_BYTES;
        if (counts[0])
            MixBytes(at, at + 4 * counts[0], counts[0], 3, t, color);
        // A colour key takes 7 bytes, 4 of time and 3 of colour, without padding. The float
        // channels below take 8 a key. The pointer must move past each block, read or not, to find
        // the next.
        at += 7 * counts[0];
        for (u32 k = 0; k < 3; ++k) {
            if (counts[k + 1])
                values[k] = MixFloat(at, at + 4 * counts[k + 1], counts[k + 1], t);
            at += 8 * counts[k + 1];
        }
        GrLightSetColor(model->m_lights[number - 1], color, values[0]);
        // A directional light has no range, whatever the file gives it.
        if (values[2] != 0 && light[0] != 1)
            GrLightSetRange(model->m_lights[number - 1], values[1], values[2]);
    }
}
