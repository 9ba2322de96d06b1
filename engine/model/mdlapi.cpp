// Model handles and the model API: identity and bounds queries, opacity,
// impostor distance, action points and the links of child models at them.
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/rtl/calltrace.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlint.h"

namespace {

// The action point whose position and the skeleton's third-axis reference
// answer ModelGetActionPoint kind 2.
constexpr u32 RADIUS_POINT_ID = 0x64B0B3FA;

// Null means that the model exists but is not built; a handle that finds no model still asserts in
// IModelFind.
CModel *Built(HModel model) {
    CModel *object = IModelFind(model);
    return (object->m_flags & MODEL_FLAG_BUILT) ? object : nullptr;
}

// The first action point definition with the id, or -1.
i32 FindPoint(const CModel *model, u32 id) {
    const CModelSkel *skel = model->m_skel;
    // Ids are kept in the skeleton and the runtime state in the model, at the same index. Testing
    // both counts makes a returned index valid in either array.
    for (u32 i = 0; i < skel->m_actionPoints.m_count && i < model->m_actionPoints.m_count; ++i)
        if (skel->m_actionPoints[i].id == id)
            return (i32)i;
    return -1;
}

} // namespace

// The way from a handle to its object for nearly all of this API. A handle not found under the
// model key asserts, so callers use the result without a null test.
CModel *IModelFind(HModel model) {
    CModel *object = static_cast<CModel *>(HandleFind(model, MODEL_KEY));
    if (!object)
        AssertFail("iModel", __FILE__, __LINE__);
    return object;
}

// Makes a handle that the receiver has to release: IModelLink stores one for each child, and
// IModelUnlink gives it back.
HModel IModelHandle(CModel *model) {
    return (HModel)HandleCreate(model, "HModel", MODEL_KEY, nullptr, nullptr);
}

u32 ModelIsBuilt(HModel model) {
    return (IModelFind(model)->m_flags & MODEL_FLAG_BUILT) ? 1 : 0;
}

u32 ModelHasPose(HModel model) {
    return (IModelFind(model)->m_flags & MODEL_FLAG_POSED) ? 1 : 0;
}

void ModelGetFileName(HModel model, u32 chars, char16_t *fileName) {
    CModel *object = IModelFind(model);
    if (!fileName)
        AssertFail("filename", __FILE__, __LINE__);
    // The count is in char16_t units, not bytes, and must not exceed the caller's buffer.
    StrCopy(fileName, object->m_skel->m_fileName, chars);
}

u32 ModelGetGeometryFlags(HModel model) {
    return IModelFind(model)->m_geom->m_fileFlags;
}

u32 ModelGetSkeletonFlags(HModel model) {
    return IModelFind(model)->m_skel->m_fileFlags;
}

u32 ModelGetAttachPointId(HModel model) {
    return IModelFind(model)->m_skel->m_attachPointId;
}

float ModelGetSkeletonScale(HModel model) {
    const float scale = IModelFind(model)->m_skel->m_scale;
    // A stored scale of 0 reads as 1, so callers can multiply or divide by the result.
    return scale == 0 ? 1.0f : scale;
}

// Each output may be null when the caller does not need it. The storage order is reference,
// maximum, minimum.
void ModelGetAxisBounds(HModel model, u32 axis, float *reference, float *maximum, float *minimum) {
    CModel *object = IModelFind(model);
    ASSERT(axis < 3);
    if (reference)
        *reference = object->m_skel->m_axisBounds[axis][0];
    if (maximum)
        *maximum = object->m_skel->m_axisBounds[axis][1];
    if (minimum)
        *minimum = object->m_skel->m_axisBounds[axis][2];
}

bool ModelGetPoseBound(HModel model, const MathVec2 &point, float *radius, float zRange[2]) {
    const CModel *object = IModelFind(model);
    *radius = 0;
    // Zeroed ahead of the checks, so a false return for an unbuilt model still leaves defined
    // values behind.
    zRange[0] = zRange[1] = 0;
    if (!(object->m_flags & MODEL_FLAG_BUILT) || !object->m_grModel)
        return false;
    GrBoundOfModels(1, &object->m_grModel, point, radius, zRange);
    // A range without height also counts as no bound: equal ends return false.
    return zRange[1] > zRange[0];
}

// Reaches the model's own renderer models only; linked children keep their layers.
void ModelSetRenderLayer(HModel model, u32 layer) {
    CModel *object = IModelFind(model);
    if (object->m_grModel)
        GrModelSetLayer(object->m_grModel, layer);
    if (object->m_effectModel)
        GrModelSetLayer(object->m_effectModel, layer);
}

// Appends the name of each file referenced under the key. The names are borrowed from the
// skeleton, so they must not be used after it is gone.
void ModelGetFileIds(HModel model, u32 key, CArray<const char16_t *> *files) {
    CModel *object = IModelFind(model);
    if (!files)
        AssertFail("files", __FILE__, __LINE__);
    const CModelSkel *skel = object->m_skel;
    // The references follow the sound keys in the same block. Each record starts with the index of
    // its name and has its key at byte 8.
    const u8 *refs = skel->m_soundBlock.m_data + (4 + MDL_SOUND_KEY_BYTES) * (size_t)skel->m_soundKeyCount;
    auto keyAt = [&](u32 i) {
        u32 value;
        // Copied byte by byte because a record in the block need not be aligned for a u32.
        memcpy(&value, refs + MDL_FILE_REF_BYTES * (size_t)i + 8, 4);
        return value;
    };
    u32 lo = 0, hi = skel->m_fileRefCount;
    // Finds the first record whose key is not below the wanted one, which needs the records sorted
    // by key. For keys 3, 5, 5, 9 and key 5 it ends at index 1; the loop below then adds records 1
    // and 2 and stops at the 9.
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (keyAt(mid) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (u32 i = lo; i < skel->m_fileRefCount && keyAt(i) == key; ++i) {
        u32 name;
        memcpy(&name, refs + MDL_FILE_REF_BYTES * (size_t)i, 4);
        ArrayAdd(*files, skel->m_fileNames.names[name]);
    }
}

// The results are duplicated handles, so the caller has to release each one that is not null. An
// empty slot gives null, and either output may be left out.
void ModelGetTexture(HModel model, u32 blitId, HGrTexture *blit, HGrTexture *geometry) {
    CModel *object = IModelFind(model);
    if (!(blitId < MODEL_NUM_TEX_BLITIDS))
        AssertFail("blitTexId < MODEL_NUM_TEX_BLITIDS", __FILE__, __LINE__);
    if (blit)
        *blit = object->m_blitTextures[blitId] ? (HGrTexture)HandleDuplicate(object->m_blitTextures[blitId]) : nullptr;
    if (geometry) {
        HGrTexture target = object->m_geom->m_blitTargets[blitId];
        *geometry = target ? (HGrTexture)HandleDuplicate(target) : nullptr;
    }
}

void ModelBlitTexture(HModel model, u32 blitId) {
    CModel *object = IModelFind(model);
    if (!(blitId < MODEL_NUM_TEX_BLITIDS))
        AssertFail("blitTexId < MODEL_NUM_TEX_BLITIDS", __FILE__, __LINE__);
    // The source belongs to this model and the target to its geometry. The copy is made only when
    // both slots are filled.
    HGrTexture source = object->m_blitTextures[blitId], target = object->m_geom->m_blitTargets[blitId];
    if (source && target)
        GrTextureCopy(target, {0, 0}, source, 0);
}

namespace {

std::atomic<IModelCallObserver> s_callObserver{nullptr};

} // namespace

void IModelObserveCalls(IModelCallObserver observer) {
    s_callObserver.store(observer);
}

void IModelNoteCall(HModel model, const char *format, ...) {
    // Read once into a local, so that an observer removed by another thread cannot turn null
    // between the test and the call.
    const IModelCallObserver observer = s_callObserver.load();
    if (!observer)
        return;
    // Longer texts are cut to 159 characters. The buffer lives on this stack, so an observer that
    // keeps the text must copy it.
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    observer(model, text);
}

void ModelAddEffect(HModel model, u32 effectId) {
    ModelEffectIdsAdd(IModelFind(model), effectId);
    IModelNoteCall(model, "ModelAddEffect %u", effectId);
}

void ModelRemoveEffect(HModel model, u32 effectId) {
    ModelEffectIdsRemove(IModelFind(model), effectId);
    IModelNoteCall(model, "ModelRemoveEffect %u", effectId);
}

void ModelSetEffectModel(HModel model, u32 type) {
    ModelSetEffectModelType(IModelFind(model), type);
}

void ModelSetMaterialMode(HModel model, u32 mode) {
    CModel *object = IModelFind(model);
    // The part-count colours keep the submodel colours from the animation;
    // leaving mode 2 keeps them kept.
    if (mode == 2)
        object->m_flags &= ~MODEL_FLAG_KEEP_COLORS;
    if (ModelApplyMaterialMode(object, mode))
        object->m_flags |= MODEL_FLAG_DIRTY;
    // Looks at the mode the object now holds, not at the argument, so the flag is right even if
    // the two differ.
    if (object->m_materialMode == 2)
        object->m_flags |= MODEL_FLAG_KEEP_COLORS;
}

void ModelSetMaterialParam(HModel model, u32 param, const float *value) {
    if (!value)
        AssertFail("value", __FILE__, __LINE__);
    ModelSetMaterialParamSlot(IModelFind(model), param, value);
}

void IModelGetEffectIds(HModel model, u8 ids[4]) {
    memcpy(ids, IModelFind(model)->m_effectIds, 4);
}

u32 IModelGetMaterialMode(HModel model) {
    return IModelFind(model)->m_materialMode;
}

void ModelSetTexture(HModel model, u32 blitId, HGrTexture texture) {
    ModelSetTextureSlot(IModelFind(model), blitId, texture);
}

void IModelSetOpacity(CModel *model, u32 opacity) {
    // An unchanged value ends the walk here, so the children below are not visited either.
    if (!(model->m_flags & MODEL_FLAG_BUILT) || model->m_opacity == opacity)
        return;
    // This is the opacity aimed at; the alpha actually drawn, m_fadeAlpha, catches up in Animate.
    model->m_opacity = opacity;
    model->m_flags |= MODEL_FLAG_DIRTY | MODEL_FLAG_COLOR_DIRTY;
    for (const CModel::ActionPoint &point : model->m_actionPoints)
        if (point.children)
            for (const CModel::Child &child : *point.children)
                if (child.model->m_flags & MODEL_FLAG_INHERIT_OPACITY)
                    IModelSetOpacity(child.model, opacity);
}

void ModelSetOpacity(HModel model, u32 opacity) {
    // Opacity runs from 0, invisible, to 255, opaque.
    ASSERT(opacity <= 255);
    IModelSetOpacity(IModelFind(model), opacity);
}

void IModelBindMaterials(CModel *model) {
    if (!model->m_grModel || !model->m_iOpaqueMtls)
        return;
    // The translucent set is needed only below alpha 255, and not when the materials take care of
    // translucency themselves. Without such a set the opaque one is used.
    const bool translucent = model->m_fadeAlpha < 255 && !(model->m_flags & MODEL_MTLS_RESULT_OWN_TRANSLUCENCY) &&
                             model->m_iTranslucentMtls;
    const CModelMtls *set = translucent ? model->m_iTranslucentMtls : model->m_iOpaqueMtls;
    const CModelGeom *geom = model->m_geom;
    auto bind = [&](u32 submodel, u32 mtlIndex) {
        // Both sets are indexed by the same material numbers, so a set must have an entry for each
        // number the geometry and cloths use.
        if (mtlIndex >= set->m_mtls.m_count || !set->m_mtls[mtlIndex])
            AssertFail("mtls[mtlIndex]", __FILE__, __LINE__);
        GrModelSetSubmodelMaterial(model->m_grModel, submodel, set->m_mtls[mtlIndex]);
    };
    for (u32 i = 0; i < geom->m_geoCount; ++i)
        bind(i, geom->m_submodels[i].material);
    // The cloths follow the geosets and clouds among the renderer submodels.
    const u32 firstCloth = geom->m_geoCount + geom->m_cloudCount;
    // With 4 geosets and 2 clouds the first cloth is submodel 6. The clouds in between are not
    // bound here.
    for (u32 j = 0; j < model->m_iCloths.m_count && firstCloth + j < model->m_componentMtls.m_count; ++j)
        bind(firstCloth + j, model->m_componentMtls[firstCloth + j]);
}

void IModelSetFadeAlpha(CModel *model, u32 alpha) {
    if (!(model->m_flags & MODEL_FLAG_BUILT))
        return;
    const u32 old = model->m_fadeAlpha;
    model->m_fadeAlpha = alpha;
    // Only a change to or from 255 can switch the material set: 255 to 200 rebinds, 200 to 100
    // does not. The new alpha is stored first because IModelBindMaterials reads it.
    if (old != alpha && (old == 255 || alpha == 255))
        IModelBindMaterials(model);
    // Set even when the alpha is the same, which is why callers compare before calling.
    model->m_flags |= MODEL_FLAG_DIRTY | MODEL_FLAG_COLOR_DIRTY;
    if (model->m_grModel)
        GrModelSetAlpha(model->m_grModel, alpha);
    for (const CModel::ActionPoint &point : model->m_actionPoints)
        if (point.children)
            for (const CModel::Child &child : *point.children)
                if (child.model->m_flags & MODEL_FLAG_INHERIT_OPACITY)
                    IModelSetFadeAlpha(child.model, alpha);
}

void ModelSetImpostorDistance(HModel model, float distance) {
    CModel *object = IModelFind(model);
    if (!(object->m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTORS) || !(object->m_flags & MODEL_FLAG_BUILT))
        return;
    // Zero asks for the distance given in the skeleton.
    if (distance == 0)
        distance = object->m_skel->m_impostorDistance;
    // Squares but keeps the sign: 20 becomes 400 and -20 becomes -400, where a plain square would
    // make them equal.
    object->m_impostorDistanceSq = distance * fabsf(distance);
    // An infinite distance switches the impostor off. Any other switches it on, provided the model
    // has one.
    if (distance >= INFINITY) {
        object->m_flags &= ~MODEL_FLAG_IMPOSTOR;
        object->m_flags |= MODEL_FLAG_DIRTY;
    } else if (object->m_impostorId) {
        object->m_flags |= MODEL_FLAG_IMPOSTOR;
    }
}

void ModelFindActionPoints(HModel model, u32 id, CArray<MathVec3> *positions, CArray<MathVec3> *seconds) {
    CModel *object = Built(model);
    ASSERT(positions);
    if (!object)
        return;
    // Before the first pose the points have no positions of their own, so the model's position and
    // forward stand in.
    const bool posed = (object->m_flags & MODEL_FLAG_POSED) != 0;
    for (u32 i = 0; i < object->m_actionPoints.m_count; ++i) {
        if (object->m_skel->m_actionPoints[i].id != id)
            continue;
        const CModel::ActionPoint &point = object->m_actionPoints[i];
        // Several points may share an id. Each adds one entry to both arrays, so equal indices
        // belong together as long as the arrays started out equally long.
        ArrayAdd(*positions, posed ? point.position : object->m_position);
        if (seconds)
            ArrayAdd(*seconds, posed ? point.second : object->m_forward);
    }
}

void ModelEnumActionPointIds(HModel model, CArray<u32> *ids) {
    CModel *object = IModelFind(model);
    ASSERT(ids);
    // Read from the skeleton, so the ids are available before the model is built; repeated ids are
    // kept.
    for (const ModelActionPointDef &def : object->m_skel->m_actionPoints)
        ArrayAdd(*ids, def.id);
}

u32 ModelGetActionPoint(HModel model, u32 kind, MathVec3 *position, float *radius) {
    CModel *object = IModelFind(model);
    if (!radius)
        AssertFail("radius", __FILE__, __LINE__);
    if (kind != 2)
        return 0;
    i32 found = -1;
    for (u32 i = 0; i < object->m_actionPoints.m_count; ++i) {
        if (object->m_skel->m_actionPoints[i].id != RADIUS_POINT_ID)
            continue;
        // The point has to be unique; a second one with the id makes the answer 0.
        if (found >= 0)
            return 0;
        found = (i32)i;
    }
    if (found < 0)
        return 0;
    // Both outputs are written only on success and keep their old values when the result is 0.
    if (position)
        *position = object->m_actionPoints[(u32)found].position;
    *radius = object->m_skel->m_axisBounds[2][0];
    return 1;
}

// Hangs a child on a parent's action point. All refusals come before the first change, so a
// refused link leaves both models as they were; an unknown point id is refused without a message.
void IModelLink(CModel *parent, u32 actionPointId, CModel *child, u32 linkFlags) {
    if (child->m_flags & MODEL_FLAG_LINKED) {
        LogMsg(2, "ModelLink(): Trying to link model that is already linked");
        return;
    }
    const i32 index = FindPoint(parent, actionPointId);
    if (index < 0)
        return;
    // A child that is not built is refused: callers link with the built flag
    // only models that report ModelIsBuilt.
    if ((linkFlags & MODEL_LINK_BUILT) && !(child->m_flags & MODEL_FLAG_BUILT)) {
        char16_t printable[MODEL_FILE_NAME_CHARS];
        ModelPrintableName(child->m_skel->m_fileName, printable, MODEL_FILE_NAME_CHARS);
        LogMsg(2, "Model %S: invalid model file cannot be linked", printable);
        return;
    }
    CModel::ActionPoint &point = parent->m_actionPoints[(u32)index];
    // Made at the first link to this point and kept by IModelUnlink even when it runs empty.
    if (!point.children)
        point.children = new CArray<CModel::Child>(64);
    ArrayAdd(*point.children, CModel::Child{child, IModelHandle(child)});
    child->m_flags |= MODEL_FLAG_LINKED;
    if (linkFlags & MODEL_LINK_BUILT)
        child->m_flags |= MODEL_FLAG_LINKED_BUILT;
    // AppendStill and Animate skip the children when this is 0, so it must match the number of
    // linked entries.
    ++parent->m_linkedChildCount;
    if (linkFlags & MODEL_LINK_ANIMATE_DISABLED)
        child->m_flags |= MODEL_FLAG_ANIMATE_DISABLED_POINT;
    if (!(linkFlags & MODEL_LINK_NO_OPACITY)) {
        child->m_flags |= MODEL_FLAG_INHERIT_OPACITY;
        // Hands over the current opacity at once; later changes arrive through the inherit flag
        // set above.
        IModelSetOpacity(child, parent->m_opacity);
    }
    if (!(linkFlags & MODEL_LINK_NO_SEQUENCE)) {
        child->m_flags |= MODEL_FLAG_FOLLOW_SEQUENCE;
        // The child plays the parent's base sequence: once when it is a
        // one-shot child.
        if (IModelSeqValid(parent, parent->m_baseSeq))
            IModelPlaySequenceId(child, parent->m_skel->m_sequences[parent->m_baseSeq.sequence].id,
                                 (linkFlags & MODEL_LINK_BUILT) ? SEQ_FLAG_NO_BLEND | SEQ_FLAG_PLAY_ONCE
                                                                : SEQ_FLAG_NO_BLEND);
    }
    if (linkFlags & MODEL_LINK_FOLLOW_POINT)
        child->m_flags |= MODEL_FLAG_FOLLOW_POINT;
    IModelAttachEmitters(parent, child, true);
    // Makes the parent's next update go past the early return of Animate and reach the new child.
    parent->m_flags |= MODEL_FLAG_DIRTY;
    if (parent->m_flags & MODEL_CREATE_FULL_DETAIL)
        child->m_flags |= MODEL_CREATE_FULL_DETAIL;
}

// Undoes a link at the given point. A child that is not linked, or not found at that point, leaves
// everything unchanged.
void IModelUnlink(CModel *parent, u32 actionPointId, CModel *child) {
    if (!(child->m_flags & MODEL_FLAG_LINKED))
        return;
    const i32 index = FindPoint(parent, actionPointId);
    if (index < 0)
        return;
    CArray<CModel::Child> *children = parent->m_actionPoints[(u32)index].children;
    if (!children)
        return;
    for (u32 i = 0; i < children->m_count; ++i) {
        if ((*children)[i].model != child)
            continue;
        // Taken out first, because closing the gap overwrites the slot.
        const HModel handle = (*children)[i].handle;
        IModelAttachEmitters(parent, child, false);
        // Keeps the order of the rest and moves the next child into the freed slot, which the loop
        // in AnimateChildren counts on.
        for (u32 j = i + 1; j < children->m_count; ++j)
            (*children)[j - 1] = (*children)[j];
        --children->m_count;
        child->m_flags &= ~(MODEL_FLAG_INHERIT_OPACITY | MODEL_FLAG_FOLLOW_SEQUENCE | MODEL_FLAG_FOLLOW_POINT |
                            MODEL_FLAG_LINKED_BUILT | MODEL_FLAG_LINKED);
        child->m_flags |= MODEL_FLAG_DIRTY;
        --parent->m_linkedChildCount;
        // Comes last, since giving up the link's handle may end the child, which must not be
        // touched afterwards.
        HandleRelease(handle);
        return;
    }
}

// The child's handle is checked even when the parent is not built; the link itself is then
// silently left out.
void ModelLink(HModel parent, u32 actionPointId, HModel child, u32 linkFlags) {
    CModel *parentObject = Built(parent);
    CModel *childObject = static_cast<CModel *>(HandleFind(child, MODEL_KEY));
    if (!childObject)
        AssertFail("iLink", __FILE__, __LINE__);
    if (parentObject)
        IModelLink(parentObject, actionPointId, childObject, linkFlags);
}

void ModelUnlink(HModel parent, u32 actionPointId, HModel child) {
    CModel *parentObject = IModelFind(parent);
    CModel *childObject = static_cast<CModel *>(HandleFind(child, MODEL_KEY));
    if (!childObject)
        AssertFail("iLink", __FILE__, __LINE__);
    IModelUnlink(parentObject, actionPointId, childObject);
}

bool IModelGetPlayedSequence(HModel model, u32 *seqIndex, u32 *flags) {
    const CModel *object = IModelFind(model);
    *seqIndex = object->m_seqIndex;
    *flags = object->m_seqFlags;
    return object->m_seqPlayed;
}

void ModelShutdown() {
    CallTraceNote("ModelShutdown");
    // Preloads and impostors are torn down ahead of the purge, and the materials go last.
    IMdlPreloadDestroyAll();
    IMdlImpostorsShutdown();
    IModelPurgeUnused(true);
    ModelMtlsShutdown();
}
