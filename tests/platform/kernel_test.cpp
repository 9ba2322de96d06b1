// Single-threaded behaviour of the stand-in kernel services.
#include "platform/win32/kernel.h"
#include "platform/win32/process.h"
#include "platform/win32/stringapi.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

TEST(Event, StateWithoutWaiters) {
    struct Case {
        BOOL manual;
        BOOL initial;
        DWORD first;  // result of the first poll
        DWORD second; // result of a second poll
    } cases[] = {
        {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0}, // stays set
        {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT}, // one wait consumes it
        {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
        HANDLE event = CreateEventA(nullptr, c.manual, c.initial, nullptr);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.first);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.second);
        // A set with nobody waiting stays until a reset clears it.
        SetEvent(event);
        SetEvent(event);
        ResetEvent(event);
        EXPECT_EQ(WaitForSingleObject(event, 1), WAIT_TIMEOUT);
        EXPECT_TRUE(CloseHandle(event));
    }
}

TEST(Event, BadHandlesAndNamesFail) {
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_FALSE(CloseHandle(GetCurrentThread()));
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"named"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

// Any-of waits without blocking: the lowest signalled index wins and only
// that object is taken.
TEST(WaitMultiple, TakesTheLowestSignalledObjectOnly) {
    HANDLE events[3];
    for (HANDLE &event : events)
        event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 5), WAIT_TIMEOUT);
    SetEvent(events[2]);
    SetEvent(events[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, INFINITE), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
    // Only the first object is looked at when the count is 1.
    SetEvent(events[1]);
    EXPECT_EQ(WaitForMultipleObjects(1, events, FALSE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(events[1], 0), WAIT_OBJECT_0);

    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    HANDLE withBad[2] = {events[0], nullptr};
    EXPECT_EQ(WaitForMultipleObjects(2, withBad, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForMultipleObjects(0, events, FALSE, 0), WAIT_FAILED);
    for (HANDLE event : events)
        CloseHandle(event);
}

TEST(Thread, PriorityIsRecorded) {
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 3));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_EQ(GetThreadId(GetCurrentThread()), GetCurrentThreadId());
}

TEST(Interlocked, ReturnValues) {
    volatile LONG value = 5;
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedExchange(&value, 9), 5);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 8), 9); // no match: unchanged
    EXPECT_EQ(value, 9);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 9), 9);
    EXPECT_EQ(value, 1);
}

TEST(Kernel, VersionIsNt) {
    EXPECT_EQ(GetVersion() & 0x80000000u, 0u);
    EXPECT_GE(GetVersion() & 0xFF, 5u);
}

TEST(Kernel, FileTimeCountsFrom1601) {
    FILETIME time;
    GetSystemTimeAsFileTime(&time);
    uint64_t units = uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    int64_t unixSeconds = static_cast<int64_t>((units - 116444736000000000ull) / 10000000);
    EXPECT_LE(std::llabs(unixSeconds - static_cast<int64_t>(::time(nullptr))), 2);
}

TEST(Kernel, MemoryStatusIsConsistent) {
    MEMORYSTATUS status;
    GlobalMemoryStatus(&status);
    EXPECT_EQ(status.dwLength, sizeof(status));
    EXPECT_GT(status.dwTotalPhys, 0u);
    EXPECT_LE(status.dwAvailPhys, status.dwTotalPhys);
    EXPECT_LE(status.dwAvailPageFile, status.dwTotalPageFile);
    EXPECT_GE(status.dwTotalPageFile, status.dwTotalPhys);
    EXPECT_LE(status.dwAvailVirtual, status.dwTotalVirtual);
    EXPECT_LE(status.dwMemoryLoad, 100u);
}

// The command line is checked in a copy of this program started with chosen
// arguments; the copy runs only CommandLine.Echo, which prints what it got.
TEST(CommandLine, Echo) {
    if (!getenv("VX_COMMAND_LINE_ECHO"))
        GTEST_SKIP() << "runs only as the child of CommandLine.QuotesAndConverts";
    std::string narrow = GetCommandLineA();
    const char16_t *wide = GetCommandLineW();
    printf("<<%s>>", narrow.c_str());
    for (; *wide; ++wide)
        printf("%04x.", static_cast<unsigned>(*wide));
    fflush(stdout);
}

// What the copy of this program started with `args` printed: its narrow
// command line and the units of its wide one, in hex (followed by the test
// framework's own output).
void EchoCommandLine(const char *const *args, std::string *narrow, std::string *hex) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    setenv("VX_COMMAND_LINE_ECHO", "1", 1);
    pid_t child;
    int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr,
                              const_cast<char *const *>(args), environ);
    unsetenv("VX_COMMAND_LINE_ECHO");
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    ASSERT_EQ(spawned, 0);
    std::string printed;
    char buffer[512];
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof(buffer))) > 0)
        printed.append(buffer, static_cast<size_t>(got));
    close(out[0]);
    int status;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;

    size_t begin = printed.find("<<"), end = printed.find(">>", begin);
    ASSERT_NE(end, std::string::npos) << printed;
    *narrow = printed.substr(begin + 2, end - begin - 2);
    *hex = printed.substr(end + 2);
}

std::string Hex(const std::u16string &text) {
    std::string hex;
    for (char16_t c : text) {
        char unit[8];
        snprintf(unit, sizeof(unit), "%04x.", static_cast<unsigned>(c));
        hex += unit;
    }
    return hex;
}

TEST(CommandLine, QuotesAndConverts) {
    // "é" is two bytes of UTF-8, the emoji four (a surrogate pair in UTF-16).
    const char *args[] = {"my prog", "--gtest_filter=CommandLine.Echo", "plain", "a b", "",
                          "say \"hi\"", "tail\\", "t\\ \\", "\xC3\xA9\xF0\x9F\x98\x80", nullptr};
    const std::string expectNarrow = "\"my prog\" --gtest_filter=CommandLine.Echo plain \"a b\" \"\" "
                                     "\"say \\\"hi\\\"\" tail\\ \"t\\ \\\\\" \xC3\xA9\xF0\x9F\x98\x80";
    std::u16string expectWide;
    for (char c : expectNarrow.substr(0, expectNarrow.size() - 6))
        expectWide += static_cast<char16_t>(c);
    expectWide += u"\u00E9\U0001F600";
    std::string narrow, hex;
    EchoCommandLine(args, &narrow, &hex);
    EXPECT_EQ(narrow, expectNarrow);
    EXPECT_EQ(hex.substr(0, Hex(expectWide).size()), Hex(expectWide));
}

// Whoever starts the program chooses its name and arguments freely: a quote
// in the name must not end it early and turn the rest of it into arguments
// (the name is read without escapes), and ill-formed UTF-8 reads as the
// platform's conversion reads it.
TEST(CommandLine, ProgramNamesAndIllFormedBytesKeepTheArgumentsApart) {
    struct Case {
        std::vector<const char *> args;
        std::string narrow;
    } cases[] = {
        {{"my \"odd\" prog", "--gtest_filter=CommandLine.Echo", "-x"},
         "\"my odd prog\" --gtest_filter=CommandLine.Echo -x"},
        {{"it\"s\\", "--gtest_filter=CommandLine.Echo", "a b"}, "it\"s\\ --gtest_filter=CommandLine.Echo \"a b\""},
        {{"\"quoted", "--gtest_filter=CommandLine.Echo"}, "\"quoted\" --gtest_filter=CommandLine.Echo"},
        {{"dir\\my prog\\", "--gtest_filter=CommandLine.Echo", "\xC0\xAF\xED\xA0\x80\xF0\x9F"},
         "\"dir\\my prog\\\" --gtest_filter=CommandLine.Echo \xC0\xAF\xED\xA0\x80\xF0\x9F"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.narrow);
        c.args.push_back(nullptr);
        std::string narrow, hex;
        EchoCommandLine(c.args.data(), &narrow, &hex);
        EXPECT_EQ(narrow, c.narrow);
        std::u16string wide(c.narrow.size(), 0);
        wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, c.narrow.data(),
                                                            static_cast<int>(c.narrow.size()), wide.data(),
                                                            static_cast<int>(wide.size()))));
        EXPECT_EQ(hex.substr(0, Hex(wide).size()), Hex(wide));
        // Split again, the line gives the arguments as they were.
        const std::vector<std::string> split = PlatformCommandLineSplit(narrow);
        ASSERT_EQ(split.size(), c.args.size() - 1);
        for (size_t i = 1; i + 1 < c.args.size(); ++i)
            EXPECT_EQ(split[i], c.args[i]);
    }
}

} // namespace
