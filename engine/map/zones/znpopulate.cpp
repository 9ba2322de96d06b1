// Ground-cover population: the plants of one level cell, made from the
// layers of the zones that cover it (see zones.h). Every choice comes from a
// generator seeded by the cell, the zone and the level, so a cell always
// grows the same plants whenever and in whichever order it is generated.
#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/zones/zones.h"

using namespace IZones;

namespace {

// Slot offsets within a cell, as fractions of its size.
constexpr float SLOTS[SLOTS_PER_CHUNK][2] = {{0.6f, 0.8f}, {0.8f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.6f}, {0.2f, 0.0f}};


// The value noise of the patterns, 16 x 16 values in [0, 1), [row][column].
// The first two rows are the ground cover's fixed values; the other rows are
// this project's own choice of smooth value noise.
constexpr float NOISE[16][16] = {
    {0.0607f, 0.5044f, 0.0287f, 0.6449f, 0.9366f, 0.6452f, 0.6232f, 0.2550f, 0.4150f, 0.0197f, 0.2829f, 0.0151f, 0.8296f, 0.4967f, 0.9001f, 0.3855f},
    {0.8260f, 0.8870f, 0.5059f, 0.0007f, 0.9588f, 0.4669f, 0.3176f, 0.8010f, 0.1507f, 0.7345f, 0.3134f, 0.9681f, 0.4908f, 0.9051f, 0.4209f, 0.2831f},
    {0.9527f, 0.6990f, 0.3439f, 0.2582f, 0.4577f, 0.6099f, 0.4701f, 0.2002f, 0.1720f, 0.4968f, 0.8654f, 0.9027f, 0.6074f, 0.3402f, 0.3798f, 0.5937f},
    {0.7469f, 0.3539f, 0.1807f, 0.3494f, 0.5753f, 0.5412f, 0.3000f, 0.2065f, 0.4623f, 0.8417f, 0.9436f, 0.6669f, 0.3282f, 0.2779f, 0.4881f, 0.6131f},
    {0.3761f, 0.1265f, 0.2496f, 0.5311f, 0.6056f, 0.4129f, 0.2632f, 0.4326f, 0.7952f, 0.9543f, 0.7169f, 0.3310f, 0.1928f, 0.3812f, 0.5873f, 0.5185f},
    {0.0990f, 0.1657f, 0.4806f, 0.6587f, 0.5310f, 0.3388f, 0.4105f, 0.7297f, 0.9339f, 0.7530f, 0.3478f, 0.1301f, 0.2804f, 0.5509f, 0.5900f, 0.3815f},
    {0.1036f, 0.4279f, 0.6970f, 0.6461f, 0.4282f, 0.3985f, 0.6504f, 0.8837f, 0.7717f, 0.3762f, 0.0938f, 0.1930f, 0.5067f, 0.6514f, 0.4997f, 0.3224f},
    {0.3774f, 0.7185f, 0.7503f, 0.5255f, 0.3978f, 0.5634f, 0.8069f, 0.7707f, 0.4133f, 0.0859f, 0.1254f, 0.4582f, 0.6987f, 0.6174f, 0.4050f, 0.4097f},
    {0.7222f, 0.8365f, 0.6237f, 0.4089f, 0.4752f, 0.7088f, 0.7492f, 0.4552f, 0.1065f, 0.0826f, 0.4097f, 0.7289f, 0.7264f, 0.4971f, 0.4003f, 0.5937f},
    {0.8988f, 0.7160f, 0.4309f, 0.3920f, 0.5962f, 0.7079f, 0.4980f, 0.1536f, 0.0682f, 0.3653f, 0.7406f, 0.8192f, 0.5924f, 0.4024f, 0.5015f, 0.7353f},
    {0.7954f, 0.4619f, 0.3197f, 0.4768f, 0.6492f, 0.5379f, 0.2235f, 0.0835f, 0.3293f, 0.7339f, 0.8896f, 0.6841f, 0.4159f, 0.4123f, 0.6264f, 0.7104f},
    {0.4992f, 0.2629f, 0.3588f, 0.5767f, 0.5712f, 0.3107f, 0.1278f, 0.3052f, 0.7101f, 0.9327f, 0.7655f, 0.4396f, 0.3323f, 0.5084f, 0.6604f, 0.5145f},
    {0.2253f, 0.2505f, 0.4953f, 0.5951f, 0.4089f, 0.1984f, 0.2957f, 0.6720f, 0.9460f, 0.8303f, 0.4713f, 0.2670f, 0.3895f, 0.5957f, 0.5548f, 0.2791f},
    {0.1594f, 0.4108f, 0.6079f, 0.5109f, 0.2907f, 0.3026f, 0.6231f, 0.9286f, 0.8736f, 0.5079f, 0.2205f, 0.2779f, 0.5207f, 0.5871f, 0.3774f, 0.1825f},
    {0.3294f, 0.6087f, 0.6096f, 0.3985f, 0.3261f, 0.5680f, 0.8823f, 0.8916f, 0.5459f, 0.1955f, 0.1812f, 0.4407f, 0.6088f, 0.4819f, 0.2679f, 0.3145f},
    {0.5978f, 0.6980f, 0.5143f, 0.3653f, 0.5112f, 0.8104f, 0.8825f, 0.5816f, 0.1929f, 0.1063f, 0.3614f, 0.6184f, 0.5853f, 0.3705f, 0.3293f, 0.5988f},
};

// Keeps the result below 1: a draw of exactly 1 becomes the largest float under it. Each call
// takes one number from the generator, so adding, dropping or moving a call changes the plants
// that follow in the cell.
float Random(RandomLcg *lcg) {
    float value = RandomLcgNextFloat(lcg);
    return value < 1.0f ? value : 0.99999994f;
}

bool InActive(const Level &level, i32 cx, i32 cy) {
    return cx >= level.active[0] && cx < level.active[2] && cy >= level.active[1] && cy < level.active[3];
}

// True when the other plant's exclusion circle overlaps the candidate's circle of radius r.
// Circles that just touch do not conflict: radii of 60 and 40 at a distance of 100 pass.
bool Conflicts(const Placement &other, const MathVec2 &p, float r) {
    const float dx = p.x - other.position.x, dy = p.y - other.position.y;
    const float reach = other.layer->exclusionRadius + r;
    return dx * dx + dy * dy < reach * reach;
}

// Whether the candidate comes too close to a plant of a coarser level.
bool SpacingConflict(PlacementMap *map, u32 level, const i32 cell[2], const MathVec2 &p, float r) {
    i32 cx = cell[0], cy = cell[1];
    for (u32 coarser = level + 1; coarser < ZONE_LEVEL_COUNT; ++coarser) {
        // The quarter of the parent cell this cell fills: bit 0 for the right half, bit 1 for the
        // upper. Cell (5, 2) is quarter 1 of parent (2, 1). It must be taken before the
        // coordinates are halved.
        const i32 q = (cx & 1) + 2 * (cy & 1);
        cx /= 2;
        cy /= 2;
        const Level &l = map->levels[coarser];
        Placement *first = nullptr;
        u32 mask = 0;
        if (InActive(l, cx, cy)) {
            const i32 parent[2] = {cx, cy};
            const u32 count = ZonesMapGetCell(map, coarser, parent, &first, nullptr);
            for (u32 i = 0; i < count; ++i) {
                if (Conflicts(first[i], p, r))
                    return true;
            }
        }
        // Slot 0 starts at (0.6, 0.8) of its cell and jitter can carry it 0.4 further, up to 1.2
        // in y. A plant of the cell below may thus stand in the lower right quarter of this one,
        // so that quarter checks it as well.
        if (q == 1 && l.mapCells[1] < cy && InActive(l, cx, cy - 1)) {
            const i32 below[2] = {cx, cy - 1};
            if (ZonesMapGetCell(map, coarser, below, &first, &mask) && (mask & 1) && Conflicts(first[0], p, r))
                return true;
        }
        // In the same way slot 1, starting at (0.8, 0.2), can reach 1.2 in x and stand in the
        // lower left quarter of the cell to its right. The other three slots stay within their own
        // cell.
        if (q == 0 && l.mapCells[0] < cx && InActive(l, cx - 1, cy)) {
            const i32 left[2] = {cx - 1, cy};
            if (ZonesMapGetCell(map, coarser, left, &first, &mask) && (mask & 2) &&
                Conflicts(first[(mask & 1) ? 1 : 0], p, r))
                return true;
        }
    }
    return false;
}

// The terrain under the candidate: 2 rejects it, 1 means fully lit and
// small; *normal is the normal read (zero when none was).
u32 TerrainTest(ZoneSet *set, const MathVec2 &p, float r, float water, u32 flags, MathVec3 *normal) {
    *normal = {0, 0, 0};
    // Low edges belong to the map and high edges do not. The negated test also rejects a NaN
    // position.
    const MathRect &m = set->mapRect;
    if (!(m.x0 <= p.x && p.x < m.x1 && m.y0 <= p.y && p.y < m.y1))
        return 2;
    TerrainData *terrain = set->terrain;
    if (terrain) {
        const MathRect &w = terrain->worldRect;
        // The plant's circle as a box cut to the map, widened by one 96-unit tile to the right and
        // downwards.
        const float left = std::fmax(p.x - r, m.x0), right = std::fmin(p.x + r + 96.0f, m.x1);
        const float bottom = std::fmax(p.y - r - 96.0f, m.y0), top = std::fmin(p.y + r, m.y1);
        // Columns count from the world's left edge but rows from its top edge, so the top of the
        // box gives the first row.
        const float c0 = std::floor((left - w.x0) / 96.0f), c1 = std::ceil((right - w.x0) / 96.0f);
        const float r0 = std::floor((w.y1 - top) / 96.0f), r1 = std::ceil((w.y1 - bottom) / 96.0f);
        const float maxX = (float)terrain->dims.x, maxY = (float)terrain->dims.y;
        // Clamped to the terrain before the conversion to unsigned, where a negative value would
        // be undefined. The ends are exclusive, hence the + 1.
        const MapVertexRect rect = {(u32)std::fmax(0.0f, std::fmin(c0, maxX)), (u32)std::fmax(0.0f, std::fmin(r0, maxY)),
                                    (u32)std::fmax(0.0f, std::fmin(c1, maxX)) + 1,
                                    (u32)std::fmax(0.0f, std::fmin(r1, maxY)) + 1};
        u32 tileCount = 0;
        const u32 *tileValues = TerrainGetTileDims(terrain, &tileCount);
        MapGridIterator it;
        TerrainGetTileRect(&it, terrain, rect);
        do {
            const u32 id = *it.cell;
            // A tile id outside the table counts as having no flags.
            const u32 t = id < tileCount ? tileValues[id] : 0;
            // One bad tile anywhere under the box rejects the plant. ZONE_MODEL_ANY_TILE lifts the
            // ban on tiles with bit 0x2, but not the demand of ZONE_MODEL_MARKED_TILE that each
            // tile has bit 0x40.
            if (((t & 0x2) && !(flags & ZONE_MODEL_ANY_TILE)) || ((flags & ZONE_MODEL_MARKED_TILE) && !(t & 0x40)))
                return 2;
        } while (MapGridIteratorNext(&it));
        if (!(flags & ZONE_MODEL_ANY_HEIGHT)) {
            TerrainGetHeightRect(&it, terrain, rect);
            do {
                // The height cells hold float bits in integer storage, so the value is copied
                // rather than converted.
                float h;
                memcpy(&h, it.cell, 4);
                // Heights grow downwards, so a larger h is deeper. With the water at 0, deep-water
                // plants need h of at least 120, floating and in-water ones at least 0, and all
                // others at most -16, that is 16 units above the surface. The deep-water rule wins
                // when several flags are set.
                if (flags & ZONE_MODEL_DEEP_WATER) {
                    if (h < water + 120.0f)
                        return 2;
                } else if (flags & (ZONE_MODEL_FLOAT | ZONE_MODEL_IN_WATER)) {
                    if (h < water)
                        return 2;
                } else if (water - 16.0f < h) {
                    return 2;
                }
            } while (MapGridIteratorNext(&it));
        }
    } else if (!(flags & ZONE_MODEL_ANY_HEIGHT)) {
        // Without terrain the ground lies at 0.
        if (flags & ZONE_MODEL_DEEP_WATER ? 0.0f < water + 120.0f
                                          : (flags & (ZONE_MODEL_FLOAT | ZONE_MODEL_IN_WATER) ? 0.0f < water
                                                                                                : water - 16.0f < 0.0f))
            return 2;
    }
    // Slope is judged by comparing squares, so the normal need not have unit length. The factors
    // are 1.73 and 0.577 squared: a gentle model takes ground up to about 30 degrees, a steep one
    // ground from about 60 degrees. Gentle wins if both flags are set.
    if (flags & (ZONE_MODEL_GENTLE | ZONE_MODEL_STEEP)) {
        // Without terrain the normal points straight up, which passes the gentle test and fails
        // the steep one.
        MathVec3 n = {0, 0, -1};
        if (terrain)
            TerrainQueryPointNormal(terrain, p, &n);
        *normal = n;
        const float flat = n.x * n.x + n.y * n.y;
        if ((flags & ZONE_MODEL_GENTLE) ? n.z * n.z < 2.9929001f * flat : 0.332929f * flat < n.z * n.z)
            return 2;
    }
    // A small plant where the terrain's light map reads full.
    return r <= 76.8f && terrain && TerrainIsPointDark(terrain, p) ? 1 : 0;
}

// A zero vector stays zero instead of dividing by zero; Orient relies on this to notice that it
// has no usable side axis.
MathVec3 Unit(const MathVec3 &v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? MathVec3{v.x / length, v.y / length, v.z / length} : MathVec3{0, 0, 0};
}

MathVec3 Cross(const MathVec3 &a, const MathVec3 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Sets forward and up from a random heading and, where the flags ask for it, the ground normal.
// Models without such flags stand upright.
void Orient(Placement *p, float angle, u32 flags, MathVec3 n, const ZoneSet *set) {
    const float s = std::sin(angle), c = std::cos(angle);
    p->forward = {c, s, 0};
    p->up = {0, 0, -1};
    if (!(flags & (ZONE_MODEL_STEEP | ZONE_MODEL_ALIGN_NORMAL | ZONE_MODEL_ALIGN_PARTIAL)))
        return;
    // TerrainTest reads a normal only for gentle and steep models and leaves zero otherwise, so a
    // z of 0 is taken to mean that the normal must be read here.
    if (n.z == 0.0f) {
        n = {0, 0, -1};
        if (set->terrain)
            TerrainQueryPointNormal(set->terrain, {p->position.x, p->position.y}, &n);
    }
    if (flags & ZONE_MODEL_STEEP) {
        // A steep model faces out along the level part of the normal and stays upright. On flat
        // ground there is no such direction and the random heading stays. The alignment flags are
        // not looked at after this.
        if (n.x != 0.0f || n.y != 0.0f)
            p->forward = Unit({n.x, n.y, 0});
        return;
    }
    // Partial alignment mixes 35 % of the normal with 65 % of straight up. The normal (0.6, 0,
    // -0.8) becomes (0.21, 0, -0.93) before it is scaled to unit length.
    if (!(flags & ZONE_MODEL_ALIGN_NORMAL))
        n = Unit({0.35f * n.x, 0.35f * n.y, 0.35f * n.z - 0.65f});
    // Zero when the normal is parallel to the heading; the upright orientation set above then
    // stays.
    const MathVec3 side = Unit(Cross(n, {c, s, 0}));
    if (side.x == 0.0f && side.y == 0.0f && side.z == 0.0f)
        return;
    const MathVec3 d = Unit(Cross(side, n));
    p->forward = {d.y, side.y, n.y};
    p->up = {d.z, side.z, n.z};
}

// Finds the bit that records whether a cell's plants have gone to the sink. Cells count row by row
// from the map's low corner: in a map 40 cells wide, offset (5, 2) is index 85, which is bit 21 of
// word 2. The reference holds only until the level's array is resized.
u32 &EmittedWord(ZoneSet *set, const PlacementMap *map, u32 level, const i32 cell[2], u32 *bit) {
    const Level &l = map->levels[level];
    const u32 width = (u32)(l.mapCells[2] - l.mapCells[0]);
    const u32 index = (u32)(cell[0] - l.mapCells[0]) + width * (u32)(cell[1] - l.mapCells[1]);
    CArray<u32> &bits = set->emitted[level];
    const u32 height = (u32)(l.mapCells[3] - l.mapCells[1]);
    // Sized on first use and again whenever the map's cell count asks for another length, with all
    // bits cleared. After ZonesSetPlacementSink drops the arrays, this is what starts them afresh.
    if (bits.Count() != (width * height + 31) / 32) {
        ArraySetCount(bits, (width * height + 31) / 32);
        for (u32 &w : bits)
            w = 0;
    }
    *bit = 1u << (index % 32);
    return bits[index / 32];
}

// Tries each layer on each of the cell's slots. A candidate has to pass density, zone, spacing and
// terrain in that order, then it gets a model, orientation and scale. The order of the random
// draws is part of the result.
void Generate(ZonesData *zones, u32 level, const i32 cell[2]) {
    ZoneSet *set = &zones->set;
    PlacementMap *map = &zones->map;
    u32 slotTaken[SLOTS_PER_CHUNK] = {};
    Placement placements[SLOTS_PER_CHUNK];
    u32 count = 0;
    bool emitted = false;
    u32 *emittedWord = nullptr, emittedBit = 0;
    if (set->sink) {
        emittedWord = &EmittedWord(set, map, level, cell, &emittedBit);
        emitted = (*emittedWord & emittedBit) != 0;
    }
    // A cell doubles in size with each level.
    const float size = ZONES_LEVEL0_CELL * (float)(1u << level);
    const float x0 = (float)cell[0] * size, y0 = (float)cell[1] * size;
    for (const LayerEntry &entry : set->m_reusableLayerArray) {
        Layer *layer = entry.layer;
        const Zone *zone = entry.zone;
        const float r = layer->spacing;
        // The generator restarts for each layer from the cell, level and zone, so a layer does not
        // depend on how many numbers the layers before it used.
        const u32 seed = (((((u32)cell[0] << 4) ^ (u32)cell[1]) << 8 ^ level) << 12) ^ zone->seed;
        RandomLcgSeed(&set->random, seed);
        // Each slot owns a square of 0.4 of the cell, and these squares do not overlap, even
        // across neighbouring cells. Taking 2r off the jitter keeps the plant's whole circle
        // inside its square, so plants of one level keep their distance without a test.
        const float maxJitter = 0.4f * size - 2.0f * r;
        // The noise position depends on the cell and the zone but not on the slot, so patterns 1
        // to 3 thin out or clear the cell as a whole.
        const i32 nx = cell[0] ^ (i32)zone->seed, ny = cell[1] ^ (i32)zone->seed;
        for (u32 k = 0; k < SLOTS_PER_CHUNK; ++k) {
            // Earlier layers have first claim on a slot; later ones can only fill what is left.
            if (slotTaken[k])
                continue;
            float u = 0;
            // The pattern yields a factor on the density, and a factor above 1 means no plant.
            // Under pattern 2, noise of 0.4 gives 0.8, which turns a density of 0.5 into a chance
            // of 0.4; noise of 0.6 gives 1.2 and leaves bare ground.
            switch (layer->pattern) {
            case 0:
                u = Random(&set->random);
                break;
            case 1:
                u = ZonesNoise(nx, ny, 0.5f) + ZonesNoise(nx, ny, 0.125f);
                break;
            case 2:
                u = 2.0f * ZonesNoise(nx, ny, 0.5f);
                break;
            case 3:
                u = 2.5f * ZonesNoise(nx, ny, 0.5f);
                break;
            case 4:
                u = 1.0f;
                break;
            default:
                ASSERT_NO_VALID_CASE(pattern);
            }
            if (u > 1.0f)
                continue;
            if (Random(&set->random) > layer->density * u)
                continue;
            // Pattern 4 takes the full offset without drawing, so its plants stand at the same
            // spot in each cell and form a regular grid.
            float jx = maxJitter, jy = maxJitter;
            if (layer->pattern != 4) {
                jx = Random(&set->random) * maxJitter;
                jy = Random(&set->random) * maxJitter;
            }
            // The added r is the near margin of the slot's square. With a size of 100 and r = 5
            // the jitter is at most 30, so slot 0 puts x between 65 and 95 from the cell's left
            // edge.
            const MathVec2 p = {x0 + SLOTS[k][0] * size + jx + r, y0 + SLOTS[k][1] * size + jy + r};
            // A coverage of 3 from ZonesZoneClassify spares the test of the plant's circle against
            // the zone.
            if (entry.coverage != 3 && !ZonesZoneContainsCircle(set, zone, p, r))
                continue;
            // Plants of coarser levels take precedence over finer ones; the coarsest level has
            // nothing above it to check.
            if (level < ZONE_LEVEL_COUNT - 1 && SpacingConflict(map, level, cell, p, r))
                continue;
            if (!layer->modelCount)
                continue;
            const float w = Random(&set->random);
            u32 i = layer->modelCount - 1;
            // The probabilities are running sums: with 0.5, 0.8, 1.0 a draw of 0.6 picks model 1.
            // Should rounding leave the last sum below the draw, the last model is taken.
            for (u32 m = 0; m < layer->modelCount; ++m) {
                if (w <= layer->probabilities[m]) {
                    i = m;
                    break;
                }
            }
            const u32 flags = layer->modelFlags[i];
            MathVec3 normal;
            const u32 test = TerrainTest(set, p, r, zone->water, flags, &normal);
            if (test & 2)
                continue;
            // Looked up on first use and kept in the layer for later cells. What the entry points
            // to depends on the level: a Model from the model list at level 0, a ModelInfo above.
            // The casts further down and in ZonesFadeUpdate rely on this.
            if (!layer->modelEntries[i]) {
                if (level == 0) {
                    layer->modelEntries[i] = ZonesModelListFind(zones, layer->modelNames[i]);
                } else {
                    ModelInfo *info = ZonesModelInfoGet(zones, layer->modelNames[i]);
                    layer->modelEntries[i] = info;
                    // Capped at the layer's fade start, so a model's switch to its impostor comes
                    // no later than the start of its fade.
                    layer->impostorDistances[i] = std::fmin(info->impostorDistance, layer->fadeStart);
                }
            }
            if (level == 0 && !layer->modelEntries[i])
                continue; // a clustered model missing from the model list makes no plant
            // The index is stored in a single byte.
            if (!(i < 256))
                AssertFail("modelIndex < 256", __FILE__, __LINE__);
            Placement &out = placements[count];
            out = {};
            out.position = {p.x, p.y, zone->water};
            // Floating plants keep the water height set above; the others take the terrain's
            // altitude, or 0 where there is no terrain.
            if (!(flags & ZONE_MODEL_FLOAT)) {
                float altitude = 0.0f;
                if (set->terrain)
                    TerrainQueryAltitude(set->terrain, {p.x, p.y, 0.0f}, &altitude, nullptr);
                out.position.z = altitude;
            }
            out.mipLevel = (u8)layer->level;
            out.modelIndex = (u8)i;
            out.layer = layer;
            out.frameStamp = 0xFFFFFFFF;
            // The same value ZonesFadeUpdate restores after a full recovery, so a new plant begins
            // with the whole see-through delay.
            out.seeThroughTimer = 1.5f;
            out.opacity = 1.0f;
            out.scale = 1.0f;
            float radius = 0.0f;
            if (level == 0) {
                Orient(&out, Random(&set->random) * ZONES_TWO_PI, flags, normal, set);
                // A level-0 plant gets no model of its own; this index is what ZonesClusterBuild
                // uses to draw it. A value of 0 leaves it undrawn.
                out.clusterModel = ((Model *)layer->modelEntries[i])->clusterIndex;
            } else {
                // While a sink is set the plants are only collected, so no models are created for
                // them. The draws below still take place, which keeps the results the same in both
                // modes.
                if (!set->sink) {
                    out.model = ModelCreateEx(layer->modelNames[i], &out.position, (test & 1) ? 0x40 : 0, nullptr);
                    if (out.model)
                        ModelSetRenderLayer(out.model, 8);
                }
                Orient(&out, Random(&set->random) * ZONES_TWO_PI, flags, normal, set);
                // The scale spreads around 1: a layer scale of 0.2 gives 0.8 to 1.2, or 0.8 to 1.0
                // for shrink-only models. Results snap to steps of 0.004: a draw of 0.361 doubles
                // to 0.722, gives 0.9444 and is stored as 0.944.
                if (layer->scale != 0.0f) {
                    float e = Random(&set->random);
                    if (!(flags & ZONE_MODEL_SHRINK_ONLY))
                        e *= 2.0f;
                    out.scale = std::round((layer->scale * (e - 1.0f) + 1.0f) * 250.0f) * 0.004f;
                }
                // Needs the position, level, layer and model index filled in, and has to come
                // before the opacity is passed to the model.
                ZonesFadeInit(map, &out);
                if (out.model) {
                    ModelSetPosition(out.model, out.position, out.forward, out.up);
                    ModelSetScale(out.model, out.scale);
                    ModelSetImpostorDistance(out.model, layer->impostorDistances[i]);
                    ModelSetOpacity(out.model, (u32)std::lround(out.opacity * 255.0f));
                }
                radius = out.scale * ((ModelInfo *)layer->modelEntries[i])->radius;
            }
            // A cell generated again does not add its plants a second time. Level-0 plants have a
            // radius of 0, so skipZeroRadius leaves them all out.
            if (set->sink && !emitted && !(flags & ZONE_MODEL_NO_OBSTACLE) && (!set->skipZeroRadius || radius != 0.0f))
                ArrayAdd(*set->sink, PlacementInfo{layer->modelNames[i], out.position, out.forward, out.up, radius,
                                                   out.scale});
            ++count;
            slotTaken[k] = 1;
        }
    }
    // Set only after all layers are done, because the flag read at the start covers the whole
    // cell. A cell without plants is marked too.
    if (emittedWord && !emitted)
        *emittedWord |= emittedBit;
    if (count)
        ZonesMapStoreCell(map, level, cell, count, slotTaken, placements);
}

} // namespace

// Blends the four nearest table values. The table repeats every 16 steps, and masking after the
// floor makes negative positions wrap correctly: -1 & 15 is 15. For ix = 1, iy = 0 and f = 0.5 it
// lies halfway between 0.0607 and 0.5044, which gives 0.28255.
float ZonesNoise(i32 ix, i32 iy, float f) {
    const float X = (float)ix * f, Y = (float)iy * f;
    const float fx0 = std::floor(X), fy0 = std::floor(Y);
    const i32 x0 = (i32)fx0, y0 = (i32)fy0;
    const float fx = X - fx0, fy = Y - fy0;
    const float a = NOISE[y0 & 15][x0 & 15], b = NOISE[y0 & 15][(x0 + 1) & 15];
    const float c = NOISE[(y0 + 1) & 15][x0 & 15], d = NOISE[(y0 + 1) & 15][(x0 + 1) & 15];
    const float top = a + (b - a) * fx, bottom = c + (d - c) * fx;
    return top + (bottom - top) * fy;
}

// Gathers the layers of this level from the zones that touch the cell, then lets Generate place
// the plants. The two scratch arrays in the zone set are shared between calls, so the function
// must not be entered again while it runs; the assertions check this.
void ZonesPopulateCell(ZonesData *zones, u32 level, const i32 cell[2]) {
    ZoneSet *set = &zones->set;
    if (set->m_reusableZoneArray.Count())
        AssertFail("!m_reusableZoneArray.Count()", __FILE__, __LINE__);
    if (set->m_reusableLayerArray.Count())
        AssertFail("!m_reusableLayerArray.Count()", __FILE__, __LINE__);
    ZonesZonesFind(set, level, cell);
    for (Zone *zone : set->m_reusableZoneArray) {
        const u32 coverage = ZonesZoneClassify(set, zone, level, cell);
        if (!coverage || !zone->def)
            continue;
        for (u32 j = 0; j < zone->def->layerCount; ++j) {
            Layer *layer = &zone->def->layers[j];
            // Layers are collected zone by zone in definition order, and that order decides who
            // gets a slot first in Generate.
            if (layer->level == level)
                ArrayAdd(set->m_reusableLayerArray, LayerEntry{zone, layer, coverage});
        }
    }
    if (set->m_reusableLayerArray.Count())
        Generate(zones, level, cell);
    // Emptied on the way out, as the assertions at the start of the next call demand.
    ArrayTruncate(set->m_reusableLayerArray, 0);
    ArrayTruncate(set->m_reusableZoneArray, 0);
}

// Sets or, with null, removes the array that receives generated plants. The pointer is kept, so
// the array must outlive its use as a sink. Removing it forgets which cells were reported and a
// later sink gets them all again; swapping one array directly for another keeps the record, and
// cells already reported are not repeated.
void ZonesSetPlacementSink(ZonesData *zones, CArray<PlacementInfo> *array, u32 skipZeroRadius) {
    ZoneSet *set = &zones->set;
    set->sink = array;
    set->skipZeroRadius = skipZeroRadius;
    if (!array) {
        for (CArray<u32> &bits : set->emitted)
            ArrayClear(bits);
    }
}
