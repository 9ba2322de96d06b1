// The map API: life cycle, frame and draw calls (see map.h).
#include "engine/map/map.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/services/riff.h"
#include "engine/event/event.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grmatfile.h"
#include "engine/gr/grcull.h"
#include "engine/gr/grtrans.h"
#include "engine/map/environment/env.h"
#include "engine/map/mapoverlay.h"
#include "engine/map/mapvis.h"
#include "engine/map/mapwater.h"
#include "engine/map/occluders/occluders.h"
#include "engine/map/path/pathdebug.h"
#include "engine/map/props/props.h"
#include "engine/map/sound/mapsound.h"
#include "engine/services/postproc/postproc.h"
#include "engine/model/mdlconvlock.h"
#include "engine/model/model.h"
#include "engine/model/modelswitch.h"
#include "engine/sound/soundplay.h"

namespace {

// The stream numbers of one archive file. Rebloat reads stream 0, MapWriteBloated writes stream 1
// from it, and LoadBloated reads only stream 1.
constexpr u8 STREAM_DELIVERED = 0;
constexpr u8 STREAM_LOADABLE = 1;
constexpr u32 BUFFER_GROWTH = 256;
constexpr float LISTENER_DISTANCE = 360.0f;
constexpr u32 STOP_FADE_MS = 500;
constexpr u32 RENDER_MODE_MAIN = 0;
constexpr u32 RENDER_MODE_REFLECTION = 1;
constexpr u32 OCCLUDER_POINTS_GROWTH = 21;

// What the water mirrors (the environment's water flags).
enum : u32 {
    // These bits count only at reflection preference 1 or 2. Preference 3 mirrors all three kinds
    // whatever the environment says.
    WATER_REFLECT_EXTRA = 0x1,   // the caller's extra models
    WATER_REFLECT_PROPS = 0x2,   // props and ground cover
    WATER_REFLECT_TERRAIN = 0x4, // the terrain
};

// Destroys the map a property context still holds when the context goes.
void DestroySlot(void *record) {
    if (record)
        MapDataDestroy((MapData *)record);
}
// The registration is a side effect of initialising this constant, so it happens during static
// initialisation and needs no call from the map code.
const u32 s_slotDestroy = PropRegisterDestroy(PROP_SLOT_MAP, DestroySlot);

// For functions that require a map. Code that must also work without one reads the slot directly
// or calls MapGetCurrent, and tests for null.
MapData *Current() {
    MapData *map = (MapData *)PropContextGetSlot(PROP_SLOT_MAP);
    ASSERT(map);
    return map;
}

// Whether the calling thread's event context plays back a recording (the
// download thread has no event context).
bool Playback() {
    // The order matters: EventContextIsPlayback is asked only when the thread has an active
    // context.
    return EventContextGetActive() && EventContextIsPlayback();
}

// Logs a line naming the map file by its display name, unless an event
// recording is playing back.
void LogMap(int severity, const char16_t *format, const char16_t *fileName) {
    if (Playback())
        return;
    // The display name is a separate allocation owned by this function, so it is released once the
    // line is logged.
    char16_t *display = FileGetDisplayName(fileName);
    LogMsg(severity, format, display);
    MEM_FREE(display);
}

// Logs that a map's loadable stream comes from another conversion version.
void LogMapConverter(const char16_t *fileName, u32 converter) {
    if (Playback())
        return;
    char16_t *display = FileGetDisplayName(fileName);
    LogMsg(1, u"Map file '%s' was converted by converter version %u, not %u.  Converting it again.", display,
           converter, MAP_CONVERTER_VERSION);
    MEM_FREE(display);
}

MapData *CreateDefault(u32 type, MsProgress *progress) {
    MapData *map = MapDataCreateEmpty(type, {MAP_DEFAULT_DIMS, MAP_DEFAULT_DIMS}, progress);
    if (!map)
        AssertFail("map", __FILE__, __LINE__);
    return map;
}

// Loads the bloated form: stream 1 of an archive file, or the disk file.
// An archive file's stream 1 written by another version of the conversion is
// not loaded: `*converter` receives the version it records (0 none).
MapData *LoadBloated(const char16_t *fileName, u32 fileId, u32 type, u32 flag, CArray<u8> *cache,
                     MsProgress *progress, u32 *converter) {
    *converter = MAP_CONVERTER_VERSION;
    // A file id of 0 means the name is a disk path, which has no streams and is opened whole.
    HFile file = fileId ? FileOpenInArchive(nullptr, fileId, STREAM_LOADABLE, FILE_OPEN_READ, nullptr)
                        : FileOpen(fileName, FILE_OPEN_READ, nullptr);
    if (!file)
        return nullptr;
    MapData *map = nullptr;
    u32 bytes = 0;
    void *data = FileLock(file, &bytes);
    // The version is read only from RIFF data in the archive. In the other cases `*converter`
    // keeps the current version, so the load is still attempted and MapDataLoad decides; a disk
    // file is therefore never turned away for its version.
    if (fileId && bytes && data && RiffGetType(bytes, data))
        *converter = MapDataGetConverterVersion(bytes, data);
    if (bytes && data && *converter == MAP_CONVERTER_VERSION) {
        // The cache is filled before the load, so it holds the file's bytes even when MapDataLoad
        // then returns null. It is cleared first because a second attempt may come through here
        // with the bytes of the failed one.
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
    // The delivered stream stays open and locked until the conversion is finished, because
    // MapWriteBloated reads straight from the locked bytes.
    HFile file = FileOpenInArchive(nullptr, fileId, STREAM_DELIVERED, FILE_OPEN_READ, nullptr);
    if (!file)
        return false;
    bool done = false;
    u32 bytes = 0;
    void *data = FileLock(file, &bytes);
    if (bytes && data) {
        MsProgress progress;
        CArray<u8> buffer(BUFFER_GROWTH);
        // The buffer is only working space: the caller gets the result by loading stream 1 again.
        // The progress object is local too, so the conversion does not report through the loader's
        // own.
        done = MapWriteBloated(fileId, type, bytes, data, &buffer, &progress) != 0;
    }
    FileUnlock(file, data);
    FileClose(file);
    return done;
}

// Exact comparison without a tolerance, so even the smallest camera movement counts as a
// difference.
bool SameVec(const MathVec3 &a, const MathVec3 &b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

CEnvironment *Environment(MapData *map) {
    CEnvironment *env = (CEnvironment *)map->environment;
    if (!env)
        AssertFail("map->environment", __FILE__, __LINE__);
    return env;
}

MapWater *Water(MapData *map) {
    return (MapWater *)map->water;
}

// An environment colour word's three bytes, blue first.
void ColorBytes(u32 word, u8 bytes[3]) {
    // The top byte is dropped: 0x80112233 gives 0x33, 0x22, 0x11.
    bytes[0] = (u8)word;
    bytes[1] = (u8)(word >> 8);
    bytes[2] = (u8)(word >> 16);
}

// The model system's view: the world point and ray under the centre of the
// current view.
void PushModelViewOfScreenCentre() {
    // Both points come from the view transform in force at the call, so the caller must set up its
    // camera first.
    MathVec3 point, ray;
    GrTransformScreenToWorld(&point, 0, 0, false);
    GrTransformScreenToRay(&ray, 0, 0);
    ModelPushView(point.x, point.y, point.z, ray.x, ray.y, ray.z);
}

// Hands the renderer the occluders near the stored eye.
void HandOccluders(MapData *map) {
    // The eye is the stored camera's, not a mirrored one, also when the reflection pass calls
    // this. Without an occluder set the count stays 0 and is still handed over, so the renderer is
    // told that this map has none.
    CArray<MathVec3> points(OCCLUDER_POINTS_GROWTH);
    u32 count = 0;
    if (map->occluders) {
        const float eye[3] = {map->cameraEye.x, map->cameraEye.y, map->cameraEye.z};
        OccludersCollect((OccluderSet *)map->occluders, eye, &points, &count);
    }
    GrTransformSetOccluders(count, points.m_data);
}

} // namespace

// --- Life cycle -------------------------------------------------------------------------

u32 MapCreate(const char16_t *filename, u32 flag, MsProgressProc callback, u32 user) {
    if (!filename)
        AssertFail("filename", __FILE__, __LINE__);
    // The visibility calls take no map argument, so their state is not part of MapData and has to
    // be reset separately, before the new map is loaded.
    MapVisReset();
    MsProgress progress(callback, user);
    // The previous map stays in the slot during the load, so both maps exist in memory at the same
    // time and the context is not left empty if the file cannot be loaded.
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
    // There is no failure result: a map that does not load has been replaced by the default one
    // above, and CreateDefault asserts when even that cannot be made.
    return 1;
}

MapData *MapLoadFile(const char16_t *fileName, u32 type, u32 flag, CArray<u8> *cache, MsProgress *progress) {
    ASSERT(fileName);
    ASSERT(progress);
    // Three sources, tried exclusively. When a non-empty cache does not load, the function goes
    // straight to the failure line at the end; it does not fall back to the file.
    if (cache && cache->Count()) {
        if (MapData *map = MapDataLoad(type, fileName, flag, cache->Count(), cache->m_data, progress))
            return map;
    } else if (!StrCmp(fileName, MAP_NULL_FILE_NAME)) {
        // The default map has no file bytes, so an empty `cache` stays empty on this path.
        return CreateDefault(type, progress);
    } else {
        const u32 fileId = ExtractArchiveFileId(fileName);
        // At most two attempts. When stream 1 is missing, the first LoadBloated returns null,
        // Rebloat writes the stream from stream 0, and the second attempt loads it. If that fails
        // too, the loop ends, so a map that converts but does not load cannot repeat for ever. A
        // disk path gets one attempt, as it has no delivered stream to convert.
        for (u32 attempt = 1;; ++attempt) {
            u32 converter = 0;
            if (MapData *map = LoadBloated(fileName, fileId, type, flag, cache, progress, &converter))
                return map;
            if (attempt == 2 || !fileId)
                break;
            // Both cases lead to the same conversion and differ only in the log line. A file that
            // could not be opened counts as the second case, since LoadBloated starts `converter`
            // at the current version.
            if (converter != MAP_CONVERTER_VERSION)
                LogMapConverter(fileName, converter);
            else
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
    // Held until the function returns, so it covers the write of stream 1 as well as the
    // conversion.
    CMdlConvertLock lock;
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    // Cleared before `data` is read, so `data` must not point into `output`. With empty input the
    // caller gets back an empty array and 0.
    ArrayClear(*output);
    if (!bytes || !data)
        return 0;
    if (!MapDataConvert(name, bytes, data, type, MAP_STAGE_BLOAT, progress, output))
        return 0;
    // From here on `output` holds the complete container. It keeps it even when the stream cannot
    // be opened or written and the result is 0.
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
    // MapWriteBloated requires an output array, so the local one stands in when the caller does
    // not want the bytes.
    return MapWriteBloated(fileId, MAP_TYPE_CLIENT, bytes, data, output ? output : &local, &progress);
}

u32 MapBloatTerrainTexture(u32 bytes, const void *data, CArray<u8> *output) {
    ASSERT(output);
    // The same lock as in MapWriteBloated, so a texture build and a map conversion exclude each
    // other.
    CMdlConvertLock lock;
    return TerrainTexFileBuild(bytes, data, output);
}

void MapDestroy() {
    MapVisDebugRelease();
    // The sounds are told to stop, with a 500 ms fade, before the map goes.
    SoundStopAll(STOP_FADE_MS);
    if (MapData *map = (MapData *)PropContextGetSlot(PROP_SLOT_MAP))
        MapDataDestroy(map);
    // The slot must be emptied after the destruction: MapIsCreated tests only the pointer, and
    // DestroySlot would otherwise receive the same map again when the context goes.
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
    // Besides the calls below, this flag makes MapUpdate put the sound listener at the eye.
    // MapResumeUpdates reverses each step, so a step added here needs its counterpart there.
    map->suspended = 1;
    TerrainSetBudget(map->terrain, 1);
    // Props are optional in a map, so each use of them in these functions tests the pointer first.
    if (map->props)
        PropsSetFadeEnabled((Props *)map->props, 0);
    ZonesSetEnabled(map->zones, 0);
    // The single-sound layer falls silent; the mix goes on under the scene.
    MapSoundSetActive((MapSound *)map->sound, 0, 1);
}

void MapResumeUpdates() {
    // Not Current(), which would assert: resuming without a map is allowed and does nothing.
    MapData *map = MapGetCurrent();
    if (!map)
        return;
    map->suspended = 0;
    TerrainSetBudget(map->terrain, 0);
    TerrainSetAutoUpdate(map->terrain, 1);
    if (map->props)
        PropsSetFadeEnabled((Props *)map->props, 1);
    ZonesSetEnabled(map->zones, 1);
    MapSoundSetActive((MapSound *)map->sound, 1, 1);
}

// --- Frame ------------------------------------------------------------------------------

void MapUpdate(float seconds, const MathVec3 &eye, const MathVec3 &target, const MathVec3 &up, MathVec3 *direction) {
    CallTraceNote("MapUpdate");
    ASSERT(direction);
    MapData *map = Current();
    CEnvironment *env = Environment(map);
    // The props and zones get this number in both the reflection and the main pass, so the two
    // passes of one frame share it. MapRender raises it by two, because it calls MapUpdate twice.
    ++map->frameCounter;
    MapSoundUpdate((MapSound *)map->sound, target);

    // The view direction. A camera standing on its target has none: the
    // previous direction holds (the first camera of a map looks north).
    const MathVec3 d = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    const float lengthSq = d.x * d.x + d.y * d.y + d.z * d.z;
    // MathFastSqrt works in place, so `length` starts as the square. For an eye at (0, 0, 0) and a
    // target at (3, 4, 0) the square is 25, the length about 5 and the direction about (0.6, 0.8,
    // 0).
    float length = lengthSq;
    MathFastSqrt(&length);
    // The limit is on the squared length, so it corresponds to a distance of 0.000001. The finite
    // test keeps infinite or NaN cameras from spoiling the stored direction.
    if (lengthSq > 1e-12f && std::isfinite(lengthSq)) {
        const float inverse = 1.0f / length;
        map->viewDirection = {d.x * inverse, d.y * inverse, d.z * inverse};
    } else if (!(map->stateFlags & MAP_STATE_CAMERA_STORED) && SameVec(map->viewDirection, {0, 0, 0})) {
        map->viewDirection = {0, 1.0f, 0};
    }
    *direction = map->viewDirection;

    // The environment is updated first and is handed the water, so the level read for the shore on
    // the next line is taken after that update.
    EnvUpdate(env, Water(map), seconds, target, map->viewDirection);
    ShoreSetWaterLevel(map->shore, seconds, MapWaterGetLevel(Water(map)), eye);

    // Which parts of the ground can be seen, and whether any water may
    // mirror them.
    u32 visibleRegionChanged = 0;
    u32 waterVisible = 0;
    MapVisUpdate(eye.x, eye.y, eye.z, -EnvGetWaterLevel(env), &visibleRegionChanged, &waterVisible);
    // Kept in the map because the later calls of the frame depend on it: it decides whether
    // MapRenderPrepare does anything, and whether MapRenderDraw queues the shore and the water
    // surface and asks for a clear. MapUpdate must therefore run before them.
    map->renderFlags = waterVisible ? map->renderFlags | MAP_RENDER_WATER_VISIBLE
                                    : map->renderFlags & ~MAP_RENDER_WATER_VISIBLE;
    // A new camera (the map's first, or after a picture from another one)
    // shows everything until its own answer has settled.
    if (!(map->stateFlags & MAP_STATE_CAMERA_STORED))
        MapVisSetAllVisible();
    // The flag lives in the map, so each new map applies the device mode again on its first
    // update.
    if (!(map->stateFlags & MAP_STATE_MODE_APPLIED)) {
        GrDeviceApplyMode(nullptr);
        map->stateFlags |= MAP_STATE_MODE_APPLIED;
    }

    EnvLightWords sun;
    MathVec3 sunDirection;
    // The terrain and the shore get the same light words and direction, so that the ground and the
    // shoreline are lit alike.
    EnvGetCurrentLight(env, &sun);
    EnvGetLightDirection(env, &sunDirection);
    u8 lightColor[3], ambientColor[3];
    ColorBytes(sun.lightColor, lightColor);
    ColorBytes(sun.secondColor, ambientColor);
    TerrainSetLighting(map->terrain, lightColor, sun.lightIntensity, ambientColor, sun.secondIntensity, sunDirection);
    ShoreUpdate(map->shore, sunDirection, lightColor, sun.lightIntensity, ambientColor, sun.secondIntensity);

    // The terrain skips its queued work on a frame whose visible region moved.
    const u32 runTasks = ((map->stateFlags & MAP_STATE_CAMERA_STORED) && visibleRegionChanged) ? 0 : 1;
    TerrainUpdate(map->terrain, eye, target, runTasks);
    if (map->props)
        PropsUpdate((Props *)map->props, eye, target, EnvGetVisibleDistance(env));
    ZonesUpdate(map->zones, eye, target);

    // The listener: at the eye while suspended or near the target, else 360
    // units from the target towards the eye.
    MathVec3 listener = eye;
    // With the target at (0, 0, 0) and the eye at (0, -1000, 0), the direction is (0, 1, 0) and
    // the listener lands at (0, -360, 0). At a distance of 360 or less the eye is already near
    // enough and is used as it is.
    if (!map->suspended && length > LISTENER_DISTANCE) {
        const MathVec3 &dir = map->viewDirection;
        listener = {target.x - dir.x * LISTENER_DISTANCE, target.y - dir.y * LISTENER_DISTANCE,
                    target.z - dir.z * LISTENER_DISTANCE};
    }
    SoundSetListener(listener, map->viewDirection);
    SoundUpdate();

    // Any unequal component (or NaN) is a move.
    if (!SameVec(eye, map->cameraEye) || !SameVec(target, map->cameraTarget) || !SameVec(up, map->cameraUp)) {
        MapOverlayListCameraMoved((MapOverlayList *)map->overlays);
        // MapRenderPrepare and MapRenderDraw take no camera and read these fields instead. They
        // are replaced only here, after the comparison with the previous frame.
        map->cameraEye = eye;
        map->cameraTarget = target;
        map->cameraUp = up;
    }
    // Set last, because the tests above must still see whether this was the map's first camera.
    map->stateFlags |= MAP_STATE_CAMERA_STORED;
    // The visibility's developer view is rebuilt by the visibility update
    // itself while its preference is on.
}

void MapRenderPrepare(float seconds, u32 extraCount, const HGrModel *extraModels) {
    CallTraceNote("MapRenderPrepare");
    MapData *map = Current();
    CEnvironment *env = Environment(map);
    // Returns before any transform is pushed or model queued, so the caller's state is untouched
    // on this path.
    if (!(map->renderFlags & MAP_RENDER_WATER_VISIBLE) || !EnvGetWaterReflect(env))
        return;
    const u32 reflect = EnvGetWaterFlags(env);

    // The camera mirrored in the water plane.
    GrTransformPush(GR_TRANSFORM_VIEW);
    const float level = MapWaterGetLevel(Water(map));
    const MathVec3 &eye = map->cameraEye;
    const MathVec3 &target = map->cameraTarget;
    // A point and its mirror image lie equally far from the plane. With level 10 and an eye at z
    // -90 the mirrored z is 2 * 10 + 90 = 110, 100 units from the water on the other side.
    const MathVec3 mirroredEye = {eye.x, eye.y, 2 * level - eye.z};
    const MathVec3 mirroredTarget = {target.x, target.y, 2 * level - target.z};
    // World up, since z grows downwards. The stored up vector is not used, so a rolled camera does
    // not roll the reflection.
    const MathVec3 mirroredUp = {0, 0, -1.0f};
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, mirroredEye, mirroredTarget, mirroredUp);
    PushModelViewOfScreenCentre();

    // This array is shared with MapRender, which collects its main pass in it. It has to be empty
    // on entry and is cleared again below, or mirrored models would leak into the next list.
    CArray<HGrModel> &list = map->renderModels;
    if (list.Count())
        AssertFail("!map->renderModels.Count()", __FILE__, __LINE__);
    const u32 pref = MapGetPref(MAP_PREF_REFLECTIONS);
    // Preference 0 leaves only the sky added below, 1 allows the terrain, 2 also the extra models,
    // props and zones, each if its water flag is set. 3 takes them all without looking at the
    // flags.
    if (pref >= 2) {
        if (extraCount > 0 && ((reflect & WATER_REFLECT_EXTRA) || pref == 3)) {
            ASSERT(extraModels);
            ArrayAddRange(list, extraModels, extraCount);
        }
        if ((reflect & WATER_REFLECT_PROPS) || pref == 3) {
            if (map->props)
                PropsQueueModels((Props *)map->props, 1, seconds, map->frameCounter, &list, nullptr);
            ZonesQueueModels(map->zones, RENDER_MODE_REFLECTION, seconds, EnvGetWindStrength(env),
                             map->frameCounter, &list);
        }
    }
    if ((pref >= 1 && (reflect & WATER_REFLECT_TERRAIN)) || pref == 3)
        TerrainQueueModels(map->terrain, RENDER_MODE_REFLECTION, &list);

    HandOccluders(map);
    // Must come before the view is replaced for the sky, because these models are to be tested
    // against the full mirrored camera.
    if (list.Count())
        GrModelsSetFrustum(list.Count(), list.m_data);

    // The sky, seen from the mirrored eye at the origin.
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    // Only x and y of the eye are subtracted, from both points, so the view looks in the same
    // direction as the mirrored camera and heights keep their world values.
    GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, 2 * level - eye.z},
                      {target.x - eye.x, target.y - eye.y, 2 * level - target.z}, mirroredUp);
    // Marks where the sky's models begin, so the frustum of this second view is set for them
    // alone. With 40 models queued and 3 added, the call covers 3 models from index 40.
    const u32 first = list.Count();
    EnvRenderPrepare(env, eye, &list);
    if (list.Count() > first)
        GrModelsSetFrustum(list.Count() - first, list.m_data + first);

    // Drawn while the mirrored view is still pushed; the list can be emptied only afterwards.
    MapWaterRenderReflection(Water(map), list.Count(), list.m_data);
    ArrayClear(list);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

void MapRenderDraw(float seconds, CArray<HGrModel> *models, CArray<HGrModel> *second, u32 *clear, u32 *clearColor) {
    CallTraceNote("MapRenderDraw");
    if (!models)
        AssertFail("models", __FILE__, __LINE__);
    if (!(!clear || clearColor))
        AssertFail("!clear || clearColor", __FILE__, __LINE__);
    MapData *map = Current();
    CEnvironment *env = Environment(map);
    const bool visDebug = MapGetPref(MAP_PREF_VIS_DEBUG) == 1;

    if (map->props)
        PropsQueueModels((Props *)map->props, 0, seconds, map->frameCounter, models, second);
    ZonesQueueModels(map->zones, RENDER_MODE_MAIN, seconds, EnvGetWindStrength(env), map->frameCounter, models);
    if (map->renderFlags & MAP_RENDER_OVERLAYS)
        MapOverlayListQueueModels((MapOverlayList *)map->overlays, map, seconds, models);
    TerrainQueueModels(map->terrain, RENDER_MODE_MAIN, models);
    if (map->renderFlags & MAP_RENDER_WATER_VISIBLE)
        ShoreQueueModels(map->shore, models);
    if (visDebug)
        MapVisDebugQueueModels(models);
    PathQueueDebugModels(map->path, models);
    OccludersQueueDebugModels((OccluderSet *)map->occluders, models);
    // Needed here as well, because MapRenderPrepare returns before handing them over when no water
    // is reflected.
    HandOccluders(map);
    // Covers the whole array, including models the caller had put into `models` before this call.
    if (models->Count())
        GrModelsSetFrustum(models->Count(), models->m_data);
    if (second && second->Count())
        GrModelsSetFrustum(second->Count(), second->m_data);

    // The sky and the water surface, drawn around the eye: the view's
    // translation would cost their far vertices their precision.
    const MathVec3 &eye = map->cameraEye;
    const MathVec3 &target = map->cameraTarget;
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    // The height of the eye and the target is kept, so only the horizontal offset is removed and
    // the water surface stays at its own level.
    GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, eye.z}, {target.x - eye.x, target.y - eye.y, target.z},
                      map->cameraUp);
    const u32 first = models->Count();
    EnvRenderPrepare(env, eye, models);
    if (map->renderFlags & MAP_RENDER_WATER_VISIBLE)
        MapWaterQueueModels(Water(map), models);
    // Only the models added since `first` get this view's frustum and the light zone. Zone 0 is
    // selected again at once, so that zone 2 does not stay in force for what follows.
    if (models->Count() > first) {
        const u32 count = models->Count() - first;
        GrModelsSetFrustum(count, models->m_data + first);
        EnvSelectLightZone(env, 2);
        GrModelsUseGlobalLightZone(count, models->m_data + first);
        EnvSelectLightZone(env, 0);
    }
    GrTransformPop(GR_TRANSFORM_VIEW, 1);

    // Where water may show, the sky does not cover the picture: the fog's
    // colour fills what nothing draws.
    if (clear) {
        *clear = 0;
        // `*clearColor` is written only together with a clear of 1; otherwise the caller's value
        // stays as it was.
        if (map->renderFlags & MAP_RENDER_WATER_VISIBLE) {
            EnvColor fog;
            EnvGetFogColor(env, &fog);
            *clear = 1;
            *clearColor = 0xFF000000 | EnvColorWord(fog);
        }
    }
}

void MapRender(const MathVec3 &eye, const MathVec3 &target, const MathVec3 &up, HGrTexture renderTarget) {
    CallTraceNote("MapRender");
    MapData *map = Current();
    const MathVec3 savedEye = map->cameraEye;
    const MathVec3 savedTarget = map->cameraTarget;
    const MathVec3 savedUp = map->cameraUp;
    // Makes MapUpdate treat the picture's camera as a new one: everything is visible and the
    // terrain tasks run, instead of relying on visibility worked out for the frame's camera.
    map->stateFlags &= ~MAP_STATE_CAMERA_STORED;
    if (map->renderModels.Count())
        AssertFail("!map->renderModels.Count()", __FILE__, __LINE__);

    MathVec3 direction;
    // Zero seconds here and in the passes below, so taking a picture does not advance time.
    MapUpdate(0, eye, target, up, &direction);
    // Switched on only while the two passes collect their models, and off again before anything is
    // drawn to the target.
    ModelSuppressImpostors(1);
    ModelSuppressEffects(1);
    MapRenderPrepare(0, 0, nullptr);
    // Comes after MapRenderPrepare, which may have given the model system the mirrored view; the
    // main pass needs the real camera.
    ModelPushView(eye.x, eye.y, eye.z, direction.x, direction.y, direction.z);
    // Overlays are left out of the picture. The flags are saved after MapUpdate, so what is put
    // back includes the water visibility found for this camera.
    const u32 renderFlags = map->renderFlags;
    map->renderFlags &= ~MAP_RENDER_OVERLAYS;
    u32 clear = 0;
    u32 color = 0;
    MapRenderDraw(0, &map->renderModels, nullptr, &clear, &color);
    map->renderFlags = renderFlags;
    ModelSuppressImpostors(0);
    ModelSuppressEffects(0);

    // A texture target is cleared whatever `clear` says, with colour 0 when no water is visible.
    // Only the post-processing path looks at `clear`.
    if (renderTarget) {
        GrDeviceSetRenderTarget(nullptr, renderTarget, true);
        GrDeviceClear(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &color);
        GrDeviceDrawModels(nullptr, map->renderModels.Count(), map->renderModels.m_data, 0);
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, nullptr, true);
    } else {
        PostProcRender(&map->renderModels, nullptr, clear, &color);
    }

    map->cameraEye = savedEye;
    map->cameraTarget = savedTarget;
    map->cameraUp = savedUp;
    map->stateFlags &= ~MAP_STATE_CAMERA_STORED;
    // Emptied because the next MapRenderPrepare or MapRender asserts that the list holds nothing.
    ArrayClear(map->renderModels);
    // Recomputes what the temporary camera left behind, such as the view direction, the visibility
    // and the sound listener. The stored flag was cleared above, so the frame's camera also starts
    // again with everything visible.
    MapUpdate(0, savedEye, savedTarget, savedUp, &direction);
}
