// Listed threads, the watchdog's key chord and the shut-down deadlock check.
// Tests that need a fresh thread list and watchdog run in a child process.
#include "base/os/win32/exe/exethread.h"

#include "base/os/win32/exe/exeapi.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "platform/control/platform_control.h"
#include "platform/win32/kernel.h"
#include "tests/support/eventually.h"
#include "platform/win32/keyboard.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

namespace exethread_threads_test {

namespace {

struct Probe {
    HANDLE release; // manual-reset; the procedure waits for it when set
    HANDLE handle;
    unsigned_ptr param;
    u32 reserved;
    char16_t name[THREAD_NAME_CHARS];
    char hostName[32];
    u32 runningSeen;
};

u32 ProbeProc(ThreadRecord *record) {
    Probe *probe = reinterpret_cast<Probe *>(record->m_param);
    probe->handle = record->m_handle;
    probe->param = record->m_param;
    probe->reserved = record->m_reserved;
    memcpy(probe->name, record->m_name, sizeof(probe->name));
    pthread_getname_np(pthread_self(), probe->hostName, sizeof(probe->hostName));
    probe->runningSeen = ExeCounterGet(EXE_COUNTER_THREADS_RUNNING);
    if (probe->release)
        WaitForSingleObject(probe->release, INFINITE);
    return 7;
}

TEST(ThreadThreads, RecordNameAndExitCode) {
    Probe probe{};
    HANDLE thread =
        ThreadCreate(ProbeProc, reinterpret_cast<unsigned_ptr>(&probe), u"ABCDEFGHIJKLMNOPQRST");
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, GIVE_UP_MS), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(thread);

    EXPECT_EQ(probe.handle, thread);
    EXPECT_EQ(probe.param, reinterpret_cast<unsigned_ptr>(&probe));
    EXPECT_EQ(probe.reserved, 0xFFFFFFFFu);
    EXPECT_EQ(StrCmp(probe.name, u"ABCDEFGHIJKLMNO"), 0);
    EXPECT_STREQ(probe.hostName, "ABCDEFGHIJKLMNO");
}

// Listed and counted from before it runs until its procedure returns; a
// thread that ends leaves list and running counter as they were.
TEST(ThreadThreads, ListedAndCountedWhileRunning) {
    u32 listed = ThreadListCount();
    u32 running = ExeCounterGet(EXE_COUNTER_THREADS_RUNNING);
    u32 started = ExeCounterGet(EXE_COUNTER_THREADS_STARTED);

    Probe quick{};
    ThreadJoin(ThreadCreate(ProbeProc, reinterpret_cast<unsigned_ptr>(&quick), u"Quick"));
    EXPECT_EQ(ThreadListCount(), listed);
    EXPECT_EQ(ExeCounterGet(EXE_COUNTER_THREADS_RUNNING), running);
    EXPECT_EQ(ExeCounterGet(EXE_COUNTER_THREADS_STARTED), started + 1);
    EXPECT_EQ(quick.runningSeen, running + 1);

    Probe held{};
    held.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = ThreadCreate(ProbeProc, reinterpret_cast<unsigned_ptr>(&held), u"Held");
    EXPECT_EQ(ThreadListCount(), listed + 1); // listed before ThreadCreate returns
    EXPECT_TRUE(Eventually([&] { return ExeCounterGet(EXE_COUNTER_THREADS_RUNNING) == running + 1; }));
    SetEvent(held.release);
    ThreadJoin(thread);
    CloseHandle(held.release);
    EXPECT_EQ(ThreadListCount(), listed);
    EXPECT_EQ(ExeCounterGet(EXE_COUNTER_THREADS_RUNNING), running);
    EXPECT_EQ(ExeCounterGet(EXE_COUNTER_THREADS_STARTED), started + 2);
}

TEST(ThreadThreads, StartFailureIsFatal) {
    EXPECT_EXIT(
        {
            PlatformFaultSet("_beginthreadex", 1);
            ThreadCreate(ProbeProc, 0, u"Never");
        },
        testing::ExitedWithCode(1), "Assertion failed: _beginthreadex, file .*exethread\\.cpp");
}

// --- Children: the watchdog and the deadlock check --------------------------------

// Every log message goes to standard error, where the parent matches it.
void EchoLog(int severity, const char16_t *text) {
    char narrow[LOG_MAX_CHARS];
    u32 i = 0;
    for (; text[i] && i + 1 < LOG_MAX_CHARS; ++i)
        narrow[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    narrow[i] = 0;
    fprintf(stderr, "[log %d] %s\n", severity, narrow);
}

std::atomic<u32> s_reports; // report lines on the stuck thread, with its id, blocked
std::atomic<u32> s_lines;
char16_t s_expected[64];    // "Thread Stuck id <tid>: state S, waiting in "

void CountLog(int, const char16_t *text) {
    s_lines.fetch_add(1);
    if (s_expected[0] && StrCmp(text, s_expected, StrLen(s_expected)) == 0)
        s_reports.fetch_add(1);
}

// Fails the child with a line the parent's pattern does not expect.
void ChildCheck(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "child check failed: %s\n", what);
        _exit(2);
    }
}

u32 StuckProc(ThreadRecord *record) {
    WaitForSingleObject(reinterpret_cast<HANDLE>(record->m_param), INFINITE);
    return 0;
}

void HoldChord(bool down) {
    for (int key : {int('D'), int('L'), VK_MENU, VK_SHIFT, VK_CONTROL})
        PlatformKeySet(key, down);
}

// The chord reports every listed thread while the program goes on; with the
// report flag cleared it does nothing, and the watchdog still wakes, as the
// report after setting the flag again shows.
TEST(WatchdogThreads, KeyChordReportsListedThreads) {
    EXPECT_EXIT(
        {
            LogHandlerAdd(EchoLog);
            LogHandlerAdd(CountLog);
            WatchdogTestSetTimes(5, 0);
            HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            HANDLE stuck = ThreadCreate(StuckProc, reinterpret_cast<unsigned_ptr>(release), u"Stuck");
            StrPrintf(s_expected, arrsize(s_expected), u"Thread Stuck id %u: state S, waiting in ",
                      GetThreadId(stuck));
            ChildCheck(Eventually([] { return PlatformWaitingThreads() >= 1; }), "stuck waits");

            HoldChord(true);
            WatchdogStart(WATCHDOG_FLAG_KEY_REPORT, 0);
            ChildCheck(Eventually([] { return s_reports.load() >= 1; }), "first report");

            WatchdogStart(0, WATCHDOG_FLAG_KEY_REPORT);
            ThreadListCount(); // waits out a pass that read the flag before it was cleared
            u32 reports = s_reports.load();
            Sleep(100); // twenty periods
            ChildCheck(s_reports.load() == reports, "no report with the flag cleared");

            HoldChord(false);
            WatchdogStart(WATCHDOG_FLAG_KEY_REPORT, 0);
            Sleep(100);
            ChildCheck(s_reports.load() == reports, "no report without the chord");
            PlatformKeySet('D', true);
            PlatformKeySet('L', true); // Alt, Shift and Ctrl still up
            Sleep(100);
            ChildCheck(s_reports.load() == reports, "no report with part of the chord");
            HoldChord(true);
            ChildCheck(Eventually([reports] { return s_reports.load() > reports; }),
                       "report after the flag is set again");

            SetEvent(release);
            ThreadJoin(stuck);
            WatchdogStop(INFINITE);
            fprintf(stderr, "done\n");
            exit(0);
        },
        testing::ExitedWithCode(0), "Check Deadlock: 1 listed thread.*done");
}

TEST(WatchdogThreads, StopWithoutThreadsWritesNothing) {
    EXPECT_EXIT(
        {
            LogHandlerAdd(CountLog);
            HoldChord(true);
            WatchdogStart(WATCHDOG_FLAG_KEY_REPORT, 0);
            WatchdogStop(INFINITE);
            WatchdogStart(WATCHDOG_FLAG_KEY_REPORT, 0); // may start again
            WatchdogStop(INFINITE);
            ChildCheck(s_lines.load() == 0, "no log lines");
            exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// A stop that does not wait for the watchdog to leave still frees its event
// and thread once the watchdog has gone; rounds, so that some watchdogs
// outlive their stop's wait and some do not.
TEST(WatchdogThreads, StopWithoutWaitingLeavesNoHandles) {
    EXPECT_EXIT(
        {
            WatchdogTestSetTimes(0, 1);
            uint32_t alive = PlatformKernelObjectsAlive();
            for (int round = 0; round < 20; ++round) {
                WatchdogStart(WATCHDOG_FLAG_KEY_REPORT, 0);
                WatchdogStop(0);
            }
            ChildCheck(Eventually([alive] { return PlatformKernelObjectsAlive() == alive; }),
                       "every event and thread freed");
            fprintf(stderr, "done\n");
            exit(0);
        },
        testing::ExitedWithCode(0), "done");
}

// A listed thread that does not end within the shut-down wait is logged as
// "Deadlock on shutdown" and reported; the shut-down goes on.
TEST(WatchdogThreads, StuckThreadAtStopIsReported) {
    EXPECT_EXIT(
        {
            LogHandlerAdd(EchoLog);
            WatchdogTestSetTimes(0, 100);
            HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            HANDLE stuck = ThreadCreate(StuckProc, reinterpret_cast<unsigned_ptr>(release), u"Stuck");
            WatchdogStop(INFINITE);
            fprintf(stderr, "stopped\n");
            SetEvent(release);
            ThreadJoin(stuck);
            exit(0);
        },
        testing::ExitedWithCode(0),
        "\\[log 2\\] Deadlock on shutdown\n\\[log 2\\] Check Deadlock: 1 listed thread.*\n"
        "\\[log 2\\] Thread Stuck id [0-9]+: state .*stopped");
}

} // namespace

} // namespace exethread_threads_test
