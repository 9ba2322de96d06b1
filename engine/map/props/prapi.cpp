// The props record of a map: construction, release and the per-prop API.
#include <cmath>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "engine/services/postproc/postproc.h"
#include "engine/map/props/props.h"

using IProps::Prop;

namespace {

// The process-wide view-distance factor of new props records.
float s_detailFactor = 1.0f;

// The tile side of the props partition, in terrain vertex steps.
constexpr u32 PROPS_PARTITION_TILES = 16;
constexpr u32 PROPS_VIS_MIP_SHIFT = 3;

// The index is checked against the array's size, but the slot itself may hold null, so callers
// test the returned pointer before they use it.
Prop *PropAt(const Props *props, u32 index) {
    if (!props)
        AssertFail("props", __FILE__, __LINE__);
    if (index >= props->propArray.Count())
        AssertFail("propIndex < props->propArray.Count()", __FILE__, __LINE__);
    return props->propArray[index];
}

} // namespace

void PropsSetDetailFactor(float factor) {
    // Zero selects the default of 1.0, since multiplying by it would give a view distance of 0.
    // Records that are already initialised keep the distance they were given.
    s_detailFactor = factor == 0 ? 1.0f : factor;
}

// Constructs the record in place, so props must point to raw memory: a live record there would
// lose its members without their destructors running.
void PropsInit(Props *props, const MathRect &mapRect) {
    new (props) Props();
    props->propPool.PoolInit();
    // Each table gets one default entry up front, so entries appended later never land on the
    // index of this blank one.
    ArrayAdd(props->colorTable, IProps::ColorEntry{});
    ArrayAdd(props->painterTable, IProps::PainterEntry{});
    // The cap is applied after the factor, so a large factor cannot push the distance past
    // PROPS_VIEW_DIST_MAX.
    props->viewDist = MathMin(s_detailFactor * PROPS_VIEW_DIST, PROPS_VIEW_DIST_MAX);
    props->partition.Create(mapRect, PROPS_PARTITION_TILES);
    props->partition.m_entryOffset = (u32)offsetof(Prop, entry);
    // The distance is scaled to partition units and rounded up, so a partly covered unit still
    // counts: 2.1 becomes 3. The scale is read only after Create has received the map rectangle.
    props->partition.m_viewRange = (u32)ceilf(props->viewDist * props->partition.m_tileScale);
    props->partition.m_visMipShift = PROPS_VIS_MIP_SHIFT;
    props->postMaterial = PostProcGetMaterial(POSTPROC_TARGET_SCENE);
}

// The caller owns the record and gives it back through PropsDestroy, which frees this block with
// the matching MEM_FREE.
Props *PropsCreate(const MathRect &mapRect) {
    auto *props = (Props *)MEM_ALLOC(sizeof(Props), 2);
    PropsInit(props, mapRect);
    return props;
}

// Takes the record apart from the outside in: the always list and the partition first, then the
// models and props, then the pool that the props' memory came from, and the record itself last.
// The pointer is dead on return, so the holder has to clear its copy.
void PropsDestroy(Props *props) {
    if (!props)
        AssertFail("props", __FILE__, __LINE__);
    ArrayClear(props->alwaysList);
    props->partition.Destroy();
    // Head is asked again in each round, so the loop relies on the ModelData destructor to unlink
    // the entry from the hash.
    while (IProps::ModelData *data = props->modelDataHash.Head()) {
        data->~ModelData();
        MEM_FREE(data);
    }
    for (Prop *prop : props->propArray) {
        if (!prop)
            continue;
        if (prop->model)
            HandleRelease(prop->model);
        if (prop->textureName)
            MEM_FREE(prop->textureName);
        // What a prop owns is released piece by piece here, so a new owning member of Prop needs
        // its own release before PoolFree.
        prop->entry.~Entry();
        props->propPool.PoolFree(prop);
    }
    props->propPool.PoolDestroy();
    PartitionClear(&props->partition);
    props->idHash.HashDestroy();
    // The id table is one raw block, so its idCount entries are destroyed by hand before the block
    // is freed.
    for (u32 i = 0; i < props->idCount; ++i)
        props->idTable[i].~IdEntry();
    if (props->idTable)
        MEM_FREE(props->idTable);
    // The counterpart of the placement new in PropsInit: the destructor runs first, then the block
    // is freed.
    props->~Props();
    MEM_FREE(props);
}

u32 PropsGetCount(const Props *props) {
    if (!props)
        AssertFail("props", __FILE__, __LINE__);
    // Empty slots are counted too, so this is the limit for a prop index and not the number of
    // live props.
    return props->propArray.Count();
}

const char16_t *PropsGetName(const Props *props, u32 propIndex) {
    const Prop *prop = PropAt(props, propIndex);
    return prop && prop->model ? prop->modelData->fileName : nullptr;
}

HModel PropsGetModel(const Props *props, u32 index) {
    if (!props)
        AssertFail("props", __FILE__, __LINE__);
    if (index >= props->propArray.Count())
        AssertFail("index < props->propArray.Count()", __FILE__, __LINE__);
    const Prop *prop = props->propArray[index];
    // The caller gets a handle of its own from HandleDuplicate and has to release it; the prop
    // keeps the one it holds.
    return prop && prop->model ? (HModel)HandleDuplicate(prop->model) : nullptr;
}

i32 PropsFindById(const Props *props, u32 propId) {
    if (!props)
        AssertFail("props", __FILE__, __LINE__);
    const IProps::IdEntry *entry = props->idHash.HashFindDword(propId, &IProps::IdEntry::id);
    // Ids that are not in the hash give -1, so the result must be tested before it is used as an
    // index.
    return entry ? (i32)entry->propIndex : -1;
}

void PropsBlitTexture(Props *props, u32 propIndex, u32 blitId) {
    Prop *prop = PropAt(props, propIndex);
    if (prop && prop->model)
        ModelBlitTexture(prop->model, blitId);
}

void PropsPlaySequence(Props *props, u32 propIndex, u32 sequenceId, u32 flags) {
    Prop *prop = PropAt(props, propIndex);
    if (!prop)
        return;
    // The request is stored before the model is tested, so a prop without a model still keeps the
    // last sequence and flags.
    prop->sequenceId = sequenceId;
    prop->sequenceFlags = flags;
    if (prop->model)
        ModelPlaySequenceById(prop->model, sequenceId, flags);
}

void PropsGetPlacements(const Props *props, CArray<IProps::Placement> *placements) {
    if (!props)
        AssertFail("props", __FILE__, __LINE__);
    // Placements are appended to what the list already holds. Empty slots are skipped, so a
    // placement's position in the list can differ from the prop's index, which is why propIndex
    // travels with it.
    for (const Prop *prop : props->propArray) {
        if (!prop)
            continue;
        IProps::Placement p;
        p.fileName = prop->modelData->fileName;
        p.position = prop->position;
        p.forward = prop->forward;
        p.up = prop->up;
        p.scale = prop->scale;
        // A prop without an id is marked with 0xFFFFFFFF.
        p.propId = prop->idEntry ? prop->idEntry->id : (u32)-1;
        p.flags = prop->flags;
        p.propIndex = prop->index;
        ArrayAdd(*placements, p);
    }
}

void PropsSetFadeEnabled(Props *props, u32 enabled) {
    if (!props)
        AssertFail("props", __FILE__, __LINE__);
    // The field holds the opposite sense, so any nonzero argument stores 0.
    props->fadeDisabled = enabled ? 0 : 1;
}

void PropsGetCollisionPoints(const Props *props, CArray<IProps::CollisionPoint> *collisionPoints,
                             CArray<IProps::Point2> *portalPoints) {
    if (!props)
        AssertFail("props", __FILE__, __LINE__);
    if (!collisionPoints)
        AssertFail("collisionPoints", __FILE__, __LINE__);
    if (!portalPoints)
        AssertFail("portalPoints", __FILE__, __LINE__);
    // Both lists are appended to, not replaced, so a caller that reuses its arrays has to clear
    // them first.
    ArrayAddRange(*collisionPoints, props->collisionPoints.m_data, props->collisionPoints.Count());
    ArrayAddRange(*portalPoints, props->portalPoints.m_data, props->portalPoints.Count());
}

const u16 *PropsGetCollisionCount(const Props *props, u32 *count) {
    if (!props)
        AssertFail("props", __FILE__, __LINE__);
    if (!count)
        AssertFail("count", __FILE__, __LINE__);
    *count = props->pathOwners.Count();
    // The pointer leads into the record's own array: the caller must not free it or use it after
    // the props are destroyed.
    return props->pathOwners.m_data;
}
