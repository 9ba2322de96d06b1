// Loopback peer of the Windows Sockets stand-in tests (see winsock_peer.h).
#include "winsock_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Far end of a loopback connection on the host's own sockets: a listener on a port the host picks,
// then accept, read, write and close on plain descriptors. Accepting and reading first wait in
// poll, so a connection or data that never comes ends in -1 after ten minutes.
constexpr int PEER_GIVE_UP_MS = 10 * 60 * 1000;

bool Readable(int fd) {
    pollfd entry = {fd, POLLIN, 0};
    return ::poll(&entry, 1, PEER_GIVE_UP_MS) == 1;
}

} // namespace

int PeerListen(uint16_t *port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in name = {};
    name.sin_family = AF_INET;
    name.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&name), sizeof(name)) || ::listen(fd, 16))
        return -1;
    // Port 0 was bound, so the number the host chose has to be read back.
    socklen_t length = sizeof(name);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&name), &length);
    *port = ntohs(name.sin_port);
    return fd;
}

int PeerAccept(int listener) {
    return Readable(listener) ? ::accept(listener, nullptr, nullptr) : -1;
}

uint16_t PeerClosedPort() {
    uint16_t port = 0;
    int fd = PeerListen(&port);
    ::close(fd);
    return port;
}

bool PeerWrite(int fd, const void *data, size_t bytes) {
    // A partial send counts as failure; MSG_NOSIGNAL turns SIGPIPE into an error return.
    return ::send(fd, data, bytes, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes);
}

int PeerRead(int fd, void *buffer, size_t bytes) {
    return Readable(fd) ? static_cast<int>(::recv(fd, buffer, bytes, 0)) : -1;
}

void PeerClose(int fd) {
    ::close(fd);
}
