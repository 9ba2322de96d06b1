// The input queue: fixed-size records, reading to the end, and compaction
// that drops what was read and what nobody read for two compactions.
#include "base/os/win32/osinput.h"

#include <gtest/gtest.h>
#include "tests/support/sanitizer.h"

#if VX_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Checks the byte queue behind the input layer, first directly with small records and then through
// the process queue. Writes append, reads advance an offset, and a compaction cuts the front at
// the read offset or at the end recorded two compactions earlier, whichever is further. The marks,
// the read offset and the close position are byte offsets that must move down together with the
// data. The later tests share one process-wide queue, so they drain it first.
struct Rec {
    u32 id;
    u32 pad;
};

// Returns the byte offset at which the record was placed: 0 for the first, 8 for the second.
u32 WriteRec(OsInputQueue &q, u32 id) {
    Rec r = {id, 0};
    return q.Write(&r, sizeof(r));
}

// Ids of the records that remain unread, without reading them.
std::vector<u32> Unread(const OsInputQueue &q) {
    std::vector<u32> ids;
    // Starts at the read offset and steps by whole records, leaving the queue's state untouched.
    for (u32 off = q.m_readOffset; off + sizeof(Rec) <= q.m_data.m_count; off += sizeof(Rec)) {
        Rec r;
        memcpy(&r, q.m_data.m_data + off, sizeof(r));
        ids.push_back(r.id);
    }
    return ids;
}

TEST(OsInputQueue, ReadsInOrderAndEmptiesWhenReadToTheEnd) {
    OsInputQueue q;
    Rec r;
    EXPECT_FALSE(q.Read(&r, sizeof(r)));
    EXPECT_EQ(WriteRec(q, 1), 0u);
    EXPECT_EQ(WriteRec(q, 2), sizeof(Rec));
    // Set by hand to show that reading to the end also clears a close position.
    q.m_closePos = 0;
    ASSERT_TRUE(q.Read(&r, sizeof(r)));
    EXPECT_EQ(r.id, 1u);
    EXPECT_EQ(q.m_readOffset, sizeof(Rec));
    ASSERT_TRUE(q.Read(&r, sizeof(r)));
    EXPECT_EQ(r.id, 2u);
    // Read to the end: emptied, storage kept.
    EXPECT_EQ(q.m_data.m_count, 0u);
    EXPECT_EQ(q.m_readOffset, 0u);
    EXPECT_EQ(q.m_closePos, -1);
    EXPECT_EQ(q.m_marks[0] + q.m_marks[1], 0u);
    EXPECT_NE(q.m_data.m_data, nullptr);
    EXPECT_FALSE(q.Read(&r, sizeof(r)));
}

TEST(OsInputQueue, UnreadRecordsGoAtTheSecondCompactionAfterTheOneThatSawThem) {
    OsInputQueue q;
    WriteRec(q, 1);
    WriteRec(q, 2);
    EXPECT_FALSE(q.Compact(nullptr)); // records the end
    WriteRec(q, 3);
    EXPECT_FALSE(q.Compact(nullptr));
    EXPECT_EQ(Unread(q), (std::vector<u32>{1, 2, 3}));
    WriteRec(q, 4);
    EXPECT_FALSE(q.Compact(nullptr)); // 1 and 2 have waited long enough
    EXPECT_EQ(Unread(q), (std::vector<u32>{3, 4}));
    // The cut of 16 bytes lowered the second compaction's mark from 24 to 8, so this one removes
    // exactly record 3.
    EXPECT_FALSE(q.Compact(nullptr));
    EXPECT_EQ(Unread(q), (std::vector<u32>{4}));
    EXPECT_FALSE(q.Compact(nullptr));
    EXPECT_TRUE(Unread(q).empty());
    EXPECT_EQ(q.m_data.m_count, 0u);
}

TEST(OsInputQueue, ReadRecordsGoAtTheNextCompactionAndReadingContinues) {
    OsInputQueue q;
    for (u32 id = 1; id <= 4; ++id)
        WriteRec(q, id);
    Rec r;
    ASSERT_TRUE(q.Read(&r, sizeof(r)));
    ASSERT_TRUE(q.Read(&r, sizeof(r)));
    q.Compact(nullptr);
    // Four records are 32 bytes. Cutting the two that were read leaves 16, and the mark taken at
    // 32 falls to 16 as well.
    EXPECT_EQ(q.m_data.m_count, 2 * sizeof(Rec));
    EXPECT_EQ(q.m_readOffset, 0u);
    // The mark recorded now was lowered with the queue.
    EXPECT_EQ(q.m_marks[q.m_phase], 2 * sizeof(Rec));
    ASSERT_TRUE(q.Read(&r, sizeof(r)));
    EXPECT_EQ(r.id, 3u);
    WriteRec(q, 5);
    q.Compact(nullptr); // cuts at the read offset: record 3
    q.Compact(nullptr); // cuts at the mark two compactions ago: record 4
    EXPECT_EQ(Unread(q), (std::vector<u32>{5}));
}

TEST(OsInputQueue, CloseRequestIsReportedWhenDroppedAndFollowsTheQueueOtherwise) {
    OsInputQueue q;
    for (u32 id = 1; id <= 3; ++id)
        WriteRec(q, id);
    // Offset 16 is where the third record starts. The first cut of 8 bytes moves the position to
    // 8. The second cut, also 8 bytes, is equal to it, which already counts as reached.
    q.m_closePos = 2 * sizeof(Rec);
    Rec r;
    q.Read(&r, sizeof(r));
    EXPECT_FALSE(q.Compact(nullptr)); // cut below the close request
    EXPECT_EQ(q.m_closePos, (i32)sizeof(Rec));
    q.Read(&r, sizeof(r));
    EXPECT_TRUE(q.Compact(nullptr)); // cut reaches it
    EXPECT_EQ(q.m_closePos, -1);
    EXPECT_FALSE(q.Compact(nullptr));
}

TEST(OsInputQueue, DropSeesOnlyUnreadRecords) {
    OsInputQueue q;
    for (u32 id = 1; id <= 3; ++id)
        WriteRec(q, id);
    Rec r;
    q.Read(&r, sizeof(r));
    // Static, so the lambda can use the list without a capture. It is cleared because it outlives
    // a repeated run of the test.
    static std::vector<u32> s_dropped;
    s_dropped.clear();
    auto drop = [](void *record) { s_dropped.push_back(((Rec *)record)->id); };
    // This removes record 1, which was read, so the callback stays silent. Records 2 and 3 wait
    // for the third compaction.
    q.Compact(drop);
    q.Compact(drop);
    EXPECT_TRUE(s_dropped.empty());
    q.Compact(drop);
    EXPECT_EQ(s_dropped, (std::vector<u32>{2, 3}));
}

TEST(OsInputQueueDeathTest, RecordSizeIsFixedByTheFirstWrite) {
    OsInputQueue q;
    WriteRec(q, 1);
    // Four bytes against the eight fixed by the first write. Each death check runs in a child
    // process, so the queue here stays unchanged.
    u32 small = 0;
    EXPECT_EXIT(q.Write(&small, sizeof(small)), testing::ExitedWithCode(1),
                "!m_size \\|\\| \\(size == m_size\\)");
    EXPECT_EXIT(q.Read(&small, sizeof(small)), testing::ExitedWithCode(1),
                "!m_size \\|\\| \\(size == m_size\\)");
    OsInputQueue fresh;
    EXPECT_EXIT(fresh.Write(&small, 0), testing::ExitedWithCode(1), "size");
    EXPECT_EXIT(fresh.Read(&small, 0), testing::ExitedWithCode(1), "size");
}

// The process queue through the input layer's own calls.

void DrainQueue() {
    // Empties what earlier tests left in the process queue, since leftovers would be read in place
    // of the expected records.
    OsMsg m;
    while (OsInputGet(&m)) {
    }
}

TEST(OsInputCompact, UnreadInputIsDroppedWithItsDataBlock) {
    DrainQueue();
    void *block = MEM_ALLOC(32, 0);
    OsRawMsg reading = {0, 0x8009, 0, 0, block};
    OsInputPost(reading);
    OsRawMsg timer = {0, WM_TIMER, 1, 0, nullptr};
    OsInputPost(timer);
    // Three rounds are needed: the first records the end of the queue, and the third cuts there.
    for (int i = 0; i < 3; ++i)
        OsInputCompact(nullptr);
    OsMsg m;
    EXPECT_EQ(OsInputGet(&m), 0);
#if VX_TEST_ASAN
    // The release can be observed only under AddressSanitizer, which poisons freed memory.
    EXPECT_TRUE(__asan_address_is_poisoned(block)); // freed
#endif
}

TEST(OsInputCompact, CompactionBetweenReadsKeepsTheUnreadRecord) {
    DrainQueue();
    OsRawMsg timer = {0, WM_TIMER, 1, 0, nullptr};
    OsInputPost(timer);
    OsInputPost(timer);
    OsMsg m;
    ASSERT_EQ(OsInputGet(&m), 1);
    EXPECT_EQ(m.type, (u32)OS_MSG_TIMER);
    // The first timer has been read, so it is cut here. The read offset must follow, or the second
    // timer would be skipped.
    OsInputCompact(nullptr);
    ASSERT_EQ(OsInputGet(&m), 1);
    EXPECT_EQ(m.type, (u32)OS_MSG_TIMER);
    EXPECT_EQ(OsInputGet(&m), 0);
}

TEST(OsInputDeathTest, GetAssertsOnANullRecord) {
    EXPECT_EXIT(OsInputGet(nullptr), testing::ExitedWithCode(1), "osMsg");
}

} // namespace
