// Choosing the install folder, and the folder proposed by default.
//
// There is no shell folder browser on this platform, so the choice is not
// a dialog: the folder comes from a switch or setting of the caller (or the
// default folder when none was given) and is checked as the dialog would
// check it: the folder must be creatable, a file must be writable in it and
// its disk must have the free space the installation needs; otherwise a
// message box says why and the choice fails.
#pragma once

#include "base/rtl/types.h"
#include "platform/win32/user32.h"

// Free space an installation needs, in MB of 1000000 bytes.
constexpr u32 INFOLDER_REQUIRED_MB = 3600;
constexpr u32 INFOLDER_REQUIRED_MB_WIN9X = 2000;
constexpr u32 INFOLDER_MB = 1000000;
// The probe file written into a folder to prove that it takes files.
constexpr char16_t INFOLDER_PROBE_NAME[] = u"_temp$.dat";

// Checks the chosen folder in `path` (the default folder when it is empty)
// with InFolderValidate; true with the normalised folder in path (chars
// characters), false when it was refused.
bool InFolderChoose(u32 chars, char16_t *path);
// The folder proposed for a new installation: the registered installation's
// folder; the program's own folder unless it is the set-up program; else
// the product folder in the first usable of the programs folder, Documents
// and the system's "ProgramFilesDir"; else "C:\" with the product folder.
void InFolderGetDefault(u32 chars, char16_t *directory);
// True with the normalised folder in path when it is usable; otherwise tells
// why in a message box (owner: `owner`, else the current plain window) and
// returns false. Folders made for the check are removed again.
bool InFolderValidate(HWND owner, u32 chars, char16_t *path);

// Makes the folder usable: the full path into `normalised` (PATH_MAX_CHARS
// characters), the folder created with every missing parent, a probe file
// written and deleted; then copied to path. 0, or the system error code
// (ERROR_PATH_NOT_FOUND for an empty path). `created` (may be null) receives
// how many levels of the folder did not exist before, which the caller
// removes again with InFolderRemoveLevels when it only probed.
u32 InFolderPrepare(u32 chars, char16_t *path, char16_t *normalised, u32 *created);

// Writes and deletes a probe file in the folder: 0, or the system error. A
// file already there under the probe's name is never touched.
u32 InFolderProbeWrite(const char16_t *folder);

// --- Folder levels -------------------------------------------------------------

bool InFolderExists(const char16_t *path);
// Cuts the last component (and a trailing separator) off the path; false
// when none is left to cut.
bool InFolderCutLevel(char16_t *path);
// How many levels of the full path, counted from its end, do not exist.
u32 InFolderMissingLevels(const char16_t *path);
// Removes the folder and then its parents, `levels` folders in all, each
// only when empty; stops at the first that stays.
void InFolderRemoveLevels(const char16_t *path, u32 levels);

// --- Test controls ---------------------------------------------------------------

// Overrides the free space required (0: the installation's own figure), so
// that tests need not depend on the disk they run on.
void InFolderSetRequiredMb(u32 mb);
