// Installation and uninstallation.
#include "base/os/win32/install/ininstall.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/install/infolder.h"
#include "base/os/win32/osansi.h"
#include "base/os/win32/ospatch.h"
#include "base/os/win32/osreg.h"
#include "base/os/win32/osstr.h"
#include "base/os/win32/oswindow.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "platform/win32/shelllink.h"

namespace {

// Empty until InInstallInit fills it, and that emptiness is what InInstallCheckInit takes for "not
// initialised". Once set it is the key, relative to HKLM or HKCU, under which the functions here
// read and write the product's values.
char16_t s_registryFolder[PATH_MAX_CHARS];
GUID s_gameExplorerGuid;

// Shell folders that receive the program's links.
struct InShortcutFolder {
    int csidl;
    // IN_SCOPE_ bits. The MACHINE or USER bit decides which walk takes the entry's steps, and
    // OPTIONAL lets a failed step be passed over.
    u32 scope;
    // IN_SHORTCUT_ bits; 0 puts a single program link straight into the folder.
    u32 flags;
};
enum : u32 {
    IN_SHORTCUT_WEB_LINKS = 0x1, // add the web-site and support links
    IN_SHORTCUT_SUBFOLDER = 0x2, // in a folder named after the product
    IN_SHORTCUT_MENU = IN_SHORTCUT_WEB_LINKS | IN_SHORTCUT_SUBFOLDER,
};
// The machine and user entries of each kind of folder come in pairs, and the walk applies one of
// the two and skips the other. All entries are optional: by the time the walk reaches them the
// registry steps have fixed the scope, so a link that cannot be made does not undo the
// installation.
const InShortcutFolder s_shortcutFolders[] = {
    {CSIDL_COMMON_PROGRAMS, IN_SCOPE_MACHINE | IN_SCOPE_OPTIONAL, IN_SHORTCUT_MENU},
    {CSIDL_PROGRAMS, IN_SCOPE_USER | IN_SCOPE_OPTIONAL, IN_SHORTCUT_MENU},
    {CSIDL_COMMON_DESKTOPDIRECTORY, IN_SCOPE_MACHINE | IN_SCOPE_OPTIONAL | IN_SCOPE_NOTIFY, 0},
    {CSIDL_DESKTOPDIRECTORY, IN_SCOPE_USER | IN_SCOPE_OPTIONAL | IN_SCOPE_NOTIFY, 0},
};
// No user twins here: both entries carry the machine scope although they name the plain folders,
// so a walk that has fallen back to per-user steps makes no links on these systems.
const InShortcutFolder s_shortcutFolders9x[] = {
    {CSIDL_PROGRAMS, IN_SCOPE_MACHINE | IN_SCOPE_OPTIONAL, IN_SHORTCUT_MENU},
    {CSIDL_DESKTOPDIRECTORY, IN_SCOPE_MACHINE | IN_SCOPE_OPTIONAL | IN_SCOPE_NOTIFY, 0},
};

// Guards the functions that use s_registryFolder. With the name still empty they would open or
// write the root key itself instead of the product's.
void InInstallCheckInit() {
    if (!s_registryFolder[0])
        AssertFail("s_registryFolder[0]", __FILE__, __LINE__);
}

bool InInstallIsBeforeVista() {
    // The low byte of GetVersion is the major version, and Vista is 6.0. Windows XP (5.1) gives 5
    // and true, Windows 7 (6.1) gives 6 and false.
    return (GetVersion() & 0xFF) < 6;
}

// The GUID as its 38-character braced text.
void InInstallGuidText(const GUID &guid, char16_t dest[40]) {
    // 32 digits, 4 hyphens and 2 braces make 38 characters, so 40 leaves room for the terminator.
    StrPrintf(dest, 40, u"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1,
              guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
              guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
}

// A registry step under HKLM (machine-wide) and the same under HKCU.
void InInstallAddRegPair(InInstallList *list, InManifest *manifest, const char16_t *key,
                         const char16_t *valueName, const char16_t *data) {
    // The order within the pair matters. While no scope is chosen the HKLM step is tried first; if
    // it applies, the walk skips the HKCU twin, and if it fails, the twin is the step that must
    // succeed.
    InInstallActionAdd<InInstallRegValueAction>(list, (u32)IN_SCOPE_MACHINE, manifest,
                                                HKEY_LOCAL_MACHINE, key, valueName, data);
    InInstallActionAdd<InInstallRegValueAction>(list, (u32)IN_SCOPE_USER, manifest,
                                                HKEY_CURRENT_USER, key, valueName, data);
}

// Game Explorer and Media Center: logged no-ops here.
void InInstallAddGameExplorer(InInstallList *list, const char16_t *programPath) {
    char16_t guid[40];
    InInstallGuidText(s_gameExplorerGuid, guid);
    static const u32 s_scopes[] = {IN_SCOPE_MACHINE | IN_SCOPE_OPTIONAL | IN_SCOPE_NOTIFY,
                                   IN_SCOPE_USER | IN_SCOPE_OPTIONAL | IN_SCOPE_NOTIFY};
    for (u32 scope : s_scopes)
        InInstallActionAdd<InInstallGameExplorerAction>(list, scope, "Game Explorer", guid,
                                                        programPath);
    // This step has no user twin, so a per-user installation goes without it.
    if (GetSystemMetrics(SM_MEDIACENTER))
        InInstallActionAdd<InInstallGameExplorerAction>(
            list, (u32)(IN_SCOPE_MACHINE | IN_SCOPE_OPTIONAL), "Media Center", guid, programPath);
}

void InInstallAddShortcuts(InInstallList *list, InManifest *manifest, const char16_t *programPath,
                           const InShortcutFolder &entry) {
    // A product folder in a menu folder is made with the menu folder when
    // that is missing; links straight into a folder need the folder there.
    int csidl = entry.csidl;
    if (entry.flags & IN_SHORTCUT_SUBFOLDER)
        csidl |= CSIDL_FLAG_DONT_VERIFY;
    char16_t folder[PATH_MAX_CHARS];
    // A folder the system cannot name adds no steps at all. That is not an error: the list is just
    // shorter.
    if (!InInstallGetSpecialFolder(csidl, arrsize(folder), folder))
        return;
    const char16_t *product = IInStrGetLocalizedGameName();
    if (entry.flags & IN_SHORTCUT_SUBFOLDER)
        PathCombine(folder, folder, product, arrsize(folder));
    // Goes into the list before the links, as the steps are applied in list order and the links
    // are written into this folder.
    InInstallActionAdd<InInstallFolderAction>(list, entry.scope, manifest, (const char16_t *)folder,
                                              true);
    char16_t link[PATH_MAX_CHARS];
    StrPrintf(link, arrsize(link), u"%s\\%s%s", folder, product, IN_LINK_EXT);
    InInstallActionAdd<InInstallShortcutAction>(list, entry.scope, manifest, (const char16_t *)link,
                                                product, programPath, (const char16_t *)nullptr);
    if (!(entry.flags & IN_SHORTCUT_WEB_LINKS))
        return;
    // Each row pairs the text that names the link with the text holding its address. The name is
    // fetched as wide text because it also becomes the file name of the link.
    static const u32 s_webLinks[][2] = {{INSTR_WEB_SITE, INSTR_WEB_SITE_URL},
                                        {INSTR_SUPPORT_SITE, INSTR_SUPPORT_SITE_URL}};
    for (const u32 *web : s_webLinks) {
        char16_t name[PATH_MAX_NAME];
        InStrGetWide(web[0], arrsize(name), name);
        StrPrintf(link, arrsize(link), u"%s\\%s%s", folder, name, IN_LINK_EXT);
        InInstallActionAdd<InInstallUrlAction>(list, entry.scope, manifest,
                                               (const char16_t *)link, (const char16_t *)name,
                                               InStrGet(web[1]));
    }
}

// Applies the list for programPath; the image path into imagePath.
u32 InInstallApplyTo(const void *image, u32 imageBytes, const char16_t *programPath,
                     char16_t imagePath[PATH_MAX_CHARS]) {
    // The checks up to the path of the program come before anything is written, so a return from
    // one of them has nothing to undo. With imageBytes 0 there is no image to verify, and the
    // running program's own file is what gets installed.
    InInstallCheckInit();
    // Code that did not come signed is never installed.
    if (imageBytes && !OsPatchVerifyImage(image, imageBytes))
        return 0;
    char16_t program[PATH_MAX_CHARS];
    if (!PathFromString(program, programPath, arrsize(program)))
        return 0;
    char16_t self[PATH_MAX_CHARS];
    PathGetProgramFile(self, arrsize(self));
    // StrCmpI is nonzero when the paths differ, so an installation elsewhere writes the image
    // straight to the program's path. When the target is the running program itself, the image
    // goes beside it under the image extension, and the running file is not the one written.
    if (StrCmpI(program, self))
        StrCopy(imagePath, program, PATH_MAX_CHARS);
    else
        PathSetExtension(imagePath, program, OSPATCH_IMAGE_EXT, PATH_MAX_CHARS);

    InManifest manifest{};
    // Loaded before the steps run, so that entries of an earlier installation are kept in the
    // saved file, and InManifestOwns can tell them from what this run adds.
    InManifestLoad(&manifest, program);
    InInstallList list;
    InInstallBuildActions(&list, &manifest, program, imagePath, imageBytes ? image : nullptr,
                          imageBytes);
    bool installed = InInstallApplyActions(&list);
    // The manifest is saved last, when the steps have had their chance to add entries. If that
    // fails, the installation is taken back like a failed step.
    if (installed && !InManifestSave(&manifest)) {
        // Without its manifest the installation could not be removed again.
        for (InInstallAction *action = list.Tail(); action; action = list.Prev(action)) {
            // Steps that were skipped, or that failed but were optional, have m_applied unset and
            // are left alone.
            if (action->m_applied)
                action->Revert();
        }
        installed = false;
    }
    // The steps were given a pointer to the manifest, so they are destroyed before it.
    InInstallDestroyActions(&list);
    InManifestDestroy(&manifest);
    return installed ? 1 : 0;
}

// Whether "Path" is registered under the root.
bool InInstallIsRegisteredIn(HKEY root) {
    // The key is not tested after opening. The result rests on OsRegGetString leaving path
    // terminated, and empty when there is nothing to read.
    HKEY key = OsRegOpenKey(root, s_registryFolder, KEY_READ);
    char16_t path[PATH_MAX_CHARS];
    OsRegGetString(key, u"Path", arrsize(path), path);
    OsRegCloseKey(key);
    return path[0] != 0;
}

} // namespace

void InInstallInit(const char *const strings[INSTR_COUNT], const GUID &gameExplorerGuid) {
    // A second call would find the folder name already set and assert.
    ASSERT(!s_registryFolder[0]);
    InStrSetAll(strings);
    s_gameExplorerGuid = gameExplorerGuid;
    // From here on InInstallCheckInit passes, so this has to run before any of the functions that
    // call it.
    StrPrintf(s_registryFolder, arrsize(s_registryFolder), u"%s%s", IN_REGISTRY_ROOT,
              ProductGetName());
}

// --- The step list ---------------------------------------------------------------

void InInstallBuildActions(InInstallList *list, InManifest *manifest, const char16_t *programPath,
                           const char16_t *imagePath, const void *image, u32 imageBytes) {
    // Only lists the steps; nothing is applied here. Installing and uninstalling both build their
    // list with this function, so a step added here is also reverted by InInstallUninstall, and
    // its Revert must cope with a run in which it was never applied.
    InInstallCheckInit();
    char16_t folder[PATH_MAX_CHARS];
    PathGetDirectory(folder, programPath, arrsize(folder));
    // Scope 0 belongs to neither walk: no mask skips these steps, and when one of them fails the
    // whole installation is undone. The folder comes first because the program file is written
    // into it.
    InInstallActionAdd<InInstallFolderAction>(list, 0u, manifest, (const char16_t *)folder, false);
    InInstallActionAdd<InInstallProgramFileAction>(list, 0u, manifest, imagePath, image,
                                                   imageBytes);

    char16_t self[PATH_MAX_CHARS];
    PathGetProgramFile(self, arrsize(self));
    // The first steps with a scope, so they settle where everything after them goes. If the HKLM
    // step fails, the mask becomes IN_SCOPE_USER, the HKCU step is tried next, and the later
    // machine steps are skipped.
    InInstallAddRegPair(list, manifest, IN_REGISTRY_ROOT, nullptr, nullptr);
    InInstallAddRegPair(list, manifest, s_registryFolder, u"Path", programPath);
    InInstallAddRegPair(list, manifest, s_registryFolder, u"Src", self);

    // Installing from an image leaves these steps out. InInstallUninstall passes no image, so its
    // list has them.
    if (!imageBytes)
        InInstallAddGameExplorer(list, programPath);

    if (OsIsWin9x()) {
        for (const InShortcutFolder &entry : s_shortcutFolders9x)
            InInstallAddShortcuts(list, manifest, programPath, entry);
    } else {
        for (const InShortcutFolder &entry : s_shortcutFolders)
            InInstallAddShortcuts(list, manifest, programPath, entry);
    }

    char16_t key[PATH_MAX_CHARS];
    StrPrintf(key, arrsize(key), u"%s%s", IN_UNINSTALL_KEY, ProductGetName());
    // Two quotes and " -uninstall" add 13 characters to the path, which the 16 spare ones hold.
    // The quotes keep a path with spaces together as one argument.
    char16_t command[PATH_MAX_CHARS + 16];
    StrPrintf(command, arrsize(command), u"\"%s\" -uninstall", programPath);
    InInstallAddRegPair(list, manifest, key, nullptr, nullptr);
    InInstallAddRegPair(list, manifest, key, u"DisplayName", IInStrGetLocalizedGameName());
    InInstallAddRegPair(list, manifest, key, u"UninstallString", command);

    // The data archive and the update image the program makes beside itself.
    // Log files are not claimed: a "*.log" in the program folder may be
    // anybody's, and the program's own go to the user's data folder.
    static const char16_t *const s_programFiles[] = {u".dat", OSPATCH_IMAGE_EXT};
    for (const char16_t *ext : s_programFiles) {
        char16_t path[PATH_MAX_CHARS];
        PathSetExtension(path, programPath, ext, arrsize(path));
        InInstallActionAdd<InInstallCleanAction>(list, 0u, manifest, (const char16_t *)path);
    }
}

// The mask names the scope already chosen, and a step is skipped when it belongs to the opposite
// one. With mask IN_SCOPE_MACHINE a step of IN_SCOPE_USER | IN_SCOPE_OPTIONAL is skipped. A mask
// of 0 skips nothing, and a step without a scope bit is not skipped by any mask.
bool InInstallSkips(u32 mask, const InInstallAction *action) {
    return ((mask & IN_SCOPE_MACHINE) && (action->m_scope & IN_SCOPE_USER)) ||
           ((mask & IN_SCOPE_USER) && (action->m_scope & IN_SCOPE_MACHINE));
}

bool InInstallApplyActions(InInstallList *list) {
    // 0 means that no scope is chosen yet. The first scoped step to succeed chooses its own, the
    // first to fail chooses the other, and steps of scope 0 leave the mask as it is.
    u32 mask = 0;
    for (InInstallAction *action = list->Head(); action; action = list->Next(action)) {
        if (InInstallSkips(mask, action))
            continue;
        if (action->Apply()) {
            action->m_applied = true;
            mask |= action->m_scope & IN_SCOPE_WHERE;
            continue;
        }
        u32 where = action->m_scope & IN_SCOPE_WHERE;
        // A failure is final for a step without a scope, or once the scope is chosen: an optional
        // step is then passed over, and any other ends the installation. While the scope is still
        // open, a failed scoped step only switches the walk to the other scope, whether it is
        // optional or not.
        if (!where || (mask & IN_SCOPE_WHERE)) {
            if (action->m_scope & IN_SCOPE_OPTIONAL)
                continue;
            // Starts at the failed step itself, which may have done part of its work. The loop
            // after it covers just the steps before, so no step is reverted twice.
            InInstallRevertActions(list, action, mask);
            // Then what this run applied, the last first.
            for (InInstallAction *done = list->Prev(action); done; done = list->Prev(done)) {
                if (done->m_applied)
                    done->Revert();
            }
            return false;
        }
        // The first scope that fails gives way to the other.
        mask |= (where & IN_SCOPE_MACHINE) ? IN_SCOPE_USER : IN_SCOPE_MACHINE;
    }
    return true;
}

// Does not look at m_applied: when uninstalling, the list is freshly built and no step in it has
// been applied by this run. The mask alone decides.
void InInstallRevertActions(InInstallList *list, InInstallAction *from, u32 mask) {
    for (InInstallAction *action = from; action; action = list->Next(action)) {
        if (!InInstallSkips(mask, action))
            action->Revert();
    }
}

void InInstallDestroyActions(InInstallList *list) {
    // Takes the head anew each time, so it ends only because InInstallActionDestroy takes the step
    // off the list.
    while (InInstallAction *action = list->Head())
        InInstallActionDestroy(action);
}

// --- Installing and uninstalling -------------------------------------------------

u32 InInstallApply(const void *image, u32 imageBytes, const char16_t *programPath) {
    char16_t imagePath[PATH_MAX_CHARS];
    // Nothing is started here, so the image path is of no further use.
    return InInstallApplyTo(image, imageBytes, programPath, imagePath);
}

u32 InInstallRun(const void *image, u32 imageBytes, const char16_t *programPath,
                 bool imageSwitch) {
    char16_t imagePath[PATH_MAX_CHARS];
    if (!InInstallApplyTo(image, imageBytes, programPath, imagePath))
        return 0;
    // Starts the file that was really written: the program, or the image beside it when the
    // running program was the target.
    return OsPatchLaunchImage(image, imageBytes, imagePath, imageSwitch) ? 1 : 0;
}

void InInstallUninstall() {
    InInstallCheckInit();
    char16_t registered[PATH_MAX_CHARS];
    // The scope in which the path was found is also the mask for the revert below. Found under
    // HKCU, it makes the revert skip the machine steps.
    u32 scope = InInstallReadValue(u"Path", arrsize(registered), registered);
    char16_t program[PATH_MAX_CHARS];
    if (!scope || !PathFromString(program, registered, arrsize(program)))
        return;
    InManifest manifest{};
    InManifestLoad(&manifest, program);
    // Without this InManifestOwns would answer false for every entry just loaded, as those count
    // as made by an earlier run.
    manifest.uninstalling = true;
    InInstallList list;
    // The program's path stands for the image path too, and there is no image: the list is only
    // reverted.
    InInstallBuildActions(&list, &manifest, program, program, nullptr, 0);
    InInstallRevertActions(&list, list.Head(), scope);
    InInstallDestroyActions(&list);
    // Takes what the reverted steps left of the listed files and folders, and frees the entries,
    // so no InManifestDestroy follows. The steps are destroyed first because they were given a
    // pointer to this manifest.
    InManifestRemoveAll(&manifest);
    // Then the maker's folder, which the reverted steps could not take while
    // the product's key was in it; one holding another product's key stays.
    static const HKEY s_roots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
    char16_t maker[PATH_MAX_CHARS];
    StrCopy(maker, IN_REGISTRY_ROOT, arrsize(maker));
    // Drops the trailing backslash: "Software\Tollmere\" becomes "Software\Tollmere", the key's
    // own name.
    maker[StrLen(maker) - 1] = 0;
    // Both roots are handled, whatever scope the installation had. In each the product's key goes
    // before its parent.
    for (HKEY root : s_roots) {
        OsRegDeleteKey(root, s_registryFolder);
        OsRegDeleteKey(root, maker);
    }
    MessageBoxA(OsWindowGetCurrent(), InStrGet(INSTR_UNINSTALLED), InStrGet(INSTR_PRODUCT),
                MB_OK);
}

// --- Rights --------------------------------------------------------------------------

bool InInstallHasMachineRights() {
    // CSIDL_FLAG_DONT_VERIFY asks for the path even when the folder does not exist yet; the loop
    // below then climbs to a folder that does.
    char16_t folder[PATH_MAX_CHARS];
    if (!InInstallGetSpecialFolder(CSIDL_PROGRAM_FILES | CSIDL_FLAG_DONT_VERIFY, arrsize(folder),
                                   folder))
        return false;
    // One cut for each missing level leaves the nearest existing parent. For C:\A\B\C with only
    // C:\A present, 2 levels are missing and two cuts give C:\A. Nothing is created on the way, so
    // no folders have to be removed afterwards.
    for (u32 missing = InFolderMissingLevels(folder); missing; --missing) {
        if (!InFolderCutLevel(folder))
            return false;
    }
    // InFolderProbeWrite returns 0 on success, hence the negation.
    return InFolderExists(folder) && !InFolderProbeWrite(folder);
}

u32 InInstallHasAdminRights() {
    if (InInstallHasMachineRights())
        return 1;
    LogMsg(1, "The install prefix is not writable: machine-wide installation is not possible");
    MessageBoxA(OsWindowGetCurrent(), InStrGet(INSTR_CREATE_FAILED), InStrGet(INSTR_PRODUCT),
                MB_OK | MB_ICONERROR);
    return 0;
}

void InInstallRunElevated() {
    // Nothing is ever arranged: the program does not restart itself with
    // other rights on this platform.
}

// --- Registered values -----------------------------------------------------------------

u32 InInstallReadValue(const char16_t *valueName, u32 chars, char16_t *dest) {
    InInstallCheckInit();
    // The user's value wins over the machine's when both exist.
    static const struct {
        HKEY root;
        u32 scope;
    } s_roots[] = {{HKEY_CURRENT_USER, IN_SCOPE_USER}, {HKEY_LOCAL_MACHINE, IN_SCOPE_MACHINE}};
    for (const auto &root : s_roots) {
        HKEY key = OsRegOpenKey(root.root, s_registryFolder, KEY_READ);
        OsRegGetString(key, valueName, chars, dest);
        OsRegCloseKey(key);
        // Text in dest is the only sign of a hit, so a value that exists but is empty counts as
        // missing and the search goes on in HKLM.
        if (dest[0])
            return root.scope;
    }
    return 0;
}

u32 InInstallGetPath(u32 chars, char16_t *dest) {
    if (!InInstallReadValue(u"Path", chars, dest))
        return 0;
    // Converts in place, with dest as both source and target. A path that cannot be made full
    // gives 0 as well.
    return PathFromString(dest, dest, chars) ? 1 : 0;
}

void InInstallGetCdPath(char16_t *dest, u32 chars) {
    InInstallReadValue(u"CD", chars, dest);
}

void InInstallSetChapter(int chapter) {
    InInstallCheckInit();
    char16_t name[64];
    // Chapter 2 gives the value name "Chapter 2".
    StrPrintf(name, arrsize(name), u"%s %d", u"Chapter", chapter);
    // Each root is tested by itself, so a product registered in both gets the value in both, and
    // one registered in neither gets none. The step is a temporary applied on the spot, outside
    // any list: no mask or rollback takes part, and a failed write goes unreported.
    if (InInstallIsRegisteredIn(HKEY_LOCAL_MACHINE))
        InInstallRegValueAction(IN_SCOPE_MACHINE, nullptr, HKEY_LOCAL_MACHINE, s_registryFolder,
                                name, u"1")
            .Apply();
    if (InInstallIsRegisteredIn(HKEY_CURRENT_USER))
        InInstallRegValueAction(IN_SCOPE_USER, nullptr, HKEY_CURRENT_USER, s_registryFolder, name,
                                u"1")
            .Apply();
}

void InInstallSetTerritory(u32 territory) {
    InInstallCheckInit();
    // Written to every root where the product is registered, so that InInstallGetTerritory, which
    // asks HKCU first, does not find an older value there.
    if (InInstallIsRegisteredIn(HKEY_LOCAL_MACHINE))
        InInstallRegDwordAction(IN_SCOPE_MACHINE, nullptr, HKEY_LOCAL_MACHINE, s_registryFolder,
                                u"Territory", territory)
            .Apply();
    if (InInstallIsRegisteredIn(HKEY_CURRENT_USER))
        InInstallRegDwordAction(IN_SCOPE_USER, nullptr, HKEY_CURRENT_USER, s_registryFolder,
                                u"Territory", territory)
            .Apply();
}

int InInstallGetTerritory() {
    InInstallCheckInit();
    static const HKEY s_roots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
    for (HKEY root : s_roots) {
        HKEY key = OsRegOpenKey(root, s_registryFolder, KEY_READ);
        u32 territory = 0;
        // The return value tells whether the number exists, so a stored 0 is a real answer and
        // ends the search.
        bool found = OsRegGetDword(key, u"Territory", &territory);
        OsRegCloseKey(key);
        if (found)
            return (int)territory;
    }
    return -1;
}

// --- Folders -----------------------------------------------------------------------------

void InInstallGetUserDataPath(char16_t *userDataPath, u32 chars) {
    ASSERT(userDataPath);
    ASSERT(chars);
    if (InInstallIsBeforeVista()) {
        PathGetProgramDir(userDataPath, chars);
        return;
    }
    char16_t documents[PATH_MAX_CHARS];
    // Without a Documents folder the caller gets an empty path and no other sign of the failure.
    if (!GetPersonalDir(documents, arrsize(documents))) {
        userDataPath[0] = 0;
        return;
    }
    PathCombine(userDataPath, documents, IInStrGetLocalizedGameName(), chars);
}

u32 InInstallGetSpecialFolder(int csidl, u32 chars, char16_t *dest) {
    // SHGetFolderPathW takes no length and expects room for MAX_PATH characters. The caller's
    // buffer may be smaller, so the result goes through this one.
    char16_t folder[MAX_PATH];
    // Only S_OK counts: S_FALSE, which reports a known folder that does not exist, is a failure
    // here.
    if (SHGetFolderPathW(nullptr, csidl, nullptr, 0, folder) != S_OK || !folder[0]) {
        // A buffer of no characters has no room even for the terminator.
        if (chars)
            dest[0] = 0;
        return 0;
    }
    StrCopy(dest, folder, chars);
    return 1;
}
