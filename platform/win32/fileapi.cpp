// Files, directories, searches, attributes and paths of the stand-in platform
// layer, over POSIX.
#include "platform/win32/fileapi.h"

#include "platform/control/platform_control.h"
#include "platform/win32/kobject.h"
#include "platform/win32/stringapi.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Provides Win32 file, search, path and disk calls on top of POSIX. Calls that take a name turn it
// into a host path with HostPath and turn errno into a last error through FailErrno or
// FailFileErrno. CreateFileW wraps a descriptor in a FileObject; the handle calls get it with a
// reference from FileFromHandle and must give that back on each way out, normally through
// FileDone. The file pointer lives in the object, not in the kernel's offset, and sharing between
// opens is kept as locks on the descriptor. A search is a snapshot of entries taken when it
// starts.
bool IsSeparator(WCHAR ch) {
    return ch == u'\\' || ch == u'/';
}

// The host's form of a path: UTF-8 with '/' separators. False with the last
// error set for a null, empty or invalid path.
bool HostPath(LPCWSTR path, std::string *host) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // The first call only measures. With a length of -1 the count includes the terminator, so "ab"
    // gives 3, and 0 means the text is not valid UTF-16.
    int bytes =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    host->resize(static_cast<size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, -1, host->data(), bytes, nullptr,
                        nullptr);
    // Drops the terminator the conversion wrote; otherwise it would count as part of the name when
    // the string is searched or extended.
    host->resize(static_cast<size_t>(bytes - 1));
    std::replace(host->begin(), host->end(), '\\', '/');
    return true;
}

// UTF-8 host text to UTF-16; false when it is not valid UTF-8.
bool HostToWide(const char *text, std::u16string *wide) {
    // Measures first and converts second, as HostPath does, with the terminator counted and then
    // dropped.
    int chars = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (chars <= 0)
        return false;
    wide->resize(static_cast<size_t>(chars));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide->data(), chars);
    wide->resize(static_cast<size_t>(chars - 1));
    return true;
}

// Copies text into a caller's buffer by the rule of the path queries: the
// length when it fits with its terminator, else the size needed.
DWORD ReturnPath(const std::u16string &text, DWORD bufferChars, LPWSTR buffer) {
    // The text "\tmp" has length 4: with room for 4 the result is 5 and the buffer is untouched,
    // with room for 5 the result is 4. A caller tells success by a result smaller than its buffer.
    DWORD length = static_cast<DWORD>(text.size());
    if (!buffer || bufferChars < length + 1)
        return length + 1;
    memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    buffer[length] = 0;
    return length;
}

// The directory that holds the last component of a host path.
std::string HostParent(const std::string &host) {
    // Trailing slashes are skipped first: "/a/b//" is cut to "/a/b" and gives "/a". A name without
    // a slash gives "." and "/a" gives "/".
    size_t end = host.size();
    while (end > 1 && host[end - 1] == '/')
        --end;
    size_t slash = host.rfind('/', end - 1);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : host.substr(0, slash);
}

// The last component of a host path.
std::string HostName(const std::string &host) {
    // Skips trailing slashes as HostParent does, so "/a/b//" gives "b". The root itself gives an
    // empty name.
    size_t end = host.size();
    while (end > 1 && host[end - 1] == '/')
        --end;
    size_t slash = host.rfind('/', end - 1);
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    return host.substr(start, end - start);
}

// Follows links, so a link to a directory counts as one. Any failure of the lookup counts as no
// directory.
bool HostIsDirectory(const std::string &host) {
    struct stat status;
    return stat(host.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The Win32 error for a failed host call on `host`.
DWORD ErrorFromErrno(int error, const std::string &host) {
    switch (error) {
    // With "/a" present and "/a/x" missing the answer is ERROR_FILE_NOT_FOUND; with "/a" missing
    // as well it is ERROR_PATH_NOT_FOUND.
    case ENOENT:
        // Windows tells a missing entry from a missing directory on the way.
        return HostIsDirectory(HostParent(host)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case ELOOP:
        return ERROR_CANT_RESOLVE_FILENAME;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// Reads errno, so it must come before any other host call that could change it. It returns false
// so that a caller can report and leave in one statement.
bool FailErrno(const std::string &host) {
    SetLastError(ErrorFromErrno(errno, host));
    return false;
}

// The Win32 error for a failed host call on an open or opened file. Beside
// the general rules: a name too long or a loop of links is a bad path, and a
// read-only file system refuses access.
DWORD FileErrorFromErrno(int error, const std::string &host) {
    switch (error) {
    case ENAMETOOLONG:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EROFS:
        return ERROR_ACCESS_DENIED;
    default:
        return ErrorFromErrno(error, host);
    }
}

// The counterpart of FailErrno for CreateFileW, using the table for open files; the same rule
// about errno applies.
bool FailFileErrno(const std::string &host) {
    SetLastError(FileErrorFromErrno(errno, host));
    return false;
}

// When a test fault is armed for the call, sets ERROR_ACCESS_DENIED, and the caller only has to
// return its own failure value.
bool FaultHit(const char *call) {
    if (!PlatformFaultHit(call))
        return false;
    SetLastError(ERROR_ACCESS_DENIED);
    return true;
}

bool IsHiddenName(const char *name) {
    return name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// Looks at the owner's write bit alone, not at what the calling user may do. Directories and
// special files never count as read-only.
bool IsReadOnlyFile(const struct stat &status) {
    return S_ISREG(status.st_mode) && !(status.st_mode & S_IWUSR);
}

// Expects the status from lstat, otherwise the link case cannot occur. The name is passed
// separately because only the last component decides the hidden flag.
DWORD AttributesOf(const std::string &host, const struct stat &status, const char *name) {
    DWORD attributes;
    if (S_ISLNK(status.st_mode)) {
        attributes = FILE_ATTRIBUTE_REPARSE_POINT;
        // A link to a directory carries both flags; a link to a file or to nothing carries only
        // the reparse flag.
        if (HostIsDirectory(host))
            attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISDIR(status.st_mode)) {
        attributes = FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISREG(status.st_mode)) {
        attributes = FILE_ATTRIBUTE_ARCHIVE;
        if (IsReadOnlyFile(status))
            attributes |= FILE_ATTRIBUTE_READONLY;
    } else {
        attributes = FILE_ATTRIBUTE_SYSTEM;
    }
    if (IsHiddenName(name))
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes;
}

FILETIME FileTimeOf(const struct timespec &time) {
    constexpr int64_t EPOCH_1601 = 11644473600; // seconds from 1601 to 1970
    // Counts 100 ns ticks since 1601, so the host's time 0 becomes 116444736000000000. The 64-bit
    // value is then split into two halves.
    uint64_t ticks =
        static_cast<uint64_t>((time.tv_sec + EPOCH_1601) * 10000000 + time.tv_nsec / 100);
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

void FindDataFill(WIN32_FIND_DATAW *data, const std::string &host, const struct stat &status,
                  const char *name, const std::u16string &wideName) {
    memset(data, 0, sizeof(*data));
    data->dwFileAttributes = AttributesOf(host, status, name);
    // The host's status has no creation time; the time of the last status change stands in for it.
    data->ftCreationTime = FileTimeOf(status.st_ctim);
    data->ftLastAccessTime = FileTimeOf(status.st_atim);
    data->ftLastWriteTime = FileTimeOf(status.st_mtim);
    // Directories, links and devices report size 0, whatever the host says.
    uint64_t size = S_ISREG(status.st_mode) ? static_cast<uint64_t>(status.st_size) : 0;
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    // A longer name is cut to MAX_PATH - 1 units, and the memset above has already supplied the
    // terminator.
    size_t chars = std::min(wideName.size(), static_cast<size_t>(MAX_PATH - 1));
    memcpy(data->cFileName, wideName.data(), chars * sizeof(WCHAR));
}

// '*' and '?' over UTF-16 names, case-sensitive.
bool WildcardMatch(const WCHAR *pattern, const WCHAR *name) {
    // Remembers the last star and where its match began, which is enough to back up without
    // recursion.
    const WCHAR *star = nullptr;
    const WCHAR *resume = nullptr;
    while (*name) {
        // Tested before the literal comparison, so that a star in the pattern is a wildcard even
        // when the name has a star at that place.
        if (*pattern == u'*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == u'?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (star) {
            // On a mismatch the last star swallows one more unit and matching starts again behind
            // it. With "*ab" against "aab", the first try fails at the second "a"; the star then
            // takes one "a" and "ab" matches the rest.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up; stars left in the pattern match nothing, and anything else left means
    // no match.
    while (*pattern == u'*')
        ++pattern;
    return *pattern == 0;
}

// A file opened by CreateFileW. Like a Windows file handle it is always
// signalled. Closing the descriptor drops its sharing marks.
struct FileObject : KObject {
    // Owned by the object and closed in its destructor, which runs when the object is destroyed.
    int fd;
    // What the caller asked for. The read and write calls check this and not the descriptor,
    // because a write-only open may hold a descriptor that can also read.
    DWORD access;
    DWORD flags;
    std::atomic<int64_t> position{0}; // the file pointer

    FileObject(int fd, DWORD access, DWORD flags) : fd(fd), access(access), flags(flags) {}
    ~FileObject() override { close(fd); }
    uint64_t WaitEnter() override { return 0; }
    bool WaitTry(uint64_t) override { return true; }
    void WaitLeave(uint64_t) override {}
};

// The file object of a handle with one reference added (release it with
// KObjectRelease), or null with ERROR_INVALID_HANDLE.
FileObject *FileFromHandle(HANDLE handle) {
    KObject *object = handle == INVALID_HANDLE_VALUE ? nullptr : KObjectFromHandle(handle);
    // The cast gives null for a null object and for a handle of another kind; in the second case
    // the reference just taken has to be given back.
    FileObject *file = dynamic_cast<FileObject *>(object);
    if (!file) {
        if (object)
            KObjectRelease(object);
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return file;
}

// Sharing between opens of one regular file, across processes: every open
// description publishes what it does and what it refuses as shared
// open-file-description locks on single bytes far beyond any real file
// size, and a new open checks the others' marks against its own access and
// share mode. An exclusive flock() on the same description makes the check
// and the publishing one step. Both kinds of lock belong to the description
// and vanish when it is closed, or when its process dies.
constexpr off_t SHARE_MARK_BASE = INT64_MAX - 0xFF;
// These positions are an agreement between processes: two that used different values would not see
// each other's marks. The base leaves room for all four below the largest offset.
enum : off_t {
    SHARE_MARK_READ = SHARE_MARK_BASE,           // opened with read access
    SHARE_MARK_WRITE = SHARE_MARK_BASE + 1,      // opened with write access
    SHARE_MARK_DENY_READ = SHARE_MARK_BASE + 2,  // refuses other readers
    SHARE_MARK_DENY_WRITE = SHARE_MARK_BASE + 3, // refuses other writers
};

// Whether another open description holds a mark.
bool ShareMarkHeld(int fd, off_t mark) {
    // Zeroed because this kind of lock requires the process id field to be 0.
    struct flock lock = {};
    // Asks whether a write lock could be placed, since that conflicts with anyone's shared lock.
    // Locks of the same open description never conflict, so a file's own marks are not reported.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = mark;
    lock.l_len = 1;
    // A query that fails counts as no mark held.
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

bool ShareMarkSet(int fd, off_t mark) {
    struct flock lock = {};
    // A shared lock, so that several opens can hold the same mark at once, for example two
    // readers.
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = mark;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Admits a new open of a regular file or refuses it: 0, or the Win32 error.
// A descriptor that cannot be read (a file its owner may only write) cannot
// publish marks; it is still checked against the others.
DWORD ShareAdmit(int fd, DWORD access, DWORD shareMode) {
    // Waits while another open is between its check and its marks. Without this, two opens that
    // exclude each other could both find no marks and both pass.
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return ERROR_SUCCESS; // no locks on this file system: nothing to enforce
    }
    bool read = (access & GENERIC_READ) != 0;
    bool write = (access & GENERIC_WRITE) != 0;
    // A share flag that is absent is a refusal. An open for reading with only FILE_SHARE_READ
    // therefore marks READ and DENY_WRITE.
    bool denyRead = !(shareMode & FILE_SHARE_READ);
    bool denyWrite = !(shareMode & FILE_SHARE_WRITE);
    DWORD error = ERROR_SUCCESS;
    // Checks both directions: what this open wants against what others refuse, and what it refuses
    // against what others already do. After a reader that shares only reading, a second such
    // reader passes, while a writer meets DENY_WRITE and is refused.
    if ((read && ShareMarkHeld(fd, SHARE_MARK_DENY_READ)) ||
        (write && ShareMarkHeld(fd, SHARE_MARK_DENY_WRITE)) ||
        (denyRead && ShareMarkHeld(fd, SHARE_MARK_READ)) ||
        (denyWrite && ShareMarkHeld(fd, SHARE_MARK_WRITE))) {
        error = ERROR_SHARING_VIOLATION;
    } else if ((fcntl(fd, F_GETFL) & O_ACCMODE) != O_WRONLY) {
        const std::pair<bool, off_t> marks[] = {{read, SHARE_MARK_READ},
                                                {write, SHARE_MARK_WRITE},
                                                {denyRead, SHARE_MARK_DENY_READ},
                                                {denyWrite, SHARE_MARK_DENY_WRITE}};
        for (const auto &mark : marks) {
            // Marks set before a failure are not taken back here; they go away when the caller
            // closes the refused descriptor.
            if (mark.first && !ShareMarkSet(fd, mark.second)) {
                error = FileErrorFromErrno(errno, ".");
                break;
            }
        }
    }
    // Releases only the flock. The marks are locks of the other kind and stay until the descriptor
    // is closed.
    flock(fd, LOCK_UN);
    return error;
}

constexpr uint32_t FIND_MAGIC = 0x46494E44;

// The state behind a search handle: the matches, collected up front, and the index of the one to
// hand out next.
struct FindState {
    uint32_t magic = FIND_MAGIC;
    std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0;
};

FindState *FindFromHandle(HANDLE find) {
    FindState *state = static_cast<FindState *>(find);
    // INVALID_HANDLE_VALUE is ruled out before the magic is read, because it does not point at a
    // record.
    if (!state || find == INVALID_HANDLE_VALUE || state->magic != FIND_MAGIC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return state;
}

// Copies a regular file to a new name that must not exist yet, keeping its
// permissions; the copy is removed again when anything fails.
bool CopyNewFile(const std::string &from, const std::string &to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return FailErrno(from);
    struct stat status;
    if (fstat(in, &status) != 0) {
        close(in);
        return FailErrno(from);
    }
    // O_EXCL makes the creation fail if the name exists, so the removal on failure further down
    // can only concern a file this call created.
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777);
    if (out < 0) {
        // errno is saved because close may change it.
        int error = errno;
        close(in);
        SetLastError(ErrorFromErrno(error, to));
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t got = read(in, buffer, sizeof(buffer));
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ok = FailErrno(from);
            break;
        }
        // A write may take fewer bytes than offered, so the rest is offered again. An interrupted
        // write matches neither branch and is simply repeated.
        for (ssize_t done = 0; ok && done < got;) {
            ssize_t put = write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno != EINTR)
                ok = FailErrno(to);
            else if (put > 0)
                done += put;
        }
        if (!ok)
            break;
    }
    // The data must reach the disk before success is reported, because MoveEntry deletes the
    // source next.
    if (ok && fsync(out) != 0)
        ok = FailErrno(to);
    close(in);
    // The close comes first in the condition so that it runs in every case. It can report a late
    // write error, which counts only if nothing failed earlier.
    if (close(out) != 0 && ok)
        ok = FailErrno(to);
    if (!ok) {
        DWORD error = GetLastError();
        unlink(to.c_str());
        SetLastError(error);
    }
    return ok;
}

} // namespace

// Returns 0 for text that is not valid UTF-8; otherwise the result follows ReturnPath, so it may
// be the size needed and not the length.
DWORD PlatformPathFromHost(const char *host, LPWSTR buffer, DWORD bufferChars) {
    std::u16string wide;
    if (!HostToWide(host, &wide)) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::replace(wide.begin(), wide.end(), u'/', u'\\');
    return ReturnPath(wide, bufferChars, buffer);
}

// Unlike HostPath this allocates nothing and leaves the last error alone. It returns the bytes
// written without the terminator, or 0 with an empty buffer.
DWORD PlatformHostPath(LPCWSTR path, char *buffer, DWORD bufferBytes) {
    if (!buffer || !bufferBytes)
        return 0;
    buffer[0] = 0;
    if (!path)
        return 0;
    DWORD used = 0;
    for (size_t at = 0; path[at]; ++at) {
        uint32_t code = path[at];
        // A low surrogate with no high one before it makes the path invalid.
        if (code >= 0xDC00 && code <= 0xDFFF)
            break;
        if (code >= 0xD800 && code <= 0xDBFF) {
            // Reading one unit ahead stays inside the string: at worst it is the terminator, which
            // the range test refuses.
            uint32_t low = path[at + 1];
            if (low < 0xDC00 || low > 0xDFFF)
                break;
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            ++at;
        }
        if (code == u'\\')
            code = u'/';
        char bytes[4];
        DWORD count;
        if (code < 0x80) {
            bytes[0] = static_cast<char>(code);
            count = 1;
        } else if (code < 0x800) {
            // Six bits go into each following byte: 0xE9 becomes C3 A9.
            bytes[0] = static_cast<char>(0xC0 | code >> 6);
            bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
            count = 2;
        } else if (code < 0x10000) {
            bytes[0] = static_cast<char>(0xE0 | code >> 12);
            bytes[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
            count = 3;
        } else {
            bytes[0] = static_cast<char>(0xF0 | code >> 18);
            bytes[1] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
            bytes[3] = static_cast<char>(0x80 | (code & 0x3F));
            count = 4;
        }
        // Equality also stops, which keeps one byte for the terminator: a buffer of 4 takes at
        // most 3 bytes. Because of this, used stays below bufferBytes and the subtraction cannot
        // wrap.
        if (count >= bufferBytes - used)
            break;
        memcpy(buffer + used, bytes, count);
        used += count;
        // Success is decided here, on the last character, so an empty path and every break above
        // end in the failure code below the loop.
        if (!path[at + 1]) {
            buffer[used] = 0;
            return used;
        }
    }
    // Empty, not valid UTF-16, or too long.
    buffer[0] = 0;
    return 0;
}

// --- Files ---------------------------------------------------------------------

namespace {
// Only the address matters: CreateFileW compares the caller's descriptor pointer with it, and the
// value is never read.
int s_ownerOnlyDescriptor;
} // namespace
void *const PLATFORM_OWNER_ONLY_DESCRIPTOR = &s_ownerOnlyDescriptor;

// The order matters. The disposition is checked, the entry is looked up, the file is opened,
// sharing is checked, and only then are an existing file's permissions or contents changed. Each
// failure after the open must close the descriptor, which also drops its sharing marks.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                   DWORD disposition, DWORD flags, HANDLE templateFile) {
    std::string host;
    if (!HostPath(name, &host))
        return INVALID_HANDLE_VALUE;
    bool write = (access & GENERIC_WRITE) != 0;
    // Truncation waits until the sharing check has passed: a refused open
    // must leave the file alone.
    int mode = 0;
    bool truncate = false;
    switch (disposition) {
    case CREATE_NEW:
        mode = O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        mode = O_CREAT;
        truncate = true;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        mode = O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        // Truncating is a write, so this disposition needs write access.
        if (!write) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        truncate = true;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (FaultHit("CreateFileW"))
        return INVALID_HANDLE_VALUE;

    bool noFollow = (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
    // The lookup below uses lstat to match, so a link is judged as itself. Opening one this way
    // fails with ELOOP, which is reported as access denied.
    if (noFollow)
        mode |= O_NOFOLLOW;
    struct stat before;
    // The state before the open is needed twice: for the refusals that follow and for telling the
    // caller at the end that the file was already there.
    bool existed = (noFollow ? lstat(host.c_str(), &before) : stat(host.c_str(), &before)) == 0;
    if (existed && disposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    // Enforced here because the host lets a privileged user write to a file without write bits.
    // CREATE_ALWAYS counts as writing even without write access, since it empties the file.
    if (existed && (write || disposition == CREATE_ALWAYS) && IsReadOnlyFile(before)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // A directory can be opened only with FILE_FLAG_BACKUP_SEMANTICS.
    if (existed && S_ISDIR(before.st_mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }

    // A writer opens for reading too when it may, so that it can publish its
    // sharing marks (shared locks need a readable descriptor).
    const bool ownerOnly = attributes && attributes->lpSecurityDescriptor == PLATFORM_OWNER_ONLY_DESCRIPTOR;
    // Never open to others' writes, whatever the umask.
    const mode_t permissions = ownerOnly ? 0600 : 0644;
    // The permissions apply only to a file created here, and the umask may narrow them further.
    // O_CLOEXEC keeps the descriptor from programs the process starts.
    int fd = open(host.c_str(), (write ? O_RDWR : O_RDONLY) | mode | O_CLOEXEC, permissions);
    // The caller asked only to write and the file may not be read, so the wider open is retried
    // without reading. Such a descriptor is checked for sharing but publishes no marks.
    if (fd < 0 && write && !(access & GENERIC_READ) && errno == EACCES)
        fd = open(host.c_str(), O_WRONLY | mode | O_CLOEXEC, permissions);
    if (fd < 0) {
        // Reached when the name exists after all, for instance because it appeared after the
        // lookup. The general table would give ERROR_ALREADY_EXISTS instead.
        if (errno == EEXIST)
            SetLastError(ERROR_FILE_EXISTS);
        else if (errno == ELOOP && noFollow)
            SetLastError(ERROR_ACCESS_DENIED);
        else
            FailFileErrno(host);
        return INVALID_HANDLE_VALUE;
    }
    // Asks the descriptor, not the name, so the checks below concern the file that was really
    // opened.
    struct stat status;
    if (fstat(fd, &status) != 0) {
        FailFileErrno(host);
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    // An open without read or write access, as for querying times, takes no part in sharing: it is
    // not refused and leaves no marks.
    if (S_ISREG(status.st_mode) && (access & (GENERIC_READ | GENERIC_WRITE))) {
        DWORD error = ShareAdmit(fd, access, shareMode);
        if (error) {
            close(fd);
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
    }
    // Opening an existing file ignores the permissions passed to open, so the mode is tightened
    // here, after sharing has admitted the open.
    if (ownerOnly && S_ISREG(status.st_mode) && (status.st_mode & 0777) != 0600 && fchmod(fd, 0600) != 0) {
        FailFileErrno(host);
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    if (truncate && S_ISREG(status.st_mode) && status.st_size != 0) {
        int result;
        do {
            result = ftruncate(fd, 0);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            FailFileErrno(host);
            close(fd);
            return INVALID_HANDLE_VALUE;
        }
    }
    FileObject *file = new FileObject(fd, access, flags);
    // The last error is set on success too: it tells a caller of CREATE_ALWAYS or OPEN_ALWAYS
    // whether the file was there before.
    bool reported = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    SetLastError(reported ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return file;
}

// The handle takes over the descriptor and closes it with the object. No sharing check is made and
// no marks are published, and the access bits are taken as given.
HANDLE PlatformFileFromDescriptor(int fd, DWORD access) {
    return static_cast<KObject *>(new FileObject(fd, access, 0));
}

// The descriptor still belongs to the file object, so the caller must not close it or use it after
// the handle is closed. The result is -1 for a null or invalid handle and for an object that is
// not a file.
int PlatformFileDescriptor(HANDLE handle) {
    KObject *object = handle == INVALID_HANDLE_VALUE || !handle ? nullptr : KObjectFromHandle(handle);
    FileObject *file = dynamic_cast<FileObject *>(object);
    int fd = file ? file->fd : -1;
    if (object)
        KObjectRelease(object);
    return fd;
}

namespace {

// An armed test fault of a file call: the disk-full variant first, then the
// plain one, which fails as a device error would.
DWORD FileIoFault(const char *call, const char *diskFullCall) {
    if (diskFullCall && PlatformFaultHit(diskFullCall))
        return ERROR_DISK_FULL;
    if (PlatformFaultHit(call))
        return ERROR_GEN_FAILURE;
    return ERROR_SUCCESS;
}

// Releases the file's reference and reports the outcome: TRUE, or FALSE
// with `error` as the last error.
BOOL FileDone(FileObject *file, DWORD error) {
    // Released before the last error is set, because the release may destroy the object and close
    // the descriptor. The caller must not touch the file afterwards. Success leaves the last error
    // as it was.
    KObjectRelease(file);
    if (error) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

int64_t FileTicksOf(const FILETIME &time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime);
}

struct timespec TimespecOf(const FILETIME &time) {
    constexpr int64_t EPOCH_1601 = 11644473600; // seconds from 1601 to 1970
    constexpr int64_t TICKS = 10000000;         // 100 ns ticks a second
    int64_t ticks = FileTicksOf(time) - EPOCH_1601 * TICKS;
    int64_t seconds = ticks / TICKS;
    int64_t rest = ticks % TICKS;
    // Division rounds toward zero, but the nanoseconds must not be negative. One tick before 1970
    // gives seconds 0 and rest -1, which becomes second -1 with 999999900 ns.
    if (rest < 0) {
        rest += TICKS;
        --seconds;
    }
    struct timespec result;
    result.tv_sec = static_cast<time_t>(seconds);
    result.tv_nsec = static_cast<long>(rest * 100);
    return result;
}

} // namespace

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytes, DWORD *bytesRead, OVERLAPPED *overlapped) {
    PlatformHoldPoint("ReadFile");
    if (bytesRead)
        *bytesRead = 0;
    FileObject *file = FileFromHandle(handle);
    if (!file)
        return FALSE;
    // Overlapped transfers are not served. A null buffer is accepted only for a read of 0 bytes.
    if (overlapped || (!buffer && bytes))
        return FileDone(file, ERROR_INVALID_PARAMETER);
    if (!(file->access & GENERIC_READ))
        return FileDone(file, ERROR_ACCESS_DENIED);
    if (DWORD fault = FileIoFault("ReadFile", nullptr))
        return FileDone(file, fault);

    char *next = static_cast<char *>(buffer);
    int64_t position = file->position.load();
    DWORD done = 0;
    DWORD error = ERROR_SUCCESS;
    bool seekable = true;
    while (done < bytes) {
        // Reads at the object's own position and leaves the kernel's offset alone. The first
        // ESPIPE switches to plain reads for the rest of the call. The end of the file is not an
        // error: the call returns TRUE with fewer bytes.
        ssize_t got = seekable ? pread(file->fd, next + done, bytes - done, position + done)
                               : read(file->fd, next + done, bytes - done);
        if (got > 0) {
            done += static_cast<DWORD>(got);
            if (!seekable)
                break; // a pipe gives what it holds now, as on Windows
        } else if (got == 0) {
            break; // the end of the file
        } else if (errno == ESPIPE && seekable) {
            seekable = false; // a pipe or device: no position
        } else if (errno != EINTR) {
            error = FileErrorFromErrno(errno, ".");
            break;
        }
    }
    // Bytes read before an error still move the file pointer, in step with the count returned.
    if (seekable)
        file->position.store(position + done);
    if (bytesRead)
        *bytesRead = done;
    return FileDone(file, error);
}

namespace {

// Whether every page of the file from `offset` for `bytes` bytes (as far as
// the file goes) is in memory, asked of the page cache: for a file system
// that cannot read without waiting (tmpfs, some network file systems), where
// a warm read is then a plain read. False where the kernel cannot tell; it
// answers "in memory" for every page of a file the caller neither owns nor
// may write, so such a file counts as not in memory.
bool FileRangeInMemory(const FileObject *file, uint64_t offset, DWORD bytes) {
    struct stat status;
    if (fstat(file->fd, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    if (status.st_uid != geteuid() && !(file->access & GENERIC_WRITE))
        return false;
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    // Nothing has to be fetched from disk here, so a plain read will not wait.
    if (offset >= size || bytes == 0)
        return true; // nothing to read: the end of the file
    const uint64_t end = std::min(size, offset + bytes);
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    // A mapping must start on a page boundary: with pages of 4096 bytes, offset 5000 maps from
    // 4096.
    const uint64_t first = offset / page * page;
    const size_t length = static_cast<size_t>(end - first);
    // Mapping alone reads nothing in; it only gives mincore an address range to ask about.
    void *view = mmap(nullptr, length, PROT_READ, MAP_SHARED, file->fd, static_cast<off_t>(first));
    if (view == MAP_FAILED)
        return false;
    bool resident = true;
    // One byte for each page, so with 4096-byte pages each round covers 1 MiB.
    unsigned char pages[256];
    for (size_t at = 0; resident && at < length; at += sizeof(pages) * page) {
        const size_t part = std::min(length - at, sizeof(pages) * page);
        if (mincore(static_cast<char *>(view) + at, part, pages) != 0) {
            resident = false;
            break;
        }
        // The last part may end inside a page, so the count is rounded up: 5000 bytes are 2 pages.
        // The lowest bit of each entry says whether the page is in memory.
        for (size_t i = 0; i < (part + page - 1) / page; ++i)
            resident = resident && (pages[i] & 1);
    }
    munmap(view, length);
    return resident;
}

} // namespace

// Reads at the given offset without moving the file pointer and without waiting for the disk. When
// part of the range is not in memory it fails with ERROR_IO_PENDING, while bytesRead tells how
// much was copied, so the caller can go on from there.
BOOL PlatformReadFileCached(HANDLE handle, LPVOID buffer, DWORD bytes, uint64_t offset,
                            DWORD *bytesRead) {
    if (bytesRead)
        *bytesRead = 0;
    FileObject *file = FileFromHandle(handle);
    if (!file)
        return FALSE;
    // Host offsets are signed, so a larger value cannot be expressed.
    if ((!buffer && bytes) || offset > static_cast<uint64_t>(INT64_MAX))
        return FileDone(file, ERROR_INVALID_PARAMETER);
    if (!(file->access & GENERIC_READ))
        return FileDone(file, ERROR_ACCESS_DENIED);
    if (DWORD fault = FileIoFault("ReadFile", nullptr))
        return FileDone(file, fault);

    char *next = static_cast<char *>(buffer);
    DWORD done = 0;
    DWORD error = ERROR_SUCCESS;
    // Set once the file system has said it cannot read without waiting and
    // the page cache holds the rest of the range: plain reads from then on.
    bool plain = false;
    while (done < bytes) {
        // Rebuilt each round, because a partial read moves both the target address and the file
        // offset.
        struct iovec part = {next + done, bytes - done};
        const off_t at = static_cast<off_t>(offset + done);
        // Stays -1 when the test fault is hit, so that the errno set there goes through the same
        // handling as a real failure.
        ssize_t got = -1;
        if (plain)
            got = pread(file->fd, part.iov_base, part.iov_len, at);
        else if (PlatformFaultHit("ReadFile.NoWaitUnsupported"))
            errno = EOPNOTSUPP; // as on such a file system
        else
            got = preadv2(file->fd, &part, 1, at, RWF_NOWAIT);
        if (got > 0) {
            done += static_cast<DWORD>(got);
        } else if (got == 0) {
            break; // the end of the file
        } else if (errno == EOPNOTSUPP && !plain && FileRangeInMemory(file, offset + done, bytes - done)) {
            // Only the remaining range was checked. The next round reads it with pread, and the
            // flag keeps the check from being made twice.
            plain = true;
        } else if (errno == EAGAIN || errno == EOPNOTSUPP || errno == ESPIPE) {
            // Not in memory, or a file that cannot say so without waiting.
            error = ERROR_IO_PENDING;
            break;
        } else if (errno != EINTR) {
            error = FileErrorFromErrno(errno, ".");
            break;
        }
    }
    // Set on failure as well, since the bytes already copied are valid.
    if (bytesRead)
        *bytesRead = done;
    return FileDone(file, error);
}

BOOL WriteFile(HANDLE handle, const void *buffer, DWORD bytes, DWORD *bytesWritten,
               OVERLAPPED *overlapped) {
    PlatformHoldPoint("WriteFile");
    if (bytesWritten)
        *bytesWritten = 0;
    FileObject *file = FileFromHandle(handle);
    if (!file)
        return FALSE;
    if (overlapped || (!buffer && bytes))
        return FileDone(file, ERROR_INVALID_PARAMETER);
    if (!(file->access & GENERIC_WRITE))
        return FileDone(file, ERROR_ACCESS_DENIED);
    if (DWORD fault = FileIoFault("WriteFile", "WriteFile.DiskFull"))
        return FileDone(file, fault);
    // The test fault for a short write halves the request, 10 bytes to 5. The call then succeeds,
    // and only bytesWritten shows the shortfall.
    DWORD want = bytes;
    if (PlatformFaultHit("WriteFile.Short"))
        want = bytes / 2;

    const char *next = static_cast<const char *>(buffer);
    int64_t position = file->position.load();
    DWORD done = 0;
    DWORD error = ERROR_SUCCESS;
    bool seekable = true;
    while (done < want) {
        // Works like the loop in ReadFile: own position first, then plain writes once ESPIPE shows
        // there is none. A pipe is written until the whole request is done.
        ssize_t put = seekable ? pwrite(file->fd, next + done, want - done, position + done)
                               : write(file->fd, next + done, want - done);
        if (put > 0) {
            done += static_cast<DWORD>(put);
        } else if (put == 0) {
            error = ERROR_DISK_FULL; // nothing more fits
            break;
        } else if (errno == ESPIPE && seekable) {
            seekable = false;
        } else if (errno != EINTR) {
            error = FileErrorFromErrno(errno, ".");
            break;
        }
    }
    // After an error the pointer stands behind the bytes that were written, matching bytesWritten.
    if (seekable)
        file->position.store(position + done);
    if (bytesWritten)
        *bytesWritten = done;
    return FileDone(file, error);
}

namespace {

// The new position of a move, or false with the Win32 error.
bool FileMove(FileObject *file, int64_t distance, DWORD method, int64_t *position, DWORD *error) {
    // Only computes the target; the caller stores it, so a refused move leaves the file pointer
    // where it was.
    int64_t origin;
    switch (method) {
    case FILE_BEGIN:
        origin = 0;
        break;
    case FILE_CURRENT:
        origin = file->position.load();
        break;
    case FILE_END: {
        struct stat status;
        if (fstat(file->fd, &status) != 0) {
            *error = FileErrorFromErrno(errno, ".");
            return false;
        }
        origin = status.st_size;
        break;
    }
    default:
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    // Catches both an overflow and a position before the start. A position past the end of the
    // file is allowed.
    if (__builtin_add_overflow(origin, distance, position) || *position < 0) {
        *error = ERROR_NEGATIVE_SEEK;
        return false;
    }
    return true;
}

} // namespace

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG *distanceHigh, DWORD method) {
    FileObject *file = FileFromHandle(handle);
    if (!file)
        return INVALID_SET_FILE_POINTER;
    // Without the high half the distance is signed, so -1 moves back one byte. With it the low
    // half is unsigned: high 0 and low -1 move forward 4294967295 bytes, high -1 and low -1 move
    // back one.
    int64_t move = distanceHigh
                       ? static_cast<int64_t>(
                             (static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                             static_cast<uint32_t>(distance))
                       : distance;
    int64_t position;
    DWORD error = ERROR_SUCCESS;
    if (!FileMove(file, move, method, &position, &error)) {
        FileDone(file, error);
        return INVALID_SET_FILE_POINTER;
    }
    // Checked before the position is stored, so the refusal has no effect on the file pointer.
    if (!distanceHigh && position > 0xFFFFFFFF) {
        // The result would not fit the one value returned.
        FileDone(file, ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    file->position.store(position);
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    FileDone(file, ERROR_SUCCESS);
    SetLastError(ERROR_SUCCESS); // tells a position ending in 0xFFFFFFFF from a failure
    return static_cast<DWORD>(position);
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER *newPosition,
                      DWORD method) {
    FileObject *file = FileFromHandle(handle);
    if (!file)
        return FALSE;
    int64_t position;
    DWORD error = ERROR_SUCCESS;
    // Takes the whole signed 64-bit distance, so no check for a result that does not fit is
    // needed.
    if (!FileMove(file, distance.QuadPart, method, &position, &error))
        return FileDone(file, error);
    file->position.store(position);
    if (newPosition)
        newPosition->QuadPart = position;
    return FileDone(file, ERROR_SUCCESS);
}

BOOL SetEndOfFile(HANDLE handle) {
    FileObject *file = FileFromHandle(handle);
    if (!file)
        return FALSE;
    if (!(file->access & GENERIC_WRITE))
        return FileDone(file, ERROR_ACCESS_DENIED);
    if (DWORD fault = FileIoFault("SetEndOfFile", "SetEndOfFile.DiskFull"))
        return FileDone(file, fault);
    int result;
    do {
        // Cuts the file at the file pointer, or extends it with zeros when the pointer is past the
        // end. The pointer itself does not move.
        result = ftruncate(file->fd, file->position.load());
    } while (result != 0 && errno == EINTR);
    return FileDone(file, result == 0 ? ERROR_SUCCESS : FileErrorFromErrno(errno, "."));
}

BOOL FlushFileBuffers(HANDLE handle) {
    PlatformHoldPoint("FlushFileBuffers");
    FileObject *file = FileFromHandle(handle);
    if (!file)
        return FALSE;
    if (!(file->access & GENERIC_WRITE))
        return FileDone(file, ERROR_ACCESS_DENIED);
    if (DWORD fault = FileIoFault("FlushFileBuffers", "FlushFileBuffers.DiskFull"))
        return FileDone(file, fault);
    int result;
    do {
        // Waits for the data and for what is needed to read it back, such as a new size, but not
        // for the file's times.
        result = fdatasync(file->fd);
    } while (result != 0 && errno == EINTR);
    return FileDone(file, result == 0 ? ERROR_SUCCESS : FileErrorFromErrno(errno, "."));
}

DWORD GetFileType(HANDLE handle) {
    FileObject *file = FileFromHandle(handle);
    if (!file)
        return FILE_TYPE_UNKNOWN;
    struct stat status;
    DWORD type = FILE_TYPE_UNKNOWN;
    DWORD error = ERROR_SUCCESS;
    if (fstat(file->fd, &status) != 0)
        error = FileErrorFromErrno(errno, ".");
    else if (S_ISREG(status.st_mode))
        type = FILE_TYPE_DISK;
    else if (S_ISCHR(status.st_mode))
        type = FILE_TYPE_CHAR;
    else if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))
        type = FILE_TYPE_PIPE;
    // FileDone leaves the last error alone on success, so it is set separately. A caller needs it
    // to tell an unknown type, such as a directory, from a failed query.
    FileDone(file, ERROR_SUCCESS);
    SetLastError(error);
    return type;
}

BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER *size) {
    FileObject *file = FileFromHandle(handle);
    if (!file)
        return FALSE;
    if (!size)
        return FileDone(file, ERROR_INVALID_PARAMETER);
    struct stat status;
    if (fstat(file->fd, &status) != 0)
        return FileDone(file, FileErrorFromErrno(errno, "."));
    // Anything but a regular file has size 0, as in a search result.
    size->QuadPart = S_ISREG(status.st_mode) ? status.st_size : 0;
    return FileDone(file, ERROR_SUCCESS);
}

DWORD GetFileSize(HANDLE handle, DWORD *sizeHigh) {
    LARGE_INTEGER size = {};
    // The size call has already set the last error when it fails.
    if (!GetFileSizeEx(handle, &size))
        return INVALID_FILE_SIZE;
    if (sizeHigh)
        *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size.QuadPart) >> 32);
    SetLastError(ERROR_SUCCESS); // tells a size ending in 0xFFFFFFFF from a failure
    return static_cast<DWORD>(size.QuadPart);
}

BOOL GetFileTime(HANDLE handle, FILETIME *creationTime, FILETIME *lastAccessTime,
                 FILETIME *lastWriteTime) {
    FileObject *file = FileFromHandle(handle);
    if (!file)
        return FALSE;
    struct stat status;
    if (fstat(file->fd, &status) != 0)
        return FileDone(file, FileErrorFromErrno(errno, "."));
    // This is the time of the last status change, the same substitute FindDataFill uses.
    if (creationTime)
        *creationTime = FileTimeOf(status.st_ctim);
    if (lastAccessTime)
        *lastAccessTime = FileTimeOf(status.st_atim);
    if (lastWriteTime)
        *lastWriteTime = FileTimeOf(status.st_mtim);
    return FileDone(file, ERROR_SUCCESS);
}

BOOL SetFileTime(HANDLE handle, const FILETIME *creationTime, const FILETIME *lastAccessTime,
                 const FILETIME *lastWriteTime) {
    FileObject *file = FileFromHandle(handle);
    if (!file)
        return FALSE;
    if (!(file->access & GENERIC_WRITE))
        return FileDone(file, ERROR_ACCESS_DENIED);
    // A missing time, or one with every bit set, stays as it is.
    auto keep = [](const FILETIME *time) {
        return !time || (time->dwLowDateTime == 0xFFFFFFFF && time->dwHighDateTime == 0xFFFFFFFF);
    };
    // The host call takes the access time first and the write time second. It has no place for a
    // creation time, so that argument has no effect.
    struct timespec times[2];
    // With this marker the host leaves the time as it is and ignores the seconds, which may
    // therefore stay unset.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (!keep(lastAccessTime))
        times[0] = TimespecOf(*lastAccessTime);
    if (!keep(lastWriteTime))
        times[1] = TimespecOf(*lastWriteTime);
    if (futimens(file->fd, times) != 0)
        return FileDone(file, FileErrorFromErrno(errno, "."));
    return FileDone(file, ERROR_SUCCESS);
}

BOOL DeleteFileW(LPCWSTR name) {
    std::string host;
    if (!HostPath(name, &host))
        return FALSE;
    struct stat status;
    // Looks at the entry itself, so for a link the link is judged and removed and its target
    // stays.
    if (lstat(host.c_str(), &status) != 0)
        return FailErrno(host);
    // Removing a name depends on the folder's permissions, not on the file's, so the host would
    // delete a read-only file. The check has to be made here.
    if (S_ISDIR(status.st_mode) || IsReadOnlyFile(status)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (unlink(host.c_str()) != 0)
        return FailErrno(host);
    return TRUE;
}

namespace {

// Flushes the folder that holds a host path, so that a change of its names
// survives a power loss.
bool FlushParentFolder(const std::string &host) {
    size_t slash = host.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return FailErrno(folder);
    // FailErrno runs inside this expression, before close can change errno.
    bool ok = fsync(fd) == 0 || FailErrno(folder);
    close(fd);
    return ok;
}

// Moves `from` (which exists, with `status`) to `to` as MoveFileExW does,
// without its test faults and its write-through.
bool MoveEntry(const std::string &from, const std::string &to, const struct stat &status,
               DWORD flags) {
    bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    int result;
    if (replace) {
        struct stat existing;
        // The host's rename would replace a read-only file without complaint, so that is refused
        // first, as is any replacement that involves a directory. A target that does not exist
        // passes.
        if (lstat(to.c_str(), &existing) == 0 &&
            (S_ISDIR(existing.st_mode) || S_ISDIR(status.st_mode) || IsReadOnlyFile(existing))) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        result = rename(from.c_str(), to.c_str());
    } else {
        // Refuses an existing target and renames in one step, so a file that appears at the last
        // moment is not overwritten.
        result = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // The file system cannot refuse to replace by itself.
            struct stat existing;
            if (lstat(to.c_str(), &existing) == 0) {
                SetLastError(ERROR_ALREADY_EXISTS);
                return false;
            }
            result = rename(from.c_str(), to.c_str());
        }
    }
    if (result == 0)
        return true;
    if (errno == EEXIST) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    // The names are on different file systems, where a rename is impossible. Only a regular file
    // is copied, and only if the caller allows it; otherwise the error is reported at the end.
    if (errno == EXDEV && S_ISREG(status.st_mode) && (flags & MOVEFILE_COPY_ALLOWED)) {
        // A replacing copy goes to a fresh name beside the target first, so
        // the target is never seen half written.
        std::string copy = replace ? to + ".~move" : to;
        // A copy left behind by an interrupted move would make CopyNewFile fail, as it insists on
        // a new name.
        if (replace)
            unlink(copy.c_str());
        if (!CopyNewFile(from, copy))
            return false;
        // Both names are in the same folder, so this replaces the target in one step.
        if (replace && rename(copy.c_str(), to.c_str()) != 0) {
            DWORD error = ErrorFromErrno(errno, to);
            unlink(copy.c_str());
            SetLastError(error);
            return false;
        }
        // If the source cannot be removed, a new target is deleted again so that the file does not
        // end up under two names. A replaced target stays, because its old contents are already
        // gone.
        if (unlink(from.c_str()) != 0) {
            DWORD error = ErrorFromErrno(errno, from);
            if (!replace)
                unlink(to.c_str());
            SetLastError(error);
            return false;
        }
        return true;
    }
    if (errno == ENOENT) {
        // The source exists, so the target's directory is missing.
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return FailErrno(to);
}

} // namespace

BOOL MoveFileW(LPCWSTR existingName, LPCWSTR newName) {
    std::string from, to;
    if (!HostPath(existingName, &from) || !HostPath(newName, &to))
        return FALSE;
    struct stat status;
    if (lstat(from.c_str(), &status) != 0)
        return FailErrno(from);
    // Copies between file systems when it must, and never replaces an existing target.
    return MoveEntry(from, to, status, MOVEFILE_COPY_ALLOWED);
}

BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags) {
    // Flags this layer does not carry out are refused and not ignored.
    if (flags & ~(MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string from, to;
    if (!HostPath(existingName, &from) || !HostPath(newName, &to))
        return FALSE;
    if (FaultHit("MoveFileExW"))
        return FALSE;
    struct stat status;
    // Taken before the move; its device number is compared with the target's afterwards.
    if (lstat(from.c_str(), &status) != 0)
        return FailErrno(from);
    if (!MoveEntry(from, to, status, flags))
        return FALSE;
    if (!(flags & MOVEFILE_WRITE_THROUGH))
        return TRUE;
    if (PlatformFaultHit("MoveFileExW.WriteThrough")) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    // The move is already done at this point. A failure from here on means only that it may not
    // survive a power loss, not that the old name is back.
    if (!FlushParentFolder(to))
        return FALSE;
    // A copy removed the old name from another folder, on another disk.
    struct stat moved;
    // A changed device number shows that the file was copied and not renamed. The removal of the
    // old name then has to be flushed in its own folder.
    if (lstat(to.c_str(), &moved) == 0 && moved.st_dev != status.st_dev && !FlushParentFolder(from))
        return FALSE;
    return TRUE;
}

// --- Directories ---------------------------------------------------------------

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes) {
    std::string host;
    if (!HostPath(path, &host))
        return FALSE;
    if (FaultHit("CreateDirectoryW"))
        return FALSE;
    // The umask may take away further permissions.
    if (mkdir(host.c_str(), 0755) != 0)
        return FailErrno(host);
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
    std::string host;
    if (!HostPath(path, &host))
        return FALSE;
    struct stat status;
    if (lstat(host.c_str(), &status) != 0)
        return FailErrno(host);
    // Removes a link to a directory as a link, leaving the directory and its contents alone. A
    // link to anything else is refused.
    if (S_ISLNK(status.st_mode)) {
        if (!HostIsDirectory(host)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        std::string link = host;
        while (link.size() > 1 && link.back() == '/')
            link.pop_back();
        if (unlink(link.c_str()) != 0)
            return FailErrno(host);
        return TRUE;
    }
    if (rmdir(host.c_str()) != 0) {
        // These two cases are picked out because the general table would report a path not found
        // and an existing name.
        if (errno == ENOTDIR)
            SetLastError(ERROR_DIRECTORY);
        else if (errno == EEXIST)
            SetLastError(ERROR_DIR_NOT_EMPTY);
        else
            FailErrno(host);
        return FALSE;
    }
    return TRUE;
}

// --- Attributes ----------------------------------------------------------------

DWORD GetFileAttributesW(LPCWSTR path) {
    std::string host;
    if (!HostPath(path, &host))
        return INVALID_FILE_ATTRIBUTES;
    struct stat status;
    // Does not follow links, so a link reports its own attributes.
    if (lstat(host.c_str(), &status) != 0) {
        FailErrno(host);
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(host, status, HostName(host).c_str());
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
    std::string host;
    if (!HostPath(path, &host))
        return FALSE;
    struct stat status;
    if (lstat(host.c_str(), &status) != 0)
        return FailErrno(host);
    // Only files can be made read-only here; for anything else the call succeeds and changes
    // nothing. The other attributes are accepted without effect.
    if (!S_ISREG(status.st_mode))
        return TRUE;
    // Setting the attribute takes away every write bit, clearing it gives back only the owner's:
    // 0666 becomes 0444 and then 0644.
    mode_t mode = status.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    else
        mode |= S_IWUSR;
    if (chmod(host.c_str(), mode) != 0)
        return FailErrno(host);
    return TRUE;
}

// --- Searches ------------------------------------------------------------------

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW *data) {
    std::string host;
    if (!HostPath(pattern, &host))
        return INVALID_HANDLE_VALUE;
    if (FaultHit("FindFirstFileW"))
        return INVALID_HANDLE_VALUE;

    size_t slash = host.rfind('/');
    std::string directory = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : host.substr(0, slash);
    std::string prefix = slash == std::string::npos ? "" : host.substr(0, slash + 1);
    std::u16string namePattern;
    HostToWide(host.c_str() + (slash == std::string::npos ? 0 : slash + 1), &namePattern);
    // Taken literally it would miss names without a dot.
    if (namePattern == u"*.*")
        namePattern.erase(1); // every name, as "*"

    FindState *state = new FindState;
    if (namePattern.find_first_of(u"*?") == std::u16string::npos) {
        // A plain name: look it up, which also works in a directory that may
        // be searched but not listed.
        struct stat status;
        // The pattern ended in a separator, so there is no name to look up.
        if (namePattern.empty()) {
            delete state;
            SetLastError(HostIsDirectory(directory) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        if (lstat(host.c_str(), &status) != 0) {
            delete state;
            FailErrno(host);
            return INVALID_HANDLE_VALUE;
        }
        state->entries.emplace_back();
        std::string name = HostName(host);
        FindDataFill(&state->entries.back(), host, status, name.c_str(), namePattern);
    } else {
        DIR *dir = opendir(directory.c_str());
        if (!dir) {
            int error = errno;
            delete state;
            // Here a missing entry is the searched folder itself, so the answer is a path not
            // found, even when its parent exists.
            SetLastError(error == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(error, directory));
            return INVALID_HANDLE_VALUE;
        }
        while (dirent *entry = readdir(dir)) {
            std::u16string name;
            // Names that are not valid UTF-8 or do not fit the result are left out, since they
            // could not be handed back whole. The entries "." and ".." are not filtered and match
            // like other names.
            if (!HostToWide(entry->d_name, &name) || name.size() >= MAX_PATH ||
                !WildcardMatch(namePattern.c_str(), name.c_str()))
                continue;
            std::string entryPath = prefix + entry->d_name;
            struct stat status;
            if (lstat(entryPath.c_str(), &status) != 0)
                continue; // removed meanwhile
            state->entries.emplace_back();
            FindDataFill(&state->entries.back(), entryPath, status, entry->d_name, name);
        }
        closedir(dir);
        // The host lists names in no particular order; sorting by UTF-16 units gives the same
        // sequence for the same names.
        std::sort(state->entries.begin(), state->entries.end(),
                  [](const WIN32_FIND_DATAW &a, const WIN32_FIND_DATAW &b) {
                      return std::u16string_view(a.cFileName) < std::u16string_view(b.cFileName);
                  });
    }
    if (state->entries.empty()) {
        delete state;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = state->entries[0];
    // The first entry has just been handed out, so FindNextFileW goes on with the second.
    state->next = 1;
    SetLastError(ERROR_SUCCESS);
    return state;
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW *data) {
    FindState *state = FindFromHandle(find);
    if (!state)
        return FALSE;
    // Only the snapshot is consulted: files created or removed since the search began make no
    // difference.
    if (state->next >= state->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = state->entries[state->next++];
    return TRUE;
}

// Frees the snapshot; the handle must not be used afterwards.
BOOL FindClose(HANDLE find) {
    FindState *state = FindFromHandle(find);
    if (!state)
        return FALSE;
    state->magic = 0;
    delete state;
    return TRUE;
}

// --- Full paths and directories of the process ------------------------------------

DWORD GetFullPathNameW(LPCWSTR path, DWORD bufferChars, LPWSTR buffer, LPWSTR *filePart) {
    // Works on the text alone: the file need not exist and links are not resolved. In the
    // directory "/x", "a/../b" becomes "\x\b".
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!*path) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    if (FaultHit("GetFullPathNameW"))
        return 0;
    std::u16string source;
    // A path that begins with a separator is taken as complete; any other is appended to the
    // current directory.
    if (!IsSeparator(path[0])) {
        char *cwd = getcwd(nullptr, 0);
        if (!cwd) {
            SetLastError(ErrorFromErrno(errno, "."));
            return 0;
        }
        bool valid = HostToWide(cwd, &source);
        free(cwd);
        if (!valid) {
            SetLastError(ERROR_INVALID_NAME);
            return 0;
        }
        source += u'/';
    }
    source += path;

    std::vector<std::u16string> parts;
    size_t start = 0;
    // Splits at either separator. Empty parts and "." are dropped and ".." removes the part before
    // it; at the root it has no effect.
    while (start <= source.size()) {
        size_t end = start;
        while (end < source.size() && !IsSeparator(source[end]))
            ++end;
        std::u16string part = source.substr(start, end - start);
        if (part == u"..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::u16string full;
    for (const std::u16string &part : parts)
        full += u'\\' + part;
    // A separator at the end is kept, and the root, which leaves no parts, becomes a single
    // backslash.
    bool trailing = IsSeparator(source.back());
    if (full.empty() || trailing)
        full += u'\\';

    DWORD result = ReturnPath(full, bufferChars, buffer);
    // The result equals the length only when the text was copied; if it did not fit, filePart is
    // left untouched. A path that ends in a separator has no file part and gives null.
    if (filePart && result == full.size()) {
        size_t last = full.rfind(u'\\');
        *filePart = last + 1 == full.size() ? nullptr : buffer + last + 1;
    }
    return result;
}

DWORD GetCurrentDirectoryW(DWORD bufferChars, LPWSTR buffer) {
    if (FaultHit("GetCurrentDirectoryW"))
        return 0;
    // With these arguments getcwd allocates a buffer of the size it needs, which has to be freed
    // here.
    char *cwd = getcwd(nullptr, 0);
    if (!cwd) {
        SetLastError(ErrorFromErrno(errno, "."));
        return 0;
    }
    DWORD result = PlatformPathFromHost(cwd, buffer, bufferChars);
    free(cwd);
    return result;
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
    std::string host;
    if (!HostPath(path, &host))
        return FALSE;
    // Changes the directory for the whole process, so relative paths in every thread are affected.
    if (chdir(host.c_str()) != 0)
        return FailErrno(host);
    return TRUE;
}

DWORD GetTempPathW(DWORD bufferChars, LPWSTR buffer) {
    if (FaultHit("GetTempPathW"))
        return 0;
    const char *tmp = getenv("TMPDIR");
    // A TMPDIR that is missing or relative is passed over for "/tmp". The result ends in a
    // separator, so "/var/tmp" gives "\var\tmp\". Whether the folder exists is not checked.
    std::string host = tmp && tmp[0] == '/' ? tmp : "/tmp";
    if (host.back() != '/')
        host += '/';
    return PlatformPathFromHost(host.c_str(), buffer, bufferChars);
}

// --- Disk space ----------------------------------------------------------------

BOOL GetDiskFreeSpaceExW(LPCWSTR directory, ULARGE_INTEGER *freeBytesAvailableToCaller,
                         ULARGE_INTEGER *totalBytes, ULARGE_INTEGER *totalFreeBytes) {
    std::string host;
    if (!HostPath(directory, &host))
        return FALSE;
    if (FaultHit("GetDiskFreeSpaceExW"))
        return FALSE;
    struct statvfs info;
    if (statvfs(host.c_str(), &info) != 0)
        return FailErrno(host);
    // The block counts are in units of the fragment size; the block size serves only when that is
    // 0.
    uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    // Counts the blocks open to ordinary users, while the total further down includes those
    // reserved for the privileged user.
    if (freeBytesAvailableToCaller)
        freeBytesAvailableToCaller->QuadPart = static_cast<uint64_t>(info.f_bavail) * unit;
    if (totalBytes)
        totalBytes->QuadPart = static_cast<uint64_t>(info.f_blocks) * unit;
    if (totalFreeBytes)
        totalFreeBytes->QuadPart = static_cast<uint64_t>(info.f_bfree) * unit;
    return TRUE;
}

BOOL GetDiskFreeSpaceW(LPCWSTR rootPath, DWORD *sectorsPerCluster, DWORD *bytesPerSector,
                       DWORD *freeClusters, DWORD *totalClusters) {
    std::string host;
    if (!HostPath(rootPath, &host))
        return FALSE;
    struct statvfs info;
    if (statvfs(host.c_str(), &info) != 0)
        return FailErrno(host);
    constexpr uint64_t SECTOR = 512;
    uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    // A unit of 4096 bytes gives 8 sectors and a cluster of 4096. A unit under 512 bytes is raised
    // to one sector, which is why the counts below are converted through bytes.
    uint64_t sectors = std::max<uint64_t>(unit / SECTOR, 1);
    uint64_t cluster = sectors * SECTOR;
    // Larger counts than the 32-bit results can hold are reported as the largest value, not
    // wrapped.
    auto capped = [](uint64_t value) {
        return static_cast<DWORD>(std::min<uint64_t>(value, 0xFFFFFFFF));
    };
    if (sectorsPerCluster)
        *sectorsPerCluster = static_cast<DWORD>(sectors);
    if (bytesPerSector)
        *bytesPerSector = static_cast<DWORD>(SECTOR);
    if (freeClusters)
        *freeClusters = capped(static_cast<uint64_t>(info.f_bfree) * unit / cluster);
    if (totalClusters)
        *totalClusters = capped(static_cast<uint64_t>(info.f_blocks) * unit / cluster);
    return TRUE;
}

// Returns 1 for yes, 0 for no and -1 with the last error set when the file cannot be looked up.
// Links are followed.
int PlatformFileOthersCanRead(LPCWSTR path) {
    std::string host;
    if (!HostPath(path, &host))
        return -1;
    struct stat status;
    if (stat(host.c_str(), &status) != 0) {
        FailErrno(host);
        return -1;
    }
    // A file that belongs to another user counts as readable by others whatever its mode. For the
    // user's own file the group and other read bits decide.
    return status.st_uid != getuid() || (status.st_mode & (S_IRGRP | S_IROTH)) ? 1 : 0;
}
