// Named mutexes of the stand-in platform layer.
//
// A named mutex is seen by every process of the same user: it is a pair of
// lock files (mode 0600) in the user's runtime folder ($XDG_RUNTIME_DIR, or
// else "kestrane/runtime" of mode 0700 in the user's state folder,
// $XDG_STATE_HOME or ~/.local/state; either must belong to the user and be
// closed to others, else named mutexes fail with ERROR_ACCESS_DENIED).
// Ownership is an exclusive flock on one file, so the system
// releases it when the owning process ends however it ends; every process
// with a handle holds a shared flock on the other, which tells whether the
// mutex exists. Other users can neither see nor hold it; the security
// attributes are ignored.
//
// Within the process the mutex is owned by a thread and may be taken again by
// that thread (counted). Wait with WaitForSingleObject; it reports
// WAIT_OBJECT_0 when the mutex is taken, also when it was taken over from a
// process that ended without releasing it. CloseHandle closes a handle.
#pragma once

#include "platform/win32/fileapi.h"
#include "platform/win32/kernel.h"

#include <string>

constexpr DWORD ERROR_NOT_OWNER = 288;
constexpr DWORD WAIT_ABANDONED = 0x00000080;
constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;

// An unnamed mutex is this process's alone. A name that exists already gives
// a handle to it with last error ERROR_ALREADY_EXISTS, and the initial
// ownership is not granted. A mutex that another process owns exists.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
// Fails with ERROR_FILE_NOT_FOUND when no process has the mutex.
HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name);
// Fails with ERROR_NOT_OWNER unless the calling thread owns the mutex.
BOOL ReleaseMutex(HANDLE mutex);

// The user's runtime folder, made when missing; false when there is none that
// is safe to use (not a folder, a link, another user's, or open to others).
bool PlatformRuntimeDir(std::string *dir);
