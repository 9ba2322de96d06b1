// Performance graphs: named, coloured series with a value range and up to 32
// toggles, fed one sample per series at a time and drawn by the back end's
// performance overlay.
#pragma once

#include "base/rtl/types.h"
#include "engine/gr/grint.h"

constexpr u32 GR_PERF_GRAPH_TOGGLES = 32;

class CIGrPerfGraph;

HGrPerfGraph GrPerfGraphCreate(const char16_t *title, u32 seriesCount, const char16_t *const *seriesNames,
                               const u32 *seriesColors, const float range[2], u32 toggleCount,
                               const char16_t *const *toggleNames);
void GrPerfGraphAddSamples(HGrPerfGraph graph, const float *samples);

// The same without a handle: the object comes with one reference.
CIGrPerfGraph *IGrPerfGraphCreate(const char16_t *title, u32 seriesCount, const char16_t *const *seriesNames,
                                  const u32 *seriesColors, const float range[2], u32 toggleCount,
                                  const char16_t *const *toggleNames);
void IGrPerfGraphAddSamples(CIGrPerfGraph *graph, const float *samples);
CRefObject *IGrPerfGraphAsObject(CIGrPerfGraph *graph);
u32 IGrPerfGraphGetId(const CIGrPerfGraph *graph);

// Callback entries 21 and 22. A graph id that is no longer valid gives series
// and toggle counts of 0 and nothing else.
void IGrPerfGraphGetDesc(u32 graphId, const char16_t **title, u32 *seriesCount, const char16_t *const **seriesNames,
                         const u32 **seriesColors, float *range, u32 *toggleCount,
                         const char16_t *const **toggleNames, u32 *toggleState);
void IGrPerfGraphSetToggles(u32 graphId, u32 toggles);
