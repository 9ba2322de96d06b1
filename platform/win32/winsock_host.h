// The host's socket calls as the Windows Sockets stand-in uses them, with
// Winsock error codes. Internal to the stand-in: it declares no Winsock
// names, so that the host side never sees them next to the host's own.
#pragma once

#include <cstdint>

// Readiness bits of WsHostPoll, asked and reported.
enum : short {
    WS_HOST_POLL_READ = 0x1,
    WS_HOST_POLL_WRITE = 0x2,
    WS_HOST_POLL_ERROR = 0x4, // reported only
    WS_HOST_POLL_HANGUP = 0x8,
    WS_HOST_POLL_INVALID = 0x10,
};

enum : int {
    WS_HOST_SHUT_READ = 0,
    WS_HOST_SHUT_WRITE = 1,
    WS_HOST_SHUT_BOTH = 2,
};

enum : int {
    WS_HOST_OPT_SNDBUF,
    WS_HOST_OPT_RCVBUF,
    WS_HOST_OPT_NODELAY,
};

// Each returns -1 on failure with the Winsock code in *error.
int WsHostSocket(int *error);
// connect to an IPv4 address (both values in network order). A blocking
// socket waits; a non-blocking one answers -1 with WSAEWOULDBLOCK while the
// connect goes on.
int WsHostConnect(int fd, uint32_t address, uint16_t port, int *error);
int WsHostSend(int fd, const void *data, int bytes, int *error);
int WsHostRecv(int fd, void *data, int bytes, int *error);
int WsHostShutdown(int fd, int how, int *error);
int WsHostClose(int fd, int *error);
int WsHostSetNonBlocking(int fd, bool on, int *error);
// The pending error of the socket as a Winsock code (0 for none); reading it
// clears it.
int WsHostTakeError(int fd, int *value, int *error);
int WsHostGetOption(int fd, int option, int *value, int *error);
int WsHostSetOption(int fd, int option, int value, int *error);
int WsHostPeerName(int fd, uint32_t *address, uint16_t *port, int *error);
// Readiness of count descriptors; returns how many have events.
int WsHostPoll(const int *fds, const short *events, short *revents, int count, int timeoutMs,
               int *error);

// A descriptor that polls readable while it is set.
int WsHostSignalCreate(int *error);
int WsHostSignalSet(int fd, int *error);
int WsHostSignalReset(int fd, int *error);

// Resolves an IPv4 host name into at most `capacity` addresses (network
// order, each once, in the resolver's order). Returns 0 or the Winsock code
// of the failure (WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_RECOVERY,
// WSANO_DATA).
int WsHostResolve(const char *name, uint32_t *addresses, int capacity, int *count);
