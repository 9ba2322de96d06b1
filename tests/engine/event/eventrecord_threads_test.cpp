// Signals from other threads while a playback runs: the playback holds at
// each recorded signal until that signal has come, whichever thread sends
// it and whenever, and never gives up on a signal that came.
#include "engine/event/eventrecord.h"

#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/event/eventcontext.h"
#include "platform/control/platform_control.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace eventrecord_threads_test {

namespace {

constexpr u32 SIGNALS = 4;

std::atomic<EventContext *> s_context;
// Touched by the test's thread (the context's) only.
std::vector<u32> s_kinds;
bool s_gaveUp;

void OnNet(const EventHdr *, const void *data) {
    EventNet net;
    memcpy(&net, data, sizeof(net));
    s_kinds.push_back(net.kind);
}

void Start(const EventHdr *, const void *) {
    EventSetHandler(EVENT_NET, OnNet, 0);
    s_context.store(EventContextGetActive());
}

void OnLog(int, const char16_t *text) {
    char narrow[512];
    StrToUtf8(narrow, text, sizeof(narrow));
    if (strstr(narrow, "did not come"))
        s_gaveUp = true;
}

void Add(std::string *file, u32 idByte, const void *payload, u32 bytes, bool variable) {
    file->push_back((char)idByte);
    if (variable) {
        const u16 length = (u16)bytes;
        file->append(reinterpret_cast<const char *>(&length), 2);
    }
    file->append(static_cast<const char *>(payload), bytes);
}

TEST(EventRecordThreads, PlaybackHoldsAtEachSignalUntilAnotherThreadSendsIt) {
    // A fresh start for each run (--gtest_repeat): the signaller must wait
    // for this run's context, never signal the one a previous run freed.
    s_context.store(nullptr);
    s_kinds.clear();
    s_gaveUp = false;
    PlatformClockManual(100000, 5000000000ll);
    EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
    LogHandlerAdd(OnLog);
    // Start, then for each signal n: a frame, the signal, network data of kind n.
    std::string file = "rtve";
    const u32 build = ProductGetBuild();
    file.append(reinterpret_cast<const char *>(&build), 4);
    const EventStart start = {1, 100000, 0};
    Add(&file, EVENT_START | 0x80, &start, sizeof(start), true);
    for (u32 n = 1; n <= SIGNALS; ++n) {
        const u32 elapsed = 16;
        Add(&file, EVENT_TICK | 0x80, &elapsed, 4, false);
        Add(&file, EVENT_RENDER | 0x80, &elapsed, 4, false);
        Add(&file, EVENT_SIGNAL, &n, 4, false);
        const EventNet net = {n, 0, 0};
        Add(&file, EVENT_NET, &net, sizeof(net), true);
    }
    ScratchDir scratch("vx-evrec-threads");
    ASSERT_FALSE(scratch.Path().empty());
    const std::string path = scratch.Path() + "/signals.rec";
    FILE *out = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(fwrite(file.data(), 1, file.size(), out), file.size());
    fclose(out);
    char16_t wide[1024];
    StrFromUtf8(wide, path.c_str(), 1024);
    ASSERT_TRUE(EventContextCreatePlayback(Start, wide));

    // Signals in reverse order from another thread while the playback runs;
    // the clock stands still, so only the signals can let it on.
    std::atomic<bool> sent{false};
    std::thread signaller([&] {
        EventContext *context;
        while (!(context = s_context.load()))
            sched_yield();
        for (u32 n = SIGNALS; n >= 1; --n)
            EventSignal(context, n);
        sent.store(true);
    });
    for (u32 passes = 0; !sent.load() || passes < 8; ++passes)
        EventRunContexts(TimeGetSystemMs(), 1);
    signaller.join();
    for (int i = 0; i < 20 && EventContextGetCount(); ++i) {
        PlatformClockAdvance(16);
        EventRunContexts(TimeGetSystemMs(), 1);
    }
    EXPECT_EQ(EventContextGetCount(), 0u);
    EXPECT_EQ(s_kinds, (std::vector<u32>{1, 2, 3, 4}));
    EXPECT_FALSE(s_gaveUp);
    LogHandlerRemove(OnLog);
    PlatformClockLive();
}

} // namespace

} // namespace eventrecord_threads_test
