// The model clock, the per-frame model system step and ModelUpdate: level
// of detail, placement and world matrix, texture fade-in, opacity and the
// models linked to action points.
//
// The steps of the sequences, pose and animated properties are called here
// in their order, with those of impostors, preload, material constants and
// the material clock.
#include <cmath>

#include "base/rtl/log.h"
#include "engine/gr/grtrans.h"
#include "engine/model/mdlint.h"
#include "base/rtl/calltrace.h"

namespace {

// Model ticks between two purges of the records no instance uses.
constexpr i32 PURGE_TICKS = 1000000;
// Level-of-detail metric bounds: full detail below the first, medium below
// the second, low beyond.
constexpr float DETAIL_FULL_BELOW = 250000.0f;
constexpr float DETAIL_MEDIUM_BELOW = 1562500.0f;
// Ticks of the fade-in of a model whose textures arrived late.
constexpr i32 FADE_IN_TICKS = 40000;
// A root model with none of these bits takes the AppendStill path in ModelUpdate, and a child that
// returns one of them keeps its parent dirty.
constexpr u32 ANIMATE_FLAGS = 0xFC000000; // model flag bits 26..31

// Counts ticks of which 100000 make a second. ModelSystemUpdate advances it, while the fade-in and
// the impostors only read it.
i32 s_modelClock = 0;
i32 s_modelPurgeTicks = 0;
i32 s_modelDebug = 0;
// Counted switches: on adds one, off takes one; never clamped, so
// unbalanced calls leave a count below zero, which holds like any non-zero.
i32 s_suppressImpostors = 0;
i32 s_fullDetailCount = 0;
MathVec3 s_modelWind = {0, 0, 0};

// The product is formed in double and its fraction dropped, not carried over: 0.016 seconds gives
// 1600 ticks, and a step shorter than 0.00001 seconds gives 0.
i32 Ticks(float seconds) {
    return (i32)((double)seconds * 100000.0);
}

// Brings geosets and submodel visibility in line with the distance and the hide flags. What was
// last applied is kept in m_updateFlags, so the renderer is called only when the choice changes.
// The flags go in and out: a bit added here is seen by the Animate call that follows and by the
// children below it.
void ChooseDetail(CModel *model, u32 &flags) {
    if (!(model->m_flags & MODEL_FLAG_BUILT))
        return;
    if (!(flags & MODEL_RENDER_KEEP_DETAIL)) {
        const MathVec3 &eye = IModelViewEye();
        const float dx = model->m_position.x - eye.x, dy = model->m_position.y - eye.y,
                    dz = model->m_position.z - eye.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        // The three values are reference, maximum and minimum of the first axis. The size is the
        // larger of the extent and twice the reference: maximum 40, minimum -30 and reference 50
        // give 70 against 100, so 100.
        const float(&bounds)[3] = model->m_skel->m_axisBounds[0];
        const float extent = bounds[1] - bounds[2], reach = 2 * bounds[0];
        const float size = extent > reach ? extent : reach;
        // Weighting the squared distance by size lets large models keep their detail further out.
        // At size 72 the factor is 1, so full detail ends at 500 units and medium at 1250; at size
        // 144 full detail lasts to about 707.
        const float m = d2 * (72.0f / size);
        // The levels are single bits, so one test against m_updateFlags tells whether the level is
        // already in place.
        u32 level = m < DETAIL_FULL_BELOW ? 1 : m < DETAIL_MEDIUM_BELOW ? 2 : 4;
        if (s_fullDetailCount || (model->m_flags & MODEL_CREATE_FULL_DETAIL))
            level = 1;
        if (!(model->m_updateFlags & level)) {
            const CModelGeom *geom = model->m_geom;
            const u32 n = geom->m_geoCount, list = level == 1 ? 0 : level == 2 ? 1 : 2;
            // Submodels that exist only at the two higher levels.
            for (u32 i = 0; i < n; ++i)
                if (geom->m_submodels[i].flags & MODEL_SUBMODEL_DETAILED_ONLY)
                    GrModelSetSubmodelVisible(model->m_grModel, i, level != 4);
            // The geoset array holds three runs of n entries, one for each level: with n = 5 they
            // start at 0, 5 and 10. A geometry without all three runs keeps its geosets, but the
            // level is recorded all the same.
            if (n && geom->m_geosets.m_count == 3 * n)
                GrModelSetGeosets(model->m_grModel, n, (const void *const *)&geom->m_geosets[list * n]);
            model->m_updateFlags = (model->m_updateFlags & ~MODEL_UPDATE_DETAIL_MASK) | level;
            model->m_flags |= MODEL_FLAG_DIRTY;
        }
    }
    // Set by EffectsTimeLeft when the emitters are stopped: from then on just the remaining
    // particles are shown, not the geometry.
    if (model->m_flags & MODEL_FLAG_EMISSION_STOPPED)
        flags |= MODEL_RENDER_HIDE_GEOMETRY;
    const u32 submodels = model->m_geom->m_geoCount;
    // The clouds' renderer submodels follow the geometry submodels.
    const u32 clouds = model->m_clouds.m_count;
    if (flags & MODEL_RENDER_HIDE_CLOUDS) {
        if (!(model->m_updateFlags & MODEL_UPDATE_CLOUDS_HIDDEN))
            for (u32 i = 0; i < clouds; ++i)
                GrModelSetSubmodelVisible(model->m_grModel, submodels + i, 0);
        model->m_updateFlags |= MODEL_UPDATE_CLOUDS_HIDDEN;
    } else if (model->m_updateFlags & MODEL_UPDATE_CLOUDS_HIDDEN) {
        for (u32 i = 0; i < clouds; ++i)
            GrModelSetSubmodelVisible(model->m_grModel, submodels + i, 1);
        model->m_updateFlags &= ~MODEL_UPDATE_CLOUDS_HIDDEN;
    }
    if (flags & MODEL_RENDER_HIDE_GEOMETRY) {
        if (!(model->m_updateFlags & MODEL_UPDATE_GEOMETRY_HIDDEN))
            for (u32 i = 0; i < submodels; ++i)
                GrModelSetSubmodelVisible(model->m_grModel, i, 0);
        model->m_updateFlags |= MODEL_UPDATE_GEOMETRY_HIDDEN;
    } else if (model->m_updateFlags & MODEL_UPDATE_GEOMETRY_HIDDEN) {
        // Those of the higher levels only stay off at the low level.
        const bool low = (model->m_updateFlags & MODEL_UPDATE_DETAIL_MASK) == 4;
        for (u32 i = 0; i < submodels; ++i)
            GrModelSetSubmodelVisible(model->m_grModel, i,
                                      !(low && (model->m_geom->m_submodels[i].flags & MODEL_SUBMODEL_DETAILED_ONLY)));
        model->m_updateFlags &= ~MODEL_UPDATE_GEOMETRY_HIDDEN;
    }
}

// A renderer model with fade alpha 0 is left out of the list, while the effect model is added
// whatever the alpha is.
void Append(CModel *model, CArray<HGrModel> *list) {
    if (model->m_fadeAlpha && model->m_grModel)
        ArrayAdd(*list, model->m_grModel);
    if (model->m_effectModel)
        ArrayAdd(*list, model->m_effectModel);
}

// Queues a model that needs no stepping, together with the children at its enabled points, all the
// way down. Nothing is advanced and no transform is set, so the renderer models are drawn with
// what they already hold.
void AppendStill(CModel *model, CArray<HGrModel> *list) {
    if (!list)
        return;
    Append(model, list);
    if (!(model->m_flags & MODEL_FLAG_BUILT) || !model->m_linkedChildCount)
        return;
    for (const CModel::ActionPoint &point : model->m_actionPoints)
        if (point.enabled && point.children)
            for (const CModel::Child &child : *point.children)
                AppendStill(child.model, list);
}

bool TexturesReady(CModel *model) {
    return ModelValidateMaterials(model) != 0;
}

// Declared ahead because Animate and AnimateChildren call each other down the tree of links.
u32 Animate(CModel *model, i32 ticks, CArray<HGrModel> *list, u32 flags);

// Steps the children of a model that Animate has just posed. A child at a disabled point is passed
// over unless its own flag or its skeleton's class asks for stepping, and a child that follows its
// point is passed over in either case.
void AnimateChildren(CModel *model, i32 ticks, CArray<HGrModel> *list, u32 flags) {
    u32 accumulated = 0;
    for (CModel::ActionPoint &point : model->m_actionPoints) {
        if (!point.children)
            continue;
        // The index moves on only when the child stays. After an unlink the next child has slid
        // into the same slot, and advancing would skip it.
        for (u32 i = 0; point.children && i < point.children->m_count;) {
            CModel *child = (*point.children)[i].model;
            const u32 classFlags = child->m_skel->m_fileFlags;
            const bool animated = point.enabled || (child->m_flags & MODEL_FLAG_ANIMATE_DISABLED_POINT) ||
                                  (classFlags & MODEL_SKEL_CLASS_ANIMATED_LINKED);
            if (!animated || (child->m_flags & MODEL_FLAG_FOLLOW_POINT)) {
                ++i;
                continue;
            }
            // A copy for each child, so that bits added for one do not reach its siblings.
            u32 childFlags = flags;
            // With clouds hidden, an effects child is still stepped so that its time runs on, but
            // the stepping path of Animate does not queue it.
            if ((flags & MODEL_RENDER_HIDE_CLOUDS) && (classFlags & MODEL_SKEL_CLASS_EFFECTS))
                childFlags |= MODEL_RENDER_NOTHING;
            if (child->m_grModel)
                GrModelLoadWorldTransform(child->m_grModel, 0);
            if (child->m_scale != 1.0f)
                GrTransformScaleUniform(GR_TRANSFORM_WORLD, child->m_scale);
            // ChooseDetail measures the distance from m_position, so the child takes the parent's
            // position before its level is chosen.
            child->m_position = model->m_position;
            // Both class cases replace the transform built so far, the child's scale included: the
            // first keeps only the parent's position, the second takes the parent's whole matrix.
            if (classFlags & MODEL_SKEL_CLASS_PARENT_POSITION) {
                GrTransformIdentity(GR_TRANSFORM_WORLD);
                GrTransformTranslate(GR_TRANSFORM_WORLD, model->m_position);
            } else if (classFlags & MODEL_SKEL_CLASS_PARENT_MATRIX) {
                GrMatrix world;
                IModelWorldMatrix(model->m_position, model->m_forward, model->m_up, model->m_scale,
                                  (model->m_flags & MODEL_FLAG_ORIENTED) != 0, &world);
                GrTransformLoad(GR_TRANSFORM_WORLD, world);
            }
            const u32 before = list ? list->m_count : 0;
            ChooseDetail(child, childFlags);
            const u32 result = Animate(child, ticks, list, childFlags);
            // A one-shot child that comes back clean has ended and is unlinked. It must not have
            // queued anything, because the link's handle to it is released here while the list
            // would still name its renderer model.
            if ((child->m_flags & MODEL_FLAG_LINKED_BUILT) && !(result & MODEL_FLAG_DIRTY)) {
                if (list && list->m_count != before)
                    AssertFail("oldQueueCount==grModels->Count()", __FILE__, __LINE__);
                // The runtime points carry no id. The point's offset in its array is also the
                // index of its definition in the skeleton.
                IModelUnlink(model, model->m_skel->m_actionPoints[(u32)(&point - model->m_actionPoints.m_data)].id,
                             child);
                continue;
            }
            accumulated |= result;
            ++i;
        }
    }
    // Animate returns early for a clean model and then never reaches the children, so a child that
    // still needs stepping has to keep its parent dirty.
    if (accumulated & ANIMATE_FLAGS)
        model->m_flags |= MODEL_FLAG_DIRTY;
}

float EffectsTimeLeft(CModel *model, u32 stop);

// Steps one model and, through AnimateChildren, those linked below it. The returned flags tell the
// caller whether the model is still dirty. With a null list only the sequences advance and the
// one-shot check runs; fade, pose and children wait for a call with a list.
u32 Animate(CModel *model, i32 ticks, CArray<HGrModel> *list, u32 flags) {
    if (model->m_flags & MODEL_FLAG_HAS_SOUNDS)
        IModelRefreshSounds(model);
    if (!(model->m_flags & MODEL_FLAG_BUILT) || !(model->m_flags & (MODEL_FLAG_DIRTY | MODEL_FLAG_ALWAYS_STEP))) {
        if (list) {
            if (model->m_grModel)
                GrModelSetWorldTransform(model->m_grModel, 0);
            Append(model, list);
        }
        return model->m_flags;
    }
    // Cleared before the step, so that whatever is still changing sets it again. Without a list it
    // stays set, since the change has yet to be posed and drawn.
    if (list)
        model->m_flags &= ~MODEL_FLAG_DIRTY;
    const float weight = IMdlSequencesAdvance(model, ticks);
    // A one-shot child ends once nothing changes and its particles are gone.
    if ((model->m_flags & MODEL_FLAG_LINKED_BUILT) && !(model->m_flags & MODEL_FLAG_DIRTY)) {
        // The 1 stops the emitters as well as measuring. The child then emits nothing new, but
        // stays dirty and linked until its last particle's time is up.
        if (!(EffectsTimeLeft(model, 1) > 0))
            return model->m_flags;
        model->m_flags |= MODEL_FLAG_DIRTY;
    }
    if (!list)
        return model->m_flags;
    // Asked on each stepped update until the textures are there. A model that is ready at the
    // first check never gets the pending bit and shows at once; one that had to wait fades in.
    if (!(model->m_updateFlags & MODEL_UPDATE_TEXTURES_READY)) {
        model->m_flags |= MODEL_CREATE_TEXTURES_READY;
        if (TexturesReady(model)) {
            model->m_updateFlags |= MODEL_UPDATE_TEXTURES_READY;
            model->m_fadeInStart = s_modelClock;
        } else {
            model->m_updateFlags |= MODEL_UPDATE_FADE_PENDING;
            // Keep stepping until the textures come.
            model->m_flags |= MODEL_FLAG_DIRTY;
        }
    }
    // The alpha climbs in a straight line to the opacity over 0.4 seconds. With opacity 255, 10000
    // ticks after the start give 0.25 and an alpha of 63. The model is kept dirty meanwhile, as a
    // clean one would stop partway.
    if (model->m_fadeInStart && (model->m_updateFlags & MODEL_UPDATE_FADE_PENDING)) {
        float f = (float)model->m_opacity / 255.0f;
        if (s_modelClock < model->m_fadeInStart + FADE_IN_TICKS) {
            f = (float)(s_modelClock - model->m_fadeInStart) / (float)FADE_IN_TICKS * f;
            model->m_flags |= MODEL_FLAG_DIRTY;
        } else {
            model->m_updateFlags &= ~MODEL_UPDATE_FADE_PENDING;
        }
        IModelSetFadeAlpha(model, (u32)(f * 255.0f));
    } else if (model->m_opacity != model->m_fadeAlpha &&
               !(model->m_impostorId && IMdlImpostorGetFade(model->m_impostorId) != -1)) {
        // Outside a fade-in the alpha takes the opacity in one step, unless the impostor reports a
        // fade other than -1; the alpha is then left to ImpostorStep.
        IModelSetFadeAlpha(model, model->m_opacity);
    }
    // A model still waiting for its textures is posed and animated like any other, but not queued.
    if (!(flags & MODEL_RENDER_NOTHING) && (model->m_updateFlags & MODEL_UPDATE_TEXTURES_READY))
        Append(model, list);
    // Uses the weight the sequence advance returned, so it has to come after that call.
    IMdlPose(model, weight);
    // From here on ModelFindActionPoints answers with the points' own positions instead of the
    // model's.
    model->m_flags |= MODEL_FLAG_POSED;
    IMdlAnimSubmodelColors(model);
    // The renderer model already carries the fade alpha.
    model->m_flags &= ~MODEL_FLAG_COLOR_DIRTY;
    IMdlAnimMaterialConstants(model);
    IMdlAnimVisibility(model);
    if (IMdlAnimClouds(model, ticks))
        model->m_flags |= MODEL_FLAG_EFFECTS_ALIVE;
    else
        model->m_flags &= ~MODEL_FLAG_EFFECTS_ALIVE;
    IMdlAnimCloths(model, ticks, flags);
    IMdlAnimLightningsAndStreaks(model, ticks);
    IMdlAnimLights(model);
    // Children come after the parent's own pose and effects, and are also queued behind it.
    if (model->m_linkedChildCount)
        AnimateChildren(model, ticks, list, flags);
    return model->m_flags;
}

} // namespace

// Writes three rows with the translation in the fourth column. Forward and up are used as given,
// neither normalised nor made perpendicular, so callers must pass unit vectors at right angles.
void IModelWorldMatrix(const MathVec3 &position, const MathVec3 &forward, const MathVec3 &up, float scale,
                       bool oriented, GrMatrix *matrix) {
    MathVec4 rows[3] = {{1, 0, 0, position.x}, {0, 1, 0, position.y}, {0, 0, 1, position.z}};
    if (oriented) {
        const MathVec3 &f = forward, &u = up;
        // The cross product of forward and up gives the side axis. Forward (0, 1, 0) and up (0, 0,
        // -1) give s = (-1, 0, 0), and the rows become the identity, which is why these two serve
        // as the default orientation. Forward (1, 0, 0) with the same up turns the model's y axis
        // onto x.
        const MathVec3 s = {f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
        rows[0] = {-s.x, s.y, -s.z, position.x};
        rows[1] = {-f.x, f.y, -f.z, position.y};
        rows[2] = {-u.x, u.y, -u.z, position.z};
    }
    // Scales the rotation part only; the position in w must stay in world units.
    if (scale != 1.0f)
        for (MathVec4 &row : rows) {
            row.x *= scale;
            row.y *= scale;
            row.z *= scale;
        }
    GrMatrixFromRows(matrix, rows[0], rows[1], rows[2]);
}

// Takes the oriented form whatever a model's own flag says, so a caller wanting no rotation passes
// forward (0, 1, 0) and up (0, 0, -1).
void ModelGetTransformVectors(const MathVec3 &position, const MathVec3 &forward, const MathVec3 &up, float scale,
                              MathVec4 rows[3]) {
    GrMatrix matrix;
    IModelWorldMatrix(position, forward, up, scale, true, &matrix);
    for (u32 r = 0; r < 3; ++r)
        rows[r] = {matrix.m[r][0], matrix.m[r][1], matrix.m[r][2], matrix.m[r][3]};
}

namespace {

// The longest particle lifetime left in the model's clouds and in those of
// every model linked to it; with `stop` the emitters go first.
float EffectsTimeLeft(CModel *model, u32 stop) {
    // The flag outlasts this call and makes ChooseDetail hide the geometry of the model.
    if (stop)
        model->m_flags |= MODEL_FLAG_EMISSION_STOPPED;
    float left = 0;
    for (const CModel::Cloud &cloud : model->m_clouds) {
        // Starting from 0 means that a particle past its lifetime counts as nothing left, not as a
        // negative time.
        float t = 0;
        if (stop) {
            t = GrCloudStopEmitters(cloud.cloud);
        } else {
            for (const GrCloudParticle &particle : IGrCloudFromHandle(cloud.cloud)->m_particleArray) {
                const float l = particle.lifetime - particle.age;
                t = l > t ? l : t;
            }
        }
        left = t > left ? t : left;
    }
    for (const CModel::ActionPoint &point : model->m_actionPoints)
        if (point.children)
            for (const CModel::Child &child : *point.children) {
                const float t = EffectsTimeLeft(child.model, stop);
                left = t > left ? t : left;
            }
    return left;
}

} // namespace

// With stop set this is no mere query: it stops the emitters of the model and of everything linked
// below it.
float ModelGetEffectsTimeLeft(HModel model, u32 stop) {
    return EffectsTimeLeft(IModelFind(model), stop);
}

namespace {

// The impostor's part of an update: whether only the impostor is drawn. While
// the two cross-fade, the quad is appended and the model drawn with the
// alpha the impostor leaves it.
bool ImpostorStep(CModel *model, CArray<HGrModel> *renderList, u32 renderFlags) {
    const u32 id = model->m_impostorId;
    const MathVec3 &eye = IModelViewEye();
    u32 considered = 0;
    const u32 use = IMdlImpostorDecide(id, eye, model->m_impostorDistanceSq, s_modelClock, renderFlags, &considered);
    // A model the impostor is not considered for (render flag 0x1, near)
    // is drawn whole, whatever alpha an earlier cross-fade left it.
    if (!considered || IMdlImpostorGetFade(id) == 0) {
        // Set only on a difference, because IModelSetFadeAlpha marks the model dirty even when the
        // value is the same, and a still model would be stepped on every update.
        if (model->m_fadeAlpha != model->m_opacity)
            IModelSetFadeAlpha(model, model->m_opacity);
        return false;
    }
    // The ready bit is set in Animate, so the model itself must go through a full step before its
    // impostor can take over.
    if (!use || !(model->m_updateFlags & MODEL_UPDATE_TEXTURES_READY))
        return false;
    if (renderList)
        ArrayAdd(*renderList, IMdlImpostorGetModel(id));
    MathVec2 dir = {model->m_position.x - eye.x, model->m_position.y - eye.y};
    float lengthSq = dir.x * dir.x + dir.y * dir.y;
    // Directly above or below the eye the horizontal length is 0 and has no reciprocal root; the
    // zero vector is then passed on.
    if (lengthSq > 0) {
        MathFastRecipSqrt(&lengthSq);
        dir = {dir.x * lengthSq, dir.y * lengthSq};
    }
    float spherical[3][4], cylindrical[3][4];
    u32 depth;
    IModelViewGet(spherical, cylindrical, &depth);
    IMdlImpostorPlace(id, spherical, dir, model->m_scale);
    // This flag asks for the quad alone, so the cross-fade is not advanced.
    if (renderFlags & MODEL_RENDER_IMPOSTOR)
        return true;
    u32 modelAlpha = 0;
    // True means the impostor has taken over. ModelUpdate then returns before Animate, and the
    // model's sequences get no ticks from that call.
    if (IMdlImpostorCrossFade(id, model->m_opacity, &modelAlpha))
        return true;
    if (model->m_fadeAlpha != modelAlpha)
        IModelSetFadeAlpha(model, modelAlpha);
    return false;
}

} // namespace

void ModelSystemUpdate(float seconds) {
    // Runs on the clock as it was before this step's ticks are added.
    IMdlImpostorsFrame(s_modelClock);
    const i32 ticks = Ticks(seconds);
    s_modelClock += ticks;
    IMdlPreloadFrame();
    s_modelPurgeTicks += ticks;
    // Comes due after 10 seconds of model time: at 1600 ticks a call, on the 625th call. The
    // surplus is dropped, so the interval is never shorter than that.
    if (s_modelPurgeTicks >= PURGE_TICKS) {
        s_modelPurgeTicks = 0;
        CallTraceNote("IModelPurgeUnused");
        IModelPurgeUnused(false);
    }
    ModelMtlsPurge(ticks);
}

// Takes the impostor first, then the level of detail, then either plain queueing for a still model
// or the full Animate. A null list lets the sequences advance without drawing.
void ModelUpdate(HModel model, float seconds, CArray<HGrModel> *renderList, u32 renderFlags) {
    CModel *object = IModelFind(model);
    const i32 ticks = Ticks(seconds);
    if ((object->m_flags & MODEL_FLAG_IMPOSTOR) && IMdlImpostorsEnabled()) {
        if (s_suppressImpostors) {
            // An earlier cross-fade may have left the model partly transparent; with impostors
            // suppressed nothing else in this branch would bring it back.
            if (object->m_fadeAlpha != object->m_opacity)
                IModelSetFadeAlpha(object, object->m_opacity);
        } else if (ImpostorStep(object, renderList, renderFlags)) {
            return; // only the impostor is drawn
        }
    }
    ChooseDetail(object, renderFlags);
    if (!(object->m_flags & ANIMATE_FLAGS)) {
        AppendStill(object, renderList);
        return;
    }
    if (renderList) {
        GrMatrix world;
        IModelWorldMatrix(object->m_position, object->m_forward, object->m_up, object->m_scale,
                          (object->m_flags & MODEL_FLAG_ORIENTED) != 0, &world);
        // Loaded before the two calls below, which are given no matrix of their own.
        GrTransformLoad(GR_TRANSFORM_WORLD, world);
        if (object->m_grModel)
            GrModelSetWorldTransform(object->m_grModel, 0);
        if (object->m_effectModel)
            GrModelSetWorldTransform(object->m_effectModel, 0);
    }
    Animate(object, ticks, renderList, renderFlags);
}

namespace {

// Clears the old orientation bit before adding the new flags, so that a model placed by position
// alone loses an earlier rotation. An impostor is moved along, as it keeps its own placement.
void Place(CModel *model, const MathVec3 &position, const MathVec3 &forward, const MathVec3 &up, u32 flags) {
    model->m_position = position;
    model->m_forward = forward;
    model->m_up = up;
    model->m_flags = (model->m_flags & ~MODEL_FLAG_ORIENTED) | flags;
    if (model->m_impostorId)
        IMdlImpostorSetPosition(model->m_impostorId, position, forward, up);
}

float LengthSq(const MathVec3 &v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// A squared length that differs from 1 by 0.01 or more.
bool NotUnit(float lengthSq) {
    // As these are squares, lengths from about 0.995 to 1.005 pass. The negated form also catches
    // NaN, for which both comparisons fail.
    return !(lengthSq < 1.01f && lengthSq > 0.99f);
}

} // namespace

void ModelSetPosition(HModel model, const MathVec3 &position, const MathVec3 &forward, const MathVec3 &up) {
    CModel *object = IModelFind(model);
    const float f2 = LengthSq(forward), u2 = LengthSq(up);
    if (NotUnit(f2) || NotUnit(u2)) {
        LogMsg(2, "ModelSetPosition: Invalid forward(%f,%f,%f) mag %f or up(%f,%f,%f) mag %f", forward.x, forward.y,
               forward.z, f2, up.x, up.y, up.z, u2);
        // The position is still taken; only the orientation falls back to the pair that gives an
        // unrotated matrix.
        Place(object, position, {0, 1, 0}, {0, 0, -1}, MODEL_FLAG_ORIENTED | MODEL_FLAG_DIRTY);
        return;
    }
    Place(object, position, forward, up, MODEL_FLAG_ORIENTED | MODEL_FLAG_DIRTY);
}

void ModelSetPositionForward(HModel model, const MathVec3 &position, const MathVec3 &forward) {
    CModel *object = IModelFind(model);
    if (NotUnit(LengthSq(forward)))
        LogMsg(2, "ModelSetPosition: Invalid forward(%f,%f,%f)", forward.x, forward.y, forward.z);
    // The fixed up vector suits a forward in the xy plane, since the matrix takes the two to be
    // perpendicular.
    Place(object, position, forward, {0, 0, -1}, MODEL_FLAG_ORIENTED | MODEL_FLAG_DIRTY);
}

void ModelSetPositionOnly(HModel model, const MathVec3 &position) {
    // Without the oriented bit the matrix ignores forward and up. They are stored for other
    // readers, such as ModelFindActionPoints on a model not yet posed.
    Place(IModelFind(model), position, {0, 1, 0}, {0, 0, -1}, MODEL_FLAG_DIRTY);
}

void ModelSetScale(HModel model, float scale) {
    CModel *object = IModelFind(model);
    // Written as a negation so that NaN is refused along with zero and negative scales.
    if (!(scale > 0))
        AssertFail("scale>0", __FILE__, __LINE__);
    if (!(scale < 10000.0f))
        AssertFail("scale<10000.0f", __FILE__, __LINE__);
    object->m_scale = scale;
    object->m_flags |= MODEL_FLAG_DIRTY;
}

float ModelGetScale(HModel model) {
    return IModelFind(model)->m_scale;
}

// Returns the change this call made, 1 or -1, not the resulting count.
i32 ModelSuppressImpostors(u32 on) {
    CallTraceNote("ModelSuppressImpostors");
    const i32 step = on ? 1 : -1;
    s_suppressImpostors += step;
    return step;
}

// While the count is not zero, ChooseDetail picks level 1 at any distance, unless the render flags
// keep the detail as it is.
i32 ModelForceFullAnimation(u32 on) {
    CallTraceNote("ModelForceFullAnimation");
    const i32 step = on ? 1 : -1;
    s_fullDetailCount += step;
    return step;
}

i32 IModelGetFullAnimationCount() {
    return s_fullDetailCount;
}

i32 IModelGetSuppressImpostorsCount() {
    return s_suppressImpostors;
}

void ModelToggleDebugFlag() {
    s_modelDebug = !s_modelDebug;
}

void ModelSetWind(const MathVec3 &wind) {
    s_modelWind = wind;
}

// Refers to the one shared value, so a held reference changes with the next ModelSetWind.
const MathVec3 &IModelGetWind() {
    return s_modelWind;
}

i32 IModelGetClock() {
    return s_modelClock;
}

// The level as its bit: 1 full, 2 medium, 4 low.
u32 IModelGetDetail(HModel model) {
    return IModelFind(model)->m_updateFlags & MODEL_UPDATE_DETAIL_MASK;
}

u32 IModelGetFadeAlpha(HModel model) {
    return IModelFind(model)->m_fadeAlpha;
}

u32 IModelGetFlags(HModel model) {
    return IModelFind(model)->m_flags;
}

HGrModel IModelGetGrModel(HModel model) {
    return IModelFind(model)->m_grModel;
}

void IModelResetSwitches() {
    s_suppressImpostors = 0;
    s_fullDetailCount = 0;
    IModelMtlsResetSwitches();
    IModelKeepUnusedReset();
}

void IModelResetForTests() {
    IMdlImpostorsResetForTests();
    IModelResetSwitches();
    s_modelClock = 0;
    s_modelPurgeTicks = 0;
    s_modelWind = {0, 0, 0};
    // The sequence fallbacks stay: the program sets them once, before main,
    // and nothing would set them again.
    IModelViewReset();
    // Model records go before the materials, an order ModelShutdown keeps too.
    IModelPurgeUnused(true);
    IModelDataDestroyAll();
    ModelMtlsShutdown();
}
