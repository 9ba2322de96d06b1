// Map overlays (see mapoverlay.h).
#include "engine/map/mapoverlay.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "engine/gr/grtrans.h"
#include "engine/map/map.h"
#include "engine/map/mapdata.h"
#include "engine/map/props/props.h"
#include "engine/model/model.h"

namespace {

// Draws layered textures laid over the terrain or a prop's surface. The handle calls need a
// current map; they look up the overlay and change its fields, and changes of place or shape only
// mark it dirty. The geometry work waits for MapOverlayListQueueModels, which rebuilds dirty
// overlays, or every visible one after a camera move, then sets their texture transforms and
// passes their models to the caller. An overlay holds its own references to its textures,
// material, geoset and model, and its destructor releases them.
constexpr float TWO_PI = 6.2831855f;
constexpr u32 TEXTURE_OP = 7;
constexpr u32 TEXTURE_OP_ADD = 15;
constexpr u32 LAYER_FLAGS = 0x980;
constexpr u32 LAYER_FLAGS_BLEND = 0x99A;
constexpr u32 MATERIAL_FLAGS = 0x40;
constexpr u32 SORT_ORDER = 4;
constexpr float HEIGHT_ABOVE_GROUND = 0.5f; // z grows downwards
constexpr float DEFAULT_PARAMS[MAP_OVERLAY_PARAMS] = {0.5f, 0.0f, 0.5f, 0.1f, 0.0f, 2.0f, 0.7853982f};

// Many callers drop the result and use this only to assert that a map is current.
MapOverlayList *CurrentList() {
    MapData *map = MapGetCurrent();
    if (!map)
        AssertFail("map", __FILE__, __LINE__);
    return (MapOverlayList *)map->overlays;
}

void BuildMaterial(MapOverlay *o) {
    const u32 count = o->m_layerArray.Count();
    CArray<HGrTexture> textures(8);
    CArray<u32> ops(8), layerFlags(8);
    CArray<i32> sources(8), transforms(8);
    for (u32 i = 0; i < count; ++i) {
        const MapOverlayLayer &layer = o->m_layerArray[i];
        ArrayAdd(textures, layer.texture);
        ArrayAdd(ops, (layer.flags & MAP_OVERLAY_LAYER_ADD) ? TEXTURE_OP_ADD : TEXTURE_OP);
        ArrayAdd(layerFlags, (layer.flags & MAP_OVERLAY_LAYER_BLEND) ? LAYER_FLAGS_BLEND : LAYER_FLAGS);
        ArrayAdd(sources, -1);
        // Layer i uses texture transform i, the slot Animate fills for it, so the two loops must
        // number the layers alike.
        ArrayAdd(transforms, (i32)i);
    }
    if (o->material)
        HandleRelease(o->material);
    o->material = GrMaterialCreate(count, textures.m_data, ops.m_data, layerFlags.m_data, sources.m_data,
                                   transforms.m_data, MATERIAL_FLAGS, SORT_ORDER);
}

void SetLayers(MapOverlay *o, u32 count, const HGrTexture *textures, const u32 *flags) {
    ASSERT(count);
    ASSERT(textures);
    o->inverseScale = 1.0f;
    o->color = 0xFFFFFFFF;
    ArraySetCountExact(o->m_layerArray, count, count);
    for (u32 i = 0; i < count; ++i) {
        MapOverlayLayer &layer = o->m_layerArray[i];
        // The overlay takes its own reference, released by the destructor or when the layer's
        // texture is replaced; the caller keeps its own.
        layer.texture = (HGrTexture)HandleDuplicate(textures[i]);
        layer.flags = flags ? flags[i] : 0;
        for (u32 p = 0; p < MAP_OVERLAY_PARAMS; ++p)
            layer.params[p] = DEFAULT_PARAMS[p];
    }
    BuildMaterial(o);
}

// Called last in creation, so the overlay has its shape, layers and material before the list or a
// handle can reach it.
HMapOverlay Publish(MapOverlay *o) {
    CurrentList()->m_list.ListAddTail(o);
    return (HMapOverlay)HandleCreate(o, "HMapOverlay", MAP_OVERLAY_KEY, nullptr, nullptr);
}

// Without a model there is nothing to update: Rebuild passes the current colour when it creates
// one.
void ApplyColor(MapOverlay *o) {
    if (o->model)
        GrModelSetSubmodelColor(o->model, 0, o->color);
}

// Fetches the surface under the overlay: a nonzero plane selects a prop's collision geometry,
// otherwise the terrain is queried by disc or by turned rect. The model is replaced only when the
// query reports a change.
void Rebuild(MapOverlay *o, MapData *map) {
    u32 changed = 0;
    if (o->centre.plane) {
        if (!map->props)
            return;
        u32 prop = 0, layer = 0;
        PathGetProp(map->path, o->centre.plane, &prop, &layer);
        // The prop index comes from the map's path data: one the props list
        // does not have names no surface.
        const Props *props = (const Props *)map->props;
        if (prop >= PropsGetCount(props))
            return;
        HModel model = PropsGetModel(props, prop);
        if (!model)
            return;
        float z = 0.0f;
        MapQueryAltitude(o->centre, o->radius, &z, nullptr);
        ModelQueryCollisionGeoset(model, {o->centre.x, o->centre.y, z}, layer + 1, o->radius, &o->geoset,
                                  &o->checksum, &changed);
        HandleRelease(model);
    } else if (o->flags & MAP_OVERLAY_DISC) {
        TerrainQueryGeometry(map->terrain, {o->centre.x, o->centre.y, o->radius}, &o->geoset, &o->checksum, &changed);
    } else {
        const float u = o->direction[0], v = o->direction[1];
        const float cx = o->centre.x, cy = o->centre.y;
        const float at[4][2] = {{o->rect.x0, o->rect.y0}, {o->rect.x0, o->rect.y1}, {o->rect.x1, o->rect.y1},
                                {o->rect.x1, o->rect.y0}};
        MathVec2 corners[4];
        // Turns the rect's offsets by the direction and adds the centre. Direction (0, 1) leaves
        // them as they are; (1, 0) turns the offset (10, 4) into (-4, 10). A direction that is not
        // of unit length also scales the rect.
        for (u32 i = 0; i < 4; ++i)
            corners[i] = {cx + at[i][0] * v - at[i][1] * u, cy + at[i][0] * u + at[i][1] * v};
        TerrainQueryGeometryRect(map->terrain, corners, &o->geoset, &o->checksum, &changed);
    }
    if (!changed)
        return;
    if (o->model)
        HandleRelease(o->model);
    o->model = nullptr;
    if (!o->geoset)
        return;
    const void *geometry = o->geoset;
    o->model = GrModelCreate(1, &geometry, &o->material, nullptr, &o->color);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // Negative z is up, so this lifts the model half a unit off the surface its geometry was taken
    // from. The push and pop keep the shift out of the caller's world transform.
    GrTransformTranslate(GR_TRANSFORM_WORLD, {0.0f, 0.0f, -HEIGHT_ABOVE_GROUND});
    GrModelSetWorldTransform(o->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Needs a model, which the queue loop checks first. It runs for layers without animation flags
// too, since each transform includes the inverse view and so depends on the camera.
void Animate(MapOverlay *o, double time) {
    const float t = (float)time;
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    for (u32 i = 0; i < o->m_layerArray.Count(); ++i) {
        const MapOverlayLayer &layer = o->m_layerArray[i];
        const float *p = layer.params;
        if (layer.flags & MAP_OVERLAY_LAYER_ALPHA_PULSE) {
            // k swings between 1 - p[0] and 1. With the defaults (0.5, 0, 0.5) a colour alpha of
            // 200 is drawn as 100 at t = 0 and 200 at t = 1, with a period of 2.
            const float k = 1.0f - (std::cos((t + p[1]) * p[2] * TWO_PI) + 1.0f) * p[0] * 0.5f;
            const u32 alpha = (u32)std::lround((float)(o->color >> 24) * k);
            // The pulsed alpha goes to the model only; o->color keeps the set alpha, so successive
            // pulses do not compound.
            GrModelSetSubmodelColor(o->model, 0, (o->color & 0x00FFFFFF) | (alpha << 24));
        }
        float d = o->direction[0], e = o->direction[1];
        if (layer.flags & MAP_OVERLAY_LAYER_SPIN) {
            // Spin replaces the overlay's direction for this layer's texture only; the geometry
            // does not turn. The default p[6] is a quarter of pi, a full turn every 8 time units.
            d = std::cos(t * p[6]);
            e = std::sin(t * p[6]);
        }
        float sx = o->textureScale[0] * o->inverseScale, sy = o->textureScale[1] * o->inverseScale;
        if (layer.flags & MAP_OVERLAY_LAYER_SIZE_PULSE) {
            // f scales texture coordinates, so a larger f draws a smaller image. With the default
            // p[3] of 0.1 it runs from 1 to about 1.11, shrinking the image to 90 percent and
            // back.
            const float f = 2.0f / (2.0f - (std::cos((p[4] + t) * p[5] * TWO_PI) + 1.0f) * p[3]);
            sx *= f;
            sy *= f;
        }
        // One push serves the whole loop, so each layer must start from identity or it would
        // inherit the previous layer's transform.
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, {sx, sy, 1.0f}, {0.5f, 0.5f, 0.0f});
        GrTransformMultiplyRigid(GR_TRANSFORM_TEXTURE, {e, -d, 0, 0}, {d, e, 0, 0}, {0, 0, 1.0f, 0});
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {-(o->centre.x + (o->rect.x0 + o->rect.x1) / 2),
                                                    -(o->centre.y + (o->rect.y0 + o->rect.y1) / 2), 0.0f});
        GrTransformMultiplyInverseView(GR_TRANSFORM_TEXTURE);
        GrModelSetTextureTransform(o->model, i);
    }
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// The radius is half the diagonal: a 6 by 8 rect gives 5, with texture scales 1/6 and -1/8. Width
// and height must not be zero, as both are divisors.
void SetRectFields(MapOverlay *o, const MathRect &rect) {
    o->rect = rect;
    const float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    o->radius = std::sqrt(w * w + h * h) * 0.5f;
    o->textureScale[0] = 1.0f / w;
    o->textureScale[1] = -1.0f / h;
}

// The scale makes the diameter one texture wide: for r = 10, offsets -10 to 10 become -0.5 to 0.5,
// and the 0.5 shift in Animate moves them to 0 to 1. r must not be zero.
void SetDiscFields(MapOverlay *o, float r) {
    o->radius = r;
    o->rect = {-r, -r, r, r};
    o->textureScale[0] = 0.5f / r;
    o->textureScale[1] = 0.5f / r;
}

} // namespace

MapOverlay::~MapOverlay() {
    if (m_refCount)
        AssertFail("!m_refCount", __FILE__, __LINE__);
    if (model)
        HandleRelease(model);
    if (geoset)
        HandleRelease(geoset);
    if (material)
        HandleRelease(material);
    for (MapOverlayLayer &layer : m_layerArray)
        if (layer.texture)
            HandleRelease(layer.texture);
    // Leaves the list joined in Publish. MapOverlayListDestroy asserts that the list is empty, so
    // overlays must be destroyed before it.
    link.Unlink();
}

// A failed lookup trips the assertion, so callers use the result without a null check.
MapOverlay *MapOverlayFind(HMapOverlay overlay) {
    MapOverlay *o = static_cast<MapOverlay *>(HandleFind(overlay, MAP_OVERLAY_KEY));
    ASSERT(o);
    return o;
}

HMapOverlay MapOverlayCreate(const MathRect &rect, u32 count, const HGrTexture *textures, const u32 *flags) {
    if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0)
        AssertFail("!MathRectIsEmpty(rect)", __FILE__, __LINE__);
    CurrentList();
    auto *o = new MapOverlay();
    MathRect r = rect;
    // Widens a thin rect to one unit, keeping its lower edge: 5 to 5.25 becomes 5 to 6.
    if (!(r.x0 + 1.0f < r.x1))
        r.x1 = r.x0 + 1.0f;
    if (!(r.y0 + 1.0f < r.y1))
        r.y1 = r.y0 + 1.0f;
    if (!MathRectIsValid(r))
        AssertFail("MathRectIsValid(rect)", __FILE__, __LINE__);
    SetRectFields(o, r);
    // The dirty bit is not set here, so no geometry is built until a setter marks the overlay or
    // the camera moves.
    o->flags = 0;
    SetLayers(o, count, textures, flags);
    return Publish(o);
}

HMapOverlay MapOverlayCreateCentered(float radius, u32 count, const HGrTexture *textures, const u32 *flags) {
    CurrentList();
    auto *o = new MapOverlay();
    o->flags = MAP_OVERLAY_DISC;
    // A radius below 1 is raised to 1, which also keeps the division in SetDiscFields away from
    // zero.
    SetDiscFields(o, radius > 1.0f ? radius : 1.0f);
    SetLayers(o, count, textures, flags);
    return Publish(o);
}

// Returns a duplicated handle that the caller must release.
HGrTexture MapOverlayGetLayerTexture(HMapOverlay overlay, u32 layerIndex) {
    CurrentList();
    MapOverlay *o = MapOverlayFind(overlay);
    if (!(layerIndex < o->m_layerArray.m_count))
        AssertFail("index < m_count", __FILE__, __LINE__);
    return (HGrTexture)HandleDuplicate(o->m_layerArray[layerIndex].texture);
}

void MapOverlayHide(HMapOverlay overlay) {
    CurrentList();
    MapOverlayFind(overlay)->flags |= MAP_OVERLAY_HIDDEN;
}

void MapOverlayShow(HMapOverlay overlay) {
    CurrentList();
    MapOverlayFind(overlay)->flags &= ~MAP_OVERLAY_HIDDEN;
}

void MapOverlaySetColor(HMapOverlay overlay, const u8 color[4]) {
    CurrentList();
    MapOverlay *o = MapOverlayFind(overlay);
    // color[3] is the alpha and lands in the top byte: {1, 2, 3, 255} packs to 0xFF030201.
    const u32 value = (u32)color[0] | (u32)color[1] << 8 | (u32)color[2] << 16 | (u32)color[3] << 24;
    if (value == o->color)
        return;
    o->color = value;
    ApplyColor(o);
}

// An alpha of 0 makes the queue loop skip the overlay, just as hiding it does.
void MapOverlaySetAlpha(HMapOverlay overlay, u8 alpha) {
    CurrentList();
    MapOverlay *o = MapOverlayFind(overlay);
    if (alpha == o->color >> 24)
        return;
    o->color = (o->color & 0x00FFFFFF) | (u32)alpha << 24;
    ApplyColor(o);
}

// All alpha-pulsing layers must share p[0] to p[2], because they write the one colour of the same
// submodel. Size pulses may differ, as each layer has its own transform. The negated tests also
// reject NaN.
u32 MapOverlayValidateParams(const MapOverlay *overlay) {
    const MapOverlayLayer *pulsing = nullptr;
    for (const MapOverlayLayer &layer : overlay->m_layerArray) {
        const float *p = layer.params;
        if (layer.flags & MAP_OVERLAY_LAYER_ALPHA_PULSE) {
            if (!(p[0] > 0.0f && p[0] <= 1.0f && p[2] >= 0.0f))
                return 0;
            if (pulsing && (pulsing->params[0] != p[0] || pulsing->params[1] != p[1] || pulsing->params[2] != p[2]))
                return 0;
            pulsing = &layer;
        }
        if ((layer.flags & MAP_OVERLAY_LAYER_SIZE_PULSE) && !(p[3] > 0.0f && p[3] <= 1.0f && p[5] >= 0.0f))
            return 0;
    }
    return 1;
}

void MapOverlaySetLayerParams(HMapOverlay overlay, u32 count, const MapOverlayParam *params) {
    CurrentList();
    MapOverlay *o = MapOverlayFind(overlay);
    ASSERT(params || !count);
    for (const MapOverlayParam *ptr = params; ptr < params + count; ++ptr) {
        if (!(ptr->layerIndex < o->m_layerArray.Count()))
            AssertFail("ptr->layerIndex < m_layerArray.Count()", __FILE__, __LINE__);
        if (!(ptr->param < MAP_OVERLAY_PARAMS))
            AssertFail("ptr->param < MAP_OVERLAY_PARAMS", __FILE__, __LINE__);
        o->m_layerArray[ptr->layerIndex].params[ptr->param] = ptr->value;
    }
    // Checked only after the whole batch is written, so a new alpha pulse for several layers has
    // to come in one call; changing one layer at a time would fail the match between them.
    const u32 validated = MapOverlayValidateParams(o);
    if (!validated)
        AssertFail("validated", __FILE__, __LINE__);
}

void MapOverlaySetCenter(HMapOverlay overlay, const MapPoint &centre, const float direction[2]) {
    CurrentList();
    MapOverlay *o = MapOverlayFind(overlay);
    // An exact repeat does not mark the overlay dirty, so setting the same place again costs no
    // geometry query.
    if (centre.x == o->centre.x && centre.y == o->centre.y && centre.plane == o->centre.plane &&
        direction[0] == o->direction[0] && direction[1] == o->direction[1])
        return;
    o->centre = centre;
    o->direction[0] = direction[0];
    o->direction[1] = direction[1];
    o->flags |= MAP_OVERLAY_DIRTY;
}

void MapOverlaySetScale(HMapOverlay overlay, float scale) {
    CurrentList();
    MapOverlay *o = MapOverlayFind(overlay);
    if (!(scale <= 1.0f))
        AssertFail("scale <= 1.0f", __FILE__, __LINE__);
    // Kept as a reciprocal because it multiplies texture coordinates: scale 0.5 stores 2 and draws
    // the image at half size. The geometry keeps its size, so a scale above 1 would not fit on it.
    o->inverseScale = 1.0f / scale;
    o->flags |= MAP_OVERLAY_DIRTY;
}

void MapOverlaySetRect(HMapOverlay overlay, const MathRect &rect) {
    CurrentList();
    MapOverlay *o = MapOverlayFind(overlay);
    SetRectFields(o, rect);
    // Clearing the disc flag sends Rebuild down the rect path. The rect is not widened here as it
    // is on creation.
    o->flags = (o->flags & ~MAP_OVERLAY_DISC) | MAP_OVERLAY_DIRTY;
}

void MapOverlaySetRadius(HMapOverlay overlay, float radius) {
    CurrentList();
    MapOverlay *o = MapOverlayFind(overlay);
    SetDiscFields(o, radius);
    o->flags |= MAP_OVERLAY_DISC | MAP_OVERLAY_DIRTY;
}

void MapOverlaySetLayerTexture(HMapOverlay overlay, u32 layerIndex, HGrTexture texture) {
    CurrentList();
    MapOverlay *o = MapOverlayFind(overlay);
    if (!(layerIndex < o->m_layerArray.Count()))
        AssertFail("layerIndex < m_layerArray.Count()", __FILE__, __LINE__);
    MapOverlayLayer &layer = o->m_layerArray[layerIndex];
    HandleRelease(layer.texture);
    HandleRelease(o->material);
    // BuildMaterial releases any material still set, so this must be null or the old one would be
    // released twice.
    o->material = nullptr;
    layer.texture = (HGrTexture)HandleDuplicate(texture);
    BuildMaterial(o);
    // Rebuild keeps the model when the geometry is unchanged, so an existing model must be given
    // the new material here.
    if (o->model)
        GrModelSetMaterial(o->model, o->material);
    o->flags |= MAP_OVERLAY_DIRTY;
}

void MapOverlayListInit(MapOverlayList *list) {
    ASSERT(list);
    list->time = 0.0;
    list->cameraMoved = 0;
}

void MapOverlayListDestroy(MapOverlayList *list) {
    ASSERT(list);
    if (list->m_list.Head())
        AssertFail("!m_list.Head()", __FILE__, __LINE__);
}

void MapOverlayListCameraMoved(MapOverlayList *list) {
    CallTraceNote("MapOverlayListCameraMoved");
    if (list)
        list->cameraMoved = 1;
}

void MapOverlayListQueueModels(MapOverlayList *list, MapData *map, float dt, CArray<HGrModel> *models) {
    CallTraceNote("MapOverlayListQueueModels");
    if (!list)
        return;
    ASSERT(map);
    ASSERT(models);
    list->time += dt;
    // An empty list restarts the clock, which also keeps the time small for Animate, where it is
    // narrowed to float.
    if (!list->m_list.Head())
        list->time = 0.0;
    for (MapOverlay *o = list->m_list.Head(); o; o = list->m_list.Next(o)) {
        // Skipped overlays keep their dirty flag, so a pending change is built once they are
        // visible again.
        if ((o->flags & MAP_OVERLAY_HIDDEN) || !(o->color >> 24))
            continue;
        if ((o->flags & MAP_OVERLAY_DIRTY) || list->cameraMoved) {
            o->flags &= ~MAP_OVERLAY_DIRTY;
            Rebuild(o, map);
        }
        // There is no model before the first successful rebuild, or when the query gave no
        // geometry.
        if (o->model) {
            Animate(o, list->time);
            ArrayAdd(*models, o->model);
        }
    }
    // Cleared only after the loop, since every overlay in the list has to see the same camera
    // move.
    list->cameraMoved = 0;
}
