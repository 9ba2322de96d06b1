// Loadable modules of the stand-in platform layer: the in-process table.
#include "platform/win32/module.h"

#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

#include "platform/control/platform_control.h"
#include "platform/control/sysinfo_control.h"
#include "platform/win32/kernel.h"
#include "platform/win32/stringapi.h"

namespace {

// Both constant-initialised, so static initialisers anywhere may register.
std::mutex s_moduleLock;
// Head of a list threaded through the entries' own next fields, so registering allocates nothing.
// The entries belong to whoever registers them and must stay alive while listed.
PlatformModule *s_modules;

// Changes ASCII letters only and ignores the locale, so other UTF-8 bytes must match exactly.
char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The loop stops at the shorter name's end, and the final test then demands that both have ended:
// "ole32" does not match "ole32.dll".
bool SameNameNoCase(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b) {
        if (AsciiLower(*a) != AsciiLower(*b))
            return false;
    }
    return *a == *b;
}

// The bare file name a LoadLibrary argument stands for.
std::string ModuleNameOf(const char *fileName) {
    // Moves past each separator of either kind, which also keeps dots in folder names out of the
    // extension test.
    const char *base = fileName;
    for (const char *p = fileName; *p; ++p) {
        if (*p == '\\' || *p == '/')
            base = p + 1;
    }
    std::string name = base;
    // "lib\ole32" becomes "ole32.dll", "ole32.dll" stays as it is, and "tool." becomes "tool".
    if (name.find('.') == std::string::npos)
        name += ".dll";
    else if (name.back() == '.') // a trailing dot means "no extension"
        name.pop_back();
    return name;
}

// Under s_moduleLock.
PlatformModule *ModuleFind(HMODULE handle) {
    // The handle is compared with listed entries and not followed, so an unknown or unregistered
    // one simply gives null.
    for (PlatformModule *module = s_modules; module; module = module->next) {
        if (reinterpret_cast<HMODULE>(module) == handle)
            return module;
    }
    return nullptr;
}

std::string ProgramPath() {
    std::string path(256, '\0');
    // A path set through the control layer takes precedence over the real executable.
    if (PlatformProgramPathGet(&path))
        return path;
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0)
            return std::string();
        // readlink adds no terminator and cuts silently, so a result that fills the buffer may be
        // incomplete. The buffer is then doubled, 256 to 512 and so on, and the link read again.
        if (static_cast<size_t>(length) < path.size()) {
            path.resize(static_cast<size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The module's path as UTF-8, or false for an unknown handle.
bool ModulePath(HMODULE handle, std::string *path) {
    if (!handle) {
        *path = ProgramPath();
        return !path->empty();
    }
    std::lock_guard<std::mutex> hold(s_moduleLock);
    PlatformModule *module = ModuleFind(handle);
    // An entry whose loads have all been freed is still listed but counts as unknown.
    if (!module || !module->loads)
        return false;
    *path = module->name;
    return true;
}

template <class C>
DWORD CopyCut(const std::basic_string<C> &text, C *dest, DWORD size) {
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The terminator needs room too. "ole32.dll" with size 5 writes "ole3" and a terminator and
    // returns 5, while with size 10 it fits and returns 9.
    if (text.size() + 1 > size) {
        text.copy(dest, size - 1);
        dest[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    text.copy(dest, text.size());
    dest[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

HMODULE Load(const char *fileName) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string name = ModuleNameOf(fileName);
    std::lock_guard<std::mutex> hold(s_moduleLock);
    // Loading counts up an existing entry and returns its address. Entries registered later stand
    // nearer the head, so the latest of two equal names wins.
    for (PlatformModule *module = s_modules; module; module = module->next) {
        if (SameNameNoCase(module->name, name.c_str())) {
            ++module->loads;
            return reinterpret_cast<HMODULE>(module);
        }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

} // namespace

void PlatformModuleRegister(PlatformModule *module) {
    std::lock_guard<std::mutex> hold(s_moduleLock);
    // Set before the entry becomes visible in the list, so registering a module again starts it as
    // not loaded.
    module->loads = 0;
    module->next = s_modules;
    s_modules = module;
}

void PlatformModuleUnregister(PlatformModule *module) {
    std::lock_guard<std::mutex> hold(s_moduleLock);
    // Walks the links and not the entries, so removing the head needs no special case. A module
    // that is not listed is left untouched.
    for (PlatformModule **link = &s_modules; *link; link = &(*link)->next) {
        if (*link == module) {
            *link = module->next;
            module->next = nullptr;
            return;
        }
    }
}

HMODULE LoadLibraryA(LPCSTR fileName) {
    if (PlatformFaultHit("LoadLibraryA")) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return Load(fileName);
}

HMODULE LoadLibraryW(LPCWSTR fileName) {
    if (PlatformFaultHit("LoadLibraryW")) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The first call measures and the second converts. Length -1 includes the terminator in the
    // count, so narrow ends with an extra zero that c_str() readers do not notice.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, fileName, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return nullptr;
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, fileName, -1, narrow.data(), bytes, nullptr, nullptr);
    return Load(narrow.c_str());
}

BOOL FreeLibrary(HMODULE handle) {
    std::lock_guard<std::mutex> hold(s_moduleLock);
    PlatformModule *module = ModuleFind(handle);
    // A free without a matching load fails and does not wrap the count below zero. At zero the
    // entry stays listed and can be loaded again.
    if (!module || !module->loads) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    --module->loads;
    return TRUE;
}

FARPROC GetProcAddress(HMODULE handle, LPCSTR procName) {
    if (PlatformFaultHit("GetProcAddress")) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (!handle || !procName) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(s_moduleLock);
    PlatformModule *module = ModuleFind(handle);
    if (!module || !module->loads) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    uintptr_t ordinal = reinterpret_cast<uintptr_t>(procName);
    // Decided before any string comparison, because an ordinal such as 5 is not an address that
    // strcmp could read.
    bool byOrdinal = ordinal < 0x10000;
    for (uint32_t i = 0; i < module->exportCount; ++i) {
        const PlatformExport &entry = module->exports[i];
        // Ordinal 0 marks a name-only entry and a null name an ordinal-only one, so each is
        // skipped in the other kind of search.
        if (byOrdinal ? entry.ordinal && entry.ordinal == ordinal
                      : entry.name && !strcmp(entry.name, procName))
            return entry.address;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    std::string path;
    if (!ModulePath(module, &path)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyCut(path, fileName, size);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    std::string path;
    if (!ModulePath(module, &path)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::u16string wide;
    int chars = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    // If the conversion fails, wide stays empty and CopyCut writes an empty string when there is
    // room for one.
    if (chars > 0) {
        wide.resize(static_cast<size_t>(chars));
        MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), chars);
        // Takes off the converted terminator, so that CopyCut counts just the path's own UTF-16
        // units.
        wide.resize(static_cast<size_t>(chars) - 1);
    }
    return CopyCut(wide, fileName, size);
}
