// The host side of the Windows Sockets stand-in: POSIX sockets, poll,
// eventfd and getaddrinfo, with errors turned into Winsock codes.
#include "platform/win32/winsock_host.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Carries out socket, poll, event-signal and name look-up requests on the host and hands failures
// back as Winsock codes. Apart from the look-up, which returns its code directly, the entry points
// return -1 on failure with the code in *error, and leave *error alone on success. Options,
// shutdown modes and poll flags arrive as WS_HOST_ values and are translated on the way in, poll
// results on the way back. No mutable state is kept here: what lasts between calls lives in the
// descriptors.
constexpr int POLL_LOCAL_FDS = 64; // more go to the heap

// Several host values may share one code. EINPROGRESS is paired with 10035, as EWOULDBLOCK is, so
// a non-blocking connect that has only started reads as "would block"; EPIPE joins ECONNRESET at
// 10054.
struct ErrnoMap {
    int host;
    int winsock;
};

// Winsock codes; the host's values are named by errno.h.
const ErrnoMap s_errnoMap[] = {
    {EINTR, 10004},        {EBADF, 10038},         {EACCES, 10013},       {EFAULT, 10014},
    {EINVAL, 10022},       {EMFILE, 10024},        {ENFILE, 10024},       {EWOULDBLOCK, 10035},
    {EINPROGRESS, 10035},  {EALREADY, 10037},      {ENOTSOCK, 10038},     {EMSGSIZE, 10040},
    {ENOPROTOOPT, 10042},  {EAFNOSUPPORT, 10047},  {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},     {ENETUNREACH, 10051},   {ECONNABORTED, 10053}, {ECONNRESET, 10054},
    {EPIPE, 10054},        {ENOBUFS, 10055},       {ENOMEM, 10055},       {EISCONN, 10056},
    {ENOTCONN, 10057},     {ESHUTDOWN, 10058},     {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061},
    {EHOSTUNREACH, 10065},
};

// Codes also given out where no errno stands behind them: a rejected option and the look-up
// results.
constexpr int WINSOCK_EINVAL = 10022;
constexpr int WINSOCK_HOST_NOT_FOUND = 11001;
constexpr int WINSOCK_TRY_AGAIN = 11002;
constexpr int WINSOCK_NO_RECOVERY = 11003;
constexpr int WINSOCK_NO_DATA = 11004;

// Linear search, first match wins: ENFILE gives 10024, while an errno missing from the table falls
// through to 10022.
int FromErrno(int host) {
    for (const ErrnoMap &entry : s_errnoMap) {
        if (entry.host == host)
            return entry.winsock;
    }
    return WINSOCK_EINVAL;
}

// Reads errno, so it must run before any other library call that could overwrite it.
int Fail(int *error) {
    *error = FromErrno(errno);
    return -1;
}

// Passes zero and positive results through unchanged, so byte counts, descriptors and option
// results can share it.
int Check(int result, int *error) {
    return result < 0 ? Fail(error) : result;
}

// On false, level and name stay unset; callers must not use them then.
bool OptionOf(int option, int *level, int *name) {
    switch (option) {
    case WS_HOST_OPT_SNDBUF:
        *level = SOL_SOCKET;
        *name = SO_SNDBUF;
        return true;
    case WS_HOST_OPT_RCVBUF:
        *level = SOL_SOCKET;
        *name = SO_RCVBUF;
        return true;
    case WS_HOST_OPT_NODELAY:
        *level = IPPROTO_TCP;
        *name = TCP_NODELAY;
        return true;
    default:
        return false;
    }
}

// Only the read and write bits are passed on. Errors and hang-ups need no request, since poll
// reports them regardless.
short HostEvents(short events) {
    short host = 0;
    if (events & WS_HOST_POLL_READ)
        host |= POLLIN;
    if (events & WS_HOST_POLL_WRITE)
        host |= POLLOUT;
    return host;
}

short StandInEvents(short host) {
    short events = 0;
    if (host & (POLLIN | POLLPRI | POLLRDHUP))
        events |= WS_HOST_POLL_READ;
    if (host & POLLOUT)
        events |= WS_HOST_POLL_WRITE;
    if (host & POLLERR)
        events |= WS_HOST_POLL_ERROR;
    if (host & POLLHUP)
        events |= WS_HOST_POLL_HANGUP;
    if (host & POLLNVAL)
        events |= WS_HOST_POLL_INVALID;
    return events;
}

} // namespace

int WsHostSocket(int *error) {
    return Check(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP), error);
}

// Address and port go into the structure unswapped, so both must already be in network order.
int WsHostConnect(int fd, uint32_t address, uint16_t port, int *error) {
    sockaddr_in name = {};
    name.sin_family = AF_INET;
    name.sin_port = port;
    name.sin_addr.s_addr = address;
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr *>(&name), sizeof(name));
    } while (result < 0 && errno == EINTR);
    return Check(result, error);
}

// May send fewer bytes than asked; the caller continues from the returned count. MSG_NOSIGNAL
// turns a closed connection into EPIPE, hence 10054, instead of a SIGPIPE that could end the
// process.
int WsHostSend(int fd, const void *data, int bytes, int *error) {
    ssize_t sent;
    do {
        sent = ::send(fd, data, static_cast<size_t>(bytes), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return Check(static_cast<int>(sent), error);
}

// A result of 0, the peer's orderly close, is no error and leaves *error untouched.
int WsHostRecv(int fd, void *data, int bytes, int *error) {
    ssize_t received;
    do {
        received = ::recv(fd, data, static_cast<size_t>(bytes), 0);
    } while (received < 0 && errno == EINTR);
    return Check(static_cast<int>(received), error);
}

int WsHostShutdown(int fd, int how, int *error) {
    // Any value other than the read and write modes shuts down both directions.
    int hostHow = how == WS_HOST_SHUT_READ    ? SHUT_RD
                  : how == WS_HOST_SHUT_WRITE ? SHUT_WR
                                              : SHUT_RDWR;
    return Check(::shutdown(fd, hostHow), error);
}

// Not repeated on EINTR, unlike send or recv: Linux has already released the descriptor by then,
// and a second close could hit one another thread has just been given.
int WsHostClose(int fd, int *error) {
    return Check(::close(fd), error);
}

int WsHostSetNonBlocking(int fd, bool on, int *error) {
    // The current flags are read first so that only O_NONBLOCK changes.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return Fail(error);
    flags = on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    return Check(::fcntl(fd, F_SETFL, flags), error);
}

// Two separate results: *value receives the socket's pending error as a Winsock code, or 0, while
// *error reports that the query itself failed. Reading SO_ERROR clears it, so a second call does
// not see the same error again.
int WsHostTakeError(int fd, int *value, int *error) {
    int hostError = 0;
    socklen_t length = sizeof(hostError);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &hostError, &length) < 0)
        return Fail(error);
    *value = hostError ? FromErrno(hostError) : 0;
    return 0;
}

int WsHostGetOption(int fd, int option, int *value, int *error) {
    int level, name;
    if (!OptionOf(option, &level, &name)) {
        *error = WINSOCK_EINVAL;
        return -1;
    }
    socklen_t length = sizeof(*value);
    // For the buffer sizes Linux reports twice the value that was set, its own bookkeeping
    // included.
    return Check(::getsockopt(fd, level, name, value, &length), error);
}

int WsHostSetOption(int fd, int option, int value, int *error) {
    int level, name;
    if (!OptionOf(option, &level, &name)) {
        *error = WINSOCK_EINVAL;
        return -1;
    }
    return Check(::setsockopt(fd, level, name, &value, sizeof(value)), error);
}

// Address and port come back in network order and are written only on success.
int WsHostPeerName(int fd, uint32_t *address, uint16_t *port, int *error) {
    sockaddr_in name = {};
    socklen_t length = sizeof(name);
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&name), &length) < 0)
        return Fail(error);
    *address = name.sin_addr.s_addr;
    *port = name.sin_port;
    return 0;
}

int WsHostPoll(const int *fds, const short *events, short *revents, int count, int timeoutMs,
               int *error) {
    // Up to 64 entries stay on the stack; a count of 65 allocates, and is released before
    // returning.
    pollfd local[POLL_LOCAL_FDS];
    pollfd *entries = count <= POLL_LOCAL_FDS ? local : new pollfd[count];
    for (int i = 0; i < count; ++i)
        entries[i] = {fds[i], HostEvents(events[i]), 0};
    int result;
    do {
        result = ::poll(entries, static_cast<nfds_t>(count), timeoutMs);
    } while (result < 0 && errno == EINTR);
    // The code is taken from errno here, before delete[] can disturb it.
    if (result < 0)
        Fail(error);
    // After a failed poll the entries hold no results, so the caller's revents are all zeroed.
    for (int i = 0; i < count; ++i)
        revents[i] = result < 0 ? 0 : StandInEvents(entries[i].revents);
    if (entries != local)
        delete[] entries;
    return result;
}

// The eventfd counter starts at 0, which polls as not readable; any nonzero count polls as
// readable. EFD_NONBLOCK keeps set and reset from waiting.
int WsHostSignalCreate(int *error) {
    return Check(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), error);
}

int WsHostSignalSet(int fd, int *error) {
    uint64_t one = 1;
    // A full counter is still set.
    if (::write(fd, &one, sizeof(one)) < 0 && errno != EAGAIN)
        return Fail(error);
    return 0;
}

// One read takes the whole counter: after three sets it goes from 3 to 0, so a single reset clears
// them all. Resetting an unset signal gives EAGAIN, which counts as success.
int WsHostSignalReset(int fd, int *error) {
    uint64_t value;
    if (::read(fd, &value, sizeof(value)) < 0 && errno != EAGAIN)
        return Fail(error);
    return 0;
}

// Blocks until the resolver answers. Returns 0 or a Winsock code, with at most capacity distinct
// addresses in network order.
int WsHostResolve(const char *name, uint32_t *addresses, int capacity, int *count) {
    *count = 0;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    int result = ::getaddrinfo(name, nullptr, &hints, &list);
    if (result) {
        switch (result) {
        case EAI_AGAIN:
            return WINSOCK_TRY_AGAIN;
        case EAI_FAIL:
        case EAI_MEMORY:
        case EAI_SYSTEM:
            return WINSOCK_NO_RECOVERY;
#ifdef EAI_NODATA
        // Guarded because some C libraries do not define this code.
        case EAI_NODATA:
            return WINSOCK_NO_DATA;
#endif
        default:
            return WINSOCK_HOST_NOT_FOUND;
        }
    }
    for (addrinfo *entry = list; entry && *count < capacity; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in))
            continue;
        uint32_t address = reinterpret_cast<const sockaddr_in *>(entry->ai_addr)->sin_addr.s_addr;
        // Repeated addresses are dropped and use up no capacity.
        bool seen = false;
        for (int i = 0; i < *count; ++i)
            seen = seen || addresses[i] == address;
        if (!seen)
            addresses[(*count)++] = address;
    }
    ::freeaddrinfo(list);
    // A successful look-up that left no usable IPv4 address still counts as a failure.
    return *count ? 0 : WINSOCK_NO_DATA;
}
