// Files, directories, searches, attributes, full paths, the current and the
// temporary directory, free disk space, moving and deleting, over POSIX.
//
// Paths: both '\' and '/' separate, and '\' is turned into '/' before the
// host sees a path. Every path this layer hands back (full paths, the current
// and the temporary directory) is written with '\'. Drive letters mean nothing
// here: "C:" is an ordinary name. Names are compared case-sensitively. A path
// must be valid UTF-16 (a lone surrogate fails with ERROR_INVALID_NAME); host
// names that are not valid UTF-8 are not listed by searches.
//
// Attributes: a directory has FILE_ATTRIBUTE_DIRECTORY; a regular file
// FILE_ATTRIBUTE_ARCHIVE, and FILE_ATTRIBUTE_READONLY while its owner may not
// write it; a symbolic link FILE_ATTRIBUTE_REPARSE_POINT, with the directory
// bit when it leads to a directory (links are never followed otherwise);
// other kinds of entry (pipes, sockets, devices) FILE_ATTRIBUTE_SYSTEM. A name
// starting with '.' (but "." and "..") is FILE_ATTRIBUTE_HIDDEN. As on
// Windows, a read-only file can be neither deleted nor opened for writing,
// whoever runs the program.
//
// Errors are Win32 codes in GetLastError. Test faults (PlatformFaultSet) can
// be armed for CreateDirectoryW, FindFirstFileW, GetCurrentDirectoryW,
// GetFullPathNameW, GetTempPathW and GetDiskFreeSpaceExW: an armed call fails
// with ERROR_ACCESS_DENIED.
#pragma once

#include "platform/win32/kernel.h"
#include "platform/win32/wintypes.h"

constexpr DWORD MAX_PATH = 260;

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// --- Files ---------------------------------------------------------------------

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

// Opens or creates a file; the handle is closed with CloseHandle. Share modes
// are accepted and not enforced. CREATE_NEW on an existing entry fails with
// ERROR_FILE_EXISTS; CREATE_ALWAYS and OPEN_ALWAYS on an existing file
// succeed with ERROR_ALREADY_EXISTS as the last error. A directory opens only
// with FILE_FLAG_BACKUP_SEMANTICS (else ERROR_ACCESS_DENIED).
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                   DWORD disposition, DWORD flags, HANDLE templateFile);

// Fails for a directory (ERROR_ACCESS_DENIED).
BOOL DeleteFileW(LPCWSTR name);
// Fails with ERROR_ALREADY_EXISTS when the new name exists. A file moves
// across file systems by copying; a directory does not (ERROR_NOT_SAME_DEVICE).
BOOL MoveFileW(LPCWSTR existingName, LPCWSTR newName);

// --- Directories ---------------------------------------------------------------

// ERROR_ALREADY_EXISTS when anything exists there, ERROR_PATH_NOT_FOUND when
// the parent is missing.
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes);
// Removes an empty directory, or a link that leads to one (the link only).
// ERROR_DIR_NOT_EMPTY, ERROR_DIRECTORY for anything else.
BOOL RemoveDirectoryW(LPCWSTR path);

// --- Attributes ----------------------------------------------------------------

// The attributes of the entry itself (a link is not followed), or
// INVALID_FILE_ATTRIBUTES.
DWORD GetFileAttributesW(LPCWSTR path);
// Only FILE_ATTRIBUTE_READONLY has an effect (on regular files: it removes or
// restores write permission); the other bits are accepted and ignored.
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);

// --- Searches ------------------------------------------------------------------

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime; // the host's status-change time
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14]; // always empty: there are no short names
};

// Searches the directory part of the pattern for names matching its last
// component: '*' any run of characters, '?' any one character, compared
// case-sensitively ("*.*" matches every name). "." and ".." are listed when
// they match. Entries come in code-unit order of their names. No match fails
// with ERROR_FILE_NOT_FOUND, a missing directory with ERROR_PATH_NOT_FOUND.
// The handle is closed with FindClose; the directory is read at the first
// call.
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW *data);
// ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW *data);
BOOL FindClose(HANDLE find);

// --- Full paths and directories of the process ------------------------------------

// The absolute form of a path: relative paths are taken from the current
// directory, "." and ".." components are resolved, repeated separators are
// merged and every separator is written '\'; a trailing separator is kept.
// The file system is not consulted. Returns the length without terminator,
// or, when the buffer is too small, the size needed with the terminator
// (the buffer is left alone). `filePart`, when given, receives the position
// of the last component in the buffer, or null when the path ends in a
// separator.
DWORD GetFullPathNameW(LPCWSTR path, DWORD bufferChars, LPWSTR buffer, LPWSTR *filePart);

// Returns as GetFullPathNameW. The current directory belongs to the process.
DWORD GetCurrentDirectoryW(DWORD bufferChars, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR path);

// $TMPDIR when it is set to an absolute path, else /tmp, with a trailing
// separator. Returns as GetFullPathNameW.
DWORD GetTempPathW(DWORD bufferChars, LPWSTR buffer);

// --- Disk space ----------------------------------------------------------------

union ULARGE_INTEGER {
    uint64_t QuadPart;
};

// Space of the file system that holds the directory; any output may be null.
BOOL GetDiskFreeSpaceExW(LPCWSTR directory, ULARGE_INTEGER *freeBytesAvailableToCaller,
                         ULARGE_INTEGER *totalBytes, ULARGE_INTEGER *totalFreeBytes);
// The same in 512-byte sectors and clusters of the file system's block size;
// cluster counts are capped at 0xFFFFFFFF.
BOOL GetDiskFreeSpaceW(LPCWSTR rootPath, DWORD *sectorsPerCluster, DWORD *bytesPerSector,
                       DWORD *freeClusters, DWORD *totalClusters);

// --- For the stand-ins -----------------------------------------------------------

// A host path (UTF-8, '/') in this layer's form ('\') into a caller's buffer;
// returns as GetFullPathNameW, 0 with ERROR_INVALID_NAME when the host path
// is not valid UTF-8.
DWORD PlatformPathFromHost(const char *host, LPWSTR buffer, DWORD bufferChars);
