// Test entry: death tests fork and re-run the test program, which is the only
// safe style once threads exist.
//
// Each test program gets a runtime folder of its own (named mutexes, the
// windows other processes can see), so test programs running side by side
// never meet through it; the programs a test starts inherit it. It is the
// temporary folder too: a death test's child ends without its fixture's
// clean-up, and what it leaves there goes when the parent removes the folder.
// The folder goes however the program ends: a crash, a sanitizer report or a
// kill runs no exit handler, so a watcher process removes it then.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string s_runtimeDir;

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
    remove(path);
    return 0;
}

void RemoveRuntimeDir() {
    if (!s_runtimeDir.empty())
        nftw(s_runtimeDir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Removes `dir` once this process has ended in any way. The watcher is no
// child of this process (a test that waits for its own children never meets
// it), holds none of its output (a runner reading that output sees its end
// when this process ends) and waits for the pipe end that only this process
// holds to close; the end is closed on exec, so the programs a test starts
// do not keep it open.
void WatchRuntimeDir(const std::string &dir) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    // Prepared before the fork: the watcher only makes async-signal-safe calls.
    const char *const argv[] = {"rm", "-rf", "--", dir.c_str(), nullptr};
    const pid_t middle = fork();
    if (middle == 0) {
        if (fork() != 0)
            _exit(0);
        setsid(); // an interrupt aimed at the terminal leaves the watcher running
        const int devNull = open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd)
            dup2(devNull, fd);
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != ends[0])
                close(fd);
        }
        char byte;
        while (read(ends[0], &byte, 1) < 0 && errno == EINTR) {
        }
        execv("/bin/rm", const_cast<char *const *>(argv));
        _exit(127);
    }
    close(ends[0]);
    if (middle < 0) {
        close(ends[1]);
        return;
    }
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void UsePrivateRuntimeDir() {
    if (getenv("VX_TEST_RUNTIME_DIR"))
        return; // started by a test: share the parent's folder
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vx-test-run-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return;
    s_runtimeDir = pattern;
    setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
    setenv("TMPDIR", pattern.c_str(), 1);
    // GoogleTest keeps the output it captures for death tests here rather
    // than in /tmp.
    setenv("TEST_TMPDIR", pattern.c_str(), 1);
    setenv("VX_TEST_RUNTIME_DIR", pattern.c_str(), 1);
    atexit(RemoveRuntimeDir);
    WatchRuntimeDir(pattern);
}

} // namespace

int main(int argc, char **argv) {
    UsePrivateRuntimeDir();
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
