// The clock sweep: the translucent dark cover that shrinks around a
// rectangle like the hand of a clock while a time runs out, as over a
// recharging skill icon. The covered part runs from the hand's angle round
// to twelve o'clock (the middle of the y1 edge), clockwise; at the start the
// whole rectangle is covered, at the end nothing is.
//
// A clock is a dynamic vertex set of triangles from the rectangle's centre,
// rebuilt whenever the elapsed time changes, drawn with one dark material
// that every clock shares. The owner places it with a rectangle (the skill
// image uses the unit square and scales the model), advances it every tick
// and removes its model once GmClockAdvance reports that the time is over;
// the last geometry stays until then.
//
// Interactive thread only.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grdynaset.h"
#include "engine/gr/grmodel.h"

// The shared cover colour: black at alpha 160.
constexpr u32 GM_CLOCK_COLOR = 0xA0000000;
// Vertex format: position, diffuse colour, one texture-coordinate pair.
constexpr u32 GM_CLOCK_FVF = 265;
// Triangles of a full cover: one per sweep table row.
constexpr u32 GM_CLOCK_ROWS = 5;

struct GmClock {
    HGrDynaset dynaset;
    float elapsedSeconds;
    MathRect rect;
    float totalSeconds;
};

// One vertex of a clock's triangles.
struct GmClockVertex {
    float x, y, z;
    u32 color;
    float u, v;
};
static_assert(sizeof(GmClockVertex) == 24, "six words a vertex of format 265");

// Elapsed 0, rectangle zero; the first clock makes the shared material.
void GmClockCreate(GmClock *clock, float totalSeconds);
// The last clock releases the shared material; asserts "s_count".
void GmClockDestroy(GmClock *clock);
// Places the clock over `rect` (a valid rectangle) and returns a new model of
// it (the caller releases it): identity world transform, render layer 6.
HGrModel GmClockBuildModel(GmClock *clock, const MathRect &rect);
// Sets elapsed of total seconds (elapsed at most total) and rebuilds.
void GmClockSet(GmClock *clock, float elapsedSeconds, float totalSeconds);
// Moves the hand on by `seconds` (never past the total); true while time is
// left. Once the time is over the geometry stays as it was.
bool GmClockAdvance(GmClock *clock, float seconds);
