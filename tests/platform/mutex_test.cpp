// Named mutexes of the stand-in platform layer across processes.
#include "platform/win32/mutex.h"
#include "tests/support/host_poll.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"

extern char **environ;

namespace mutex_test {

namespace {

// A wait for a child process, or for a mutex that another process lets go,
// gives up only after minutes: on a hang alone.
constexpr DWORD GIVE_UP_MS = 10 * 60 * 1000;

std::string UniqueName(const char *what) {
    return std::string("VxTest-") + what + "-" + std::to_string(getpid());
}

// The child side of the cross-process tests: run by this program started
// again with only this test selected, so that the child begins with one
// thread (a fork of the threaded test program could inherit a lock that
// another thread held at that moment). Takes the mutex, reports on the pipe
// and waits to be killed.
TEST(MutexChild, DISABLED_HoldsTheMutex) {
    const char *childArgs = getenv("VX_MUTEX_CHILD");
    if (!childArgs)
        GTEST_SKIP();
    char name[256];
    int fd;
    ASSERT_EQ(sscanf(childArgs, "%d,%255s", &fd, name), 2);
    HANDLE m = CreateMutexA(nullptr, TRUE, name);
    char ok = m && GetLastError() != ERROR_ALREADY_EXISTS ? 1 : 0;
    if (write(fd, &ok, 1) != 1)
        _exit(2);
    for (;;)
        pause();
}

pid_t ChildHolding(const std::string &name) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::string filter = "--gtest_filter=MutexChild.DISABLED_HoldsTheMutex";
    std::string env = "VX_MUTEX_CHILD=" + std::to_string(fds[1]) + "," + name;
    char *argv[] = {const_cast<char *>("/proc/self/exe"), filter.data(),
                    const_cast<char *>("--gtest_also_run_disabled_tests"), nullptr};
    std::vector<char *> envp;
    for (char **e = environ; *e; ++e)
        envp.push_back(*e);
    envp.push_back(env.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    close(fds[1]);
    char ok = 0;
    EXPECT_EQ(HostPollReadable(fds[0], GIVE_UP_MS), 1);
    EXPECT_EQ(read(fds[0], &ok, 1), 1);
    EXPECT_EQ(ok, 1);
    close(fds[0]);
    return pid;
}

TEST(Mutex, InProcessOwnershipIsPerThreadAndCounted) {
    std::string name = UniqueName("local");
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    HANDLE m = CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); // again: counted
    DWORD otherWait = 0;
    BOOL otherRelease = TRUE;
    std::thread([&] {
        otherWait = WaitForSingleObject(m, 0);
        otherRelease = ReleaseMutex(m);
    }).join();
    EXPECT_EQ(otherWait, WAIT_TIMEOUT);
    EXPECT_FALSE(otherRelease);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    std::thread([&] { otherWait = WaitForSingleObject(m, 0); }).join();
    EXPECT_EQ(otherWait, WAIT_OBJECT_0);
    CloseHandle(m);
}

TEST(Mutex, LockFilesArePrivateToTheUser) {
    std::string dir;
    ASSERT_TRUE(PlatformRuntimeDir(&dir));
    struct stat st;
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
}

// Without XDG_RUNTIME_DIR the lock files go to a private folder of the user's
// state folder, not to the shared temporary folder, where another user could
// take the name first. A folder open to others is refused: named mutexes then
// fail, which their callers handle.
TEST(Mutex, WithoutRuntimeFolderAPrivateStateFolderServes) {
    ScratchDir scratch("vx-mutex");
    ASSERT_FALSE(scratch.Path().empty());
    const std::string root = scratch.Path(), temp = root + "/tmp", state = root + "/state";
    ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
    // What another user may have made first under the temporary folder.
    const std::string taken = temp + "/vx-" + std::to_string(getuid());
    ASSERT_EQ(mkdir(taken.c_str(), 0700), 0);
    ASSERT_EQ(chmod(taken.c_str(), 0777), 0);
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
        ScopedEnv tmpdir("TMPDIR", temp);
        ScopedEnv stateHome("XDG_STATE_HOME", state);
        std::string dir;
        ASSERT_TRUE(PlatformRuntimeDir(&dir));
        EXPECT_EQ(dir, state + "/kestrane/runtime");
        struct stat st;
        ASSERT_EQ(lstat(dir.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, getuid());
        EXPECT_EQ(st.st_mode & 077, 0u);
        HANDLE m = CreateMutexA(nullptr, TRUE, UniqueName("state").c_str());
        EXPECT_NE(m, nullptr);
        CloseHandle(m);

        ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
        EXPECT_FALSE(PlatformRuntimeDir(&dir));
        EXPECT_EQ(CreateMutexA(nullptr, TRUE, UniqueName("open").c_str()), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
}

// Another process's mutex exists and is not granted; when that process ends
// without letting go, a waiter takes it over (how soon is the machine's load's
// business: the wait only gives up on a hang).
TEST(Mutex, TakenOverWhenTheOwningProcessEnds) {
    std::string name = UniqueName("child");
    pid_t child = ChildHolding(name);
    HANDLE m = CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(m, 50), WAIT_TIMEOUT);
    HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    EXPECT_NE(opened, nullptr);
    CloseHandle(opened);

    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    });
    EXPECT_EQ(WaitForSingleObject(m, GIVE_UP_MS), WAIT_OBJECT_0);
    killer.join();
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
}

} // namespace

} // namespace mutex_test
