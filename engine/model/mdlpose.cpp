// Sequence playback and pose: the sequences a model plays move on by the
// step's ticks and fire the sounds and one-shot models they carry; then the
// bones are walked once with the world transform stack, each sampled from
// its keys (blended with a second sequence or with layers), turned to the
// camera when it is a billboard, and written into the renderer model with
// the action points and what hangs on them. Texture transforms follow.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/rtl/calltrace.h"
#include "engine/gr/grtrans.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlint.h"

namespace {

// Ticks on each side of a loop point over which the pose is smoothed.
constexpr i64 SEAM_TICKS = 10000;
// Flags of a sound event's sound; the second with creation flag 0x8.
constexpr u32 EVENT_SOUND_FLAGS = 0x801;
constexpr u32 EVENT_SOUND_FLAGS_ALT = 0x2801;
constexpr u32 MODEL_CREATE_SOUND_ALT = 0x8;
// Bone flags.
constexpr u32 BONE_POP_MASK = 0xFF;
// Bits 8 to 12 of the flags hold how many action points the bone places, so a bone can carry at
// most 31. Flags of 0x302 mean three points and two levels to unwind.
constexpr u32 BONE_POINTS_SHIFT = 8;
constexpr u32 BONE_POINTS_MASK = 0x1F;
constexpr u32 BONE_LIGHT = 0x4000000;
constexpr u32 BONE_NO_TRANSFORM = 0x10000000;
constexpr u32 BONE_SPHERICAL = 0x40000000;
constexpr u32 BONE_CYLINDRICAL = 0x80000000;

// The loads go through memcpy because file records are packed: a bone track starts with three
// 16-bit counts, so its first key time lies at byte 6, which is not a multiple of four.
i32 PoseLoadI32(const u8 *p) {
    i32 v;
    memcpy(&v, p, 4);
    return v;
}
u32 PoseLoadU32(const u8 *p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;
}
u16 PoseLoadU16(const u8 *p) {
    u16 v;
    memcpy(&v, p, 2);
    return v;
}

// One block of keys: n times, then n values of `size` floats.
struct KeyBlock {
    // With a count of zero the block has nothing to read and the pointers may be null. The
    // sampling functions read a first value without testing for this, so callers check the count
    // first.
    u32 count = 0;
    const u8 *times = nullptr;
    const u8 *values = nullptr;
};

// The value of a block at time t, interpolated component by component.
void SampleLinear(const KeyBlock &block, i32 t, u32 floats, float *out) {
    // At least one key is required, and floats may not exceed 4, the size of the local buffers.
    // With a single key the value is constant and the time is ignored.
    u32 k = 0;
    float f = 0;
    if (block.count >= 2)
        f = ModelKeyFind(block.times, block.count, t, &k);
    float a[4], b[4];
    memcpy(a, block.values + 4 * floats * k, 4 * floats);
    if (block.count < 2) {
        memcpy(out, a, 4 * floats);
        return;
    }
    // Reading key k + 1 stays inside the block because ModelKeyFind returns at most count - 2,
    // even for times past the last key.
    memcpy(b, block.values + 4 * floats * (k + 1), 4 * floats);
    for (u32 i = 0; i < floats; ++i)
        out[i] = a[i] + f * (b[i] - a[i]);
}

MathVec3 SampleVec3(const KeyBlock &block, i32 t) {
    float v[3];
    SampleLinear(block, t, 3, v);
    return {v[0], v[1], v[2]};
}

MathVec4 SampleQuat(const KeyBlock &block, i32 t) {
    u32 k = 0;
    float f = 0;
    if (block.count >= 2)
        f = ModelKeyFind(block.times, block.count, t, &k);
    MathVec4 a, b;
    memcpy(&a, block.values + 16 * k, 16);
    if (block.count < 2)
        return a;
    memcpy(&b, block.values + 16 * (k + 1), 16);
    // Rotations are not mixed by SampleLinear: the result has to be brought back to unit length,
    // and the sign of the second key matters for the direction of the turn.
    return ModelQuatNlerp(a, b, f);
}

// The position, rotation and scale blocks of a bone track.
struct BoneTrack {
    KeyBlock position, rotation, scale;
};

BoneTrack ReadBoneTrack(const CModelSkel *skel, u32 bone) {
    BoneTrack track;
    // A bone beyond the track table gets an empty track, which BoneTransform treats as resting at
    // its pivot without rotation or scale.
    if (bone >= Count(skel->m_boneTracks))
        return track;
    const u8 *p = ModelRecordAt(skel->m_boneTracks, bone);
    KeyBlock *blocks[3] = {&track.position, &track.rotation, &track.scale};
    const u32 valueBytes[3] = {12, 16, 12};
    const u8 *at = p + 6;
    // The three blocks follow one another without padding, so each start depends on the counts
    // before it. With counts 2, 1, 0 the position times are at byte 6 and its values at 14, the
    // rotation times at 38 and its value at 42, and the empty scale block at 58.
    for (u32 k = 0; k < 3; ++k) {
        const u32 n = PoseLoadU16(p + 2 * k);
        blocks[k]->count = n;
        blocks[k]->times = at;
        blocks[k]->values = at + 4 * n;
        at += (4 + valueBytes[k]) * n;
    }
    return track;
}

const ModelBoneHeader &BoneOf(const CModel *model, const CModelSkel *skel, u32 bone) {
    // A sequence may come from a skeleton with fewer bones than the model; bones it lacks fall
    // back to the header in the model's own skeleton.
    return bone < skel->m_bones.m_count ? skel->m_bones[bone] : model->m_skel->m_bones[bone];
}

void QuatRows(const MathVec4 &q, const MathVec3 &t, MathVec4 rows[3]) {
    // The quaternion must be of unit length, otherwise the rows are not a pure rotation. Applied
    // to a column vector, the signs turn opposite to the common form: z = w = 0.7071 gives the
    // rows (0, 1, 0) and (-1, 0, 0), which take the x axis to -y.
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    rows[0] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), t.x};
    rows[1] = {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), t.y};
    rows[2] = {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), t.z};
}

// The rotation of the top replaced by its row lengths (the scale stays),
// then turned by the view's billboard matrix.
void Billboard(u32 flags) {
    if (!(flags & (BONE_SPHERICAL | BONE_CYLINDRICAL)))
        return;
    // The matrix is copied out of the stack, since the load further down overwrites the top while
    // its old rows are still needed.
    GrMatrix top = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    MathVec4 rows[3];
    // A rotation leaves row lengths at 1, so what the lengths hold is the scale gathered so far,
    // exactly so when that scale is uniform. The fourth column is kept, so the bone stays where it
    // is while its direction is dropped.
    for (u32 r = 0; r < 3; ++r) {
        const float *m = top.m[r];
        const float length = sqrtf(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        rows[r] = {r == 0 ? length : 0, r == 1 ? length : 0, r == 2 ? length : 0, m[3]};
    }
    GrMatrix cleared;
    GrMatrixFromRows(&cleared, rows[0], rows[1], rows[2]);
    GrTransformLoad(GR_TRANSFORM_WORLD, cleared);
    float spherical[3][4], cylindrical[3][4];
    u32 depth;
    IModelViewGet(spherical, cylindrical, &depth);
    // When both billboard flags are set, the cylindrical matrix wins.
    const float(*b)[4] = (flags & BONE_CYLINDRICAL) ? cylindrical : spherical;
    GrTransformMultiplyRigid(GR_TRANSFORM_WORLD, {b[0][0], b[0][1], b[0][2], b[0][3]},
                             {b[1][0], b[1][1], b[1][2], b[1][3]}, {b[2][0], b[2][1], b[2][2], b[2][3]});
}

MathVec3 Add(const MathVec3 &a, const MathVec3 &b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
MathVec3 Scaled(const MathVec3 &a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}

// The transform of bone `bone` mixed from two tracks: (1 - x) of the first
// at t1 and x of the second at t2; x = 0 with the same track is a single
// sample.
void BoneTransform(const ModelBoneHeader &b1, const BoneTrack &t1, i32 time1, const BoneTrack &t2, i32 time2,
                   float x, bool blended) {
    // Position keys are offsets from the pivot. Moving to the pivot first makes the rotation and
    // scale act around it; IMdlPose takes the pivot off again once the bone's attachments are
    // placed.
    MathVec3 p = {b1.pivot[0], b1.pivot[1], b1.pivot[2]};
    if (!blended) {
        if (t1.position.count)
            p = Add(p, SampleVec3(t1.position, time1));
        if (t1.rotation.count) {
            MathVec4 rows[3];
            QuatRows(SampleQuat(t1.rotation, time1), p, rows);
            GrTransformMultiplyRigid(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
        } else {
            GrTransformTranslate(GR_TRANSFORM_WORLD, p);
        }
        // The billboard comes after the rotation, which it replaces, and before the scale. The
        // bone's own scale thus acts along the camera-turned axes and is not folded into the row
        // lengths.
        Billboard(b1.flags);
        if (t1.scale.count)
            GrTransformScale(GR_TRANSFORM_WORLD, SampleVec3(t1.scale, time1));
        return;
    }
    // A track without position keys counts as a zero offset and still takes its share of the
    // weight. With x = 0.25, an offset of 8 in the first track and none in the second, the bone
    // lies 6 from its pivot.
    if (t1.position.count)
        p = Add(p, Scaled(SampleVec3(t1.position, time1), 1 - x));
    if (t2.position.count)
        p = Add(p, Scaled(SampleVec3(t2.position, time2), x));
    if (t1.rotation.count || t2.rotation.count) {
        // A track without rotation keys stands for no turn, so the mix moves towards the unrotated
        // bone instead of taking the other track at full weight.
        const MathVec4 identity = {0, 0, 0, 1};
        const MathVec4 q1 = t1.rotation.count ? SampleQuat(t1.rotation, time1) : identity;
        const MathVec4 q2 = t2.rotation.count ? SampleQuat(t2.rotation, time2) : identity;
        MathVec4 rows[3];
        QuatRows(ModelQuatNlerp(q1, q2, x), p, rows);
        GrTransformMultiplyRigid(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
    } else {
        GrTransformTranslate(GR_TRANSFORM_WORLD, p);
    }
    Billboard(b1.flags);
    if (t1.scale.count || t2.scale.count) {
        // A missing scale counts as 1, not 0; otherwise mixing with a track that has no scale keys
        // would shrink the bone.
        const MathVec3 one = {1, 1, 1};
        const MathVec3 s1 = t1.scale.count ? SampleVec3(t1.scale, time1) : one;
        const MathVec3 s2 = t2.scale.count ? SampleVec3(t2.scale, time2) : one;
        GrTransformScale(GR_TRANSFORM_WORLD, Add(Scaled(s1, 1 - x), Scaled(s2, x)));
    }
}

// A model-space offset placed by the model's rigid transform (no scale).
MathVec3 PlacedRigid(const CModel *model, const MathVec3 &offset) {
    GrMatrix world;
    IModelWorldMatrix(model->m_position, model->m_forward, model->m_up, 1.0f,
                      (model->m_flags & MODEL_FLAG_ORIENTED) != 0, &world);
    const float(&m)[3][4] = world.m;
    return {m[0][0] * offset.x + m[0][1] * offset.y + m[0][2] * offset.z + m[0][3],
            m[1][0] * offset.x + m[1][1] * offset.y + m[1][2] * offset.z + m[1][3],
            m[2][0] * offset.x + m[2][1] * offset.y + m[2][2] * offset.z + m[2][3]};
}

// The sound events of a state's sequence in [a, b), times from its start.
void FireSounds(CModel *model, const ModelSeqState &state, i64 a, i64 b) {
    const CModelSkel *skel = model->m_skel;
    const u32 keys = skel->m_soundKeyCount;
    if (!keys || (model->m_flags & MODEL_CREATE_NO_SOUNDS) || a >= b)
        return;
    // The block holds one sequence number for each key, in ascending order, followed by the key
    // records in the same order. The search finds the first key of this sequence, and the loop
    // after it runs until the number changes.
    const u8 *block = skel->m_soundBlock.m_data;
    u32 lo = 0, hi = keys;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (PoseLoadU32(block + 4 * mid) < state.sequence)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (u32 i = lo; i < keys && PoseLoadU32(block + 4 * i) == state.sequence; ++i) {
        const u8 *key = block + 4 * keys + MDL_SOUND_KEY_BYTES * i;
        const i64 time = PoseLoadI32(key);
        // The interval is half open: an event exactly at b is left to the step that starts there,
        // so two adjoining steps do not both fire it.
        if (time < a)
            continue;
        // Stopping here relies on the times ascending within one sequence.
        if (time >= b)
            break;
        const u32 name = PoseLoadU32(key + 4);
        float volume;
        i16 offset[3];
        memcpy(&volume, key + 8, 4);
        memcpy(offset, key + 12, 6);
        char16_t path[MODEL_FILE_NAME_CHARS];
        if (name >= skel->m_fileNames.names.m_count ||
            !ModelResolveName(skel->m_fileName, skel->m_fileNames.names[name], path, MODEL_FILE_NAME_CHARS))
            continue;
        const MathVec3 local = {(float)offset[0], (float)offset[1], (float)offset[2]};
        const u32 flags = (model->m_flags & MODEL_CREATE_SOUND_ALT) ? EVENT_SOUND_FLAGS_ALT : EVENT_SOUND_FLAGS;
        HSound sound = SoundPlay3d(path, flags, PlacedRigid(model, local), volume);
        // A sound that did not start leaves nothing to follow.
        if (!sound)
            continue;
        for (const CModel::SoundValue &value : model->m_soundValues)
            SoundSetScriptValue(sound, value.id, value.value);
        // The unplaced model-space offset is stored with the handle, so the sound's position can
        // be worked out again after the model has moved.
        ArrayAdd(model->m_eventSounds, CModel::Sound{sound, local});
        model->m_flags |= MODEL_FLAG_HAS_SOUNDS;
    }
}

// The model events of the state's sequence skeleton in [a, b) of its timeline.
void FireModelEvents(CModel *model, const ModelSeqState &state, i64 a, i64 b) {
    // Unlike sound keys, which count from the start of the sequence, model events use the timeline
    // of the skeleton that holds the sequence. Callers therefore pass absolute times here and
    // relative ones to FireSounds.
    const CModelSkel *skel = IModelSeqSkel(model, model->m_skel->m_sequences[state.sequence]);
    const u32 n = skel->m_modelEventTimes.m_count;
    if (!n || a >= b)
        return;
    const u8 *times = (const u8 *)skel->m_modelEventTimes.m_data;
    // The key search takes a 32-bit time, so the wide bound is clamped first; a plain cast could
    // wrap round and start the search at the wrong end.
    const i32 from = a < INT32_MIN ? INT32_MIN : a > INT32_MAX ? INT32_MAX : (i32)a;
    // The search gives the last key at or before the start, which can be too early; the loop drops
    // it. For times 0, 100, 200 and a = 150 it starts at 100, skips it and goes on to 200. A
    // single key needs no search.
    u32 i = n >= 2 ? ModelKeyIndex(times, n, from) : 0;
    for (; i < n && i < skel->m_modelEvents.m_count; ++i) {
        const i64 time = PoseLoadI32(times + 4 * i);
        if (time < a)
            continue;
        if (time >= b)
            break;
        IModelAttachEventModel(model, skel->m_modelEvents[i], MODEL_LINK_BUILT);
    }
}

// Advances one sequence state; whether it changed.
bool AdvanceState(CModel *model, ModelSeqState &state, i32 ticks) {
    if (!IModelSeqValid(model, state))
        return false;
    const ModelSequence &seq = model->m_skel->m_sequences[state.sequence];
    // Times are widened to 64 bits so that adding the ticks and taking differences cannot overflow
    // for extreme values from the file.
    const i64 s0 = seq.start, s1 = seq.end, loop = seq.loopStart, t = state.time;
    // A frozen state keeps its time and fires nothing, yet reports a change when its sequence has
    // length. For a layer this matters, since IMdlSequencesAdvance removes layers that report
    // none.
    if (state.flags & SEQ_FLAG_FROZEN)
        return s1 != s0;
    i64 next = t + ticks;
    const ModelSeqState fired = state;
    if (s0 <= next && next < s1) {
        state.time = (i32)next;
        FireSounds(model, fired, t - s0, next - s0);
        FireModelEvents(model, fired, t, next);
        return true;
    }
    // A sequence of zero length is a single pose: the time runs on, held within 32 bits, but no
    // event fires and no change is reported. This case must come before the loop code, which needs
    // a span to divide by.
    if (s1 == s0) {
        state.time = (i32)(next < INT32_MIN ? INT32_MIN : next > INT32_MAX ? INT32_MAX : next);
        return false;
    }
    if (state.flags & SEQ_FLAG_PLAY_ONCE) {
        state.time = (i32)s1;
        // The step that reaches the end still reports a change, so the final pose is drawn and the
        // last events fire. Later steps find the time already at the end and report none, which
        // lets a finished layer be removed.
        if (t >= s1)
            return false;
        FireSounds(model, fired, t - s0, s1 - s0);
        FireModelEvents(model, fired, t, s1);
        return true;
    }
    // Loop over [e, s1); the loader keeps the loop start inside the sequence.
    const i64 e = s0 + loop, span = s1 - e;
    if (span <= 0)
        return false;
    // With start 0, loop start 200 and end 1000, a step of 900 from 950 gives 1850, and 200 + 1650
    // % 800 lands on 250. Events then fire for 950 to 1000 and for 200 to 250; the full lap in
    // between is not played out.
    if (next >= s1)
        next = e + (next - e) % span;
    else if (next < e)
        next = s1 - (s1 - next) % span;
    state.time = (i32)next;
    FireSounds(model, fired, t - s0, s1 - s0);
    FireSounds(model, fired, loop, next - s0);
    FireModelEvents(model, fired, t, s1);
    FireModelEvents(model, fired, e, next);
    return true;
}

// The world transform slots of a renderer model.
u32 WorldSlots(HGrModel model) {
    // A null handle counts as zero slots, so the callers' range test on the slot also covers a
    // model that has no renderer model.
    return model ? IGrModelFromHandle(model)->m_combiner.m_worldToCombined.Count() : 0;
}

MathVec3 Vec3(const float *v) {
    return {v[0], v[1], v[2]};
}

// The running indices of the pose over lights, action points and emitters.
struct PoseWalk {
    // These indices only move forward during a pose, so the file has to store lights, action
    // points and emitters in the order in which the bones reach them. An emitter record for a
    // point already passed would hold up those behind it.
    u32 light = 0;
    u32 point = 0;
    u32 emitter = 0;
    u32 streakEmitter = 0;
};

void PlaceActionPoint(CModel *model, u32 index, PoseWalk &walk) {
    // The bone's transform must be on top of the stack with the pivot not yet taken off, because
    // the point's offset is measured from the pivot.
    CModel::ActionPoint &point = model->m_actionPoints[index];
    const ModelActionPointDef &def = model->m_skel->m_actionPoints[index];
    const MathVec3 offset = Vec3(def.offset);
    if (point.children) {
        for (const CModel::Child &child : *point.children) {
            CModel *c = child.model;
            // A following child is placed in the world, with its position and both axes taken from
            // the bone. Any other child has its first renderer transform set directly and keeps
            // just the offset as its position.
            if (c->m_flags & MODEL_FLAG_FOLLOW_POINT) {
                MathVec3 position = offset;
                MathVec3 axes[2] = {{0, 1, 0}, {0, 0, -1}};
                GrTransformPoints(GR_TRANSFORM_WORLD, false, 1, &position);
                GrTransformVectors(GR_TRANSFORM_WORLD, false, 2, axes);
                c->m_position = position;
                c->m_forward = axes[0];
                c->m_up = axes[1];
                c->m_flags |= MODEL_FLAG_ORIENTED | MODEL_FLAG_DIRTY;
                if (c->m_impostorId)
                    IMdlImpostorSetPosition(c->m_impostorId, position, axes[0], axes[1]);
            } else {
                // The extra level keeps the offset out of the bone's own matrix, which the next
                // child, the emitters and the following bones still use.
                GrTransformPush(GR_TRANSFORM_WORLD);
                GrTransformTranslate(GR_TRANSFORM_WORLD, offset);
                if (c->m_grModel && WorldSlots(c->m_grModel))
                    GrModelSetWorldTransform(c->m_grModel, 0);
                GrTransformPop(GR_TRANSFORM_WORLD, 1);
                c->m_position = offset;
            }
        }
    }
    MathVec3 world = offset;
    GrTransformPoints(GR_TRANSFORM_WORLD, false, 1, &world);
    point.position = world;
    point.reserved = def.id;

    const CModelGeom *g = model->m_geom;
    // Emitter records follow directly after the cloud records in the same block, so the cloud
    // count gives their start.
    const u8 *emitters = g->m_sClouds.m_data + (size_t)g->m_cloudCount * MDL_CLOUD_BYTES;
    while (walk.emitter < g->m_emitterCount &&
           PoseLoadU32(emitters + (size_t)walk.emitter * MDL_EMITTER_BYTES + MDL_EMITTER_OFS_ACTION_POINT) == index) {
        // The index moves on before the range checks, so a skipped emitter does not stop the walk
        // for those after it.
        const u32 e = walk.emitter++;
        const u32 cloud = g->m_emitterCloud[e];
        if (cloud >= model->m_clouds.m_count || e >= model->m_emitterIds.m_count)
            continue;
        const i32 bone = PoseLoadI32(g->m_sClouds.m_data + (size_t)cloud * MDL_CLOUD_BYTES + MDL_CLOUD_OFS_BONE);
        const u32 slot = bone < 0 ? g->m_transformCount : 0;
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, offset);
        const GrMatrix emitterWorld = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
        // The second level is scratch space for the relative matrix. Both levels are popped
        // together below, whether or not the cloud has a transform slot.
        GrTransformPush(GR_TRANSFORM_WORLD);
        if (slot < WorldSlots(model->m_grModel)) {
            // The emitter in the space of its cloud's transform.
            GrMatrix cloudWorld = *IGrModelGetWorldMatrix(IGrModelFromHandle(model->m_grModel), slot);
            GrMatrixInvert(&cloudWorld);
            GrMatrix relative;
            // The product is the inverse of the cloud's matrix times the emitter's. If the cloud
            // sits at x = 10 and the emitter at x = 12, neither turned nor scaled, the result is a
            // shift of 2.
            GrMatrixMultiply(&relative, cloudWorld, emitterWorld);
            GrTransformLoad(GR_TRANSFORM_WORLD, relative);
            GrCloudSetEmitterTransform(model->m_clouds[cloud].cloud, model->m_emitterIds[e]);
        }
        GrTransformPop(GR_TRANSFORM_WORLD, 2);
    }

    // Streak emitter records likewise follow the streak records in one block.
    const u8 *defs = g->m_streaks.m_data + (size_t)g->m_streakCount * MDL_STREAK_BYTES;
    while (walk.streakEmitter < g->m_streakEmitterCount &&
           PoseLoadU32(defs + (size_t)walk.streakEmitter * MDL_STREAK_EMITTER_BYTES + MDL_STREAK_EMITTER_OFS_POINT_A) ==
               index) {
        const u32 e = walk.streakEmitter++;
        if (MODEL_STREAK_WORDS * (e + 1) > model->m_streakWords.m_count)
            continue;
        MathVec3 points[2];
        // Both end points are read as 24 raw bytes, so MathVec3 has to stay three packed floats.
        // They are written back from word 1 on, leaving word 0 of the entry as it was.
        memcpy(points, defs + (size_t)e * MDL_STREAK_EMITTER_BYTES + MDL_STREAK_EMITTER_OFS_POINTS, 24);
        GrTransformPoints(GR_TRANSFORM_WORLD, false, 2, points);
        memcpy(&model->m_streakWords[MODEL_STREAK_WORDS * e + 1], points, 24);
    }

    MathVec3 forward = {0, 1, 0};
    // The direction is transformed as a vector and is not brought to unit length here, so a scaled
    // bone can yield a longer or shorter one.
    GrTransformVectors(GR_TRANSFORM_WORLD, false, 1, &forward);
    point.second = forward;
}

void PoseLight(CModel *model, PoseWalk &walk) {
    // The index is taken before the checks, so a light that was not created still uses up its turn
    // and later bones keep their own lights.
    const u32 i = walk.light++;
    const CModelGeom *g = model->m_geom;
    if (i >= model->m_lights.m_count || i >= g->m_lightCount || !model->m_lights[i])
        return;
    const u8 *record = g->m_lights.m_data + MDL_LIGHT_BYTES * i;
    float v[3];
    memcpy(v, record + 16, 12);
    // A nonzero first byte marks a directional light; the vector at byte 16 is then a direction,
    // otherwise a position.
    if (record[0])
        GrLightSetDirection(model->m_lights[i], Vec3(v), true);
    else
        GrLightSetPosition(model->m_lights[i], Vec3(v), true);
}

void PoseTextures(CModel *model, float x) {
    const CModelSkel *skel = model->m_skel;
    const u32 n = skel->m_texAnimHeaders.m_count / MDL_TEX_ANIM_HEADER_BYTES;
    if (!n)
        return;
    const i32 base = model->m_baseSeq.time;
    const i32 from = model->m_blendSeq.time;
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    for (u32 i = 0; i < n && i < Count(skel->m_texAnimKeys); ++i) {
        const u8 *h = skel->m_texAnimHeaders.m_data + MDL_TEX_ANIM_HEADER_BYTES * i;
        float b[3];
        memcpy(b, h, 12);
        const u32 flags = PoseLoadU32(h + MDL_TEX_ANIM_OFS_FLAGS);
        const u8 *keys = ModelRecordAt(skel->m_texAnimKeys, i);
        KeyBlock translation, scale;
        // The two counts come first, then the times and values of the translation, then those of
        // the scale. With counts 2 and 1 the translation times are at byte 4 and its values at 12,
        // the scale time at 36 and its value at 40.
        translation.count = PoseLoadU16(keys);
        scale.count = PoseLoadU16(keys + 2);
        translation.times = keys + 4;
        translation.values = translation.times + 4 * translation.count;
        scale.times = translation.values + 12 * translation.count;
        scale.values = scale.times + 4 * scale.count;
        // Starting from identity keeps one texture's animation from adding to the next; the single
        // pushed level is reused for them all.
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        i32 time = base;
        if (flags & MDL_TEX_ANIM_MODEL_CLOCK) {
            // The period is the later of the two last key times, so both blocks share one cycle:
            // keys ending at 600 and 1000 repeat every 1000, and a clock of 2300 samples at 300. A
            // period of zero stays at time 0, which avoids a modulo by zero.
            i32 m = 0;
            if (translation.count)
                m = PoseLoadI32(translation.times + 4 * (translation.count - 1));
            if (scale.count) {
                const i32 last = PoseLoadI32(scale.times + 4 * (scale.count - 1));
                m = last > m ? last : m;
            }
            time = m > 0 ? IModelGetClock() % m : 0;
        }
        MathVec3 offset = Vec3(b);
        // An animation on the model clock does not depend on the sequences, so it is sampled once
        // even while they blend.
        if (x != 0 && !(flags & MDL_TEX_ANIM_MODEL_CLOCK)) {
            if (translation.count)
                offset = Add(offset, Add(Scaled(SampleVec3(translation, base), 1 - x),
                                         Scaled(SampleVec3(translation, from), x)));
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, offset);
            if (scale.count)
                GrTransformScale(GR_TRANSFORM_TEXTURE,
                                 Add(Scaled(SampleVec3(scale, base), 1 - x), Scaled(SampleVec3(scale, from), x)));
        } else {
            if (translation.count)
                offset = Add(offset, SampleVec3(translation, time));
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, offset);
            if (scale.count)
                GrTransformScale(GR_TRANSFORM_TEXTURE, SampleVec3(scale, time));
        }
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {-0.5f, -0.5f, 0});
        if (flags & MDL_TEX_ANIM_CENTRED_FLIP) {
            // This cancels the half shift just applied, then halves the coordinates and mirrors
            // the second axis.
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, {0.5f, 0.5f, 0});
            GrTransformScale(GR_TRANSFORM_TEXTURE, {0.5f, -0.5f, 1});
        }
        GrModelSetTextureTransform(model->m_grModel, i);
    }
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

} // namespace

// The result is the fraction between *key and the key after it, which exists in all cases. For
// times 0, 100, 300 a time of 150 gives key 1 and 0.25; times outside the range are held at the
// ends, with key 0 and fraction 0 or key 1 and fraction 1.
float ModelKeyFind(const void *keyTimes, u32 keyCount, i32 t, u32 *key) {
    if (!(keyCount >= 2))
        AssertFail("keyCount >= 2", __FILE__, __LINE__);
    const u8 *times = (const u8 *)keyTimes;
    auto at = [times](u32 i) { return PoseLoadI32(times + 4 * i); };
    if (t <= at(0)) {
        *key = 0;
        return 0;
    }
    if (t >= at(keyCount - 1)) {
        *key = keyCount - 2;
        return 1;
    }
    u32 lo = 0, hi = keyCount - 1;
    // Throughout the search the time at lo is not after t and the time at hi is after it. When
    // they become neighbours their times must differ, so the division at the end has a nonzero
    // divisor.
    while (hi - lo >= 2) {
        const u32 mid = lo + (hi - lo) / 2;
        if (t < at(mid))
            hi = mid;
        else
            lo = mid;
    }
    if (!(at(lo + 1) > at(lo)))
        AssertFail("keyTimes[lo+1]>keyTimes[lo]", __FILE__, __LINE__);
    *key = lo;
    // Key times come from the file and may lie far apart: the differences
    // are taken wide.
    return (float)((i64)t - at(lo)) / (float)((i64)at(lo + 1) - at(lo));
}

// Unlike ModelKeyFind this returns the last key at or before t, and so can return the final index.
// For times 0, 100, 300 a time of 299 gives 1 and 300 gives 2; a time before the first key gives
// 0.
u32 ModelKeyIndex(const void *keyTimes, u32 keyCount, i32 t) {
    if (!(keyCount >= 2))
        AssertFail("keyCount >= 2", __FILE__, __LINE__);
    const u8 *times = (const u8 *)keyTimes;
    auto at = [times](u32 i) { return PoseLoadI32(times + 4 * i); };
    if (t >= at(keyCount - 1))
        return keyCount - 1;
    if (t < at(0))
        return 0;
    u32 lo = 0, hi = keyCount - 1;
    while (hi - lo >= 2) {
        const u32 mid = lo + (hi - lo) / 2;
        if (t < at(mid))
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

MathVec4 ModelQuatNlerp(const MathVec4 &q0, const MathVec4 &q1, float f) {
    const float dot = q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w;
    // A quaternion and its negative are the same rotation. Negating the second one when the dot
    // product is negative makes the mix take the shorter way round.
    const float s = dot < 0 ? -f : f, r = 1 - f;
    const MathVec4 q = {r * q0.x + s * q1.x, r * q0.y + s * q1.y, r * q0.z + s * q1.z, r * q0.w + s * q1.w};
    const float m = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    float w;
    // For unit inputs and a fraction from 0 to 1 the squared length m is at least 0.5, so the root
    // is not taken of zero. Near 1 the cheaper formula below is close enough.
    if (m > 1.1f || m < 0.9f) {
        w = 1.0f / sqrtf(m);
    } else {
        const float a = 3 - m;
        // These are two Newton steps for 1 / sqrt(m) starting from 1, folded into one expression.
        // At the edge m = 0.9 it gives 1.05407 against the exact 1.05409.
        w = a * (12 - m * a * a) / 16;
    }
    return {w * q.x, w * q.y, w * q.z, w * q.w};
}

float IModelTransitionWeight(i32 elapsed, i32 duration, i32 rampIn, i32 rampOut) {
    // With duration 1000, ramp-in 200 and ramp-out 300, the weight is 0.25 at 50 and 0.5 at 850.
    // While elapsed lies between 0 and duration a ramp of zero length is not entered, so nothing
    // divides by zero. If the ramps overlap, the ramp-in decides.
    if (elapsed < rampIn)
        return 1.0f - (float)(rampIn - elapsed) / (float)rampIn;
    if (duration - rampOut < elapsed)
        return 1.0f - (float)(elapsed + rampOut - duration) / (float)rampOut;
    return 1.0f;
}

// The returned weight is the share of m_blendSeq in the sense of the x of IMdlPose: 0 is the base
// sequence alone. This call moves the times that IMdlPose samples, so it has to come before it in
// a step.
float IMdlSequencesAdvance(CModel *model, i32 ticks) {
    CallTraceNote("IMdlSequencesAdvance");
    if (!IModelSeqValid(model, model->m_baseSeq))
        return 0;
    if (AdvanceState(model, model->m_baseSeq, ticks))
        model->m_flags |= MODEL_FLAG_DIRTY;
    float x = 0;
    // Returns whether the blend is still running, strictly between 0 and its duration. The second
    // sequence advances, and fires its events, just in that case; when the blend is over, x is
    // left alone.
    auto timed = [&] {
        model->m_blendElapsed += ticks;
        if (0 < model->m_blendElapsed && model->m_blendElapsed < model->m_blendDuration) {
            x = IModelTransitionWeight(model->m_blendElapsed, model->m_blendDuration, model->m_rampIn,
                                       model->m_rampOut) *
                model->m_blendFactor;
            if (AdvanceState(model, model->m_blendSeq, ticks))
                model->m_flags |= MODEL_FLAG_DIRTY;
            return true;
        }
        return false;
    };
    bool layersOnly = false;
    if (model->m_flags & MODEL_FLAG_BLENDING) {
        // An ended blend clears its duration and flag, so the block below already runs in this
        // same step and may smooth a loop seam.
        if (!timed()) {
            model->m_blendElapsed = 0;
            model->m_blendDuration = 0;
            model->m_flags &= ~MODEL_FLAG_BLENDING;
            x = 0;
        }
        layersOnly = (model->m_flags & MODEL_FLAG_BLENDING) != 0;
    }
    if (!layersOnly) {
        // This is read before the blend advances, because an expiring blend clears the duration.
        // The step in which it ends therefore does no seam smoothing.
        const bool ran = model->m_blendDuration != 0;
        if (ran && !timed()) {
            model->m_blendDuration = 0;
            model->m_blendElapsed = 0;
        }
        const ModelSeqState &base = model->m_baseSeq;
        if (!ran && !(base.flags & (SEQ_FLAG_NO_BLEND | SEQ_FLAG_PLAY_ONCE))) {
            const ModelSequence &s = model->m_skel->m_sequences[base.sequence];
            const i64 s0 = s.start, s1 = s.end, t = base.time;
            // Smoothing is for sequences that loop from their very start, and they must be longer
            // than both windows together, so that no time falls into both.
            if (s.loopStart == 0 && s1 - s0 > 2 * SEAM_TICKS) {
                if (t - s0 < SEAM_TICKS) {
                    model->m_blendSeq = {base.flags, s.end, base.sequence};
                    model->m_blendFactor = 0;
                    // Just after the start the pose is mixed with the end pose, just before the
                    // end with the start pose. Both weights reach 0.5 at the seam, so the two
                    // sides meet in the same mix; 2500 ticks after the start the weight is 0.5 -
                    // 2500 / 20000 = 0.375.
                    x = 0.5f - (float)(t - s0) / (float)(2 * SEAM_TICKS);
                } else if (s1 - t < SEAM_TICKS) {
                    model->m_blendSeq = {base.flags, s.start, base.sequence};
                    model->m_blendFactor = 0;
                    x = 0.5f - (float)(s1 - t) / (float)(2 * SEAM_TICKS);
                }
            }
        }
    }
    CArray<ModelSeqLayer> &layers = model->m_seqLayers;
    for (u32 i = 0; i < layers.m_count;) {
        if (AdvanceState(model, layers[i].state, ticks)) {
            model->m_flags |= MODEL_FLAG_DIRTY;
            ++i;
            continue;
        }
        // Closing the gap by shifting keeps the layers in their order, which IMdlPose needs since
        // it passes through them once by bone number. The index stays put, as the next layer has
        // moved into this place.
        for (u32 j = i + 1; j < layers.m_count; ++j)
            layers[j - 1] = layers[j];
        --layers.m_count;
    }
    return x;
}

// Bones are built on the world matrix that is on top of the stack at entry, so the caller must
// have put the model's placement there. The levels opened here are popped before the end.
void IMdlPose(CModel *model, float x) {
    CallTraceNote("IMdlPose");
    if (!(model->m_flags & MODEL_FLAG_BUILT) || !IModelSeqValid(model, model->m_baseSeq))
        return;
    // Without a valid second sequence the weight is dropped, which also keeps its index from being
    // used to look up a skeleton.
    if (x != 0 && !IModelSeqValid(model, model->m_blendSeq))
        x = 0;
    const CModelSkel *skel = model->m_skel;
    const CModelSkel *k1 = IModelSeqSkel(model, skel->m_sequences[model->m_baseSeq.sequence]);
    const CModelSkel *k2 = x != 0 ? IModelSeqSkel(model, skel->m_sequences[model->m_blendSeq.sequence]) : k1;
    const u32 slots = WorldSlots(model->m_grModel);
    const u32 effectSlots =
        (model->m_flags & MODEL_FLAG_EFFECT_MODEL_POSED) ? WorldSlots(model->m_effectModel) : 0;
    PoseWalk walk;
    u32 slot = 0, layer = 0, depth = 0;
    const CArray<ModelSeqLayer> &layers = model->m_seqLayers;
    for (u32 i = 0; i < skel->m_bones.m_count; ++i) {
        const ModelBoneHeader &b1 = BoneOf(model, k1, i);
        // Unwind to the bone's parent and open its level; the depth stays
        // inside the model's own levels and the stack's room.
        u32 pop = b1.flags & BONE_POP_MASK;
        // At depth 3 a pop of 2 leaves depth 2. A pop of 0 makes the bone a child of the previous
        // one, a pop of 1 its sibling. The clamp keeps a bad count from unwinding levels that
        // belong to the caller.
        pop = pop > depth ? depth : pop;
        if (depth + 1 - pop > MODEL_MAX_BONE_DEPTH)
            pop = 1;
        GrTransformRewind(GR_TRANSFORM_WORLD, pop);
        depth = depth + 1 - pop;

        const BoneTrack t1 = ReadBoneTrack(k1, i);
        // Layers must be sorted by bone, since the index does not go back.
        while (layer < layers.m_count && layers[layer].bone < i)
            ++layer;
        // A layer on a bone takes precedence over the blend of the whole model: the bone mixes the
        // base sequence with the layer by the layer's own weight, and x is not used.
        if (layer < layers.m_count && layers[layer].bone == i) {
            for (; layer < layers.m_count && layers[layer].bone == i; ++layer) {
                const ModelSeqLayer &l = layers[layer];
                if (!IModelSeqValid(model, l.state))
                    continue;
                const CModelSkel *kl = IModelSeqSkel(model, skel->m_sequences[l.state.sequence]);
                BoneTransform(b1, t1, model->m_baseSeq.time, ReadBoneTrack(kl, i), l.state.time, l.weight, true);
            }
        } else if (x != 0) {
            BoneTransform(b1, t1, model->m_baseSeq.time, ReadBoneTrack(k2, i), model->m_blendSeq.time, x, true);
        } else {
            BoneTransform(b1, t1, model->m_baseSeq.time, t1, 0, 0, false);
        }
        // Lights and action points are handled while the matrix still has its origin at the pivot,
        // so this must stay ahead of the translation below.
        if (b1.flags & BONE_LIGHT)
            PoseLight(model, walk);
        const u32 points = (b1.flags >> BONE_POINTS_SHIFT) & BONE_POINTS_MASK;
        for (u32 p = 0; p < points && walk.point < model->m_actionPoints.m_count; ++p)
            PlaceActionPoint(model, walk.point++, walk);
        // Vertices and child pivots are given in model space, so the pivot is taken off again
        // before the matrix is stored or inherited. With a pivot at 10 and a scale of 2, a vertex
        // at 12 goes to 10 + 2 * (12 - 10) = 14, and one at the pivot stays.
        GrTransformTranslate(GR_TRANSFORM_WORLD, {-b1.pivot[0], -b1.pivot[1], -b1.pivot[2]});
        // A bone without a transform uses no slot, so slot numbers fall behind bone numbers: if
        // bone 1 of three has the flag, bone 2 writes slot 1. Its matrix still serves its
        // children.
        if (!(b1.flags & BONE_NO_TRANSFORM)) {
            if (slot < slots)
                GrModelSetWorldTransform(model->m_grModel, slot);
            if (slot < effectSlots)
                GrModelSetWorldTransform(model->m_effectModel, slot);
            ++slot;
        }
    }
    // Emitters that no action point reached keep their last placement.
    if (depth)
        GrTransformPop(GR_TRANSFORM_WORLD, depth);
    PoseTextures(model, x);
}
