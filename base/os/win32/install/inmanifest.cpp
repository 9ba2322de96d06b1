// The install manifest.
#include "base/os/win32/install/inmanifest.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/osansi.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"

namespace {

// Reads the whole file into a terminated buffer (MEM_FREE it); null when it
// cannot be read or is too large.
char *InManifestReadFile(const char16_t *path) {
    HANDLE file = OsAnsiCreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    char *text = nullptr;
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    // A nonzero high part means 4 GB or more, where the low part alone could look small enough to
    // pass.
    if (!high && size < IN_MANIFEST_MAX_BYTES) {
        // One byte more than the file for the terminator, so an empty file gives an empty text and
        // not null.
        text = (char *)MEM_ALLOC(size + 1, 0);
        DWORD read = 0;
        // A short read is treated as a failure, as a cut manifest would leave out files that
        // uninstalling has to remove.
        if (!ReadFile(file, text, size, &read, nullptr) || read != size) {
            MEM_FREE(text);
            text = nullptr;
        } else {
            text[size] = 0;
        }
    }
    CloseHandle(file);
    return text;
}

bool InManifestWriteAll(HANDLE file, const char *data, u32 bytes) {
    DWORD written = 0;
    // WriteFile can succeed with fewer bytes than asked for, so the count is compared too.
    return WriteFile(file, data, bytes, &written, nullptr) && written == bytes;
}

} // namespace

void InManifestLoad(InManifest *manifest, const char16_t *programPath) {
    // The path is set even when there is no file yet, because InManifestSave writes to it later.
    PathSetExtension(manifest->path, programPath, IN_MANIFEST_EXT, arrsize(manifest->path));
    char *text = InManifestReadFile(manifest->path);
    // No readable manifest leaves the entries as they were, which for a first installation means
    // none.
    if (!text)
        return;
    InManifestParse(manifest, text);
    MEM_FREE(text);
}

// Works inside the caller's buffer and overwrites each newline with a terminator. A line is the
// kind character, a tab and the path in UTF-8; lines of another form are passed over. A last line
// without a newline is still read, since next then points at the terminator and ends the loop.
void InManifestParse(InManifest *manifest, char *text) {
    for (char *line = text; *line;) {
        char *end = StrChr(line, '\n');
        char *next = end ? end + 1 : line + StrLen(line);
        if (end)
            *end = 0;
        // The tests run from left to right and stop at the first mismatch, so a line of one or two
        // characters is not read past its terminator.
        if ((line[0] == IN_MANIFEST_FILE || line[0] == IN_MANIFEST_FOLDER) && line[1] == '\t' &&
            line[2]) {
            // One more character than a path may have tells a cut line.
            char16_t path[PATH_MAX_CHARS + 1];
            u32 chars = (u32)StrFromUtf8(path, line + 2, arrsize(path));
            if (chars < PATH_MAX_CHARS && !PathIsRelative(path)) {
                // InManifestAdd refuses some paths without saying so. Only a grown count proves
                // that Top() is this line's entry and not an earlier one whose mark would be
                // changed by mistake.
                u32 count = manifest->entries.Count();
                InManifestAdd(manifest, (u8)line[0], path);
                if (manifest->entries.Count() > count)
                    manifest->entries.Top().added = false;
            }
        }
        line = next;
    }
}

// The manifest owns the path strings. The array is cleared as well, so a second call finds nothing
// to free.
void InManifestDestroy(InManifest *manifest) {
    for (InManifestEntry &entry : manifest->entries)
        MEM_FREE(entry.path);
    ArrayClear(manifest->entries);
}

void InManifestAdd(InManifest *manifest, u32 kind, const char16_t *path) {
    // A line break inside a path would split its line in the saved file, so such a path is not
    // recorded. A path already present keeps its entry and its mark: one loaded from an earlier
    // installation stays added = false when this run adds it again.
    if (!path[0] || StrChr(path, u'\n') || StrChr(path, u'\r') ||
        InManifestHas(manifest, kind, path))
        return;
    // The last field marks the entry as made by this run; InManifestParse clears it for those it
    // reads.
    InManifestEntry entry = {kind, StrDup(path), true};
    ArrayAdd(manifest->entries, entry);
}

namespace {

const InManifestEntry *InManifestFind(const InManifest *manifest, u32 kind, const char16_t *path) {
    for (const InManifestEntry &entry : manifest->entries) {
        // The kind must match too, and StrCmp, unlike StrCmpI, treats paths that differ in case as
        // different.
        if (entry.kind == kind && !StrCmp(entry.path, path))
            return &entry;
    }
    return nullptr;
}

} // namespace

bool InManifestHas(const InManifest *manifest, u32 kind, const char16_t *path) {
    return InManifestFind(manifest, kind, path) != nullptr;
}

bool InManifestOwns(const InManifest *manifest, u32 kind, const char16_t *path) {
    const InManifestEntry *entry = InManifestFind(manifest, kind, path);
    // While installing, only entries added by this run count as owned, which keeps a rollback
    // apart from what an earlier installation made. While uninstalling, every listed entry counts.
    return entry && (manifest->uninstalling || entry->added);
}

bool InManifestSave(const InManifest *manifest) {
    if (!manifest->path[0])
        return false;
    CArray<char> text;
    InManifestFormat(manifest, &text);
    char16_t temp[PATH_MAX_CHARS];
    // Written under another name and then moved over the old file, so a failed write leaves the
    // previous manifest whole.
    StrPrintf(temp, arrsize(temp), u"%s.new", manifest->path);
    HANDLE file = OsAnsiCreateFile(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LogMsg(2, u"Unable to write install manifest %s [%u]", temp, GetLastError());
        return false;
    }
    bool written = InManifestWriteAll(file, text.m_data, text.Count()) && FlushFileBuffers(file);
    // The file was opened without sharing, so it has to be closed before it can be moved.
    CloseHandle(file);
    if (written)
        written = OsAnsiMoveFileEx(temp, manifest->path,
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!written) {
        LogMsg(2, u"Unable to write install manifest %s [%u]", manifest->path, GetLastError());
        OsAnsiDeleteFile(temp);
    }
    return written;
}

void InManifestFormat(const InManifest *manifest, CArray<char> *text) {
    ArrayClear(*text);
    for (const InManifestEntry &entry : manifest->entries) {
        // A UTF-16 unit takes at most 3 bytes in UTF-8 (a surrogate pair takes 4 for its two
        // units). The other 4 bytes are for the kind, the tab, the newline and a terminator.
        char line[PATH_MAX_CHARS * 3 + 4];
        line[0] = (char)entry.kind;
        line[1] = '\t';
        // A path of 10 ASCII characters gives 2 + 10 = 12, so the newline lands at index 12, over
        // the terminator, and 13 bytes are appended.
        u32 bytes = 2 + (u32)StrToUtf8(line + 2, entry.path, sizeof(line) - 3);
        line[bytes++] = '\n';
        ArrayAddRange(*text, line, bytes);
    }
}

void InManifestRemoveAll(InManifest *manifest) {
    // Files go before folders, since a folder can be removed only when it is empty.
    for (const InManifestEntry &entry : manifest->entries) {
        if (entry.kind == IN_MANIFEST_FILE && PathIsFile(entry.path))
            OsAnsiDeleteFile(entry.path);
    }
    // The manifest lies beside the program, so it too must go before that folder is tried.
    if (manifest->path[0])
        OsAnsiDeleteFile(manifest->path);
    // Deepest first: a folder's path is longer than its parent's.
    for (;;) {
        InManifestEntry *deepest = nullptr;
        for (InManifestEntry &entry : manifest->entries) {
            if (entry.kind == IN_MANIFEST_FOLDER && entry.path[0] &&
                (!deepest || StrLen(entry.path) > StrLen(deepest->path)))
                deepest = &entry;
        }
        if (!deepest)
            break;
        // The result is ignored: a folder that still holds something else stays, and the loop goes
        // on with the next.
        OsAnsiRemoveDirectory(deepest->path);
        // The emptied path marks the entry as done. Without it a folder that could not be removed
        // would be picked again for ever. The string itself is still owned and is freed below.
        deepest->path[0] = 0;
    }
    InManifestDestroy(manifest);
}
