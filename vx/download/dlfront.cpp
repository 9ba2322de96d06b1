// The download front end (see dlfront.h).
#include "vx/download/dlfront.h"

#include "base/os/win32/exe/exetime.h"
#include "base/rtl/array.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/list.h"
#include "base/rtl/prop.h"
#include "vx/const/const.h"
#include "vx/download/dlarchive.h"
#include "vx/download/dlsplash.h"

namespace {

// Turns lists of base ids into file client tasks, gathering them into a batch in some modes, and
// turns the file client's counters into a progress position, a rate and a status word. Requests go
// through DownloadRequestFiles to Send and SendNow; cancelable ones are also kept as nodes, so
// that they can be canceled, or held during a suspension and sent again. DownloadTrackStart takes
// the baseline that later status calls measure from. Those calls also flush the batch, let the
// file client work and run the completion callbacks. The state is shared without a lock, so calls
// must not overlap.
constexpr u32 ESTIMATE_BYTES_PER_FILE = 15360;
// Up to this many downloaded files, the measured average size is mixed with
// ESTIMATE_BYTES_PER_FILE.
constexpr u32 ESTIMATE_BLEND_FILES = 32;
constexpr u32 ESTIMATE_NEXT_FILE_BYTES = 131072;
// Files stored faster than one per 10 ms are treated as skipped in the estimate.
constexpr u32 ESTIMATE_SKIP_MS = 10;
constexpr u32 RATE_RING = 8;
// Marks a node that was not sent because downloads are suspended; it has no task to query or
// cancel.
constexpr u32 SEQUENCE_HELD = (u32)-1;
// Added to the priority value 0, 1 or 2 in the same argument of FileCliRequestFiles.
constexpr u32 FILECLI_FLAG_NO_DEPENDENCIES = 0x20;
constexpr u32 FILECLI_FLAG_ALL_FILES = 0x40;

enum : u32 {
    TRACK_WAITING = 0x1,
    TRACK_LOADING_SCREEN = 0x2,
};

struct RequestNode {
    // The node's own copy, because the request is sent again from it after a suspension, when the
    // caller's array may be gone.
    CArray<u32> baseIds;
    u32 flags;
    CLink link;
    u32 sequence;
};
typedef CListDecl<RequestNode, &RequestNode::link> RequestList;

struct RateEntry {
    u32 bytes;
    u32 time;
};

struct Tracker {
    u32 flags;
    // Counters at the start of tracking. They are subtracted from later readings, so earlier
    // downloads do not count as progress.
    FileCliProgress start;
    u32 lastCommit;
    u32 lastBloatIndex;
    u32 lastTime;
    u32 skipped;
    // Received bytes already turned into position steps; the rest is still to be spent by
    // Estimate.
    u32 consumed;
    u32 position;
    RateEntry ring[RATE_RING];
    // `current` is the newest sample and `next` the slot to overwrite, which is also the oldest
    // one once the ring is full.
    u32 current;
    u32 next;
};

bool s_disabled = true;
// Set when a request really goes to the file client and cleared when all files are downloaded,
// which may be before they are stored.
u32 s_frontRequested;
u32 s_suspended;
u32 s_frontMode;
CArray<u32> s_batch;
u32 s_batchFlags;
RequestList s_cancelable;
RequestList s_cancelableExtra;
CArray<DownloadCallback> s_downloadedCallbacks;
CArray<DownloadCallback> s_storedCallbacks;
Tracker s_track;
u32 s_testStartResult = (u32)-1;
u32 s_startArgs[5];

// Forgets the requests without touching their tasks, whereas ListCancelAll cancels those still
// running.
void ListDeleteAll(RequestList &list) {
    while (RequestNode *node = list.Head()) {
        list.ListUnlink(node);
        delete node;
    }
}

void ListCancelAll(RequestList &list) {
    while (RequestNode *node = list.Head()) {
        if (node->sequence != SEQUENCE_HELD && FileCliGetTaskState(node->sequence) != FILECLI_STATE_COMPLETE)
            FileCliCancelTask(node->sequence);
        list.ListUnlink(node);
        delete node;
    }
}

u32 SendNow(u32 count, const u32 *baseIds, u32 flags) {
    if (!(count && DownloadIsEnabled()))
        AssertFail("count && DownloadIsEnabled()", __FILE__, __LINE__);
    if ((flags & DOWNLOAD_FLAG_LOW_PRIORITY) &&
        !(flags & (DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA)))
        AssertFail("!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || (flags & (DOWNLOAD_FLAG_CANCELABLE | "
                   "DOWNLOAD_FLAG_CANCELABLE_EXTRA))",
                   __FILE__, __LINE__);
    if ((flags & DOWNLOAD_FLAG_LOW_PRIORITY) && ITrackIsLoadingScreenActive())
        AssertFail("!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || !ITrackIsLoadingScreenActive()", __FILE__, __LINE__);
    // Only requests kept in a list may be held, since the node is what DownloadSetSuspended sends
    // later. Others go out even while suspended.
    if (s_suspended && (flags & (DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA)))
        return SEQUENCE_HELD;
    // High priority wins when both priority flags are set.
    u32 priority = (flags & DOWNLOAD_FLAG_HIGH_PRIORITY) ? 2 : (flags & DOWNLOAD_FLAG_LOW_PRIORITY) ? 0 : 1;
    if (flags & DOWNLOAD_FLAG_NO_DEPENDENCIES)
        priority |= FILECLI_FLAG_NO_DEPENDENCIES;
    if (flags & DOWNLOAD_FLAG_ALL_FILES)
        priority |= FILECLI_FLAG_ALL_FILES;
    s_frontRequested = 1;
    return FileCliRequestFiles(baseIds, count, priority);
}

u32 Send(u32 count, const u32 *baseIds, u32 flags) {
    u32 sequence = SendNow(count, baseIds, flags);
    RequestList *list = (flags & DOWNLOAD_FLAG_CANCELABLE_EXTRA) ? &s_cancelableExtra
                        : (flags & DOWNLOAD_FLAG_CANCELABLE)     ? &s_cancelable
                                                                 : nullptr;
    // The first tracked request ends the waiting state, so that Estimate starts to move the
    // position. A held request does so too.
    if (flags & DOWNLOAD_FLAG_TRACK)
        s_track.flags &= ~TRACK_WAITING;
    // The caller gets a sequence only for a request that is not kept in a list; for the others it
    // stays in the node and the result is 0.
    if (!list)
        return sequence;
    RequestNode *node = new RequestNode();
    node->flags = flags;
    node->sequence = sequence;
    ArrayReserve(node->baseIds, count);
    for (u32 i = 0; i < count; ++i)
        ArrayAdd(node->baseIds, baseIds[i]);
    list->ListAddTail(node);
    return 0;
}

void BatchFlush() {
    if (!s_batch.Count())
        return;
    // The ids are moved out and the batch emptied before sending, so that s_batch no longer holds
    // them while Send runs.
    CArray<u32> ids = static_cast<CArray<u32> &&>(s_batch);
    ArrayClear(s_batch);
    Send(ids.Count(), ids.m_data, s_batchFlags);
}

void ManifestsClear() {
    // Flushed first, so that batched requests of the extra kind reach the list and are canceled
    // with it. Left in the batch, they would be sent after the cancel.
    BatchFlush();
    ListCancelAll(s_cancelableExtra);
}

void ManifestRequest(u32 manifest, u32 flags) {
    u32 count = 0;
    const u32 *ids = ConstManifestGet(manifest, &count);
    DownloadRequestFiles(count, ids, flags);
}

// Runs and removes the callbacks, last added first.
void CallbacksRun(CArray<DownloadCallback> &callbacks) {
    while (callbacks.Count()) {
        DownloadCallback callback = callbacks.Top();
        // Removed before the call, so that the callback may itself add or remove callbacks. The
        // loop also runs those added meanwhile.
        ArraySetCount(callbacks, callbacks.Count() - 1);
        callback();
    }
}

void CompletionStep(EFileCliState state, const FileCliProgress &progress) {
    if (progress.downloadIndex != progress.totalFileCount)
        return;
    // Cleared before the callbacks, so that a request made by one of them marks the front end
    // active again.
    s_frontRequested = 0;
    CallbacksRun(s_downloadedCallbacks);
    if (state != FILECLI_STATE_COMPLETE)
        return;
    // During a suspension the nodes are the only record of what to send on resuming, so they must
    // stay.
    if (!s_suspended) {
        ListDeleteAll(s_cancelable);
        ListDeleteAll(s_cancelableExtra);
    }
    CallbacksRun(s_storedCallbacks);
}

// The tests' progress in place of the file client's, while set.
bool s_testProgressSet;
EFileCliState s_testState;
FileCliProgress s_testProgress;

EFileCliState ProgressGet(FileCliProgress *progress) {
    if (s_testProgressSet) {
        *progress = s_testProgress;
        return s_testState;
    }
    return FileCliGetProgress(progress);
}

EFileCliState ProgressRead(FileCliProgress *progress) {
    // The order matters: flushing first lets the counters read below include the files just
    // requested.
    BatchFlush();
    FileCliUpdate();
    return ProgressGet(progress);
}

void Estimate(const FileCliProgress &p, u32 now) {
    const FileCliProgress &s = s_track.start;
    if ((s_track.flags & TRACK_WAITING) || p.waiting)
        return;
    // Full is reached here alone while downloads are enabled, when everything is stored. It then
    // holds until the next DownloadTrackStart, even if more files are requested.
    if (p.bloatIndex == p.totalFileCount || s_track.position == DOWNLOAD_POSITION_FULL) {
        s_track.position = DOWNLOAD_POSITION_FULL;
        return;
    }
    // Files skipped since the baseline are left out, as they brought no bytes and would pull the
    // average down.
    u32 files = (p.downloadIndex - p.skippedCount) - (s.downloadIndex - s.skippedCount);
    u32 bytes = p.totalBytes - s.totalBytes;
    u32 average = ESTIMATE_BYTES_PER_FILE;
    if (files) {
        // The part of the file still arriving is subtracted, so only finished files count.
        average = (bytes - p.fileBytes) / files;
        // With 8 files averaging 31360 bytes, (8 * 16000 + 32 * 15360) / 32 gives 19360. An
        // average below 15360 makes the difference wrap, and the addition wraps it back.
        if (files < ESTIMATE_BLEND_FILES)
            average = (files * (average - ESTIMATE_BYTES_PER_FILE) + ESTIMATE_BLEND_FILES * ESTIMATE_BYTES_PER_FILE) /
                      ESTIMATE_BLEND_FILES;
    }
    u32 downloading = (p.downloadIndex != p.totalFileCount && p.fileCompressed) ? 1 : 0;
    if (!(p.downloadIndex + downloading <= p.totalFileCount))
        AssertFail("progress.downloadIndex + downloadingFile <= progress.totalFileCount", __FILE__, __LINE__);
    u32 notStarted = p.totalFileCount - p.downloadIndex - downloading;
    // With 5 files not started, an average of 20000 and 10000 of 50000 bytes received, this gives
    // 100000 + 131072 + 40000 = 271072.
    u32 remaining =
        notStarted * average + (notStarted ? ESTIMATE_NEXT_FILE_BYTES : 0) + p.fileCompressed - p.fileBytes;

    u32 stored = p.bloatIndex - s_track.lastBloatIndex;
    u32 ticks = (now - s_track.lastTime) / ESTIMATE_SKIP_MS;
    // If 30 files were stored in 100 ms, 10 count as real work and 20 as skipped. A quick run
    // through many files then does not push the target forward.
    if (stored > ticks)
        s_track.skipped += stored - ticks;
    s_track.lastBloatIndex = p.bloatIndex;
    s_track.lastTime = now;

    // n is the files stored at normal pace since the start, m the total they are measured against.
    // With n at 4 and m at 10 the target is about half of DOWNLOAD_POSITION_FULL; the added 1
    // allows for the file in work.
    u32 n = p.bloatIndex - s_track.skipped - s.bloatIndex;
    u32 m = p.totalFileCount - p.bloatIndex + n;
    u32 target = m ? ((n + 1) * DOWNLOAD_POSITION_FULL + m / 2) / m : DOWNLOAD_POSITION_FULL;

    // The last step is left to the test for everything stored. This return also keeps the divisor
    // below from becoming 0.
    if (s_track.position == DOWNLOAD_POSITION_FULL - 1)
        return;
    for (;;) {
        u32 unspent = bytes - s_track.consumed;
        // The bytes not yet spent plus those expected, divided by the steps left, rounded up. With
        // 100 steps left, 5000 unspent and 45000 remaining, a step costs 500 bytes, so the
        // position can rise by 10. A larger remaining estimate makes steps dearer but does not
        // move the position back.
        u32 step = (unspent - s_track.position + remaining + (DOWNLOAD_POSITION_FULL - 2)) /
                   (DOWNLOAD_POSITION_FULL - 1 - s_track.position);
        if (unspent < step || s_track.position >= target)
            break;
        ++s_track.position;
        s_track.consumed += step;
        if (s_track.position == DOWNLOAD_POSITION_FULL - 1)
            break;
    }
}

u32 Rate(u32 bytes, u32 now) {
    Tracker &t = s_track;
    // A sample is stored only when bytes have arrived, so the gaps between samples show the pace
    // of arrival.
    if (bytes > t.ring[t.current].bytes) {
        t.current = t.next;
        t.next = (t.next + 1) % RATE_RING;
        t.ring[t.current] = {bytes, now};
    }
    u32 count = 0;
    u32 byteSum = 0;
    u32 timeSum = 0;
    // Walks from the oldest sample to the newest, adding up the differences between neighbours.
    // Slots still at 0 bytes are unused, so a single sample gives no rate yet.
    for (u32 i = t.next; i != t.current; i = (i + 1) % RATE_RING) {
        const RateEntry &entry = t.ring[i];
        const RateEntry &successor = t.ring[(i + 1) % RATE_RING];
        if (!entry.bytes)
            continue;
        ++count;
        byteSum += successor.bytes - entry.bytes;
        timeSum += successor.time - entry.time;
    }
    if (!count)
        return 0;
    // Lets the rate fall when data stops. Four gaps of 800 ms in all give a limit of 400; after
    // 1000 ms of silence, 600 is added. For 280000 bytes the rate drops from 350000 to 200000
    // bytes per second.
    u32 since = now - t.ring[t.current].time;
    u32 limit = timeSum * 2 / count;
    if (since > limit)
        timeSum += since - limit;
    if (!timeSum)
        return 0;
    // The product is formed in 64 bits because it passes 32 bits from about 4.3 million bytes.
    // Half the divisor is added to round to the nearest value.
    return (u32)(((u64)byteSum * 1000 + timeSum / 2) / timeSum);
}

} // namespace

u32 DownloadStatusWord(u32 phase, u32 position, u32 bytes, u32 rate, u32 filesLeft) {
    // The parts are added modulo 2^32, not packed into separate fields. Phase 1 with the rest 0
    // and filesLeft at (u32)-1 gives 4194304 - 1 = 4194303.
    return phase * (1u << 22) + ((position * 819200u) & 0xFE000000u) + bytes + rate + filesLeft;
}

u32 DownloadStart(u32 splash, u32 imageSwitch, u32 installSwitch, u32 reserved, u32 nameFlags) {
    CallTraceNote("DownloadStart");
    u32 args[5] = {splash, imageSwitch, installSwitch, reserved, nameFlags};
    // Stored before the early returns, so that tests see the arguments even when nothing is
    // started.
    for (u32 i = 0; i < 5; ++i)
        s_startArgs[i] = args[i];
    if (s_disabled)
        return 1;
    if (s_testStartResult != (u32)-1)
        return s_testStartResult;
    if (PropIsDefault())
        AssertFail("!PropIsDefault()", __FILE__, __LINE__);
    if (!PropIsInteractive())
        AssertFail("PropIsInteractive()", __FILE__, __LINE__);
    FileCliInitialize(DownloadArchiveGetInterface(), nameFlags);
    // Sent once the file client is initialized and before the mode is reset to 0, which ends
    // batching.
    BatchFlush();
    s_frontMode = 0;
    FileCliSetMode(1);
    return DownloadRunSplash(splash, imageSwitch, installSwitch, reserved) ? 1 : 0;
}

void DownloadCloseSplash() {
    CallTraceNote("DownloadCloseSplash");
    DownloadSplashDestroy();
}

void DownloadShutdown() {
    CallTraceNote("DownloadShutdown");
    if (!PropIsDefault())
        AssertFail("PropIsDefault()", __FILE__, __LINE__);
    DownloadSplashDestroy();
    FileCliDestroy();
    DownloadArchiveShutdown();
    // The nodes are deleted without canceling, because the file client that ran their tasks is
    // already destroyed.
    ListDeleteAll(s_cancelable);
    ListDeleteAll(s_cancelableExtra);
    ArrayClear(s_batch);
}

void DownloadEnable(u32 enable) {
    CallTraceNote("DownloadEnable");
    s_disabled = !enable;
    if (s_disabled) {
        ListDeleteAll(s_cancelable);
        ListDeleteAll(s_cancelableExtra);
        // A batch held back goes too: a disabled front end sends nothing,
        // and sending it later would break the rule that requests are sent
        // only while enabled.
        ArrayClear(s_batch);
    }
}

u32 DownloadIsEnabled() {
    return !s_disabled;
}

u32 DownloadIsActive() {
    return s_frontRequested;
}

u32 DownloadRequestFiles(u32 count, const u32 *baseIds, u32 flags) {
    if (!count || s_disabled)
        return 0;
    // A batch has a single set of flags, so a request with other flags sends the gathered ids
    // first. Two requests with equal flags followed by a different one give one task for the first
    // two.
    if (s_batch.Count() && (!s_frontMode || flags != s_batchFlags))
        BatchFlush();
    if (s_frontMode) {
        for (u32 i = 0; i < count; ++i)
            ArrayAdd(s_batch, baseIds[i]);
        s_batchFlags = flags;
        return 0;
    }
    return Send(count, baseIds, flags);
}

void DownloadCancelAll() {
    CallTraceNote("DownloadCancelAll");
    BatchFlush();
    ListCancelAll(s_cancelable);
    ListCancelAll(s_cancelableExtra);
}

void DownloadSetSuspended(u32 suspended) {
    // Set before the loop, because SendNow reads it: on resuming it must be 0, or the nodes would
    // be held again.
    s_suspended = suspended;
    RequestList *lists[2] = {&s_cancelable, &s_cancelableExtra};
    for (RequestList *list : lists) {
        RequestNode *node = list->Head();
        while (node) {
            // Taken first, as the node may be deleted below.
            RequestNode *next = list->Next(node);
            if (suspended) {
                if (node->sequence != SEQUENCE_HELD) {
                    if (FileCliGetTaskState(node->sequence) != FILECLI_STATE_COMPLETE) {
                        // The node stays in the list after its task is canceled, so that resuming
                        // can request its files again. A completed one has nothing left to ask for
                        // and is removed.
                        FileCliCancelTask(node->sequence);
                    } else {
                        list->ListUnlink(node);
                        delete node;
                    }
                }
            } else {
                // The node gets a new sequence in place of the held or canceled one. SendNow's
                // conditions apply here as well: the front end must be enabled, and no loading
                // screen may be tracked if the request has low priority.
                node->sequence = SendNow(node->baseIds.Count(), node->baseIds.m_data, node->flags);
            }
            node = next;
        }
    }
}

void DownloadSetMode(u32 mode) {
    // Ids gathered under the old mode are sent before the file client changes its mode.
    BatchFlush();
    u32 fileMode;
    switch (mode) {
    case 0:
    case 3:
        fileMode = 1;
        break;
    case 1:
    case 2:
        fileMode = 0x40000002;
        break;
    case 4:
        fileMode = 0xC0000002;
        break;
    default:
        ASSERT_NO_VALID_CASE(mode);
    }
    // Any mode but 0 makes DownloadRequestFiles gather a batch. That includes mode 3, although it
    // shares its file client mode with 0.
    s_frontMode = mode;
    FileCliSetMode(fileMode);
}

void DownloadRequestManifests() {
    CallTraceNote("DownloadRequestManifests");
    ManifestsClear();
    ManifestRequest(1, DOWNLOAD_FLAG_CANCELABLE_EXTRA);
    // The extra flag is needed here: SendNow refuses a low-priority request that is not
    // cancelable.
    ManifestRequest(2, DOWNLOAD_FLAG_CANCELABLE_EXTRA | DOWNLOAD_FLAG_LOW_PRIORITY);
    // Sent now, not left in the batch: the loading screen asks for the lists
    // just before it starts tracking, and a low-priority request sent while
    // it tracks is refused.
    BatchFlush();
}

void DownloadRequestManifestNow() {
    ManifestsClear();
    // Without flags the request is not kept in a list, so a later ManifestsClear does not cancel
    // it once sent.
    ManifestRequest(1, 0);
}

u32 DownloadCallWhenDone(DownloadCallback callback, u32 whenStored) {
    // Files held in the batch count as requested: a callback for them must
    // wait until they are downloaded, not run before they are sent.
    if (!s_frontRequested && !s_batch.Count())
        return callback();
    CArray<DownloadCallback> &list = whenStored ? s_storedCallbacks : s_downloadedCallbacks;
    for (u32 i = 0; i < list.Count(); ++i) {
        // A callback already waiting in this list is not added twice; the other list is not
        // checked. The 0 returned here means it has not run, whereas an immediate call returns the
        // callback's own result.
        if (list[i] == callback)
            return 0;
    }
    ArrayAdd(list, callback);
    return 0;
}

void DownloadRemoveCallback(DownloadCallback callback) {
    CArray<DownloadCallback> *lists[2] = {&s_downloadedCallbacks, &s_storedCallbacks};
    for (CArray<DownloadCallback> *list : lists) {
        // Going backwards keeps the indexes still to be visited valid. Closing the gap in order
        // preserves the sequence in which CallbacksRun takes the callbacks.
        for (u32 i = list->Count(); i-- > 0;) {
            if ((*list)[i] != callback)
                continue;
            for (u32 j = i + 1; j < list->Count(); ++j)
                (*list)[j - 1] = (*list)[j];
            ArraySetCount(*list, list->Count() - 1);
        }
    }
}

void DownloadUpdate() {
    if (!PropIsInteractive())
        AssertFail("PropIsInteractive()", __FILE__, __LINE__);
    BatchFlush();
    FileCliUpdate();
}

u32 DownloadStoreStep() {
    // Leaves the batch alone, unlike DownloadUpdate.
    return FileCliUpdate();
}

void DownloadTrackStart(u32 waiting, u32 loadingScreen) {
    CallTraceNote("DownloadTrackStart");
    DownloadArchiveSetAutoCommit(0);
    s_track.flags = (waiting ? (u32)TRACK_WAITING : 0u) | (loadingScreen ? (u32)TRACK_LOADING_SCREEN : 0u);
    // Brings the counters up to date before they become the baseline; otherwise work finished
    // earlier would show as progress.
    FileCliUpdate();
    ProgressGet(&s_track.start);
    u32 now = ExeTimeGetMs();
    s_track.lastBloatIndex = s_track.start.bloatIndex;
    s_track.lastTime = now;
    s_track.skipped = 0;
    s_track.consumed = 0;
    s_track.position = 0;
    s_track.lastCommit = now;
    for (RateEntry &entry : s_track.ring)
        entry = {0, 0};
    // With an empty ring the first sample goes into slot 0, and slot 7 with its 0 bytes serves as
    // the value to exceed.
    s_track.current = RATE_RING - 1;
    s_track.next = 0;
}

void DownloadTrackEnd() {
    CallTraceNote("DownloadTrackEnd");
    DownloadArchiveSetAutoCommit(1);
    s_track.flags = 0;
}

u32 ITrackIsLoadingScreenActive() {
    return (s_track.flags & TRACK_LOADING_SCREEN) ? 1 : 0;
}

void DownloadGetBytes(u32 *bytes) {
    FileCliProgress progress;
    EFileCliState state = ProgressRead(&progress);
    *bytes = (state == FILECLI_STATE_CONNECTED || state == FILECLI_STATE_COMPLETE)
                 ? progress.totalBytes - s_track.start.totalBytes
                 : 0;
    // Polling either this or DownloadGetStatus is enough to get the callbacks run.
    CompletionStep(state, progress);
}

void DownloadGetStatus(u32 *word, u32 *percent, u32 *phase, u32 *bytes, u32 *rate, u32 *filesLeft) {
    FileCliProgress progress;
    EFileCliState state = ProgressRead(&progress);
    *bytes = 0;
    *rate = 0;
    *filesLeft = (u32)-1;
    if (s_disabled) {
        bool waiting = (s_track.flags & TRACK_WAITING) != 0;
        *percent = waiting ? 0 : 100;
        // A disabled front end reports 100 percent, or 0 while a tracked request is awaited, so a
        // waiting screen does not finish early.
        s_track.position = waiting ? 0 : DOWNLOAD_POSITION_FULL;
        *word = waiting ? 0 : 100;
        *phase = DOWNLOAD_PHASE_DONE;
        return;
    }
    u32 now = ExeTimeGetMs();
    if (now - s_track.lastCommit >= DOWNLOAD_COMMIT_MS) {
        s_track.lastCommit = now;
        DownloadArchiveSetAutoCommit(0);
    }
    // Must come before the percentage is taken from the position.
    Estimate(progress, now);
    *percent = s_track.position * 100 / DOWNLOAD_POSITION_FULL;
    u32 received = progress.totalBytes - s_track.start.totalBytes;
    // Computed in every state so that the samples stay current, though it is reported only when
    // connected or complete.
    u32 currentRate = Rate(received, now);
    switch (state) {
    case FILECLI_STATE_LOOKUP:
    case FILECLI_STATE_CONNECTING:
        *phase = DOWNLOAD_PHASE_CONNECTING;
        break;
    case FILECLI_STATE_CONNECTED:
    case FILECLI_STATE_COMPLETE:
        *bytes = received;
        *rate = currentRate;
        // Downloading comes before storing. With everything stored but the position not full, as
        // while waiting for requests, the phase is CONNECTING rather than DONE.
        if (progress.downloadIndex != progress.totalFileCount)
            *phase = DOWNLOAD_PHASE_DOWNLOADING;
        else if (progress.bloatIndex != progress.totalFileCount)
            *phase = DOWNLOAD_PHASE_STORING;
        else
            *phase = s_track.position == DOWNLOAD_POSITION_FULL ? DOWNLOAD_PHASE_DONE : DOWNLOAD_PHASE_CONNECTING;
        // While the file total is not final, the count stays at (u32)-1, meaning unknown.
        if (!((s_track.flags & TRACK_WAITING) || progress.waiting))
            *filesLeft = progress.totalFileCount - progress.bloatIndex;
        break;
    case FILECLI_STATE_CONNECT_FAILURE:
        *phase = DOWNLOAD_PHASE_FAILED;
        break;
    default:
        ASSERT_NO_VALID_CASE(state);
    }
    *word = DownloadStatusWord(*phase, s_track.position, *bytes, *rate, *filesLeft);
    // Comes last, after the outputs are filled, because the callbacks may start new requests or
    // tracking.
    CompletionStep(state, progress);
}

void DownloadTestSetProgress(EFileCliState state, const FileCliProgress *progress) {
    // A null progress returns control to the file client's own counters.
    s_testProgressSet = progress != nullptr;
    s_testState = state;
    if (progress)
        s_testProgress = *progress;
}

void DownloadTestSetStartResult(u32 result) {
    // (u32)-1 turns the override off, so DownloadStart runs in full again.
    s_testStartResult = result;
}

void DownloadTestGetStartArgs(u32 args[5]) {
    for (u32 i = 0; i < 5; ++i)
        args[i] = s_startArgs[i];
}

u32 DownloadGetPosition() {
    return s_track.position;
}
