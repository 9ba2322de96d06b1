// The map API: life cycle, frame and draw calls (see map.h).
#include "engine/map/map.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/event/event.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grmatfile.h"
#include "engine/gr/grtrans.h"
#include "engine/services/postproc/postproc.h"
#include "engine/model/mdlconvlock.h"
#include "engine/model/model.h"
#include "engine/model/modelswitch.h"
#include "engine/sound/soundplay.h"

namespace {

constexpr u8 STREAM_DELIVERED = 0;
constexpr u8 STREAM_LOADABLE = 1;
constexpr u32 BUFFER_GROWTH = 256;
constexpr float LISTENER_DISTANCE = 360.0f;
constexpr u32 STOP_FADE_MS = 500;
constexpr u32 RENDER_MODE_MAIN = 0;

// Destroys the map a property context still holds when the context goes.
void DestroySlot(void *record) {
    if (record)
        MapDataDestroy((MapData *)record);
}
const u32 s_slotDestroy = PropRegisterDestroy(PROP_SLOT_MAP, DestroySlot);

MapData *Current() {
    MapData *map = (MapData *)PropContextGetSlot(PROP_SLOT_MAP);
    ASSERT(map);
    return map;
}

// Whether the calling thread's event context plays back a recording (the
// download thread has no event context).
bool Playback() {
    return EventContextGetActive() && EventContextIsPlayback();
}

// Logs a line naming the map file by its display name, unless an event
// recording is playing back.
void LogMap(int severity, const char16_t *format, const char16_t *fileName) {
    if (Playback())
        return;
    char16_t *display = FileGetDisplayName(fileName);
    LogMsg(severity, format, display);
    MEM_FREE(display);
}

MapData *CreateDefault(u32 type, MsProgress *progress) {
    MapData *map = MapDataCreateEmpty(type, {MAP_DEFAULT_DIMS, MAP_DEFAULT_DIMS}, progress);
    if (!map)
        AssertFail("map", __FILE__, __LINE__);
    return map;
}

// Loads the bloated form: stream 1 of an archive file, or the disk file.
MapData *LoadBloated(const char16_t *fileName, u32 fileId, u32 type, u32 flag, CArray<u8> *cache,
                     MsProgress *progress) {
    HFile file = fileId ? FileOpenInArchive(nullptr, fileId, STREAM_LOADABLE, FILE_OPEN_READ, nullptr)
                        : FileOpen(fileName, FILE_OPEN_READ, nullptr);
    if (!file)
        return nullptr;
    MapData *map = nullptr;
    u32 bytes = 0;
    void *data = FileLock(file, &bytes);
    if (bytes && data) {
        if (cache) {
            ArrayClear(*cache);
            ArrayAddRange(*cache, (const u8 *)data, bytes);
        }
        map = MapDataLoad(type, fileName, flag, bytes, data, progress);
    }
    FileUnlock(file, data);
    FileClose(file);
    return map;
}

// Converts stream 0 of the archive file into stream 1; true on success.
bool Rebloat(u32 fileId, u32 type) {
    HFile file = FileOpenInArchive(nullptr, fileId, STREAM_DELIVERED, FILE_OPEN_READ, nullptr);
    if (!file)
        return false;
    bool done = false;
    u32 bytes = 0;
    void *data = FileLock(file, &bytes);
    if (bytes && data) {
        MsProgress progress;
        CArray<u8> buffer(BUFFER_GROWTH);
        done = MapWriteBloated(fileId, type, bytes, data, &buffer, &progress) != 0;
    }
    FileUnlock(file, data);
    FileClose(file);
    return done;
}

bool SameVec(const MathVec3 &a, const MathVec3 &b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

} // namespace

// --- Life cycle -------------------------------------------------------------------------

u32 MapCreate(const char16_t *filename, u32 flag, MsProgressProc callback, u32 user) {
    if (!filename)
        AssertFail("filename", __FILE__, __LINE__);
    MsProgress progress(callback, user);
    MapData *map = MapLoadFile(filename, MAP_TYPE_CLIENT, flag, nullptr, &progress);
    if (!map) {
        if (!Playback())
            LogMsg(2, "Creating default map");
        map = CreateDefault(MAP_TYPE_CLIENT, &progress);
    }
    if (MapData *old = (MapData *)PropContextGetSlot(PROP_SLOT_MAP)) {
        MapDataDestroy(old);
        // The old map's going reset the model effects level: the new map's
        // level holds.
        MapParamsApplyEffectsLevel(map->params);
    }
    PropContextSetSlot(PROP_SLOT_MAP, map);
    return 1;
}

MapData *MapLoadFile(const char16_t *fileName, u32 type, u32 flag, CArray<u8> *cache, MsProgress *progress) {
    ASSERT(fileName);
    ASSERT(progress);
    if (cache && cache->Count()) {
        if (MapData *map = MapDataLoad(type, fileName, flag, cache->Count(), cache->m_data, progress))
            return map;
    } else if (!StrCmp(fileName, MAP_NULL_FILE_NAME)) {
        return CreateDefault(type, progress);
    } else {
        const u32 fileId = ExtractArchiveFileId(fileName);
        for (u32 attempt = 1;; ++attempt) {
            if (MapData *map = LoadBloated(fileName, fileId, type, flag, cache, progress))
                return map;
            if (attempt == 2 || !fileId)
                break;
            LogMap(1, u"Map file '%s' failed to load.  Attempting to re-bloat.", fileName);
            if (!Rebloat(fileId, type))
                break;
        }
    }
    LogMap(2, u"Map '%s' failed to load", fileName);
    return nullptr;
}

u32 MapWriteBloated(u32 fileId, u32 type, u32 bytes, const void *data, CArray<u8> *output, MsProgress *progress) {
    ASSERT(fileId);
    ASSERT(output);
    ASSERT(progress);
    CMdlConvertLock lock;
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    ArrayClear(*output);
    if (!bytes || !data)
        return 0;
    if (!MapDataConvert(name, bytes, data, type, MAP_STAGE_BLOAT, progress, output))
        return 0;
    HFile file = FileOpenInArchive(nullptr, fileId, STREAM_LOADABLE, FILE_OPEN_WRITE, nullptr);
    if (!file) {
        LogMap(2, u"Map '%s' could not be opened for writing", name);
        return 0;
    }
    const bool written = FileWrite(file, output->m_data, output->Count());
    FileClose(file);
    return written;
}

u32 MapBloatFile(u32 fileId, u32 bytes, const void *data, CArray<u8> *output, MsProgressProc callback, u32 user) {
    MsProgress progress(callback, user);
    CArray<u8> local(BUFFER_GROWTH);
    return MapWriteBloated(fileId, MAP_TYPE_CLIENT, bytes, data, output ? output : &local, &progress);
}

u32 MapBloatTerrainTexture(u32 bytes, const void *data, CArray<u8> *output) {
    ASSERT(output);
    CMdlConvertLock lock;
    return TerrainBloatTexture(bytes, data, output);
}

void MapDestroy() {
    SoundStopAll(STOP_FADE_MS);
    if (MapData *map = (MapData *)PropContextGetSlot(PROP_SLOT_MAP))
        MapDataDestroy(map);
    PropContextSetSlot(PROP_SLOT_MAP, nullptr);
}

u32 MapIsCreated() {
    return PropContextGetSlot(PROP_SLOT_MAP) != nullptr;
}

MapData *MapGetCurrent() {
    return (MapData *)PropContextGetSlot(PROP_SLOT_MAP);
}

void MapSuspendUpdates() {
    MapData *map = Current();
    map->suspended = 1;
    TerrainSetBudget(map->terrain, 1);
    ZonesSetEnabled(map->zones, 0);
}

void MapResumeUpdates() {
    MapData *map = MapGetCurrent();
    if (!map)
        return;
    map->suspended = 0;
    TerrainSetBudget(map->terrain, 0);
    TerrainSetAutoUpdate(map->terrain, 1);
    ZonesSetEnabled(map->zones, 1);
}

// --- Frame ------------------------------------------------------------------------------

void MapUpdate(float seconds, const MathVec3 &eye, const MathVec3 &target, const MathVec3 &up, MathVec3 *direction) {
    (void)seconds;
    ASSERT(direction);
    MapData *map = Current();
    ++map->frameCounter;

    // The view direction. A camera standing on its target has none: the
    // previous direction holds (the first camera of a map looks north).
    const MathVec3 d = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    const float lengthSq = d.x * d.x + d.y * d.y + d.z * d.z;
    float length = lengthSq;
    MathFastSqrt(&length);
    if (lengthSq > 1e-12f && std::isfinite(lengthSq)) {
        const float inverse = 1.0f / length;
        map->viewDirection = {d.x * inverse, d.y * inverse, d.z * inverse};
    } else if (!(map->stateFlags & MAP_STATE_CAMERA_STORED) && SameVec(map->viewDirection, {0, 0, 0})) {
        map->viewDirection = {0, 1.0f, 0};
    }
    *direction = map->viewDirection;

    if (!(map->stateFlags & MAP_STATE_MODE_APPLIED)) {
        GrDeviceApplyMode(nullptr);
        map->stateFlags |= MAP_STATE_MODE_APPLIED;
    }
    // No water is visible until the water and visibility modules say so.
    map->renderFlags &= ~MAP_RENDER_WATER_VISIBLE;

    // The terrain skips its queued work on a frame whose visible region moved,
    // which the visibility module reports; until it does, the region stays.
    u32 visibleRegionChanged = 0;
    const u32 runTasks = ((map->stateFlags & MAP_STATE_CAMERA_STORED) && visibleRegionChanged) ? 0 : 1;
    TerrainUpdate(map->terrain, eye, target, runTasks);
    ZonesUpdate(map->zones, eye, target);

    // The listener: at the eye while suspended or near the target, else 360
    // units from the target towards the eye.
    MathVec3 listener = eye;
    if (!map->suspended && length > LISTENER_DISTANCE) {
        const MathVec3 &dir = map->viewDirection;
        listener = {target.x - dir.x * LISTENER_DISTANCE, target.y - dir.y * LISTENER_DISTANCE,
                    target.z - dir.z * LISTENER_DISTANCE};
    }
    SoundSetListener(listener, map->viewDirection);
    SoundUpdate();

    if (!SameVec(eye, map->cameraEye) || !SameVec(target, map->cameraTarget) || !SameVec(up, map->cameraUp)) {
        map->cameraEye = eye;
        map->cameraTarget = target;
        map->cameraUp = up;
    }
    map->stateFlags |= MAP_STATE_CAMERA_STORED;
}

void MapRenderPrepare(float seconds, u32 extraCount, const HGrModel *extraModels) {
    (void)seconds, (void)extraCount, (void)extraModels;
    MapData *map = Current();
    // The reflection pass draws only while water is visible.
    if (!(map->renderFlags & MAP_RENDER_WATER_VISIBLE))
        return;
    if (map->renderModels.Count())
        AssertFail("!map->renderModels.Count()", __FILE__, __LINE__);
}

void MapRenderDraw(float seconds, CArray<HGrModel> *models, CArray<HGrModel> *second, u32 *clear, u32 *clearColor) {
    (void)seconds;
    if (!models)
        AssertFail("models", __FILE__, __LINE__);
    if (!(!clear || clearColor))
        AssertFail("!clear || clearColor", __FILE__, __LINE__);
    MapData *map = Current();
    TerrainQueueModels(map->terrain, RENDER_MODE_MAIN, models);
    if (models->Count())
        GrModelsSetFrustum(models->Count(), models->m_data);
    if (second && second->Count())
        GrModelsSetFrustum(second->Count(), second->m_data);
    if (clear) {
        // The clear colour is the fog's while water is visible; the sky
        // covers the picture otherwise.
        *clear = 0;
        if (map->renderFlags & MAP_RENDER_WATER_VISIBLE) {
            *clear = 1;
            *clearColor = 0xFF000000;
        }
    }
}

void MapRender(const MathVec3 &eye, const MathVec3 &target, const MathVec3 &up, HGrTexture renderTarget) {
    CallTraceNote("MapRender");
    MapData *map = Current();
    const MathVec3 savedEye = map->cameraEye;
    const MathVec3 savedTarget = map->cameraTarget;
    const MathVec3 savedUp = map->cameraUp;
    map->stateFlags &= ~MAP_STATE_CAMERA_STORED;
    if (map->renderModels.Count())
        AssertFail("!map->renderModels.Count()", __FILE__, __LINE__);

    MathVec3 direction;
    MapUpdate(0, eye, target, up, &direction);
    ModelSuppressImpostors(1);
    MapRenderPrepare(0, 0, nullptr);
    ModelPushView(eye.x, eye.y, eye.z, direction.x, direction.y, direction.z);
    const u32 renderFlags = map->renderFlags;
    map->renderFlags &= ~MAP_RENDER_OVERLAYS;
    u32 clear = 0;
    u32 color = 0;
    MapRenderDraw(0, &map->renderModels, nullptr, &clear, &color);
    map->renderFlags = renderFlags;
    ModelSuppressImpostors(0);

    if (renderTarget) {
        GrDeviceSetRenderTarget(nullptr, renderTarget, true);
        GrDeviceClear(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &color);
        GrDeviceDrawModels(nullptr, map->renderModels.Count(), map->renderModels.m_data, 0);
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, nullptr, true);
    } else {
        PostProcRender(&map->renderModels, nullptr, clear, &color);
    }

    ArrayClear(map->renderModels);
    map->stateFlags &= ~MAP_STATE_CAMERA_STORED;
    MapUpdate(0, savedEye, savedTarget, savedUp, &direction);
}
