// Performance graphs: the graph objects, their samples and the description
// the back end's overlay reads by id.
#include "engine/gr/grperfgraph.h"

#include "base/rtl/str.h"
#include "engine/gr/grdev.h"

// A graph owns copies of its title and names, and the back end finds it by its DDI id. The series
// arrays all have one entry per series and keep that size after IGrPerfGraphCreate.
class CIGrPerfGraph : public IGrIdObject {
public:
    CIGrPerfGraph() : IGrIdObject(DDI_ID_PERF_GRAPH) {}
    ~CIGrPerfGraph() override {
        MEM_FREE(m_title);
        for (char16_t *name : m_seriesNames)
            MEM_FREE(name);
        for (char16_t *name : m_toggleNames)
            MEM_FREE(name);
    }

    char16_t *m_title = nullptr;
    CArray<char16_t *> m_seriesNames;
    CArray<u32> m_seriesColors;
    float m_range[2] = {};
    CArray<char16_t *> m_toggleNames;
    // One bit per toggle, all set at the start; this is why a graph can have at most 32 toggles.
    u32 m_toggleState = 0xFFFFFFFF;
    // The latest value of each series. Draw commands hold the address of this data, so the array
    // must not be resized while one is pending.
    CArray<float> m_samples;
};

CIGrPerfGraph *IGrPerfGraphCreate(const char16_t *title, u32 seriesCount, const char16_t *const *seriesNames,
                                  const u32 *seriesColors, const float range[2], u32 toggleCount,
                                  const char16_t *const *toggleNames) {
    CIGrPerfGraph *graph = new CIGrPerfGraph;
    // Title and names are duplicated, so the caller's strings need not outlive the call. The
    // destructor frees the copies.
    graph->m_title = StrDup(title);
    for (u32 i = 0; i < seriesCount; ++i) {
        ArrayAdd(graph->m_seriesNames, StrDup(seriesNames[i]));
        ArrayAdd(graph->m_seriesColors, seriesColors[i]);
        ArrayAdd(graph->m_samples, 0.0f);
    }
    graph->m_range[0] = range[0];
    graph->m_range[1] = range[1];
    for (u32 i = 0; i < toggleCount; ++i)
        ArrayAdd(graph->m_toggleNames, StrDup(toggleNames[i]));
    // This reference belongs to the caller, who must release it.
    IGrRefAdd(graph);
    return graph;
}

HGrPerfGraph GrPerfGraphCreate(const char16_t *title, u32 seriesCount, const char16_t *const *seriesNames,
                               const u32 *seriesColors, const float range[2], u32 toggleCount,
                               const char16_t *const *toggleNames) {
    ASSERT(title);
    ASSERT(seriesCount);
    for (u32 i = 0; i < seriesCount; ++i) {
        // A null array is treated like a null element, so the assertions catch both before
        // IGrPerfGraphCreate reads the arrays.
        const char16_t *seriesName = seriesNames ? seriesNames[i] : nullptr;
        ASSERT(seriesName);
        const u32 *seriesColor = seriesColors ? &seriesColors[i] : nullptr;
        ASSERT(seriesColor);
    }
    ASSERT(toggleCount <= 32);
    CIGrPerfGraph *graph =
        IGrPerfGraphCreate(title, seriesCount, seriesNames, seriesColors, range, toggleCount, toggleNames);
    void *handle = HandleCreate(graph, "HGrPerfGraph", GR_KEY_PERF_GRAPH, nullptr, nullptr);
    // Gives up the reference from IGrPerfGraphCreate, so that the handle is what keeps the graph
    // from here on. It must come after HandleCreate, or the graph would lose its last reference
    // too early.
    IGrRefRelease(graph);
    return (HGrPerfGraph)handle;
}

// Reads one value per series from samples, in the order the series were created. The values are
// stored even when there is no default device; only the draw command is left out then.
void IGrPerfGraphAddSamples(CIGrPerfGraph *graph, const float *samples) {
    for (u32 i = 0; i < graph->m_samples.Count(); ++i)
        graph->m_samples[i] = samples[i];
    i32 deviceId = GrDeviceGetDefaultId();
    if (deviceId < 0)
        return;
    auto *cmd = (DdiCmdPerfGraph *)IGrDeviceAllocCommand((u32)deviceId, GR_QUEUE_DRAW, sizeof(DdiCmdPerfGraph));
    cmd->type = DDI_CMD_PERF_GRAPH;
    cmd->graphId = graph->m_id;
    // The command carries a pointer, not a copy, so it sees the values the array holds when it is
    // executed.
    cmd->samples = graph->m_samples.m_data;
    // The record points into the graph: the graph stays until it is executed.
    IGrDeviceHoldUntilExecuted((u32)deviceId, graph);
}

void GrPerfGraphAddSamples(HGrPerfGraph graph, const float *samples) {
    IGrPerfGraphAddSamples(static_cast<CIGrPerfGraph *>(IGrIdFromHandle(graph, GR_KEY_PERF_GRAPH, DDI_ID_PERF_GRAPH)),
                           samples);
}

// The header only declares the class by name, so callers there cannot convert to the base class
// themselves.
CRefObject *IGrPerfGraphAsObject(CIGrPerfGraph *graph) {
    return graph;
}

u32 IGrPerfGraphGetId(const CIGrPerfGraph *graph) {
    return (u32)graph->m_id;
}

// The strings and arrays handed out still belong to the graph and are valid only while it lives;
// the caller must not free them. range must have room for two floats.
void IGrPerfGraphGetDesc(u32 graphId, const char16_t **title, u32 *seriesCount, const char16_t *const **seriesNames,
                         const u32 **seriesColors, float *range, u32 *toggleCount,
                         const char16_t *const **toggleNames, u32 *toggleState) {
    // An id can outlive its graph, so it is tested before the lookup. The zero counts tell the
    // caller to leave the other outputs alone, as they are not written.
    if (!IdMgrIsValid(IdMgrTable(DDI_ID_PERF_GRAPH), graphId)) {
        *seriesCount = 0;
        *toggleCount = 0;
        return;
    }
    auto *graph = static_cast<CIGrPerfGraph *>(IGrIdGet(DDI_ID_PERF_GRAPH, graphId));
    *title = graph->m_title;
    *seriesCount = graph->m_seriesNames.Count();
    *seriesNames = graph->m_seriesNames.m_data;
    *seriesColors = graph->m_seriesColors.m_data;
    range[0] = graph->m_range[0];
    range[1] = graph->m_range[1];
    *toggleCount = graph->m_toggleNames.Count();
    *toggleNames = graph->m_toggleNames.m_data;
    *toggleState = graph->m_toggleState;
}

// Replaces the whole mask, so the caller passes the state of every toggle and not just the changed
// one.
void IGrPerfGraphSetToggles(u32 graphId, u32 toggles) {
    static_cast<CIGrPerfGraph *>(IGrIdGet(DDI_ID_PERF_GRAPH, graphId))->m_toggleState = toggles;
}
