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

#include "tests/support/folder_watch.h"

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
    folder_watch::RemoveWhenProcessEnds(s_runtimeDir.c_str());
}

} // namespace

int main(int argc, char **argv) {
    UsePrivateRuntimeDir();
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
