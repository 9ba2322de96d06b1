// Stand-in of the map rectangle and the terrain's height grid, which the
// cloud layers read, until the map's queries and the terrain are built: a
// test sets the map rectangle and gives a terrain of its dimensions whose
// heights come from a function.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

// The map rectangle x0, y0, x1, y1 in world units.
void MapGetRect(MathRect *out);
// The terrain's vertex extent: {0, 0, dims.x + 1, dims.y + 1}.
void TerrainGetWorldRect(const void *terrain, MathRect *out);
// The height grid's value at vertex (x, y), 0 <= x <= dims.x, 0 <= y <= dims.y
// (world z: smaller is higher).
float TerrainGetVertexHeight(const void *terrain, u32 x, u32 y);

// --- Tests only ----------------------------------------------------------------
void CloudStandinSetMapRect(const MathRect &rect);
typedef float (*CloudStandinHeightProc)(u32 x, u32 y);
void *CloudStandinTerrainCreate(u32 dimsX, u32 dimsY, CloudStandinHeightProc height);
void CloudStandinTerrainDestroy(void *terrain);
// Height reads since the terrain was made.
u32 CloudStandinTerrainReads(const void *terrain);
