// The data archive's opening at start-up and its install from discs, with
// their native windows: the repair progress while the archive is checked,
// the install window, and the error window of fatal start-up problems. The
// archive is "Vx.dat" in the program's folder; the file client works on its
// file interface.
#pragma once

#include "base/rtl/types.h"

class CArchiveIo;

// Attempts at opening the archive, and the pause after a failed one.
constexpr u32 DOWNLOAD_ARCHIVE_OPEN_ATTEMPTS = 10;
constexpr u32 DOWNLOAD_ARCHIVE_RETRY_MS = 500;
// The install window is repainted at most this often.
constexpr u32 DOWNLOAD_INSTALL_PAINT_MS = 500;

// The start-up step: a pending self-update, the single-instance check, then
// the archive. 1 to go on; 0 to stop (with the message shown).
u32 DownloadArchiveStartup();
// Adds a reference; with `open`, opens the archive when it is not open.
// 1 on success.
u32 DownloadArchiveOpen(u32 open);
// Drops a reference; the last one commits and releases the archive.
void DownloadArchiveClose();
// Drops every reference (program end).
void DownloadArchiveShutdown();
// Commit after every change (1), or commit what is pending and leave it
// off (0).
void DownloadArchiveSetAutoCommit(u32 on);
CArchiveIo *DownloadArchiveGetInterface();
// The archive's path: the product prefix with ".dat" in the program's folder.
void DownloadArchiveGetPath(char16_t *path, u32 chars);
// Copies the archive from the registered disc set: 1 when done or when no
// disc source is registered, 0 when cancelled.
u32 DownloadArchiveInstallFromDisc();
// Shows the error window with the text until OK is pressed (the text also
// goes to the log; without a display nobody could answer the window, so it
// is not waited for).
void DownloadShowError(const char *text);
// The install-choice dialog's result; 3 when the message loop ended first.
u32 DownloadRunInstallChoice(const char16_t *installedPath, u32 uninstall, u32 flags);
// The disc install's percent after `done` of `total` bytes of the copy of
// one disc whose archive holds discBytes of the set's setBytes, with
// sectionStart bytes on the discs before it; capped at 100.
u32 DownloadArchiveDiscPercent(u64 done, u64 total, u64 discBytes, u64 setBytes, u64 sectionStart);
// Whether a window that waits for an answer can get one: false without a
// display, where nobody sees it.
bool DownloadWindowCanAsk();

// --- Tests only ----------------------------------------------------------------
// The install-choice result to use instead of the dialog ((u32)-1: none).
void DownloadTestSetInstallChoice(u32 choice);
// Positions the repair window's progress bar took, in order.
u32 DownloadTestRepairSteps();
