// Path composition.
#include "base/rtl/path.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"

namespace {

// Derives new paths by splitting a source into stack buffers and joining a chosen selection of the
// parts into the destination. The split finishes before the join writes, so the source may be the
// destination buffer. PathCombine skips the split and joins two local copies instead.
struct PathParts {
    char16_t drive[PATH_MAX_CHARS];
    char16_t dir[PATH_MAX_CHARS];
    char16_t fname[PATH_MAX_NAME];
    char16_t ext[PATH_MAX_NAME];
};

void PathCheckArgs(const char16_t *dst, const char16_t *src, u32 chars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(chars);
}

} // namespace

void PathCombine(char16_t *dst, const char16_t *directory, const char16_t *file, u32 chars) {
    ASSERT(dst);
    ASSERT(directory);
    ASSERT(file);
    ASSERT(chars);
    // Either source may be the destination: both are copied aside first.
    char16_t dir[PATH_MAX_CHARS];
    char16_t name[PATH_MAX_CHARS];
    StrCopy(dir, directory, arrsize(dir));
    StrCopy(name, file, arrsize(name));
    // Any extension is still part of name, so none is passed separately.
    PathMake(dst, chars, nullptr, dir, name, nullptr);
}

void PathCopyFileName(char16_t *dst, const char16_t *src, u32 chars) {
    PathCheckArgs(dst, src, chars);
    PathParts parts;
    // Drive and directory are not requested, so those two buffers stay uninitialised and must not
    // be read here.
    PathSplit(src, nullptr, nullptr, parts.fname, parts.ext);
    PathMake(dst, chars, nullptr, nullptr, parts.fname, parts.ext);
}

void PathStripExtension(char16_t *dst, const char16_t *src, u32 chars) {
    PathCheckArgs(dst, src, chars);
    PathParts parts;
    PathSplit(src, parts.drive, parts.dir, parts.fname, nullptr);
    PathMake(dst, chars, parts.drive, parts.dir, parts.fname, nullptr);
}

void PathSetExtension(char16_t *dst, const char16_t *src, const char16_t *ext, u32 chars) {
    PathCheckArgs(dst, src, chars);
    // ext reaches PathMake uncopied, unlike the parts of src, so it must not be the buffer being
    // written.
    ASSERT(dst != ext);
    PathParts parts;
    PathSplit(src, parts.drive, parts.dir, parts.fname, nullptr);
    PathMake(dst, chars, parts.drive, parts.dir, parts.fname, ext);
}

void PathSetDefaultExtension(char16_t *dst, const char16_t *src, const char16_t *ext, u32 chars) {
    PathCheckArgs(dst, src, chars);
    ASSERT(dst != ext);
    PathParts parts;
    PathSplit(src, parts.drive, parts.dir, parts.fname, parts.ext);
    // An empty ext buffer means src had no extension; a.txt keeps its own and the argument is
    // ignored.
    PathMake(dst, chars, parts.drive, parts.dir, parts.fname, parts.ext[0] ? parts.ext : ext);
}
