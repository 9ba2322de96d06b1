// The install-folder choice and the default install folder.
#include "base/os/win32/install/infolder.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/install/ininstall.h"
#include "base/os/win32/install/instring.h"
#include "base/os/win32/osansi.h"
#include "base/os/win32/ospath.h"
#include "base/os/win32/osreg.h"
#include "base/os/win32/osstr.h"
#include "base/os/win32/oswindow.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "platform/win32/shelllink.h"

namespace {

// Picks a default install folder and tests whether a folder can be used by really creating it,
// writing a probe file and measuring the free space. InFolderPrepare does the creating and probing
// for both InFolderValidate and InFolderTryBase, and reports how many levels it made so that they
// can be removed again. The level helpers walk a path from its deepest part upwards. The only
// shared state is this override, where zero selects the built-in space limits; it must be set
// before validating to have an effect.
u32 s_requiredMbOverride;

bool InFolderIsSeparator(char16_t ch) {
    return ch == u'\\' || ch == u'/';
}

HWND InFolderOwner(HWND owner) {
    return owner ? owner : OsWindowGetCurrent();
}

} // namespace

// A file already there under the probe's name makes the next numbered name
// be tried.
u32 InFolderProbeWrite(const char16_t *folder) {
    // Attempt 0 uses the plain probe name and attempts 1 to 99 numbered ones, such as _temp$7.dat.
    // Only a name clash leads to another attempt; any other error ends the search.
    for (u32 attempt = 0; attempt < 100; ++attempt) {
        char16_t name[PATH_MAX_NAME];
        if (attempt)
            StrPrintf(name, arrsize(name), u"_temp$%u.dat", attempt);
        else
            StrCopy(name, INFOLDER_PROBE_NAME, arrsize(name));
        char16_t probe[PATH_MAX_CHARS];
        PathCombine(probe, folder, name, arrsize(probe));
        // CREATE_NEW fails on an existing file instead of opening it, so the delete below can only
        // hit the file made here.
        HANDLE file = OsAnsiCreateFile(probe, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            // The handle was opened without sharing, so it must be closed before the file can be
            // deleted.
            CloseHandle(file);
            OsAnsiDeleteFile(probe);
            return 0;
        }
        u32 error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return error ? error : ERROR_ACCESS_DENIED;
    }
    return ERROR_FILE_EXISTS;
}

namespace {

// The product folder in `base`, made usable and removed again; true with it
// in dest.
bool InFolderTryBase(const char16_t *base, u32 chars, char16_t *dest) {
    char16_t path[PATH_MAX_CHARS];
    PathCombine(path, base, IInStrGetLocalizedGameName(), arrsize(path));
    char16_t normalised[PATH_MAX_CHARS];
    u32 created = 0;
    if (InFolderPrepare(arrsize(path), path, normalised, &created))
        return false;
    InFolderRemoveLevels(normalised, created);
    // InFolderPrepare has replaced path with its normalised form by now. When a base fails, dest
    // stays untouched and the caller can try the next one.
    StrCopy(dest, path, chars);
    return true;
}

} // namespace

// A junction or symbolic link to a folder does not count as a folder here, whereas
// InFolderMissingLevels takes it as present.
bool InFolderExists(const char16_t *path) {
    DWORD attributes = OsAnsiGetFileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Cuts the last component in place: "C:\Games\App\" becomes "C:\Games". On false the path is
// unchanged, which is how the loops over levels know that they have reached the top.
bool InFolderCutLevel(char16_t *path) {
    u32 length = StrLen(path);
    while (length > 1 && InFolderIsSeparator(path[length - 1]))
        --length;
    u32 start = length;
    while (start && !InFolderIsSeparator(path[start - 1]))
        --start;
    // No separator before the last component: a root or a bare name.
    if (!start || start == length)
        return false;
    u32 cut = start - 1;
    while (cut && InFolderIsSeparator(path[cut - 1]))
        --cut;
    // Keeps one character when the cut falls at the very start, so "/usr" becomes "/" and not an
    // empty path.
    path[cut ? cut : 1] = 0;
    return true;
}

u32 InFolderMissingLevels(const char16_t *path) {
    char16_t level[PATH_MAX_CHARS];
    StrCopy(level, path, arrsize(level));
    u32 missing = 0;
    // Anything at a level (a file, a link) counts as there: only what is
    // missing was made by the caller.
    while (level[0] && OsAnsiGetFileAttributes(level) == INVALID_FILE_ATTRIBUTES) {
        ++missing;
        if (!InFolderCutLevel(level))
            break;
    }
    return missing;
}

// The path and count must belong together, with the count taken before the folders were made. It
// stops at the first level that cannot be removed, since the parents above it are then not empty
// either.
void InFolderRemoveLevels(const char16_t *path, u32 levels) {
    char16_t level[PATH_MAX_CHARS];
    StrCopy(level, path, arrsize(level));
    for (u32 index = 0; index < levels; ++index) {
        if (!OsAnsiRemoveDirectory(level) || !InFolderCutLevel(level))
            return;
    }
}

// Returns 0 or a Win32 error. `normalised` must hold PATH_MAX_CHARS, and `created` may be null.
u32 InFolderPrepare(u32 chars, char16_t *path, char16_t *normalised, u32 *created) {
    if (created)
        *created = 0;
    normalised[0] = 0;
    if (!path[0])
        return ERROR_PATH_NOT_FOUND;
    if (!PathFromString(normalised, path, PATH_MAX_CHARS)) {
        u32 error = GetLastError();
        return error ? error : ERROR_INVALID_NAME;
    }
    // Must precede the creation, after which the new levels could not be told from the old ones.
    u32 missing = InFolderMissingLevels(normalised);
    u32 error = PathCreateDirectory(normalised, PATH_CREATE_ALL | PATH_CREATE_WIN32_ERROR);
    if (error)
        return error;
    // Set before the probe, so a caller can still remove the new levels when the folder turns out
    // not to be writable.
    if (created)
        *created = missing;
    error = InFolderProbeWrite(normalised);
    if (error)
        return error;
    StrCopy(path, normalised, chars);
    return 0;
}

bool InFolderValidate(HWND owner, u32 chars, char16_t *path) {
    char message[1024];
    // An empty message stands for success all the way to the end of the function.
    message[0] = 0;
    char16_t normalised[PATH_MAX_CHARS];
    u32 created = 0;
    u32 error = InFolderPrepare(chars, path, normalised, &created);
    if (error) {
        char16_t text[256];
        OsFormatError(error, arrsize(text), text);
        StrPrintf(
            message, arrsize(message), "%s %S (%u)",
            InStrGet(error == ERROR_PATH_NOT_FOUND ? INSTR_INVALID_FOLDER : INSTR_CREATE_FAILED),
            text, error);
    } else {
        u32 required = s_requiredMbOverride ? s_requiredMbOverride
                       : OsIsWin9x()        ? INFOLDER_REQUIRED_MB_WIN9X
                                            : INFOLDER_REQUIRED_MB;
        // Measured while the folder still exists. The division rounds down, so a disk one byte
        // short of the requirement is refused.
        u64 free = OsAnsiGetDiskFreeSpace(normalised) / INFOLDER_MB;
        if (free < required)
            StrPrintf(message, arrsize(message), InStrGet(INSTR_DISK_SPACE), required, (u32)free);
    }
    // Runs after success and failure alike, because validating is only a test. It is skipped when
    // no path was given, as there is nothing to walk.
    if (normalised[0])
        InFolderRemoveLevels(normalised, created);
    if (!message[0])
        return true;
    MessageBoxA(InFolderOwner(owner), message, InStrGet(INSTR_INVALID_FOLDER), MB_OK);
    return false;
}

bool InFolderChoose(u32 chars, char16_t *path) {
    if (!path[0])
        InFolderGetDefault(chars, path);
    return InFolderValidate(nullptr, chars, path);
}

void InFolderGetDefault(u32 chars, char16_t *directory) {
    ASSERT(chars);
    ASSERT(directory);
    ASSERT(*IInStrGetLocalizedGameName());
    char16_t path[PATH_MAX_CHARS];
    if (InInstallGetPath(arrsize(path), path)) {
        PathGetDirectory(directory, path, chars);
        return;
    }
    PathGetProgramFile(path, arrsize(path));
    char16_t stem[PATH_MAX_NAME];
    PathStripExtension(stem, PathGetFileName(path), arrsize(stem));
    // Both comparisons are non-zero when the program has neither setup name; it then counts as
    // lying in its install folder already.
    if (StrCmpI(stem, u"VxSetup") && StrCmpI(stem, u"VxSetupFull")) {
        PathGetProgramDir(directory, chars);
        return;
    }
    static const u32 s_bases[] = {CSIDL_PROGRAM_FILES, CSIDL_PERSONAL};
    for (u32 base : s_bases) {
        char16_t folder[PATH_MAX_CHARS];
        if (InInstallGetSpecialFolder(base, arrsize(folder), folder) &&
            InFolderTryBase(folder, chars, directory))
            return;
    }
    HKEY key = OsRegOpenKey(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion",
                            KEY_READ);
    char16_t folder[PATH_MAX_CHARS];
    OsRegGetString(key, u"ProgramFilesDir", arrsize(folder), folder);
    OsRegCloseKey(key);
    if (folder[0] && InFolderTryBase(folder, chars, directory))
        return;
    // The last resort is returned without a probe, so it may still fail in the validation that
    // InFolderChoose runs next.
    PathCombine(directory, u"C:\\", IInStrGetLocalizedGameName(), chars);
}

void InFolderSetRequiredMb(u32 mb) {
    s_requiredMbOverride = mb;
}
