// Four threads post to a context that the worker pool runs: every post
// arrives, each thread's posts in their order, intact.
#include "engine/event/event.h"

#include "base/os/win32/exe/exeapi.h"
#include "base/rtl/clock.h"
#include "platform/control/platform_control.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <sched.h>
#include <thread>
#include <vector>

namespace eventcontext_threads_test {

namespace {

constexpr u32 POSTERS = 4;
constexpr u32 POSTS = 3000;
constexpr u32 KIND_DONE = 99;

std::atomic<EventContext *> s_context;
// Touched by the context's thread only; read after it has ended.
u32 s_received;
u32 s_next[POSTERS];
u32 s_broken;

void OnNet(const EventHdr *hdr, const void *data) {
    EventNet net;
    memcpy(&net, data, sizeof(net));
    const u8 *bytes = static_cast<const u8 *>(data) + sizeof(net);
    if (net.kind == KIND_DONE) {
        EventContextQuit();
        return;
    }
    u32 seq;
    memcpy(&seq, bytes, sizeof(seq));
    bool intact = net.kind < POSTERS && seq == s_next[net.kind] && net.bytes == 4 + seq % 300 &&
                  hdr->bytes == sizeof(net) + net.bytes;
    for (u32 i = 4; intact && i < net.bytes; ++i)
        intact = bytes[i] == (u8)(seq + i);
    if (!intact) {
        ++s_broken;
        return;
    }
    ++s_next[net.kind];
    ++s_received;
}

void Start(const EventHdr *, const void *) {
    EventSetHandler(EVENT_NET, OnNet, 0);
    EventSetFrameRateLimit(400);
    s_context.store(EventContextGetActive());
}

void Poster(u32 index, u32 *refused) {
    EventContext *context;
    while (!(context = s_context.load()))
        sched_yield();
    u8 data[4 + 300];
    for (u32 seq = 0; seq < POSTS; ++seq) {
        memcpy(data, &seq, 4);
        u32 bytes = 4 + seq % 300;
        for (u32 i = 4; i < bytes; ++i)
            data[i] = (u8)(seq + i);
        if (!EventPost(context, index + 1, index, data, bytes))
            ++*refused;
    }
}

TEST(EventThreads, FourPostersLoseNothing) {
    // A fresh start for each run (--gtest_repeat): the posters must wait for
    // this run's context, never post to the one a previous run freed.
    s_context.store(nullptr);
    s_received = 0;
    memset(s_next, 0, sizeof(s_next));
    s_broken = 0;
    EventTestReset(0);
    EventContextCreate(Start, 0, nullptr, nullptr);

    u32 refused[POSTERS] = {};
    u32 doneRefused = 0;
    std::thread coordinator([&] {
        std::vector<std::thread> posters;
        for (u32 i = 0; i < POSTERS; ++i)
            posters.emplace_back(Poster, i, &refused[i]);
        for (std::thread &poster : posters)
            poster.join();
        doneRefused = !EventPost(s_context.load(), 0, KIND_DONE, nullptr, 0);
    });
    // As the program's main thread does: the workers start running the
    // context, and this thread parks until the last context has gone.
    while (EventContextGetCount())
        ExeRun();
    coordinator.join();
    EXPECT_EQ(doneRefused, 0u);

    for (u32 i = 0; i < POSTERS; ++i) {
        EXPECT_EQ(refused[i], 0u) << i;
        EXPECT_EQ(s_next[i], POSTS) << i;
    }
    EXPECT_EQ(s_received, POSTERS * POSTS);
    EXPECT_EQ(s_broken, 0u);
}

std::atomic<u32> s_startedOn;

void StartAndQuit(const EventHdr *, const void *) {
    s_startedOn.store(1);
    EventContextQuit();
}

// A thread that looks at a context before it is due does not take it: the
// thread that runs it first keeps it. (A pool worker that once looked too
// early and went back to sleep left the context unrun for ever.)
TEST(EventThreads, AContextNotYetDueStaysFreeForTheThreadThatRunsIt) {
    s_startedOn.store(0);
    PlatformClockManual(100000, 5000000000ll);
    EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
    EventContextCreate(StartAndQuit, 0, nullptr, nullptr);
    const u32 now = TimeGetSystemMs();
    std::thread early([now] { EventRunContexts(now - 10, 2); });
    early.join();
    EXPECT_EQ(s_startedOn.load(), 0u) << "not due for the early look";
    for (int i = 0; i < 20 && EventContextGetCount(); ++i) {
        EventRunContexts(TimeGetSystemMs(), 1);
        PlatformClockAdvance(16);
    }
    EXPECT_EQ(s_startedOn.load(), 1u);
    EXPECT_EQ(EventContextGetCount(), 0u);
    PlatformClockLive();
}

} // namespace

} // namespace eventcontext_threads_test
