// Windows Sockets stand-in: sockets, readiness polling and poll signals over
// the host calls of winsock_host.
#include "platform/win32/winsock.h"

#include "platform/control/socket_control.h"

#include "platform/control/platform_control.h"
#include "platform/win32/kernel.h"
#include "platform/win32/winsock_host.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// What a socket has beyond the host descriptor: whether it is non-blocking,
// and a connect failure the host reported at once, held back until it is
// read as SO_ERROR.
struct SocketState {
    int fd;
    bool nonBlocking;
    int deferredError;
};

// Guards s_states. No host call is made while it is held, so a connect or poll that waits does not
// stall other sockets.
std::mutex s_stateLock;
// One entry for each descriptor from socket() until closesocket. Poll signals have none, so
// StateFind may return null.
std::vector<SocketState> s_states;

// Under s_stateLock.
SocketState *StateFind(int fd) {
    // The pointer is good only while the lock is held: adding or forgetting a socket can move the
    // entries.
    for (SocketState &state : s_states) {
        if (state.fd == fd)
            return &state;
    }
    return nullptr;
}

void StateForget(int fd) {
    std::lock_guard<std::mutex> guard(s_stateLock);
    for (size_t i = 0; i < s_states.size(); ++i) {
        if (s_states[i].fd == fd) {
            s_states[i] = s_states.back();
            s_states.pop_back();
            return;
        }
    }
}

int Fd(SOCKET s) {
    // SOCKET is unsigned. Values beyond the int range, INVALID_SOCKET among them, become -1 rather
    // than being cut down to some other descriptor.
    return s > 0x7FFFFFFF ? -1 : static_cast<int>(s);
}

// Returns SOCKET_ERROR so that a caller can record the code and return in one statement.
int Failed(int error) {
    SetLastError(static_cast<DWORD>(error));
    return SOCKET_ERROR;
}

// Host result to Winsock result. The host call must have been made before:
// `error` is filled by it.
int Result(int result, int error) {
    return result < 0 ? Failed(error) : result;
}

// SO_ERROR has no entry here: getsockopt handles it first, and setsockopt answers WSAENOPROTOOPT
// for it.
int HostOption(int level, int name) {
    if (level == SOL_SOCKET && name == SO_SNDBUF)
        return WS_HOST_OPT_SNDBUF;
    if (level == SOL_SOCKET && name == SO_RCVBUF)
        return WS_HOST_OPT_RCVBUF;
    if (level == IPPROTO_TCP && name == TCP_NODELAY)
        return WS_HOST_OPT_NODELAY;
    return -1;
}

} // namespace

SOCKET socket(int af, int type, int protocol) {
    if (af != AF_INET || type != SOCK_STREAM || (protocol != 0 && protocol != IPPROTO_TCP)) {
        Failed(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    if (PlatformFaultHit("socket")) {
        Failed(WSAEMFILE);
        return INVALID_SOCKET;
    }
    int error = 0;
    int fd = WsHostSocket(&error);
    if (fd < 0) {
        Failed(error);
        return INVALID_SOCKET;
    }
    std::lock_guard<std::mutex> guard(s_stateLock);
    s_states.push_back({fd, false, 0});
    return static_cast<SOCKET>(fd);
}

int connect(SOCKET s, const SOCKADDR *name, int nameLength) {
    if (!name || nameLength < static_cast<int>(sizeof(SOCKADDR_IN)))
        return Failed(WSAEFAULT);
    const SOCKADDR_IN *address = reinterpret_cast<const SOCKADDR_IN *>(name);
    if (address->sin_family != AF_INET)
        return Failed(WSAEAFNOSUPPORT);
    if (PlatformFaultHit("connect"))
        return Failed(WSAENETUNREACH);
    int error = 0;
    // The port is turned to host order for the mapping and back to network order for the host.
    const uint16_t port = htons(PlatformSocketPortFor(ntohs(address->sin_port)));
    if (WsHostConnect(Fd(s), address->sin_addr.s_addr, port, &error) == 0)
        return 0;
    // A non-blocking caller expects a failure to arrive later. If the host answers WSAECONNREFUSED
    // at once, that code is stored and the caller is told WSAEWOULDBLOCK; WSAPoll then shows the
    // socket as ready and getsockopt hands the code over. A blocking socket gets the code
    // directly.
    if (error != WSAEWOULDBLOCK) {
        std::lock_guard<std::mutex> guard(s_stateLock);
        SocketState *state = StateFind(Fd(s));
        if (state && state->nonBlocking) {
            state->deferredError = error;
            error = WSAEWOULDBLOCK;
        }
    }
    return Failed(error);
}

int send(SOCKET s, const char *buffer, int length, int flags) {
    if (PlatformFaultHit("send"))
        return Failed(WSAECONNRESET);
    int error = 0;
    int result = WsHostSend(Fd(s), buffer, length, &error);
    return Result(result, error);
}

int recv(SOCKET s, char *buffer, int length, int flags) {
    if (PlatformFaultHit("recv"))
        return Failed(WSAECONNRESET);
    // Answered before the host is asked, so a zero-length read never waits for data.
    if (length == 0)
        return 0;
    int error = 0;
    int result = WsHostRecv(Fd(s), buffer, length, &error);
    return Result(result, error);
}

int shutdown(SOCKET s, int how) {
    int error = 0;
    // `how` needs no mapping: SD_RECEIVE, SD_SEND and SD_BOTH are 0, 1 and 2, the same values as
    // WS_HOST_SHUT_*.
    int result = WsHostShutdown(Fd(s), how, &error);
    return Result(result, error);
}

int closesocket(SOCKET s) {
    // The state goes before the descriptor is closed: once closed, the host may give the same
    // number to a socket opened on another thread, and that socket's fresh entry would be removed
    // instead.
    StateForget(Fd(s));
    int error = 0;
    int result = WsHostClose(Fd(s), &error);
    return Result(result, error);
}

int ioctlsocket(SOCKET s, long command, unsigned long *argument) {
    if (command != FIONBIO || !argument)
        return Failed(WSAEINVAL);
    int error = 0;
    if (WsHostSetNonBlocking(Fd(s), *argument != 0, &error) < 0)
        return Failed(error);
    // Noted only after the host has switched, so the flag still matches the descriptor when the
    // switch fails.
    std::lock_guard<std::mutex> guard(s_stateLock);
    if (SocketState *state = StateFind(Fd(s)))
        state->nonBlocking = *argument != 0;
    return 0;
}

int getsockopt(SOCKET s, int level, int name, char *value, int *length) {
    if (!value || !length || *length < static_cast<int>(sizeof(int)))
        return Failed(WSAEFAULT);
    int result = 0;
    int error = 0;
    if (level == SOL_SOCKET && name == SO_ERROR) {
        int deferred = 0;
        {
            // Reading SO_ERROR clears it, so the held-back error is taken and zeroed under one
            // lock; two readers cannot both get it.
            std::lock_guard<std::mutex> guard(s_stateLock);
            if (SocketState *state = StateFind(Fd(s))) {
                deferred = state->deferredError;
                state->deferredError = 0;
            }
        }
        if (WsHostTakeError(Fd(s), &result, &error) < 0)
            return Failed(error);
        // The host's pending error has been read, and so cleared, in either case; the held-back
        // one wins when both exist.
        if (deferred)
            result = deferred;
    } else {
        int option = HostOption(level, name);
        if (option < 0)
            return Failed(WSAENOPROTOOPT);
        if (WsHostGetOption(Fd(s), option, &result, &error) < 0)
            return Failed(error);
    }
    memcpy(value, &result, sizeof(result));
    *length = sizeof(result);
    return 0;
}

int setsockopt(SOCKET s, int level, int name, const char *value, int length) {
    if (!value || length < static_cast<int>(sizeof(int)))
        return Failed(WSAEFAULT);
    int option = HostOption(level, name);
    if (option < 0)
        return Failed(WSAENOPROTOOPT);
    int setting;
    memcpy(&setting, value, sizeof(setting));
    int error = 0;
    int result = WsHostSetOption(Fd(s), option, setting, &error);
    return Result(result, error);
}

int getpeername(SOCKET s, SOCKADDR *name, int *nameLength) {
    if (!name || !nameLength || *nameLength < static_cast<int>(sizeof(SOCKADDR_IN)))
        return Failed(WSAEFAULT);
    SOCKADDR_IN peer = {};
    int error = 0;
    if (WsHostPeerName(Fd(s), &peer.sin_addr.s_addr, &peer.sin_port, &error) < 0)
        return Failed(error);
    peer.sin_family = AF_INET;
    memcpy(name, &peer, sizeof(peer));
    *nameLength = sizeof(peer);
    return 0;
}

char *inet_ntoa(IN_ADDR address) {
    static thread_local char s_text[16];
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&address.s_addr);
    snprintf(s_text, sizeof(s_text), "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return s_text;
}

// Notes which sockets have a held-back error, polls the host without the lock, then merges both
// into Winsock bits.
int WSAPoll(WSAPOLLFD *fds, unsigned long count, int timeoutMs) {
    if (!fds && count)
        return Failed(WSAEFAULT);
    std::vector<int> hostFds(count);
    std::vector<short> events(count), revents(count);
    std::vector<bool> deferred(count);
    bool anyDeferred = false;
    {
        std::lock_guard<std::mutex> guard(s_stateLock);
        for (unsigned long i = 0; i < count; ++i) {
            hostFds[i] = Fd(fds[i].fd);
            events[i] = static_cast<short>(((fds[i].events & POLLRDNORM) ? WS_HOST_POLL_READ : 0) |
                                           ((fds[i].events & POLLWRNORM) ? WS_HOST_POLL_WRITE : 0));
            SocketState *state = StateFind(hostFds[i]);
            // Looked at, not cleared: the socket stays ready in each poll until SO_ERROR is read.
            deferred[i] = state && state->deferredError;
            anyDeferred = anyDeferred || deferred[i];
        }
    }
    int error = 0;
    // A held-back connect failure is ready at once, as the host reports a
    // late one: writable, with an error and a hang-up.
    int ready = WsHostPoll(hostFds.data(), events.data(), revents.data(), static_cast<int>(count),
                           anyDeferred ? 0 : timeoutMs, &error);
    if (ready < 0)
        return Failed(error);
    // The host's count is dropped and made anew, since it misses sockets that are ready only
    // through a held-back error.
    ready = 0;
    for (unsigned long i = 0; i < count; ++i) {
        short host = revents[i];
        if (deferred[i])
            host |= WS_HOST_POLL_WRITE | WS_HOST_POLL_ERROR | WS_HOST_POLL_HANGUP;
        // Read and write are reported only if asked for; error, hang-up and invalid come unasked.
        // A held-back failure polled for POLLWRNORM gives POLLWRNORM, POLLERR and POLLHUP; polled
        // for POLLRDNORM alone it gives the last two.
        short out = 0;
        if ((host & WS_HOST_POLL_READ) && (fds[i].events & POLLRDNORM))
            out |= POLLRDNORM;
        if ((host & WS_HOST_POLL_WRITE) && (fds[i].events & POLLWRNORM))
            out |= POLLWRNORM;
        if (host & WS_HOST_POLL_ERROR)
            out |= POLLERR;
        if (host & WS_HOST_POLL_HANGUP)
            out |= POLLHUP;
        if (host & WS_HOST_POLL_INVALID)
            out |= POLLNVAL;
        fds[i].revents = out;
        ready += out != 0;
    }
    return ready;
}

// A signal is a plain host descriptor handed out as a SOCKET, so WSAPoll takes it in the same
// array as sockets, and setting it from another thread ends a wait.
SOCKET WSAPollSignalCreate() {
    int error = 0;
    int fd = WsHostSignalCreate(&error);
    if (fd < 0) {
        Failed(error);
        return INVALID_SOCKET;
    }
    return static_cast<SOCKET>(fd);
}

int WSAPollSignalSet(SOCKET signal) {
    int error = 0;
    int result = WsHostSignalSet(Fd(signal), &error);
    return Result(result, error);
}

int WSAPollSignalReset(SOCKET signal) {
    int error = 0;
    int result = WsHostSignalReset(Fd(signal), &error);
    return Result(result, error);
}
