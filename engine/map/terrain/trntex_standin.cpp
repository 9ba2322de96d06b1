// Stand-in of the texture manager until the texturing is built: it keeps the
// settings and the tile list (every tile the solid white colour of a tile
// without its file), decodes each chunk's shadow in the shadow phase and
// relights the intensities in the light task, and charges the other phases
// their costs without making images or materials (see trntex.h).
#include "engine/map/terrain/trntex.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grprogram.h"
#include "engine/map/terrain/terrain.h"

using namespace ITerrain;

namespace {

constexpr float INITIAL_AMBIENT = 0.55f;
constexpr float INITIAL_DIFFUSE = 0.7f;
// Forty degrees in radians. Its cosine and sine are the 0.7660444 and 0.6427876 that
// TerrainTexInit puts into m_lightDir, so these values have to change together.
constexpr float INITIAL_ELEVATION = 0.6981317f;
constexpr float COLOR_LIMIT = 0.15f;
constexpr u16 SOLID_TILE_COLOR = 0xFFFF;
constexpr u32 COST_SHADOW = 300;
constexpr u32 COST_MIPS = 265;
constexpr u32 COST_FINAL_FULL = 500;
constexpr u32 COST_MAX = 1000;
constexpr u32 TEXTURE_LEVELS = 4;
// Lies far above the light step counts, so the one step field of a task can tell light steps,
// counted up from 0, from the compression that follows them.
constexpr u32 STEP_COMPRESSION = 0x10000;
constexpr u32 QUAD_ROWS = 32;

// Per texture level: light steps, their cost and the compression's.
const u32 s_lightSteps[TEXTURE_LEVELS] = {2, 1, 1, 1};
// Light steps and compression are paid for separately. A chunk at level 0 takes three charges,
// 1000 + 1000 + 1000, and one at level 1 takes two, 1000 + 601.
const u32 s_lightStepCost[TEXTURE_LEVELS] = {1000, 1000, 210, 125};
const u32 s_compressionCost[TEXTURE_LEVELS] = {1000, 601, 151, 38};
// Quad rows the low-resolution blend covers a run, by blend level.
const u32 s_blendRows[TEXTURE_LEVELS] = {1, 4, 16, 32};
// The entry for level 0 is above COST_MAX; TerrainTexFinalPhase caps it, so a budget of 1000 is
// enough for every level.
const u32 s_finalCost[TEXTURE_LEVELS] = {1300, 900, 90, 50};

void CheckClient(const TerrainData *terrain) {
    if (!terrain)
        AssertFail("terrainPtr", __FILE__, __LINE__);
    if (!(terrain->type == TERRAIN_TYPE_CLIENT))
        AssertFail("terrainPtr->type == TERRAIN_TYPE_CLIENT", __FILE__, __LINE__);
}

TerrainRect Whole(const TerrainData *terrain) {
    return {0, 0, terrain->gridSize.x, terrain->gridSize.y};
}

void Relight(TerrainData *terrain) {
    TerrainRefreshRect(terrain, Whole(terrain), TERRAIN_RECT_RELIGHT);
}

// All or nothing: a budget of 250 against a cost of 300 stays at 250 and gives false, while a
// budget of 300 drops to 0 and gives true. The phases charge before they change the task, so a
// refused call can simply be repeated later from the same state.
bool Charge(u64 *budget, u32 cost) {
    if (*budget < cost)
        return false;
    *budget -= cost;
    return true;
}

// A task may only be run while its chunk is held by the chunk manager; a missing chunk is an
// assertion failure, not a case the phases handle.
Chunk *TaskChunk(TerrainData *terrain, const TextureTask *task) {
    Chunk *chunk = TerrainChunkMgrGet(&terrain->chunkMgr, task->coord);
    if (!chunk)
        AssertFail("chunk", __FILE__, __LINE__);
    return chunk;
}

// A negative level counts as the last one, 3, so -1 gives 3 and 2 stays 2. The result indexes the
// cost tables, which relies on the stored level being below 4.
u32 TextureLevel(const Chunk *chunk) {
    return chunk->textureLevel < 0 ? TEXTURE_LEVELS - 1 : (u32)chunk->textureLevel;
}

} // namespace

void TerrainTexInit(TerrainData *terrain) {
    TexMgr &tex = terrain->texMgr;
    tex.m_displayMode = 0;
    tex.m_altMaterials = 0;
    tex.m_overlayTexture = nullptr;
    tex.m_texQuality = 0;
    tex.m_ambient = INITIAL_AMBIENT;
    tex.m_diffuse = INITIAL_DIFFUSE;
    tex.m_color = 0;
    tex.m_sunElevation = INITIAL_ELEVATION;
    tex.m_lightDir[0] = 0.7660444f;
    tex.m_lightDir[1] = 0.0f;
    tex.m_lightDir[2] = 0.6427876f;
    ArraySetCount(tex.m_tileColors, 0);
    tex.m_tileCount = 0;
    tex.m_orderCoord[0] = tex.m_orderCoord[1] = 0xFFFFFFFF;
    tex.m_normalScale = 1.0f;
    tex.m_shinyHeight = 0;
    tex.m_shinyScale = 0;
    tex.m_shinyStrength = 0;
    // Terrains are textured only where they are drawn.
    if (PropIsInteractive())
        tex.m_texQuality = TerrainPrefsGet(TERRAIN_PREF_TEX_QUALITY);
}

void TerrainTexDestroy(TerrainData *terrain) {
    TexMgr &tex = terrain->texMgr;
    // The overlay handle belongs to the terrain, since TerrainSetOverlayTexture stores a
    // duplicate. Clearing the field afterwards keeps a second call from releasing it twice.
    if (tex.m_overlayTexture)
        HandleRelease(tex.m_overlayTexture);
    tex.m_overlayTexture = nullptr;
    ArrayClear(tex.m_tileColors);
}

void TerrainTexSetAmbient(TerrainData *terrain, float level) {
    terrain->texMgr.m_ambient = level;
    Relight(terrain);
}

void TerrainTexSetDiffuse(TerrainData *terrain, float level) {
    terrain->texMgr.m_diffuse = level;
    Relight(terrain);
}

// The sun moves in the x-z plane only: an angle of 0 gives the direction (1, 0, 0) and a quarter
// turn gives (0, 0, 1). The direction is stored ahead of the refresh, so relighting reads the new
// one.
void TerrainTexSetSunElevation(TerrainData *terrain, float angle) {
    TexMgr &tex = terrain->texMgr;
    tex.m_sunElevation = angle;
    tex.m_lightDir[0] = cosf(angle);
    tex.m_lightDir[1] = 0.0f;
    tex.m_lightDir[2] = sinf(angle);
    Relight(terrain);
}

void TerrainTexSetColor(TerrainData *terrain, u16 color) {
    terrain->texMgr.m_color = (u32)color | (u32)color << 16;
    Relight(terrain);
}

// All three bytes are scaled by one factor, which keeps the hue. For {255, 128, 0} the level is
// 1.0 and the factor 0.15, giving {38, 19, 0}, which packs to red 0, green 5, blue 5, or 0x00A5.
void TerrainTexSetColorRgb(TerrainData *terrain, const u8 rgb[3]) {
    u32 b[3] = {rgb[0], rgb[1], rgb[2]};
    const u32 brightest = b[0] > b[1] ? (b[0] > b[2] ? b[0] : b[2]) : (b[1] > b[2] ? b[1] : b[2]);
    const float level = (float)brightest / 255.0f;
    // Black has level 0 and skips the scaling, which also keeps the division by the level away
    // from zero.
    if (level > COLOR_LIMIT)
        for (u32 &c : b)
            c = MathRoundToUnsigned((float)c * (COLOR_LIMIT / level));
    // Adding 128, about half of 255, rounds to the nearest step: a blue of 38 becomes (38 * 31 +
    // 128) / 255 = 5.
    const u32 color = ((b[2] * 31 + 128) / 255) << 11 | ((b[1] * 63 + 128) / 255) << 5 | (b[0] * 31 + 128) / 255;
    TerrainTexSetColor(terrain, (u16)color);
}

void TerrainTexSetAltMaterials(TerrainData *terrain, u32 on) {
    if (terrain->texMgr.m_altMaterials == on)
        return;
    // The flag changes between two flushes, so the tasks queued under the old value and those the
    // refresh brings are kept apart. An unchanged value returns earlier and costs no flush.
    TerrainTasksFlush(terrain);
    terrain->texMgr.m_altMaterials = on;
    TerrainRefreshRect(terrain, Whole(terrain), TERRAIN_RECT_REBOX);
    TerrainTasksFlush(terrain);
}

void TerrainTexSetQuality(TerrainData *terrain, u32 quality) {
    terrain->texMgr.m_texQuality = quality;
}

void TerrainTexSetShiny(TerrainData *terrain, const char16_t *texturePath, float strength, float scale,
                        float normalScale, float height) {
    (void)texturePath;
    TexMgr &tex = terrain->texMgr;
    tex.m_shinyStrength = strength;
    tex.m_shinyScale = scale;
    tex.m_normalScale = normalScale;
    tex.m_shinyHeight = height;
}

void TerrainTexSetTiles(TerrainData *terrain, u32 count, const char16_t *names) {
    (void)names;
    TexMgr &tex = terrain->texMgr;
    tex.m_tileCount = count;
    ArraySetCount(tex.m_tileColors, count);
    for (u16 &color : tex.m_tileColors)
        color = SOLID_TILE_COLOR;
}

void TerrainTexFreeImages(TerrainData *terrain) {
    (void)terrain;
}

void TerrainSetDisplayMode(TerrainData *terrain, u32 mode) {
    CheckClient(terrain);
    if (!(mode < TERRAIN_DISPLAY_MODES))
        AssertFail("No valid case for switch variable 'm_displayMode'", __FILE__, __LINE__);
    // Setting the current mode again must stay cheap, as a real change flushes the tasks twice and
    // refreshes the whole terrain.
    if (terrain->texMgr.m_displayMode == mode)
        return;
    TerrainTasksFlush(terrain);
    terrain->texMgr.m_displayMode = mode;
    TerrainRefreshRect(terrain, Whole(terrain), TERRAIN_RECT_REBOX);
    TerrainTasksFlush(terrain);
}

void TerrainSetOverlayTexture(TerrainData *terrain, HGrTexture texture) {
    CheckClient(terrain);
    TexMgr &tex = terrain->texMgr;
    if (tex.m_overlayTexture)
        HandleRelease(tex.m_overlayTexture);
    // The terrain holds its own duplicate, so the caller keeps the handle it passed and still has
    // to release it. Null removes the overlay.
    tex.m_overlayTexture = texture ? (HGrTexture)HandleDuplicate(texture) : nullptr;
    TerrainRefreshRect(terrain, Whole(terrain), TERRAIN_RECT_REBOX);
}

void TerrainSetLighting(TerrainData *terrain, const u8 diffuseColor[3], float diffuseScale, const u8 ambientColor[3],
                        float ambientScale, const MathVec3 &sunDirection) {
    (void)terrain;
    CallTraceNote("TerrainSetLighting");
    // Has to come before the two static lookups: they run once, on the first call that gets this
    // far, and their results are kept for all later calls.
    if (!GrDeviceIsCreated())
        return;
    static const u32 s_ambientIndex = GrMaterialConstantGet("lightAmbient");
    static const u32 s_diffuseIndex = GrMaterialConstantGet("lightDiffusePlusAmbient");
    float ambient[4], diffuse[4];
    for (u32 i = 0; i < 3; ++i) {
        ambient[i] = ambientScale * (float)ambientColor[2 - i] / 255.0f;
        // The second constant already contains the ambient part. With an ambient of 0.2, a full
        // diffuse byte, a scale of 1 and a sun z of 0.5, the sum is 0.7. The sum is capped at 1,
        // the ambient value on its own is not.
        const float lit = ambient[i] + sunDirection.z * diffuseScale * (float)diffuseColor[2 - i] / 255.0f;
        diffuse[i] = lit < 1.0f ? lit : 1.0f;
    }
    ambient[3] = diffuse[3] = 1.0f;
    GrDeviceSetConstant(nullptr, s_ambientIndex, ambient);
    GrDeviceSetConstant(nullptr, s_diffuseIndex, diffuse);
}

// The pointer leads into the live array, so it can go stale once TerrainTexSetTiles resizes the
// list or the terrain's texturing is destroyed.
const u16 *TerrainGetTileColors(TerrainData *terrain, u32 *count) {
    CheckClient(terrain);
    ASSERT(count);
    *count = terrain->texMgr.m_tileColors.Count();
    return terrain->texMgr.m_tileColors.m_data;
}

void TerrainDebugToggle(TerrainData *terrain) {
    CheckClient(terrain);
    terrain->debugDraw = !terrain->debugDraw;
}

void TerrainTexBuildOrder(TerrainData *terrain, const TerrainCoord &chunk) {
    terrain->texMgr.m_orderCoord[0] = chunk.x;
    terrain->texMgr.m_orderCoord[1] = chunk.y;
}

// A phase that has paid returns 1 with the task's phase or step moved on; 0 means the budget was
// too small and the task is as it was. From here the task goes to phase 2, then to 5 for a
// full-detail chunk or through 3 and 4 to 5 for others.
u32 TerrainTexShadowPhase(TerrainData *terrain, TextureTask *task, u64 *budget) {
    TaskChunk(terrain, task);
    if (!Charge(budget, COST_SHADOW))
        return 0;
    TexMgr &tex = terrain->texMgr;
    // Chunks are numbered row by row: in a grid 8 wide, chunk (3, 2) has index 2 * 8 + 3 = 19.
    const u32 index = task->coord.y * terrain->gridSize.x + task->coord.x;
    if (!TerrainMapDecodeShadow(&terrain->mapMgr, index, tex.m_shadowBits)) {
        // A chunk whose shadow cannot be decoded goes on with all bits clear instead of stopping
        // its task or keeping the bits of the chunk decoded before it.
        memset(tex.m_shadowBits, 0, sizeof(tex.m_shadowBits));
        LogMsg(2, "Shadow decompression failure");
    }
    task->phase = 2;
    task->step = 0;
    return 1;
}

// Each call does one charge. At level 0 the step runs 0, 1, 0x10000, and the third call pays for
// the compression and leaves the phase.
u32 TerrainTexLightPhase(TerrainData *terrain, TextureTask *task, u64 *budget) {
    const Chunk *chunk = TaskChunk(terrain, task);
    const u32 level = TextureLevel(chunk);
    if (task->step < STEP_COMPRESSION) {
        if (!Charge(budget, s_lightStepCost[level]))
            return 0;
        if (++task->step >= s_lightSteps[level])
            task->step = STEP_COMPRESSION;
        return 1;
    }
    if (task->step != STEP_COMPRESSION)
        AssertFail("No valid case for switch variable 'task->step'", __FILE__, __LINE__);
    if (!Charge(budget, s_compressionCost[level]))
        return 0;
    task->phase = chunk->FlagTest(CHUNK_FLAG_FULL) ? 5 : 3;
    // The reset matters because the blend reads the same field as a level offset and a row: a
    // leftover 0x10000 would look like offset 1, row 0 and skip a level.
    task->step = 0;
    return 1;
}

// The step holds the quad row in its low half and the number of finished levels in its high half.
// The blend starts at the chunk's own level and runs down to level 3. A chunk at level 2 needs
// three calls, two of 16 rows and one of 32; one at level 0 needs 32 + 8 + 2 + 1 = 43.
u32 TerrainTexBlendLow(TerrainData *terrain, TextureTask *task, u64 *budget) {
    const Chunk *chunk = TaskChunk(terrain, task);
    u32 row = task->step & 0xFFFF, offset = task->step >> 16;
    const u32 level = TextureLevel(chunk) + offset;
    // The chunk's level is read afresh on each call, so a level that grew during the blend could
    // carry the sum past the tables.
    ASSERT(level < TEXTURE_LEVELS);
    if (!Charge(budget, COST_MAX))
        return 0;
    row += s_blendRows[level];
    if (row >= QUAD_ROWS) {
        if (level == TEXTURE_LEVELS - 1) {
            task->phase = 4;
            task->step = 0;
            return 1;
        }
        row = 0;
        ++offset;
    }
    task->step = offset << 16 | row;
    return 1;
}

u32 TerrainTexBlendMips(TerrainData *terrain, TextureTask *task, u64 *budget) {
    (void)terrain;
    if (!Charge(budget, COST_MIPS))
        return 0;
    task->phase = 5;
    task->step = 0;
    return 1;
}

// The task's phase and step stay as they are; the return value of 1 is the only sign that the
// chunk is finished.
u32 TerrainTexFinalPhase(TerrainData *terrain, TextureTask *task, u64 *budget) {
    const Chunk *chunk = TaskChunk(terrain, task);
    u32 cost = chunk->FlagTest(CHUNK_FLAG_FULL) ? COST_FINAL_FULL : s_finalCost[TextureLevel(chunk)];
    cost = cost < COST_MAX ? cost : COST_MAX;
    return Charge(budget, cost) ? 1 : 0;
}

void TerrainIntensityUpdate(TerrainData *terrain, const TerrainRect &vertexRect) {
    const TerrainDims dims = terrain->dims;
    // There is one more vertex than quads on each axis: with dims.x of 64 the columns are 0 to 64
    // and x1 is at most 65. A rect that starts beyond the grid leaves the loops empty.
    const u32 x1 = vertexRect.x1 < dims.x + 1 ? vertexRect.x1 : dims.x + 1;
    const u32 y1 = vertexRect.y1 < dims.y + 1 ? vertexRect.y1 : dims.y + 1;
    const TexMgr &tex = terrain->texMgr;
    const MathVec3 light = {tex.m_lightDir[0], 0.0f, tex.m_lightDir[2]};
    MapMgr &map = terrain->mapMgr;
    for (u32 y = vertexRect.y0; y < y1; ++y) {
        for (u32 x = vertexRect.x0; x < x1; ++x) {
            const float centre = TerrainMapGetHeight(&map, x, y);
            // The order is centre, y - 1, x - 1, x + 1, y + 1, and TerrainIntensityOf depends on
            // it. At the border the centre's height stands in for the absent neighbour, so no
            // height is read outside the grid.
            const float h[5] = {centre, y > 0 ? TerrainMapGetHeight(&map, x, y - 1) : centre,
                                x > 0 ? TerrainMapGetHeight(&map, x - 1, y) : centre,
                                x < dims.x ? TerrainMapGetHeight(&map, x + 1, y) : centre,
                                y < dims.y ? TerrainMapGetHeight(&map, x, y + 1) : centre};
            *TerrainGridAt(&map.intensities, x, y) = TerrainIntensityOf(h, light);
        }
    }
}
