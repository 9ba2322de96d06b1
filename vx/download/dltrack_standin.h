// Stand-in of the download front end's progress tracking until the front end
// is built: the loading screen and the download status widget read the
// status a test gives, and their tracking and cancel calls are counted. The
// status word is made as the front end makes it, so that it changes
// whenever percent, phase, bytes, rate or files left change.
#pragma once

#include "base/rtl/types.h"

// Phases of the status.
enum : u32 {
    DOWNLOAD_PHASE_CONNECTING = 0,
    DOWNLOAD_PHASE_DOWNLOADING = 2,
    DOWNLOAD_PHASE_STORING = 3,
    DOWNLOAD_PHASE_DONE = 4,
    DOWNLOAD_PHASE_FAILED = 5,
};

// Whether downloads are requested.
u32 DownloadIsActive();
// Bytes received since tracking started.
void DownloadGetBytes(u32 *bytes);
void DownloadGetStatus(u32 *word, u32 *percent, u32 *phase, u32 *bytes, u32 *rate, i32 *filesLeft);
void DownloadTrackStart(u32 waiting, u32 loadingScreen);
void DownloadTrackEnd();
void DownloadCancelAll();
void DownloadRequestManifests();

// --- Tests only ----------------------------------------------------------------
struct DownloadStandinStatus {
    u32 active;
    u32 percent;
    u32 phase;
    u32 bytes;
    u32 rate;
    i32 filesLeft;
};
void DownloadStandinSetStatus(const DownloadStandinStatus &status);
// Tracking: 1 while started (and its loading-screen flag), the number of
// starts, ends, cancels and manifest requests.
struct DownloadStandinCalls {
    u32 tracking;
    u32 loadingScreen;
    u32 starts;
    u32 ends;
    u32 cancels;
    u32 manifests;
};
DownloadStandinCalls DownloadStandinGetCalls();
void DownloadStandinResetTracking();
