// Drawing models and the draw-batch records.
#include "engine/gr/grdraw.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/gr/grdebug.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grmatfile.h"
#include "engine/gr/grperf.h"

namespace {

// Stands for "no id": WriteBatch starts its last-seen shader and texture set from it, and a
// submodel's dynasetId holds it when the submodel draws a geoset.
constexpr u32 NO_ID = 0xFFFFFFFFu;

// Indexed by sort order. Orders 1 to 3 sort by state with the nearest first, 4 to 11, 15 and 16
// back to front, and 12 to 14 by state alone. Order 0 has no kind, so its sort array must stay
// empty. WriteBatch reads the same table to number its groups, so a change here alters both the
// sorting and the group numbers.
constexpr u8 s_sortType[GR_SORTS] = {
    GR_SORT_KIND_NONE,          GR_SORT_KIND_STATE_NEAREST, GR_SORT_KIND_STATE_NEAREST, GR_SORT_KIND_STATE_NEAREST,
    GR_SORT_KIND_BACK_TO_FRONT, GR_SORT_KIND_BACK_TO_FRONT, GR_SORT_KIND_BACK_TO_FRONT, GR_SORT_KIND_BACK_TO_FRONT,
    GR_SORT_KIND_BACK_TO_FRONT, GR_SORT_KIND_BACK_TO_FRONT, GR_SORT_KIND_BACK_TO_FRONT, GR_SORT_KIND_BACK_TO_FRONT,
    GR_SORT_KIND_STATE,         GR_SORT_KIND_STATE,         GR_SORT_KIND_STATE,         GR_SORT_KIND_BACK_TO_FRONT,
    GR_SORT_KIND_BACK_TO_FRONT,
};

// Must stay plain data, since Layers clears new entries with memset.
struct LayerCounters {
    float triangles[GR_LAYERS];
};

// Working state of all calls; every array keeps its storage.
struct DrawState {
    // Pointers into the submodels of the drawn models, not copies. They are emptied at the start
    // of each GrDeviceDrawModels call.
    CArray<GrSubmodel *> sortArrays[GR_SORTS];
    // The rows are separate heap objects owned by this table; the destructor deletes them.
    CArray<CArray<CIGrModel *> *> queues{8}; // render queue per device id
    CArray<LayerCounters> layers{8};          // per device id
    // Indexed by texture set id, and nearestShader by shader id. The values outlive a call so that
    // GR_DRAW_REUSE_NEAREST can sort by them again.
    CArray<float> nearestTexture{64};
    CArray<float> nearestShader{64};
    CArray<GrSubmodel *> ordered{256};

    // The elements of a plain array member are default-constructed here, so their chunk size is
    // set afterwards.
    DrawState() {
        for (CArray<GrSubmodel *> &arr : sortArrays)
            arr.m_chunk = 64;
    }
    ~DrawState() {
        for (CArray<CIGrModel *> *row : queues)
            delete row;
    }
};

// Built on first use, so it also works for calls made while other files' statics are still being
// set up.
DrawState &State() {
    static DrawState s_state;
    return s_state;
}

// Returns a device's counters, growing the table and zeroing each entry added. The reference
// points into the array, so a later call with a higher device id can leave it dangling.
LayerCounters &Layers(u32 deviceId) {
    CArray<LayerCounters> &layers = State().layers;
    const u32 old = layers.Count();
    if (deviceId >= old) {
        ArraySetCount(layers, deviceId + 1);
        memset((void *)(layers.m_data + old), 0, (size_t)(deviceId + 1 - old) * sizeof(LayerCounters));
    }
    return layers[deviceId];
}

// Grows a nearest table to cover an id; new entries get `fill`.
void Cover(CArray<float> &table, u32 id, float fill) {
    const u32 old = table.Count();
    if (id < old)
        return;
    ArraySetCount(table, id + 1);
    for (u32 i = old; i <= id; ++i)
        table.m_data[i] = fill;
}

// Keeps the minimum. A new entry starts at infinity, so the first finite distance always replaces
// it.
void Lower(CArray<float> &table, u32 id, float distance) {
    Cover(table, id, INFINITY);
    if (distance < table.m_data[id])
        table.m_data[id] = distance;
}

// Orders by the signed 32-bit difference, not by unsigned value: 5 against 3 gives 1, but
// 0xFFFFFFFF against 0 gives a difference of -1 and so sorts first. The order is consistent only
// among ids that lie within half the 32-bit range of each other.
int CompareIds(u32 a, u32 b) {
    const i32 d = (i32)(a - b);
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

int CompareFloats(float a, float b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// Shader first, then texture set, then frustum, so submodels sharing a shader become neighbours
// and WriteBatch needs fewer state records.
int CompareState(const GrSubmodel &a, const GrSubmodel &b) {
    if (int c = CompareIds(a.shaderId, b.shaderId))
        return c;
    if (int c = CompareIds(a.textureSetId, b.textureSetId))
        return c;
    return CompareIds(a.frustumId, b.frustumId);
}

// Reads the nearest tables without a range check, so for the nearest-first kind they must already
// cover every id in the group. GrDeviceDrawModels fills them before it sorts.
int CompareKeys(const GrSubmodel &a, const GrSubmodel &b, u32 kind) {
    const DrawState &st = State();
    switch (kind) {
    case GR_SORT_KIND_STATE_NEAREST:
        if (a.shaderId != b.shaderId) {
            // All submodels of a shader share one table value, so they stay together. The id
            // breaks a tie between two shaders at equal distance, which would otherwise
            // interleave.
            if (int c = CompareFloats(st.nearestShader[a.shaderId], st.nearestShader[b.shaderId]))
                return c;
            return CompareIds(a.shaderId, b.shaderId);
        }
        if (a.textureSetId != b.textureSetId) {
            if (int c = CompareFloats(st.nearestTexture[a.textureSetId], st.nearestTexture[b.textureSetId]))
                return c;
            return CompareIds(a.textureSetId, b.textureSetId);
        }
        return CompareIds(a.frustumId, b.frustumId);
    case GR_SORT_KIND_BACK_TO_FRONT:
        // The arguments are swapped so that the larger distance comes first.
        if (int c = CompareFloats(b.distance, a.distance))
            return c;
        return CompareState(a, b);
    case GR_SORT_KIND_STATE:
        return CompareState(a, b);
    default:
        ASSERT_NO_VALID_CASE(s_sortType[sortGroup]);
    }
}

// The kind's keys, then the order of queueing: submodels equal in every key
// are overlapping draws of one material in the caller's painter's order (a
// mark drawn over its ring), which must not hang on what else is queued.
int Compare(const GrSubmodel &a, const GrSubmodel &b, u32 kind) {
    if (int c = CompareKeys(a, b, kind))
        return c;
    return a.queuedAt < b.queuedAt ? -1 : a.queuedAt > b.queuedAt ? 1 : 0;
}

// A dynaset without indices counts as a plain triangle list: 6 vertices give 2 triangles. The
// division drops leftovers, so fewer than 3 indices give 0 and the caller skips the submodel.
u32 TriangleCount(const GrSubmodel &s, u32 *vertices) {
    if (s.geoset) {
        *vertices = IGrGeosetGetVertexCount(s.geoset);
        return IGrGeosetGetIndexCount(s.geoset) / 3;
    }
    *vertices = s.dynaset->GetVertexCount();
    const u32 indices = s.dynaset->GetIndexCount();
    return indices ? indices / 3 : *vertices / 3;
}

// Geosets are taken to have normals without a look at their format; a dynaset has them only if its
// vertex format says so.
bool HasNormals(const GrSubmodel &s) {
    return s.geoset || (s.dynaset->GetVertexFvf() & GR_FVF_NORMAL);
}

// Fills in only the type; the caller must set each remaining field of the record.
template <class T>
T *Append(u32 deviceId, u32 type) {
    T *cmd = (T *)IGrDeviceAllocCommand(deviceId, GR_QUEUE_DRAW, sizeof(T));
    cmd->type = type;
    return cmd;
}

// Writes the batch of submodels [first, end) with its state records.
void WriteBatch(u32 deviceId, GrSubmodel *const *list, u32 first, u32 end) {
    const DrawState &st = State();
    // The size first: the header is written before the records that follow.
    u32 bytes = sizeof(DdiCmdDrawBatch);
    u32 lastShader = NO_ID, lastTextureSet = NO_ID;
    // This pass must test for state changes exactly as the writing pass below does, or batchBytes
    // would not match the records. For shaders 4, 4, 7 with texture sets 2, 3, 3 it counts the
    // header, two shader records, two texture set records and three draws.
    for (u32 i = first; i < end; ++i) {
        const GrSubmodel &s = *list[i];
        if (s.shaderId != lastShader)
            bytes += sizeof(DdiCmdSetShader);
        if (s.textureSetId != lastTextureSet)
            bytes += sizeof(DdiCmdSetTextureSet);
        bytes += sizeof(DdiCmdDrawGeometry);
        lastShader = s.shaderId;
        lastTextureSet = s.textureSetId;
    }
    DdiCmdDrawBatch *header = Append<DdiCmdDrawBatch>(deviceId, DDI_CMD_DRAW_BATCH);
    header->ambient = IGrLightGetAmbient();
    header->batchBytes = bytes;

    // Reset so that the first submodel writes both state records again, whatever the previous
    // batch ended with.
    lastShader = lastTextureSet = NO_ID;
    u32 group = 0;
    i32 lastSortOrder = 0;
    for (u32 i = first; i < end; ++i) {
        const GrSubmodel &s = *list[i];
        if (s.shaderId != lastShader) {
            DdiCmdSetShader *cmd = Append<DdiCmdSetShader>(deviceId, DDI_CMD_SET_SHADER);
            cmd->shaderId = (i32)s.shaderId;
            cmd->shaderFlags = s.shaderFlags;
            lastShader = s.shaderId;
        }
        if (s.textureSetId != lastTextureSet) {
            DdiCmdSetTextureSet *cmd = Append<DdiCmdSetTextureSet>(deviceId, DDI_CMD_SET_TEXTURE_SET);
            cmd->textureSetId = (i32)s.textureSetId;
            cmd->nearest = st.nearestTexture[s.textureSetId];
            lastTextureSet = s.textureSetId;
        }
        // Group numbers start at 1 in each batch, because no queued submodel has sort order 0.
        // Sort orders 1, 1, 4, 4, 12 give groups 1, 1, 2, 3, 4: a state-sorted order shares one
        // group, while each back-to-front submodel gets its own.
        if (s.sortOrder != lastSortOrder || s_sortType[s.sortOrder] == GR_SORT_KIND_BACK_TO_FRONT)
            ++group;
        lastSortOrder = s.sortOrder;
        const bool dynaset = s.dynasetId != NO_ID;
        DdiCmdDrawGeometry *cmd =
            Append<DdiCmdDrawGeometry>(deviceId, dynaset ? DDI_CMD_DRAW_DYNASET : DDI_CMD_DRAW_GEOSET);
        cmd->modelId = (i32)s.modelId;
        cmd->submodel = s.index;
        cmd->geometryId = (i32)(dynaset ? s.dynasetId : s.geosetId);
        cmd->frustumId = (i32)s.frustumId;
        cmd->materialFlags = s.materialFlags;
        // The shift moves each byte's lowest bit into the top of the byte below, and the mask
        // removes it: 0xFF804020 becomes 0x7FC02010, then 0x7F402010.
        cmd->color = (s.materialFlags & GR_MATERIAL_HALF_COLOR) ? (s.color >> 1) & 0x7F7F7F7Fu : s.color;
        cmd->group = group;
        cmd->lightMask = s.lightMask;
        // The record borrows the submodel's constant array, so that array must not change or move
        // before the queue is released.
        cmd->constants = s.constants.m_data;
        cmd->constantCount = s.constants.Count();
    }
}

void RegisterHook() {
    IGrDeviceSetHook(GR_HOOK_QUEUE_RELEASE, IGrModelQueueRelease);
}

// Exists only for its initializer, which sets the release hook during static initialization.
const bool s_hooked = (RegisterHook(), true);

} // namespace

u32 IGrSortKind(u32 sortGroup) {
    ASSERT(sortGroup < GR_SORTS);
    return s_sortType[sortGroup];
}

// Quicksort on the pointers; the submodels themselves do not move. Queueing order survives
// although quicksort is not stable, because Compare falls back to queuedAt.
void IGrDrawSortGroup(GrSubmodel **a, u32 count, u32 kind) {
    if (count < 2)
        return;
    struct Range {
        i32 lo, hi;
    };
    Range stack[32];
    u32 pending = 0;
    i32 lo = 0, hi = (i32)count - 1;
    for (;;) {
        while (lo < hi) {
            // Holds the submodel and not its slot, so the swaps below cannot change the pivot.
            const GrSubmodel *pivot = a[lo + (hi - lo) / 2];
            i32 i = lo, j = hi;
            while (i <= j) {
                while (Compare(*a[i], *pivot, kind) < 0)
                    ++i;
                while (Compare(*pivot, *a[j], kind) < 0)
                    --j;
                if (i <= j) {
                    GrSubmodel *t = a[i];
                    a[i] = a[j];
                    a[j] = t;
                    ++i;
                    --j;
                }
            }
            // The smaller part goes on at once, the larger one waits.
            ASSERT(pending < 32);
            // The part sorted next is at most half of the current range, so each pushed range at
            // least halves the work in hand. An i32 count can therefore never need more than 32
            // entries. Ranges of one element or none may be pushed too; the inner loop skips them.
            if (j - lo < hi - i) {
                stack[pending++] = {i, hi};
                hi = j;
            } else {
                stack[pending++] = {lo, j};
                lo = i;
            }
        }
        if (!pending)
            break;
        --pending;
        lo = stack[pending].lo;
        hi = stack[pending].hi;
    }
}

void IGrModelQueueForRender(u32 deviceId, CIGrModel *model, float *layerTriangles, u32 layerMask, u32 flags,
                            CArray<GrSubmodel *> *sortArrays) {
    DrawState &st = State();
    // Materials whose files arrived since the model last looked have bound
    // again: the first queueing of a frame takes their new draw information.
    if (!model->m_renderRefCount && model->m_fileArrivals != IGrMaterialFileGetArrivals())
        IGrModelRefreshMaterials(model);
    // Each raise is paired with one entry in the device's row, so a model drawn twice is listed
    // twice and released twice. This happens before any culling, so a model with nothing visible
    // is held as well.
    ++model->m_renderRefCount;
    const u32 old = st.queues.Count();
    // Every id up to this one gets a row: a first call for device 2 creates rows 0, 1 and 2.
    // IGrModelQueueRelease and IGrModelQueueCount rely on that and use a row without a null check.
    if (deviceId >= old) {
        ArraySetCount(st.queues, deviceId + 1);
        for (u32 i = old; i <= deviceId; ++i)
            st.queues[i] = new CArray<CIGrModel *>(16);
    }
    ArrayAdd(*st.queues[deviceId], model);

    // Sorting the submodels into the sort arrays.
    if (!(layerMask & (1u << (model->m_layer & 31))))
        return;
    IGrModelRecombine(model, true);
    if (!model->m_frustum)
        AssertFail("m_frustum", __FILE__, __LINE__);
    i32 frustumId = 0;
    const MathPlane *planes = nullptr, *occluders = nullptr;
    float depth = 0;
    u32 occluderPlanes = 0;
    IGrFrustumGetCullData(model->m_frustum, &frustumId, &planes, &depth, &occluderPlanes, &occluders);
    const u32 level = IGrDeviceGetQualityLevel(deviceId);

    u32 seen = 0, queued = 0;
    for (GrSubmodel &s : model->m_submodel) {
        ++seen;
        if (!s.visible || !IGrMaterialIsReady(s.material))
            continue;
        float factor = 0;
        if (!GrBoundCullFrustum(s.worldBound, planes, depth, occluderPlanes / GR_OCCLUDER_PLANES, occluders,
                                &factor))
            continue;
        // A NaN would compare as equal to everything and spoil the sort, and a negative factor
        // would count as nearer than the camera, so both become 0.
        s.distance = (factor < 0 || std::isnan(factor)) ? 0.0f : factor;
        // With the flag set only sort order 16 passes; without it everything except 16 does.
        if (((flags & GR_DRAW_SORT_16_ONLY) != 0) != (s.sortOrder == (i32)GR_SORT_LAST))
            continue;
        u32 vertices = 0;
        const u32 triangles = TriangleCount(s, &vertices);
        if (!triangles)
            continue;
        if (!vertices)
            AssertFail("vertexCount", __FILE__, __LINE__);
        s.frustumId = (u32)frustumId;
        s.lightZone = model->m_lightZone;
        if (!(s.sortOrder < (i32)GR_SORTS))
            AssertFail("submodel->sortOrder < GR_SORTS", __FILE__, __LINE__);
        // The position in its own sort array, which starts from 0 in each draw call. Compare uses
        // it as the last key.
        s.queuedAt = sortArrays[s.sortOrder].Count();
        ArrayAdd(sortArrays[s.sortOrder], &s);
        // The distance goes over as an integer in steps of 1/1024, so 0.5 becomes 512.
        IGrMaterialMarkTextures(s.material, deviceId, level, (i32)(s.distance * 1024.0f));
        layerTriangles[model->m_layer & 31] += (float)triangles;
        IGrPerfAddCounter(GR_COUNTER_TRIANGLES, triangles);
        IGrPerfAddCounter(GR_COUNTER_VERTICES, vertices);
        ++queued;
    }
    IGrPerfAddCounter(GR_COUNTER_SUBMODELS_SEEN, seen);
    IGrPerfAddCounter(GR_COUNTER_SUBMODELS_QUEUED, queued);
    IGrPerfAddCounter(GR_COUNTER_MODEL_TRANSFORMS,
                      model->m_textureTransforms.Count() + model->m_combiner.m_worldToCombined.Count());
}

// Undoes the raises made by IGrModelQueueForRender, one per row entry, and then empties the row so
// that no model is released twice. It also runs as the device's queue release hook.
void IGrModelQueueRelease(u32 deviceId) {
    DrawState &st = State();
    if (deviceId >= st.queues.Count())
        return;
    CArray<CIGrModel *> &row = *st.queues[deviceId];
    for (CIGrModel *model : row) {
        if (!model->m_renderRefCount)
            AssertFail("m_renderRefCount", __FILE__, __LINE__);
        --model->m_renderRefCount;
    }
    ArrayTruncate(row, 0);
}

u32 IGrModelQueueCount(u32 deviceId) {
    const DrawState &st = State();
    return deviceId < st.queues.Count() ? st.queues[deviceId]->Count() : 0;
}

// Reading can grow the table: a device that has not drawn yet gets zeroed counters.
float IGrDeviceGetLayerTriangles(u32 deviceId, u32 layer) {
    ASSERT(layer < GR_LAYERS);
    return Layers(deviceId).triangles[layer];
}

float IGrDrawGetNearestTextureSet(u32 textureSetId) {
    const DrawState &st = State();
    return textureSetId < st.nearestTexture.Count() ? st.nearestTexture[textureSetId] : INFINITY;
}

float IGrDrawGetNearestShader(u32 shaderId) {
    const DrawState &st = State();
    return shaderId < st.nearestShader.Count() ? st.nearestShader[shaderId] : INFINITY;
}

// Queues and culls the models, updates the nearest tables, sorts and joins the groups, then cuts
// the list into batches. The order matters: sorting reads the nearest tables, and WriteBatch reads
// both those tables and the light masks.
void GrDeviceDrawModels(HGrDevice device, u32 count, const HGrModel *models, u32 flags) {
    DrawState &st = State();
    const u32 deviceId = device ? (u32)IGrIdFromHandle(device, GR_KEY_DEVICE, DDI_ID_DEVICE)->m_id
                                : (u32)GrDeviceGetDefaultId();
    IGrDeviceBeginSubFrame(device);
    IGrPerfAddCounter(GR_COUNTER_MODEL_DRAWS, 1);
    IGrPerfAddCounter(GR_COUNTER_MODELS, count);
    for (CArray<GrSubmodel *> &arr : st.sortArrays)
        ArrayTruncate(arr, 0);

    // Stays valid through the loop because IGrModelQueueForRender never grows the layer table.
    float *layerTriangles = Layers(deviceId).triangles;
    for (u32 i = 0; i < count; ++i) {
        CIGrModel *model = static_cast<CIGrModel *>(IGrIdFromHandle(models[i], GR_KEY_MODEL, DDI_ID_MODEL));
        IGrModelQueueForRender(deviceId, model, layerTriangles, 0xFFFFFFFFu, flags, st.sortArrays);
    }

    // Nearest distances per texture set and shader.
    if (!(flags & GR_DRAW_REUSE_NEAREST)) {
        for (float &d : st.nearestTexture)
            d = INFINITY;
        for (float &d : st.nearestShader)
            d = INFINITY;
    }
    // Runs from group 16 down to 1. Group 0 is left out here and in the join below, and the
    // assertion after the loop checks that it is empty.
    for (u32 group = GR_SORTS; group-- > 1;) {
        for (const GrSubmodel *s : st.sortArrays[group]) {
            // Known ids keep their values from the earlier call; ids new to the tables get 0 and
            // so sort as nearest.
            if (flags & GR_DRAW_REUSE_NEAREST) {
                Cover(st.nearestTexture, s->textureSetId, 0.0f);
                Cover(st.nearestShader, s->shaderId, 0.0f);
            } else {
                Lower(st.nearestTexture, s->textureSetId, s->distance);
                Lower(st.nearestShader, s->shaderId, s->distance);
            }
        }
    }
    if (st.sortArrays[GR_SORT_DEFAULT].Count())
        AssertFail("!array[GR_SORT_DEFAULT].Count()", __FILE__, __LINE__);

    // Sorted groups, joined in ascending sort order.
    ArrayTruncate(st.ordered, 0);
    for (u32 group = 1; group < GR_SORTS; ++group) {
        CArray<GrSubmodel *> &arr = st.sortArrays[group];
        if (arr.Count() >= 2)
            IGrDrawSortGroup(arr.m_data, arr.Count(), s_sortType[group]);
        ArrayAddRange(st.ordered, arr.m_data, arr.Count());
    }

    // Batches of at most GR_LIGHT_SLOTS light slots.
    const bool debugDraw = IGrDeviceGetDebugDraw(deviceId) != nullptr;
    GrSubmodel *const *list = st.ordered.m_data;
    const u32 total = st.ordered.Count();
    u32 start = 0;
    while (start < total) {
        u32 usedSlots = 0;
        u32 end = start;
        for (; end < total; ++end) {
            GrSubmodel &s = *list[end];
            // Such a submodel takes no light slots and cannot end a batch. With debug drawing on,
            // a shader without the diffuse flag still collects lights.
            if ((!debugDraw && !(s.shaderFlags & GR_SHADER_FLAG_DIFFUSE)) || !HasNormals(s)) {
                s.lightMask = 0;
                continue;
            }
            u32 mask = 0;
            // When collection fails, the batch ends before this submodel, which then opens the
            // next batch with no slots used: a failure at index 3 of 5 gives batches [0, 3) and
            // [3, 5). The first submodel of a batch is accepted even on failure, since otherwise
            // start would never advance.
            if (!IGrLightCollect(deviceId, s.lightZone, nullptr, s.worldBound, true, &mask, &usedSlots) &&
                end != start)
                break;
            s.lightMask = mask;
        }
        WriteBatch(deviceId, list, start, end);
        start = end;
    }
}
