// Waiting on a host file descriptor (a pipe from a child process, say) from
// test code. Kept in its own unit: the host's poll header and the Winsock
// stand-in name the same readiness flags with different values, and a test
// program's files may be compiled together.
#pragma once

// Waits up to timeoutMs for fd to be readable (or closed at the other end):
// the host's poll result, 1 when ready, 0 on a time-out, -1 on failure.
int HostPollReadable(int fd, int timeoutMs);
