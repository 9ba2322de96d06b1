// Drawing models: the one road by which 3-D geometry reaches the back end.
//
// GrDeviceDrawModels culls each model's submodels against the model's view
// snapshot, sorts them into GR_SORTS sort groups by their material's sort
// order, orders each group by the group's sort kind, splits the result into
// batches that need at most GR_LIGHT_SLOTS device light slots, and writes
// each batch into the device's drawing queue as one DDI_CMD_DRAW_BATCH header
// followed by its nested records (SET_SHADER and SET_TEXTURE_SET whenever the
// shader or texture set changes, one DRAW_GEOSET or DRAW_DYNASET per
// submodel; a batch always opens with both state records).
//
// A drawn model stays queued on the device (its m_renderRefCount raised) until
// the device releases its render queue, because the records point into its
// submodels. Interactive thread only; the working state is process-wide and
// keeps its storage from call to call.
#pragma once

#include "engine/gr/grdev.h"
#include "engine/gr/grmodel.h"

// GrDeviceDrawModels flags.
enum : u32 {
    GR_DRAW_REUSE_NEAREST = 0x1, // keep the nearest-distance tables of the last call
    GR_DRAW_SORT_16_ONLY = 0x2,  // draw only sort order 16 (left out otherwise)
};

// Sort kinds of the sort groups.
enum : u32 {
    GR_SORT_KIND_NONE = 0,
    GR_SORT_KIND_STATE_NEAREST = 1, // grouped by state, nearest first
    GR_SORT_KIND_BACK_TO_FRONT = 2, // every submodel a group of its own
    GR_SORT_KIND_STATE = 3,         // grouped by state only
};

// Frame counters model drawing adds to (GrPerfGetCounter).
enum : u32 {
    GR_COUNTER_TRIANGLES = 0,
    GR_COUNTER_VERTICES = 1,
    GR_COUNTER_SUBMODELS_SEEN = 8,
    GR_COUNTER_SUBMODELS_QUEUED = 10,
    GR_COUNTER_MODEL_TRANSFORMS = 11, // texture and world transforms of the drawn models
    GR_COUNTER_MODEL_DRAWS = 12,      // calls of GrDeviceDrawModels
    GR_COUNTER_MODELS = 13,
};

// Material flag: the draw records carry the colour with every byte halved.
constexpr u32 GR_MATERIAL_HALF_COLOR = 0x2000;

constexpr u32 GR_LAYERS = 32;
// The one sort order of GR_DRAW_SORT_16_ONLY.
constexpr u32 GR_SORT_LAST = 16;

u32 IGrSortKind(u32 sortGroup);

void GrDeviceDrawModels(HGrDevice device, u32 count, const HGrModel *models, u32 flags);

// Queues a model on a device and files its visible submodels into the sort
// arrays; layerTriangles are the device's GR_LAYERS triangle counters.
void IGrModelQueueForRender(u32 deviceId, CIGrModel *model, float *layerTriangles, u32 layerMask, u32 flags,
                            CArray<GrSubmodel *> *sortArrays);
// Releases every model queued on the device (an id beyond the table: nothing).
void IGrModelQueueRelease(u32 deviceId);
// Models queued on a device, and its triangle counter of a layer.
u32 IGrModelQueueCount(u32 deviceId);
float IGrDeviceGetLayerTriangles(u32 deviceId, u32 layer);
// The nearest depth factor of a texture set or shader in the last call that
// recomputed them (+infinity when unused).
float IGrDrawGetNearestTextureSet(u32 textureSetId);
float IGrDrawGetNearestShader(u32 shaderId);

// The in-place quicksort of a sort group (middle element as pivot, smaller
// part first, at most 32 ranges pending), by a sort kind and the nearest
// tables of the call; submodels equal in every key stay in queueing order.
void IGrDrawSortGroup(GrSubmodel **submodels, u32 count, u32 kind);
