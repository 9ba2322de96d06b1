// Event contexts driven pass by pass: the scheduler is called by the test
// with manual clocks, so every frame start and elapsed time is chosen here.
#include "engine/event/eventcontext.h"

#include "base/os/win32/exe/w9x/w9xthread.h"
#include "base/os/win32/osreport.h"
#include "base/rtl/clock.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "platform/control/platform_control.h"
#include "engine/gr/grdev.h"
#include "tests/support/gr_recording_backend.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace eventcontext_test {

namespace {

struct Seen {
    int context; // index in s_contexts
    u32 id;
    u32 flags;
    u32 word; // first payload word
    float seconds; // timers
};

std::vector<Seen> s_seen;
std::vector<EventContext *> s_contexts;
EventStart s_start;
std::string s_startPayload;
void (*s_onStart)();
std::vector<std::string> s_log;

int ContextIndex() {
    EventContext *active = EventContextGetActive();
    for (size_t i = 0; i < s_contexts.size(); ++i) {
        if (s_contexts[i] == active)
            return (int)i;
    }
    return -1;
}

void Record(const EventHdr *hdr, const void *data) {
    u32 word = 0;
    if (hdr->bytes >= 4)
        memcpy(&word, data, 4);
    s_seen.push_back({ContextIndex(), hdr->id, hdr->flags, word, 0});
}

void TimerFired(const EventHdr *hdr, const void *data) {
    EventTimerData timer;
    memcpy(&timer, data, sizeof(timer));
    EXPECT_EQ(hdr->id, (u32)EVENT_TIMER);
    s_seen.push_back({ContextIndex(), hdr->id, hdr->flags, timer.parameter, timer.seconds});
    if (timer.parameter == 4)
        EventTimerAdd(0, TimerFired, 5); // due now: fires in the same loop
}

// Network events of kind 'q' make their context quit.
void NetHandler(const EventHdr *hdr, const void *data) {
    Record(hdr, data);
    EventNet net;
    memcpy(&net, data, sizeof(net));
    if (net.kind == 'q')
        EventContextQuit();
}

void Start(const EventHdr *hdr, const void *data) {
    s_contexts.push_back(EventContextGetActive());
    Record(hdr, data);
    memcpy(&s_start, data, sizeof(s_start));
    s_startPayload.assign(static_cast<const char *>(data) + sizeof(s_start), s_start.bytes);
    for (u32 id : {EVENT_TICK, EVENT_RENDER, EVENT_QUIT, EVENT_KEY_DOWN})
        EventSetHandler(id, Record, 0);
    EventSetHandler(EVENT_NET, NetHandler, 0);
    if (s_onStart)
        s_onStart();
}

void CaptureLog(int, const char16_t *text) {
    char narrow[1024];
    StrToUtf8(narrow, text, sizeof(narrow));
    s_log.push_back(narrow);
}

std::vector<u32> Ids(int context = -2) {
    std::vector<u32> ids;
    for (const Seen &seen : s_seen) {
        if (context == -2 || seen.context == context)
            ids.push_back(seen.id);
    }
    return ids;
}

class EventRun : public testing::Test {
protected:
    void SetUp() override {
        PlatformClockManual(100000, 5000000000ll);
        EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
        s_seen.clear();
        s_contexts.clear();
        s_onStart = nullptr;
        s_log.clear();
        LogHandlerAdd(CaptureLog);
    }
    void TearDown() override {
        EventQuitAll();
        for (int i = 0; i < 4 && EventContextGetCount(); ++i)
            Pass(1);
        EXPECT_EQ(EventContextGetCount(), 0u);
        LogHandlerRemove(CaptureLog);
        PlatformClockLive();
    }

    // One scheduler call after both clocks moved by `ms`.
    static u32 Pass(u32 ms, u32 threadId = 1) {
        PlatformClockAdvance(ms);
        return EventRunContexts(TimeGetSystemMs(), threadId);
    }
    static void Create() { EventContextCreate(Start, 0, nullptr, nullptr); }
};

TEST_F(EventRun, FirstRunStartsThenTickQueueRender) {
    u32 created = TimeGetSystemMs();
    EventContextCreate(Start, 5, "hello", nullptr);
    EXPECT_EQ(EventContextGetCount(), 1u);
    Pass(0);
    ASSERT_EQ(Ids(), std::vector<u32>{EVENT_START});
    EXPECT_EQ(s_seen[0].flags, (u32)EVENT_HDR_SOURCE);
    EXPECT_EQ(s_start.startMs, created);
    EXPECT_NE(s_start.realTime, 0u);
    EXPECT_EQ(s_startPayload, "hello");

    ASSERT_EQ(EventPost(s_contexts[0], 3, 7, "abc", 3), 1u);
    Pass(25);
    // Input and posts are dispatched after the tick and before the render.
    EXPECT_EQ(Ids(), (std::vector<u32>{EVENT_START, EVENT_TICK, EVENT_NET, EVENT_RENDER}));
    EXPECT_EQ(s_seen[1].word, 25u);
    EXPECT_EQ(s_seen[2].word, 7u);
    EXPECT_EQ(s_seen[3].word, 25u);
    for (const Seen &seen : s_seen)
        EXPECT_EQ(seen.flags, (u32)EVENT_HDR_SOURCE);
}

TEST_F(EventRun, ElapsedTimeAndFramePeriod) {
    struct Case {
        i32 diff;
        u32 elapsed;
    } cases[] = {{0, 0}, {-5, 0}, {1, 1}, {599999, 599999}, {600000, 600000}, {700000, 600000}};
    for (const Case &c : cases)
        EXPECT_EQ(IEventClampElapsed(1000 + (u32)c.diff, 1000), c.elapsed) << c.diff;
    EXPECT_EQ(IEventFramePeriod(60), 16666u);
    EXPECT_EQ(IEventFramePeriod(400), 2500u);
    EXPECT_EQ(IEventFramePeriod(0), 0u);

    // A stall advances the simulated clock by at most ten minutes.
    Create();
    Pass(0);
    Pass(700000);
    ASSERT_EQ(Ids(), (std::vector<u32>{EVENT_START, EVENT_TICK, EVENT_RENDER}));
    EXPECT_EQ(s_seen[1].word, 600000u);
}

TEST_F(EventRun, OnePassRunsEachContextOnce) {
    Create();
    Create();
    EXPECT_EQ(Pass(0), 0u); // without a cap, the owner keeps its turn
    EXPECT_EQ(Ids(), (std::vector<u32>{EVENT_START, EVENT_START}));
    Pass(10);
    EXPECT_EQ(Ids(0), (std::vector<u32>{EVENT_START, EVENT_TICK, EVENT_RENDER}));
    EXPECT_EQ(Ids(1), (std::vector<u32>{EVENT_START, EVENT_TICK, EVENT_RENDER}));
    // Another worker finds the contexts bound to the first and runs nothing.
    size_t before = s_seen.size();
    EXPECT_EQ(Pass(10, 2), 1u);
    EXPECT_EQ(s_seen.size(), before);
}

TEST_F(EventRun, FramePacingAndPosts) {
    EventSetFrameRateLimit(60);
    Create();
    // Created just now: a whole period remains before its first frame.
    EXPECT_EQ(Pass(0), 0u);
    EXPECT_TRUE(s_seen.empty());
    Pass(17);
    ASSERT_EQ(Ids(), std::vector<u32>{EVENT_START});

    // A post does not wake the context: it waits for the next paced frame.
    ASSERT_EQ(EventPost(s_contexts[0], 0, 1, nullptr, 0), 1u);
    Pass(10);
    EXPECT_EQ(Ids().size(), 1u);
    Pass(7);
    EXPECT_EQ(Ids(), (std::vector<u32>{EVENT_START, EVENT_TICK, EVENT_NET, EVENT_RENDER}));
    EXPECT_EQ(s_seen[1].word, 17u);

    // Less than the spin's share of the period left: the frame starts after
    // a bounded spin even though this clock stands still.
    int64_t counter = 0;
    uint32_t ms = 0;
    ASSERT_TRUE(PlatformClockManualCounter(&counter) && PlatformClockManualMs(&ms));
    PlatformClockSetMs(ms + 17);
    PlatformClockSetCounter(counter + 16500000);
    EventRunContexts(TimeGetSystemMs(), 1);
    EXPECT_EQ(Ids().size(), 6u);

    // Without a cap every call runs a frame.
    EventSetFrameRateLimit(0);
    Pass(17);
    Pass(0);
    Pass(0);
    EXPECT_EQ(Ids().size(), 12u);
}

TEST_F(EventRun, QuitAllEndsEveryContextAndLaterOnesAtOnce) {
    Create();
    Create();
    Pass(0);
    EventPost(s_contexts[0], 0, 1, nullptr, 0);
    EventQuitAll();
    Pass(5);
    // Quit instead of the pass: no tick, and the queue is not dispatched.
    EXPECT_EQ(Ids(0), (std::vector<u32>{EVENT_START, EVENT_QUIT}));
    EXPECT_EQ(Ids(1), (std::vector<u32>{EVENT_START, EVENT_QUIT}));
    EXPECT_EQ(EventContextGetCount(), 0u);
    EXPECT_EQ(Pass(1), EXE_IDLE_NO_LIMIT);

    // A context created now would never run: it is gone at once.
    Create();
    EXPECT_EQ(EventContextGetCount(), 0u);
    Pass(1);
    EXPECT_EQ(s_contexts.size(), 2u);
}

HGrDevice s_device;

// The first context's start handler makes the device (on that context's
// interactive thread) and hands it to the event system.
void BindDevice() {
    if (s_contexts.size() != 1)
        return;
    s_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    ASSERT_TRUE(s_device);
    EventSetGrDevice(s_device);
}

u32 DeviceRefs() {
    return (u32)IGrIdFromHandle(s_device, GR_KEY_DEVICE, DDI_ID_DEVICE)->m_refCount.load();
}

TEST_F(EventRun, EndOfAContextReleasesTheDeviceAndEndsTheOthers) {
    GrRecordingBackend backend;
    s_onStart = BindDevice;
    Create();
    Create();
    Pass(0);
    ASSERT_TRUE(s_device);
    EXPECT_EQ(DeviceRefs(), 2u);

    ASSERT_EQ(EventPost(s_contexts[0], 0, 'q', nullptr, 0), 1u);
    Pass(5);
    // The quit request is queued: posts are refused from then on.
    EXPECT_EQ(EventPost(s_contexts[0], 0, 1, nullptr, 0), 0u);
    Pass(5);
    EXPECT_EQ(Ids(0), (std::vector<u32>{EVENT_START, EVENT_TICK, EVENT_NET, EVENT_RENDER,
                                        EVENT_TICK, EVENT_QUIT}));
    EXPECT_EQ(DeviceRefs(), 1u);
    Pass(1);
    std::vector<u32> other = Ids(1);
    ASSERT_FALSE(other.empty());
    EXPECT_EQ(other.back(), (u32)EVENT_QUIT);
    EXPECT_EQ(EventContextGetCount(), 0u);
    // Devices go on an interactive thread.
    PropContext *interactive = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(interactive);
    HandleRelease(s_device);
    s_device = nullptr;
    PropContextSet(nullptr);
    PropContextDestroy(interactive);
}

void AddTimers() {
    EventTimerAdd(0.0009f, TimerFired, 1); // truncated to no delay
    EventTimerAdd(0.999f, TimerFired, 2);
    EventTimerAdd(1.0f, TimerFired, 3);
    EventTimerAdd(1.0f, TimerFired, 3);
    EventTimerRemove(TimerFired, 3); // one of the two
    EventTimerAdd(0, TimerFired, 4);
    EventTimerAdd(700.0f, TimerFired, 6);
    EventTimerAdd(5.0f, TimerFired, 7);
    EventTimerRemove(TimerFired, 7);
    EventTimerRemove(TimerFired, 7); // nothing left to remove
}

std::vector<u32> TimerParams(std::vector<float> *seconds = nullptr) {
    std::vector<u32> params;
    for (const Seen &seen : s_seen) {
        if (seen.id == EVENT_TIMER) {
            params.push_back(seen.word);
            if (seconds)
                seconds->push_back(seen.seconds);
        } else if (seen.id == EVENT_RENDER) {
            params.push_back(0); // marks each render
        }
    }
    return params;
}

TEST_F(EventRun, TimersRunBeforeTheRenderOnTheSimulatedClock) {
    s_onStart = AddTimers;
    Create();
    Pass(0);
    EXPECT_TRUE(TimerParams().empty()); // no render in the first run
    Pass(400);
    std::vector<float> seconds;
    EXPECT_EQ(TimerParams(&seconds), (std::vector<u32>{1, 4, 5, 0}));
    EXPECT_FLOAT_EQ(seconds[0], 0.4f);
    EXPECT_FLOAT_EQ(seconds[2], 0.0f); // added during the loop
    Pass(599);
    Pass(1);
    seconds.clear();
    EXPECT_EQ(TimerParams(&seconds), (std::vector<u32>{1, 4, 5, 0, 2, 0, 3, 0}));
    EXPECT_FLOAT_EQ(seconds[4], 1.0f);
    // Due at 700 s: a stall's tick is clamped, so it fires one frame later.
    Pass(700000);
    Pass(100000);
    EXPECT_EQ(TimerParams(), (std::vector<u32>{1, 4, 5, 0, 2, 0, 3, 0, 0, 6, 0}));
}

void ReplayMalformed() {
    u32 words[5] = {1, 2, 8, 0, 0}; // EventNet naming 8 data bytes
    EventContext *context = EventContextGetActive();
    IEventContextDispatch(context, EVENT_NET, 20, words, true, false);
    words[2] = 9; // more than the entry holds
    IEventContextDispatch(context, EVENT_NET, 20, words, true, false);
    IEventContextDispatch(context, EVENT_KEY_DOWN, 8, words, true, true);
}

TEST_F(EventRun, MalformedReplayedEventsAreDroppedWithALogLine) {
    s_onStart = ReplayMalformed;
    Create();
    Pass(0);
    ASSERT_EQ(Ids(), (std::vector<u32>{EVENT_START, EVENT_NET}));
    EXPECT_EQ(s_seen[1].flags, (u32)EVENT_HDR_REPLAYED);
    size_t dropped = 0;
    for (const std::string &line : s_log)
        dropped += line.find("malformed payload") != std::string::npos;
    EXPECT_EQ(dropped, 2u);
}

TEST_F(EventRun, PostsThatCannotBeQueued) {
    EXPECT_EQ(EventPost(nullptr, 1, 1, "x", 1), 0u);
    Create();
    Pass(0);
    std::vector<u8> data(EVENT_PAYLOAD_MAX_BYTES);
    // The head and the data must fit the entry's 16-bit size.
    EXPECT_EQ(EventPost(s_contexts[0], 1, 2, data.data(), EVENT_PAYLOAD_MAX_BYTES - 11), 0u);
    ASSERT_EQ(s_log.size(), 1u);
    EXPECT_NE(s_log[0].find("do not fit"), std::string::npos);
    EXPECT_EQ(EventPost(s_contexts[0], 1, 2, data.data(), EVENT_PAYLOAD_MAX_BYTES - 12), 1u);
    Pass(1);
    EXPECT_EQ(Ids(), (std::vector<u32>{EVENT_START, EVENT_TICK, EVENT_NET, EVENT_RENDER}));
}

// --- Crash inside a run -------------------------------------------------------------

void CrashInRun() {
    EventContextSetMapId(77);
    if (getenv("VX_EVENT_CRASH_TRAP"))
        asm volatile("int3");
    else
        raise(SIGSEGV);
}

void RunCrashingContext(const char *dir) {
    char16_t wide[512];
    StrFromUtf8(wide, dir, 512);
    OsSetReportDir(wide);
    EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
    s_onStart = CrashInRun;
    EventContextCreate(Start, 0, nullptr, nullptr);
    EventRunContexts(TimeGetSystemMs(), 1);
    _exit(0); // only when the crash was stepped over
}

TEST(EventCrash, RunAddsTheContextSectionAndTrapsAreCrashes) {
    // A death test's child runs this test again: it finds the parent's folder.
    constexpr const char *variable = "VX_EVENT_CRASH_DIR";
    if (!getenv(variable)) {
        std::string made = ScratchDirMake("vx-event-crash");
        ASSERT_FALSE(made.empty());
        setenv(variable, made.c_str(), 1);
    }
    std::string dir = getenv(variable);
    std::string log = dir + "/Tollmere.log";
    struct Case {
        bool trap;
        int signal;
    } cases[] = {{true, SIGTRAP}, {false, SIGSEGV}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.signal);
        if (c.trap)
            setenv("VX_EVENT_CRASH_TRAP", "1", 1);
        else
            unsetenv("VX_EVENT_CRASH_TRAP");
        EXPECT_EXIT(RunCrashingContext(dir.c_str()), testing::KilledBySignal(c.signal), "");
        std::string text;
        if (FILE *file = fopen(log.c_str(), "rb")) {
            char buffer[4096];
            size_t got;
            while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
                text.append(buffer, got);
            fclose(file);
        }
        unlink(log.c_str());
        unlink((dir + "/Crash.dmp").c_str());
        EXPECT_NE(text.find("*--> Game Context <--*\r\nMapId: 77\r\nFlags: 0x241\r\n"
                            "ElapsedTime: 00:00:00\r\n"),
                  std::string::npos)
            << text;
    }
    unsetenv("VX_EVENT_CRASH_TRAP");
    unsetenv(variable);
    ScratchDirRemove(dir);
}

} // namespace

} // namespace eventcontext_test
