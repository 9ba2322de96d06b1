// Connecting to a Unix stream socket (see host_unix_socket.h).
#include "tests/support/host_unix_socket.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Makes one blocking connection attempt; an overlong path fails before a descriptor exists, and a
// refused connection closes its own.
int HostUnixConnect(const std::string &path) {
    sockaddr_un address{};
    // Equal length is refused too, since the copy below includes the terminating null.
    if (path.size() >= sizeof(address.sun_path))
        return -1;
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Close-on-exec keeps programs the test starts from inheriting the connection.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
