// Stand-in of the download front end's progress tracking.
#include "vx/download/dltrack_standin.h"

namespace {

// Answers progress queries from a status that a test sets, and counts the tracking, cancel and
// manifest calls without acting on them. The two structs here are the only state, and the reset
// puts both back to their starting values, with -1 files left.
DownloadStandinStatus s_status = {0, 0, 0, 0, 0, -1};
DownloadStandinCalls s_calls;

} // namespace

u32 DownloadIsActive() {
    return s_status.active;
}

void DownloadGetBytes(u32 *bytes) {
    *bytes = s_status.bytes;
}

void DownloadGetStatus(u32 *word, u32 *percent, u32 *phase, u32 *bytes, u32 *rate, i32 *filesLeft) {
    *percent = s_status.percent;
    *phase = s_status.phase;
    *bytes = s_status.bytes;
    *rate = s_status.rate;
    *filesLeft = s_status.filesLeft;
    // Percent is scaled to 4096 and then lands in the top seven bits of the word: 50 gives 2048,
    // and 2048 * 819200 is 0x64000000, which is 50 << 25.
    const u32 position = s_status.percent * 4096 / 100;
    *word = (s_status.phase << 22) + ((position * 819200u) & 0xFE000000u) + s_status.bytes + s_status.rate +
            (u32)s_status.filesLeft;
}

void DownloadTrackStart(u32 waiting, u32 loadingScreen) {
    (void)waiting;
    s_calls.tracking = 1;
    s_calls.loadingScreen = loadingScreen;
    ++s_calls.starts;
}

void DownloadTrackEnd() {
    s_calls.tracking = 0;
    s_calls.loadingScreen = 0;
    ++s_calls.ends;
}

void DownloadCancelAll() {
    ++s_calls.cancels;
}

void DownloadRequestManifests() {
    ++s_calls.manifests;
}

void DownloadStandinSetStatus(const DownloadStandinStatus &status) {
    s_status = status;
}

DownloadStandinCalls DownloadStandinGetCalls() {
    return s_calls;
}

void DownloadStandinResetTracking() {
    s_calls = {};
    s_status = {0, 0, 0, 0, 0, -1};
}
