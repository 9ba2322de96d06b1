// The shore's frame: the window follows the camera, the waves advance, the
// foam takes its colour from the light, and the visible cells' models are
// queued (see shore.h). Each strip is drawn by both wave layers half a
// period apart, so one wave runs up the shore while the previous drains.
#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "engine/gr/grtrans.h"
#include "engine/map/mapvis.h"
#include "engine/map/shore/shore.h"

namespace {

// Drives the two wave layers of each shore cell through three per-frame entry points that share
// the ShoreMap. ShoreSetWaterLevel moves the camera, advances the clock and writes transforms,
// texture shifts and colours into the cell models. ShoreUpdate only stores the light direction and
// foam colour, so a new colour reaches the models at the next ShoreSetWaterLevel. ShoreQueueModels
// reads the window and camera and appends the models to draw.
constexpr float PI = 3.1415927f;
constexpr float LAYER_B_OFFSET = -0.65f;
// The chunk bits of the map's visibility.
constexpr u32 VIS_CHUNK_LEVEL = 4;
constexpr i64 VIS_CHUNKS = MAP_CX >> VIS_CHUNK_LEVEL;
// Rounded up so that a partly filled last word counts: 32 chunks take one word, 33 take two.
constexpr i64 VIS_WORDS_PER_ROW = (VIS_CHUNKS + 31) / 32;

void CheckShore(const ShoreData *shore) {
    if (!shore)
        AssertFail("shore", __FILE__, __LINE__);
}

// Floor instead of truncation keeps negative input in range: -0.25 gives 0.75.
double Fraction(double value) {
    return value - std::floor(value);
}

// Sets the texture offset and colour of sub-model k for phase t.
void Animate(HGrModel model, u32 k, float t, float offset, const u8 color[3]) {
    float alpha = 0.0f, reach = 0.0f;
    ShoreWavePhase(t, &alpha, &reach);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    // A reach of 0 shifts the texture by -1, and a full reach of 1 by 0.0625.
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {offset, reach * 1.0625f - 1.0f, 0.0f});
    GrModelSetTextureTransform(model, k);
    float a = std::floor(alpha * 255.0f);
    // Near t = 1 the cosine can dip just below zero, and converting a negative or NaN float to u32
    // is undefined, so both become 0 first.
    a = a < 0.0f || a != a ? 0.0f : (a > 255.0f ? 255.0f : a);
    GrModelSetSubmodelColor(model, k, (u32)a << 24 | (u32)color[2] << 16 | (u32)color[1] << 8 | color[0]);
}

} // namespace

// The halves meet at t = 0.5 with alpha 0.9 and reach 1, so nothing jumps there. Alpha starts at
// 0.5 and, through the eighth power, barely rises until late: at t = 0.25 it is about 0.502.
void ShoreWavePhase(float t, float *alpha, float *reach) {
    if (t < 0.5f) {
        *alpha = std::pow(2.0f * t, 8.0f) * 0.4f + 0.5f;
        *reach = std::sin(PI * t);
    } else {
        // d runs from 0 to a quarter turn; reach uses half of it, so the wave has faded out at t =
        // 1 while its reach is still about 0.71.
        const float d = (t - 0.5f) * PI;
        *alpha = 0.9f * std::cos(d);
        *reach = std::cos(d / 2.0f);
    }
}

void ShoreSetWaterLevel(ShoreData *shore, float elapsed, float waterLevel, const MathVec3 &cameraPosition) {
    CheckShore(shore);
    CallTraceNote("ShoreSetWaterLevel");
    ShoreMapMoveCamera(shore, cameraPosition);
    ShoreMap *map = &shore->map;
    // Summed in double, because the total keeps growing while the phases need its small fractions.
    map->time += (double)elapsed;
    // Only a level below zero moves the strips: -20 lowers them by 20, 15 leaves them at 0.
    const float lift = waterLevel < 0.0f ? waterLevel : 0.0f;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    for (ShoreCell &cell : map->m_grid) {
        // Without the reset the lift would add up from cell to cell.
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, {0.0f, 0.0f, lift});
        if (cell.layerA)
            GrModelSetWorldTransform(cell.layerA, 0);
        if (cell.layerB)
            GrModelSetWorldTransform(cell.layerB, 0);
        for (u32 k = 0; k < cell.subModelCount; ++k) {
            const double p = cell.periods[k];
            // A zero period cannot be divided by and holds both layers at mid-wave. With period 4
            // and time 5, layer A is at 0.25 and layer B at 0.75.
            const float phaseA = p == 0.0 ? 0.5f : (float)Fraction(map->time / p);
            const float phaseB = p == 0.0 ? 0.5f : (float)Fraction((map->time + 0.5 * p) / p);
            if (cell.layerA)
                Animate(cell.layerA, k, phaseA, 0.0f, map->color);
            if (cell.layerB)
                Animate(cell.layerB, k, phaseB, LAYER_B_OFFSET, map->color);
        }
    }
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void ShoreUpdate(ShoreData *shore, const MathVec3 &lightDirection, const u8 lightColour[3], float lightScale,
                 const u8 ambientColour[3], float ambientScale) {
    CheckShore(shore);
    CallTraceNote("ShoreUpdate");
    ShoreMap *map = &shore->map;
    map->lightDirection = lightDirection;
    const float f = lightDirection.z;
    for (u32 c = 0; c < 3; ++c) {
        const float l = (float)lightColour[c] / 255.0f * lightScale;
        const float a = (float)ambientColour[c] / 255.0f * ambientScale;
        // A z of 0.5 with full light at scale 1 and an ambient share of 0.2 gives 178.
        float value = std::floor((f * l + a) * 255.0f);
        // A light from below with little ambient would go negative.
        value = value < 0.0f || !(value == value) ? 0.0f : (value > 255.0f ? 255.0f : value);
        map->color[c] = (u8)value;
    }
}

void ShoreQueueModels(ShoreData *shore, CArray<HGrModel> *models) {
    CheckShore(shore);
    if (!models)
        AssertFail("models", __FILE__, __LINE__);
    CallTraceNote("ShoreQueueModels");
    ShoreMap *map = &shore->map;
    // Only the shore's own list is emptied; the caller's list is appended to.
    ArrayTruncate(map->queued, 0);
    const ShoreCellRect &w = map->window;
    if (w.x0 < w.x1 && w.y0 < w.y1) {
        const MathRect &r = map->mapRect;
        // One shore cell spans 96 * 32 = 3072 units: a camera 7000 units in is in column 2. Floor
        // puts a camera left of the map at -1, not 0.
        const i64 cameraColumn = (i64)std::floor(std::floor((map->camera.x - r.x0) / 96.0f) / 32.0f);
        const i64 cameraRow = (i64)std::floor(std::floor((r.y1 - map->camera.y) / 96.0f) / 32.0f);
        const u32 *vis = MapVisGetLevel(MAP_VIS_NORMAL, VIS_CHUNK_LEVEL, nullptr);
        for (u32 y = w.y0; y < w.y1; ++y) {
            // Window rows count from the opposite edge to cameraRow, hence the flip. Signed
            // arithmetic lets cells before the camera's chunk go negative, for the range test
            // below to drop.
            const i64 row = (i64)map->upperBounds[1] - 1 - (i64)y - cameraRow + (i64)CAMERA_CHUNK_Y;
            for (u32 x = w.x0; x < w.x1; ++x) {
                const i64 column = (i64)x - cameraColumn + (i64)CAMERA_CHUNK_X;
                if (row < 0 || column < 0 || row >= VIS_CHUNKS || column >= VIS_CHUNKS)
                    continue;
                // Column 37 is bit 5 of the row's second word.
                if (!((vis[row * VIS_WORDS_PER_ROW + column / 32] >> (column % 32)) & 1))
                    continue;
                const ShoreCell *cell = ShoreMapGetCell(map, x, y);
                if (cell->layerA)
                    ArrayAdd(map->queued, cell->layerA);
                if (cell->layerB)
                    ArrayAdd(map->queued, cell->layerB);
            }
        }
    }
    ArrayAddRange(*models, map->queued.m_data, map->queued.Count());
}
