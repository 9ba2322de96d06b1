// The test programs' own temporary folder (made by the test entry) goes
// however a program ends: here it is killed, so that no exit handler runs.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/eventually.h"
#include "tests/support/scratch_dir.h"

extern char **environ;

namespace {

constexpr char KILLED_CHILD_ENV[] = "VX_RUN_FOLDER_KILLED_CHILD";

// The names in a folder, "." and ".." left out.
std::vector<std::string> Names(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

// The child: runs only when started by the test below. It leaves a file in
// its own temporary folder and is killed.
TEST(RunFolderKilledChild, Run) {
    if (!getenv(KILLED_CHILD_ENV))
        GTEST_SKIP() << "runs as the child of RunFolder.GoesWhenTheProgramIsKilled";
    const char *tmp = getenv("TMPDIR");
    ASSERT_NE(tmp, nullptr);
    std::ofstream(std::string(tmp) + "/left.dat") << "left behind";
    raise(SIGKILL);
}

TEST(RunFolder, GoesWhenTheProgramIsKilled) {
    ScratchDir scratch("vx-runfolder");
    ASSERT_FALSE(scratch.Path().empty());
    // A program started afresh: its temporary folder is the scratch folder,
    // and it makes a run folder of its own there. It runs the child test
    // whatever shard this program is.
    std::vector<std::string> envs;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("VX_TEST_RUNTIME_DIR=", 0) != 0 &&
            entry.rfind("GTEST_", 0) != 0)
            envs.push_back(entry);
    }
    envs.push_back("TMPDIR=" + scratch.Path());
    envs.push_back(std::string(KILLED_CHILD_ENV) + "=1");
    std::vector<char *> envp;
    for (std::string &entry : envs)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=RunFolderKilledChild.Run";
    char *argv[] = {self.data(), filter.data(), nullptr};
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execve("/proc/self/exe", argv, envp.data());
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // The watcher removes the run folder soon after.
    EXPECT_TRUE(Eventually([&] { return Names(scratch.Path()).empty(); }))
        << "left: " << testing::PrintToString(Names(scratch.Path()));
}

} // namespace
