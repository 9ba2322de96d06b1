// Machine and user names of the stand-in platform layer.
#include "platform/win32/sysinfo.h"

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "platform/control/platform_control.h"
#include "platform/win32/kernel.h"
#include "platform/win32/stringapi.h"

namespace {

// Cuts UTF-8 text to at most `bytes` bytes without splitting a character.
void Utf8Cut(std::string &text, size_t bytes) {
    if (text.size() <= bytes)
        return;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

std::string UserName() {
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string storage(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384, '\0');
    passwd entry;
    passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &entry, storage.data(), storage.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name)
        return found->pw_name;
    for (const char *variable : {"USER", "LOGNAME"}) {
        const char *value = getenv(variable);
        if (value && *value)
            return value;
    }
    return std::string();
}

} // namespace

BOOL GetComputerNameA(LPSTR buffer, DWORD *size) {
    if (PlatformFaultHit("GetComputerNameA") || !size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    char host[256];
    if (gethostname(host, sizeof(host)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    host[sizeof(host) - 1] = 0;
    std::string name(host, strcspn(host, "."));
    Utf8Cut(name, MAX_COMPUTERNAME_LENGTH);
    if (!buffer || *size < name.size() + 1) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size());
    return TRUE;
}

BOOL GetUserNameA(LPSTR buffer, DWORD *size) {
    if (PlatformFaultHit("GetUserNameA") || !size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string name = UserName();
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Utf8Cut(name, UNLEN);
    if (!buffer || *size < name.size() + 1) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size() + 1);
    return TRUE;
}
