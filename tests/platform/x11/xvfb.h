// A private virtual X server for the display tests: Xvfb on a display number
// it picks itself (-displayfd), ended with the object. The user's DISPLAY is
// never used.
#pragma once

#include "tests/support/host_poll.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

class Xvfb {
public:
    static constexpr const char *PROGRAM = "/usr/bin/Xvfb";

    // The screen as Xvfb takes it: width x height x depth.
    explicit Xvfb(const char *screen = "800x600x24") {
        if (access(PROGRAM, X_OK) != 0) {
            m_error = std::string(PROGRAM) + " is missing: the display tests need Xvfb (Debian package xvfb)";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            m_error = "no pipe for Xvfb";
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            std::string fd = std::to_string(fds[1]);
            // -noreset: the server would otherwise start over each time its
            // last client leaves, refusing connections meanwhile.
            execl(PROGRAM, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten",
                  "tcp", "-noreset", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (m_pid < 0) {
            close(fds[0]);
            m_error = "cannot start Xvfb";
            return;
        }
        // The server writes its display number and a newline once it listens.
        std::string number;
        for (;;) {
            if (HostPollReadable(fds[0], 20000) <= 0)
                break;
            char c;
            ssize_t got = read(fds[0], &c, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            m_error = "Xvfb did not start (no display number)";
            Kill();
            return;
        }
        m_name = ":" + number;
    }
    ~Xvfb() { Kill(); }
    Xvfb(const Xvfb &) = delete;
    Xvfb &operator=(const Xvfb &) = delete;

    bool Ok() const { return !m_name.empty(); }
    // The display name, e.g. ":3".
    const char *Name() const { return m_name.c_str(); }
    const std::string &Error() const { return m_error; }

    void Kill() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status;
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    std::string m_name;
    std::string m_error;
};
