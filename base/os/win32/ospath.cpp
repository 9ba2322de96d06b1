// Path operations on UTF-16 paths.
#include "base/os/win32/ospath.h"

#include <cstddef>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/osansi.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"

// Takes UTF-16 paths apart, joins, resolves and compares them, and builds the file, folder and
// search operations on those steps. Both slashes are accepted as separators, while joining writes
// backslashes. PathSplit and PathMake do the cutting and joining for PathGetDirectory, and the
// folder operations first make their path absolute with PathFromString. That result depends on the
// current directory, which the whole process shares: PathFromStringInDir changes it for the length
// of a call, and OsSetCurrentDirToProgram sets it. Working buffers are fixed at PATH_MAX_CHARS, so
// lengths are checked wherever a cut path would name something else.
static_assert(PATH_MAX_CHARS == MAX_PATH, "paths are bounded by the system's limit");

namespace {

bool IsSlash(char16_t ch) {
    return ch == u'\\' || ch == u'/';
}

// True for exactly "." and "..", the entries a folder listing gives for itself and its parent; a
// name such as ".x" or "..." is not matched.
bool IsDots(const char16_t *name) {
    return name[0] == u'.' && (!name[1] || (name[1] == u'.' && !name[2]));
}

// Folds only A to Z, so letters outside ASCII that differ in case count as different in
// PathGetRelative.
char16_t FoldAZ(char16_t ch) {
    return ch >= u'A' && ch <= u'Z' ? (char16_t)(ch + (u'a' - u'A')) : ch;
}

// Copies [start, end) into dest (chars characters with the terminator).
void CopyRange(char16_t *dest, const char16_t *start, const char16_t *end, u32 chars) {
    // A null dest means the caller does not want this part.
    if (!dest)
        return;
    u32 count = (u32)(end - start);
    // One character is kept back for the terminator, so a longer range is cut rather than
    // overrunning dest.
    if (count > chars - 1)
        count = chars - 1;
    memcpy(dest, start, count * sizeof(char16_t));
    dest[count] = 0;
}

// End of the drive: after "C:", or after a "\\server\share" root.
const char16_t *DriveEnd(const char16_t *path) {
    // For "\\server\share\x" the result points at "\x": the first loop passes the server, the
    // second the share. If the share is absent, the end of the string is returned.
    if (IsSlash(path[0]) && IsSlash(path[1])) {
        const char16_t *cursor = path + 2;
        while (*cursor && !IsSlash(*cursor))
            ++cursor;
        if (*cursor) {
            ++cursor;
            while (*cursor && !IsSlash(*cursor))
                ++cursor;
        }
        return cursor;
    }
    if (path[0] && path[1] == u':')
        return path + 2;
    return path;
}

// Appends text at *cursor up to limit, writing '/' as '\'.
void Append(char16_t **cursor, char16_t *limit, const char16_t *text) {
    // limit points at the place kept for the terminator, which the caller writes. Text that does
    // not fit is dropped without a sign to the caller.
    for (; *text && *cursor < limit; ++text)
        *(*cursor)++ = *text == u'/' ? u'\\' : *text;
}

} // namespace

// ---------------------------------------------------------------------------
// Normalising

bool PathFromString(char16_t *dst, const char16_t *src, u32 dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
    // The source may be the destination. A source too long for the copy
    // fails rather than being resolved cut.
    char16_t source[PATH_MAX_CHARS];
    if (StrLen(src) >= arrsize(source)) {
        dst[0] = 0;
        return false;
    }
    StrCopy(source, src, arrsize(source));
    DWORD length = GetFullPathName(source, dstChars, dst, NULL);
    // A length of dstChars or more means that the buffer was too small, since the length of a
    // fitting result leaves out the terminator. On failure dst is left as an empty string.
    if (!length || length >= dstChars) {
        dst[0] = 0;
        return false;
    }
    return true;
}

// Resolves a relative path against baseDir by making that the current directory for the call. The
// change is visible to the whole process, so other threads that use relative paths meanwhile are
// affected.
bool PathFromStringInDir(char16_t *dst, const char16_t *path, u32 dstChars,
                         const char16_t *baseDir) {
    ASSERT(baseDir);
    ASSERT(dstChars);
    char16_t saved[PATH_MAX_CHARS];
    DWORD length = GetDir(arrsize(saved), saved);
    bool haveSaved = length && length < arrsize(saved);
    if (!haveSaved)
        LogMsg(2, "GetDir() failed %#x", GetLastError());

    if (!OsAnsiSetCurrentDirectory(baseDir)) {
        if (dst)
            dst[0] = 0;
        return false;
    }
    bool result = PathFromString(dst, path, dstChars);
    // The old directory is put back whether or not the path could be resolved, and only when it
    // was read whole before.
    if (haveSaved)
        OsAnsiSetCurrentDirectory(saved);
    return result;
}

// ---------------------------------------------------------------------------
// Splitting and joining

void PathSplit(const char16_t *path, char16_t *drive, char16_t *dir, char16_t *fname,
               char16_t *ext) {
    // The outputs are written while path is still being read, so none may be the same buffer. A
    // null output is skipped. Non-null ones need room for PATH_MAX_CHARS (drive, dir) or
    // PATH_MAX_NAME (fname, ext) characters. "C:\a\b.txt" gives "C:", "\a\", "b" and ".txt".
    ASSERT(path);
    ASSERT(path != drive);
    ASSERT(path != dir);
    ASSERT(path != fname);
    ASSERT(path != ext);

    const char16_t *driveEnd = DriveEnd(path);
    const char16_t *nameStart = driveEnd;
    const char16_t *end = driveEnd;
    for (; *end; ++end) {
        // The name starts after the last slash, so a path that ends in a slash has an empty name
        // and extension.
        if (IsSlash(*end))
            nameStart = end + 1;
    }
    const char16_t *dot = nullptr;
    // The search begins at the name, so a dot in a folder name is not taken for an extension. The
    // last dot wins: "a.tar.gz" splits into "a.tar" and ".gz", and ".x" has an empty name with the
    // extension ".x".
    for (const char16_t *cursor = nameStart; cursor < end; ++cursor) {
        if (*cursor == u'.')
            dot = cursor;
    }

    CopyRange(drive, path, driveEnd, PATH_MAX_CHARS);
    CopyRange(dir, driveEnd, nameStart, PATH_MAX_CHARS);
    CopyRange(fname, nameStart, dot ? dot : end, PATH_MAX_NAME);
    CopyRange(ext, dot ? dot : end, end, PATH_MAX_NAME);
}

// Joins the parts, each of which may be null or empty, and puts in a missing backslash after dir
// and a missing dot before ext. "C:", "\a", "b" and "txt" give "C:\a\b.txt". The result is cut to
// chars - 1 characters, and the return value is 0 in that case too.
int PathMake(char16_t *path, u32 chars, const char16_t *drive, const char16_t *dir,
             const char16_t *fname, const char16_t *ext) {
    ASSERT(path);
    ASSERT(path != drive);
    ASSERT(path != dir);
    ASSERT(path != fname);
    ASSERT(path != ext);
    if (!chars)
        return 0;

    char16_t *start = path;
    char16_t *limit = path + chars - 1;
    if (drive && *drive) {
        Append(&path, limit, drive);
        if (path > start)
            ASSERT(!IsSlash(path[-1]));
    }
    if (dir && *dir) {
        Append(&path, limit, dir);
        if (!IsSlash(dir[StrLen(dir) - 1]))
            Append(&path, limit, u"\\");
    }
    // A leading slash of the name is dropped, as dir has already brought its own separator.
    if (fname && *fname)
        Append(&path, limit, IsSlash(fname[0]) ? fname + 1 : fname);
    if (ext && *ext) {
        if (ext[0] != u'.')
            Append(&path, limit, u".");
        Append(&path, limit, ext);
    }
    *path = 0;
    return 0;
}

const char16_t *PathGetFileName(const char16_t *path) {
    ASSERT(path);
    // Starting after a "\\server\share" root keeps the share from being returned as a file name;
    // such a bare root yields an empty string.
    const char16_t *name = DriveEnd(path);
    if (name != path && path[1] == u':')
        name = path; // "C:" is found as a separator below
    for (const char16_t *cursor = name; *cursor; ++cursor) {
        // A colon separates as well, so "C:x" gives "x". The result points into path and is never
        // null; after a trailing slash it is the empty end of the string.
        if (IsSlash(*cursor) || *cursor == u':')
            name = cursor + 1;
    }
    return name;
}

char16_t *PathGetFileName(char16_t *path) {
    return const_cast<char16_t *>(PathGetFileName((const char16_t *)path));
}

const char16_t *PathGetExtension(const char16_t *path) {
    ASSERT(path);
    const char16_t *name = PathGetFileName(path);
    const char16_t *dot = StrChrR(name, u'.');
    // Without a dot the result points at the terminator, so callers can compare or overwrite it
    // without a null test. The dot itself belongs to the extension.
    return dot ? dot : name + StrLen(name);
}

char16_t *PathGetExtension(char16_t *path) {
    return const_cast<char16_t *>(PathGetExtension((const char16_t *)path));
}

// An empty path counts as relative. "\x" and "C:x" do not, although Windows resolves both with the
// help of the current drive or directory.
bool PathIsRelative(const char16_t *src) {
    ASSERT(src);
    if (!src[0])
        return true;
    if (IsSlash(src[0]))
        return false;
    return src[1] != u':';
}

void PathGetDirectory(char16_t *dst, const char16_t *src, u32 dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
    char16_t drive[PATH_MAX_CHARS];
    char16_t dir[PATH_MAX_CHARS];
    // Both parts are copied to local buffers before dst is written, so dst may be src;
    // PathCreateDirectory and PathRemoveDirectory rely on that. The result keeps its final
    // backslash: "C:\a\b" becomes "C:\a\".
    PathSplit(src, drive, dir, NULL, NULL);
    PathMake(dst, dstChars, drive, dir, NULL, NULL);
}

// ---------------------------------------------------------------------------
// Files and well-known folders

bool PathIsFile(const char16_t *path) {
    DWORD attributes = OsAnsiGetFileAttributes(path);
    // Whatever exists and is not a directory counts as a file. A failed query must be tested
    // first, because INVALID_FILE_ATTRIBUTES has all bits set.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathDeleteFile(const char16_t *path) {
    return OsAnsiDeleteFile(path) != FALSE;
}

void PathGetModuleFile(HMODULE module, char16_t *dst, u32 dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    char16_t file[PATH_MAX_CHARS];
    DWORD length = GetModuleName(module, file, arrsize(file));
    // A length that fills the buffer means the name was cut, and a cut name must not be resolved
    // as though it were the module's path.
    if (!length || length >= arrsize(file)) {
        LogMsg(2, "GetModuleName() failed %#x", GetLastError());
        dst[0] = 0;
        return;
    }
    length = GetFullPathName(file, dstChars, dst, NULL);
    if (!length || length >= dstChars) {
        LogMsg(2, "GetFullPathName() failed %#x", GetLastError());
        dst[0] = 0;
    }
}

void PathGetProgramFile(char16_t *dst, u32 dstChars) {
    PathGetModuleFile(NULL, dst, dstChars);
}

void PathGetProgramDir(char16_t *dst, u32 dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    char16_t file[PATH_MAX_CHARS];
    // If the program file cannot be found, file is empty and so is the resulting directory.
    PathGetProgramFile(file, arrsize(file));
    PathGetDirectory(dst, file, dstChars);
}

u32 PathGetPersonalDir(char16_t *dst, u32 dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    char16_t dir[PATH_MAX_CHARS];
    u32 length = GetPersonalDir(dir, arrsize(dir));
    // The length is checked against the caller's buffer before copying, so dst receives the whole
    // path or an empty string with the return value 0.
    if (!length || length >= dstChars) {
        LogMsg(2, "GetPersonalDir() failed %#x", GetLastError());
        dst[0] = 0;
        return 0;
    }
    StrCopy(dst, dir, dstChars);
    return length;
}

void PathGetTempDir(char16_t *dst, u32 dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    DWORD length = OsAnsiGetTempPath(dstChars, dst);
    // On failure, or when the path does not fit, a fixed folder is used, so dst is not left empty.
    // Nothing here checks that the folder exists.
    if (!length || length >= dstChars)
        StrCopy(dst, u"C:\\temp\\", dstChars);
}

void OsSetCurrentDirToProgram() {
    char16_t dir[PATH_MAX_CHARS];
    PathGetProgramDir(dir, arrsize(dir));
    OsAnsiSetCurrentDirectory(dir);
}

// ---------------------------------------------------------------------------
// Directories

u32 PathCreateDirectory(const char16_t *path, u32 flags) {
    char16_t full[PATH_MAX_CHARS];
    // Clears any error left by earlier calls, so that the value read after a failed PathFromString
    // stems from this call.
    SetLastError(ERROR_SUCCESS);
    if (!PathFromString(full, path, arrsize(full))) {
        if (!(flags & PATH_CREATE_WIN32_ERROR))
            return PATH_CREATE_FAILED;
        // A path that is merely too long leaves no error behind; it must
        // not read as success.
        DWORD error = GetLastError();
        return error ? error : ERROR_FILENAME_EXCED_RANGE;
    }
    if (flags & PATH_CREATE_FILE_FOLDER)
        PathGetDirectory(full, full, arrsize(full));

    // With every level, start after the first component, so that a root such
    // as "C:\" is never created itself.
    u32 length = StrLen(full);
    // Without PATH_CREATE_ALL the loop starts at the end and makes one attempt, for the whole
    // path; missing parents then make it fail.
    u32 pos = length;
    if (flags & PATH_CREATE_ALL) {
        pos = 0;
        while (pos < length && IsSlash(full[pos]))
            ++pos;
        while (pos < length && !IsSlash(full[pos]))
            ++pos;
    }
    BOOL created = FALSE;
    for (;; ++pos) {
        if (pos < length && !IsSlash(full[pos]))
            continue;
        // The path is cut at the separator for the call and mended afterwards, so parents are made
        // before children: "C:\a" comes before "C:\a\b".
        char16_t cut = full[pos];
        full[pos] = 0;
        // Each level overwrites the result of the one above. An upper level that already exists
        // therefore does no harm, and the last call, for the whole path, decides.
        created = OsAnsiCreateDirectory(full, NULL);
        full[pos] = cut;
        if (pos >= length)
            break;
    }
    if (created)
        return PATH_CREATE_OK;

    // Must be read before the attributes are queried, since that call can replace the last error.
    DWORD error = GetLastError();
    bool isDirectory = false;
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        DWORD attributes = OsAnsiGetFileAttributes(full);
        isDirectory =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        if (!isDirectory) {
            // With PATH_CREATE_WIN32_ERROR this case and the next fall through to return the
            // system's error code instead of a PATH_CREATE value.
            if (!(flags & PATH_CREATE_WIN32_ERROR))
                return PATH_CREATE_NOT_DIRECTORY;
        } else if (flags & PATH_CREATE_NEW_ONLY) {
            if (!(flags & PATH_CREATE_WIN32_ERROR))
                return PATH_CREATE_EXISTS;
        } else {
            // A directory that is already there counts as success unless the caller asked for a
            // new one.
            return PATH_CREATE_OK;
        }
    }
    if (flags & PATH_CREATE_WIN32_ERROR)
        return error;
    return error == ERROR_ACCESS_DENIED ? PATH_CREATE_ACCESS_DENIED : PATH_CREATE_FAILED;
}

// Tells whether the named directory itself was removed. With PATH_REMOVE_PARENTS it then climbs
// and removes parents until one cannot be removed; failing there does not change the result.
bool PathRemoveDirectory(const char16_t *path, u32 flags) {
    char16_t dir[PATH_MAX_CHARS];
    if (!PathFromString(dir, path, arrsize(dir)))
        return false;
    if (flags & PATH_REMOVE_FILE_FOLDER)
        PathGetDirectory(dir, dir, arrsize(dir));

    bool removed = false;
    for (bool first = true;; first = false) {
        u32 length = StrLen(dir);
        // Trailing slashes must go, because PathGetFileName would otherwise find an empty name and
        // the climb would stay on the same directory. A lone "\" is kept.
        while (length > 1 && IsSlash(dir[length - 1]))
            dir[--length] = 0;
        DWORD attributes = OsAnsiGetFileAttributes(dir);
        // A link to a directory is not removed, and it ends the climb.
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            break;
        // The system refuses to remove a directory that is not empty, and this is what normally
        // stops the climb.
        if (!OsAnsiRemoveDirectory(dir))
            break;
        removed |= first;
        if (!(flags & PATH_REMOVE_PARENTS))
            break;
        char16_t *name = PathGetFileName(dir);
        if (name == dir)
            break;
        *name = 0;
        if (StrLen(dir) <= 1)
            break; // the root
    }
    return removed;
}

// ---------------------------------------------------------------------------
// Finding files

namespace {

// Whether an entry passes the hidden and system filters.
bool FindAllowed(DWORD attributes, u32 flags) {
    if ((attributes & FILE_ATTRIBUTE_HIDDEN) && !(flags & PATH_FIND_HIDDEN))
        return false;
    if ((attributes & FILE_ATTRIBUTE_SYSTEM) && !(flags & PATH_FIND_SYSTEM))
        return false;
    return true;
}

// Adds the matches in the pattern's own folder, then calls itself for each subfolder when asked to
// recurse. Entries of a folder thus come before those of its subfolders.
void FindIn(CArray<PathFindRecord> *array, const char16_t *pattern, u32 flags) {
    const char16_t *patternName = PathGetFileName(pattern);
    // The length includes the final separator, so an entry's path is this prefix followed directly
    // by its name.
    u32 dirLength = (u32)(patternName - pattern);

    WIN32_FIND_DATAW data;
    HANDLE find = OsAnsiFindFirstFile(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // Finding nothing is an ordinary outcome and is not logged.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            LogMsg(2, u"PathFindFiles(%s) failed %#x", pattern, error);
            // Logging may change the last error, so it is put back for the caller.
            SetLastError(error);
        }
    } else {
        do {
            DWORD attributes = data.dwFileAttributes;
            // In this do-while loop, continue goes on to the condition and so still fetches the
            // next entry.
            if (IsDots(data.cFileName) || !FindAllowed(attributes, flags))
                continue;
            u32 kind =
                (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PATH_FIND_DIRECTORY : PATH_FIND_FILE;
            if (!(flags & kind))
                continue;
            // A path that would be cut names another entry: leave it out.
            u32 nameLength = StrLen(data.cFileName);
            // The sum must stay below PATH_MAX_CHARS to leave room for the terminator, which is
            // copied along with the name.
            if (dirLength + nameLength >= PATH_MAX_CHARS)
                continue;
            if (attributes & FILE_ATTRIBUTE_HIDDEN)
                kind |= PATH_FIND_HIDDEN;
            if (attributes & FILE_ATTRIBUTE_SYSTEM)
                kind |= PATH_FIND_SYSTEM;
            PathFindRecord *record = ArrayPush(*array);
            record->kind = kind;
            record->reserved = 0;
            // The system hands out size and time as two 32-bit halves, which are joined so that
            // files of 4 GB and more keep their true size.
            record->size = ((u64)data.nFileSizeHigh << 32) | data.nFileSizeLow;
            record->writeTime = ((u64)data.ftLastWriteTime.dwHighDateTime << 32) |
                                data.ftLastWriteTime.dwLowDateTime;
            memcpy(record->path, pattern, dirLength * sizeof(char16_t));
            memcpy(record->path + dirLength, data.cFileName, (nameLength + 1) * sizeof(char16_t));
        } while (OsAnsiFindNextFile(find, &data));
        FindClose(find);
    }

    // Recursion is asked for by the flag or by "**" anywhere in the pattern.
    if (!(flags & PATH_FIND_RECURSE) && !StrStr(pattern, u"**"))
        return;
    char16_t all[PATH_MAX_CHARS];
    if (dirLength + 2 > arrsize(all))
        return;
    memcpy(all, pattern, dirLength * sizeof(char16_t));
    // Subfolders are listed with "*" because their names need not match the pattern: a search for
    // "*.txt" must still enter a folder named "b".
    StrCopy(all + dirLength, u"*", arrsize(all) - dirLength);
    find = OsAnsiFindFirstFile(all, &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    u32 patternNameLength = StrLen(patternName);
    do {
        DWORD attributes = data.dwFileAttributes;
        // Links are not followed, so a walk cannot loop.
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) || IsDots(data.cFileName) ||
            !FindAllowed(attributes, flags))
            continue;
        u32 nameLength = StrLen(data.cFileName);
        // The extra 1 is the separator between the subfolder and the pattern's name.
        if (dirLength + nameLength + 1 + patternNameLength >= PATH_MAX_CHARS)
            continue;
        char16_t sub[PATH_MAX_CHARS];
        memcpy(sub, pattern, dirLength * sizeof(char16_t));
        memcpy(sub + dirLength, data.cFileName, nameLength * sizeof(char16_t));
        sub[dirLength + nameLength] = u'\\';
        memcpy(sub + dirLength + nameLength + 1, patternName,
               (patternNameLength + 1) * sizeof(char16_t));
        // For "C:\a\*.txt" and the subfolder "b" this searches "C:\a\b\*.txt". The outer search
        // stays open meanwhile, so each level of depth holds one handle and its own path buffers.
        FindIn(array, sub, flags);
    } while (OsAnsiFindNextFile(find, &data));
    FindClose(find);
}

} // namespace

void PathFindFiles(CArray<PathFindRecord> *array, const char16_t *pattern, u32 flags) {
    // Raises a small chunk to 64 and keeps a larger one set by the caller. Records already in the
    // array are not cleared.
    if (array->m_chunk < 64)
        array->m_chunk = 64;
    FindIn(array, pattern, flags);
}

// ---------------------------------------------------------------------------
// Relative paths

bool PathGetRelative(char16_t *dst, u32 fromFlags, const char16_t *from, u32 toFlags,
                     const char16_t *to, u32 dstChars) {
    ASSERT(dst);
    ASSERT(from);
    ASSERT(to);
    ASSERT(dstChars);
    // dst is emptied before the inputs are read, so it must not share a buffer with from or to.
    dst[0] = 0;

    // Only the directory of a `from` file takes part, so that its name is
    // never matched against a component of `to`.
    u32 fromEnd =
        (fromFlags & PATH_RELATIVE_DIRECTORY) ? StrLen(from) : (u32)(PathGetFileName(from) - from);
    // Reads as a terminator from fromEnd on, so a file's name is out of sight without from being
    // changed.
    auto fromAt = [&](u32 i) { return i < fromEnd ? from[i] : (char16_t)0; };

    // The end of the longest run of equal whole components.
    int prefixEnd = -1;
    for (u32 pos = 0;;) {
        u32 a = pos, b = pos;
        while (fromAt(a) && !IsSlash(fromAt(a)))
            ++a;
        while (to[b] && !IsSlash(to[b]))
            ++b;
        // Components of different length cannot be equal. Past this test both end at the same
        // index, so one pos serves both strings.
        if (a != b)
            break;
        u32 i = pos;
        while (i < a && FoldAZ(from[i]) == FoldAZ(to[i]))
            ++i;
        if (i < a)
            break;
        prefixEnd = (int)a;
        if (!fromAt(a) || !to[a])
            break;
        pos = a + 1;
    }
    // Not even the first component agrees, as with "C:" and "D:", so no relative path exists.
    if (prefixEnd < 0)
        return false;
    u32 prefixLength = (u32)prefixEnd;
    if (prefixLength == 2 && from[1] == u':')
        prefixLength = 3; // "C:" with its separator

    // One ".." for every component of from's rest.
    u32 ups = 0;
    for (u32 i = prefixLength; i < fromEnd;) {
        if (IsSlash(from[i])) {
            ++i;
            continue;
        }
        ++ups;
        while (i < fromEnd && !IsSlash(from[i]))
            ++i;
    }
    u32 toLength = StrLen(to);
    const char16_t *tail = u"";
    if (toLength > prefixLength) {
        // After the drive's separator was counted in, the tail would start without one. Stepping
        // back gives "\b" for "C:\b", which joins to ".." as "..\b".
        if (prefixLength && !IsSlash(to[prefixLength]) && IsSlash(to[prefixLength - 1]))
            --prefixLength;
        ASSERT(IsSlash(to[prefixLength]));
        tail = to + prefixLength;
    }

    // Each ".." takes two characters and a separator stands between them, so two take 3 * 2 - 1 =
    // 5, as in "..\..". With no climb the path starts with a single ".".
    u32 length = (ups ? ups * 3 - 1 : 1) + StrLen(tail);
    if (length >= dstChars)
        return false; // a cut relative path would lead elsewhere
    char16_t *cursor = dst;
    if (!ups)
        *cursor++ = u'.';
    for (u32 i = 0; i < ups; ++i) {
        if (i)
            *cursor++ = u'\\';
        *cursor++ = u'.';
        *cursor++ = u'.';
    }
    StrCopy(cursor, tail, dstChars - (u32)(cursor - dst));
    return true;
}
