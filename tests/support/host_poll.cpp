// Waiting on a host file descriptor (see host_poll.h).
#include "tests/support/host_poll.h"

#include <poll.h>

int HostPollReadable(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, timeoutMs);
}
