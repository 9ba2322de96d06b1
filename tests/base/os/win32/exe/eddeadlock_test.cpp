// The deadlock check: every listed thread is stopped, written to the crash
// log under its name and let go; the program goes on.
#include "base/os/win32/exe/errdump/eddeadlock.h"
#include "base/os/win32/exe/errdump/edreport.h"
#include "base/os/win32/exe/exethread.h"
#include "platform/win32/kernel.h"
#include "tests/base/os/win32/exe/edreport_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using edtest::CountOf;
using edtest::ReadFile;
using edtest::ReportFile;

HANDLE s_go;

u32 WaitingThread(ThreadRecord *) {
    WaitForSingleObject(s_go, INFINITE);
    return 0;
}

TEST(ErrReportDeadlock, AppendsEveryListedThreadAndGoesOn) {
    std::string log = ReportFile(ERR_LOG_NAME);
    unlink(log.c_str());
    s_go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE first = ThreadCreate(WaitingThread, 0, u"StuckFirst");
    HANDLE second = ThreadCreate(WaitingThread, 0, u"StuckSecond");

    // Shut-down with a short wait finds them still listed.
    WatchdogTestSetTimes(0, 50);
    WatchdogStop(0);
    WatchdogStop(0); // a second report is appended, not written over
    WatchdogTestSetTimes(0, 0);

    // The stopped threads were let go: they finish when told.
    SetEvent(s_go);
    ThreadJoin(first);
    ThreadJoin(second);
    CloseHandle(s_go);

    std::string text = ReadFile(log);
    EXPECT_EQ(CountOf(text, "*--> Crash <--*\r\nCheck Deadlock\r\n"), 2u) << text;
    EXPECT_EQ(CountOf(text, "*--> StuckFirstThread 0x"), 2u) << text;
    EXPECT_EQ(CountOf(text, "*--> StuckSecondThread 0x"), 2u) << text;
    EXPECT_EQ(text.find("did not stop"), std::string::npos) << text;
    // Each thread's own registers and stack, not the reporter's.
    EXPECT_GE(CountOf(text, "*--> Stack <--*\r\n0"), 4u) << text;
    EXPECT_EQ(text.find("Error Logs"), std::string::npos); // not part of this report
}

} // namespace
