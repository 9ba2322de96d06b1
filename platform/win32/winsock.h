// Windows Sockets services of the stand-in platform layer: start-up and
// clean-up so far.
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
