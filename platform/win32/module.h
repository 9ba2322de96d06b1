// Loadable modules of the stand-in platform layer.
//
// There are no shared libraries to load: LoadLibrary finds a stand-in module
// in an in-process table to which the platform's families add their own
// (ole32.dll with CoCreateGuid, and so on) from static initialisers. A module
// handle is the address of its table entry. Names compare without regard to
// case and without their folder; a name without an extension gets ".dll".
#pragma once

#include "platform/win32/wintypes.h"

struct HINSTANCE__;
typedef HINSTANCE__ *HINSTANCE;
typedef HINSTANCE HMODULE;

typedef intptr_t (*FARPROC)();

constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;

// Count LoadLibrary calls against FreeLibrary calls; GetProcAddress works only
// on a loaded module. A null module in GetProcAddress is the program, which
// exports nothing; an entry name below 0x10000 is an ordinal.
HMODULE LoadLibraryA(LPCSTR fileName);
HMODULE LoadLibraryW(LPCWSTR fileName);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

// The null module is the program (/proc/self/exe); a stand-in module gives
// its bare file name. Returns the characters written without the
// terminator; a path that does not fit is cut to size - 1 characters and
// terminated, and the call returns size with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

// --- Stand-in modules ------------------------------------------------------------

struct PlatformExport {
    const char *name;  // null for an entry reached by ordinal only
    uint16_t ordinal;  // 0 for an entry reached by name only
    FARPROC address;
};

struct PlatformModule {
    const char *name; // file name with extension, e.g. "ole32.dll"
    const PlatformExport *exports;
    uint32_t exportCount;
    // Kept by the table.
    PlatformModule *next;
    uint32_t loads;
};

// Adds a module to the table (callable from static initialisers); a module
// is taken out again for tests that register their own.
void PlatformModuleRegister(PlatformModule *module);
void PlatformModuleUnregister(PlatformModule *module);

// Registers a module from a static initialiser.
struct PlatformModuleRegistrar {
    explicit PlatformModuleRegistrar(PlatformModule *module) { PlatformModuleRegister(module); }
};

// Casts an entry point to the table's address type.
template <class F>
FARPROC PlatformExportAddress(F *function) {
    // Through void (*)(), the generic function type, which the compiler lets pass.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}
