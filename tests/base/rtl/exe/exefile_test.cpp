// Archive streams and standalone disk files on real files in a temporary
// folder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <thread>
#include <unistd.h>

#include "base/compress/cmpapi.h"
#include "base/rtl/exe/exeopen.h"
#include "tests/base/rtl/exe/archive_fixture.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/eventually.h"

using namespace file_test;

namespace {

// Fixture for tests on one archive file in a temporary folder of its own. The usual path is to
// open, write by id, wait for the commit, close, and open again, so that the checks read what
// reached the disk and not what the writer still had in memory. Some tests change the host file
// between close and reopen, or arm a platform fault after the open. One handle is held at a time,
// and the helpers below work on that handle.
class ArchiveIoTest : public testing::Test {
protected:
    // Runs after a failed assertion too, so a fault may still be armed here. It is cleared before
    // the close, otherwise the closing archive's own requests could meet it, and so could the next
    // test.
    void TearDown() override {
        PlatformFaultReset();
        CloseArchive();
    }

    // Also creates the archive when the path is empty and the flags allow writing, as the first
    // open of most tests needs. The handle replaces the member without closing an earlier one, so
    // CloseArchive has to come before a second open.
    HArchive OpenArchive(u32 flags = FILE_OPEN_READ | FILE_OPEN_WRITE) {
        u32 error = 99;
        archive = ArchiveOpen(path.c_str(), flags, &error, nullptr);
        EXPECT_NE(archive, nullptr) << "error " << error;
        return archive;
    }
    // Harmless when nothing is open, which lets TearDown follow a test that closed the archive
    // itself. The wait matters because the archive's last requests can outlive the close: only
    // after it may a test edit the host file or open the path again.
    void CloseArchive() {
        if (!archive)
            return;
        ArchiveClose(archive);
        archive = nullptr;
        WaitClosed(path);
    }
    // Copies the index listing into a vector, so callers keep plain values that stay valid after
    // the archive is closed.
    std::vector<ArchiveFileListRecord> List() {
        CArray<ArchiveFileListRecord> files;
        ArchiveIoListFiles(ArchiveGetIo(archive), &files);
        return std::vector<ArchiveFileListRecord>(files.m_data, files.m_data + files.Count());
    }
    // Finds the record by stream and id range, since one record can stand for several linked ids;
    // an id that merely lies between low and high matches as well. When nothing matches, the test
    // is marked failed but goes on with a zeroed record, whose offset must not be taken as real.
    ArchiveFileListRecord Record(u32 fileId, u8 stream) {
        for (const auto &r : List()) {
            if (r.stream == stream && r.lowFileId <= fileId && fileId <= r.highFileId)
                return r;
        }
        ADD_FAILURE() << "no record for " << fileId;
        return {};
    }

    TempDir dir;
    std::u16string path = dir.Path("Vx.dat");
    HArchive archive = nullptr;
};

TEST_F(ArchiveIoTest, StreamsLinksAndDeletesRoundTripThroughIdsAndNames) {
    std::mt19937 rng(1234);
    std::map<std::pair<u32, u32>, Bytes> model;
    OpenArchive();
    // Fills every stream number a u8 can hold, 0 to 255, with 0 to 299 bytes each, so empty
    // streams may be among them. Odd and even streams get different kinds of data.
    for (u32 stream = 0; stream < 256; ++stream)
        model[{1, stream}] = MakeData(rng, rng() % 300, stream & 1);
    model[{2, 0}] = MakeData(rng, 200000, true);
    model[{2, 7}] = MakeData(rng, 70000, false);
    model[{3, 0}] = MakeData(rng, 5000, true);
    model[{65281, 0}] = MakeData(rng, 1000, true);
    for (const auto &[key, data] : model)
        WriteById(archive, key.first, (u8)key.second, data);
    // The new name comes first and the existing file second: id 10 becomes another name of file 2.
    // File 4 was never written, so deleting it has to report false, not succeed quietly.
    EXPECT_TRUE(FileLink(archive, 10, 2));
    EXPECT_TRUE(FileDelete(archive, 3));
    EXPECT_FALSE(FileDelete(archive, 4));
    EXPECT_EQ(ArchiveCommitWait(archive), 0u);
    CloseArchive();

    OpenArchive(FILE_OPEN_READ);
    // FileOpen by name and FileOpenById take no archive handle, so they need a default archive to
    // look in. It is cleared again at the end of the test, before TearDown closes the handle it
    // refers to.
    ArchiveSetDefault(archive);
    for (const auto &[key, data] : model) {
        if (key.first == 3)
            continue;
        char16_t name[ARCHIVE_STREAM_NAME_CHARS];
        FormatArchiveFileId(key.first, (u8)key.second, name);
        u32 error = 99;
        HFile file = FileOpen(name, FILE_OPEN_READ, &error);
        ASSERT_NE(file, nullptr) << key.first << ":" << key.second;
        // Starts with the wrong answer, so a read that forgets to set the flag fails the check
        // below. Other tests here preset flags and error codes for the same reason.
        bool corrupt = true;
        EXPECT_EQ(ReadStream(file, &corrupt), data) << key.first << ":" << key.second;
        EXPECT_FALSE(corrupt);
        FileClose(file);
    }
    HFile byId = FileOpenById(10, FILE_OPEN_READ, nullptr);
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(ReadStream(byId), (model[{2, 0}]));
    FileClose(byId);
    u32 low = 0, high = 0;
    // Asked through one name, the range spans all names of the file: lowest id 2, highest id 10.
    EXPECT_TRUE(FileGetLinkRange(archive, 2, &low, &high));
    EXPECT_EQ(low, 2u);
    EXPECT_EQ(high, 10u);

    char16_t deleted[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(3, deleted);
    u32 error = 0;
    EXPECT_EQ(FileOpen(deleted, FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, (u32)FILE_ERROR_NOT_FOUND);
    EXPECT_FALSE(FileExistsByName(archive, deleted));
    EXPECT_TRUE(FileExists(archive, 1, 255));
    ArchiveSetDefault(nullptr);
}

// A stream is kept compressed only when its compressed form plus the 8-byte
// trailer take at most its raw size.
TEST_F(ArchiveIoTest, CompressedOnlyWhenTheTrailerPaysForItself) {
    std::mt19937 rng(77);
    OpenArchive();
    std::vector<int> margins;
    // 100-byte inputs with a compressible head of varying length, so that
    // the compressed size sweeps across the threshold.
    std::vector<Bytes> inputs;
    // Byte `i` decides the shape: i % 100 is the length of the repeating head, and the period runs
    // from 2 to 14. For i = 250 the first 50 bytes repeat 0, 1, 2, 3 and the other 50 are random.
    // The loop ends at 40 inputs, or after 20000 tries if the compressor seldom lands near the
    // threshold.
    for (u32 i = 0; i < 20000 && inputs.size() < 40; ++i) {
        Bytes data(100);
        u32 head = i % 100;
        for (u32 k = 0; k < 100; ++k)
            data[k] = k < head ? (u8)(k % (2 + i / 100 % 13)) : (u8)rng();
        Bytes out(100);
        u32 compressed = 0;
        CmpCompress(out.data(), &compressed, data.data(), 100, nullptr, 0, 0);
        // Signed, because the compressed form may come out larger than the input and the margin is
        // then negative.
        int margin = 100 - (int)compressed;
        // The first ten inputs are taken whatever their margin; after them only those that save 4
        // to 9 bytes, close around the 8 the trailer costs.
        bool near = margin >= 4 && margin <= 9;
        if (near || inputs.size() < 10)
            inputs.push_back(data);
    }
    for (u32 i = 0; i < inputs.size(); ++i) {
        const Bytes &data = inputs[i];
        Bytes out(100);
        u32 compressed = 0;
        CmpCompress(out.data(), &compressed, data.data(), 100, nullptr, 0, 0);
        u32 fileId = 100 + i;
        WriteById(archive, fileId, 0, data);
        ArchiveFileListRecord record = Record(fileId, 0);
        // The first comparison guards the second: the subtraction is unsigned, so a compressed
        // size of 101 would wrap to a huge margin. At 92 bytes the margin is exactly 8, the stream
        // is kept compressed and listed as 108. At 93 it is stored raw and listed as 100.
        bool keep = compressed < 100 && 100 - compressed >= 8;
        // The listed bytes count the trailer twice.
        EXPECT_EQ(record.bytes, keep ? compressed + 16 : 100u) << "compressed to " << compressed;
        EXPECT_EQ(ReadById(archive, fileId, 0), data);
        margins.push_back(100 - (int)compressed);
    }
    // The sweep met both sides of the threshold.
    auto has = [&](int lo, int hi) {
        return std::any_of(margins.begin(), margins.end(), [&](int m) { return m >= lo && m <= hi; });
    };
    EXPECT_TRUE(has(1, 7)); // compressed, but not by the trailer's size: raw
    EXPECT_TRUE(has(8, 9)); // just enough to keep
}

// Ids with the top bit set are the temporary names of a copy (and of retired
// versions), which the next open removes: writes under them are refused at
// once, a link under one is taken but gone after the reopen, and everything
// else that was accepted is still there after a writable reopen.
TEST_F(ArchiveIoTest, ReservedIdsAreRefusedAndNothingAcceptedIsDropped) {
    std::mt19937 rng(16);
    // Set up before the archive is opened and used, so that the refusal messages logged by the
    // loop below are caught.
    archive_test::LogCapture log;
    OpenArchive();
    std::map<u32, Bytes> accepted;
    // Covers both sides of the top bit: 0x7FFFFFFF is the highest ordinary id, and the next one,
    // 0x80000000, is the first reserved one.
    for (u32 id : {1u, 0x7FFFFFFFu, FILE_ID_TEMPORARY, FILE_ID_TEMPORARY | 5, 0xFFFFFFFFu}) {
        Bytes data = MakeData(rng, 300, true);
        u32 error = 0;
        HFile file = FileOpenInArchive(archive, id, 0, FILE_OPEN_WRITE, &error);
        // The model takes down what the archive itself said yes to, both at the open and at the
        // write. The check after the reopen therefore holds the archive to its own answers, not to
        // what the test expected of each id.
        if (file) {
            if (FileWrite(file, data.data(), (u32)data.size()))
                accepted[id] = data;
            FileClose(file);
        }
        bool reserved = (id & FILE_ID_TEMPORARY) != 0;
        EXPECT_EQ(file == nullptr, reserved) << std::hex << id;
        EXPECT_EQ(error, reserved ? (u32)FILE_ERROR_BAD_PATH : (u32)FILE_ERROR_NONE) << std::hex << id;
    }
    // File 1 was written first in the loop above, so both links have a target. Unlike a write, the
    // link under a reserved id succeeds and can be seen until the archive is opened again.
    EXPECT_TRUE(FileLink(archive, FILE_ID_TEMPORARY | 9, 1));
    EXPECT_TRUE(FileExists(archive, FILE_ID_TEMPORARY | 9, 0));
    if (FileLink(archive, 9, 1))
        accepted[9] = accepted[1];
    EXPECT_TRUE(log.Has("File id 0x80000005 is reserved for temporary files"));
    EXPECT_EQ(ArchiveCommitWait(archive), 0u);
    CloseArchive();

    OpenArchive();
    EXPECT_EQ(accepted.size(), 3u); // 1, 0x7FFFFFFF and the link 9
    for (const auto &[id, data] : accepted) {
        HFile file = FileOpenInArchive(archive, id, 0, FILE_OPEN_READ, nullptr);
        ASSERT_NE(file, nullptr) << std::hex << id;
        EXPECT_EQ(ReadStream(file), data) << std::hex << id;
        FileClose(file);
    }
    EXPECT_FALSE(FileExists(archive, FILE_ID_TEMPORARY | 9, 0));
}

TEST_F(ArchiveIoTest, EmptyStreamIsReadyAtOnceAndNotCorrupt) {
    OpenArchive();
    WriteById(archive, 5, 0, {});
    EXPECT_EQ(ArchiveCommitWait(archive), 0u);
    CloseArchive();
    OpenArchive(FILE_OPEN_READ);
    HFile file = FileOpenInArchive(archive, 5, 0, FILE_OPEN_READ, nullptr);
    ASSERT_NE(file, nullptr);
    bool corrupt = true;
    // Asked once, without a wait loop: a stream of no bytes has nothing to read, so it must be
    // ready straight after the open with no bytes in flight.
    EXPECT_TRUE(FileIsReady(file, &corrupt));
    EXPECT_FALSE(corrupt);
    EXPECT_EQ(FileIoBytesInFlight(), 0u);
    // An empty result alone says little, since a failed read also gives no bytes. The corrupt flag
    // tells the two apart.
    EXPECT_TRUE(ReadStream(file, &corrupt).empty());
    EXPECT_FALSE(corrupt);
    FileClose(file);
}

TEST_F(ArchiveIoTest, LockersKeepTheirVersionAcrossWrites) {
    std::mt19937 rng(5);
    Bytes v1 = MakeData(rng, 4000, true), v2 = MakeData(rng, 3000, false);
    OpenArchive();
    WriteById(archive, 7, 0, v1);
    HFile file = FileOpenInArchive(archive, 7, 0, FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    u32 bytes1 = 0, bytes2 = 0;
    // Both locks give the same block, so they are counted on it. Giving back the second still
    // leaves the first one holding the old contents when the write comes.
    void *first = FileLock(file, &bytes1);
    void *second = FileLock(file, &bytes2);
    EXPECT_EQ(first, second);
    FileUnlock(file, second);
    EXPECT_TRUE(FileWrite(file, v2.data(), (u32)v2.size()));
    // Reads through the old pointer after the write. This works only if the write puts the new
    // contents in another block and leaves the locked one alone until its last unlock.
    EXPECT_EQ(Bytes((u8 *)first, (u8 *)first + bytes1), v1);
    EXPECT_EQ(ReadStream(file), v2);
    // The unlock names the block it gives back. By now the file's current contents are a different
    // block, so the pointer is what ties this call to the old version.
    FileUnlock(file, first);
    FileClose(file);
    EXPECT_EQ(ReadById(archive, 7, 0), v2);
}

TEST_F(ArchiveIoTest, FlippedStoredByteLocksCorruptAndIsRepairedAway) {
    std::mt19937 rng(9);
    Bytes good = MakeData(rng, 9000, false), other = MakeData(rng, 900, true);
    OpenArchive();
    WriteById(archive, 8, 0, good);
    WriteById(archive, 9, 0, other);
    EXPECT_EQ(ArchiveCommitWait(archive), 0u);
    // The offset comes from the index, so it has to be read while the archive is open, and after
    // the commit. The byte is then flipped after the close, when no request of the archive can
    // touch the file.
    u64 offset = Record(8, 0).offset;
    CloseArchive();
    FlipHostByte(dir.Host("Vx.dat"), offset + 100);

    OpenArchive();
    HFile file = FileOpenInArchive(archive, 8, 0, FILE_OPEN_READ, nullptr);
    ASSERT_NE(file, nullptr);
    bool corrupt = false;
    // The read may be done by a worker, so the test polls until it has ended. Ready means
    // finished, not successful: a damaged stream becomes ready with the corrupt flag set.
    while (!FileIsReady(file, &corrupt))
        std::this_thread::yield();
    EXPECT_TRUE(corrupt);
    corrupt = false;
    EXPECT_TRUE(ReadStream(file, &corrupt).empty());
    EXPECT_TRUE(corrupt);
    FileClose(file);
    EXPECT_EQ(ReadById(archive, 9, 0), other);
    CloseArchive();

    // The repair mark makes the next open verify every stream.
    OpenArchive();
    // The damaged stream is dropped by the verifying open, while its intact neighbour stays
    // readable. Losing one stream must not cost the others.
    EXPECT_FALSE(FileExists(archive, 8, 0));
    EXPECT_EQ(ReadById(archive, 9, 0), other);
}

TEST_F(ArchiveIoTest, FailedReadIsCorruptNotZeros) {
    std::mt19937 rng(10);
    Bytes data = MakeData(rng, 3000, false);
    OpenArchive();
    WriteById(archive, 4, 0, data);
    EXPECT_EQ(ArchiveCommitWait(archive), 0u);
    CloseArchive();
    OpenArchive(FILE_OPEN_READ);
    // Armed after the open, so that the open's own reads go through and the one failure falls on
    // the stream's contents. The second read must succeed, which shows that a failed read is not
    // remembered as the stream's state.
    PlatformFaultSet("ReadFile", 1);
    bool corrupt = false;
    EXPECT_TRUE(ReadById(archive, 4, 0, &corrupt).empty());
    EXPECT_TRUE(corrupt);
    PlatformFaultReset();
    EXPECT_EQ(ReadById(archive, 4, 0, &corrupt), data);
    EXPECT_FALSE(corrupt);
}

// A read on the opener's thread and a read queued for a worker give the same
// bytes, corrupt flags, open errors and repair marks, whatever the state of
// the stream; a warm read on the opener's thread is ready at once.
TEST_F(ArchiveIoTest, ReadsOnTheOpenersThreadMatchQueuedReads) {
    std::mt19937 rng(21);
    Bytes stored = MakeData(rng, 20000, false), packed = MakeData(rng, 30000, true);
    Bytes damaged = MakeData(rng, 5000, false), next = MakeData(rng, 7000, true);
    Bytes large = MakeData(rng, 0x140000, false);
    OpenArchive();
    WriteById(archive, 1, 0, stored);
    WriteById(archive, 6, 0, large);
    WriteById(archive, 2, 3, packed);
    WriteById(archive, 3, 0, damaged);
    ASSERT_EQ(ArchiveCommitWait(archive), 0u);
    u64 damagedOffset = Record(3, 0).offset;
    CloseArchive();
    FlipHostByte(dir.Host("Vx.dat"), damagedOffset + 100);
    // The image, with its flipped byte, is put back before each pass. Repair marks, dropped
    // streams and new writes of one pass would otherwise change what the next one finds.
    const Bytes disk = ReadHost(dir.Host("Vx.dat"));

    // What is done to the archive after it is opened and before the stream is: drop the file from
    // the page cache, fail one read, or write the stream without waiting for a commit.
    enum Step { NONE, EVICT, FAULT, REWRITE };
    // One state of a stream and what both ways of reading must make of it. A false `readyAtOnce`
    // demands nothing: the stream may be ready or not. `keptByRepair` is the answer after the
    // verifying reopen: the row with the failed check loses its stream, while the failed read
    // keeps it, because its bytes on the disk are good.
    struct Case {
        const char *what;
        u32 fileId;
        u8 stream;
        Step step;
        Bytes expected;
        bool corrupt;
        u32 openError;
        bool readyAtOnce; // checked on the opener's thread only
        bool keptByRepair;
    } cases[] = {
        {"stored, warm", 1, 0, NONE, stored, false, FILE_ERROR_NONE, true, true},
        {"compressed, warm", 2, 3, NONE, packed, false, FILE_ERROR_NONE, true, true},
        {"stored, cold", 1, 0, EVICT, stored, false, FILE_ERROR_NONE, false, true},
        {"large, warm", 6, 0, NONE, large, false, FILE_ERROR_NONE, false, true},
        {"missing file", 4, 0, NONE, {}, false, FILE_ERROR_NOT_FOUND, false, false},
        {"missing stream", 2, 0, NONE, {}, false, FILE_ERROR_NOT_FOUND, false, false},
        {"failed check", 3, 0, NONE, {}, true, FILE_ERROR_NONE, true, false},
        {"failed read", 1, 0, FAULT, {}, true, FILE_ERROR_NONE, true, true},
        {"write still queued", 5, 0, REWRITE, next, false, FILE_ERROR_NONE, false, true},
    };
    for (const Case &c : cases) {
        for (bool readNow : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (readNow ? ", on the opener's thread" : ", queued"));
            WriteHost(dir.Host("Vx.dat"), disk);
            bool previous = ArchiveIoSetReadNow(readNow);
            OpenArchive();
            if (c.step == EVICT) {
                int fd = open(dir.Host("Vx.dat").c_str(), O_RDONLY);
                ASSERT_GE(fd, 0);
                // The sync has to come first: the image was just written, and POSIX_FADV_DONTNEED
                // does not drop pages that are still dirty. A length of 0 means up to the end of
                // the file.
                EXPECT_EQ(fdatasync(fd), 0);
                EXPECT_EQ(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
                close(fd);
            } else if (c.step == FAULT) {
                PlatformFaultSet("ReadFile", 1);
            } else if (c.step == REWRITE) {
                // No commit is waited for, so the stream is opened while its contents may still be
                // on their way to the disk, and the read has to give the new bytes all the same.
                WriteById(archive, c.fileId, c.stream, c.expected);
            }
            u32 error = 99;
            HFile file = FileOpenInArchive(archive, c.fileId, c.stream, FILE_OPEN_READ, &error);
            EXPECT_EQ(error, c.openError);
            if (file) {
                if (readNow && c.readyAtOnce) {
                    EXPECT_TRUE(FileIsReady(file));
                }
                bool corrupt = !c.corrupt;
                EXPECT_EQ(ReadStream(file, &corrupt), c.expected);
                EXPECT_EQ(corrupt, c.corrupt);
                bool readyCorrupt = !c.corrupt;
                // Once the contents have been read, both ways must call the stream ready and give
                // the same corrupt flag through this second route.
                EXPECT_TRUE(FileIsReady(file, &readyCorrupt));
                EXPECT_EQ(readyCorrupt, c.corrupt);
                FileClose(file);
            }
            PlatformFaultReset();
            ArchiveIoSetReadNow(previous);
            // A corrupt read asks the next open to verify every stream.
            CloseArchive();
            OpenArchive(FILE_OPEN_READ);
            EXPECT_EQ(FileExists(archive, c.fileId, c.stream), c.keptByRepair);
            CloseArchive();
        }
    }
}

// Failures of writes and flushes reach the commit, which keeps the previous
// index in force.
TEST_F(ArchiveIoTest, FailedWritesAndFlushesFailTheCommitAndKeepTheOldIndex) {
    // `count` is how many calls of the named platform function fail once the fault is armed.
    struct Case {
        const char *fault;
        u32 count;
    } cases[] = {
        {"WriteFile", 2},  // the header mark and the stream's contents
        {"WriteFile", 6},  // every write of the commit
        {"FlushFileBuffers", PLATFORM_FAULT_ALWAYS},
    };
    std::mt19937 rng(11);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        // All cases go on in the same archive file, so fresh data each time keeps an earlier
        // round's version of file 12 from passing for this one's.
        Bytes v1 = MakeData(rng, 5000, false), v2 = MakeData(rng, 5000, false);
        OpenArchive();
        WriteById(archive, 12, 0, v1);
        ASSERT_EQ(ArchiveCommitWait(archive), 0u);
        // Armed only after the first version is committed, so there is an index to fall back on.
        // The failing commit then covers a replaced stream and a new one: file 12 must return to
        // its first version and file 13 must not appear.
        PlatformFaultSet(c.fault, c.count);
        WriteById(archive, 12, 0, v2);
        WriteById(archive, 13, 0, v2);
        EXPECT_NE(ArchiveCommitWait(archive), 0u);
        PlatformFaultReset();
        CloseArchive();
        OpenArchive(FILE_OPEN_READ);
        bool corrupt = true;
        EXPECT_EQ(ReadById(archive, 12, 0, &corrupt), v1);
        EXPECT_FALSE(corrupt);
        EXPECT_FALSE(FileExists(archive, 13, 0));
        CloseArchive();
    }
}

// Streams whose stored bytes are crafted: written through the index
// directly, so that their trailers can be anything.
class CraftedStreamTest : public ArchiveIoTest {
protected:
    // Builds an archive image in memory and writes it to the path the fixture opens, so it has to
    // run while that archive is closed. Stream `i` of the list becomes stream 0 of file i + 1. The
    // second member of each pair tells the index how many of the last stored bytes are the
    // trailer.
    void Craft(const std::vector<std::pair<Bytes, u32>> &streams) {
        archive_test::MemDisk disk;
        CArchive *index = nullptr;
        ArchiveOpenStatus status;
        ASSERT_TRUE(ArchiveCreate(0, true, disk.Ops(true), nullptr, &index, &status));
        disk.archive = index;
        // Finishes the requests queued so far before the next step adds more. The same is done
        // after each stream, so the writes reach the image in order.
        disk.CompleteAll();
        for (u32 i = 0; i < streams.size(); ++i) {
            const auto &[stored, extra] = streams[i];
            index->ArchiveWriteStream(i + 1, 0, stored.data(), (u32)stored.size(), extra);
            disk.CompleteAll();
        }
        // The index is destroyed before the bytes are taken, so that anything it still writes on
        // its way out would be in the image.
        ArchiveDestroy(index);
        WriteHost(dir.Host("Vx.dat"), disk.bytes);
    }
    // Builds a trailer record: a 16-bit size, a 16-bit type and, on request, a 32-bit value. The
    // size is written as given and not checked against the real length, which is what lets a test
    // make false ones. With a value of 300, the last four bytes are 2C 01 00 00 on a little-endian
    // machine. Hides the fixture's Record, which looks up the index.
    static Bytes Record(u16 size, u16 type, u32 value = 0, bool withValue = false) {
        Bytes r(withValue ? 8 : 4);
        memcpy(&r[0], &size, 2);
        memcpy(&r[2], &type, 2);
        if (withValue)
            memcpy(&r[4], &value, 4);
        return r;
    }
};

TEST_F(CraftedStreamTest, MalformedTrailersAndPayloadsLockCorrupt) {
    Bytes text(300, 'x');
    Bytes packed(300);
    u32 packedBytes = 0;
    CmpCompress(packed.data(), &packedBytes, text.data(), 300, nullptr, 0, 0);
    // Cuts the buffer to the compressed length, so that a trailer appended to it directly follows
    // the payload.
    packed.resize(packedBytes);
    auto with = [](Bytes a, const Bytes &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // `stored` is payload and trailer together, and `extra` is the trailer's length at its end. In
    // the first row the record says 300, the size the payload unpacks to. The same payload with
    // 299 must already count as corrupt, and a corrupt row is expected to give no bytes at all.
    struct Case {
        const char *what;
        Bytes stored;
        u32 extra;
        bool corrupt;
        Bytes expected;
    } cases[] = {
        {"good compressed", with(packed, Record(8, TRAILER_TYPE_COMPRESSED, 300, true)), 8, false, text},
        {"foreign record skipped", with(Bytes{1, 2, 3}, Record(2, 0x10)), 4, false, Bytes{1, 2, 3}},
        {"foreign record of size 0", with(Bytes{1, 2, 3}, Record(0, 0x10)), 4, true, {}},
        {"record shorter than its header", with(Bytes{1, 2, 3}, Record(1, 0x10)), 4, true, {}},
        {"unknown own record", with(Bytes{1, 2, 3}, Record(4, 0x8002)), 4, true, {}},
        {"compressed size huge", with(packed, Record(8, TRAILER_TYPE_COMPRESSED, 0xFFFFFFFF, true)), 8, true, {}},
        {"compressed size wrong", with(packed, Record(8, TRAILER_TYPE_COMPRESSED, 299, true)), 8, true, {}},
        {"payload garbage", with(Bytes(40, 0xEE), Record(8, TRAILER_TYPE_COMPRESSED, 1000, true)), 8, true, {}},
    };
    std::vector<std::pair<Bytes, u32>> streams;
    for (const Case &c : cases)
        streams.push_back({c.stored, c.extra});
    Craft(streams);
    OpenArchive(FILE_OPEN_READ);
    // All rows share one archive, so this also shows that a malformed stream does not spoil the
    // good ones beside it.
    for (u32 i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        bool corrupt = !cases[i].corrupt;
        EXPECT_EQ(ReadById(archive, i + 1, 0, &corrupt), cases[i].expected);
        EXPECT_EQ(corrupt, cases[i].corrupt);
    }
}

TEST(LockedDataToUnicodeTest, MarksByteOrderAndWidensNarrowText) {
    // `same` tells whether the Unicode lock gives the very block of the plain one. That holds for
    // text already in little-endian UTF-16 with its mark; swapped, widened or empty input gets a
    // new block. Empty input still yields the two bytes of the mark.
    struct Case {
        Bytes in;
        Bytes out;
        bool same;
    } cases[] = {
        {{0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42}, {0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}, false},
        {{0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}, {0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}, true},
        {{'A', 'B'}, {0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}, false},
        {{}, {0xFF, 0xFE}, false},
        // Odd byte counts: the dangling byte must still be followed by a zero unit.
        {{0xFF, 0xFE, 0x41, 0x00, 0x42}, {0xFF, 0xFE, 0x41, 0x00, 0x42}, true},
        {{0xFE, 0xFF, 0x00, 0x41, 0x42}, {0xFF, 0xFE, 0x41, 0x00, 0x42}, false},
    };
    TempDir dir;
    for (const Case &c : cases) {
        std::string host = dir.Host("text.txt");
        WriteHost(host, c.in);
        std::u16string path = dir.Path("text.txt");
        HFile file = FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
        ASSERT_NE(file, nullptr);
        u32 plainBytes = 0;
        // Locked first just to learn the address of the raw contents. It is compared with the
        // Unicode lock's address further down and not read through after the unlock.
        void *plain = FileLock(file, &plainBytes);
        FileUnlock(file, plain);
        u32 bytes = 0;
        char16_t *text = FileLockUnicode(file, &bytes);
        EXPECT_EQ(Bytes((u8 *)text, (u8 *)text + bytes), c.out);
        EXPECT_EQ((void *)text == plain, c.same);
        EXPECT_EQ(((u8 *)text)[bytes], 0);  // always terminated
        // Rounds up to the first whole unit behind the text. For 5 bytes that is unit 3, bytes 6
        // and 7, while the check above covers byte 5, the other half of the dangling unit. For 6
        // bytes it is unit 3 as well, directly behind the text.
        EXPECT_EQ(text[(bytes + 1) / 2], 0); // also as UTF-16, inside the block
        FileUnlock(file, text);
        FileClose(file);
        WaitClosed(path);
    }
}

TEST_F(ArchiveIoTest, ArchiveAndStandaloneOpensOfOnePathExcludeEachOther) {
    OpenArchive();
    u32 error = 0;
    EXPECT_EQ(FileOpen(path.c_str(), FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, (u32)FILE_ERROR_SHARING);
    EXPECT_FALSE(FileDeleteByName(path.c_str(), &error));
    EXPECT_EQ(error, (u32)FILE_ERROR_SHARING);
    CloseArchive();

    std::u16string plain = dir.Path("plain.bin");
    HFile file = FileOpen(plain.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    // The file holds no archive, yet the error is about sharing: the clash over the path is
    // reported, not the contents.
    EXPECT_EQ(ArchiveOpen(plain.c_str(), FILE_OPEN_READ, &error, nullptr), nullptr);
    EXPECT_EQ(error, (u32)FILE_ERROR_SHARING);
    FileClose(file);
}

TEST_F(ArchiveIoTest, FileThatIsNotAnArchiveIsLeftAlone) {
    Bytes text(5000, 'q');
    WriteHost(dir.Host("Vx.dat"), text);
    u32 error = 0;
    // Opened directly and not through the helper, as a null handle is the right answer here. Even
    // with write access the open must refuse the file and not turn it into a new archive, which
    // the unchanged 5000 bytes confirm.
    EXPECT_EQ(ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr), nullptr);
    EXPECT_EQ(error, (u32)FILE_ERROR_NOT_ARCHIVE);
    EXPECT_EQ(ReadHost(dir.Host("Vx.dat")), text);
}

// ---------------------------------------------------------------------------
// Copying between archives

class ArchiveCopyTest : public testing::Test {
protected:
    // Either handle may be null, since a test can close the source to edit its file and fail
    // before opening it again. Both are closed before the first wait.
    void TearDown() override {
        for (HArchive a : {src, dst}) {
            if (a)
                ArchiveClose(a);
        }
        WaitClosed(srcPath);
        WaitClosed(dstPath);
    }
    HArchive Open(const std::u16string &p, u32 flags) {
        HArchive a = ArchiveOpen(p.c_str(), flags, nullptr, nullptr);
        EXPECT_NE(a, nullptr);
        return a;
    }
    // Takes the handle by address, so the member is replaced and TearDown closes the new one. The
    // wait lies between close and open because the path stays busy until the last request ends.
    void Reopen(HArchive *a, const std::u16string &p, u32 flags) {
        ArchiveClose(*a);
        WaitClosed(p);
        *a = Open(p, flags);
    }
    static CArchiveIo *Io(HArchive a) { return ArchiveGetIo(a); }
    // Copies every listed file from source to destination. `cancelAfter` is the number of the
    // progress call that answers false and so cancels: the count is raised before it is compared,
    // so 1 stops at the first call and 0 lets the copy run to its end.
    void Copy(u32 cancelAfter, bool *canceled) {
        CArray<ArchiveFileListRecord> files;
        ArchiveIoListFiles(Io(src), &files);
        struct Progress {
            u32 calls = 0, cancelAfter;
        } progress{0, cancelAfter};
        ArchiveIoCopyFiles(
            Io(src), Io(dst), &files,
            [](void *p, u64 done, u64 total) {
                Progress *state = (Progress *)p;
                EXPECT_LE(done, total);
                return ++state->calls != state->cancelAfter;
            },
            &progress, canceled);
    }

    // The order of these members matters: they are initialized from top to bottom, the paths from
    // the folder and the handles from the paths.
    TempDir dir;
    std::u16string srcPath = dir.Path("src.dat"), dstPath = dir.Path("dst.dat");
    HArchive src = Open(srcPath, FILE_OPEN_READ | FILE_OPEN_WRITE);
    HArchive dst = Open(dstPath, FILE_OPEN_READ | FILE_OPEN_WRITE);
    std::mt19937 rng{21};
};

TEST_F(ArchiveCopyTest, CopiesFilesWithAllStreamsAndLinks) {
    Bytes a0 = MakeData(rng, 5000, true), a1 = MakeData(rng, 3000, false), b0 = MakeData(rng, 100, true);
    WriteById(src, 20, 0, a0);
    WriteById(src, 20, 1, a1);
    ASSERT_TRUE(FileLink(src, 25, 20));
    WriteById(src, 30, 0, b0);
    WriteById(dst, 20, 0, MakeData(rng, 10, false)); // an older version, to be replaced... or kept
    bool canceled = true;
    Copy(0, &canceled);
    EXPECT_FALSE(canceled);
    // Reopened before the checks, so they see what the destination holds on the disk. File 30 must
    // be there under its own id alone, with no temporary name left beside it.
    Reopen(&dst, dstPath, FILE_OPEN_READ);
    EXPECT_EQ(ReadById(dst, 30, 0), b0);
    u32 low = 0, high = 0;
    EXPECT_TRUE(FileGetLinkRange(dst, 30, &low, &high));
    EXPECT_EQ(high, 30u);
    EXPECT_FALSE(FileExists(dst, 30 | FILE_ID_TEMPORARY, 0));
    EXPECT_FALSE(FileExists(dst, 25 | FILE_ID_TEMPORARY, 0));
}

TEST_F(ArchiveCopyTest, NewVersionReplacesOldOnlyWhenEveryStreamArrived) {
    Bytes old0 = MakeData(rng, 2000, true);
    Bytes new0 = MakeData(rng, 4000, false), new1 = MakeData(rng, 4000, false);
    WriteById(dst, 40, 0, old0);
    WriteById(src, 40, 0, new0); // same lowest id and stream: already there
    WriteById(src, 50, 0, new0);
    WriteById(src, 50, 1, new1);
    WriteById(dst, 50, 5, old0);
    // Both archives are committed first: the source because the damage below needs the stream's
    // bytes at their listed offset, the destination so that its old versions are settled before
    // the copy.
    ASSERT_EQ(ArchiveCommitWait(src), 0u);
    ASSERT_EQ(ArchiveCommitWait(dst), 0u);
    CArray<ArchiveFileListRecord> files;
    ArchiveIoListFiles(Io(src), &files);
    u64 badOffset = 0;
    for (u32 i = 0; i < files.Count(); ++i) {
        if (files[i].lowFileId == 50 && files[i].stream == 1)
            badOffset = files[i].offset;
    }
    ArchiveClose(src);
    src = nullptr;
    WaitClosed(srcPath);
    FlipHostByte(dir.Host("src.dat"), badOffset + 10);
    src = Open(srcPath, FILE_OPEN_READ);

    bool canceled = true;
    Copy(0, &canceled);
    // A stream that cannot be read is not a cancel: the copy passes over the file and reports a
    // full run.
    EXPECT_FALSE(canceled);
    Reopen(&dst, dstPath, FILE_OPEN_READ);
    // File 50 lost a stream on the way: the destination's copy stays whole.
    EXPECT_EQ(ReadById(dst, 50, 5), old0);
    EXPECT_FALSE(FileExists(dst, 50, 1));
    // File 40 was in the destination already with the same lowest id and stream, so the source's
    // different contents do not replace it.
    EXPECT_EQ(ReadById(dst, 40, 0), old0);
    EXPECT_FALSE(FileExists(dst, 50 | FILE_ID_TEMPORARY, 0));
}

TEST_F(ArchiveCopyTest, CanceledCopyLeavesOnlyATemporaryIdThatTheNextOpenPurges) {
    Bytes a0 = MakeData(rng, 3000, true), a1 = MakeData(rng, 3000, true);
    WriteById(src, 60, 0, a0);
    WriteById(src, 60, 1, a1);
    bool canceled = false;
    Copy(1, &canceled);
    EXPECT_TRUE(canceled);
    EXPECT_FALSE(FileExists(dst, 60, 0));
    // Adds two booleans: exactly one of the two streams arrived before the cancel, and which one
    // does not matter. Both wait under the temporary id until the file is complete, so id 60
    // itself does not exist yet.
    u32 streams = FileExists(dst, 60 | FILE_ID_TEMPORARY, 0) + FileExists(dst, 60 | FILE_ID_TEMPORARY, 1);
    EXPECT_EQ(streams, 1u);
    Reopen(&dst, dstPath, FILE_OPEN_READ | FILE_OPEN_WRITE);
    EXPECT_FALSE(FileExists(dst, 60 | FILE_ID_TEMPORARY, 0));
    EXPECT_FALSE(FileExists(dst, 60 | FILE_ID_TEMPORARY, 1));
    EXPECT_FALSE(FileExists(dst, 60, 0));
}

// ---------------------------------------------------------------------------
// Standalone disk files

class StandaloneTest : public testing::Test {
protected:
    // Holds are cleared along with faults: a read left stopped by a failed test would keep its
    // file busy.
    void TearDown() override {
        PlatformFaultReset();
        PlatformHoldReset();
    }
    TempDir dir;
    std::u16string path = dir.Path("data.bin");
    std::string host = dir.Host("data.bin");
    std::mt19937 rng{31};
};

TEST_F(StandaloneTest, ReplacesWholeInEitherDirection) {
    Bytes old = MakeData(rng, 10000, false);
    WriteHost(host, old);
    // Each size is written twice, once per flag, so the file grows, shrinks, becomes empty, fills
    // again from empty, and is also replaced by one of equal length.
    for (u32 size : {20000u, 10u, 0u, 7000u}) {
        for (u32 flags : {0u, (u32)FILE_OPEN_SET_SIZE}) {
            Bytes next = MakeData(rng, size, false);
            HFile file = FileOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE | flags, nullptr);
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(ReadStream(file), old);
            EXPECT_TRUE(FileWrite(file, next.data(), size));
            EXPECT_EQ(ReadStream(file), next);
            // Checked while the file is still open: a successful write means the host file already
            // has the new contents, without waiting for the close.
            EXPECT_EQ(ReadHost(host), next);
            FileClose(file);
            WaitClosed(path);
            EXPECT_EQ(ReadHost(host), next);
            EXPECT_FALSE(std::filesystem::exists(host + ".new"));
            old = next;
        }
    }
}

TEST_F(StandaloneTest, FailedReplaceLeavesTheOldFileIntact) {
    Bytes old = MakeData(rng, 30000, false), next = MakeData(rng, 50000, false);
    WriteHost(host, old);
    // Each name fails another step of the replacement. `old` stays the same through all rounds, so
    // every round also proves that the one before left the file as it was.
    for (const char *fault :
         {"WriteFile", "WriteFile.Short", "FlushFileBuffers", "SetEndOfFile", "MoveFileExW"}) {
        SCOPED_TRACE(fault);
        HFile file = FileOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE | FILE_OPEN_SET_SIZE, nullptr);
        ASSERT_NE(file, nullptr);
        PlatformFaultSet(fault, 1);
        EXPECT_FALSE(FileWrite(file, next.data(), (u32)next.size()));
        PlatformFaultReset();
        // The open handle must go back to the old contents too, not just the file on the disk.
        EXPECT_EQ(ReadStream(file), old);
        FileClose(file);
        WaitClosed(path);
        EXPECT_EQ(ReadHost(host), old);
        EXPECT_FALSE(std::filesystem::exists(host + ".new"));
    }
}

TEST_F(StandaloneTest, UnflushedMoveReportsFailureButKeepsWhatTheNameHolds) {
    Bytes old = MakeData(rng, 3000, false), next = MakeData(rng, 5000, false);
    WriteHost(host, old);
    HFile file = FileOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE | FILE_OPEN_SET_SIZE, nullptr);
    ASSERT_NE(file, nullptr);
    // Unlike the plain MoveFileExW fault, this one lets the rename happen and then reports a
    // failure. A false result from FileWrite therefore does not prove that the old contents are
    // still in place.
    PlatformFaultSet("MoveFileExW.WriteThrough", 1);
    EXPECT_FALSE(FileWrite(file, next.data(), (u32)next.size()));
    PlatformFaultReset();
    // The move took place; only its durability is in doubt.
    EXPECT_EQ(ReadStream(file), next);
    EXPECT_EQ(ReadHost(host), next);
    EXPECT_FALSE(std::filesystem::exists(host + ".new"));
    FileClose(file);
    WaitClosed(path);
}

TEST_F(StandaloneTest, LeftoverTemporaryIsNeverTaken) {
    // A temporary file may be cut short by a crash: it never stands in for
    // the file, whether the file is there or not.
    WriteHost(host + ".new", MakeData(rng, 700, false));
    u32 error = 0;
    EXPECT_EQ(FileOpen(path.c_str(), FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, (u32)FILE_ERROR_NOT_FOUND);

    // The new contents are shorter than the 700-byte leftover, so a temporary file that was
    // written over but not cut to size would show up as extra bytes behind the 40.
    Bytes current = MakeData(rng, 900, false), next = MakeData(rng, 40, false);
    WriteHost(host, current);
    HFile file = FileOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE | FILE_OPEN_SET_SIZE, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadStream(file), current);
    // The next replacement writes over the leftover.
    EXPECT_TRUE(FileWrite(file, next.data(), (u32)next.size()));
    FileClose(file);
    WaitClosed(path);
    EXPECT_EQ(ReadHost(host), next);
    EXPECT_FALSE(std::filesystem::exists(host + ".new"));
}

TEST_F(StandaloneTest, FailedReadAndHugeFileFailInsteadOfAsserting) {
    WriteHost(host, MakeData(rng, 4000, false));
    // Armed before the open, because for a standalone file the open itself starts the read. The
    // open still succeeds, and the failure shows up as a corrupt, empty result.
    PlatformFaultSet("ReadFile", 1);
    HFile file = FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
    ASSERT_NE(file, nullptr);
    bool corrupt = false;
    EXPECT_TRUE(ReadStream(file, &corrupt).empty());
    EXPECT_TRUE(corrupt);
    FileClose(file);
    WaitClosed(path);

    // The size is 4 GiB, one byte more than 32 bits can tell. Cut to 32 bits it would be 0, so the
    // file has to be refused and not taken for an empty one.
    std::filesystem::resize_file(host, 0x100000000ull);
    u32 error = 0;
    EXPECT_EQ(FileOpen(path.c_str(), FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, (u32)FILE_ERROR_TOO_LARGE);
}

TEST_F(StandaloneTest, SecondOpenSharesTheFileAndDeleteWaitsForClose) {
    WriteHost(host, Bytes{1, 2, 3});
    HFile a = FileOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr);
    HFile b = FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both opens lead to the same underlying object, which is why a write through one handle is
    // seen through the other.
    EXPECT_EQ(FileGetArchive(a), FileGetArchive(b));
    Bytes next{9, 8};
    EXPECT_TRUE(FileWrite(a, next.data(), 2));
    EXPECT_EQ(ReadStream(b), next);
    u32 error = 0;
    EXPECT_FALSE(FileDeleteByName(path.c_str(), &error));
    EXPECT_EQ(error, (u32)FILE_ERROR_SHARING);
    FileClose(a);
    FileClose(b);
    WaitClosed(path);
    EXPECT_TRUE(FileDeleteByName(path.c_str(), &error));
    EXPECT_FALSE(std::filesystem::exists(host));
    // The file is gone by now, and this second delete reports an access error, not the sharing
    // error of a file in use.
    EXPECT_FALSE(FileDeleteByName(path.c_str(), &error));
    EXPECT_EQ(error, (u32)FILE_ERROR_ACCESS);
}

// A file closed while its read is still pending stays busy until the read
// ends; an open meanwhile waits for that read and then reads the file as it
// is now: the closed opener's time stamp and contents are not handed on.
TEST_F(StandaloneTest, OpenAfterACloseWithAPendingReadSeesTheFileAnew) {
    const Bytes old{1, 2, 3}, next{4, 5, 6, 7};
    WriteHost(host, old);
    const auto stamp = std::filesystem::last_write_time(host);
    // Sets the old file's time 100 seconds back. The new contents later get the original stamp, so
    // the second time is surely greater, however coarse the file system's clock is.
    std::filesystem::last_write_time(host, stamp - std::chrono::seconds(100));
    PlatformHoldSet("ReadFile", 0);
    HFile first = FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
    ASSERT_NE(first, nullptr);
    const u64 oldTime = FileGetTime(first);
    // The close below must meet a read that has really started, so the test waits until the hold
    // has caught it.
    ASSERT_TRUE(Eventually([] { return PlatformHeldCalls("ReadFile") == 1; }));
    FileClose(first);
    char16_t full[PATH_MAX_CHARS];
    ASSERT_TRUE(PathFromString(full, path.c_str(), PATH_MAX_CHARS));
    EXPECT_TRUE(DiskFileIsOpen(full)) << "the pending read still holds the file";
    u32 error = 0;
    EXPECT_FALSE(FileDeleteByName(path.c_str(), &error));
    EXPECT_EQ(error, (u32)FILE_ERROR_SHARING);

    WriteHost(host, next);
    std::filesystem::last_write_time(host, stamp);
    // The second open waits for the first one's read: the read is let go
    // once the opener is seen waiting (or back, when it did not wait).
    const u32 waiting = PlatformWaitingThreads();
    // Atomic because this thread polls it while the opener runs. `second` needs no such care, as
    // it is read only after the join.
    std::atomic<bool> opened{false};
    HFile second = nullptr;
    std::thread opener([&] {
        second = FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
        opened = true;
    });
    EXPECT_TRUE(Eventually([&] { return opened.load() || PlatformWaitingThreads() > waiting; }));
    PlatformHoldRelease("ReadFile");
    opener.join();
    ASSERT_NE(second, nullptr);
    EXPECT_GT(FileGetTime(second), oldTime);
    EXPECT_EQ(ReadStream(second), next);
    FileClose(second);
    WaitClosed(path);
}

// What holds an archive open is told by the full path: its streams with
// their pending reads, until the last of them and the archive are closed.
TEST(DiskFileDescribeTest, TellsTheStreamsThatHoldAnArchiveOpen) {
    TempDir dir;
    const std::u16string full = dir.Path("Vx.dat");
    u32 error = 0;
    HArchive archive = ArchiveOpen(full.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr) << error;
    const Bytes data(100, 7);
    WriteById(archive, 77, 1, data);
    // On the disk, so that the stream is read from there: by a worker, held
    // at it.
    ASSERT_EQ(ArchiveCommitWait(archive), 0u);
    // Saved and switched off: with reads on the opener's thread, the hold could stop this very
    // thread, which is the one that has to release it.
    const bool readNow = ArchiveIoSetReadNow(false);
    PlatformHoldSet("ReadFile", 0);
    HFile file = FileOpenInArchive(archive, 77, 1, FILE_OPEN_READ, &error);
    EXPECT_TRUE(Eventually([] { return PlatformHeldCalls("ReadFile") == 1; }));
    CArray<char> text;
    DiskFileDescribe(full.c_str(), &text);
    // The hold is released and the setting restored before the first assertion that can leave the
    // test, so that a failure here does not block or alter the tests after it.
    PlatformHoldRelease("ReadFile");
    ArchiveIoSetReadNow(readNow);
    ASSERT_NE(file, nullptr) << error;
    ASSERT_TRUE(text.Count());
    // Ids are printed in hexadecimal: 77 is 0x4d. The stream is open once and still reading,
    // because the description was taken while the hold stopped its read.
    EXPECT_NE(std::string(text.m_data).find("stream 0x4d:0x1 open 1 times, 0 locks, reading"), std::string::npos)
        << text.m_data;
    EXPECT_EQ(ReadStream(file), data);
    FileClose(file);
    ArchiveClose(archive);
    WaitClosed(full);
    CArray<char> closed;
    DiskFileDescribe(full.c_str(), &closed);
    EXPECT_EQ(closed.Count(), 0u);
}

// The table of open disk files is asked by the full path. The host's form of
// the same file is never in it: asked by that form, the table would call an
// open archive closed, and whoever waited for the close would go on while the
// archive's last requests still hold the file. Such a question is fatal.
TEST(DiskFileIsOpenDeathTest, OnlyTheFullPathIsAsked) {
    TempDir dir;
    const std::u16string full = dir.Path("Vx.dat");
    const std::u16string host = Widen(dir.Host("Vx.dat"));
    // If both forms were equal, the fatal call below would be a proper question and would prove
    // nothing.
    ASSERT_NE(host, full);
    // The call runs in a child process, so its exit with code 1 does not end this program. The
    // last argument must match what the child prints to its error output.
    EXPECT_EXIT(DiskFileIsOpen(host.c_str()), testing::ExitedWithCode(1), "PathFromString");

    u32 error = 0;
    // Opened by the host's form, yet found under the full path just below: the open converts the
    // path before it enters the table, while DiskFileIsOpen insists on the converted form.
    HArchive archive = ArchiveOpen(host.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr) << error;
    EXPECT_TRUE(DiskFileIsOpen(full.c_str()));
    ArchiveClose(archive);
    // The fixture's wait takes either form.
    WaitClosed(host);
    EXPECT_FALSE(DiskFileIsOpen(full.c_str()));
}

} // namespace
