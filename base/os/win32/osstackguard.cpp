// Re-arming the stack's guard page.
#include "base/os/win32/osstackguard.h"

#include "base/os/win32/osstr.h"
#include "platform/win32/memory.h"
#include "platform/win32/module.h"
#include "platform/win32/sysinfo.h"

namespace {

typedef BOOL (*OsSetThreadStackGuaranteeFn)(DWORD *stackSizeInBytes);

// The bytes the thread keeps for handling a stack overflow, 0 when unknown.
u32 OsStackGuarantee() {
    if (OsIsWin9x())
        return 0;
    HMODULE kernel = LoadLibraryA("kernel32.dll");
    if (!kernel)
        return 0;
    OsSetThreadStackGuaranteeFn guarantee = reinterpret_cast<OsSetThreadStackGuaranteeFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetThreadStackGuarantee")));
    DWORD bytes = 0; // 0 asks for the current guarantee
    if (!guarantee || guarantee(&bytes) != 1)
        bytes = 0;
    FreeLibrary(kernel);
    return bytes;
}

} // namespace

bool OsStackGuardReset(u32 exceptionCode) {
    if (exceptionCode != OS_EXCEPTION_STACK_OVERFLOW)
        return false;
    unsigned_ptr stack = reinterpret_cast<unsigned_ptr>(__builtin_frame_address(0));
    MEMORY_BASIC_INFORMATION info;
    if (!VirtualQuery(reinterpret_cast<void *>(stack), &info, sizeof(info)))
        return false;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    unsigned_ptr page = system.dwPageSize;

    unsigned_ptr guarantee = OsStackGuarantee();
    unsigned_ptr size = (guarantee + page - 1) / page * page;
    if (guarantee)
        size += page;
    if (size < 2 * page)
        size = 2 * page;

    // The range the guard would take, one page below the current frame's page.
    // When it reaches into the stack's lowest page there is no room to go on.
    unsigned_ptr top = (stack & ~(page - 1)) - page;
    unsigned_ptr base = reinterpret_cast<unsigned_ptr>(info.AllocationBase);
    if (top < size || top - size < base + page)
        return false;
    // Here the guard below every stack is permanent: reaching it raises a
    // fault each time and is never spent on a first touch, so it is still in
    // place and nothing needs re-arming. Arming a no-access range inside the
    // live stack instead would kill the thread when it next grows past it.
    return true;
}
