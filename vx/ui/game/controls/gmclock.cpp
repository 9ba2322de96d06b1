// The clock sweep (see gmclock.h).
#include "vx/ui/game/controls/gmclock.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtrans.h"

namespace {

constexpr float PI = 3.1415927f;
constexpr u32 MATERIAL_FLAGS = 992;
constexpr u32 MODEL_LAYER = 6;

// The material every clock draws with, and the clocks that share it.
HGrMaterial s_material;
u32 s_count;

// One row of the sweep: the hand's angles below `limit` start on `side`
// (0 the x0 edge, 1 the y0 edge, 2 the x1 edge, 3 the y1 edge); `edge` is the
// value that puts the row's end point on that side's corner.
struct SweepRow {
    float limit;
    float edge;
    u32 side;
};
constexpr SweepRow SWEEP[GM_CLOCK_ROWS] = {
    {PI / 4, 1, 3}, {3 * PI / 4, -1, 2}, {5 * PI / 4, 1, 1}, {7 * PI / 4, -1, 0}, {2 * PI, 0, 3},
};

// The point of `side` where a ray from the centre of slope `value` (the
// tangent of the hand's angle from twelve o'clock) meets the rectangle.
MathVec2 EdgePoint(const MathRect &r, u32 side, float value) {
    const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    const float hw = (r.x1 - r.x0) / 2, hh = (r.y1 - r.y0) / 2;
    switch (side) {
    case 0:
        return {r.x0, cy - hw / value};
    case 1:
        return {cx - hh * value, r.y0};
    case 2:
        return {r.x1, cy + hw / value};
    case 3:
        return {cx + hh * value, r.y1};
    }
    AssertFail("No valid case for switch variable 'side'", __FILE__, __LINE__);
    return {};
}

void PutVertex(GmClockVertex *v, const MathVec2 &p) {
    *v = {p.x, p.y, 0, 0xFFFFFFFF, 0.5f, 0.5f};
}

// Writes the triangles from the hand's angle round to twelve o'clock; once
// the angle has gone all the way round the old triangles stay.
void Rebuild(GmClock *clock) {
    const float angle = clock->elapsedSeconds / clock->totalSeconds * 2 * PI;
    u32 first = 0;
    while (first < GM_CLOCK_ROWS && !(SWEEP[first].limit > angle))
        ++first;
    if (first == GM_CLOCK_ROWS)
        return;
    const MathRect &r = clock->rect;
    const MathVec2 centre = {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    GmClockVertex *v = (GmClockVertex *)GrDynasetLockVertices(clock->dynaset, 3 * (GM_CLOCK_ROWS - first));
    MathVec2 p = EdgePoint(r, SWEEP[first].side, std::sin(angle) / std::cos(angle));
    for (u32 row = first; row < GM_CLOCK_ROWS; ++row) {
        const MathVec2 q = EdgePoint(r, SWEEP[row].side, SWEEP[row].edge);
        PutVertex(v++, centre);
        PutVertex(v++, p);
        PutVertex(v++, q);
        p = q;
    }
    GrDynasetUnlockVertices(clock->dynaset, {r.x0, r.y0, 0}, {r.x1, r.y1, 0});
}

} // namespace

void GmClockCreate(GmClock *clock, float totalSeconds) {
    *clock = {};
    clock->totalSeconds = totalSeconds;
    clock->dynaset = GrDynasetCreate(GM_CLOCK_FVF, 0);
    if (!s_count++)
        s_material = GrBuildColorMaterialEx(GM_CLOCK_COLOR, MATERIAL_FLAGS, 0);
}

void GmClockDestroy(GmClock *clock) {
    HandleReleaseSafe(clock->dynaset);
    clock->dynaset = nullptr;
    if (!s_count)
        AssertFail("s_count", __FILE__, __LINE__);
    if (!--s_count) {
        GrMaterialRelease(s_material);
        s_material = nullptr;
    }
}

HGrModel GmClockBuildModel(GmClock *clock, const MathRect &rect) {
    if (!MathRectIsValid(rect))
        AssertFail("MathRectIsValid(rect)", __FILE__, __LINE__);
    clock->rect = rect;
    Rebuild(clock);
    const void *geometry = clock->dynaset;
    HGrModel model = GrModelCreate(1, &geometry, &s_material, nullptr, nullptr);
    if (!model)
        AssertFail("model", __FILE__, __LINE__);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    GrModelSetLayer(model, MODEL_LAYER);
    return model;
}

void GmClockSet(GmClock *clock, float elapsedSeconds, float totalSeconds) {
    if (!(elapsedSeconds <= totalSeconds))
        AssertFail("elapsedSeconds <= seconds", __FILE__, __LINE__);
    clock->elapsedSeconds = elapsedSeconds;
    clock->totalSeconds = totalSeconds;
    Rebuild(clock);
}

bool GmClockAdvance(GmClock *clock, float seconds) {
    clock->elapsedSeconds = std::fmin(clock->elapsedSeconds + seconds, clock->totalSeconds);
    Rebuild(clock);
    return clock->totalSeconds > clock->elapsedSeconds;
}
