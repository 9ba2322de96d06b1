// Windows Sockets start-up and clean-up of the stand-in platform layer.
#include "platform/win32/winsock.h"

#include "platform/control/platform_control.h"
#include "platform/win32/kernel.h"

#include <atomic>

namespace {

constexpr WORD WINSOCK_VERSION_HIGH = 0x0202; // 2.2: low byte major, high byte minor

std::atomic<int> s_users; // successful start-ups not yet cleaned up

// Versions compare major first.
unsigned VersionRank(WORD version) {
    return (version & 0xFF) << 8 | version >> 8;
}

} // namespace

int WSAStartup(WORD versionRequested, WSADATA *data) {
    int error = 0;
    if (PlatformFaultHit("WSAStartup"))
        error = WSASYSNOTREADY;
    else if ((versionRequested & 0xFF) == 0)
        error = WSAVERNOTSUPPORTED;
    if (data) {
        data->wHighVersion = WINSOCK_VERSION_HIGH;
        data->wVersion = VersionRank(versionRequested) > VersionRank(WINSOCK_VERSION_HIGH)
                             ? WINSOCK_VERSION_HIGH
                             : versionRequested;
    }
    if (!error)
        s_users.fetch_add(1);
    SetLastError(static_cast<DWORD>(error));
    return error;
}

int WSACleanup() {
    PlatformWinsockCleanupNote();
    int users = s_users.load();
    while (users > 0 && !s_users.compare_exchange_weak(users, users - 1)) {
    }
    if (users <= 0) {
        SetLastError(WSANOTINITIALISED);
        return SOCKET_ERROR;
    }
    return 0;
}

int WSAGetLastError() {
    return static_cast<int>(GetLastError());
}
