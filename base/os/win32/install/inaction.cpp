// The steps of an installation.
#include "base/os/win32/install/inaction.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/install/infolder.h"
#include "base/os/win32/install/ininstall.h"
#include "base/os/win32/osansi.h"
#include "base/os/win32/ospatch.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "platform/win32/shelllink.h"

namespace {

// Carries out installation steps as pairs of Apply and Revert that meet through a shared manifest.
// For disk entries, Apply looks whether the target is there before touching it and records only
// what is new; Revert asks the manifest before deleting. Where nothing was made, a step may empty
// its path or key, which turns a later Revert into a no-op. Registry steps track their changes in
// their own flags instead of manifest entries, and the game shell steps only log.
bool InActionWriteAll(HANDLE file, const void *bytes, u32 size) {
    DWORD written = 0;
    // A size of zero succeeds without a call. A short write counts as failure: 60 of 100 bytes
    // written gives false.
    return !size || (WriteFile(file, bytes, size, &written, nullptr) && written == size);
}

// Deletes the file when the installation made it.
void InActionDeleteOwned(const InManifest *manifest, const char16_t *path) {
    // An emptied path marks a step with nothing to undo, so it is tested first. A file that is
    // already gone is no error, and a failed delete is only logged because the reverting steps
    // return no result.
    if (path[0] && manifest && InManifestOwns(manifest, IN_MANIFEST_FILE, path) &&
        PathIsFile(path) && !OsAnsiDeleteFile(path))
        LogMsg(1, u"Unable to delete %s [%u]", path, GetLastError());
}

// Reads the running program's own file; MEM_FREE the result.
void *InActionReadProgram(u32 *size) {
    char16_t path[PATH_MAX_CHARS];
    PathGetProgramFile(path, arrsize(path));
    HANDLE file = OsAnsiCreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
    // This exit leaves *size as it was, so the caller must go by the returned pointer.
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    DWORD high = 0;
    DWORD bytes = GetFileSize(file, &high);
    void *data = nullptr;
    // GetFileSize returns the low 32 bits and puts the rest in high, so a non-zero high means 4
    // GiB or more. Empty files and sizes from 2 GiB up are refused; the failure value 0xFFFFFFFF
    // falls under the same bound.
    if (!high && bytes && bytes < 0x80000000u) {
        data = MEM_ALLOC(bytes, 0);
        DWORD read = 0;
        // A partial read is dropped whole, so that a truncated program is never handed on for
        // installing.
        if (!ReadFile(file, data, bytes, &read, nullptr) || read != bytes) {
            MEM_FREE(data);
            data = nullptr;
        }
    }
    CloseHandle(file);
    *size = data ? bytes : 0;
    return data;
}

} // namespace

bool InInstallAction::Owns(u32 kind, const char16_t *path) const {
    return m_manifest && InManifestOwns(m_manifest, kind, path);
}

void InInstallAction::Record(u32 kind, const char16_t *path) {
    if (m_manifest)
        InManifestAdd(m_manifest, kind, path);
}

// The caller must find out `existed` before it writes, because afterwards the file is there either
// way. `path` is the step's own member: emptying it here is what keeps Revert from acting after a
// failure. Overwriting a file that was there returns 1 but records nothing, so Revert leaves that
// file in place.
u32 InInstallAction::Written(char16_t *path, bool existed, bool written) {
    if (!written) {
        path[0] = 0;
        return 0;
    }
    if (!existed)
        Record(IN_MANIFEST_FILE, path);
    return 1;
}

void InInstallActionDestroy(InInstallAction *action) {
    // The step leaves its list while its link is still alive. The memory came from MEM_ALLOC with
    // placement new, so the destructor is called by hand and the block goes back through MEM_FREE;
    // a plain delete would not match.
    action->m_link.Unlink();
    action->~InInstallAction();
    MEM_FREE(action);
}

// --- Files ---------------------------------------------------------------------

InInstallFileAction::InInstallFileAction(u32 scope, InManifest *manifest, const char16_t *path,
                                         const void *bytes, u32 size)
    : InInstallAction(scope, manifest), m_bytes(bytes), m_size(size) {
    StrCopy(m_path, path, arrsize(m_path));
}

u32 InInstallFileAction::Apply() {
    // Has to come before the open: CREATE_ALWAYS makes or truncates the file, and after that old
    // and new look the same.
    bool existed = PathIsFile(m_path);
    HANDLE file = OsAnsiCreateFile(m_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        m_path[0] = 0;
        return 0;
    }
    // Recorded as soon as the file exists, before its bytes are written, so that Revert can also
    // remove a new file whose writing failed halfway.
    if (!existed)
        Record(IN_MANIFEST_FILE, m_path);
    bool written = InActionWriteAll(file, m_bytes, m_size);
    CloseHandle(file);
    return written ? 1 : 0;
}

void InInstallFileAction::Revert() {
    // The program file too: a running program's file can be unlinked here;
    // the program goes on running from the unlinked file until it ends.
    InActionDeleteOwned(m_manifest, m_path);
}

u32 InInstallProgramFileAction::Apply() {
    bool existed = PathIsFile(m_path);
    void *own = nullptr;
    const void *bytes = m_bytes;
    u32 size = m_size;
    if (!bytes) {
        // Sets size along with the buffer. If reading fails, bytes stays null, OsPatch is not
        // called and the step takes the failure path below.
        own = InActionReadProgram(&size);
        bytes = own;
    }
    // OsPatch writes beside the name and renames over it (mode 0755), so a
    // running program there is replaced, not overwritten.
    u32 written = bytes ? OsPatch(m_path, bytes, size, 0) : 0;
    // Only the buffer read here is freed; m_bytes belongs to whoever made the step.
    if (own)
        MEM_FREE(own);
    if (!written) {
        LogMsg(2, u"Unable to install %s", m_path);
        // What a failed write left where nothing was is this run's to remove.
        if (!existed && PathIsFile(m_path))
            Record(IN_MANIFEST_FILE, m_path);
        else
            m_path[0] = 0;
        return 0;
    }
    if (!existed)
        Record(IN_MANIFEST_FILE, m_path);
    return 1;
}


// --- Links -----------------------------------------------------------------------

InInstallShortcutAction::InInstallShortcutAction(u32 scope, InManifest *manifest,
                                                 const char16_t *path, const char16_t *name,
                                                 const char16_t *target,
                                                 const char16_t *arguments)
    : InInstallAction(scope, manifest) {
    StrCopy(m_path, path, arrsize(m_path));
    StrCopy(m_name, name, arrsize(m_name));
    StrCopy(m_target, target, arrsize(m_target));
    // Null is accepted for the arguments alone and is stored as an empty string.
    StrCopy(m_arguments, arguments ? arguments : u"", arrsize(m_arguments));
}

u32 InInstallShortcutAction::Apply() {
    bool existed = PathIsFile(m_path);
    // Desktop environments watch their folders: IN_SCOPE_NOTIFY needs no call.
    return Written(m_path, existed,
                   ShellLinkWrite(m_path, m_name, m_target, m_arguments) == S_OK);
}

void InInstallShortcutAction::Revert() {
    InActionDeleteOwned(m_manifest, m_path);
}

InInstallUrlAction::InInstallUrlAction(u32 scope, InManifest *manifest, const char16_t *path,
                                       const char16_t *name, const char *url)
    : InInstallAction(scope, manifest) {
    StrCopy(m_path, path, arrsize(m_path));
    StrCopy(m_name, name, arrsize(m_name));
    StrCopy(m_url, url, arrsize(m_url));
}

u32 InInstallUrlAction::Apply() {
    bool existed = PathIsFile(m_path);
    return Written(m_path, existed, ShellUrlWrite(m_path, m_name, m_url) == S_OK);
}

void InInstallUrlAction::Revert() {
    InActionDeleteOwned(m_manifest, m_path);
}

// --- Folders -------------------------------------------------------------------------

InInstallFolderAction::InInstallFolderAction(u32 scope, InManifest *manifest,
                                             const char16_t *path, bool keep)
    : InInstallAction(scope, manifest), m_keep(keep) {
    // Without a trailing separator, as the levels are recorded.
    StrCopy(m_path, path, arrsize(m_path));
    u32 length = StrLen(m_path);
    // Stops at one character, so that a lone "/" survives as the root.
    while (length > 1 && (m_path[length - 1] == u'\\' || m_path[length - 1] == u'/'))
        m_path[--length] = 0;
}

u32 InInstallFolderAction::Apply() {
    // Counted before the creation, since afterwards no level would be missing. If only C:\Games
    // exists and the path is C:\Games\App\Data, this gives 2.
    u32 missing = InFolderMissingLevels(m_path);
    bool created = PathCreateDirectory(m_path, PATH_CREATE_ALL) == PATH_CREATE_OK;
    // Also the levels a failed creation left behind.
    char16_t level[PATH_MAX_CHARS];
    StrCopy(level, m_path, arrsize(level));
    // Goes from the deepest level upwards for just the levels that were missing. In the example
    // above it records Data, then App, and stops before C:\Games, which therefore stays unowned.
    for (u32 index = 0; index < missing; ++index) {
        if (InFolderExists(level))
            Record(IN_MANIFEST_FOLDER, level);
        if (!InFolderCutLevel(level))
            break;
    }
    return created ? 1 : 0;
}

void InInstallFolderAction::Revert() {
    if (m_keep)
        return;
    char16_t level[PATH_MAX_CHARS];
    StrCopy(level, m_path, arrsize(level));
    // The order of the tests matters: a level is removed only when owned, and the path moves to
    // the parent only after the removal worked. RemoveDirectory fails on a folder with content, so
    // the climb ends at the first level that is in use, not owned, or without a parent.
    while (Owns(IN_MANIFEST_FOLDER, level) && OsAnsiRemoveDirectory(level) &&
           InFolderCutLevel(level)) {
    }
}

InInstallCleanAction::InInstallCleanAction(u32 scope, InManifest *manifest, const char16_t *path)
    : InInstallAction(scope, manifest) {
    StrCopy(m_path, path, arrsize(m_path));
}

u32 InInstallCleanAction::Apply() {
    // Nothing is written here; the name is claimed in advance. The attribute test finds anything
    // under that name, a folder included, so the claim is made only when the name is free.
    if (OsAnsiGetFileAttributes(m_path) == INVALID_FILE_ATTRIBUTES)
        Record(IN_MANIFEST_FILE, m_path);
    return 1;
}

void InInstallCleanAction::Revert() {
    InActionDeleteOwned(m_manifest, m_path);
}

// --- Registry --------------------------------------------------------------------------

InInstallRegValueAction::InInstallRegValueAction(u32 scope, InManifest *manifest, HKEY root,
                                                 const char16_t *key, const char16_t *valueName)
    : InInstallAction(scope, manifest), m_root(root) {
    // A trailing separator names the same key.
    StrCopy(m_key, key, arrsize(m_key));
    u32 length = StrLen(m_key);
    // This may shorten the key to nothing, unlike the folder path above; Revert then does nothing.
    while (length && m_key[length - 1] == u'\\')
        m_key[--length] = 0;
    StrCopy(m_valueName, valueName ? valueName : u"", arrsize(m_valueName));
    m_data[0] = 0;
}

InInstallRegValueAction::InInstallRegValueAction(u32 scope, InManifest *manifest, HKEY root,
                                                 const char16_t *key, const char16_t *valueName,
                                                 const char16_t *data)
    : InInstallRegValueAction(scope, manifest, root, key, valueName) {
    // Null data becomes an empty string, so a named value is still written, just without text.
    StrCopy(m_data, data ? data : u"", arrsize(m_data));
}

// Apply opens the key and keeps the flags; a derived step overrides only this part to write
// another type of value.
bool InInstallRegValueAction::SetValue(HKEY key) {
    return RegSetValueExW(key, m_valueName, 0, REG_SZ, (const BYTE *)m_data, StrBytes(m_data)) ==
           ERROR_SUCCESS;
}

u32 InInstallRegValueAction::Apply() {
    if (m_root == HKEY_LOCAL_MACHINE && !InInstallHasMachineRights()) {
        // Without the key name Revert returns at once, so a step refused here does not delete a
        // key it never touched.
        m_key[0] = 0;
        return 0;
    }
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(m_root, m_key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, &disposition) != ERROR_SUCCESS) {
        m_key[0] = 0;
        return 0;
    }
    // Once set, the flag stays set: a second Apply finds the key already there, and must not
    // forget that the first one created it.
    m_keyCreated = m_keyCreated || disposition == REG_CREATED_NEW_KEY;
    bool ok = true;
    // An empty value name means a step for the key alone, so the key's default value is not
    // written.
    if (m_valueName[0]) {
        ok = SetValue(key);
        m_valueSet = m_valueSet || ok;
    }
    RegCloseKey(key);
    // When only the value fails, the step fails but m_key and m_keyCreated remain, so Revert can
    // still remove the new key.
    return ok ? 1 : 0;
}

void InInstallRegValueAction::Revert() {
    if (!m_key[0])
        return;
    // The flag is set only by Apply, so a run that merely uninstalls skips this part, and the
    // values go together with the key below. While installing, a value set in an older key is
    // deleted and the key stays.
    if (m_valueSet) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(m_root, m_key, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, m_valueName);
            RegCloseKey(key);
        }
    }
    // Only uninstalling removes a key that this run did not make.
    if (m_keyCreated || !m_manifest || m_manifest->uninstalling)
        RegDeleteKeyW(m_root, m_key);
}

InInstallRegDwordAction::InInstallRegDwordAction(u32 scope, InManifest *manifest, HKEY root,
                                                 const char16_t *key, const char16_t *valueName,
                                                 u32 data)
    : InInstallRegValueAction(scope, manifest, root, key, valueName), m_dword(data) {}

// Passes the four bytes of m_dword; the text buffer m_data stays empty in this kind of step.
bool InInstallRegDwordAction::SetValue(HKEY key) {
    return RegSetValueExW(key, m_valueName, 0, REG_DWORD, (const BYTE *)&m_dword,
                          sizeof(m_dword)) == ERROR_SUCCESS;
}

// --- Shell registration ------------------------------------------------------------------

InInstallGameExplorerAction::InInstallGameExplorerAction(u32 scope, const char *what,
                                                         const char16_t *guidText,
                                                         const char16_t *programPath)
    : InInstallAction(scope, nullptr), m_what(what) {
    // The text behind m_what is not copied and must outlive the step, as both methods log it. The
    // 40 characters of m_guid hold a GUID in braces, 38 characters, with its terminator.
    StrCopy(m_guid, guidText, arrsize(m_guid));
    StrCopy(m_programPath, programPath, arrsize(m_programPath));
}

u32 InInstallGameExplorerAction::Apply() {
    LogMsg(0, "%s registration of %S %S skipped: not available on this system", m_what, m_guid,
           m_programPath);
    // Reports success so that the skipped registration does not count as a failed step.
    return 1;
}

void InInstallGameExplorerAction::Revert() {
    LogMsg(0, "%s removal of %S skipped: not available on this system", m_what, m_guid);
}
