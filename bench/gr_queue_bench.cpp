// Command records queued on a device and executed through a back end, beside
// a plain loop that appends the same bytes to a vector and walks them: the
// cost the renderer's queues add per record.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/gr/grdev.h"
#include "tests/support/gr_recording_backend.h"

namespace {

constexpr u32 RECORDS = 1000;

// A back end that only walks the records and sums a field, as a dispatch
// loop would before doing any work.
u64 s_walkSum;
u32 WalkExecute(u32, u32 bytes, const void *records) {
    const u8 *at = (const u8 *)records;
    const u8 *end = at + bytes;
    while (at < end) {
        const DdiCmd *cmd = (const DdiCmd *)at;
        s_walkSum += cmd->type;
        at += cmd->size;
    }
    return DDI_RESULT_OK;
}

void QueueViewports(HGrDevice device) {
    for (u32 i = 0; i < RECORDS; ++i)
        GrDeviceSetViewport(device, {0.0f, 0.0f, 1.0f, (float)(i & 1)});
}

void BM_GrQueueWalkingBackEnd(benchmark::State &state) {
    DdiExecuteProc old = IGrDeviceSetInterface(GR_INTERFACE_DX9, WalkExecute);
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    for (auto _ : state) {
        QueueViewports(device);
        benchmark::DoNotOptimize(GrDeviceExecuteQueues(device));
    }
    HandleRelease(device);
    IGrDeviceSetInterface(GR_INTERFACE_DX9, old);
    state.SetItemsProcessed(state.iterations() * RECORDS);
}

void BM_GrQueueRecordingBackEnd(benchmark::State &state) {
    GrRecordingBackend backend;
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    for (auto _ : state) {
        QueueViewports(device);
        benchmark::DoNotOptimize(GrDeviceExecuteQueues(device));
        backend.Clear();
    }
    HandleRelease(device);
    state.SetItemsProcessed(state.iterations() * RECORDS);
}

// The reference: the same 28-byte records appended to a reused vector and
// walked.
void BM_PlainRecordLoop(benchmark::State &state) {
    std::vector<u8> queue;
    for (auto _ : state) {
        queue.clear();
        for (u32 i = 0; i < RECORDS; ++i) {
            DdiCmdSetViewport cmd = {};
            cmd.size = sizeof(cmd);
            cmd.type = DDI_CMD_SET_VIEWPORT;
            cmd.y1 = (float)(i & 1);
            size_t at = queue.size();
            queue.resize(at + sizeof(cmd));
            memcpy(queue.data() + at, &cmd, sizeof(cmd));
        }
        benchmark::DoNotOptimize(WalkExecute(0, (u32)queue.size(), queue.data()));
    }
    state.SetItemsProcessed(state.iterations() * RECORDS);
}

BENCHMARK(BM_GrQueueWalkingBackEnd);
BENCHMARK(BM_GrQueueRecordingBackEnd);
BENCHMARK(BM_PlainRecordLoop);

} // namespace
