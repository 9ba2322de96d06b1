// Ground footprint of the view: which cells of a regular x-y grid the current
// view can see. The current frustum is projected straight down onto the x-y
// plane; the outline of that shadow is at most five 2-D lines, and every grid
// row gets the span of columns inside it. Terrain and other ground layers
// use it to draw only the cells in view.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

constexpr u32 GR_CULL_MAX_LINE_COUNT = 5;

struct GrGridRange {
    i32 min;
    i32 max; // excluded
};

// Columns [first, end) of a row; {0, 0} for rows outside the footprint.
struct GrGridSpan {
    i32 first;
    i32 end;
};

struct GrGridBounds {
    i32 x0, y0, x1, y1;
};

// nx x + ny y + c <= 0 inside; (nx, ny) of unit length pointing out.
struct GrCullLine {
    float nx, ny, c;
};

// Cell (i, j) covers x in [i sx, (i + 1) sx), y in [j sy, (j + 1) sy).
// rowSpans (or null) gets one entry per row of rowRange; overallBounds (or
// null) the cell rectangle of the footprint. Reads the current frustum.
void GrCullGridLines(const MathVec2 &gridStep, const GrGridRange &rowRange, GrGridSpan *rowSpans,
                     GrGridBounds *overallBounds);

// The same from the planes and points of a frustum; the outline lines found
// go to lines (lineCount of them) when asked for.
void IGrCullGridLinesFrom(const MathPlane *planes, const MathVec3 *points, const MathVec2 &gridStep,
                          const GrGridRange &rowRange, GrGridSpan *rowSpans, GrGridBounds *overallBounds,
                          GrCullLine *lines, u32 *lineCount);
