// The download front end: how requests become file-client tasks (batched by
// mode, held back while suspended), when callbacks run, and what progress,
// rate, phase and status word it reports for the counters it is fed.
#include "tests/vx/download/download_fixture.h"

using namespace download_test;

namespace {

class FrontTest : public DownloadWorld {};

// The word carries the percent in bits 25..31 and the phase in bits 22..24,
// and changes whenever one of its parts changes.
TEST(DownloadStatusWord, PacksPercentAndPhaseAndChangesWithEveryPart) {
    struct Row {
        u32 position, percent;
    } rows[] = {{0, 0}, {41, 1}, {2048, 50}, {4056, 99}, {4096, 100}};
    for (const Row &row : rows) {
        for (u32 phase : {0u, 2u, 3u, 4u, 5u}) {
            u32 word = DownloadStatusWord(phase, row.position, 0, 0, 0);
            EXPECT_EQ(word >> 25, row.percent) << row.position;
            EXPECT_EQ((word >> 22) & 7, phase);
        }
    }
    u32 base = DownloadStatusWord(2, 1000, 5000, 300, 7);
    u32 changed[] = {DownloadStatusWord(3, 1000, 5000, 300, 7), DownloadStatusWord(2, 1100, 5000, 300, 7),
                     DownloadStatusWord(2, 1000, 5001, 300, 7), DownloadStatusWord(2, 1000, 5000, 301, 7),
                     DownloadStatusWord(2, 1000, 5000, 300, 6)};
    for (u32 word : changed)
        EXPECT_NE(word, base);
}

// Phases and files left by the file client's state and counters.
TEST_F(FrontTest, PhaseFollowsTheClientStateAndCounters) {
    Feed(FILECLI_STATE_LOOKUP, 0, 0, 0, 0);
    DownloadTrackStart(0, 0);
    struct Row {
        EFileCliState state;
        u32 download, bloat, total, waiting;
        u32 phase, filesLeft;
    } rows[] = {
        {FILECLI_STATE_LOOKUP, 0, 0, 10, 0, DOWNLOAD_PHASE_CONNECTING, (u32)-1},
        {FILECLI_STATE_CONNECTING, 0, 0, 10, 0, DOWNLOAD_PHASE_CONNECTING, (u32)-1},
        {FILECLI_STATE_CONNECTED, 3, 1, 10, 0, DOWNLOAD_PHASE_DOWNLOADING, 9},
        {FILECLI_STATE_CONNECTED, 3, 1, 10, 1, DOWNLOAD_PHASE_DOWNLOADING, (u32)-1},
        {FILECLI_STATE_CONNECTED, 10, 4, 10, 0, DOWNLOAD_PHASE_STORING, 6},
        {FILECLI_STATE_COMPLETE, 10, 10, 10, 0, DOWNLOAD_PHASE_DONE, 0},
        {FILECLI_STATE_CONNECT_FAILURE, 0, 0, 10, 0, DOWNLOAD_PHASE_FAILED, (u32)-1},
    };
    for (const Row &row : rows) {
        Feed(row.state, row.download, row.bloat, row.total, 0, row.waiting);
        Status s = GetStatus();
        EXPECT_EQ(s.phase, row.phase) << row.state << " " << row.download;
        EXPECT_EQ(s.filesLeft, row.filesLeft) << row.state << " " << row.download;
    }
}

// The position follows the downloaded bytes against the expected remainder
// (15360 bytes a file blended with the measured average over the first 32
// files), never passes the target that the stored files allow, and reaches
// 4096 only when every requested file is stored.
TEST_F(FrontTest, EstimatorBlendsTheAverageAndStaysBehindStoredFiles) {
    Feed(FILECLI_STATE_CONNECTED, 0, 0, 100, 0);
    DownloadTrackStart(0, 0);
    // 10 files of 3000 bytes downloaded and stored, 90 to go.
    PlatformClockAdvance(1000);
    Feed(FILECLI_STATE_CONNECTED, 10, 10, 100, 30000);
    GetStatus();
    u32 position = DownloadGetPosition();
    auto expected = [](u64 average) {
        u64 remaining = 90 * average + 131072;
        return (u32)(4095 * 30000 / (30000 + remaining));
    };
    u32 blended = (10 * 3000 + 22 * 15360) / 32;
    EXPECT_NEAR(position, expected(blended), 2u);
    EXPECT_GT(std::abs((int)position - (int)expected(3000)), 20);

    // Many bytes but few stored files: the target holds the position back.
    PlatformClockAdvance(1000);
    Feed(FILECLI_STATE_CONNECTED, 99, 10, 100, 5000000);
    GetStatus();
    u32 target = (11 * 4096 + 50) / 100;
    EXPECT_LE(DownloadGetPosition(), target);
    EXPECT_GE(DownloadGetPosition(), position);
    // All downloaded, not all stored: below 4096; all stored: 4096.
    PlatformClockAdvance(1000);
    Feed(FILECLI_STATE_CONNECTED, 100, 99, 100, 5000000);
    Status s = GetStatus();
    EXPECT_LT(DownloadGetPosition(), 4096u);
    EXPECT_LT(s.percent, 100u);
    PlatformClockAdvance(1000);
    Feed(FILECLI_STATE_COMPLETE, 100, 100, 100, 5000000);
    s = GetStatus();
    EXPECT_EQ(DownloadGetPosition(), 4096u);
    EXPECT_EQ(s.percent, 100u);
    EXPECT_EQ(s.phase, DOWNLOAD_PHASE_DONE);
    // While waiting for the tracked request nothing moves.
    DownloadTrackStart(1, 0);
    Feed(FILECLI_STATE_CONNECTED, 50, 50, 200, 8000000);
    GetStatus();
    EXPECT_EQ(DownloadGetPosition(), 0u);
}

// The rate is bytes per second over the ring of recent receipts, and falls
// when nothing arrives for longer than the usual step.
TEST_F(FrontTest, RateFollowsRecentReceiptsAndFallsWhenTheyStop) {
    Feed(FILECLI_STATE_CONNECTED, 0, 0, 1000, 0);
    DownloadTrackStart(0, 0);
    EXPECT_EQ(GetStatus().rate, 0u);
    u32 bytes = 0;
    for (u32 i = 0; i < 12; ++i) {
        PlatformClockAdvance(100);
        bytes += 2000;
        Feed(FILECLI_STATE_CONNECTED, i, i, 1000, bytes);
        GetStatus();
    }
    EXPECT_EQ(GetStatus().rate, 20000u);
    PlatformClockAdvance(1000); // nothing for 1 s: counted beyond twice the step
    u32 slowed = GetStatus().rate;
    EXPECT_LT(slowed, 20000u);
    EXPECT_GT(slowed, 0u);
}

// Mode 0 sends every call at once; the other modes batch consecutive calls
// with equal flags into one task, sent when the flags change, the mode
// changes or everything is cancelled.
TEST_F(FrontTest, RequestsAreBatchedOutsideModeZero) {
    u32 a[] = {5, 6};
    u32 b[] = {7};
    DownloadRequestFiles(2, a, 0);
    DownloadRequestFiles(1, b, 0);
    EXPECT_EQ(Tasks().size(), 2u);
    EXPECT_EQ(DownloadIsActive(), 1u);

    FileCliDestroy(); // forgets those tasks
    std::vector<u32> modes;
    DownloadSetMode(1);
    modes.push_back(FileCliTestGetMode());
    DownloadRequestFiles(2, a, DOWNLOAD_FLAG_HIGH_PRIORITY);
    DownloadRequestFiles(1, b, DOWNLOAD_FLAG_HIGH_PRIORITY);
    EXPECT_EQ(Tasks().size(), 0u);
    DownloadRequestFiles(1, b, 0); // other flags: the batch goes first
    std::vector<FileCliTestTask> tasks = Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].baseIdCount, 3u);
    EXPECT_EQ(tasks[0].priority, 2u);
    DownloadSetMode(4);
    modes.push_back(FileCliTestGetMode());
    tasks = Tasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[1].priority, 1u); // the batch of the last call, sent at the mode change
    // The modes' file-client settings.
    EXPECT_EQ(modes, (std::vector<u32>{0x40000002, 0xC0000002}));
    DownloadSetMode(0);
    EXPECT_EQ(FileCliTestGetMode(), 1u);
}

// Disabling drops a batch held back: enabled again, the front end sends
// nothing of it (it used to be sent, and with downloads still off that ended
// the program on the front end's own assertion).
TEST_F(FrontTest, DisablingDropsTheHeldBatch) {
    u32 a[] = {5, 6};
    DownloadSetMode(1);
    DownloadRequestFiles(2, a, 0);
    EXPECT_EQ(Tasks().size(), 0u) << "held in the batch";
    DownloadEnable(0);
    DownloadUpdate(); // flushes the batch, which is empty now
    DownloadEnable(1);
    DownloadSetMode(0);
    EXPECT_EQ(Tasks().size(), 0u);
}

// A suspension cancels the pending cancelable tasks and forgets the
// finished ones; the resume sends the held and cancelled ones again.
TEST_F(FrontTest, SuspendCancelsPendingRequestsAndResumeSendsThemAgain) {
    u32 a[] = {5};
    u32 b[] = {6};
    // No server is known, so the tasks stay pending.
    DownloadRequestFiles(1, a, DOWNLOAD_FLAG_CANCELABLE);
    const u32 first = Tasks().at(0).sequence;
    DownloadSetSuspended(1);
    EXPECT_EQ(Tasks().size(), 0u); // cancelled
    DownloadRequestFiles(1, b, DOWNLOAD_FLAG_CANCELABLE); // held back
    EXPECT_EQ(Tasks().size(), 0u);
    DownloadSetSuspended(0);
    std::vector<FileCliTestTask> tasks = Tasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_NE(tasks[0].sequence, first); // sent again under a new sequence
    EXPECT_NE(tasks[1].sequence, first);

    // Finished tasks are forgotten at a suspension: nothing to send later.
    // (The file client dropping its tasks makes them complete for the
    // front end, as finishing them would.)
    FileCliDestroy();
    DownloadSetSuspended(1);
    DownloadSetSuspended(0);
    EXPECT_EQ(Tasks().size(), 0u);
}

u32 s_order[4];
u32 s_ran;
u32 First() {
    s_order[s_ran++] = 1;
    return 11;
}
u32 Second() {
    s_order[s_ran++] = 2;
    return 12;
}
u32 Stored() {
    s_order[s_ran++] = 3;
    return 13;
}

// Callbacks run at once when nothing is requested; otherwise once the
// requested files are downloaded (or stored), last added first.
TEST_F(FrontTest, CallbacksRunWhenTheRequestedFilesAreDone) {
    s_ran = 0;
    EXPECT_EQ(DownloadCallWhenDone(First, 0), 11u);
    EXPECT_EQ(s_ran, 1u);
    s_ran = 0;
    u32 ids[] = {9};
    DownloadRequestFiles(1, ids, 0);
    DownloadCallWhenDone(First, 0);
    DownloadCallWhenDone(Second, 0);
    DownloadCallWhenDone(Second, 0); // once
    DownloadCallWhenDone(Stored, 1);
    DownloadTrackStart(0, 0);
    Feed(FILECLI_STATE_CONNECTED, 0, 0, 1, 0);
    GetStatus();
    EXPECT_EQ(s_ran, 0u);
    Feed(FILECLI_STATE_CONNECTED, 1, 0, 1, 100);
    GetStatus();
    ASSERT_EQ(s_ran, 2u);
    EXPECT_EQ(s_order[0], 2u);
    EXPECT_EQ(s_order[1], 1u);
    EXPECT_EQ(DownloadIsActive(), 0u);
    Feed(FILECLI_STATE_COMPLETE, 1, 1, 1, 100);
    GetStatus();
    ASSERT_EQ(s_ran, 3u);
    EXPECT_EQ(s_order[2], 3u);
}

} // namespace
