// The check that only one instance of the client runs.
#include "base/os/win32/osinstance.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exetime.h"
#include "base/os/win32/osstr.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "platform/win32/mutex.h"

namespace {

constexpr char OS_INSTANCE_MUTEX_PREFIX[] = "TM-Mutex-Window-";
constexpr char16_t OS_INSTANCE_CLASS_PREFIX[] = u"Tollmere";
constexpr u32 OS_INSTANCE_WAIT_MS = 60000;
constexpr u32 OS_INSTANCE_POLL_MS = 250;

// Held and owned for the whole run; the system lets it go when the process ends.
HANDLE volatile s_instanceMutex;

} // namespace

BOOL OsInstanceFindWindow(HWND window, LPARAM productName) {
    char16_t className[16];
    if (!GetClassNameW(window, className, arrsize(className)))
        return TRUE;
    if (StrCmp(className, OS_INSTANCE_CLASS_PREFIX, arrsize(OS_INSTANCE_CLASS_PREFIX) - 1))
        return TRUE;
    char16_t title[256];
    GetWindowTextW(window, title, arrsize(title));
    if (StrCmp(title, (const char16_t *)productName))
        return TRUE;
    HWND popup = GetLastActivePopup(window);
    if (!popup)
        popup = window;
    if (IsWindowVisible(popup)) {
        SetForegroundWindow(popup);
        ShowWindow(popup, SW_SHOW);
    }
    return FALSE;
}

bool OsInstanceCheck(const char16_t *productName, u32 *notAnswered) {
    *notAnswered = 0;
    char name[256];
    StrCopy(name, OS_INSTANCE_MUTEX_PREFIX, arrsize(name));
    u32 prefix = StrLen(name);
    OsStrToAnsi(name + prefix, productName, arrsize(name) - prefix);

    // No security attributes: the mutex is the user's own. A descriptor open
    // to everyone would let another user hold it and keep the client from
    // ever starting.
    HANDLE mutex = CreateMutexA(NULL, TRUE, name);
    if (mutex && GetLastError() != ERROR_ALREADY_EXISTS) {
        s_instanceMutex = mutex; // the only instance
        return false;
    }
    if (!mutex) {
        LogMsg(2, "CreateMutexA() failed with GetLastError() %x", GetLastError());
        mutex = OpenMutexA(SYNCHRONIZE, FALSE, name);
        if (!mutex)
            LogMsg(2, "OpenMutexA() failed with GetLastError() %x", GetLastError());
    }
    if (mutex) {
        u32 start = ExeTimeGetMs();
        while ((i32)(ExeTimeGetMs() - start) < (i32)OS_INSTANCE_WAIT_MS) {
            if (!EnumWindows(OsInstanceFindWindow, (LPARAM)productName)) {
                CloseHandle(mutex);
                return true;
            }
            // Taken over: the other instance has ended (abandoned) or let
            // the mutex go; this instance owns it now.
            DWORD wait = WaitForSingleObject(mutex, OS_INSTANCE_POLL_MS);
            if (wait == WAIT_ABANDONED || wait == WAIT_OBJECT_0) {
                s_instanceMutex = mutex;
                return false;
            }
        }
        CloseHandle(mutex);
    }
    *notAnswered = 1;
    return true;
}
