// Operations on UTF-16 paths: normalising, splitting and joining, well-known
// folders, creating and removing directories, finding files and relative
// paths. Paths are at most PATH_MAX_CHARS characters with the terminator;
// '\' and '/' both separate components and '\' is what gets written.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "platform/win32/module.h"

constexpr u32 PATH_MAX_CHARS = 260;
// Buffer sizes PathSplit fills: drive and dir PATH_MAX_CHARS, fname and ext
// PATH_MAX_NAME characters, terminator included.
constexpr u32 PATH_MAX_NAME = 256;

// One entry found by PathFindFiles.
struct PathFindRecord {
    u32 kind;      // PATH_FIND_FILE or PATH_FIND_DIRECTORY, with PATH_FIND_HIDDEN, PATH_FIND_SYSTEM
    u32 reserved;  // 0
    u64 size;      // bytes
    u64 writeTime; // last write, 100 ns units since 1601
    char16_t path[PATH_MAX_CHARS];
};
static_assert(sizeof(PathFindRecord) == 544, "find records have a fixed layout");

// PathFindFiles flags; the first four are also the record kinds.
enum : u32 {
    PATH_FIND_FILE = 0x1,
    PATH_FIND_DIRECTORY = 0x2,
    PATH_FIND_HIDDEN = 0x4,
    PATH_FIND_SYSTEM = 0x8,
    PATH_FIND_RECURSE = 0x10,
};

// PathCreateDirectory flags and results (without PATH_CREATE_WIN32_ERROR).
enum : u32 {
    PATH_CREATE_ALL = 0x1,         // every missing directory along the path
    PATH_CREATE_NEW_ONLY = 0x2,    // an existing directory is an error
    PATH_CREATE_WIN32_ERROR = 0x4, // return the system's error code
    PATH_CREATE_FILE_FOLDER = 0x8, // the path names a file: create its directory
};
enum : u32 {
    PATH_CREATE_OK = 0,     // created, or already a directory
    PATH_CREATE_FAILED = 1, // bad path, or failed for another reason
    PATH_CREATE_ACCESS_DENIED = 2,
    PATH_CREATE_NOT_DIRECTORY = 3, // something else is there
    PATH_CREATE_EXISTS = 4,        // the directory exists and PATH_CREATE_NEW_ONLY is set
};

// PathRemoveDirectory flags.
enum : u32 {
    PATH_REMOVE_PARENTS = 0x1,     // then each parent while removal succeeds
    PATH_REMOVE_FILE_FOLDER = 0x8, // the path names a file: remove its directory
};

// PathGetRelative: `from` (or `to`) is a directory.
constexpr u32 PATH_RELATIVE_DIRECTORY = 0x2;

// The full path of src (which may be dst). False, with dst empty, when it
// cannot be had or does not fit.
bool PathFromString(char16_t *dst, const char16_t *src, u32 dstChars);
// The same with relative paths taken from baseDir, which is made the current
// directory for the while.
bool PathFromStringInDir(char16_t *dst, const char16_t *path, u32 dstChars,
                         const char16_t *baseDir);

// Splits a path into drive ("C:" or a "\\server\share" root), dir (up to and
// including the last separator), fname and ext (from the last '.' of the
// name). Any output may be null; none may be the path.
void PathSplit(const char16_t *path, char16_t *drive, char16_t *dir, char16_t *fname,
               char16_t *ext);
// Joins the parts into path (chars characters, always terminated); any part
// may be null. Returns 0.
int PathMake(char16_t *path, u32 chars, const char16_t *drive, const char16_t *dir,
             const char16_t *fname, const char16_t *ext);

// The file name: after the last '\', '/' or ':'.
const char16_t *PathGetFileName(const char16_t *path);
char16_t *PathGetFileName(char16_t *path);
// The last '.' of the file name, or its end.
const char16_t *PathGetExtension(const char16_t *path);
char16_t *PathGetExtension(char16_t *path);
bool PathIsRelative(const char16_t *src);

// Drive and directory of src (which may be dst).
void PathGetDirectory(char16_t *dst, const char16_t *src, u32 dstChars);

// True when the entry exists and is not a directory.
bool PathIsFile(const char16_t *path);
bool PathDeleteFile(const char16_t *path);

// The full path of a module's file (the program for a null module); empty
// when it cannot be had.
void PathGetModuleFile(HMODULE module, char16_t *dst, u32 dstChars);
void PathGetProgramFile(char16_t *dst, u32 dstChars);
void PathGetProgramDir(char16_t *dst, u32 dstChars);
// The user's Documents folder and its length; 0 with dst empty on failure.
u32 PathGetPersonalDir(char16_t *dst, u32 dstChars);
// The temporary folder with a trailing separator; "C:\temp\" when the system
// gives none that fits.
void PathGetTempDir(char16_t *dst, u32 dstChars);
void OsSetCurrentDirToProgram();

u32 PathCreateDirectory(const char16_t *path, u32 flags);
// True when the directory itself was removed.
bool PathRemoveDirectory(const char16_t *path, u32 flags);

// Appends a record for every match of a wildcard pattern; "." and ".." never
// match. With PATH_FIND_RECURSE, or "**" in the pattern, the pattern's name
// is searched in every subdirectory too; symbolic links are not followed.
void PathFindFiles(CArray<PathFindRecord> *array, const char16_t *pattern, u32 flags);

// The relative path from `from` to `to` ("..\c\d.txt", ".\x"); false when
// they share no leading component or the result does not fit.
bool PathGetRelative(char16_t *dst, u32 fromFlags, const char16_t *from, u32 toFlags,
                     const char16_t *to, u32 dstChars);
