// Removing a folder of a test or fuzz program however the program ends: a
// crash, a sanitizer report or a kill runs no exit handler, so a watcher
// process removes the folder then.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace folder_watch {

// Removes `dir` once this process has ended in any way; false when no watcher
// could be started. The watcher is no child of this process (a program that
// waits for its own children never meets it), holds none of its output (a
// runner reading that output sees its end when this process ends) and waits
// for the pipe end that only this process holds to close; the end is closed
// on exec, so the programs this process starts do not keep it open.
inline bool RemoveWhenProcessEnds(const char *dir) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    // Prepared before the fork: the watcher only makes async-signal-safe calls.
    const char *const argv[] = {"rm", "-rf", "--", dir, nullptr};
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
        return false;
    }
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    return true;
}

} // namespace folder_watch
