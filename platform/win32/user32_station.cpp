// The process's window station: visible while a display back end shows the
// windows.
#include "platform/win32/user32.h"
#include "platform/win32/kernel.h"
#include "platform/win32/stringapi.h"
#include "platform/win32/user32_backend.h"

namespace {

// The station's pseudo handle: not a kernel object, never closed.
int s_station;

} // namespace

HWINSTA GetProcessWindowStation() {
    return &s_station;
}

BOOL GetUserObjectInformationW(HANDLE object, int index, void *info, DWORD bytes, DWORD *bytesNeeded) {
    if (bytesNeeded)
        *bytesNeeded = sizeof(USEROBJECTFLAGS);
    if (object != &s_station || index != UOI_FLAGS || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (bytes < sizeof(USEROBJECTFLAGS)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    USEROBJECTFLAGS flags = {FALSE, FALSE, UserBackEndShown() ? WSF_VISIBLE : 0};
    *static_cast<USEROBJECTFLAGS *>(info) = flags;
    return TRUE;
}
