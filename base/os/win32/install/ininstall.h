// Installation and uninstallation of the client, where its installation and
// the user's data live, and whether it may install machine-wide.
//
// On this platform an installation follows the XDG conventions:
// - the program goes into an install folder (the set-up program proposes
//   the product folder in <prefix>/lib, see infolder.h and
//   platform/win32/shelllink.h), with mode 0755 and owned by the installing
//   user, never writable by others;
// - the registration is kept as registry values (the registry stand-in:
//   "Path", "Src", the uninstall entry);
// - shortcuts and web links are desktop entries ("<name>.desktop") in the
//   applications menu folders and on the desktop;
// - Game Explorer and Media Center registration do not exist here: their
//   steps succeed and log that they were skipped;
// - "administrator" means that the install prefix is writable; machine-wide
//   steps fail without it, and the walk falls back to per-user steps. The
//   program never restarts itself elevated.
// Everything an installation makes on disk is listed in its manifest
// (inmanifest.h), and uninstalling removes exactly that: no file that was
// there before (a user's own "*.log" in the program folder, say) is touched.
// The running program's file is simply unlinked; no helper script is left
// running.
#pragma once

#include "base/os/win32/install/inaction.h"
#include "base/os/win32/install/instring.h"
#include "base/rtl/types.h"
#include "platform/win32/ole.h"
#include "platform/win32/user32.h"

constexpr char16_t IN_REGISTRY_ROOT[] = u"Software\\Tollmere\\";
constexpr char16_t IN_UNINSTALL_KEY[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// Desktop entries stand where Windows has ".lnk" and ".url" files.
constexpr char16_t IN_LINK_EXT[] = u".desktop";

// Where a registry value was found: IN_SCOPE_USER (HKEY_CURRENT_USER),
// IN_SCOPE_MACHINE (HKEY_LOCAL_MACHINE), or 0.

// Run once at start-up before any other install operation: keeps the
// fifteen texts (InStrSetAll) and the Game Explorer GUID and names the
// registry folder "Software\Tollmere\<product>".
void InInstallInit(const char *const strings[INSTR_COUNT], const GUID &gameExplorerGuid);

// Installs the program at programPath: the image (signed, see ospatch.h),
// or without one the running program's own file, then the registration,
// menu entries and links. When every step needed was applied, starts the
// installed program (OsPatchLaunchImage) and returns 1; else 0, with what
// this run made undone.
u32 InInstallRun(const void *image, u32 imageBytes, const char16_t *programPath, bool imageSwitch);
// The same without starting anything: 1 when installed.
u32 InInstallApply(const void *image, u32 imageBytes, const char16_t *programPath);
// Reverts the registered installation and tells the user; nothing when none
// is registered.
void InInstallUninstall();

// 1 when the program may install machine-wide (the install prefix is
// writable); else shows the error message and returns 0.
u32 InInstallHasAdminRights();
// Whether machine-wide steps may be applied: the install prefix, or its
// nearest existing parent, takes a file. No message.
bool InInstallHasMachineRights();
// At program end: would restart the program elevated. There is no
// self-elevation on this platform, so it does nothing.
void InInstallRunElevated();

// The registered program path ("Path", HKCU first), made full; 0 and an
// empty destination when there is none.
u32 InInstallGetPath(u32 chars, char16_t *dest);
// The registered disc path ("CD").
void InInstallGetCdPath(char16_t *dest, u32 chars);
// Marks the chapter installed ("Chapter <n>" = "1") where "Path" is
// registered.
void InInstallSetChapter(int chapter);
void InInstallSetTerritory(u32 territory);
// The "Territory" value, HKCU first; -1 when neither root has it.
int InInstallGetTerritory();
// The user's data folder: the program folder before Windows Vista, else the
// product folder in Documents.
void InInstallGetUserDataPath(char16_t *userDataPath, u32 chars);
// 1 with the folder's path, else 0.
u32 InInstallGetSpecialFolder(int csidl, u32 chars, char16_t *dest);

// Reads the string value of the registry folder, HKCU first; returns where
// it was found (IN_SCOPE_USER or IN_SCOPE_MACHINE), 0 with dest empty.
u32 InInstallReadValue(const char16_t *valueName, u32 chars, char16_t *dest);

// --- The step list ---------------------------------------------------------------

// Appends the steps of an installation of programPath whose image goes to
// imagePath, in order.
void InInstallBuildActions(InInstallList *list, InManifest *manifest, const char16_t *programPath,
                           const char16_t *imagePath, const void *image, u32 imageBytes);
// Applies the steps in order under the scope mask (machine-wide steps
// first; when the first of them fails, per-user steps only, and the other
// way round). On failure reverts the failed step and every later step the
// mask does not skip, then the steps applied before it, the last first.
// True when the walk reached the end.
bool InInstallApplyActions(InInstallList *list);
// Reverts, in order, every step from `from` on that the mask does not skip.
void InInstallRevertActions(InInstallList *list, InInstallAction *from, u32 mask);
void InInstallDestroyActions(InInstallList *list);
// Whether the walk with this mask skips the step.
bool InInstallSkips(u32 mask, const InInstallAction *action);
