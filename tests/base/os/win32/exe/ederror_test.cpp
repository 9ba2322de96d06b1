// Assertion failures end the whole process with exit code 1 and one report
// line, from any thread, under a lock, and before main.
#include "base/os/win32/exe/errdump/ederror.h"

#include "base/os/win32/exe/exeapi.h"
#include "base/os/win32/exe/exelock.h"
#include "platform/win32/kernel.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Stages failing assertions in child processes and checks their exit status and what they wrote to
// standard error. The first three tests use EXPECT_EXIT, which runs its statement in a child, so
// the failure ends that child while the test program goes on. A failure before main cannot be
// staged that way, so the last test starts a separate probe program with one more environment
// variable and collects its exit code and both output streams.
extern char **environ;

namespace {

TEST(AssertFail, ReportLine) {
    EXPECT_EXIT(AssertFail("index < m_count", "p/base/rtl/array.h", 42),
                testing::ExitedWithCode(1),
                "^Assertion failed: index < m_count, file p/base/rtl/array\\.h, line 42\n$");
    // No file: the reporter's own.
    EXPECT_EXIT(AssertFail("text", nullptr, 0), testing::ExitedWithCode(1),
                "Assertion failed: text, file .*errdump/ederror\\.cpp, line 0");
    auto closedSwitch = [](int method) {
        switch (method) {
        case 0:
            break;
        default:
            ASSERT_NO_VALID_CASE(method);
        }
    };
    // Runs in the test program itself, not in a child: if a method with a case label reached the
    // assertion, the whole test run would end here.
    closedSwitch(0);
    EXPECT_EXIT(closedSwitch(7), testing::ExitedWithCode(1),
                "No valid case for switch variable 'method', file .*ederror_test\\.cpp");
}

TEST(AssertFail, UnderALock) {
    CCritSect lock;
    // The lock is entered inside the statement, so only the child ever holds it; the parent's lock
    // stays free.
    EXPECT_EXIT(
        {
            lock.Enter();
            ASSERT(1 + 1 == 3);
        },
        testing::ExitedWithCode(1), "1 \\+ 1 == 3");
}

unsigned FailingThread(void *) {
    bool workerOk = false;
    ASSERT(workerOk);
    return 0;
}

TEST(AssertFail, OnAnotherThreadEndsTheProcess) {
    EXPECT_EXIT(
        {
            HANDLE thread = reinterpret_cast<HANDLE>(
                _beginthreadex(nullptr, 0, FailingThread, nullptr, 0, nullptr));
            WaitForSingleObject(thread, INFINITE);
            // Only reached if the failure ended nothing but its thread.
            _exit(0);
        },
        testing::ExitedWithCode(1), "workerOk");
}

struct ProbeRun {
    int exitCode = -1;
    std::string out, err;
};

std::string ReadAll(int fd) {
    std::string text;
    char buffer[1024];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}

ProbeRun RunProbe(const char *variable) {
    std::vector<char *> env;
    for (char **e = environ; *e; ++e)
        env.push_back(*e);
    // The vector holds pointers only, into environ and to the caller's string, so both must stay
    // unchanged until posix_spawn has returned.
    env.push_back(const_cast<char *>(variable));
    env.push_back(nullptr);

    int out[2], err[2];
    ProbeRun run;
    if (pipe(out) || pipe(err))
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    char *argv[] = {const_cast<char *>(VX_ASSERT_PROBE), nullptr};
    pid_t child;
    int spawned = posix_spawn(&child, VX_ASSERT_PROBE, &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write ends before it reads: read reports the end of a pipe
    // only when no write end is open, and ReadAll would otherwise wait for ever.
    close(out[1]);
    close(err[1]);
    if (spawned == 0) {
        // Small outputs: reading one pipe to its end cannot block the other.
        run.out = ReadAll(out[0]);
        run.err = ReadAll(err[0]);
        int status;
        waitpid(child, &status, 0);
        // A child ended by a signal gives -1, the same as a failed pipe or spawn, and so matches
        // no expected exit code.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(out[0]);
    close(err[0]);
    return run;
}

TEST(AssertFail, BeforeMain) {
    struct Case {
        const char *variable;
        int exitCode;
        const char *report; // in standard error
    } cases[] = {
        {"VX_PROBE_UNUSED=1", 0, ""},
        {"VX_PROBE_STATIC_ASSERT=1", 1, "Assertion failed: probeStaticOk, file "},
        {"VX_PLATFORM_FAULTS=TlsAlloc", 1, "Assertion failed: s_tlsFailWaitCall != (DWORD) -1, file "},
        {"VX_PLATFORM_FAULTS=WSAStartup", 1, "Assertion failed: WSAStartup 0x276b, file "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variable);
        ProbeRun run = RunProbe(c.variable);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // An empty report is found at position 0 of any text, so the first case demands nothing of
        // standard error.
        EXPECT_NE(run.err.find(c.report), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("main reached") != std::string::npos, c.exitCode == 0) << run.out;
    }
}

} // namespace
