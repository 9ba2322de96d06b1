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
// Sharing: opens of one regular file with read or write access obey the
// share modes as on Windows, within this process and across processes: an
// open that would read (write) fails with ERROR_SHARING_VIOLATION while
// another open refuses to share reading (writing), and an open that refuses
// to share reading (writing) fails while another open reads (writes). Opens
// of other kinds of entry are not checked.
//
// Errors are Win32 codes in GetLastError. Test faults (PlatformFaultSet) can
// be armed for CreateDirectoryW, FindFirstFileW, GetCurrentDirectoryW,
// GetFullPathNameW, GetTempPathW, GetDiskFreeSpaceExW and CreateFileW: an
// armed call fails with ERROR_ACCESS_DENIED. The file-I/O faults: "ReadFile",
// "WriteFile", "FlushFileBuffers" and "SetEndOfFile" fail the call with
// ERROR_GEN_FAILURE (a device error the program does not expect);
// "WriteFile.DiskFull", "FlushFileBuffers.DiskFull" and
// "SetEndOfFile.DiskFull" fail it with ERROR_DISK_FULL; "WriteFile.Short"
// writes only the first half of the bytes and reports success with that
// count; "ReadFile.NoWaitUnsupported" has PlatformReadFileCached meet a file
// system that cannot read without waiting. A failed call changes nothing on
// disk.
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
constexpr DWORD ERROR_BAD_NETPATH = 53;
constexpr DWORD ERROR_BAD_NET_NAME = 67;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_NETWORK_UNREACHABLE = 1231;
constexpr DWORD ERROR_HOST_UNREACHABLE = 1232;
constexpr DWORD ERROR_CANT_ACCESS_DOMAIN_INFO = 1351;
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

constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

// Opens or creates a file; the handle is closed with CloseHandle. Share modes
// are enforced (see above); a refused open changes nothing, not even by
// CREATE_ALWAYS or TRUNCATE_EXISTING. CREATE_NEW on an existing entry fails
// with ERROR_FILE_EXISTS; CREATE_ALWAYS and OPEN_ALWAYS on an existing file
// succeed with ERROR_ALREADY_EXISTS as the last error. A directory opens only
// with FILE_FLAG_BACKUP_SEMANTICS (else ERROR_ACCESS_DENIED). With
// FILE_FLAG_OPEN_REPARSE_POINT a symbolic link at the name is never followed:
// the open fails with ERROR_ACCESS_DENIED (ERROR_FILE_EXISTS for CREATE_NEW),
// since a link itself cannot be opened here. The file pointer starts at 0.
// A new file is made with mode 0644 (0600 for PLATFORM_OWNER_ONLY_DESCRIPTOR),
// whatever the umask: the umask may only take more away.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                   DWORD disposition, DWORD flags, HANDLE templateFile);

// Requests are synchronous: the OVERLAPPED argument must be null.
struct OVERLAPPED;

// Reads at the file pointer and moves it past what was read. Reaching the end
// of the file is not an error: fewer bytes (0 at the end) are reported. Needs
// GENERIC_READ (else ERROR_ACCESS_DENIED).
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, DWORD *bytesRead, OVERLAPPED *overlapped);
// Writes at the file pointer and moves it past what was written; a write
// fails unless every byte was written, except under the "WriteFile.Short"
// fault. A full disk fails with ERROR_DISK_FULL, with the bytes that did fit
// reported. Needs GENERIC_WRITE.
BOOL WriteFile(HANDLE file, const void *buffer, DWORD bytes, DWORD *bytesWritten,
               OVERLAPPED *overlapped);

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;

// Moves the file pointer. With `distanceHigh` the distance is the 64-bit value
// of both halves and the new position's high half comes back there; without
// it the distance is signed 32-bit and a position beyond 32 bits fails with
// ERROR_INVALID_PARAMETER. A position before the start fails with
// ERROR_NEGATIVE_SEEK. Returns the position's low half, and sets the last
// error to ERROR_SUCCESS, so that a low half of INVALID_SET_FILE_POINTER can
// be told from a failure.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG *distanceHigh, DWORD method);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER *newPosition,
                      DWORD method);
// Cuts or extends the file at the file pointer (extension reads as zeros).
// Needs GENERIC_WRITE.
BOOL SetEndOfFile(HANDLE file);
// Waits until the file's data is on the disk. Needs GENERIC_WRITE.
BOOL FlushFileBuffers(HANDLE file);

constexpr DWORD FILE_TYPE_UNKNOWN = 0;
constexpr DWORD FILE_TYPE_DISK = 1;
constexpr DWORD FILE_TYPE_CHAR = 2;
constexpr DWORD FILE_TYPE_PIPE = 3;

// FILE_TYPE_DISK for a regular file only; a device is FILE_TYPE_CHAR, a pipe
// or socket FILE_TYPE_PIPE, anything else (a directory) FILE_TYPE_UNKNOWN.
DWORD GetFileType(HANDLE file);

constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

// Size of a regular file, 0 for other kinds. GetFileSize returns the low half
// and sets the last error to ERROR_SUCCESS, as SetFilePointer does.
DWORD GetFileSize(HANDLE file, DWORD *sizeHigh);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER *size);

// Times as 100 ns units since 1601; the creation time is the host's
// status-change time. SetFileTime changes the last access and last write
// times (a null time, or one with every bit set, is left as it is); the
// creation time cannot be set and is ignored. Needs GENERIC_WRITE.
BOOL GetFileTime(HANDLE file, FILETIME *creationTime, FILETIME *lastAccessTime,
                 FILETIME *lastWriteTime);
BOOL SetFileTime(HANDLE file, const FILETIME *creationTime, const FILETIME *lastAccessTime,
                 const FILETIME *lastWriteTime);

// Fails for a directory (ERROR_ACCESS_DENIED).
BOOL DeleteFileW(LPCWSTR name);
// Fails with ERROR_ALREADY_EXISTS when the new name exists. A file moves
// across file systems by copying; a directory does not (ERROR_NOT_SAME_DEVICE).
BOOL MoveFileW(LPCWSTR existingName, LPCWSTR newName);

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

// MoveFileW with choices. MOVEFILE_REPLACE_EXISTING puts the entry in place
// of an existing file in one step: at every moment the new name holds either
// the old file or the moved one. A directory or a read-only file is never
// replaced (ERROR_ACCESS_DENIED). Without MOVEFILE_COPY_ALLOWED a move to
// another file system fails with ERROR_NOT_SAME_DEVICE. MOVEFILE_WRITE_THROUGH
// returns only once the move is on the disk (the new name's folder is
// flushed; after a copy, also the old name's folder). Other flags fail with
// ERROR_INVALID_PARAMETER. The fault "MoveFileExW" fails the call with
// ERROR_ACCESS_DENIED and moves nothing; "MoveFileExW.WriteThrough" fails the
// folder flush with ERROR_GEN_FAILURE after the move took place.
BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags);

// --- Directories ---------------------------------------------------------------

// ERROR_ALREADY_EXISTS when anything exists there, ERROR_PATH_NOT_FOUND when
// the parent is missing. The directory is made with mode 0755, whatever the
// umask (which may only take more away); `attributes` are not used.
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

// A file handle over a host descriptor (taken over; closed with the handle),
// with GENERIC_READ and/or GENERIC_WRITE access. Pipes are made so.
HANDLE PlatformFileFromDescriptor(int fd, DWORD access);
// The host descriptor of a file handle (still owned by the handle), -1 when
// the handle is not a file's.
int PlatformFileDescriptor(HANDLE handle);

// A host path (UTF-8, '/') in this layer's form ('\') into a caller's buffer;
// returns as GetFullPathNameW, 0 with ERROR_INVALID_NAME when the host path
// is not valid UTF-8.
DWORD PlatformPathFromHost(const char *host, LPWSTR buffer, DWORD bufferChars);
// The other way: the host's form of a path in this layer's form, as the calls
// above hand it to the host (UTF-8, '\' turned into '/'), into `buffer` with
// its terminator. For code that must call the host itself where these calls
// cannot run, such as a crash report written from a signal handler: it
// allocates nothing, takes no lock and leaves the last error alone. Returns
// the bytes written without the terminator; 0, with an empty buffer when
// there is room for one, when the path is null, empty or not valid UTF-16,
// or does not fit.
DWORD PlatformHostPath(LPCWSTR path, char *buffer, DWORD bufferBytes);

// Whether users other than the calling user may read the file at `path`
// (the link's target): 1 when its group or others have read permission or it
// belongs to another user, 0 when only the calling user may read it, -1 with
// the last error set when it cannot be examined. Windows would answer this
// from the file's access list.
int PlatformFileOthersCanRead(LPCWSTR path);

constexpr DWORD ERROR_IO_PENDING = 997;

// Reads `bytes` bytes at `offset` without moving the file pointer, but only
// from data the host already holds in memory: where any of it would have to
// come from the disk, the call fails with ERROR_IO_PENDING and the caller
// reads it another way (the buffer's contents are then undefined). On a file
// system that cannot read without waiting (tmpfs, some network file systems)
// the page cache says whether the data is in memory, and a read of data that
// is becomes a plain read; a file the caller neither owns nor opened for
// writing then counts as not in memory, the kernel keeping that from it.
// Reaching the end of the file is not an error, as with ReadFile; the
// "ReadFile" fault applies. For callers that read on a thread that must not
// wait for a disk.
BOOL PlatformReadFileCached(HANDLE file, LPVOID buffer, DWORD bytes, uint64_t offset,
                            DWORD *bytesRead);
