// The download splash that runs while the client starts, before any 3-D
// window exists: it checks the program against the file server's (and
// fetches and hands a newer signed program image to the self-update),
// installs the archive from discs when asked, and downloads the first data
// files, showing the work in a download window. Also the install-choice
// dialog of the installation check.
#pragma once

#include "base/rtl/types.h"
#include "vx/download/dlclient.h"

// 1 when the first data files are complete and image is 0; 0 in every other
// case (the window was closed, the servers failed, or a new program image
// was handed over).
u32 DownloadRunSplash(u32 showUpdate, u32 image, u32 install, u32 reserved);
// Deletes the splash window if there is one.
void DownloadSplashDestroy();
// Hands the downloaded program image (archive file fileId) to the
// self-update: 1 when it was taken. An image without a valid signature is
// refused (0) and the program goes on.
u32 DownloadApplyImage(u32 fileId, u32 reserved);
// The install-choice dialog: runs until an option is chosen; 0 run from the
// current location (or patch), 1 reinstall, 2 uninstall, 3 when the message
// loop ended first.
u32 DownloadInstallChoice(const char16_t *installedPath, u32 uninstall, u32 cafeSetup);

// The texts of the progress splash: the status text of a phase, and the
// files-left text ("" for (u32)-1).
void DownloadSplashStatusText(u32 phase, u32 bytes, u32 rate, char *text, u32 chars);
void DownloadSplashFilesText(u32 filesLeft, char *text, u32 chars);
// The connecting animation's bar position (0..4096) after `ms` ms.
u32 DownloadSplashAnimationPosition(u32 ms);

// --- Tests only ----------------------------------------------------------------
// The splash window's handle and screen state, null / (u32)-1 without one.
void *DownloadSplashTestGetWindow();
u32 DownloadSplashTestGetScreen();
// The text of the splash control with the id, or null.
const char *DownloadSplashTestGetText(u32 id);
// The data word of the splash control with the id.
u32 DownloadSplashTestGetData(u32 id);
