/*
 * Drives the archive through an in-memory disk whose queued requests finish when a test asks, so
 * the state between two steps of a commit can be examined. A write or delete starts a commit on an
 * idle archive; completing requests one by one then takes it from the index flush, through the
 * header write and its flush, to the marker. Tests keep a plain model beside the archive and
 * compare the two by opening a copy of the disk's bytes. A second fixture skips opening and
 * commits and works on the free-space structures directly, and death tests cover calls that break
 * a precondition.
 */
#include "base/rtl/exe/exearchive.h"

#include <gtest/gtest.h>

#include "archive_fixture.h"

namespace {

using namespace archive_test;

// A new archive on an empty in-memory disk with its first commit done.
class Archive : public testing::Test {
protected:
    // Completing everything here leaves the archive idle at sequence 1, so the first change in a
    // test starts its own commit at once instead of waiting behind the creation's. The assertions
    // come before `a` is set, so a failed open leaves it null.
    void SetUp() override {
        Opened o = Open(&disk, true);
        ASSERT_TRUE(o.ok);
        ASSERT_EQ(ARCHIVE_OPEN_CREATED, o.status);
        a = o.archive;
        disk.CompleteAll();
    }
    // Checks the index invariants after each test, whatever state the test left the archive in.
    // The null check covers a SetUp that stopped early.
    void TearDown() override {
        if (a) {
            CheckInvariants(*a);
            Close(&disk, a);
        }
    }

    // Applies the same write to the archive and the model, which must stay in step for
    // ExpectReopened(model) to mean anything. A test that changes `a` directly has to repeat the
    // change on the model, or avoid that comparison. Returns the stream's entry index.
    u32 Write(u32 fileId, u8 stream, const Bytes &data) {
        u32 index = a->ArchiveWriteStream(fileId, stream, data.data(), (u32)data.size(), 0);
        model.Write(fileId, stream, data);
        return index;
    }
    const ArchiveHeader &DiskHeader() const { return HeaderOf(disk.bytes); }
    // Reopens the present cache contents and checks they hold the model.
    void ExpectReopened(const Model &expected) {
        // Opening a copy without write access leaves the live disk, its log and its pending
        // requests alone, so this can be called in the middle of a commit. It then shows what a
        // new session would find at that moment.
        MemDisk copy(disk.bytes);
        Opened o = Open(&copy, false);
        ASSERT_TRUE(o.ok);
        std::string why;
        EXPECT_TRUE(Matches(*o.archive, copy.bytes, expected, &why)) << why;
        CheckInvariants(*o.archive);
        ArchiveDestroy(o.archive);
    }

    MemDisk disk;
    CArchive *a = nullptr;
    Model model;
};

TEST_F(Archive, NewArchiveIsWrittenInCommitOrder) {
    MemDisk fresh;
    Opened o = Open(&fresh, true);
    ASSERT_TRUE(o.ok);
    // Header (synchronously) and a synchronous flush, then the first MFT,
    // then a flush; nothing names the MFT yet.
    ASSERT_EQ(5u, fresh.log.size());
    EXPECT_EQ(OpKind::Write, fresh.log[0].kind);
    EXPECT_EQ(0u, fresh.log[0].offset);
    EXPECT_EQ(32u, fresh.log[0].data.size());
    EXPECT_EQ(OpKind::Flush, fresh.log[1].kind);
    EXPECT_EQ(OpKind::FlushDone, fresh.log[2].kind);
    EXPECT_EQ(OpKind::Write, fresh.log[3].kind);
    EXPECT_EQ(512u, fresh.log[3].offset);
    // Sixteen entries of 24 bytes make 384 bytes, placed at 512, the first block after the
    // header's.
    EXPECT_EQ(16u * 24, fresh.log[3].data.size());
    EXPECT_EQ(OpKind::Flush, fresh.log[4].kind);
    EXPECT_EQ(0u, HeaderOf(fresh.bytes).mftSize);
    EXPECT_EQ(1u, fresh.syncWrites);
    EXPECT_EQ(1u, fresh.syncFlushes);

    // Flush done: the header names the MFT, then a flush and a marker.
    fresh.CompleteNext();
    // Completing the flush adds record 5, its FlushDone, and the archive answers with records 6 to
    // 8. The header may name the MFT only now, because before the flush completed the MFT might
    // not have been on the disk.
    ASSERT_EQ(9u, fresh.log.size());
    EXPECT_EQ(OpKind::Write, fresh.log[6].kind);
    EXPECT_EQ(16u, fresh.log[6].offset);
    EXPECT_EQ(16u, fresh.log[6].data.size());
    EXPECT_EQ(OpKind::Flush, fresh.log[7].kind);
    EXPECT_EQ(OpKind::Marker, fresh.log[8].kind);
    EXPECT_EQ(512u, HeaderOf(fresh.bytes).mftOffset);
    EXPECT_EQ(384u, HeaderOf(fresh.bytes).mftSize);
    EXPECT_TRUE(HeaderOf(fresh.bytes).IsModificationInProgress());

    // Marker done with nothing changed: the flag is cleared on disk.
    fresh.CompleteAll();
    EXPECT_FALSE(HeaderOf(fresh.bytes).IsModificationInProgress());
    EXPECT_TRUE(ArchiveHeaderIsValid(HeaderOf(fresh.bytes)));
    EXPECT_EQ(1u, SequenceOf(*o.archive));
    // The header takes the block from 0 to 512, and the 384-byte MFT is padded to the block from
    // 512 to 1024.
    EXPECT_EQ(1024u, o.archive->m_end);
    CheckInvariants(*o.archive);
    Close(&fresh, o.archive);
}

TEST_F(Archive, StreamsChainAfterTheFirstOneWritten) {
    u32 head = Write(9, 255, Pattern(10, 1));
    u32 s0 = Write(9, 0, Pattern(20, 2));
    u32 s1 = Write(9, 1, Pattern(30, 3));
    const MftAlloc &first = a->m_entryArray[head].alloc;
    EXPECT_EQ(FLAG_ENTRY_USED | FLAG_FIRST_STREAM, first.flags);
    EXPECT_EQ(255, first.stream);
    // A new stream goes in directly behind the head, not at the tail: writing 255, 0, 1 gives the
    // chain 255, 1, 0. The head stays the first stream written whatever its number, and index 0
    // ends the chain.
    EXPECT_EQ(s1, first.nextStream);
    EXPECT_EQ(s0, a->m_entryArray[s1].alloc.nextStream);
    EXPECT_EQ(0u, a->m_entryArray[s0].alloc.nextStream);
    EXPECT_EQ(FLAG_ENTRY_USED, a->m_entryArray[s0].alloc.flags);
    EXPECT_EQ(s0, a->ArchiveFindFile(9, 0));
    // Index 0 also means not found, both for a missing stream of an existing file and for a
    // missing file.
    EXPECT_EQ(0u, a->ArchiveFindFile(9, 2));
    EXPECT_EQ(0u, a->ArchiveFindFile(10, 0));

    // Rewriting a stream keeps its entry and gives it new space.
    u64 before = a->m_entryArray[s0].alloc.offset;
    EXPECT_EQ(s0, Write(9, 0, Pattern(20, 4)));
    // The old bytes must not be overwritten in place, since an index already written may still
    // name them.
    EXPECT_NE(before, a->m_entryArray[s0].alloc.offset);

    u32 size = 0, extra = 0;
    EXPECT_EQ(s1, a->ArchiveOpenStream(9, 1, &size, &extra));
    EXPECT_EQ(30u, size);
    EXPECT_EQ(0u, extra);
    EXPECT_EQ(0u, a->ArchiveOpenStream(9, 7, &size, &extra));
    // A failed open resets the size, which still held 30 from the call before.
    EXPECT_EQ(0u, size);

    disk.CompleteAll();
    ExpectReopened(model);
}

TEST_F(Archive, ReadStreamIssuesOneReadOfTheStoredBytes) {
    Bytes data = Pattern(700, 5);
    // Calls the archive directly because the fixture's Write passes 0 for extraBytes. The 8 extra
    // bytes are kept in the entry but do not lengthen the read, which stays at 700.
    u32 index = a->ArchiveWriteStream(3, 0, data.data(), 700, 8);
    Bytes buffer(700);
    u32 crc = 0;
    a->ArchiveReadStream(index, buffer.data(), &crc);
    EXPECT_EQ(CrcCompute(0, data.data(), 700), crc);
    ASSERT_EQ(1u, disk.activeReads.size());
    EXPECT_EQ(buffer.data(), disk.activeReads[0].fileBuffer);
    EXPECT_EQ(a->m_entryArray[index].alloc.offset, disk.activeReads[0].offset);
    EXPECT_EQ(700u, disk.activeReads[0].bytes);
    EXPECT_EQ(data, buffer);
    EXPECT_EQ(8, a->m_entryArray[index].alloc.extraBytes);
}

TEST_F(Archive, LinksShareAFileUntilItsLastName) {
    Write(1, 0, Pattern(100, 1));
    Write(1, 3, Pattern(100, 2));
    u32 head = a->ArchiveFindFile(1, 0);
    ASSERT_TRUE(a->ArchiveLinkFile(2, 1));
    model.Link(2, 1);
    ASSERT_TRUE(a->ArchiveLinkFile(7, 2));
    model.Link(7, 2);
    // Linking 7 to 2, itself a link, joins the same file, so the names 1, 2 and 7 count as three
    // references. The count sits in m_mftArray at the index the head entry has in m_entryArray.
    EXPECT_EQ(3u, a->m_mftArray[head].refCount);
    u32 low = 0, high = 0;
    EXPECT_TRUE(a->ArchiveGetLinkRange(2, &low, &high));
    EXPECT_EQ(1u, low);
    EXPECT_EQ(7u, high);
    EXPECT_FALSE(a->ArchiveGetLinkRange(8, &low, &high));
    // A failed lookup clears both outputs, which held 1 and 7.
    EXPECT_EQ(0u, low);
    EXPECT_EQ(0u, high);

    // A write through one name is seen through the others.
    Write(7, 0, Pattern(50, 3));
    EXPECT_EQ(a->ArchiveFindFile(1, 0), a->ArchiveFindFile(7, 0));

    EXPECT_TRUE(a->ArchiveDeleteFile(1));
    model.Delete(1);
    EXPECT_TRUE(a->ArchiveDeleteFile(2));
    model.Delete(2);
    EXPECT_NE(0u, a->ArchiveFindFile(7, 3));
    EXPECT_TRUE(a->ArchiveDeleteFile(7));
    model.Delete(7);
    EXPECT_FALSE(a->ArchiveDeleteFile(7));
    // The chain is gone.
    for (u32 i = INDEX_FIRST_FILE; i < a->m_entryArray.Count(); ++i)
        EXPECT_FALSE(a->m_entryArray[i].alloc.flags & FLAG_ENTRY_USED) << i;
    disk.CompleteAll();
    ExpectReopened(model);
}

TEST_F(Archive, LinkCases) {
    Write(1, 0, Pattern(10, 1));
    Write(2, 0, Pattern(10, 2));
    Write(3, 0, Pattern(10, 3));
    ASSERT_TRUE(a->ArchiveLinkFile(4, 3));
    model.Link(4, 3);
    disk.CompleteAll();

    // With the earlier commits completed, a change would write to the log at once, so an unchanged
    // log size shows that nothing was touched.
    u32 writesBefore = (u32)disk.log.size();
    EXPECT_FALSE(a->ArchiveLinkFile(5, 99)) << "the existing id is missing";
    EXPECT_TRUE(a->ArchiveLinkFile(2, 2)) << "equal ids";
    EXPECT_EQ(writesBefore, disk.log.size()) << "neither changes the archive";

    // Linking 2 (the last name of its file) to 1 deletes 2's file.
    u32 file2 = a->ArchiveFindFile(2, 0);
    // The entry index is taken before the link, because afterwards id 2 resolves to the entry of
    // file 1.
    ASSERT_TRUE(a->ArchiveLinkFile(2, 1));
    model.Link(2, 1);
    EXPECT_FALSE(a->m_entryArray[file2].alloc.flags & FLAG_ENTRY_USED);
    // Linking 4 (not the last name of 3's file) to 1 keeps that file.
    ASSERT_TRUE(a->ArchiveLinkFile(4, 1));
    model.Link(4, 1);
    EXPECT_NE(0u, a->ArchiveFindFile(3, 0));
    // Relinking to the same file changes nothing visible.
    ASSERT_TRUE(a->ArchiveLinkFile(4, 2));
    model.Link(4, 2);
    disk.CompleteAll();
    ExpectReopened(model);
}

TEST_F(Archive, ChangesDuringACommitGoOutWithTheNextOne) {
    Write(1, 0, Pattern(10, 1));
    ASSERT_EQ(CArchive::STATE_WAIT_FLUSH, a->m_writeState);
    u32 seq = SequenceOf(*a);
    // The flight has already fixed its contents, so these two writes only leave the index dirty.
    // One further commit then carries both: if the flight is sequence 2, files 2 and 3 go out
    // together as sequence 3.
    Write(2, 0, Pattern(10, 2)); // requested during the flight: waits
    Write(3, 0, Pattern(10, 3));
    EXPECT_EQ(seq, SequenceOf(*a));
    EXPECT_TRUE(a->m_dirty);

    disk.CompleteNext(); // flush: header names the commit's MFT
    disk.CompleteNext(); // header flush
    disk.CompleteNext(); // marker: commits again at once
    EXPECT_EQ(seq + 1, SequenceOf(*a));
    EXPECT_EQ(CArchive::STATE_WAIT_FLUSH, a->m_writeState);
    EXPECT_TRUE(DiskHeader().IsModificationInProgress()) << "still set on disk until a commit completes clean";
    // The header names the first commit's index while the second is still waiting for its flush,
    // so a session opened now sees file 1 alone.
    Model first;
    first.Write(1, 0, Pattern(10, 1));
    ExpectReopened(first);

    disk.CompleteAll();
    EXPECT_FALSE(DiskHeader().IsModificationInProgress());
    ExpectReopened(model);
}

TEST_F(Archive, AutoCommitFlag) {
    a->ArchiveSetAutoCommitFlag(false);
    u32 seq = SequenceOf(*a);
    Write(1, 0, Pattern(10, 1));
    Write(2, 0, Pattern(10, 2));
    a->ArchiveDeleteFile(1);
    model.Delete(1);
    EXPECT_EQ(seq, SequenceOf(*a));
    EXPECT_TRUE(DiskHeader().IsModificationInProgress()) << "the first change marks the header";
    // Setting the flag, even to off, commits a dirty index once.
    a->ArchiveSetAutoCommitFlag(false);
    EXPECT_EQ(seq + 1, SequenceOf(*a));
    disk.CompleteAll();
    EXPECT_FALSE(a->m_dirty);
    ExpectReopened(model);
    a->ArchiveSetAutoCommitFlag(true);
    EXPECT_EQ(seq + 1, SequenceOf(*a)) << "nothing to commit";
}

TEST_F(Archive, SequenceWrapsToOne) {
    a->m_entryArray[INDEX_DESCRIPTOR].descriptor.sequence = 0xFFFFFFFE;
    // Commits as 0xFFFFFFFF; the next write then goes to 1, so 0 is skipped.
    Write(1, 0, Pattern(10, 1));
    disk.CompleteAll();
    EXPECT_EQ(0xFFFFFFFFu, SequenceOf(*a));
    Write(2, 0, Pattern(10, 2));
    disk.CompleteAll();
    EXPECT_EQ(1u, SequenceOf(*a));
    const ArchiveHeader &header = DiskHeader();
    MftDescriptor onDisk;
    memcpy(&onDisk, disk.bytes.data() + header.mftOffset, sizeof(onDisk));
    EXPECT_EQ(1u, onDisk.sequence);
    ExpectReopened(model);
}

TEST_F(Archive, ListFilesGivesEveryStreamHeadFirst) {
    Write(5, 2, Pattern(100, 1));
    Write(5, 0, Pattern(200, 2));
    a->ArchiveWriteStream(6, 0, Pattern(300, 3).data(), 300, 8);
    a->ArchiveLinkFile(9, 5);
    a->ArchiveLinkFile(4, 5);
    CArray<ArchiveFileListRecord> files;
    a->ArchiveListFiles(&files);
    // Records are per stream, not per name: two for file 5 and one for file 6. The names 4, 5 and
    // 9 share one file, whose records carry 4 as the low id and 9 as the high one.
    ASSERT_EQ(3u, files.Count());
    EXPECT_GE(files.m_alloc, 65536u);
    std::map<u32, std::vector<ArchiveFileListRecord>> byHigh;
    for (const ArchiveFileListRecord &r : files)
        byHigh[r.highFileId].push_back(r);
    ASSERT_EQ(2u, byHigh[9].size());
    EXPECT_EQ(2, byHigh[9][0].stream);
    EXPECT_EQ(0, byHigh[9][1].stream);
    EXPECT_EQ(4u, byHigh[9][0].lowFileId);
    EXPECT_EQ(100u, byHigh[9][0].bytes);
    EXPECT_EQ(a->m_entryArray[a->ArchiveFindFile(5, 2)].alloc.offset, byHigh[9][0].offset);
    ASSERT_EQ(1u, byHigh[6].size());
    EXPECT_EQ(6u, byHigh[6][0].lowFileId);
    EXPECT_EQ(308u, byHigh[6][0].bytes) << "size plus extraBytes";
    EXPECT_EQ(0, byHigh[6][0].copyFlags);
}

TEST_F(Archive, DirectoryReusesFreedRecordsAndShrinksAtTheEnd) {
    for (u32 id = 1; id <= 4; ++id)
        Write(id, 0, Pattern(10, id));
    a->ArchiveDeleteFile(2);
    EXPECT_EQ(4u, a->m_dirArray.Count());
    // Id 0 marks a free record. Deleting id 2 leaves a hole at position 1 and the count at 4,
    // because records behind it keep their places.
    EXPECT_EQ(0u, a->m_dirArray[1].fileId);
    Write(8, 0, Pattern(10, 8));
    EXPECT_EQ(8u, a->m_dirArray[1].fileId) << "the freed record is reused";
    a->ArchiveDeleteFile(4);
    EXPECT_EQ(3u, a->m_dirArray.Count()) << "the last record is dropped";
}

TEST_F(Archive, HashGrowsWithTheDirectory) {
    // Keeps the 3000 writes from starting commits. Empty streams need no data, so the test
    // exercises the directory and its hash.
    a->ArchiveSetAutoCommitFlag(false);
    for (u32 id = 1; id <= 3000; ++id)
        a->ArchiveWriteStream(id * 7919, 0, nullptr, 0, 0);
    EXPECT_GE(a->m_hashBuckets.Count(), 2048u);
    for (u32 id = 1; id <= 3000; ++id)
        ASSERT_NE(0u, a->ArchiveFindFile(id * 7919, 0)) << id;
    EXPECT_EQ(0u, a->ArchiveFindFile(5, 0));
    CheckInvariants(*a);
}

TEST_F(Archive, FailedFlushKeepsTheOldHeader) {
    Write(1, 0, Pattern(600, 1));
    disk.CompleteAll();
    Model committed = model;
    u64 oldMft = DiskHeader().mftOffset;
    u32 seq = SequenceOf(*a);

    Write(2, 0, Pattern(600, 2));
    Write(1, 0, Pattern(600, 3)); // waits for the flight
    // The next flush to complete takes this error, here the one for the index holding file 2. The
    // header has not been rewritten yet, so the previous commit stays in force.
    disk.flushErrors.push_back(5);
    disk.CompleteNext();
    EXPECT_EQ(CArchive::STATE_READY, a->m_writeState);
    EXPECT_EQ(5u, a->ArchiveGetCommitError());
    EXPECT_EQ(oldMft, DiskHeader().mftOffset) << "the header still names the old index";
    EXPECT_EQ(oldMft, a->m_context.GetHeader().mftOffset);
    EXPECT_TRUE(a->m_dirty);
    EXPECT_TRUE(disk.pending.empty()) << "no retry without a further change";
    ExpectReopened(committed);
    CheckInvariants(*a);

    // The old index's space stays untouched: the next commit goes elsewhere.
    Write(3, 0, Pattern(10, 4));
    // The failed commit used up a sequence, so this one is two past the last good commit: after 2,
    // the failure took 3 and this is 4.
    EXPECT_EQ(ArchiveSequenceNext(ArchiveSequenceNext(seq)), SequenceOf(*a));
    disk.CompleteAll();
    EXPECT_EQ(0u, a->ArchiveGetCommitError());
    ExpectReopened(model);
}

TEST_F(Archive, FailedHeaderFlushKeepsOldSpaceWaiting) {
    Write(1, 0, Pattern(600, 1));
    disk.CompleteAll();
    Write(1, 0, Pattern(600, 2)); // frees the first version
    disk.CompleteNext();         // index flushed, header written
    disk.flushErrors.push_back(7);
    disk.CompleteAll();          // header flush fails, then the marker
    // The header write was issued but its flush failed, so the disk may hold either the old or the
    // new header. Space named by the old index therefore cannot be handed out until a later commit
    // succeeds.
    EXPECT_EQ(7u, a->ArchiveGetCommitError());
    EXPECT_EQ(CArchive::STATE_READY, a->m_writeState);
    EXPECT_TRUE(a->m_dirty);
    // The first version's space may still be named by the header on disk.
    EXPECT_FALSE(a->m_releasedList.IsEmpty());
    EXPECT_EQ(nullptr, a->ArchiveFindFit(1));
    CheckInvariants(*a);
    Write(2, 0, Pattern(10, 3));
    disk.CompleteAll();
    EXPECT_EQ(0u, a->ArchiveGetCommitError());
    EXPECT_TRUE(a->m_releasedList.IsEmpty());
    ExpectReopened(model);
}

TEST_F(Archive, MarkRepairWritesTheFlag) {
    a->ArchiveMarkRepair();
    EXPECT_TRUE(DiskHeader().flags & HEADER_FLAG_REPAIR);
    Write(1, 0, Pattern(10, 1));
    // Clearing the flag in memory gives the second call something to set while a commit is in
    // flight.
    a->m_context.GetHeader().flags &= ~HEADER_FLAG_REPAIR;
    size_t before = disk.log.size();
    a->ArchiveMarkRepair(); // in flight: the commit writes it
    EXPECT_EQ(before, disk.log.size());
    disk.CompleteAll();
    EXPECT_TRUE(DiskHeader().flags & HEADER_FLAG_REPAIR);
}

// Space bookkeeping on a bare index: freed space waits, then merges with its
// neighbours or lowers the end.
class ArchiveSpaceTest : public testing::Test {
protected:
    ArchiveSpaceTest() : archive(disk.Ops(true), true) {}
    void Free(u64 offset, u64 size) { archive.ArchiveFreeSpace(offset, size); }
    // Stands in for a completed commit: moves the freed ranges from the pending list to the
    // released list, then turns them into free space.
    void Release() {
        archive.m_releasedList.ListSplice(&archive.m_pendingList, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
        archive.ArchiveReleaseFreeSpace();
    }
    std::vector<std::pair<u64, u64>> FreeSpaces() {
        std::vector<std::pair<u64, u64>> out;
        BTreeIter iter;
        iter.BTreeIterInit(&archive.m_freeByOffset, true);
        for (void *r = iter.BTreeIterFirst(); r; r = iter.BTreeIterNext())
            out.push_back({((ArchiveSpace *)r)->offset, ((ArchiveSpace *)r)->size});
        iter.BTreeIterEnd();
        return out;
    }
    // Must be declared before `archive`, whose constructor uses it; members are built in
    // declaration order.
    MemDisk disk;
    CArchive archive;
};

TEST_F(ArchiveSpaceTest, ReleasedSpaceMergesAndLowersTheEnd) {
    archive.m_end = 10 * 512;
    Free(1024, 100); // padded to one block
    Free(3072, 512);
    EXPECT_TRUE(FreeSpaces().empty()) << "waits for a commit";
    Release();
    EXPECT_EQ((std::vector<std::pair<u64, u64>>{{1024, 512}, {3072, 512}}), FreeSpaces());
    // Covers 1536 to 3072, touching both neighbours, so the three become one range from 1024 to
    // 3584, 2560 bytes.
    Free(1536, 1536); // exactly between the two
    Release();
    EXPECT_EQ((std::vector<std::pair<u64, u64>>{{1024, 3072 - 1024 + 512}}), FreeSpaces());
    // The last range lowers the end, and with it a free space that then ends there.
    Free(3584, 10 * 512 - 3584);
    // The freed range reaches the end at 5120, so the end falls to 3584. The merged free space now
    // ends exactly there and is absorbed too, taking the end to 1024.
    Release();
    EXPECT_TRUE(FreeSpaces().empty());
    EXPECT_EQ(1024u, archive.m_end);
    CheckInvariants(archive);
}

TEST_F(ArchiveSpaceTest, AllocationTakesTheBestFitAndKeepsTheRest) {
    ArraySetCount(archive.m_entryArray, 20);
    memset(archive.m_entryArray.m_data, 0, 20 * sizeof(MftEntry));
    for (u32 i = 16; i < 20; ++i)
        archive.m_entryArray[i].alloc.flags = FLAG_ENTRY_USED | FLAG_FIRST_STREAM;
    archive.m_end = 64 * 512;
    // Inserted directly as free, without passing through the waiting lists.
    archive.ArchiveInsertFreeSpace({0, 4 * 512});
    archive.ArchiveInsertFreeSpace({10 * 512, 2 * 512});
    archive.ArchiveInsertFreeSpace({20 * 512, 2 * 512});
    archive.ArchiveInsertFreeSpace({30 * 512, 8 * 512});

    EXPECT_EQ(10u * 512, archive.ArchiveAllocSpace(16, 700, 0, 1)) << "smallest fit, lowest offset";
    // 1537 is one byte over three blocks, so four are needed and the space at 0 fits exactly. Here
    // 0 is a real offset, while for an empty stream below it means no space.
    EXPECT_EQ(0u, archive.ArchiveAllocSpace(17, 1537, 0, 2)) << "4 blocks: the first space";
    EXPECT_EQ(30u * 512, archive.ArchiveAllocSpace(18, 5 * 512, 0, 3));
    EXPECT_EQ((std::vector<std::pair<u64, u64>>{{20 * 512, 1024}, {35 * 512, 3 * 512}}), FreeSpaces());
    // The spaces left are two and three blocks long, so four blocks come from the end, which moves
    // from block 64 to 68.
    EXPECT_EQ(64u * 512, archive.ArchiveAllocSpace(19, 4 * 512, 0, 4)) << "no fit: from the end";
    EXPECT_EQ(68u * 512, archive.m_end);
    EXPECT_EQ(0u, archive.ArchiveAllocSpace(19, 0, 0, 0)) << "empty stream";
    EXPECT_EQ(0u, archive.m_entryArray[19].alloc.size);
    EXPECT_EQ(4u * 512, archive.m_pendingList.Head()->size) << "its old space waits";
}

using ArchiveDeathTest = Archive;

TEST_F(ArchiveDeathTest, Preconditions) {
    EXPECT_EXIT(a->ArchiveFindFile(0, 0), testing::ExitedWithCode(1), "fileId != FILE_ID_UNUSED");
    EXPECT_EXIT(a->ArchiveWriteStream(0, 0, nullptr, 0, 0), testing::ExitedWithCode(1),
                "fileId != FILE_ID_UNUSED");
    // SetUp completed the only commit, so nothing is dirty. Each of these statements runs in a
    // child process, which leaves `a` usable.
    EXPECT_EXIT(a->ArchiveCommit(), testing::ExitedWithCode(1), "m_dirty");
    EXPECT_EXIT(a->ArchiveAddStream(3, 0), testing::ExitedWithCode(1), "firstMftIndex >= INDEX_FIRST_FILE");
}

TEST(ArchiveReadOnlyDeathTest, ChangingIsAPreconditionViolation) {
    MemDisk disk;
    Opened o = Open(&disk, true);
    // Finishes the creation's commit so that the copy holds a complete archive to open read-only.
    disk.CompleteAll();
    ArchiveDestroy(o.archive);
    MemDisk copy(disk.bytes);
    Opened ro = Open(&copy, false);
    ASSERT_TRUE(ro.ok);
    EXPECT_EXIT(ro.archive->ArchiveWriteStream(1, 0, nullptr, 0, 0), testing::ExitedWithCode(1), "m_ops.write");
    ArchiveDestroy(ro.archive);
}

} // namespace
