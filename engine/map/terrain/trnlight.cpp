// Terrain shadows and light maps: the shadow phase, the light steps that
// fill the light buffer from the vertex intensities, darkened by the
// chunk's shadow map and blacked out under its quad mask, the compression
// to a DXT5 light map whose alpha holds darkness, the live recompute of
// intensities, and the light texture the ground cover reads.
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/map/terrain/terrain.h"

using namespace ITerrain;

namespace {

// Lights one chunk's texture in budgeted steps. The shadow phase unpacks the chunk's shadow bits,
// the light phase fills the light buffer quad by quad over one or two calls, and a last step
// compresses that buffer with all its mip levels and moves the task on. Bits, buffer and finished
// map are single members of the texture manager, so they hold one chunk's data at a time and the
// phases must run in order. A step the budget cannot pay returns 0 and leaves the task as it was,
// so the same call can be repeated later.
constexpr u32 LIGHT_QUAD_SIDE = 32;
constexpr u32 LIGHT_COST_SHADOW = 300;
constexpr u32 LIGHT_COST_MAX = 1000;
// A step value far above the real light steps; it marks that the buffer is full and compression
// comes next.
constexpr u32 LIGHT_STEP_COMPRESSION = 0x10000;
// Bytes per row of shadow bits: 32 quads of 8 bits plus a border of 8 bits on both sides make 272
// bits, or 34 bytes.
constexpr u32 LIGHT_SHADOW_PITCH = 34;
// The border lets the filters read past the chunk's edge without a test; the widest one reaches 2
// bits before a texel's first bit and 3 after it.
constexpr u32 LIGHT_SHADOW_BORDER = 8;
constexpr u32 LIGHT_DXT5_BYTES = 16;

const u32 s_lightSteps[TERRAIN_TEXTURE_LEVELS] = {2, 1, 1, 1};
// Steps times rows must give the 32 quad rows of a chunk at each level: 2 x 16 at level 0, 1 x 32
// at the others.
const u32 s_rowsPerStep[TERRAIN_TEXTURE_LEVELS] = {16, 32, 32, 32};
const u32 s_lightStepCost[TERRAIN_TEXTURE_LEVELS] = {1500, 1300, 210, 125};
const u32 s_compressionCost[TERRAIN_TEXTURE_LEVELS] = {1000, 601, 151, 38};

// Reciprocals in 16.16 fixed point that scale a block's value range to 0..7 without a division per
// texel. Entry 0 is 0, so a block of equal values gets step 0 throughout.
struct LightRecipTables {
    u32 recip[256];
    LightRecipTables() {
        recip[0] = 0;
        for (u32 d = 1; d < 256; ++d)
            recip[d] = 0x70000 / d;
    }
};
const LightRecipTables s_light;

bool LightCharge(u64 *budget, u32 cost) {
    // The cap lets a budget of 1000 pay for any step; the table costs of 1500 and 1300 are charged
    // as 1000.
    cost = cost < LIGHT_COST_MAX ? cost : LIGHT_COST_MAX;
    if (*budget < cost)
        return false;
    *budget -= cost;
    return true;
}

Chunk *LightTaskChunk(TerrainData *terrain, const TextureTask *task) {
    Chunk *chunk = TerrainChunkMgrGet(&terrain->chunkMgr, task->coord);
    if (!chunk)
        AssertFail("chunk", __FILE__, __LINE__);
    return chunk;
}

u32 LightShadowBit(const u8 *bits, u32 row, u32 column) {
    // Bits run from the high end of each byte: column 10 is in byte 1 under mask 0x20.
    return (bits[row * LIGHT_SHADOW_PITCH + column / 8] >> (7 - column % 8)) & 1;
}

// The shadow weight c of a texel whose bits start at (row, column), and the
// shift log2 N.
u32 LightShadowWeight(const u8 *bits, u32 level, u32 row, u32 column, u32 *shift) {
    // The products of these weights sum to 16, and those of the six-wide row below to 64, which
    // are the N of their shifts. The weight c therefore stays within 0..N.
    static const u32 s_weights3[3] = {1, 2, 1};
    static const u32 s_weights6[6] = {1, 1, 2, 2, 1, 1};
    u32 c = 0;
    switch (level) {
    case 0:
        for (u32 i = 0; i < 3; ++i)
            for (u32 j = 0; j < 3; ++j)
                c += s_weights3[i] * s_weights3[j] * LightShadowBit(bits, row - 1 + i, column - 1 + j);
        *shift = 4;
        break;
    case 1:
        for (u32 i = 0; i < 6; ++i)
            for (u32 j = 0; j < 6; ++j)
                c += s_weights6[i] * s_weights6[j] * LightShadowBit(bits, row - 2 + i, column - 2 + j);
        *shift = 6;
        break;
    case 2:
    case 3: {
        // At the coarse levels a texel covers 4 x 4 or 8 x 8 bits, so a plain count over its own
        // area replaces the weighted filter.
        const u32 side = 1u << level;
        for (u32 i = 0; i < side; ++i)
            for (u32 j = 0; j < side; ++j)
                c += LightShadowBit(bits, row + i, column + j);
        *shift = level == 2 ? 4 : 6;
        break;
    }
    default:
        ASSERT_NO_VALID_CASE(level);
    }
    return c;
}

void LightOneQuad(TerrainData *terrain, const Chunk *chunk, const TerrainCoord &coord, u32 level, u32 x, u32 y) {
    TexMgr &tex = terrain->texMgr;
    const MapMgr &map = terrain->mapMgr;
    // A quad has 8 shadow bits a side at every level but only n texels, from 8 at level 0 down to
    // 1 at level 3.
    const u32 n = 8 >> level, shift = 3 - level, pitch = TERRAIN_LIGHT_SIDE >> level;
    u8 *out = tex.m_lightBuffer + (y * n) * pitch + x * n;
    const u32 index = coord.y * terrain->gridSize.x + coord.x;
    const u8 *mask = map.shadows.records[index].quadMask;
    // The mask holds 4 bytes per quad row, high bit first; a null mask blacks out nothing.
    if (mask && (mask[y * 4 + x / 8] >> (7 - x % 8)) & 1) {
        for (u32 r = 0; r < n; ++r)
            memset(out + r * pitch, 0, n);
        return;
    }
    (void)chunk;
    const u32 vx = LIGHT_QUAD_SIDE * coord.x + x, vy = LIGHT_QUAD_SIDE * coord.y + y;
    const i32 i0 = *TerrainGridAt(&map.intensities, vx, vy), i1 = *TerrainGridAt(&map.intensities, vx + 1, vy);
    const i32 i2 = *TerrainGridAt(&map.intensities, vx, vy + 1),
              i3 = *TerrainGridAt(&map.intensities, vx + 1, vy + 1);
    const i32 ni = (i32)n;
    const u32 bitsPerTexel = 8 / n;
    for (u32 r = 0; r < n; ++r) {
        for (u32 k = 0; k < n; ++k) {
            const i32 ri = (i32)r, ki = (i32)k;
            i32 v;
            // The quad is split along the diagonal from i1 to i2, and each half is interpolated
            // from its own corner. On the diagonal both formulas give k * i1 + r * i2, so there is
            // no seam. With n = 8, i0 = i2 = 100 and i1 = 180, the texel at r = 0, k = 4 gets (800
            // + 4 + 320) >> 3 = 140.
            if (r + k <= n)
                v = (ni * i0 + ni / 2 + ki * (i1 - i0) + ri * (i2 - i0)) >> shift;
            else
                v = (ni * i3 + ni / 2 - (ni - ki) * (i3 - i2) - (ni - ri) * (i3 - i1)) >> shift;
            v = v < 0 ? 0 : (v > 255 ? 255 : v);
            u32 logN;
            const u32 c = LightShadowWeight(tex.m_shadowBits, level, LIGHT_SHADOW_BORDER + 8 * y + bitsPerTexel * r,
                                       LIGHT_SHADOW_BORDER + 8 * x + bitsPerTexel * k, &logN);
            const u32 N = 1u << logN;
            // Keeps the unshadowed share of the light: 200 with c = 4 of 16 becomes 200 * 12 / 16
            // = 150.
            out[r * pitch + k] = (u8)(((u32)v * (N - c)) >> logN);
        }
    }
}

} // namespace

void TerrainTexLightBlock(const u8 values[16], u32 color, u8 out[16]) {
    u32 mn = 255, mx = 0;
    for (u32 k = 0; k < 16; ++k) {
        mn = values[k] < mn ? values[k] : mn;
        mx = values[k] > mx ? values[k] : mx;
    }
    // Darkness is inverted light, so the darkest texel gives the larger first endpoint. That order
    // selects the DXT5 mode with eight alpha steps.
    out[0] = (u8)(255 - mn);
    out[1] = (u8)(255 - mx);
    // Maps steps from darkest to lightest to DXT5 indices, where 0 and 1 are the endpoints and 2
    // to 7 lie between them.
    static const u8 s_index[8] = {0, 2, 3, 4, 5, 6, 7, 1};
    const u32 r = s_light.recip[mx - mn];
    u64 indices = 0;
    for (u32 k = 0; k < 16; ++k) {
        // Rounds to the nearest step. With values from 100 to 170 the reciprocal is 6553, so 130
        // gives step 3 and index 4.
        u32 p = (values[k] * r + 0x8000 - mn * r) >> 16;
        p = p < 7 ? p : 7;
        indices |= (u64)s_index[p] << (3 * k);
    }
    for (u32 i = 0; i < 6; ++i)
        out[2 + i] = (u8)(indices >> (8 * i));
    // Both colour endpoints are equal and the colour indices are 0, so the block has one flat
    // colour and the light lives in alpha alone.
    const u16 c = (u16)color;
    memcpy(out + 8, &c, 2);
    memcpy(out + 10, &c, 2);
    memset(out + 12, 0, 4);
}

u32 TerrainTexShadowPhase(TerrainData *terrain, TextureTask *task, u64 *budget) {
    // The result is not needed here; the call checks that the task's chunk exists.
    LightTaskChunk(terrain, task);
    if (!LightCharge(budget, LIGHT_COST_SHADOW))
        return 0;
    TexMgr &tex = terrain->texMgr;
    const u32 index = task->coord.y * terrain->gridSize.x + task->coord.x;
    if (!TerrainMapDecodeShadow(&terrain->mapMgr, index, tex.m_shadowBits)) {
        // A shadow map that fails to decode counts as no shadow, and the task carries on.
        memset(tex.m_shadowBits, 0, sizeof(tex.m_shadowBits));
        LogMsg(2, "Shadow decompression failure");
    }
    task->phase = 2;
    task->step = 0;
    return 1;
}

u32 TerrainTexLightPhase(TerrainData *terrain, TextureTask *task, u64 *budget) {
    const Chunk *chunk = LightTaskChunk(terrain, task);
    TexMgr &tex = terrain->texMgr;
    const u32 level = (u32)chunk->textureLevel;
    ASSERT(level < TERRAIN_TEXTURE_LEVELS);
    if (task->step < LIGHT_STEP_COMPRESSION) {
        if (!LightCharge(budget, s_lightStepCost[level]))
            return 0;
        // Allocated on first use at the size of level 0, so the smaller levels fit too.
        if (!tex.m_lightBuffer)
            tex.m_lightBuffer = (u8 *)MEM_ALLOC(TERRAIN_LIGHT_SIDE * TERRAIN_LIGHT_SIDE, 0);
        const u32 rows = s_rowsPerStep[level];
        for (u32 y = task->step * rows; y < (task->step + 1) * rows && y < LIGHT_QUAD_SIDE; ++y)
            for (u32 x = 0; x < LIGHT_QUAD_SIDE; ++x)
                LightOneQuad(terrain, chunk, task->coord, level, x, y);
        if (++task->step >= s_lightSteps[level])
            task->step = LIGHT_STEP_COMPRESSION;
        return 1;
    }
    if (task->step != LIGHT_STEP_COMPRESSION)
        AssertFail("No valid case for switch variable 'task->step'", __FILE__, __LINE__);
    if (!LightCharge(budget, s_compressionCost[level]))
        return 0;
    // The map of an earlier task must have been taken out of the manager before a new one is made.
    if (tex.m_lightMap)
        AssertFail("!m_lightMap", __FILE__, __LINE__);
    const u32 side = TERRAIN_LIGHT_SIDE >> level;
    tex.m_lightMap = GrImageAlloc(GR_FORMAT_DXT5, {side, side}, 0, nullptr);
    const u32 levels = GrImageCalcLevelCount({side, side});
    const u32 pitch = side;
    u8 *buffer = tex.m_lightBuffer;
    // Each pass compresses one mip level and averages it down to the next in the same buffer,
    // keeping the first level's pitch. A block's 2 x 2 result lands on texels that have already
    // been read, so nothing still needed is overwritten. The full-size light values are gone
    // afterwards.
    for (u32 i = 0; i < levels; ++i) {
        const u32 texels = side >> i;
        const u32 blocks = texels < 4 ? 1 : texels / 4;
        u8 *out = (u8 *)tex.m_lightMap[i];
        for (u32 by = 0; by < blocks; ++by) {
            for (u32 bx = 0; bx < blocks; ++bx) {
                u8 values[16];
                for (u32 r = 0; r < 4; ++r)
                    for (u32 c = 0; c < 4; ++c) {
                        // A level below 4 x 4 repeats its own texels.
                        const u32 rr = texels < 4 ? r % texels : r, cc = texels < 4 ? c % texels : c;
                        values[4 * r + c] = buffer[(4 * by + rr) * pitch + 4 * bx + cc];
                    }
                TerrainTexLightBlock(values, tex.m_color, out + LIGHT_DXT5_BYTES * (by * blocks + bx));
                for (u32 qr = 0; qr < 2; ++qr)
                    for (u32 qc = 0; qc < 2; ++qc) {
                        const u8 *v = values + 8 * qr + 2 * qc;
                        buffer[(2 * by + qr) * pitch + 2 * bx + qc] = (u8)((v[0] + v[1] + v[4] + v[5]) / 4);
                    }
            }
        }
    }
    task->phase = chunk->FlagTest(CHUNK_FLAG_FULL) ? 5 : 3;
    task->step = 0;
    return 1;
}

HGrTexture TerrainGetLightTexture(TerrainData *terrain, const TerrainCoord &vertexCoord, u32 *level) {
    CallTraceNote("TerrainGetLightTexture");
    if (!terrain)
        AssertFail("terrainPtr", __FILE__, __LINE__);
    if (!(terrain->type == TERRAIN_TYPE_CLIENT))
        AssertFail("terrainPtr->type == TERRAIN_TYPE_CLIENT", __FILE__, __LINE__);
    if (!(vertexCoord.x < terrain->dims.x && vertexCoord.y < terrain->dims.y))
        AssertFail("coord.x < terrainPtr->dims.x && coord.y < terrainPtr->dims.y", __FILE__, __LINE__);
    ASSERT(level);
    // Chunks are 32 quads wide: vertex (70, 33) is in chunk (2, 1).
    const Chunk *chunk = TerrainChunkMgrGet(&terrain->chunkMgr, {vertexCoord.x >> 5, vertexCoord.y >> 5});
    if (!chunk) {
        *level = 0;
        return nullptr;
    }
    *level = chunk->textureLevel < 0 ? 0 : (u32)chunk->textureLevel;
    // The caller receives a duplicate handle, not the chunk's own, and null while the chunk has no
    // light texture.
    return chunk->lightTexture ? (HGrTexture)HandleDuplicate(chunk->lightTexture) : nullptr;
}

// Recomputes the intensities of a vertex rectangle whose far edges are exclusive. A vertex depends
// on its four neighbours, so after a height change the rectangle has to reach one vertex beyond
// the changed ones. Light maps already compressed do not change here.
void TerrainIntensityUpdate(TerrainData *terrain, const TerrainRect &vertexRect) {
    const TerrainDims dims = terrain->dims;
    // There is one more vertex than quads along each axis, so the limit is dims + 1.
    const u32 x1 = vertexRect.x1 < dims.x + 1 ? vertexRect.x1 : dims.x + 1;
    const u32 y1 = vertexRect.y1 < dims.y + 1 ? vertexRect.y1 : dims.y + 1;
    const TexMgr &tex = terrain->texMgr;
    const MathVec3 light = {tex.m_lightDir[0], 0.0f, tex.m_lightDir[2]};
    MapMgr &map = terrain->mapMgr;
    for (u32 y = vertexRect.y0; y < y1; ++y) {
        for (u32 x = vertexRect.x0; x < x1; ++x) {
            const float centre = TerrainMapGetHeight(&map, x, y);
            // Order is centre, above, left, right, below. At the map's edge the centre height
            // stands in for the absent neighbour, which keeps the reads inside the grid.
            const float h[5] = {centre, y > 0 ? TerrainMapGetHeight(&map, x, y - 1) : centre,
                                x > 0 ? TerrainMapGetHeight(&map, x - 1, y) : centre,
                                x < dims.x ? TerrainMapGetHeight(&map, x + 1, y) : centre,
                                y < dims.y ? TerrainMapGetHeight(&map, x, y + 1) : centre};
            *TerrainGridAt(&map.intensities, x, y) = TerrainIntensityOf(h, light);
        }
    }
}
