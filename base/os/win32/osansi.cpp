// The UTF-16 wrappers over the system's file, directory and folder calls.
#include "base/os/win32/osansi.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"
#include "platform/win32/shellapi.h"

// Passes file, folder and window-text requests straight to the UTF-16 system calls. Nothing is
// kept between calls, and a failure is reported as the wrapped call reports it. GetPersonalDir and
// OsAnsiGetDiskFreeSpace do more: the first turns the shell's success flag into a length, the
// second completes the path with a separator and falls back from the byte-count query to the
// cluster query.
BOOL OsAnsiCreateDirectory(const char16_t *path, LPSECURITY_ATTRIBUTES attributes) {
    return CreateDirectoryW(path, attributes);
}

HANDLE OsAnsiCreateFile(const char16_t *name, DWORD access, DWORD shareMode,
                        LPSECURITY_ATTRIBUTES attributes, DWORD disposition, DWORD flags,
                        HANDLE templateFile) {
    return CreateFileW(name, access, shareMode, attributes, disposition, flags, templateFile);
}

BOOL OsAnsiRemoveDirectory(const char16_t *path) {
    return RemoveDirectoryW(path);
}

BOOL OsAnsiDeleteFile(const char16_t *path) {
    return DeleteFileW(path);
}

HANDLE OsAnsiFindFirstFile(const char16_t *pattern, WIN32_FIND_DATAW *data) {
    return FindFirstFileW(pattern, data);
}

BOOL OsAnsiFindNextFile(HANDLE find, WIN32_FIND_DATAW *data) {
    return FindNextFileW(find, data);
}

DWORD OsAnsiGetFileAttributes(const char16_t *path) {
    return GetFileAttributesW(path);
}

BOOL OsAnsiSetFileAttributes(const char16_t *path, DWORD attributes) {
    return SetFileAttributesW(path, attributes);
}

DWORD OsAnsiGetTempPath(DWORD chars, char16_t *dest) {
    return GetTempPathW(chars, dest);
}

BOOL OsAnsiMoveFile(const char16_t *existingName, const char16_t *newName) {
    return MoveFileW(existingName, newName);
}

BOOL OsAnsiMoveFileEx(const char16_t *existingName, const char16_t *newName, DWORD flags) {
    return MoveFileExW(existingName, newName, flags);
}

BOOL OsAnsiSetCurrentDirectory(const char16_t *dir) {
    ASSERT(dir);
    return SetCurrentDirectoryW(dir);
}

int OsAnsiGetWindowText(HWND window, char16_t *dest, u32 chars) {
    ASSERT(chars);
    return GetWindowTextW(window, dest, (int)chars);
}

BOOL OsAnsiSetWindowText(HWND window, const char16_t *text) {
    return SetWindowTextW(window, text);
}

DWORD GetDir(DWORD chars, char16_t *dest) {
    return GetCurrentDirectoryW(chars, dest);
}

DWORD GetFullPathName(const char16_t *path, DWORD chars, char16_t *dest, char16_t **filePart) {
    return GetFullPathNameW(path, chars, dest, filePart);
}

DWORD GetModuleName(HMODULE module, char16_t *dest, DWORD chars) {
    return GetModuleFileNameW(module, dest, chars);
}

DWORD GetPersonalDir(char16_t *dest, DWORD chars) {
    // SHGetSpecialFolderPathW takes no buffer size and may write up to MAX_PATH characters, so a
    // smaller buffer must be stopped before the call.
    if (chars < MAX_PATH)
        AssertFail("chars>=MAX_PATH", __FILE__, __LINE__);
    if (!SHGetSpecialFolderPathW(NULL, dest, CSIDL_PERSONAL, TRUE)) {
        dest[0] = 0;
        return 0;
    }
    return StrLen(dest);
}

u64 OsAnsiGetDiskFreeSpace(const char16_t *path) {
    char16_t root[MAX_PATH + 1];
    u32 length = StrLen(path);
    // Two spare characters are needed, for the added backslash and the terminator: with 261 in
    // root, a path of 259 still fits.
    if (length + 2 > arrsize(root))
        return 0;
    StrCopy(root, path, arrsize(root));
    // Testing the length first keeps an empty path from indexing before the array; it becomes a
    // lone backslash, the root of the current drive.
    if (!length || (root[length - 1] != u'\\' && root[length - 1] != u'/')) {
        root[length] = u'\\';
        root[length + 1] = 0;
    }

    ULARGE_INTEGER available, total, free;
    if (GetDiskFreeSpaceExW(root, &available, &total, &free))
        return available.QuadPart < free.QuadPart ? available.QuadPart : free.QuadPart;

    DWORD sectorsPerCluster, bytesPerSector, freeClusters, totalClusters;
    // The first factor is widened so that the product is 64-bit: 64 sectors of 512 bytes over
    // 1,000,000 clusters already pass 4 GB.
    if (GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
        return (u64)sectorsPerCluster * bytesPerSector * freeClusters;
    return 0;
}
