/*
 * Opens archive images held in memory and checks the status, the files found and what was written
 * back. A test builds an image with MakeArchive or by hand, often damages it through SetHeader,
 * PatchIndex or KeepOnlyIndexes, opens it over a MemDisk and compares the result with a Model kept
 * beside it. A writable open can leave work queued, so the disk has to complete it before its
 * bytes are compared, and an opened archive is released with Close or ArchiveDestroy. The bytes
 * left after a repair are often opened again read-only to show that the repair itself reached the
 * disk.
 */
#include "base/rtl/exe/exeopen.h"

#include <gtest/gtest.h>

#include "archive_fixture.h"

namespace exeopen_test {

namespace {

using namespace archive_test;

// An archive holding file 1 (streams 0 and 1) and file 2 linked as 3.
Bytes SmallArchive(Model *model) {
    Model m;
    Bytes image = MakeArchive([&](CArchive *a, MemDisk *disk) {
        // The streams take entries 16, 17 and 18, which later tests address by number; file 3 gets
        // no entry of its own but shares 18.
        Bytes s0 = Pattern(900, 1), s1 = Pattern(50, 2), f2 = Pattern(1500, 3);
        a->ArchiveWriteStream(1, 0, s0.data(), 900, 0);
        a->ArchiveWriteStream(1, 1, s1.data(), 50, 0);
        a->ArchiveWriteStream(2, 0, f2.data(), 1500, 0);
        disk->CompleteAll();
        a->ArchiveLinkFile(3, 2);
        m.Write(1, 0, s0);
        m.Write(1, 1, s1);
        m.Write(2, 0, f2);
        m.Link(3, 2);
    });
    if (model)
        *model = m;
    return image;
}

// Opens `image`, expecting it to hold `expected`; returns the opened disk's contents.
Bytes ExpectOpens(const Bytes &image, bool writable, const Model &expected, ArchiveProgressProc progress = nullptr) {
    MemDisk disk(image);
    Opened o = Open(&disk, writable, progress);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(ARCHIVE_OPEN_LOADED, o.status);
    if (!o.ok)
        return {};
    // A repair queues its writes; they must land before Matches reads the streams out of
    // disk.bytes.
    disk.CompleteAll();
    std::string why;
    EXPECT_TRUE(Matches(*o.archive, disk.bytes, expected, &why)) << why;
    CheckInvariants(*o.archive);
    Close(&disk, o.archive);
    return disk.bytes;
}

// Builds an archive without files by hand: a header, and a table of 16 entries of which only the
// descriptor and entries 1 to 3 are in use.
Bytes ArchiveWithBlockSize(u32 blockSize, u32 headerSize) {
    Bytes image;
    ArchiveHeader header;
    ArchiveHeaderInit(&header, blockSize);
    header.headerSize = headerSize;
    header.headerCrc = ArchiveHeaderCrc(header);
    // The table must start on a block boundary and clear of the 32-byte header: block sizes below
    // 512 put it at 512, and 65536 puts it at 65536.
    u64 mftOffset = blockSize < 512 ? 512 : blockSize;
    std::vector<MftEntry> entries(16);
    memset(entries.data(), 0, 16 * sizeof(MftEntry));
    entries[0].descriptor = {MftDescriptor::SIGNATURE, 4, 0, 16, {0, 0}};
    for (u32 i = 1; i <= 3; ++i)
        entries[i].alloc.flags = FLAG_ENTRY_USED | FLAG_FIRST_STREAM;
    entries[1].alloc.size = 32;
    entries[3].alloc.offset = mftOffset;
    entries[3].alloc.size = 16 * sizeof(MftEntry);
    // Taken once entries 0 to 2 are final; entry 3, which holds it, is left out of the sum.
    entries[3].alloc.crc = ArchiveMftChecksum(entries.data(), 16);
    header.mftOffset = mftOffset;
    header.mftSize = 16 * sizeof(MftEntry);
    Put(&image, 0, &header, sizeof(header));
    Put(&image, mftOffset, entries.data(), 16 * sizeof(MftEntry));
    return image;
}

TEST(ArchiveOpen, WhatEachFileOpensAs) {
    Bytes valid = SmallArchive(nullptr);
    // A header alone, with no index behind it, as after a first commit that never finished. It
    // holds nothing to lose, so a writable open may start afresh, even with other bytes behind it.
    ArchiveHeader never;
    ArchiveHeaderInit(&never, 512);
    Bytes neverCommitted((u8 *)&never, (u8 *)&never + 32);
    Bytes neverCommittedWithJunk = neverCommitted;
    neverCommittedWithJunk.resize(2048, 0x5A);
    Bytes foreignArchive = valid;
    // The CRC is made right again, so the refusal can only come from the program id in the
    // signature.
    SetHeader(&foreignArchive, [](ArchiveHeader *h) {
        h->signature += 1;
        h->headerCrc = ArchiveHeaderCrc(*h);
    });
    Bytes lostIndex = valid;
    // The header names an index past the end, and spoiling each descriptor leaves the scan none to
    // find. Unlike the never-committed header this one did have an index, so a writable open must
    // report damage and not create a new archive over the data.
    SetHeader(&lostIndex, [](ArchiveHeader *h) { h->mftOffset = 512 * 1000; });
    for (size_t pos = 512; pos < lostIndex.size(); pos += 512)
        if (ArchiveIsMftDescriptor(&lostIndex[pos]))
            lostIndex[pos] ^= 0xFF;
    Bytes text(4096, 'x');

    struct Case {
        const char *name;
        Bytes image;
        bool writable;
        bool ok;
        ArchiveOpenStatus status;
    } cases[] = {
        {"empty file, writable", {}, true, true, ARCHIVE_OPEN_CREATED},
        {"empty file, read-only", {}, false, false, ARCHIVE_OPEN_EMPTY},
        {"31 bytes", Bytes(31, 7), true, false, ARCHIVE_OPEN_NOT_ARCHIVE},
        {"text file, writable", text, true, false, ARCHIVE_OPEN_NOT_ARCHIVE},
        {"text file, read-only", text, false, false, ARCHIVE_OPEN_NOT_ARCHIVE},
        {"another program's archive", foreignArchive, true, false, ARCHIVE_OPEN_NOT_ARCHIVE},
        {"header of an archive without an index", lostIndex, true, false, ARCHIVE_OPEN_DAMAGED},
        {"first commit never completed, read-only", neverCommitted, false, false, ARCHIVE_OPEN_EMPTY},
        {"first commit never completed, writable", neverCommitted, true, true, ARCHIVE_OPEN_CREATED},
        {"first commit never completed, with junk", neverCommittedWithJunk, true, true, ARCHIVE_OPEN_CREATED},
        {"zero bytes only, writable", Bytes(3000, 0), true, true, ARCHIVE_OPEN_CREATED},
        {"zero bytes only, read-only", Bytes(3000, 0), false, false, ARCHIVE_OPEN_EMPTY},
        {"zero header before data", [] { Bytes b(3000, 0); b[2000] = 1; return b; }(), true, false,
         ARCHIVE_OPEN_NOT_ARCHIVE},
        {"archive, read-only", valid, false, true, ARCHIVE_OPEN_LOADED},
        {"archive, writable", valid, true, true, ARCHIVE_OPEN_LOADED},
        {"block size 65536", ArchiveWithBlockSize(65536, 32), false, true, ARCHIVE_OPEN_LOADED},
        {"block size 1", ArchiveWithBlockSize(1, 32), false, true, ARCHIVE_OPEN_LOADED},
        {"header size 33", ArchiveWithBlockSize(512, 33), false, true, ARCHIVE_OPEN_LOADED},
    };
    for (const Case &c : cases) {
        MemDisk disk(c.image);
        Opened o = Open(&disk, c.writable);
        EXPECT_EQ(c.ok, o.ok) << c.name;
        EXPECT_EQ(c.status, o.status) << c.name;
        EXPECT_EQ(c.ok, o.archive != nullptr) << c.name;
        // Compared before Close, while nothing but the open itself could have written. Created
        // archives are the exception, as they replace the content.
        if (!c.ok || c.status == ARCHIVE_OPEN_LOADED) {
            EXPECT_EQ(c.image, disk.bytes) << c.name << ": a file that is not replaced stays untouched";
            EXPECT_TRUE(disk.log.empty()) << c.name;
        }
        if (o.archive) {
            CheckInvariants(*o.archive);
            Close(&disk, o.archive);
        }
    }
}

TEST(ArchiveOpen, BlockSizeIsTakenFromTheHeader) {
    MemDisk disk(ArchiveWithBlockSize(65536, 32));
    Opened o = Open(&disk, true);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(65536u, o.archive->m_blockSize);
    Bytes data = Pattern(10, 1);
    // Ten bytes are enough: the new stream must still start at a multiple of 65536, where an
    // archive with 512-byte blocks could place it much closer.
    u32 index = o.archive->ArchiveWriteStream(4, 0, data.data(), 10, 0);
    EXPECT_EQ(0u, o.archive->m_entryArray[index].alloc.offset % 65536);
    Close(&disk, o.archive);
    Model m;
    m.Write(4, 0, data);
    ExpectOpens(disk.bytes, false, m);
}

TEST(ArchiveOpen, DamagedHeaderIsRecoveredFromTheIndex) {
    Model model;
    Bytes valid = SmallArchive(&model);
    struct Case {
        const char *name;
        // Each change leaves the index itself intact, so the same files must be found whatever the
        // header says. In the last case the header is all zero, and only the index behind it tells
        // the file from one that was never an archive.
        std::function<void(ArchiveHeader *)> change;
    } cases[] = {
        {"CRC", [](ArchiveHeader *h) { h->headerCrc ^= 0x100; }},
        {"block size", [](ArchiveHeader *h) { h->blockSize ^= 0x10; }},
        {"block size 131072", [](ArchiveHeader *h) { h->blockSize = 131072, h->headerCrc = ArchiveHeaderCrc(*h); }},
        {"block size 0", [](ArchiveHeader *h) { h->blockSize = 0, h->headerCrc = ArchiveHeaderCrc(*h); }},
        {"header size", [](ArchiveHeader *h) { h->headerSize = 31; }},
        {"never written", [](ArchiveHeader *h) { memset(h, 0, sizeof(*h)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = valid;
        SetHeader(&image, c.change);
        LogCapture log;
        Bytes readOnly = image;
        ExpectOpens(readOnly, false, model);
        EXPECT_TRUE(log.Has("Archive header is damaged"));
        Bytes repaired = ExpectOpens(image, true, model);
        ASSERT_FALSE(repaired.empty());
        const ArchiveHeader &header = HeaderOf(repaired);
        EXPECT_TRUE(ArchiveHeaderIsValid(header)) << "the header is written anew";
        // Two of the cases sealed a wrong block size under a good CRC, so there 512 can't have
        // come from the header.
        EXPECT_EQ(512u, header.blockSize);
        EXPECT_FALSE(header.flags & (HEADER_FLAG_MODIFYING | HEADER_FLAG_REPAIR));
        ExpectOpens(repaired, false, model);
    }
}

TEST(ArchiveOpen, UnusableHeaderIndexFallsBackToTheScan) {
    Model model;
    Bytes valid = SmallArchive(&model);
    struct Case {
        const char *name;
        // The CRC doesn't cover these fields, so the header still passes and the bad index
        // reference has to be caught on its own. An offset of 2^64 - 101 plus the table's size
        // wraps to a small number, and 0xFFFFFFF0 is a whole number of entries, 178956970 * 24, so
        // just the file's length rules it out.
        std::function<void(ArchiveHeader *)> change;
    } cases[] = {
        {"MFT beyond the end", [](ArchiveHeader *h) { h->mftOffset = 1 << 20; }},
        {"MFT offset near 2^64", [](ArchiveHeader *h) { h->mftOffset = ~0ull - 100; }},
        {"MFT size of 16 entries and 8 bytes", [](ArchiveHeader *h) { h->mftSize = 16 * 24 + 8; }},
        {"MFT size of 15 entries", [](ArchiveHeader *h) { h->mftSize = 15 * 24; }},
        {"MFT size near 4 GB", [](ArchiveHeader *h) { h->mftSize = 0xFFFFFFF0; }},
        {"MFT offset unaligned", [](ArchiveHeader *h) { h->mftOffset += 24; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = valid;
        SetHeader(&image, c.change);
        LogCapture log;
        ExpectOpens(image, true, model);
        EXPECT_TRUE(log.Has("Repairing corrupt archive"));
    }
}

TEST(ArchiveOpen, ScanFallsBackToAnOlderIndexWhenTheNewestIsCut) {
    Model older;
    Bytes cut;
    Bytes image = MakeArchive([&](CArchive *a, MemDisk *disk) {
        Bytes d = Pattern(3000, 9);
        a->ArchiveWriteStream(1, 0, d.data(), 3000, 0);
        disk->CompleteAll();
        older.Write(1, 0, d);
        cut = disk->bytes;
        a->ArchiveWriteStream(2, 0, d.data(), 100, 0);
        disk->CompleteAll();
    });
    // The newest index lies at the end; cut the file before it.
    const ArchiveHeader header = HeaderOf(image);
    ASSERT_GT(header.mftOffset, HeaderOf(cut).mftOffset);
    // The header now points exactly at the end of the file, so the scan has to find the older
    // index, which knows file 1 alone.
    image.resize(header.mftOffset);
    LogCapture log;
    ExpectOpens(image, true, older);
    EXPECT_TRUE(log.Has("Repairing corrupt archive"));
}

TEST(ArchiveOpen, RepairFlagVerifiesEveryStreamAndDropsWholeFiles) {
    Model model;
    Bytes image = SmallArchive(&model);
    MemDisk probe(image);
    Opened o = Open(&probe, false);
    ASSERT_TRUE(o.ok);
    u64 secondStream = o.archive->m_entryArray[o.archive->ArchiveFindFile(1, 1)].alloc.offset;
    ArchiveDestroy(o.archive);
    image[secondStream + 7] ^= 1;
    SetHeader(&image, [](ArchiveHeader *h) { h->flags |= HEADER_FLAG_REPAIR | 0x40; });

    // The progress lambda captures nothing, so it can reach the list only in static storage. The
    // list outlives a run of the test and has to be cleared before each one.
    static std::vector<std::pair<u32, u32>> s_progress;
    s_progress.clear();
    Model expected = model;
    // Stream 0 of file 1 is intact but goes too: a file with one bad stream is dropped whole.
    expected.Delete(1);
    MemDisk disk(image);
    Opened opened = Open(&disk, true, [](u32 n, u32 d) { s_progress.push_back({n, d}); });
    ASSERT_TRUE(opened.ok);
    disk.CompleteAll();
    std::string why;
    EXPECT_TRUE(Matches(*opened.archive, disk.bytes, expected, &why)) << why;
    Close(&disk, opened.archive);

    // No scan: the progress counts only the stream check, at least 10 steps.
    ASSERT_FALSE(s_progress.empty());
    for (auto [n, d] : s_progress)
        EXPECT_EQ(10u, d);
    EXPECT_EQ(std::make_pair(10u, 10u), s_progress.back());
    const ArchiveHeader &header = HeaderOf(disk.bytes);
    EXPECT_FALSE(header.flags & HEADER_FLAG_REPAIR) << "the repair commit clears it";
    EXPECT_TRUE(header.flags & 0x40) << "unknown bits are carried along";
    ExpectOpens(disk.bytes, false, expected);
}

TEST(ArchiveOpen, ScanReportsProgressPerMegabyte) {
    Model model;
    Bytes image = MakeArchive([&](CArchive *a, MemDisk *) {
        Bytes d = Pattern(8000, 4);
        a->ArchiveWriteStream(1, 0, d.data(), 8000, 0);
        model.Write(1, 0, d);
    });
    ASSERT_LE(image.size(), 10240u);
    // Offset 3 can't be a block boundary, which forces the scan.
    SetHeader(&image, [](ArchiveHeader *h) { h->mftOffset = 3; });
    static std::vector<std::pair<u32, u32>> s_progress;
    s_progress.clear();
    ExpectOpens(image, false, model, [](u32 n, u32 d) { s_progress.push_back({n, d}); });
    ASSERT_GE(s_progress.size(), 2u);
    EXPECT_EQ(std::make_pair(0u, 11u), s_progress.front()) << "1 megabyte to scan + 10 steps of checks";
    EXPECT_EQ(std::make_pair(11u, 11u), s_progress.back());
    for (size_t i = 1; i < s_progress.size(); ++i)
        EXPECT_LT(s_progress[i - 1].first, s_progress[i].first);
}

// Two intact indexes: the one with sequence `older`, holding file 1, and its
// successor holding files 1 and 2; with `newerFirst` the successor lies
// before the other in the file.
struct TwoIndexes {
    Bytes image;
    Model olderModel, newerModel;
    u64 olderMft = 0, newerMft = 0;
};

// Moves the MFT at `offset` to the end of the image; only its own entry
// changes, which its checksum leaves out.
u64 MoveMftToEnd(Bytes *image, u64 offset) {
    MftDescriptor descriptor;
    memcpy(&descriptor, image->data() + offset, sizeof(descriptor));
    std::vector<MftEntry> entries(descriptor.entryCount);
    memcpy(entries.data(), image->data() + offset, entries.size() * sizeof(MftEntry));
    // Rounded up to a block boundary, as the table must start on one: an image of 3000 bytes puts
    // it at 3072.
    u64 moved = MathNextMultiplePow2(image->size(), 512);
    // The own entry must name the new place or the moved table would be refused. Flipping the
    // first byte of the old copy then spoils its signature, so the scan finds just the moved one.
    entries[INDEX_MFT].alloc.offset = moved;
    (*image)[offset] ^= 0xFF;
    Put(image, moved, entries.data(), entries.size() * sizeof(MftEntry));
    return moved;
}

TwoIndexes MakeTwoIndexes(u32 older, bool newerFirst) {
    TwoIndexes t;
    t.image = MakeArchive([&](CArchive *a, MemDisk *disk) {
        Bytes d1 = Pattern(700, 2), d2 = Pattern(300, 3);
        // Each commit takes the next sequence number, so the first one writes `older` and the
        // second its successor: 7 is set up as 6 and followed by 8, and 0xFFFFFFFF is followed by
        // 1.
        a->m_entryArray[INDEX_DESCRIPTOR].descriptor.sequence = older - 1;
        a->ArchiveWriteStream(1, 0, d1.data(), 700, 0);
        disk->CompleteAll();
        t.olderMft = a->m_context.GetHeader().mftOffset;
        a->ArchiveWriteStream(2, 0, d2.data(), 300, 0);
        disk->CompleteAll();
        t.newerMft = a->m_context.GetHeader().mftOffset;
        t.olderModel.Write(1, 0, d1);
        t.newerModel = t.olderModel;
        t.newerModel.Write(2, 0, d2);
    });
    // The test doesn't rely on where the commits place the tables: the one that has to come later
    // is moved to the end if need be. The header names the newer table and must follow it, but
    // needs no change when the older one moves.
    if (newerFirst && t.newerMft > t.olderMft)
        t.olderMft = MoveMftToEnd(&t.image, t.olderMft);
    if (!newerFirst && t.newerMft < t.olderMft) {
        t.newerMft = MoveMftToEnd(&t.image, t.newerMft);
        SetHeader(&t.image, [&](ArchiveHeader *h) { h->mftOffset = t.newerMft; });
    }
    KeepOnlyIndexes(&t.image, {t.olderMft, t.newerMft});
    return t;
}

TEST(ArchiveOpen, ScanPicksTheNewestIntactIndex) {
    struct Case {
        // 0xFFFFFFFF has successor 1, which a plain comparison would take for older, and
        // 0x7FFFFFFF has 0x80000000, which a signed one would. With the newer table first, simply
        // taking the last one found fails too.
        u32 older;
        bool newerFirst;
    } cases[] = {{7, false}, {7, true}, {0xFFFFFFFF, false}, {0xFFFFFFFF, true}, {0x7FFFFFFF, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "sequence " << c.older << (c.newerFirst ? ", newer first" : ""));
        TwoIndexes t = MakeTwoIndexes(c.older, c.newerFirst);
        EXPECT_EQ(c.newerFirst, t.newerMft < t.olderMft);
        MftDescriptor newer;
        memcpy(&newer, &t.image[t.newerMft], sizeof(newer));
        EXPECT_EQ(ArchiveSequenceNext(c.older), newer.sequence);
        Bytes image = t.image;
        // Offset 1 is unusable, so the choice is left to the scan.
        SetHeader(&image, [](ArchiveHeader *h) { h->mftOffset = 1; });
        ExpectOpens(image, false, t.newerModel);
    }
}

// Every byte of the header, of the newest MFT and of its directory flipped in
// turn, and bytes of each stream: the archive opens into the newest intact
// index, dropping only a file whose bytes are damaged.
TEST(ArchiveOpen, CorruptionOfAnyIndexByte) {
    for (bool newerFirst : {false, true}) {
        SCOPED_TRACE(newerFirst ? "newer first" : "older first");
        TwoIndexes t = MakeTwoIndexes(0xFFFFFFFF, newerFirst);
        MemDisk probe(t.image);
        Opened o = Open(&probe, false);
        ASSERT_TRUE(o.ok);
        const CArchive &a = *o.archive;
        // Copied out by value, since the archive they belong to is destroyed before they are used.
        const MftAlloc dir = a.m_entryArray[INDEX_DIRECTORY].alloc;
        const MftAlloc mft = a.m_entryArray[INDEX_MFT].alloc;
        const MftAlloc file1 = a.m_entryArray[o.archive->ArchiveFindFile(1, 0)].alloc;
        const MftAlloc file2 = a.m_entryArray[o.archive->ArchiveFindFile(2, 0)].alloc;
        ArchiveDestroy(o.archive);
        ASSERT_EQ(t.newerMft, mft.offset);

        auto flipped = [&](u64 pos) {
            Bytes image = t.image;
            image[pos] ^= 0xFF;
            return image;
        };
        for (u64 pos = 0; pos < sizeof(ArchiveHeader); ++pos) {
            SCOPED_TRACE(testing::Message() << "header byte " << pos);
            Bytes image = flipped(pos);
            // The first 4 bytes are the signature: a changed one makes the file foreign, and it
            // must be refused untouched even when opened writable.
            if (pos < 4) {
                MemDisk disk(image);
                Opened refused = Open(&disk, true);
                EXPECT_FALSE(refused.ok);
                EXPECT_EQ(ARCHIVE_OPEN_NOT_ARCHIVE, refused.status);
                EXPECT_EQ(image, disk.bytes);
                continue;
            }
            // Bytes 4 to 15 break the CRC, 16 to 27 misplace the index and 28 to 31 only change
            // flags; in all three ranges the newest index is still intact and must win.
            Bytes after = ExpectOpens(image, true, t.newerModel);
            ExpectOpens(after, false, t.newerModel);
        }
        for (u64 pos = mft.offset; pos < mft.offset + mft.size; ++pos) {
            SCOPED_TRACE(testing::Message() << "MFT byte " << pos - mft.offset);
            // One bad byte makes the whole newer table unusable, and the older index knows only
            // file 1.
            ExpectOpens(flipped(pos), false, t.olderModel);
        }
        for (u64 pos = dir.offset; pos < dir.offset + dir.size; ++pos) {
            SCOPED_TRACE(testing::Message() << "directory byte " << pos - dir.offset);
            // A damaged directory takes its index down with it: the open falls back to the older
            // index whole and doesn't mix the two.
            ExpectOpens(flipped(pos), false, t.olderModel);
        }
        // Stream bytes are checked when the header asks for a repair.
        for (const auto &[stream, lost] : {std::make_pair(file1, 1u), std::make_pair(file2, 2u)}) {
            // First, middle and last byte: for file 1 these are 0, 350 and 699 of its 700 bytes.
            for (u64 pos : {stream.offset, stream.offset + stream.size / 2, stream.offset + stream.size - 1}) {
                SCOPED_TRACE(testing::Message() << "byte " << pos - stream.offset << " of file " << lost);
                Bytes image = flipped(pos);
                SetHeader(&image, [](ArchiveHeader *h) { h->flags |= HEADER_FLAG_REPAIR; });
                Model expected = t.newerModel;
                expected.Delete(lost);
                Bytes after = ExpectOpens(image, true, expected);
                ExpectOpens(after, false, expected);
            }
        }
    }
}

TEST(ArchiveOpen, ReconcileDropsNamesWithoutFilesAndFilesWithoutNames) {
    Model model;
    Bytes image = MakeArchive([&](CArchive *a, MemDisk *) {
        for (u32 id = 1; id <= 3; ++id) {
            Bytes d = Pattern(10, id);
            a->ArchiveWriteStream(id, 0, d.data(), 10, 0);
            model.Write(id, 0, d);
        }
        Bytes s0 = Pattern(10, 40), s1 = Pattern(10, 41);
        a->ArchiveWriteStream(4, 0, s0.data(), 10, 0);
        a->ArchiveWriteStream(4, 1, s1.data(), 10, 0);
        model.Write(4, 0, s0);
        model.Write(4, 1, s1);
    });
    // File 3's name now points at entry 20, the second stream of file 4.
    PatchIndex(&image, [](std::vector<MftEntry> &entries, std::vector<DirRecord> &dir) {
        // USED without FIRST: entry 20 can't be the start of a file, so a name pointing at it is
        // dropped. Entry 18 has then lost its only name and goes as well.
        ASSERT_EQ(FLAG_ENTRY_USED, entries[20].alloc.flags);
        for (DirRecord &r : dir)
            if (r.fileId == 3) {
                ASSERT_EQ(18u, r.mftIndex);
                r.mftIndex = 20;
            }
    });
    model.Delete(3);
    LogCapture log;
    Bytes after = ExpectOpens(image, true, model);
    EXPECT_TRUE(log.Has("Entry 20 exists in directory but not mft"));
    EXPECT_TRUE(log.Has("Entry 18 exists in mft but not directory"));
    // Written by the next commit, not by the open.
    EXPECT_EQ(image, after);
}

TEST(ArchiveOpen, DirectoryNamesFromDiskNeverSizeTheIndex) {
    Model model;
    Bytes valid = SmallArchive(&model);
    struct Case {
        const char *name;
        // Read as a signed number: 0x90000000 is negative and skipped without a log line.
        // 0x7FFFFFF0, taken as an array size, would ask for about two billion elements. Index 2 is
        // a reserved entry and no file.
        u32 mftIndex;
        bool logged;
    } cases[] = {{"index far beyond the table", 0x7FFFFFF0, true},
                 {"index just beyond the table", 24, true},
                 {"negative index (ignored)", 0x90000000, false},
                 {"index 2", 2, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = valid;
        PatchIndex(&image, [&](std::vector<MftEntry> &, std::vector<DirRecord> &dir) {
            for (DirRecord &r : dir)
                if (r.fileId == 3)
                    r.mftIndex = c.mftIndex;
        });
        // File 3 was a second name for entry 18, so dropping it leaves file 2 in place.
        Model expected = model;
        expected.Delete(3);
        LogCapture log;
        MemDisk disk(image);
        Opened o = Open(&disk, false);
        ASSERT_TRUE(o.ok);
        std::string why;
        EXPECT_TRUE(Matches(*o.archive, disk.bytes, expected, &why)) << why;
        EXPECT_LE(o.archive->m_mftArray.Count(), o.archive->m_entryArray.Count());
        EXPECT_EQ(c.logged, log.Has("exists in directory but not mft"));
        ArchiveDestroy(o.archive);
    }
}

// Owned ranges are whole blocks: a range that starts in the last block of
// another one overlaps it.
TEST(ArchiveOpen, OverlappingOwnedRangesInvalidateTheMft) {
    // At 900 bytes with 512-byte blocks the first stream owns 1024. A shift of 512 starts the
    // other in its second block, and 0 puts both at the same place.
    for (u32 shift : {512u, 0u}) {
        SCOPED_TRACE(shift);
        Bytes image = SmallArchive(nullptr);
        PatchIndex(&image, [&](std::vector<MftEntry> &entries, std::vector<DirRecord> &) {
            MftAlloc &first = entries[16].alloc; // 900 bytes: two blocks
            ASSERT_EQ(900u, first.size);
            entries[18].alloc.offset = first.offset + shift;
        });
        // Without this an older index could be found and the open would succeed.
        KeepOnlyIndexes(&image, {HeaderOf(image).mftOffset});
        MemDisk disk(image);
        Opened o = Open(&disk, false);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(ARCHIVE_OPEN_DAMAGED, o.status);
    }
}

TEST(ArchiveOpen, DuplicateFileIdInvalidatesTheDirectory) {
    Model model;
    Bytes valid = SmallArchive(&model);
    // Id 1 is then in the directory twice, once for entry 16 and once for entry 18.
    PatchIndex(&valid, [](std::vector<MftEntry> &, std::vector<DirRecord> &dir) {
        for (DirRecord &r : dir)
            if (r.fileId == 3)
                r.fileId = 1;
    });
    KeepOnlyIndexes(&valid, {HeaderOf(valid).mftOffset});
    MemDisk disk(valid);
    Opened o = Open(&disk, false);
    EXPECT_FALSE(o.ok) << "no other index to fall back to";
    EXPECT_EQ(ARCHIVE_OPEN_DAMAGED, o.status);
}

TEST(ArchiveOpen, TemporaryIdsOfAnInterruptedCopyArePurged) {
    Model model;
    Bytes image = MakeArchive([&](CArchive *a, MemDisk *) {
        Bytes d = Pattern(100, 1), t = Pattern(100, 2);
        a->ArchiveWriteStream(5, 0, d.data(), 100, 0);
        // Ids with the top bit set count as temporary: one has a stream of its own, the other
        // shares file 5's. Purging the second must leave the entry that 5 still names.
        a->ArchiveWriteStream(0x80000009, 0, t.data(), 100, 0);
        a->ArchiveLinkFile(0x80000005, 5);
        model.Write(5, 0, d);
    });
    {
        MemDisk disk(image);
        Opened o = Open(&disk, false);
        ASSERT_TRUE(o.ok);
        // 0 means not found; entry 0 is the descriptor and can't belong to a file.
        EXPECT_EQ(0u, o.archive->ArchiveFindFile(0x80000009, 0));
        EXPECT_TRUE(disk.log.empty()) << "read-only: purged in memory only";
        ArchiveDestroy(o.archive);
    }
    LogCapture log;
    Bytes after = ExpectOpens(image, true, model);
    EXPECT_TRUE(log.Has("Removed 2 temporary file ids"));
    ExpectOpens(after, false, model);
}

TEST(ArchiveOpen, FailedReadsChangeNothing) {
    Bytes image = SmallArchive(nullptr);
    Bytes scanned = image;
    SetHeader(&scanned, [](ArchiveHeader *h) { h->headerCrc ^= 1; });
    Bytes flagged = image;
    SetHeader(&flagged, [](ArchiveHeader *h) { h->flags |= HEADER_FLAG_REPAIR; });
    // Three ways through the open: by the header, by the scan and with the stream check. Each is
    // tried with the read failure set at eight different points.
    for (const Bytes *source : {&image, &scanned, &flagged}) {
        for (int after = 0; after < 8; ++after) {
            MemDisk disk(*source);
            disk.failReadAfter = after;
            Opened o = Open(&disk, true);
            if (o.ok) {
                Close(&disk, o.archive);
                continue; // every read it needed was done
            }
            // A failed read must not pass for damage, and an empty log shows that no repair was
            // begun on partial knowledge.
            EXPECT_EQ(ARCHIVE_OPEN_READ_FAILED, o.status) << after;
            EXPECT_TRUE(disk.log.empty()) << after;
        }
    }
}

TEST(ArchiveOpen, FailedHeaderWriteOrFlushFailsTheCreation) {
    for (bool failFlush : {false, true}) {
        SCOPED_TRACE(failFlush ? "flush" : "write");
        // Starts empty, so the writable open creates an archive; one of the two steps, header
        // write or flush, fails.
        MemDisk disk;
        disk.failSyncWrites = !failFlush;
        disk.failSyncFlushes = failFlush;
        Opened o = Open(&disk, true);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(ARCHIVE_OPEN_WRITE_FAILED, o.status);
        EXPECT_EQ(nullptr, o.archive);
        // Nothing but the header was written.
        for (const DiskOp &op : disk.log)
            EXPECT_TRUE(op.kind != OpKind::Write || op.offset == 0);
    }
}

// Files beyond 4 GB: offsets are 64-bit everywhere. The disk is sparse: the
// archive lies at its start, zeros follow.
TEST(ArchiveOpen, FilesBeyondFourGigabytes) {
    struct Sparse {
        Bytes start;
        // Only claimed: real bytes end with `start`, and reads beyond it return zeros.
        u64 size;
        std::vector<std::pair<u64, u32>> writes;
    } sparse{SmallArchive(nullptr), 5ull << 30, {}};
    ArchiveOps ops = {};
    ops.object = &sparse;
    ops.readSync = [](void *o, u64 offset, void *buffer, u32 n) {
        Sparse *s = (Sparse *)o;
        // Checked by subtraction, since offset + n could wrap.
        if (offset > s->size || n > s->size - offset)
            return false;
        for (u32 i = 0; i < n; ++i)
            ((u8 *)buffer)[i] = offset + i < s->start.size() ? s->start[offset + i] : 0;
        return true;
    };
    // Keeps just place and length, and reports no completion; the test sends the notifications
    // itself at the end.
    ops.write = [](void *o, u64 offset, const void *, u32 n) { ((Sparse *)o)->writes.push_back({offset, n}); };
    ops.writeSync = [](void *, u64, const void *, u32) { return true; };
    ops.flushSync = [](void *) { return true; };
    ops.flush = [](void *) {};
    ops.marker = [](void *) {};
    CArchive *archive = nullptr;
    ArchiveOpenStatus status;
    ASSERT_TRUE(ArchiveCreate(sparse.size, true, ops, nullptr, &archive, &status));
    EXPECT_EQ(5ull << 30, archive->m_end) << "the tail waits for the first commit";
    Bytes d = Pattern(100, 1);
    u32 index = archive->ArchiveWriteStream(7, 0, d.data(), 100, 0);
    // 5 << 30 is 0x140000000; cut to 32 bits it would be 0x40000000, inside the file.
    EXPECT_EQ(5ull << 30, archive->m_entryArray[index].alloc.offset);
    ASSERT_FALSE(sparse.writes.empty());
    EXPECT_EQ(1, std::count(sparse.writes.begin(), sparse.writes.end(), std::make_pair((u64)5 << 30, 100u)));
    // The flush and marker callbacks do nothing, so the commit moves on only through these calls:
    // two flushes, then the marker. The invariants are checked after that.
    archive->ArchiveCommitNotify(NOTIFY_FILE_FLUSH, 0);
    archive->ArchiveCommitNotify(NOTIFY_FILE_FLUSH, 0);
    archive->ArchiveCommitNotify(NOTIFY_FILE_MARKER, 0);
    CheckInvariants(*archive);
    ArchiveDestroy(archive);
}

} // namespace

} // namespace exeopen_test
