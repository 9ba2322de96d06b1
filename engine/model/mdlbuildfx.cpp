// The effect parts of an instance's renderer model: particle clouds and
// their emitters, cloths, lightnings and streaks, made from the geometry's
// records in that order after the submodels, and the emitters that draw
// their particles from a parent model's surface.
//
// The loader has already refused the records the renderer would refuse
// (lifetimes, segment counts, periods, material indices); a creation that
// fails all the same makes the instance unbuilt rather than stopping the
// program.
#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "engine/gr/grcloth.h"
#include "engine/gr/grcloud.h"
#include "engine/gr/grlightning.h"
#include "engine/gr/grstreak.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlint.h"
#include "engine/model/mdlmtls.h"

namespace {

constexpr u32 TRACK_HEADER_BYTES = 8; // u32 hash, u32 key count
// Seconds per model tick, for the renderer's ramps.
constexpr float SECONDS_PER_TICK = 0.00001f;

// Goes through memcpy because record fields may sit at unaligned addresses, where a cast and
// dereference would be undefined. The caller must have sizeof(T) readable bytes at p.
template <class T> T Get(const u8 *p) {
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

MathVec3 GetVec(const u8 *p) { return {Get<float>(p), Get<float>(p + 4), Get<float>(p + 8)}; }

// Fills an array sized for it from unaligned bytes.
template <class T> void CopyOut(CArray<T> &array, const u8 *bytes) {
    // An empty array may have a null m_data, which memcpy must not be given even for zero bytes.
    // The source must hold as many elements as the array was sized for.
    if (array.m_count)
        memcpy(array.m_data, bytes, sizeof(T) * array.m_count);
}

// Takes the two floats in stored order, without sorting them.
GrCloudMinMax GetRange(const u8 *p) { return {Get<float>(p), Get<float>(p + 4)}; }

// The 0-based record of a track list with the hash, or -1.
i32 FindTrack(const ModelRecords &tracks, u32 hash) {
    // A linear scan over the first word of each record, so with duplicate hashes the lowest index
    // wins.
    for (u32 i = 0; i < Count(tracks); ++i)
        if (Get<u32>(ModelRecordAt(tracks, i)) == hash)
            return (i32)i;
    return -1;
}

// Renderer emitter shapes by the shape number of the file; numbers beyond
// the table are spheres.
u32 EmitterShape(u32 shape) {
    // The position in the table is the file's shape number: 0 gives a ring, 4 a rectangle, and 5
    // or more falls through to the sphere. Reordering the entries would change what existing files
    // mean.
    static const u32 shapes[] = {GR_CLOUD_EMITTER_RING, GR_CLOUD_EMITTER_LINE, GR_CLOUD_EMITTER_MODEL,
                                 GR_CLOUD_EMITTER_SPHERE, GR_CLOUD_EMITTER_RECT};
    return shape < sizeof(shapes) / sizeof(shapes[0]) ? shapes[shape] : GR_CLOUD_EMITTER_SPHERE;
}

// The colour keys of an animated material (one with a colour track of the
// skeleton), times in seconds, colours ARGB; false for any other material.
bool MaterialColorKeys(const CModel *model, u32 material, CArray<float> *times, CArray<u32> *colors) {
    const CModelGeom *g = model->m_geom;
    u32 track = 0;
    // Material numbers run through the geometry's own materials first and then through the binary
    // colour tracks. With m_mtlCount 3, material 4 reads m_binaryColorTracks[1]. The subtraction
    // cannot wrap, since smaller numbers took the first branch.
    if (material < g->m_mtlCount)
        track = g->m_mtls[material].resolved;
    else if (material - g->m_mtlCount < g->m_binaryColorTracks.m_count)
        track = g->m_binaryColorTracks[material - g->m_mtlCount];
    const ModelRecords &tracks = model->m_skel->m_colorTracks;
    // Track numbers are 1-based and 0 means no track, so a number equal to the count is still
    // valid and the record read is track - 1.
    if (!track || track > Count(tracks))
        return false;
    // {u32 hash, u32 key count n, n times, n colours (blue, green, red, alpha)}
    const u8 *r = ModelRecordAt(tracks, track - 1);
    const u32 keys = Get<u32>(r + 4);
    // All times come before all colours. With 3 keys the times lie at bytes 8, 12 and 16 and the
    // colours at 20, 24 and 28. Keys are appended, so the caller must pass empty arrays.
    for (u32 k = 0; k < keys; ++k) {
        // Ticks are signed integers in the file; 50000 becomes 0.5 seconds.
        ArrayAdd(*times, (float)Get<i32>(r + TRACK_HEADER_BYTES + 4 * k) * SECONDS_PER_TICK);
        ArrayAdd(*colors, Get<u32>(r + TRACK_HEADER_BYTES + 4 * (keys + k)));
    }
    // A track without keys counts as not animated, which keeps callers from setting an empty ramp.
    return keys != 0;
}

// Kinds 0 to 2 pass through unchanged; larger ones become kind 0.
u32 LightningKind(u32 kind) { return kind <= 2 ? kind : 0; }

void LogPart(const CModel *model, const char *what) {
    char16_t printable[MODEL_FILE_NAME_CHARS];
    ModelPrintableName(model->m_geom->m_fileName, printable, MODEL_FILE_NAME_CHARS);
    LogMsg(2, "Model %S: %s refused by the renderer", printable, what);
}

// A negative bone selects the index just past the geometry's own transforms: with 12 transforms,
// -1 gives 12. BuildLightnings passes that same index for its lightnings.
u32 TransformOf(const CModelGeom *geom, i32 bone) { return bone < 0 ? geom->m_transformCount : (u32)bone; }

// Creates the clouds with their ramps, obstacles and flipbooks, then adds the emitters in a second
// pass. On failure the clouds made so far stay in m_clouds, where IModelReleaseEffectParts finds
// them.
bool BuildClouds(CModel *model) {
    const CModelGeom *g = model->m_geom;
    // One block holds five arrays back to back: clouds, emitters, obstacle planes, one float per
    // obstacle and one u32 kind per obstacle. Each start is derived from the counts before it, and
    // the size_t casts keep the products from wrapping in 32 bits.
    const u8 *emitters = g->m_sClouds.m_data + (size_t)g->m_cloudCount * MDL_CLOUD_BYTES;
    const u8 *obstacles = emitters + (size_t)g->m_emitterCount * MDL_EMITTER_BYTES;
    const u8 *drags = obstacles + (size_t)g->m_obstacleCount * MDL_OBSTACLE_BYTES;
    const u8 *kinds = drags + (size_t)g->m_obstacleCount * 4;
    u32 firstObstacle = 0;
    for (u32 i = 0; i < g->m_cloudCount; ++i) {
        const u8 *c = g->m_sClouds.m_data + (size_t)i * MDL_CLOUD_BYTES;
        HGrCloud cloud = GrCloudCreate(
            TransformOf(g, Get<i32>(c + MDL_CLOUD_OFS_BONE)), Get<float>(c + MDL_CLOUD_OFS_SCALE),
            GetVec(c + MDL_CLOUD_OFS_FORCE), GetVec(c + MDL_CLOUD_OFS_ACCELERATION), Get<float>(c + MDL_CLOUD_OFS_DRAG),
            GetRange(c + MDL_CLOUD_OFS_LIFETIME), 0, nullptr, Get<u32>(c + MDL_CLOUD_OFS_FLAGS));
        if (!cloud) {
            LogPart(model, "particle cloud");
            return false;
        }
        // Stored at once, so the handle is owned by the model before anything else happens. The
        // index in m_clouds must equal the record number, because emitters and the material list
        // look clouds up that way.
        ArrayAdd(model->m_clouds, CModel::Cloud{1, cloud});
        // Hash 0 means the cloud has no scale animation. A hash that is not found is only logged,
        // and the cloud keeps its created scale.
        if (const u32 hash = Get<u32>(c + MDL_CLOUD_OFS_SCALE_ANIM)) {
            const i32 track = FindTrack(model->m_skel->m_scaleAnims, hash);
            if (track < 0) {
                char16_t printable[MODEL_FILE_NAME_CHARS];
                ModelPrintableName(g->m_fileName, printable, MODEL_FILE_NAME_CHARS);
                LogMsg(2, "%S: missing cloud scale anim", printable);
            } else if (const u8 *r = ModelRecordAt(model->m_skel->m_scaleAnims, (u32)track); Get<u32>(r + 4)) {
                // An animation without keys leaves the scale alone.
                const u32 keys = Get<u32>(r + 4);
                CArray<float> times, scales;
                for (u32 k = 0; k < keys; ++k) {
                    ArrayAdd(times, (float)Get<i32>(r + TRACK_HEADER_BYTES + 4 * k) * SECONDS_PER_TICK);
                    ArrayAdd(scales, Get<float>(r + TRACK_HEADER_BYTES + 4 * (keys + k)));
                }
                GrCloudSetScaleRamp(cloud, keys, times.m_data, scales.m_data);
            }
        }
        const u32 obstacleCount = Get<u32>(c + MDL_CLOUD_OFS_OBSTACLES);
        // The sum is made in 64 bits because a huge count could wrap a 32-bit sum back under the
        // limit. A cloud whose run would pass the end of the array gets no obstacles.
        if (obstacleCount && (u64)firstObstacle + obstacleCount <= g->m_obstacleCount) {
            CArray<MathPlane> planes;
            CArray<u32> types;
            CArray<float> factors;
            // Plane, factor and kind live in three separate arrays that share the index o; a plane
            // is four floats.
            for (u32 o = firstObstacle; o < firstObstacle + obstacleCount; ++o) {
                const u8 *p = obstacles + (size_t)o * MDL_OBSTACLE_BYTES;
                ArrayAdd(planes, MathPlane{Get<float>(p), Get<float>(p + 4), Get<float>(p + 8), Get<float>(p + 12)});
                ArrayAdd(factors, Get<float>(drags + 4 * o));
                ArrayAdd(types, Get<u32>(kinds + 4 * o));
            }
            GrCloudSetObstacles(cloud, obstacleCount, planes.m_data, types.m_data, factors.m_data);
        }
        // Records hold only a count, so each cloud's run starts where the previous one ended.
        // Counts of 2, 0 and 3 give starts of 0, 2 and 2.
        firstObstacle += obstacleCount;
        const u8 *cells = c + MDL_CLOUD_OFS_FLIPBOOK_CELLS;
        // A zero first cell byte means the cloud has no flipbook.
        if (cells[0])
            GrCloudSetFlipbook(cloud, cells[0], cells[1], cells[2], cells[3],
                               Get<float>(c + MDL_CLOUD_OFS_FLIPBOOK_FPS));
        // After the scale ramp, which would otherwise resize the colours.
        CArray<float> times;
        CArray<u32> colors;
        if (MaterialColorKeys(model, Get<u32>(c + MDL_CLOUD_OFS_MATERIAL), &times, &colors))
            GrCloudSetColorRamp(cloud, times.m_count, times.m_data, colors.m_data);
    }
    // Sized only after all clouds exist, with one id per emitter record. IModelAttachEmitters
    // compares this length with the record count before it uses the ids.
    ArraySetCountExact(model->m_emitterIds, g->m_emitterCount);
    for (u32 e = 0; e < g->m_emitterCount; ++e) {
        const u8 *r = emitters + (size_t)e * MDL_EMITTER_BYTES;
        HGrCloud cloud = model->m_clouds[g->m_emitterCloud[e]].cloud;
        // A refused emitter is logged by the renderer; the cloud stays.
        model->m_emitterIds[e] = GrCloudAddEmitter(
            cloud, EmitterShape(Get<u32>(r + MDL_EMITTER_OFS_SHAPE)), Get<float>(r + MDL_EMITTER_OFS_PERIOD),
            GetRange(r + MDL_EMITTER_OFS_SIZE), GetVec(r + MDL_EMITTER_OFS_VELOCITY),
            GetRange(r + MDL_EMITTER_OFS_INHERIT), GetRange(r + MDL_EMITTER_OFS_OUTWARD),
            GetRange(r + MDL_EMITTER_OFS_RANDOM), GetRange(r + MDL_EMITTER_OFS_MASS));
    }
    return true;
}

// Unpacks each variable-length record, creates the cloth from aligned copies, then adds
// constraints, colliders and soft lock weights to it. It stops at the first refused cloth and
// leaves the earlier ones in m_iCloths.
bool BuildCloths(CModel *model) {
    const CModelGeom *g = model->m_geom;
    for (u32 i = 0; i < Count(g->m_cloths); ++i) {
        const u8 *h = ModelRecordAt(g->m_cloths, i);
        const u32 groups = Get<u32>(h + MDL_CLOTH_OFS_GROUPS), transforms = Get<u32>(h + MDL_CLOTH_OFS_TRANSFORMS);
        const u32 flags = h[MDL_CLOTH_OFS_FLAGS], sets = h[MDL_CLOTH_OFS_TEX_SETS];
        const u32 v = Get<u16>(h + MDL_CLOTH_OFS_VERTICES), n = Get<u32>(h + MDL_CLOTH_OFS_INDICES);
        const u32 locked = Get<u32>(h + MDL_CLOTH_OFS_LOCKED), anchors = Get<u32>(h + MDL_CLOTH_OFS_ANCHORS);
        const u32 weights = Get<u16>(h + MDL_CLOTH_OFS_WEIGHTS);
        const u32 c0 = Get<u16>(h + MDL_CLOTH_OFS_CONSTRAINTS), c1 = Get<u16>(h + MDL_CLOTH_OFS_CONSTRAINTS_REDUCED);
        // The arrays follow the header without padding, so each pointer depends on every size
        // before it. With 2 groups, 3 transforms, 2 locked vertices, no soft locks, 4 vertices and
        // 1 texture set, the transforms start at p + 8, the per-vertex words at 20, the vertices
        // at 28 and the indices at 108.
        const u8 *p = h + MDL_CLOTH_HEADER_BYTES;
        const u8 *groupCounts = p;
        const u8 *transformList = groupCounts + 4 * groups;
        const u8 *perVertex = transformList + 4 * transforms;
        // With soft locks there is one word for every vertex, otherwise one for each locked
        // vertex. The size of perVertexCopy below must follow the same choice.
        const u8 *vertices = perVertex + 4 * ((flags & MDL_CLOTH_SOFT_LOCKS) ? v : locked);
        // A vertex is three floats plus two per texture set, so one set makes 20 bytes. This must
        // agree with the 3 + 2 * sets floats given to vertexCopy.
        const u8 *indices = vertices + (size_t)v * (12 + 8 * sets);
        const u8 *anchorRecords = indices + 2 * n;
        const u8 *weightList = anchorRecords + (size_t)MDL_CLOTH_ANCHOR_BYTES * anchors;
        const u8 *pairs0 = weightList + 4 * weights;
        // A constraint takes 8 bytes, but split in two blocks: first all the u16 index pairs, then
        // 4 bytes for each constraint. With c0 = 10 the pairs fill bytes 0 to 39, the second block
        // 40 to 79, and pairs1 starts at 80.
        const u8 *pairs1 = pairs0 + 8 * c0;
        // The arrays are unaligned inside the record: copies for the renderer.
        CArray<float> vertexCopy;
        CArray<u16> indexCopy;
        CArray<u32> groupCopy, transformCopy, perVertexCopy;
        ArraySetCountExact(vertexCopy, v * (3 + 2 * sets));
        ArraySetCountExact(indexCopy, n);
        ArraySetCountExact(groupCopy, groups);
        ArraySetCountExact(transformCopy, transforms);
        ArraySetCountExact(perVertexCopy, (flags & MDL_CLOTH_SOFT_LOCKS) ? v : locked);
        CopyOut(vertexCopy, vertices);
        CopyOut(indexCopy, indices);
        CopyOut(groupCopy, groupCounts);
        CopyOut(transformCopy, transformList);
        CopyOut(perVertexCopy, perVertex);
        // The file's flag bits are translated one by one, not passed on. Normalizing depends on
        // the device instead: it is requested when the hardware raster capability is absent.
        u32 clothFlags = 0;
        if (!(ModelMtlDeviceCaps() & MODEL_CAPS_HARDWARE_RASTER))
            clothFlags |= GR_CLOTH_NORMALIZE_NORMALS;
        if (flags & MDL_CLOTH_DOUBLE_SIDED)
            clothFlags |= GR_CLOTH_DOUBLE_SIDED;
        if (flags & MDL_CLOTH_SOFT_LOCKS)
            clothFlags |= GR_CLOTH_SOFT_LOCK;
        // The locked count is passed as stored even with soft locks, when perVertexCopy holds v
        // entries instead.
        HGrCloth cloth = GrClothCreate(sets, v, vertexCopy.m_data, n, indexCopy.m_data, locked, perVertexCopy.m_data,
                                       groups, groupCopy.m_data, transforms, transformCopy.m_data, clothFlags);
        if (!cloth) {
            LogPart(model, "cloth");
            return false;
        }
        ArrayAdd(model->m_iCloths, cloth);
        CArray<u16> pairs;
        if (c0) {
            ArraySetCountExact(pairs, 2 * c0);
            CopyOut(pairs, pairs0);
            // Only the pairs are copied for alignment; the second block is handed over in place as
            // bytes.
            GrClothSetConstraints(cloth, 0, c0, pairs.m_data, pairs0 + 4 * c0);
        }
        // The reduced set goes to slot 1 unless the record's flag forbids it. It is the last array
        // in the record, so skipping it shifts nothing else.
        if (c1 && !(flags & MDL_CLOTH_NO_REDUCED)) {
            ArraySetCountExact(pairs, 2 * c1);
            CopyOut(pairs, pairs1);
            GrClothSetConstraints(cloth, 1, c1, pairs.m_data, pairs1 + 4 * c1);
        }
        for (u32 a = 0; a < anchors; ++a) {
            const u8 *r = anchorRecords + (size_t)MDL_CLOTH_ANCHOR_BYTES * a;
            const u32 type = Get<u32>(r);
            // An unknown collider type drops only that anchor. The record address is computed from
            // a, so the following anchors are still read correctly.
            if (type >= GR_CLOTH_COLLIDER_TYPES)
                continue;
            const float centre[3] = {Get<float>(r + 8), Get<float>(r + 12), Get<float>(r + 16)};
            const float axis[3] = {Get<float>(r + 20), Get<float>(r + 24), Get<float>(r + 28)};
            GrClothAddCollider(cloth, type, Get<u32>(r + 4), centre, axis, Get<float>(r + 32));
        }
        // Weights matter only with soft locks, yet their bytes are counted in the layout either
        // way, since pairs0 starts after them.
        if ((flags & MDL_CLOTH_SOFT_LOCKS) && weights) {
            CArray<float> weightCopy;
            ArraySetCountExact(weightCopy, weights);
            CopyOut(weightCopy, weightList);
            GrClothSetSoftLock(cloth, weights, weightCopy.m_data);
        }
    }
    return true;
}

bool BuildLightnings(CModel *model) {
    const CModelGeom *g = model->m_geom;
    // All lightnings share one source array and one target array, placed after the lightning
    // records. Both pointers are cursors that are never reset: if the first lightning has 2
    // sources, the second starts reading at source 2.
    const u8 *source = g->m_lightnings.m_data + (size_t)g->m_lightningCount * MDL_LIGHTNING_BYTES;
    const u8 *target = source + (size_t)g->m_lightningSources * MDL_LIGHTNING_SOURCE_BYTES;
    for (u32 i = 0; i < g->m_lightningCount; ++i) {
        const u8 *r = g->m_lightnings.m_data + (size_t)i * MDL_LIGHTNING_BYTES;
        const float lifetime[2] = {Get<float>(r + MDL_LIGHTNING_OFS_LIFETIME),
                                   Get<float>(r + MDL_LIGHTNING_OFS_LIFETIME + 4)};
        // Only bit 0x4 of the record's flags reaches the renderer.
        HGrLightning lightning =
            GrLightningCreate(g->m_transformCount, lifetime, Get<float>(r + MDL_LIGHTNING_OFS_FREQUENCY),
                              Get<u32>(r + MDL_LIGHTNING_OFS_SEGMENTS), Get<float>(r + MDL_LIGHTNING_OFS_SCROLL),
                              Get<float>(r + MDL_LIGHTNING_OFS_TEXTURE_LENGTH), Get<float>(r + MDL_LIGHTNING_OFS_WIDTH),
                              Get<float>(r + MDL_LIGHTNING_OFS_AMPLITUDE), Get<u32>(r + MDL_LIGHTNING_OFS_FLAGS) & 0x4);
        if (!lightning) {
            LogPart(model, "lightning");
            return false;
        }
        ArrayAdd(model->m_lightnings, lightning);
        // Must step over exactly the record's own sources, or later lightnings would read their
        // neighbours' data. Sources are added at x = -100 and targets at x = 100, so the ends
        // start 200 apart.
        for (u32 s = Get<u32>(r + MDL_LIGHTNING_OFS_SOURCES); s; --s, source += MDL_LIGHTNING_SOURCE_BYTES) {
            const float size[2] = {Get<float>(source + MDL_LIGHTNING_SOURCE_OFS_SIZE),
                                   Get<float>(source + MDL_LIGHTNING_SOURCE_OFS_SIZE + 4)};
            GrLightningAddSource(lightning, LightningKind(Get<u32>(source + MDL_LIGHTNING_SOURCE_OFS_KIND)),
                                 Get<float>(source + MDL_LIGHTNING_SOURCE_OFS_PERIOD), size, {-100.0f, 0, 0},
                                 Get<u32>(source + MDL_LIGHTNING_SOURCE_OFS_TARGET_MASK));
        }
        for (u32 t = Get<u32>(r + MDL_LIGHTNING_OFS_TARGETS); t; --t, target += MDL_LIGHTNING_TARGET_BYTES) {
            const float size[2] = {Get<float>(target + MDL_LIGHTNING_TARGET_OFS_SIZE),
                                   Get<float>(target + MDL_LIGHTNING_TARGET_OFS_SIZE + 4)};
            GrLightningAddTarget(lightning, LightningKind(Get<u32>(target + MDL_LIGHTNING_TARGET_OFS_KIND)), size,
                                 {100.0f, 0, 0});
        }
        CArray<float> times;
        CArray<u32> colors;
        if (MaterialColorKeys(model, Get<u32>(r + MDL_LIGHTNING_OFS_MATERIAL), &times, &colors))
            GrLightningSetColorRamp(lightning, times.m_count, times.m_data, colors.m_data);
    }
    return true;
}

// Has no failure result, unlike the other builders: a null streak goes to AssertFail. It makes all
// streaks first, because the emitter records refer to them by index.
void BuildStreaks(CModel *model) {
    const CModelGeom *g = model->m_geom;
    // Must start empty, since the emitter loop uses record numbers directly as indices into
    // m_streaks.
    if (model->m_streaks.m_count)
        AssertFail("iStreaks&&!*iStreaks", __FILE__, __LINE__);
    for (u32 i = 0; i < g->m_streakCount; ++i) {
        const u8 *r = g->m_streaks.m_data + (size_t)i * MDL_STREAK_BYTES;
        HGrStreak streak = GrStreakCreate(TransformOf(g, Get<i32>(r + MDL_STREAK_OFS_TRANSFORM)));
        if (!streak)
            AssertFail("grStreaks[i]", __FILE__, __LINE__);
        ArrayAdd(model->m_streaks, streak);
    }
    // Each emitter owns a group of MODEL_STREAK_WORDS words, all cleared here. Only the first word
    // of a group is filled in below.
    ArraySetCountExact(model->m_streakWords, MODEL_STREAK_WORDS * g->m_streakEmitterCount);
    MemZero(model->m_streakWords.m_data, 4 * model->m_streakWords.m_count);
    const u8 *defs = g->m_streaks.m_data + (size_t)g->m_streakCount * MDL_STREAK_BYTES;
    for (u32 e = 0; e < g->m_streakEmitterCount; ++e) {
        const u8 *d = defs + (size_t)e * MDL_STREAK_EMITTER_BYTES;
        // Only the low three flag bits are passed on.
        GrStreakAddEmitter(model->m_streaks[Get<u32>(d + MDL_STREAK_EMITTER_OFS_STREAK)],
                           Get<float>(d + MDL_STREAK_EMITTER_OFS_LIFE), Get<float>(d + MDL_STREAK_EMITTER_OFS_PERIOD),
                           Get<float>(d + MDL_STREAK_EMITTER_OFS_TEXTURE_SCALE),
                           Get<u32>(d + MDL_STREAK_EMITTER_OFS_FLAGS) & 0x7);
        const u32 hash = Get<u32>(d + MDL_STREAK_EMITTER_OFS_COLOR_TRACK);
        const i32 track = hash ? FindTrack(model->m_skel->m_colorTracks, hash) : -1;
        // Stored 1-based, so 0 covers both no hash and a hash not found: a track found at index 4
        // is stored as 5, and -1 becomes 0.
        model->m_streakWords[MODEL_STREAK_WORDS * e] = (u32)(track + 1);
    }
}

} // namespace

// Builds all parts, then appends each handle and its material number to two lists that stay
// parallel. A false result leaves both lists untouched, but parts already made remain in the model
// until IModelReleaseEffectParts is called.
bool IModelBuildEffectParts(CModel *model, CArray<const void *> *components, CArray<u32> *materials) {
    const CModelGeom *g = model->m_geom;
    if (model->m_iCloths.m_count)
        AssertFail("!m_iCloths", __FILE__, __LINE__);
    if (!BuildClouds(model) || !BuildCloths(model) || !BuildLightnings(model))
        return false;
    BuildStreaks(model);
    // The lists are filled in the order clouds, cloths, lightnings, streaks. Index i serves both
    // the handle and its record, which holds because every builder adds one handle per record.
    for (u32 i = 0; i < model->m_clouds.m_count; ++i) {
        ArrayAdd(*components, (const void *)model->m_clouds[i].cloud);
        ArrayAdd(*materials, Get<u32>(g->m_sClouds.m_data + (size_t)i * MDL_CLOUD_BYTES + MDL_CLOUD_OFS_MATERIAL));
    }
    // Cloth records vary in length, so they are found through ModelRecordAt and not by a fixed
    // stride.
    for (u32 i = 0; i < model->m_iCloths.m_count; ++i) {
        ArrayAdd(*components, (const void *)model->m_iCloths[i]);
        ArrayAdd(*materials, Get<u32>(ModelRecordAt(g->m_cloths, i) + MDL_CLOTH_OFS_MATERIAL));
    }
    for (u32 i = 0; i < model->m_lightnings.m_count; ++i) {
        ArrayAdd(*components, (const void *)model->m_lightnings[i]);
        ArrayAdd(*materials,
                 Get<u32>(g->m_lightnings.m_data + (size_t)i * MDL_LIGHTNING_BYTES + MDL_LIGHTNING_OFS_MATERIAL));
    }
    for (u32 i = 0; i < model->m_streaks.m_count; ++i) {
        ArrayAdd(*components, (const void *)model->m_streaks[i]);
        ArrayAdd(*materials, Get<u32>(g->m_streaks.m_data + (size_t)i * MDL_STREAK_BYTES + MDL_STREAK_OFS_MATERIAL));
    }
    return true;
}

// Also works on a partly built model, since the arrays hold only handles that were really created.
// Clearing them afterwards prevents a second release and meets the empty-array checks of the next
// build.
void IModelReleaseEffectParts(CModel *model) {
    for (HGrCloth cloth : model->m_iCloths)
        HandleRelease(cloth);
    for (const CModel::Cloud &cloud : model->m_clouds)
        HandleRelease(cloud.cloud);
    for (HGrLightning lightning : model->m_lightnings)
        HandleRelease(lightning);
    for (HGrStreak streak : model->m_streaks)
        HandleRelease(streak);
    ArrayClear(model->m_iCloths);
    ArrayClear(model->m_clouds);
    ArrayClear(model->m_emitterIds);
    ArrayClear(model->m_lightnings);
    ArrayClear(model->m_streaks);
    ArrayClear(model->m_streakWords);
}

// Points the child's emitters that draw from a parent at the parent's renderer model, or clears
// that link when attach is false.
void IModelAttachEmitters(CModel *parent, CModel *child, bool attach) {
    const CModelGeom *pg = parent->m_geom, *cg = child->m_geom;
    // Nothing can be done when the parent has no submodels or the child has no id for each emitter
    // record, as when its clouds were not built.
    if (!pg->m_geoCount || child->m_emitterIds.m_count != cg->m_emitterCount)
        return;
    CArray<u32> submodels;
    // Lists every submodel of the parent, 0 to m_geoCount - 1, so the whole surface is offered to
    // the emitters.
    for (u32 i = 0; i < pg->m_geoCount; ++i)
        ArrayAdd(submodels, i);
    const u8 *emitters = cg->m_sClouds.m_data + (size_t)cg->m_cloudCount * MDL_CLOUD_BYTES;
    for (u32 e = 0; e < cg->m_emitterCount; ++e) {
        // Tests the file's shape number, not the renderer's. Emitters refused at creation have no
        // usable id and are passed over.
        if (Get<u32>(emitters + (size_t)e * MDL_EMITTER_BYTES + MDL_EMITTER_OFS_SHAPE) != MODEL_EMITTER_FROM_PARENT ||
            child->m_emitterIds[e] == GR_CLOUD_NO_EMITTER)
            continue;
        GrCloudSetEmitterModel(child->m_clouds[cg->m_emitterCloud[e]].cloud, child->m_emitterIds[e],
                               attach ? parent->m_grModel : nullptr, submodels.m_count, submodels.m_data);
    }
}
