// The terrain's texture manager: its settings, the public display and
// lighting operations, and the final texture phase, which turns the images
// of the earlier phases into renderer textures and chooses the chunk's
// material by display mode and device capabilities, with fall-backs.
#include "engine/map/terrain/trntex.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grprogram.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/map/map.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/terrain/trnmtl.h"

using namespace ITerrain;

namespace {

constexpr float INITIAL_AMBIENT = 0.55f;
constexpr float INITIAL_DIFFUSE = 0.7f;
// In radians: 40 degrees, whose cosine and sine are the light direction that TerrainTexInit writes
// out. Change them together.
constexpr float INITIAL_ELEVATION = 0.6981317f;
// The most the brightest channel of a colour given to TerrainTexSetColorRgb may reach, as a
// fraction of 255.
constexpr float COLOR_LIMIT = 0.15f;
constexpr u32 COST_FINAL_FULL = 500;
constexpr u32 TEX_COST_MAX = 1000;
constexpr u32 BLACK_COLOR = 0x00000000;
constexpr u32 SHINY_FULL_COLOR = 0xFF0000FF;
constexpr u32 SHINY_LOW_COLOR = 0xFF8080FF;
constexpr u32 OVERLAY_FLAGS = 0x980;
constexpr u32 BLACK_FLAGS = 0x400180;
constexpr u32 LIT_FLAGS = 0x62;
constexpr u32 QUALITY_SHINY = 2; // shiny forms are tried above this
// Material states: untried, worked, failed.
constexpr u32 STATE_FAILED = 0, STATE_UNTRIED = 1, STATE_WORKED = 2;

// Cost of the final phase by texture level, level 0 being the largest image. TEX_COST_MAX cuts the
// first entry from 1300 to 1000; the others are charged as they stand.
const u32 s_finalCost[TERRAIN_TEXTURE_LEVELS] = {1300, 900, 90, 50};

// The layer flag word of every terrain layer that samples a terrain texture.
u32 s_layerFlags = TERRAIN_LAYER_FLAGS_LOW;

void TexCheckClient(const TerrainData *terrain) {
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

// All or nothing: a budget of 400 asked for 500 stays at 400 and the answer is false, so the
// caller can leave its work for a later call.
bool TexCharge(u64 *budget, u32 cost) {
    if (*budget < cost)
        return false;
    *budget -= cost;
    return true;
}

// A queued texture task counts on its chunk being there still, so the tasks of a chunk have to be
// removed before the chunk goes.
Chunk *TaskChunk(TerrainData *terrain, const TextureTask *task) {
    Chunk *chunk = TerrainChunkMgrGet(&terrain->chunkMgr, task->coord);
    if (!chunk)
        AssertFail("chunk", __FILE__, __LINE__);
    return chunk;
}

// A negative level, one not chosen, counts as the last level, so the result can index s_finalCost
// and serve as a shift.
u32 TextureLevel(const Chunk *chunk) {
    return chunk->textureLevel < 0 ? TERRAIN_TEXTURE_LEVELS - 1 : (u32)chunk->textureLevel;
}

HGrMaterial FromFile(u32 file, u32 count, const HGrTexture *textures) {
    u32 bytes = 0;
    const u8 *data = TerrainMtlBuiltinFile(file, &bytes);
    return GrMaterialCreateFromData(bytes, data, count, textures, 0, nullptr, 0);
}

// Without a device this gives 0, which makes PlainFull and PlainLow take the built-in file and
// keeps the shiny forms from being tried.
u32 Caps() {
    return GrDeviceIsCreated() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
}

// Every requested bit must be set; a plain test of caps & bits would already pass with one of
// them.
bool HasCaps(u32 caps, u32 bits) {
    return (caps & bits) == bits;
}

// A material tried under a state word: validated on its first try; one the
// device rejects is released and its form is not tried again.
HGrMaterial Tried(u32 *state, HGrMaterial material) {
    if (!material)
        return nullptr;
    // Only an untried form is put to the device. Callers test the state word before they build the
    // material, so a failed form does not get here, and one that worked skips the validation. A
    // null material leaves the state as it was, to be tried again with the next chunk.
    if (*state == STATE_UNTRIED) {
        if (!GrDeviceValidateMaterial(nullptr, material)) {
            HandleRelease(material);
            *state = STATE_FAILED;
            return nullptr;
        }
        *state = STATE_WORKED;
    }
    return material;
}

// Tries the forms from the most to the least demanding and returns a material the caller must
// release, or null. Without TERRAIN_CAPS_PROGRAMS the built-in file is the only choice, and its
// result is returned even when null.
HGrMaterial PlainFull(TexMgr &tex, HGrTexture atlas, HGrTexture light) {
    const u32 caps = Caps();
    const HGrTexture textures[4] = {atlas, atlas, atlas, light};
    if (!(caps & TERRAIN_CAPS_PROGRAMS))
        return FromFile(tex.m_altMaterials ? TERRAIN_MTL_FULL_ALT : TERRAIN_MTL_FULL, 4, textures);
    // The pixel-program and pass forms need programs the terrain does not
    // carry yet: they count as not made, and the choice falls through.
    if (HasCaps(caps, TERRAIN_CAPS_PIXEL_SHADERS | TERRAIN_CAPS_PROGRAM_PASSES) && tex.m_fullProgramState)
        (void)0;
    // Nonzero covers both untried and worked; a rejected form is 0 and goes straight to the three
    // layers below.
    if (tex.m_fullPassState) {
        const u32 bufferOp = 0, stages = 4, args[4] = {0, 1, 2, 3};
        const u32 colorOps[4] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND, GR_TEXOP_BLEND, GR_TEXOP_BLEND};
        const u32 alphaOps[4] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND, GR_TEXOP_BLEND, GR_TEXOP_BLEND};
        const u32 flags[4] = {s_layerFlags | LIT_FLAGS, s_layerFlags, s_layerFlags, s_layerFlags};
        const i32 arrays[4] = {0, 1, 2, 3};
        if (HGrMaterial made = Tried(&tex.m_fullPassState,
                                     GrMaterialCreateFromPasses(1, &bufferOp, &stages, 4, args, textures, colorOps,
                                                                alphaOps, flags, arrays, nullptr, 0,
                                                                GR_SORT_DEFAULT)))
            return made;
    }
    // Last resort: the three atlas layers alone. The light texture is not used, and each layer
    // carries LIT_FLAGS, where the four-stage form sets them on its first stage only.
    const u32 ops[3] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND, GR_TEXOP_BLEND};
    const u32 flags[3] = {s_layerFlags | LIT_FLAGS, s_layerFlags | LIT_FLAGS, s_layerFlags | LIT_FLAGS};
    const i32 arrays[3] = {0, 1, 2};
    return GrMaterialCreate(3, textures, ops, flags, arrays, nullptr, 0, GR_SORT_DEFAULT);
}

// The colour counts only while no texture exists. One loaded by TerrainTexSetShiny is kept, and
// one made here is reused for later chunks until TerrainTexSetShiny or TerrainTexDestroy releases
// it.
HGrTexture ShinyTexture(TexMgr &tex, u32 color) {
    if (!tex.m_shinyTexture)
        tex.m_shinyTexture = GrBuildColorTexture(color);
    return tex.m_shinyTexture;
}

// A ladder of three: with quality above QUALITY_SHINY the shiny file, then the reflecting file,
// then PlainFull. A file that yields no material just moves on to the next step, so a chunk still
// gets its plain look on a device that lacks the shaders.
HGrMaterial ShinyFull(TexMgr &tex, HGrTexture atlas, HGrTexture light, HGrTexture cube) {
    const u32 caps = Caps();
    if (HasCaps(caps, TERRAIN_CAPS_PIXEL_SHADERS | TERRAIN_CAPS_VERTEX_SHADERS) &&
        !(caps & TERRAIN_CAPS_PROGRAMS)) {
        if (tex.m_texQuality > QUALITY_SHINY) {
            const HGrTexture textures[6] = {atlas, atlas, atlas, light, ShinyTexture(tex, SHINY_FULL_COLOR), cube};
            if (HGrMaterial made = FromFile(TERRAIN_MTL_SHINY_FULL, 6, textures))
                return made;
        }
        // Keeps the cube map but does without the shiny texture, so it serves the lower qualities
        // too.
        const HGrTexture textures[5] = {atlas, atlas, atlas, light, cube};
        if (HGrMaterial made = FromFile(TERRAIN_MTL_REFLECT_FULL, 5, textures))
            return made;
    }
    return PlainFull(tex, atlas, light);
}

HGrMaterial PlainLow(TexMgr &tex, HGrTexture ground, HGrTexture light) {
    const u32 caps = Caps();
    const HGrTexture textures[2] = {ground, light};
    if (!(caps & TERRAIN_CAPS_PROGRAMS))
        return FromFile(tex.m_altMaterials ? TERRAIN_MTL_LOW_ALT : TERRAIN_MTL_LOW, 2, textures);
    // Only textures[0], the ground, is used here: a single layer with LIT_FLAGS and no light
    // texture.
    const u32 op = GR_TEXOP_LOAD, flags = s_layerFlags | LIT_FLAGS;
    return GrMaterialCreate(1, textures, &op, &flags, nullptr, nullptr, 0, GR_SORT_DEFAULT);
}

HGrMaterial ShinyLow(TexMgr &tex, HGrTexture ground, HGrTexture light, HGrTexture cube) {
    const u32 caps = Caps();
    if (HasCaps(caps, TERRAIN_CAPS_PIXEL_SHADERS | TERRAIN_CAPS_VERTEX_SHADERS) &&
        !(caps & TERRAIN_CAPS_PROGRAMS)) {
        if (tex.m_texQuality > QUALITY_SHINY) {
            // The shiny texture comes first here, whereas ShinyFull puts it after the light; the
            // order of each array belongs to the file it is passed with.
            const HGrTexture textures[4] = {ShinyTexture(tex, SHINY_LOW_COLOR), ground, light, cube};
            if (HGrMaterial made = FromFile(TERRAIN_MTL_SHINY_LOW, 4, textures))
                return made;
        }
        const HGrTexture textures[3] = {ground, light, cube};
        if (HGrMaterial made = FromFile(TERRAIN_MTL_REFLECT_LOW, 3, textures))
            return made;
    }
    return PlainLow(tex, ground, light);
}

bool IsShiny(const TexMgr &tex, const Chunk *chunk) {
    // True when the chunk's largest height is at or above -m_shinyHeight. With m_shinyHeight 20, a
    // chunk that tops out at -30 is not shiny (20 < 30), while one at -20 or -10 is. A strength of
    // 0 turns the effect off for every chunk.
    return tex.m_shinyStrength != 0 && !(tex.m_shinyHeight < -chunk->heightRange[0]);
}

// The cube map nearest the chunk's origin at its largest height (none
// without a map).
HGrTexture ChunkCubeMap(const TerrainData *terrain, const TerrainCoord &coord, const Chunk *chunk) {
    if (!MapIsCreated())
        return nullptr;
    // Columns run right from x0 and rows run down from y1, so chunk (2, 3) lies at x0 + 2 and y1 -
    // 3 chunk lengths. The caller releases the texture returned.
    const float point[3] = {terrain->worldRect.x0 + TERRAIN_CHUNK_DIST * (float)coord.x,
                            terrain->worldRect.y1 - TERRAIN_CHUNK_DIST * (float)coord.y, chunk->heightRange[0]};
    return MapGetCubeMapTexture(point);
}

} // namespace

void TerrainTexInit(TerrainData *terrain) {
    TexMgr &tex = terrain->texMgr;
    tex.m_displayMode = 0;
    tex.m_altMaterials = 0;
    tex.m_overlayTexture = nullptr;
    tex.m_blackTexture = nullptr;
    tex.m_texQuality = 0;
    tex.m_ambient = INITIAL_AMBIENT;
    tex.m_diffuse = INITIAL_DIFFUSE;
    tex.m_color = 0;
    tex.m_sunElevation = INITIAL_ELEVATION;
    // Cosine and sine of INITIAL_ELEVATION, as TerrainTexSetSunElevation would compute them; they
    // are written directly because that function would also refresh the terrain.
    tex.m_lightDir[0] = 0.7660444f;
    tex.m_lightDir[1] = 0.0f;
    tex.m_lightDir[2] = 0.6427876f;
    ArraySetCount(tex.m_tileColors, 0);
    TerrainTexInitTiles(terrain);
    tex.m_orderCoord[0] = tex.m_orderCoord[1] = 0xFFFFFFFF;
    memset(tex.m_orderTable, 0, sizeof(tex.m_orderTable));
    RandomLcgSeed(&tex.m_random, 0);
    tex.m_lightBuffer = nullptr;
    tex.m_lightMap = nullptr;
    tex.m_loResBuffer = nullptr;
    // Untried, so that the first material of the pass form is validated by the device before that
    // form is relied on.
    tex.m_fullProgramState = tex.m_fullPassState = tex.m_lowProgramState = STATE_UNTRIED;
    tex.m_normalScale = 1.0f;
    tex.m_shinyHeight = 0;
    tex.m_shinyTexture = nullptr;
    tex.m_shinyScale = 0;
    tex.m_shinyStrength = 0;
    // Terrains are textured only where they are drawn.
    if (PropIsInteractive()) {
        // The preference goes through TerrainTexSetQuality because the file-wide layer flags have
        // to follow it.
        tex.m_texQuality = TerrainPrefsGet(TERRAIN_PREF_TEX_QUALITY);
        TerrainTexSetQuality(terrain, tex.m_texQuality);
        tex.m_blackTexture = GrBuildColorTexture(BLACK_COLOR);
        // One byte per light texel at full size. It stays null in a program that is not
        // interactive, which is why TerrainTexDestroy tests it.
        tex.m_lightBuffer = (u8 *)MEM_ALLOC(TERRAIN_LIGHT_SIDE * TERRAIN_LIGHT_SIDE, 0);
    }
}

void TerrainTexDestroy(TerrainData *terrain) {
    TexMgr &tex = terrain->texMgr;
    HGrTexture *textures[] = {&tex.m_overlayTexture, &tex.m_blackTexture, &tex.m_shinyTexture};
    for (HGrTexture *texture : textures) {
        if (*texture)
            HandleRelease(*texture);
        *texture = nullptr;
    }
    // A texture task may have been dropped between its phases, leaving images that no final phase
    // took over.
    TerrainTexFreeImages(terrain);
    if (tex.m_lightBuffer)
        MEM_FREE(tex.m_lightBuffer);
    tex.m_lightBuffer = nullptr;
    TerrainTexDestroyTiles(terrain);
    ArrayClear(tex.m_tileColors);
}

u32 TerrainTexGetLayerFlags() {
    return s_layerFlags;
}
void TerrainTexSetAmbient(TerrainData *terrain, float level) {
    terrain->texMgr.m_ambient = level;
    Relight(terrain);
}

void TerrainTexSetDiffuse(TerrainData *terrain, float level) {
    terrain->texMgr.m_diffuse = level;
    Relight(terrain);
}

// The angle is in radians above the horizon and the sun stays in the x-z plane: 0 gives (1, 0, 0),
// a quarter turn gives (0, 0, 1). The direction is stored, so it must be recomputed whenever the
// angle changes.
void TerrainTexSetSunElevation(TerrainData *terrain, float angle) {
    TexMgr &tex = terrain->texMgr;
    tex.m_sunElevation = angle;
    tex.m_lightDir[0] = cosf(angle);
    tex.m_lightDir[1] = 0.0f;
    tex.m_lightDir[2] = sinf(angle);
    Relight(terrain);
}

void TerrainTexSetColor(TerrainData *terrain, u16 color) {
    // The 16-bit colour fills both halves of the word: 0x1234 becomes 0x12341234.
    terrain->texMgr.m_color = (u32)color | (u32)color << 16;
    Relight(terrain);
}

void TerrainTexSetColorRgb(TerrainData *terrain, const u8 rgb[3]) {
    u32 b[3] = {rgb[0], rgb[1], rgb[2]};
    const u32 brightest = b[0] > b[1] ? (b[0] > b[2] ? b[0] : b[2]) : (b[1] > b[2] ? b[1] : b[2]);
    const float level = (float)brightest / 255.0f;
    // All three channels shrink by the same factor, so the hue stays and the brightest lands on
    // the limit. (255, 128, 0) has level 1 and becomes (38, 19, 0). A black input has level 0 and
    // never reaches the division.
    if (level > COLOR_LIMIT)
        for (u32 &c : b)
            c = MathRoundToUnsigned((float)c * (COLOR_LIMIT / level));
    // Packs 5, 6 and 5 bits with rgb[2] on top; adding 128 before dividing by 255 rounds to the
    // nearest step. (38, 19, 0) gives 5 in the low field, 5 in the middle and 0 on top, that is
    // 0x00A5.
    const u32 color = ((b[2] * 31 + 128) / 255) << 11 | ((b[1] * 63 + 128) / 255) << 5 | (b[0] * 31 + 128) / 255;
    TerrainTexSetColor(terrain, (u16)color);
}

void TerrainTexSetAltMaterials(TerrainData *terrain, u32 on) {
    if (terrain->texMgr.m_altMaterials == on)
        return;
    // The final phase reads the setting when it runs, so pending tasks are flushed before it
    // changes. The refresh then covers the whole grid, and a second flush deals with the work that
    // causes.
    TerrainTasksFlush(terrain);
    terrain->texMgr.m_altMaterials = on;
    TerrainRefreshRect(terrain, Whole(terrain), TERRAIN_RECT_REBOX);
    TerrainTasksFlush(terrain);
}

// Changes what later materials are made with; nothing is refreshed here, so existing ones keep
// their flags. Quality 3 selects the high flags, 2 the low ones. The flags are one variable for
// the whole program, shared by all terrains.
void TerrainTexSetQuality(TerrainData *terrain, u32 quality) {
    terrain->texMgr.m_texQuality = quality;
    s_layerFlags = quality > 2 ? TERRAIN_LAYER_FLAGS_HIGH : TERRAIN_LAYER_FLAGS_LOW;
}

// Stores the settings and sends them to the device as material constants. No chunk is refreshed,
// so IsShiny applies a new strength or height to a chunk when its final phase next runs.
void TerrainTexSetShiny(TerrainData *terrain, const char16_t *texturePath, float strength, float scale,
                        float normalScale, float height) {
    TexMgr &tex = terrain->texMgr;
    if (tex.m_shinyTexture)
        HandleRelease(tex.m_shinyTexture);
    tex.m_shinyTexture = nullptr;
    tex.m_shinyStrength = strength;
    tex.m_shinyScale = scale;
    tex.m_normalScale = normalScale;
    tex.m_shinyHeight = height;
    // Without a path the texture stays null, and ShinyTexture makes a plain coloured one when a
    // chunk first needs it.
    if (texturePath)
        tex.m_shinyTexture = GrTextureCreateFromFile(texturePath, 0);
    // The settings are already stored at this point; only the constants need a device.
    if (!GrDeviceIsCreated())
        return;
    // Constants by name, four floats each. A height of 10 sends -0.05 as trnShinyHeight, and a
    // height of 0 sends 0 instead of dividing by it.
    const struct {
        const char *name;
        float value[4];
    } constants[] = {
        {"trnShinyScale", {0, 0, 0, 0}},
        {"trnShinyStrength", {strength, strength, strength, strength}},
        {"trnShinyHeight", {height != 0 ? -1.0f / (2.0f * height) : 0.0f, 0, 0, 0}},
        {"trnNScale", {normalScale, 0, 0, 0}},
        {"trnConst0", {1, 0, 0, 0}},
        {"trnShinyStep", {-0.472f, 17.857141f, -2, 3}},
    };
    for (const auto &constant : constants) {
        float value[4];
        memcpy(value, constant.value, sizeof(value));
        // The first entry must remain trnShinyScale: its zeros are replaced here by the inverse
        // scale, so 4 sends 0.25 in all four places and 0 sends 0.
        if (&constant == &constants[0]) {
            const float inverse = scale != 0 ? 1.0f / scale : 0.0f;
            value[0] = value[1] = value[2] = value[3] = inverse;
        }
        GrDeviceSetConstant(nullptr, GrMaterialConstantGet(constant.name), value);
    }
}

void TerrainTexFreeImages(TerrainData *terrain) {
    TexMgr &tex = terrain->texMgr;
    GrImageFree(tex.m_loResBuffer);
    GrImageFree(tex.m_lightMap);
    // The final phase takes a null pointer to mean there is no image, so freed images must not
    // leave their pointers behind.
    tex.m_loResBuffer = nullptr;
    tex.m_lightMap = nullptr;
}
void TerrainSetDisplayMode(TerrainData *terrain, u32 mode) {
    TexCheckClient(terrain);
    if (!(mode < TERRAIN_DISPLAY_MODES))
        AssertFail("No valid case for switch variable 'm_displayMode'", __FILE__, __LINE__);
    // Setting the mode again costs nothing; otherwise every chunk would be refreshed and all tasks
    // flushed for no change.
    if (terrain->texMgr.m_displayMode == mode)
        return;
    // TerrainTexFinalPhase reads the mode while it runs, so earlier tasks are dealt with under the
    // old mode before it is switched.
    TerrainTasksFlush(terrain);
    terrain->texMgr.m_displayMode = mode;
    TerrainRefreshRect(terrain, Whole(terrain), TERRAIN_RECT_REBOX);
    TerrainTasksFlush(terrain);
}

void TerrainSetOverlayTexture(TerrainData *terrain, HGrTexture texture) {
    TexCheckClient(terrain);
    TexMgr &tex = terrain->texMgr;
    if (tex.m_overlayTexture)
        HandleRelease(tex.m_overlayTexture);
    // The terrain keeps a handle of its own, released on the next call or in TerrainTexDestroy;
    // the caller's handle remains the caller's. Null takes the overlay away.
    tex.m_overlayTexture = texture ? (HGrTexture)HandleDuplicate(texture) : nullptr;
    // Materials made in display mode 1 refer to the overlay, so they have to be made again.
    TerrainRefreshRect(terrain, Whole(terrain), TERRAIN_RECT_REBOX);
}

// Works through two device constants alone, so a change of light needs no new textures or
// materials. The constants are not tied to one terrain, hence the unused argument.
void TerrainSetLighting(TerrainData *terrain, const u8 diffuseColor[3], float diffuseScale, const u8 ambientColor[3],
                        float ambientScale, const MathVec3 &sunDirection) {
    (void)terrain;
    CallTraceNote("TerrainSetLighting");
    if (!GrDeviceIsCreated())
        return;
    // Looked up once, on the first call that finds a device; the return above keeps the lookup
    // from running too early.
    static const u32 s_ambientIndex = GrMaterialConstantGet("lightAmbient");
    static const u32 s_diffuseIndex = GrMaterialConstantGet("lightDiffusePlusAmbient");
    float ambient[4], diffuse[4];
    for (u32 i = 0; i < 3; ++i) {
        // Index 2 - i reverses the order of the three colour bytes for the constant.
        ambient[i] = ambientScale * (float)ambientColor[2 - i] / 255.0f;
        // The second constant already includes the ambient part, and of the sun's direction only z
        // matters. Ambient 51 at scale 1 gives 0.2; diffuse 255 at scale 1 with z 0.5 adds 0.5, in
        // all 0.7. With z 1 the sum of 1.2 is cut to 1.
        const float lit = ambient[i] + sunDirection.z * diffuseScale * (float)diffuseColor[2 - i] / 255.0f;
        diffuse[i] = lit < 1.0f ? lit : 1.0f;
    }
    ambient[3] = diffuse[3] = 1.0f;
    GrDeviceSetConstant(nullptr, s_ambientIndex, ambient);
    GrDeviceSetConstant(nullptr, s_diffuseIndex, diffuse);
}

const u16 *TerrainGetTileColors(TerrainData *terrain, u32 *count) {
    TexCheckClient(terrain);
    ASSERT(count);
    *count = terrain->texMgr.m_tileColors.Count();
    // Points into the terrain's own array: the caller must not free it, nor keep it beyond a
    // change of the tile colours or the terrain's end.
    return terrain->texMgr.m_tileColors.m_data;
}

void TerrainDebugToggle(TerrainData *terrain) {
    TexCheckClient(terrain);
    terrain->debugDraw = !terrain->debugDraw;
}

// Returns 1 when the chunk has its new light texture and material, and 0 when the budget does not
// cover the cost. In that case nothing has been touched, and the task can simply be run again
// later.
u32 TerrainTexFinalPhase(TerrainData *terrain, TextureTask *task, u64 *budget) {
    Chunk *chunk = TaskChunk(terrain, task);
    const bool full = chunk->FlagTest(CHUNK_FLAG_FULL);
    const u32 level = TextureLevel(chunk);
    u32 cost = full ? COST_FINAL_FULL : s_finalCost[level];
    cost = cost < TEX_COST_MAX ? cost : TEX_COST_MAX;
    if (!TexCharge(budget, cost))
        return 0;
    TexMgr &tex = terrain->texMgr;
    // A full chunk has the light map at full side; otherwise each level halves it, so level 2 uses
    // a quarter. The value has to match the image the earlier phases left.
    const u32 lightSide = TERRAIN_LIGHT_SIDE >> (full ? 0 : level);
    HGrTexture light = nullptr;
    if (tex.m_lightMap)
        light = GrTextureCreate(tex.m_lightMap, GR_FORMAT_DXT5, {lightSide, lightSide},
                                GrImageCalcLevelCount({lightSide, lightSide}), GR_TEXTURE_TRANSFER_OWNERSHIP);
    // The texture took the image over, so the pointer is dropped without freeing;
    // TerrainTexFreeImages would otherwise free memory that is no longer the manager's.
    tex.m_lightMap = nullptr;
    const bool shiny = IsShiny(tex, chunk);
    HGrMaterial material = nullptr;
    if (full) {
        const HGrTexture atlas = tex.m_tileSet.atlas;
        switch (tex.m_displayMode) {
        case 0:
        case 2:
            if (!shiny) {
                material = PlainFull(tex, atlas, light);
                break;
            }
            // Only mode 0 draws the shiny forms. A shiny chunk in mode 2 falls through to the
            // black layer of mode 3, while a chunk that is not shiny looks the same in modes 0 and
            // 2.
            if (tex.m_displayMode == 0) {
                HGrTexture cube = ChunkCubeMap(terrain, task->coord, chunk);
                material = ShinyFull(tex, atlas, light, cube);
                // The cube map handle belongs to this function and is needed only while the
                // material is being made.
                if (cube)
                    HandleRelease(cube);
                break;
            }
            [[fallthrough]];
        case 3: {
            const HGrTexture textures[4] = {atlas, atlas, atlas, tex.m_blackTexture};
            const u32 ops[4] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND, GR_TEXOP_BLEND, GR_TEXOP_MODULATE};
            const u32 flags[4] = {s_layerFlags, s_layerFlags, s_layerFlags, BLACK_FLAGS};
            material = GrMaterialCreate(4, textures, ops, flags, nullptr, nullptr, 0, GR_SORT_DEFAULT);
            break;
        }
        // The overlay is added on top of the three atlas layers and is the only layer given
        // transform 0. The light texture is not part of this material.
        case 1: {
            const HGrTexture textures[4] = {atlas, atlas, atlas, tex.m_overlayTexture};
            const u32 ops[4] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND, GR_TEXOP_BLEND, GR_TEXOP_ADD};
            const u32 flags[4] = {s_layerFlags, s_layerFlags, s_layerFlags, OVERLAY_FLAGS};
            const i32 arrays[4] = {0, 1, 2, 3};
            const i32 transforms[4] = {-1, -1, -1, 0};
            material = GrMaterialCreate(4, textures, ops, flags, arrays, transforms, 0, GR_SORT_DEFAULT);
            break;
        }
        case 4: {
            const HGrTexture textures[4] = {atlas, atlas, atlas, light};
            material = FromFile(tex.m_altMaterials ? TERRAIN_MTL_LIGHTMAP_FULL_ALT : TERRAIN_MTL_LIGHTMAP_FULL, 4,
                                textures);
            break;
        }
        default:
            AssertFail("No valid case for switch variable 'm_displayMode'", __FILE__, __LINE__);
        }
    } else {
        // Levels 0 to 3 give sides of 1024, 512, 256 and 128, which must agree with the image in
        // m_loResBuffer.
        const u32 side = 1024 >> level;
        HGrTexture ground = nullptr;
        if (tex.m_loResBuffer)
            ground = GrTextureCreate(tex.m_loResBuffer, GR_FORMAT_DXT1, {side, side},
                                     GrImageCalcLevelCount({side, side}),
                                     GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_FULL_DETAIL);
        // Handed over to the texture just like the light map, so it is forgotten here and not
        // freed.
        tex.m_loResBuffer = nullptr;
        switch (tex.m_displayMode) {
        case 0:
        case 2:
            if (!shiny) {
                material = PlainLow(tex, ground, light);
                break;
            }
            // Same rule as for full chunks: shiny in mode 0, the black layer in mode 2.
            if (tex.m_displayMode == 0) {
                HGrTexture cube = ChunkCubeMap(terrain, task->coord, chunk);
                material = ShinyLow(tex, ground, light, cube);
                if (cube)
                    HandleRelease(cube);
                break;
            }
            [[fallthrough]];
        // The ground image takes the place of the three atlas layers, so two layers do here what
        // four do for a full chunk.
        case 3: {
            const HGrTexture textures[2] = {ground, tex.m_blackTexture};
            const u32 ops[2] = {GR_TEXOP_LOAD, GR_TEXOP_MODULATE};
            const u32 flags[2] = {s_layerFlags, BLACK_FLAGS};
            material = GrMaterialCreate(2, textures, ops, flags, nullptr, nullptr, 0, GR_SORT_DEFAULT);
            break;
        }
        case 1: {
            const HGrTexture textures[2] = {ground, tex.m_overlayTexture};
            const u32 ops[2] = {GR_TEXOP_LOAD, GR_TEXOP_ADD};
            const u32 flags[2] = {s_layerFlags, OVERLAY_FLAGS};
            const i32 transforms[2] = {-1, 0};
            material = GrMaterialCreate(2, textures, ops, flags, nullptr, transforms, 0, GR_SORT_DEFAULT);
            break;
        }
        case 4: {
            const HGrTexture textures[2] = {ground, light};
            material = FromFile(tex.m_altMaterials ? TERRAIN_MTL_LIGHTMAP_LOW_ALT : TERRAIN_MTL_LIGHTMAP_LOW, 2,
                                textures);
            break;
        }
        default:
            AssertFail("No valid case for switch variable 'm_displayMode'", __FILE__, __LINE__);
        }
        // The chunk is given no ground texture of its own, only the material made with it, so this
        // handle ends here.
        if (ground)
            HandleRelease(ground);
    }
    // The chunk gets the light texture in every display mode, even where the material leaves it
    // out. Both calls come before the releases below, while this function's handles are still
    // valid; either value may be null.
    TerrainChunkSetLightTexture(chunk, light);
    TerrainChunkSetMaterial(chunk, material);
    if (light)
        HandleRelease(light);
    if (material)
        HandleRelease(material);
    return 1;
}
