// Windows Sockets services of the stand-in platform layer: start-up and
// clean-up, IPv4 TCP sockets, readiness polling and asynchronous host-name
// look-up.
#pragma once

#include "platform/win32/wintypes.h"

constexpr int SOCKET_ERROR = -1;

constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;

struct WSADATA {
    WORD wVersion;     // the version the caller will use
    WORD wHighVersion; // the highest version served
};

// Serves versions 1.0 up to 2.2; a request above that is given 2.2. Returns 0
// or the error code (also left for WSAGetLastError).
int WSAStartup(WORD versionRequested, WSADATA *data);
// Undoes one successful WSAStartup; SOCKET_ERROR when there is none.
int WSACleanup();
int WSAGetLastError();

// --- Sockets -----------------------------------------------------------------
//
// IPv4 TCP sockets over the host's sockets. A SOCKET is the host descriptor.
// Errors are Winsock codes, left for WSAGetLastError. As on Windows, a
// non-blocking connect always answers WSAEWOULDBLOCK: a failure the host
// reports at once is kept and shows up in WSAPoll and SO_ERROR like a late
// one.

typedef uintptr_t SOCKET;

constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);

constexpr int AF_INET = 2;
constexpr int SOCK_STREAM = 1;
constexpr int IPPROTO_TCP = 6;

constexpr int SOL_SOCKET = 0xFFFF;
constexpr int SO_SNDBUF = 0x1001;
constexpr int SO_RCVBUF = 0x1002;
constexpr int SO_ERROR = 0x1007;
constexpr int TCP_NODELAY = 0x0001;

constexpr long FIONBIO = static_cast<long>(0x8004667E);

constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

struct IN_ADDR {
    uint32_t s_addr; // network order
};

struct SOCKADDR {
    uint16_t sa_family;
    char sa_data[14];
};

struct SOCKADDR_IN {
    uint16_t sin_family;
    uint16_t sin_port; // network order
    IN_ADDR sin_addr;
    char sin_zero[8];
};
static_assert(sizeof(SOCKADDR_IN) == 16, "an IPv4 socket address has 16 bytes");

// Byte-order conversions are the host C library's own, declared here as it
// declares them: a translation unit may also hold the host's socket headers,
// which give these names as macros over the library's byte-swap helpers (the
// parentheses keep such macros from expanding in the declarations).
extern "C" {
uint16_t(htons)(uint16_t value) noexcept;
uint16_t(ntohs)(uint16_t value) noexcept;
uint32_t(htonl)(uint32_t value) noexcept;
uint32_t(ntohl)(uint32_t value) noexcept;
}

// IPv4 stream sockets only; anything else fails with WSAEAFNOSUPPORT.
SOCKET socket(int af, int type, int protocol);
int connect(SOCKET s, const SOCKADDR *name, int nameLength);
// Never raises a signal for a closed connection: that fails with
// WSAECONNRESET.
int send(SOCKET s, const char *buffer, int length, int flags);
// 0 when the peer has closed, and also for a length of 0.
int recv(SOCKET s, char *buffer, int length, int flags);
int shutdown(SOCKET s, int how);
int closesocket(SOCKET s);
// FIONBIO only: a nonzero *argument makes the socket non-blocking.
int ioctlsocket(SOCKET s, long command, unsigned long *argument);
// SOL_SOCKET with SO_ERROR (reads and clears the pending error), SO_SNDBUF or
// SO_RCVBUF; IPPROTO_TCP with TCP_NODELAY. Values are 4-byte integers.
int getsockopt(SOCKET s, int level, int name, char *value, int *length);
int setsockopt(SOCKET s, int level, int name, const char *value, int length);
int getpeername(SOCKET s, SOCKADDR *name, int *nameLength);
// Dotted text of the address, in a buffer of the calling thread that the
// next call overwrites.
char *inet_ntoa(IN_ADDR address);

// Readiness of sockets.
struct WSAPOLLFD {
    SOCKET fd;
    short events;
    short revents;
};

constexpr short POLLERR = 0x0001;
constexpr short POLLHUP = 0x0002;
constexpr short POLLNVAL = 0x0004;
constexpr short POLLWRNORM = 0x0010;
constexpr short POLLRDNORM = 0x0100;

// Waits up to timeoutMs (-1: no limit) until one of the sockets is ready for
// the events asked (POLLRDNORM, POLLWRNORM); POLLERR, POLLHUP and POLLNVAL
// are reported without being asked. Returns the number of sockets with
// events, 0 on a time-out, SOCKET_ERROR on failure.
int WSAPoll(WSAPOLLFD *fds, unsigned long count, int timeoutMs);

// The stand-in's replacement for posting a message to the hidden window of a
// socket thread: a signal that WSAPoll reports as POLLRDNORM while it is
// set. Set and reset from any thread; closed with closesocket.
SOCKET WSAPollSignalCreate();
int WSAPollSignalSet(SOCKET signal);
int WSAPollSignalReset(SOCKET signal);

// --- Host-name look-up -------------------------------------------------------

struct HOSTENT {
    char *h_name;
    char **h_aliases;
    short h_addrtype;
    short h_length;
    char **h_addr_list;
};

// Buffer size that always holds a look-up's answer.
constexpr int MAXGETHOSTSTRUCT = 1024;

// Stand-in for the window message that answers an asynchronous look-up:
// called once per task that was not cancelled, on a thread of the platform,
// with the task and the result word a window would get in lParam (error in
// the high 16 bits, bytes of the answer in the low 16 bits).
typedef void (*WSAASYNCNOTIFY)(void *context, HANDLE task, DWORD result);

// Resolves an IPv4 host name on a thread of the platform and writes a HOSTENT
// with its addresses into `buffer` (at least MAXGETHOSTSTRUCT bytes is
// always enough). Returns the task, or null when the look-up cannot start.
// The buffer is written and `notify` called only while the task is not
// cancelled; the call may come before this function has returned.
HANDLE WSAAsyncGetHostByName(WSAASYNCNOTIFY notify, void *context, const char *name, char *buffer,
                             int bufferLength);
// Cancels a task: from its return on, the task neither writes its buffer nor
// notifies. SOCKET_ERROR with WSAEINVAL when the task has already answered
// (or never existed).
int WSACancelAsyncRequest(HANDLE task);
