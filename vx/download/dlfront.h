// The download front end: what the rest of the client calls to get data
// files. Each request becomes a file-client task with a priority and
// options; while the game runs, consecutive requests with equal options are
// batched into one task. Cancelable requests are remembered so that they
// can be cancelled, or held back and sent again around a suspension.
// Callbacks run when everything requested is downloaded or stored. The
// front end also sets the file client's working mode for each phase of the
// game and turns its counters into a smooth progress position, a transfer
// rate and a phase for the loading screen and the download status widget.
//
// All calls run on the client's event context (the interactive one); the
// file client's own locks protect its state.
#pragma once

#include "base/rtl/types.h"
#include "vx/download/dlclient.h"

// Request flags of DownloadRequestFiles.
enum : u32 {
    DOWNLOAD_FLAG_CANCELABLE = 0x1,
    DOWNLOAD_FLAG_TRACK = 0x2,
    DOWNLOAD_FLAG_NO_DEPENDENCIES = 0x4,
    DOWNLOAD_FLAG_LOW_PRIORITY = 0x8,  // needs a cancelable flag
    DOWNLOAD_FLAG_HIGH_PRIORITY = 0x10,
    DOWNLOAD_FLAG_ALL_FILES = 0x20,
    DOWNLOAD_FLAG_CANCELABLE_EXTRA = 0x10000,
};

// Progress phases of DownloadGetStatus.
enum : u32 {
    DOWNLOAD_PHASE_CONNECTING = 0,
    DOWNLOAD_PHASE_DOWNLOADING = 2,
    DOWNLOAD_PHASE_STORING = 3,
    DOWNLOAD_PHASE_DONE = 4,
    DOWNLOAD_PHASE_FAILED = 5,
};

// The full progress position.
constexpr u32 DOWNLOAD_POSITION_FULL = 4096;
// Pending archive changes are committed this often while tracking.
constexpr u32 DOWNLOAD_COMMIT_MS = 5000;

typedef u32 (*DownloadCallback)();

// Starts the file client and runs the download splash; 1 to go on.
u32 DownloadStart(u32 splash, u32 imageSwitch, u32 installSwitch, u32 reserved, u32 nameFlags);
void DownloadCloseSplash();
// Closes the splash, stops the file client and releases the archive.
void DownloadShutdown();
void DownloadEnable(u32 enable);
u32 DownloadIsEnabled();
// Whether requested files are still being downloaded.
u32 DownloadIsActive();
// The file-client sequence of a non-cancelable request sent at once, else 0.
u32 DownloadRequestFiles(u32 count, const u32 *baseIds, u32 flags);
void DownloadCancelAll();
void DownloadSetSuspended(u32 suspended);
// Mode 0 start-up, 1 pregame, 2 store and character creation, 3 loading
// screen, 4 in the game.
void DownloadSetMode(u32 mode);
void DownloadRequestManifests();
void DownloadRequestManifestNow();
// Runs the callback once everything requested (files still held in the
// batch included) is downloaded, or stored with `whenStored`; at once, with
// its result, when nothing is requested.
u32 DownloadCallWhenDone(DownloadCallback callback, u32 whenStored);
void DownloadRemoveCallback(DownloadCallback callback);
// Every frame: flushes the batch and runs the file client's frame work.
void DownloadUpdate();
u32 DownloadStoreStep();
void DownloadTrackStart(u32 waiting, u32 loadingScreen);
void DownloadTrackEnd();
u32 ITrackIsLoadingScreenActive();
void DownloadGetBytes(u32 *bytes);
// The status word changes whenever percent, phase, bytes, rate or files
// left change; files left is (u32)-1 while unknown.
void DownloadGetStatus(u32 *word, u32 *percent, u32 *phase, u32 *bytes, u32 *rate, u32 *filesLeft);

// The estimator's progress position (0..4096), as the last status left it.
u32 DownloadGetPosition();
// The status word from its parts.
u32 DownloadStatusWord(u32 phase, u32 position, u32 bytes, u32 rate, u32 filesLeft);

// --- Tests only ----------------------------------------------------------------
// With a result set (not (u32)-1), DownloadStart only records its arguments
// and returns it, without the file client or the splash: for the start-up
// tests of the client, which are not about downloads.
void DownloadTestSetStartResult(u32 result);
// With a progress set, the front end reads it in place of the file client's
// state and counters (null: the file client's again): for the estimator,
// rate and phase tests, which step through counters no download could give
// in that order.
void DownloadTestSetProgress(EFileCliState state, const FileCliProgress *progress);
// Arguments of the last DownloadStart: splash, image, install, reserved, name flags.
void DownloadTestGetStartArgs(u32 args[5]);
