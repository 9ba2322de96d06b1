// The event system: network events posted from one or four threads and
// dispatched by a running context, per second; and how closely frame starts
// follow the period at caps of 60 and 400 frames per second (reported as
// counters: the mean and largest distance of a frame interval from the
// period, in microseconds).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "base/os/win32/ostime.h"
#include "base/rtl/clock.h"
#include "engine/event/event.h"

namespace {

std::atomic<EventContext *> s_context;
std::atomic<u64> s_dispatched;
std::vector<u64> s_frameStarts;

void CountNet(const EventHdr *, const void *) {
    s_dispatched.fetch_add(1, std::memory_order_relaxed);
}

void NoteFrame(const EventHdr *, const void *) {
    s_frameStarts.push_back(OsPerfCounterGet());
}

void Start(const EventHdr *, const void *) {
    EventSetHandler(EVENT_NET, CountNet, 0);
    EventSetHandler(EVENT_TICK, NoteFrame, 0);
    s_context.store(EventContextGetActive());
}

// A context run by this thread in place of a worker.
void ContextBegin(u32 framesPerSecond) {
    EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
    EventSetFrameRateLimit(framesPerSecond);
    s_context.store(nullptr);
    EventContextCreate(Start, 0, nullptr, nullptr);
    while (!s_context.load())
        EventRunContexts(TimeGetSystemMs(), 1);
}

void ContextEnd() {
    EventQuitAll();
    while (EventContextGetCount())
        EventRunContexts(TimeGetSystemMs(), 1);
}

void BM_EventPostDispatch(benchmark::State &state) {
    const u32 posters = (u32)state.range(0);
    const u32 perPoster = 20000;
    ContextBegin(0);
    u8 data[64] = {};
    for (auto _ : state) {
        s_dispatched.store(0);
        std::vector<std::thread> threads;
        for (u32 i = 0; i < posters; ++i) {
            threads.emplace_back([&data, i] {
                EventContext *context = s_context.load();
                for (u32 n = 0; n < perPoster; ++n)
                    EventPost(context, i + 1, i, data, sizeof(data));
            });
        }
        while (s_dispatched.load(std::memory_order_relaxed) < (u64)posters * perPoster)
            EventRunContexts(TimeGetSystemMs(), 1);
        for (std::thread &thread : threads)
            thread.join();
    }
    state.SetItemsProcessed(state.iterations() * posters * perPoster);
    ContextEnd();
}

void BM_EventFrameJitter(benchmark::State &state) {
    const u32 cap = (u32)state.range(0);
    const u32 frames = cap; // one second of frames
    double meanUs = 0, maxUs = 0;
    for (auto _ : state) {
        ContextBegin(cap);
        s_frameStarts.clear();
        s_frameStarts.reserve(frames + 1);
        while (s_frameStarts.size() < frames + 1)
            EventRunContexts(TimeGetSystemMs(), 1);
        ContextEnd();
        double period = 1e6 / cap, sum = 0;
        maxUs = 0;
        for (u32 i = 1; i <= frames; ++i) {
            double interval = (double)OsPerfTicksToUs64(s_frameStarts[i] - s_frameStarts[i - 1]);
            double off = std::fabs(interval - period);
            sum += off;
            maxUs = std::max(maxUs, off);
        }
        meanUs = sum / frames;
    }
    state.counters["jitter_mean_us"] = meanUs;
    state.counters["jitter_max_us"] = maxUs;
}

BENCHMARK(BM_EventPostDispatch)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_EventFrameJitter)->Arg(60)->Arg(400)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
