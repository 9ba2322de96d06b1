// Stand-in of the download front end until the file client is built: the
// content download does nothing (there is no splash window and nothing to
// fetch), but the start-up step that opens the data archive is the real
// one, because without it no data can be read: it hands over to a pending
// self-update, checks that no other instance runs and opens "Vx.dat" beside
// the program. Its messages (another copy running, an archive that cannot
// be opened) go to the log, which the program writes to standard error,
// until the native download windows exist. Each call is noted in the call
// trace (base/rtl/calltrace.h); shutting down without a start is accepted.
#pragma once

#include "base/rtl/types.h"
#include "vx/download/dlclient_standin.h"

// Attempts at opening the archive, and the pause after a failed one.
constexpr u32 DOWNLOAD_ARCHIVE_OPEN_ATTEMPTS = 10;
constexpr u32 DOWNLOAD_ARCHIVE_RETRY_MS = 500;

void DownloadEnable(u32 enable);
// 1 (the stand-in has no splash to fail), unless a test set another result.
u32 DownloadStart(u32 splash, u32 imageSwitch, u32 installSwitch, u32 reserved, u32 nameFlags);
void DownloadCloseSplash();
// Releases the archive when it is open.
void DownloadShutdown();
// 1 to go on; 0 when a patched program was started, another instance runs
// or the archive cannot be opened (with the message).
u32 DownloadArchiveStartup();
// The data archive's path: the product prefix with ".dat" in the program's
// folder.
void DownloadArchiveGetPath(char16_t *path, u32 chars);
// Shows a start-up error (narrow text).
void DownloadShowError(const char *text);
// The install-choice dialog: without the native windows its message loop
// ends before a choice, 3, unless a test set another result.
u32 DownloadRunInstallChoice(const char16_t *installedPath, u32 uninstall, u32 flags);

// --- Tests only ----------------------------------------------------------------
void DownloadStandinSetStartResult(u32 result);
void DownloadStandinSetInstallChoice(u32 choice);
// Arguments of the last DownloadStart: splash, image, install, reserved, name flags.
void DownloadStandinGetStartArgs(u32 args[5]);
