// Ground-cover drawing: the distance fade and the see-through rule of the
// plants that are models, and the clusters that draw the level-0 plants of
// a 4 x 4 block of cells as one renderer model, textured from one atlas of
// all the clustered models' textures (see zones.h).
#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grprogram.h"
#include "engine/gr/grtrans.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/zones/zones.h"
#include "engine/model/mdlcluster.h"

using namespace IZones;

namespace {

// Class c stands for blocks of 64 * 2^c texels, from 8 x 8 at class 0 to 2048 x 2048 at class 16,
// the largest atlas ZonesAtlasPack can give.
constexpr u32 ATLAS_CLASSES = 17;

constexpr float SEE_THROUGH_HEIGHT = 36.0f;
constexpr float SEE_THROUGH_OPACITY = 0.2f;

// The field order must match the position, normal and texture coordinate flags passed to
// GrGeosetCreate, since the vertices go over as raw memory.
struct PlaceholderVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

float Reach(const PlacementMap *map, u32 level) {
    return ZonesLevelVisibleRadius(map->detailFactor, level);
}

// Distance at which a plant starts to fade: the layer's own start, or the model's impostor
// distance where that is finite and farther. A start of 1000 with an impostor distance of 1500
// gives 1500; an infinite or NaN distance leaves 1000.
float FadeStart(const Placement *p) {
    const float start = p->layer->fadeStart;
    const float impostor = p->layer->impostorDistances[p->modelIndex];
    return std::isfinite(impostor) && impostor > start ? impostor : start;
}

// Measured in the ground plane alone, so the camera's height has no effect on the fades. Callers
// compare it with squared radii and take a root only inside the fade band.
float DistanceSq(const PlacementMap *map, float x, float y) {
    const float dx = x - map->camera.x, dy = y - map->camera.y;
    return dx * dx + dy * dy;
}

// A NaN fails both comparisons and comes back unchanged; the assertions at the end of
// ZonesFadeUpdate are written so that they catch it.
float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Falls in a straight line from 1 at F to 0 at R. With F = 1500 and R = 2000, a plant 1600 away
// gets 400 / 500 = 0.8. When the reach does not lie beyond the fade start the result is 0, which
// also keeps the division away from zero.
float DistanceFade(const PlacementMap *map, const Placement *p, float d2) {
    const float R = Reach(map, p->mipLevel), F = FadeStart(p);
    // MathFastSqrt replaces its argument with the root, hence the copy.
    float d = d2;
    MathFastSqrt(&d);
    return R > F ? Clamp01((R - d) / (R - F)) : 0.0f;
}

// The white quad that stands for a clustered model without cluster data.
HGrGeoset PlaceholderGeoset() {
    // An upright square of 32 units in the plane y = 0. Up is negative z here, so the base is at z
    // = 0, the top at z = -32, and v = 1 lies at the ground.
    static const PlaceholderVertex vertices[4] = {{-16, 0, 0, 0, 0, -1, 0, 1},
                                                  {-16, 0, -32, 0, 0, -1, 0, 0},
                                                  {16, 0, 0, 0, 0, -1, 1, 1},
                                                  {16, 0, -32, 0, 0, -1, 1, 0}};
    static const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
}

// Builds one mip level of white, opaque DXT3 blocks. The block counts round up, so a side of 10
// texels takes 3 blocks. The caller owns the texture; ZonesClusterSetup releases it after copying
// it into the atlas.
HGrTexture PlaceholderTexture(const u32 size[2]) {
    const u32 blocks = ((size[0] + 3) / 4) * ((size[1] + 3) / 4);
    u8 *bits = (u8 *)MEM_ALLOC(blocks * 16, 0);
    for (u32 b = 0; b < blocks; ++b) {
        u8 *block = bits + 16 * b;
        memset(block, 0xFF, 8);                 // opaque alpha
        // A DXT3 block ends with two 5:6:5 colours and sixteen 2-bit selectors. With both colours
        // white and all selectors 0, each texel picks the first colour.
        const u16 white = 0xFFFF;
        memcpy(block + 8, &white, 2);
        memcpy(block + 10, &white, 2);
        memset(block + 12, 0, 4);
    }
    const void *levels[1] = {bits};
    HGrTexture texture = GrTextureCreate(levels, GR_FORMAT_DXT3, {size[0], size[1]}, 1, 0);
    MEM_FREE(bits);
    return texture;
}

// Rounds down, and gives 0 for both 0 and 1. For the powers of two it is fed by a valid texture
// size it is exact.
u32 Log2(u32 v) {
    u32 n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

} // namespace

// Sets the opacity of a fresh plant from distance alone, with no see-through state. Generate calls
// it before handing the opacity to the model. Level 0 is refused because those plants are drawn by
// clusters, which fade as a whole in ZonesClusterFade.
void ZonesFadeInit(const PlacementMap *map, Placement *placement) {
    if (!(placement->mipLevel > 0))
        AssertFail("level > 0", __FILE__, __LINE__);
    const float d2 = DistanceSq(map, placement->position.x, placement->position.y);
    const float R = Reach(map, placement->mipLevel), F = FadeStart(placement);
    // The reach is tested first, so a plant beyond it is invisible even when the fade start lies
    // farther out than the reach.
    if (d2 >= R * R)
        placement->opacity = 0.0f;
    else if (d2 > F * F)
        placement->opacity = DistanceFade(map, placement, d2);
    else
        placement->opacity = 1.0f;
}

// Gives a plant its opacity for this frame. Beyond the fade start distance alone decides; nearer,
// plants of level 2 and up may turn see-through when they stand between the camera and its focus.
// The model is told only when the value has changed.
void ZonesFadeUpdate(ZonesData *zones, Placement *prop, float elapsed, u32 modelCount, const HGrModel *models) {
    const PlacementMap *map = &zones->map;
    if (!(prop->mipLevel > 0))
        AssertFail("level > 0", __FILE__, __LINE__);
    const float before = prop->opacity;
    const float d2 = DistanceSq(map, prop->position.x, prop->position.y);
    const float F = FadeStart(prop);
    // This branch leaves seeThroughTimer alone, so a plant that comes back inside the fade start
    // resumes with the timer it had.
    if (d2 > F * F) {
        prop->opacity = DistanceFade(map, prop, d2);
    } else if (prop->mipLevel < 2) {
        prop->opacity = 1.0f;
    } else {
        bool blocked = false;
        // Without models there is nothing to intersect, so info stays null and the plant counts as
        // not blocking.
        const ModelInfo *info =
            modelCount ? (const ModelInfo *)prop->layer->modelEntries[prop->modelIndex] : nullptr;
        if (info && !map->seeThroughOff && !info->exempt && info->height > SEE_THROUGH_HEIGHT) {
            // A cheap test in the ground plane comes first: the costlier ray tests against the
            // models run only if the line from camera to focus meets the plant's spacing circle.
            const MathCircle circle = {prop->position.x, prop->position.y, prop->layer->spacing};
            const MathVec2 origin = {map->camera.x, map->camera.y};
            const MathVec2 dir = {map->focus.x - map->camera.x, map->focus.y - map->camera.y};
            float t0 = 0, t1 = 0;
            if (MathRayCircleIntersect(circle, origin, dir, &t0, &t1)) {
                for (u32 i = 0; i < modelCount && !blocked; ++i) {
                    float hit = 0;
                    // A hit farther away than viewDistance does not hide what the camera looks at,
                    // so it does not count. The first model that blocks ends the loop.
                    blocked = GrModelIntersectRay(models[i], map->camera, map->viewDirection, 0.0f, &hit, 0) &&
                              hit <= map->viewDistance;
                }
            }
        }
        // T delays the change in both directions so that a plant does not flicker as the view line
        // brushes it. It starts at 1.5 and runs down to 0 while the plant blocks; only then does
        // the opacity drop. Once the view is free T must climb back to 0.5 before the opacity
        // rises.
        float &T = prop->seeThroughTimer;
        float &O = prop->opacity;
        if (blocked) {
            if (T == 0.0f) {
                // Falls at 2 per unit of elapsed, so going from 1.0 to 0.2 takes 0.4. An
                // overshoot, or an opacity already under the floor, is set to exactly 0.2.
                if (O > SEE_THROUGH_OPACITY)
                    O -= 2.0f * elapsed;
                if (O <= SEE_THROUGH_OPACITY)
                    O = SEE_THROUGH_OPACITY;
            } else {
                T = std::fmax(0.0f, T - elapsed);
            }
        } else if (T < 0.5f) {
            T = std::fmin(0.5f, T + elapsed);
        } else if (O < 1.0f) {
            // Recovery is twice as fast as the fall: 0.2 to 1.0 takes 0.2 units of elapsed.
            // Reaching 1 restores the full delay of 1.5 for the next time the plant blocks.
            O += 4.0f * elapsed;
            if (O >= 1.0f) {
                O = 1.0f;
                T = 1.5f;
            }
        }
    }
    // Both range checks are negated comparisons, so a NaN opacity fails them too.
    if (!(prop->opacity <= 1.0f))
        AssertFail("prop->opacity <= 1.0f", __FILE__, __LINE__);
    if (!(prop->opacity >= 0.0f))
        AssertFail("prop->opacity >= 0.0f", __FILE__, __LINE__);
    // Maps 0..1 to 0..255 with rounding; the see-through floor of 0.2 becomes 51. A plant may have
    // no model, for instance one generated while a placement sink was set.
    if (prop->opacity != before && prop->model)
        ModelSetOpacity(prop->model, (u32)std::lround(prop->opacity * 255.0f));
}

// Packs textures by repeated halving: each block of class c + 1 splits into two of class c. It
// first counts the blocks needed per class, picks the smallest atlas that holds them, splits it
// from the top down and deals the unsplit blocks to the textures. On failure it returns false with
// an atlas size of 2048 x 2048 and each place at (0, 0).
bool ZonesAtlasPack(u32 count, const u32 (*sizes)[2], u32 atlasSize[2], u32 (*places)[2]) {
    u32 blocksPer[ATLAS_CLASSES] = {};
    CArray<u32> classes(16);
    for (u32 i = 0; i < count; ++i) {
        const u32 w = sizes[i][0], h = sizes[i][1];
        // Accepted are powers of two from 8 x 8 to 512 x 512 that are square or twice as wide as
        // high, the same shapes blockSize yields. Any other size is counted as class 0.
        const bool valid = 8 <= h && h <= w && w <= 2 * h && w <= 512 && !(w & (w - 1)) && !(h & (h - 1));
        // The class follows from the area: 16 x 8 is 128 texels, so 7 - 6 = 1; 32 x 32 is 1024
        // texels, so 10 - 6 = 4.
        const u32 c = valid ? Log2(w * h) - 6 : 0;
        ArrayAdd(classes, c);
        ++blocksPer[c];
        places[i][0] = places[i][1] = 0;
    }
    u32 counts[ATLAS_CLASSES];
    memcpy(counts, blocksPer, sizeof(counts));
    // Two blocks of a class fill one of the next, and an odd one still needs a whole block. Three
    // textures of class 0 and one of class 1 give counts of 3, then 1 + 2 = 3, then 2, then 1 for
    // each class from 3 on.
    for (u32 c = 0; c + 1 < ATLAS_CLASSES; ++c)
        counts[c + 1] += (counts[c] + 1) / 2;
    if (counts[ATLAS_CLASSES - 1] >= 2) {
        LogMsg(2, "Maximum groundcover texture budget exceeded");
        atlasSize[0] = atlasSize[1] = 2048;
        return false;
    }
    u32 a = ATLAS_CLASSES - 1;
    // Walks down to the smallest class at which a single block holds everything. In the example
    // with counts 3, 3, 2, 1, ... it stops at class 3, an atlas of 32 x 16.
    if (counts[ATLAS_CLASSES - 1] == 1) {
        a = ATLAS_CLASSES - 1;
        while (a > 0 && counts[a - 1] == 1)
            --a;
    }
    // Width and height double in turn: class 3 is 32 x 16, class 4 is 32 x 32, class 5 is 64 x 32.
    auto blockSize = [](u32 c, u32 *w, u32 *h) {
        *w = 8u << ((c + 1) / 2);
        *h = 8u << (c / 2);
    };
    blockSize(a, &atlasSize[0], &atlasSize[1]);
    // Block places by level, from the atlas down; a block whose halves do
    // not exist is a leaf.
    CArray<u32> placesOf[ATLAS_CLASSES];
    CArray<u32> leaves[ATLAS_CLASSES];
    // Places are stored flat as x, y pairs, so block k sits at elements 2k and 2k + 1. The atlas
    // itself is the one block at (0, 0).
    ArrayAdd(placesOf[a], 0u);
    ArrayAdd(placesOf[a], 0u);
    for (u32 c = a; c >= 1; --c) {
        u32 w, h;
        blockSize(c, &w, &h);
        const u32 blocks = placesOf[c].Count() / 2;
        for (u32 k = 0; k < blocks; ++k) {
            const u32 x = placesOf[c][2 * k], y = placesOf[c][2 * k + 1];
            bool tookHalf = false;
            for (u32 half = 0; half < 2; ++half) {
                // Only as many halves are cut as the lower class needs. Since counts[c] includes
                // half of counts[c - 1] rounded up, the blocks left whole match the number of
                // textures of class c.
                if (2 * k + half >= counts[c - 1])
                    continue;
                tookHalf = true;
                // Blocks of an odd class are twice as wide as high and split side by side; square
                // ones of an even class split one above the other. Both cases yield exactly the
                // shape of class c - 1.
                const u32 hx = half && (c & 1) ? x + w / 2 : x;
                const u32 hy = half && !(c & 1) ? y + h / 2 : y;
                ArrayAdd(placesOf[c - 1], hx);
                ArrayAdd(placesOf[c - 1], hy);
            }
            if (!tookHalf) {
                ArrayAdd(leaves[c], x);
                ArrayAdd(leaves[c], y);
            }
        }
        if (c == 1)
            break;
    }
    for (u32 k = 0; k < placesOf[0].Count(); ++k)
        ArrayAdd(leaves[0], placesOf[0][k]);
    // The textures by descending (class, index) go to the leaves of the
    // largest class first, each class's leaves in block order.
    CArray<u32> order(16);
    for (u32 i = 0; i < count; ++i)
        ArrayAdd(order, i);
    // Insertion sort, largest key first. The key holds the class above bit 16 and the index below,
    // so indices must stay under 65536 and no two keys are equal. Classes 1, 4, 1 give the order
    // 1, 2, 0.
    for (u32 i = 1; i < count; ++i) {
        for (u32 j = i; j > 0; --j) {
            const u32 kj = classes[order[j]] << 16 | order[j], kp = classes[order[j - 1]] << 16 | order[j - 1];
            if (kj <= kp)
                break;
            const u32 t = order[j];
            order[j] = order[j - 1];
            order[j - 1] = t;
        }
    }
    u32 used[ATLAS_CLASSES] = {};
    for (u32 i : order) {
        const u32 c = classes[i];
        // used[c] counts the leaves of this class already dealt out. Without a leaf left the
        // texture keeps the place (0, 0) set at the start.
        if (2 * used[c] + 1 < leaves[c].Count()) {
            places[i][0] = leaves[c][2 * used[c]];
            places[i][1] = leaves[c][2 * used[c] + 1];
        }
        ++used[c];
    }
    return true;
}

// Builds the atlas and the table that plants refer to through clusterModel. Geosets and textures
// come from ModelGetClusterInfo, gaps are filled with placeholders, the textures are packed and
// copied, and each model gets the texture rows that map its coordinates into its part of the
// atlas.
void ZonesClusterSetup(ZonesData *zones) {
    PlacementMap *map = &zones->map;
    CArray<const char16_t *> names(16);
    ZonesDefCollectClusterNames(&zones->defs, 1, &names);
    const u32 n = names.Count();
    if (!n)
        return;
    CArray<u32> sizesFlat(16);
    ArraySetCount(sizesFlat, 2 * n);
    u32(*sizes)[2] = (u32(*)[2])sizesFlat.m_data;
    for (u32 i = 0; i < n; ++i) {
        const Model *entry = ZonesModelListFind(zones, names[i]);
        // A name absent from the model list still takes part, with the smallest block size of 8 x
        // 8.
        sizes[i][0] = entry ? entry->width : 8;
        sizes[i][1] = entry ? entry->height : 8;
    }
    CArray<HGrGeoset> geosets(16);
    CArray<u32> texIndex(16), flags(16);
    CArray<HGrTexture> textures(16);
    ArraySetCount(geosets, n);
    ArraySetCount(texIndex, n);
    ArraySetCount(flags, n);
    // Twice n leaves room for the textures ModelGetClusterInfo reports plus one placeholder for
    // each model.
    ArraySetCount(textures, 2 * n);
    for (u32 i = 0; i < n; ++i) {
        geosets[i] = nullptr;
        texIndex[i] = flags[i] = 0;
        textures[i] = textures[n + i] = nullptr;
    }
    u32 texCount = 0;
    ModelGetClusterInfo(n, names.m_data, geosets.m_data, &texCount, texIndex.m_data, textures.m_data, flags.m_data);
    for (u32 i = 0; i < n; ++i) {
        // A geoset still null after the call marks a model without cluster data. Its placeholder
        // texture is appended behind the reported ones, which raises texCount.
        if (geosets[i])
            continue;
        geosets[i] = PlaceholderGeoset();
        textures[texCount] = PlaceholderTexture(sizes[i]);
        texIndex[i] = texCount++;
        flags[i] = 0;
    }
    CArray<u32> texSizesFlat(16);
    ArraySetCount(texSizesFlat, 2 * texCount);
    u32(*texSizes)[2] = (u32(*)[2])texSizesFlat.m_data;
    // Sizes are known per model but packing works per texture. Models that share a texture write
    // the same entry, and the last one decides.
    for (u32 i = 0; i < n; ++i) {
        if (!(texIndex[i] < texCount))
            AssertFail("texIndex[index] < texCount", __FILE__, __LINE__);
        texSizes[texIndex[i]][0] = sizes[i][0];
        texSizes[texIndex[i]][1] = sizes[i][1];
    }
    CArray<u32> placesFlat(16);
    ArraySetCount(placesFlat, 2 * texCount);
    u32(*places)[2] = (u32(*)[2])placesFlat.m_data;
    u32 atlasSize[2];
    ZonesAtlasPack(texCount, texSizes, atlasSize, places);
    map->atlas = GrTextureCreateModifiable(GR_FORMAT_DXT3, {atlasSize[0], atlasSize[1]}, 0, 0x40);
    for (u32 t = 0; t < texCount; ++t) {
        // After the copy only the atlas is needed, so each source texture is released here,
        // including the placeholders and also when the atlas could not be created.
        if (map->atlas && textures[t])
            GrTextureCopy(map->atlas, {places[t][0], places[t][1]}, textures[t], 0);
        if (textures[t])
            GrTextureRelease(textures[t]);
    }
    // Entry 0 stays empty because a clusterModel of 0 means that a plant has no clustered model.
    // The table takes over the geosets, which ZonesClusterRelease gives back.
    ArraySetCount(map->clusterModels, n + 1);
    map->clusterModels[0] = {};
    for (u32 i = 0; i < n; ++i) {
        const float aw = (float)atlasSize[0], ah = (float)atlasSize[1];
        const u32 *place = places[texIndex[i]];
        // Each row is scale, cross term and offset. A 64 x 32 texture at (128, 64) in a 256 x 256
        // atlas gets u * 0.25 + 0.5 and v * 0.125 + 0.25.
        map->clusterModels[i + 1] = {geosets[i],
                                     {(float)sizes[i][0] / aw, 0.0f, (float)place[0] / aw},
                                     {0.0f, (float)sizes[i][1] / ah, (float)place[1] / ah},
                                     flags[i]};
    }
    // The model list's cluster indices number its entries; the table is
    // indexed by the order of the collected names.
    for (Model *entry : zones->modelList)
        entry->clusterIndex = 0;
    for (u32 i = 0; i < n; ++i) {
        Model *entry = ZonesModelListFind(zones, names[i]);
        if (entry)
            entry->clusterIndex = i + 1;
    }
}

// Rebuilds the model of one block from the plants now stored in its 16 cells. The old model is
// dropped first, so a block without drawable plants ends with a null model. Each plant adds a
// geoset, three placement rows and two texture rows, and the arrays must stay in step.
void ZonesClusterBuild(ZonesData *zones, const i32 block[2], Cluster *cluster) {
    PlacementMap *map = &zones->map;
    if (cluster->model) {
        GrModelRelease(cluster->model);
        cluster->model = nullptr;
    }
    float sumZ = 0;
    u32 plants = 0;
    CArray<HGrGeoset> geosets(64);
    CArray<float> rows(64 * 12);
    CArray<float> texRows(64 * 6);
    u8 flags = 0;
    for (i32 cy = block[1]; cy < block[1] + 4; ++cy) {
        for (i32 cx = block[0]; cx < block[0] + 4; ++cx) {
            const Level &l = map->levels[0];
            // The active rectangle includes its lower bounds and excludes its upper ones; a block
            // at its rim takes only the cells inside.
            if (cx < l.active[0] || cx >= l.active[2] || cy < l.active[1] || cy >= l.active[3])
                continue;
            const i32 cell[2] = {cx, cy};
            Placement *first = nullptr;
            const u32 count = ZonesMapGetCell(map, 0, cell, &first, nullptr);
            for (u32 i = 0; i < count; ++i) {
                const Placement &p = first[i];
                // Plants without a clustered model still count towards the mean height, though
                // they add no geometry.
                sumZ += p.position.z;
                ++plants;
                if (!p.clusterModel || p.clusterModel >= map->clusterModels.Count())
                    continue;
                const ClusterModel &entry = map->clusterModels[p.clusterModel];
                const MathVec3 &f = p.forward, &u = p.up;
                // The third axis, forward x up.
                const MathVec3 c = {f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
                // Three rows of a 3 x 4 matrix, each ending in the position. For forward (1, 0, 0)
                // and up (0, 0, -1) the third axis is (0, 1, 0), and a model point (a, b, c) lands
                // at (b, -a, c) plus the position.
                const float r[12] = {-c.x, c.y, -c.z, p.position.x, -f.x, f.y, -f.z, p.position.y,
                                     -u.x, u.y, -u.z, p.position.z};
                ArrayAddRange(rows, r, 12);
                ArrayAddRange(texRows, entry.row0, 3);
                ArrayAddRange(texRows, entry.row1, 3);
                ArrayAdd(geosets, entry.geoset);
                // One windy model is enough to make the whole cluster windy, because all its
                // plants share one renderer model.
                if (entry.flags & 1)
                    flags |= CLUSTER_FLAG_WINDY;
            }
        }
    }
    if (!geosets.Count() || !map->atlas)
        return;
    // A block is 4 cells of 96 units, so its middle lies 192 from its corner: block 8 gives 768 +
    // 192 = 960.
    cluster->centre[0] = (float)block[0] * 96.0f + 192.0f;
    cluster->centre[1] = (float)block[1] * 96.0f + 192.0f;
    // At least one geoset was added to get here, so plants is not zero.
    cluster->meanZ = sumZ / (float)plants;
    const i32 mapX0 = map->levels[0].mapCells[0], mapY1 = map->levels[0].mapCells[3];
    // Negated origin of the 32 x 32 cell square that holds the block, 3072 units a side. The
    // squares count from the map's low x edge: with mapX0 = -64 and block -20, 44 / 32 = 1 gives
    // cell -32 and an offset of 3072.
    cluster->lightOffset[0] = -96.0f * (float)(mapX0 + ((block[0] - mapX0) / 32) * 32);
    // In y the squares count down from the upper edge: with mapY1 = 64 and block 40, 23 / 32 = 0
    // gives cell 64 - 32 = 32 and an offset of -3072.
    cluster->lightOffset[1] = -96.0f * (float)(mapY1 - ((mapY1 - block[1] - 1) / 32 + 1) * 32);
    // The terrain's light textures are not handed to the ground cover yet:
    // every cluster takes the one-layer material over the atlas.
    cluster->flags = flags & ~CLUSTER_FLAG_MULTITEXTURED;
    const u32 texOp = 7, texFlags = 0x12;
    HGrMaterial material = GrMaterialCreate(1, &map->atlas, &texOp, &texFlags, nullptr, nullptr, 0x10080, 10);
    const u32 n = geosets.Count();
    CArray<float> x(64), y(64), z(64), t0(64), t1(64);
    // The rows were gathered plant by plant; creation takes one array for each matrix row and each
    // texture row, so they are sorted apart here.
    for (u32 i = 0; i < n; ++i) {
        ArrayAddRange(x, rows.m_data + 12 * i, 4);
        ArrayAddRange(y, rows.m_data + 12 * i + 4, 4);
        ArrayAddRange(z, rows.m_data + 12 * i + 8, 4);
        ArrayAddRange(t0, texRows.m_data + 6 * i, 3);
        ArrayAddRange(t1, texRows.m_data + 6 * i + 3, 3);
    }
    // Matches the opaque white set on the new model below. ZonesClusterFade sends a colour only
    // when the opacity differs from this value, so the two must agree.
    cluster->opacity = 255;
    cluster->model = GrModelCreateWithTransforms(n, geosets.m_data, material, (const float(*)[4])x.m_data,
                                                 (const float(*)[4])y.m_data, (const float(*)[4])z.m_data,
                                                 (const float(*)[3])t0.m_data, (const float(*)[3])t1.m_data,
                                                 (cluster->flags & CLUSTER_FLAG_WINDY) ? 0x120 : 0);
    // The local reference is given up whether or not the model could be created.
    if (material)
        GrMaterialRelease(material);
    if (!cluster->model)
        return;
    GrModelSetSubmodelColor(cluster->model, 0, 0xFFFFFFFF);
    // The placement rows already hold world positions, so the model's own world transform has to
    // be the identity. Push and pop keep the caller's transform intact.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(cluster->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetLayer(cluster->model, 8);
}

// Fades a whole cluster by the distance to its centre, over a band of 768 units.
void ZonesClusterFade(const PlacementMap *map, Cluster *cluster) {
    const u32 f = map->detailFactor;
    // The integer division rounds the radius down to whole cells before 3 more are added. A factor
    // of 1 gives (20 + 3) * 96 = 2208 with the fade starting at 1440; a factor of 2 gives (80 + 3)
    // * 96 = 7968 and 7200.
    const float R0 = (float)(((f < 2 ? 1920 * f : 3840 * f) / 96 + 3) * 96), F0 = R0 - 768.0f;
    const float d2 = DistanceSq(map, cluster->centre[0], cluster->centre[1]);
    u8 opacity = 255;
    if (d2 >= R0 * R0) {
        opacity = 0;
    } else if (d2 > F0 * F0) {
        const float d = std::sqrt(d2);
        // With the factor at 1 and the centre 1824 away, 384 of the 768 units are used up: 255 *
        // 0.5 = 127.5 rounds to 128.
        const float value = std::round(255.0f * (1.0f - (d - F0) / 768.0f));
        opacity = (u8)(value < 0.0f ? 0.0f : value);
    }
    // The colour is white with the opacity in its top byte, 0x80FFFFFF for 128. The value is
    // remembered even without a model.
    if (opacity != cluster->opacity) {
        cluster->opacity = opacity;
        if (cluster->model)
            GrModelSetSubmodelColor(cluster->model, 0, (u32)opacity << 24 | 0xFFFFFF);
    }
}

// Sets up light texture coordinates for a cluster with that layer. The offsets from
// ZonesClusterBuild move the block's 32-cell square to the origin, 1 / 3072 scales the square to
// 0..1, and the negative y scale with the shift by 1 turns v to run downwards. The cluster must
// have a model.
void ZonesClusterSetTextureTransform(Cluster *cluster) {
    if (!(cluster->flags & CLUSTER_FLAG_MULTITEXTURED))
        AssertFail("cluster->flags & CLUSTER_FLAG_MULTITEXTURED", __FILE__, __LINE__);
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {0.0f, 1.0f, 0.0f});
    GrTransformScale(GR_TRANSFORM_TEXTURE, {1.0f / 3072.0f, -1.0f / 3072.0f, 1.0f});
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {cluster->lightOffset[0], cluster->lightOffset[1], 0.0f});
    GrModelSetTextureTransform(cluster->model, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

void ZonesWindAdvance(PlacementMap *map, float elapsed, float wind) {
    // The remainder keeps the phase within one turn, so it does not lose precision as time adds
    // up. A NaN or infinite result restarts it at 0 rather than sticking for good.
    const float phase = std::fmod(map->windPhase + elapsed * wind, ZONES_TWO_PI);
    map->windPhase = std::isfinite(phase) ? phase : 0.0f;
    // 0xFFFFFFFF means the constant has not been looked up yet; afterwards the handle is reused
    // each frame.
    if (map->windConstant == 0xFFFFFFFF)
        map->windConstant = GrMaterialConstantGet("znAfs");
    const float value[4] = {16.0f, 0.2f, 0.0f, map->windPhase};
    // The phase moves on even without a device, only the upload is skipped.
    if (GrDeviceIsCreated())
        GrDeviceSetConstant(nullptr, map->windConstant, value);
}

// Gives back what ZonesClusterSetup and ZonesClusterBuild made. Pointers are cleared and the table
// emptied, so a second call finds nothing to release, and ZonesClusterBuild makes no model until
// there is an atlas again.
void ZonesClusterRelease(PlacementMap *map) {
    for (Cluster &cluster : map->clusters) {
        if (cluster.model)
            GrModelRelease(cluster.model);
        cluster.model = nullptr;
    }
    // Starts at 1 because entry 0 holds no geoset.
    for (u32 i = 1; i < map->clusterModels.Count(); ++i) {
        if (map->clusterModels[i].geoset)
            GrGeosetRelease(map->clusterModels[i].geoset);
    }
    ArrayTruncate(map->clusterModels, 0);
    if (map->atlas)
        GrTextureRelease(map->atlas);
    map->atlas = nullptr;
    // Stored plants carry indices into the table just emptied, so they are marked invalid along
    // with it.
    map->m_propsInvalid = 1;
}
