// The storing stage on a real archive in a temporary folder: files arrive as
// a file server sends them (compressed, raw, as deltas, with their CRC) and
// must end up stored, linked and checked, parked when they may not be
// stored yet, and requested again when they are bad.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "base/compress/cmpapi.h"
#include "base/os/win32/exe/exeheap.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlformat.h"
#include "tests/base/rtl/exe/archive_fixture.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "vx/download/dlclient.h"
#include "vx/download/dldeps.h"
#include "vx/download/dlstore.h"
#include "tools/modelwrite/modelwrite.h"

using namespace file_test;

namespace {

class StoreTest : public testing::Test {
protected:
    void SetUp() override {
        FileCliDestroy();
        Open();
    }
    void TearDown() override {
        Close();
        // The next start has its background timer again.
        FileStoreSetManual(false);
        // The file client keeps the re-requests of failed files and a
        // loaded table: they go with it.
        FileCliDestroy();
        FileDepFreeWorkspace(workspace);
    }

    void Open() {
        u32 error = 0;
        archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        FileStoreSetManual(true);
        FileStoreStart(ArchiveGetIo(archive), nullptr);
    }
    void Close() {
        if (!archive)
            return;
        FileStoreQuit();
        FileStoreStop();
        EXPECT_EQ(ArchiveCommitWait(archive), 0u);
        ArchiveClose(archive);
        archive = nullptr;
        WaitClosed(path);
    }

    // Queries the file (making its record) and returns the delta id.
    u32 Query(u32 fileId, u32 baseId, u32 priority = 1, u32 *pending = nullptr) {
        u32 delta = 99;
        u32 held = 99;
        EXPECT_EQ(FileStoreQuery(&workspace, priority, fileId, baseId, &delta, &held), 0u);
        if (pending)
            *pending = held;
        return delta;
    }
    // Hands the file over as the server sends it: compressed against `old`
    // when given, with its CRC (or `crc` when non-zero).
    void Arrive(u32 fileId, const Bytes &data, u32 deltaId = 0, const Bytes *old = nullptr, u32 crc = 0,
                bool compress = true) {
        u8 *payload = (u8 *)MEM_ALLOC((u32)data.size(), 0);
        u32 bytes = (u32)data.size();
        if (compress)
            CmpCompress(payload, &bytes, data.data(), (u32)data.size(), old ? old->data() : nullptr,
                        old ? (u32)old->size() : 0, 0);
        else
            memcpy(payload, data.data(), data.size());
        if (!crc)
            crc = FileStoreCrc(fileId, data.data(), (u32)data.size());
        FileStoreOnArrival(fileId, deltaId, crc, (u32)data.size(), bytes, payload);
    }
    Bytes Stored(u32 fileId, u8 stream = 0) {
        HFile file = FileOpenInArchive(archive, fileId, stream, FILE_OPEN_READ, nullptr);
        if (!file)
            return {};
        Bytes bytes = ReadStream(file);
        FileClose(file);
        return bytes;
    }
    bool IsStored(u32 fileId, u32 baseId) {
        u32 delta = 0;
        u32 pending = 0;
        return FileStoreQuery(&workspace, 0, fileId, baseId, &delta, &pending) == 1;
    }
    std::pair<u32, u32> Range(u32 id) {
        u32 low = 0;
        u32 high = 0;
        FileGetLinkRange(archive, id, &low, &high);
        return {low, high};
    }
    // The files reported as failed, oldest report first: each report makes
    // the file client ask for the file again in a task at the front.
    std::vector<u32> Failed() {
        FileCliTestTask tasks[64];
        u32 count = std::min(FileCliTestGetTasks(tasks, 64), 64u);
        std::vector<u32> ids;
        for (u32 i = count; i-- > 0;)
            ids.push_back(tasks[i].firstFileId);
        return ids;
    }
    Bytes Data(u32 size, u32 seed, bool compressible = true) {
        std::mt19937 rng(seed);
        return MakeData(rng, size, compressible);
    }

    TempDir dir;
    std::u16string path = dir.Path("Vx.dat");
    HArchive archive = nullptr;
    FileDepWorkspace *workspace = nullptr;
};

// Whole files, compressed or raw, of several sizes: stored under the file
// id with the base id linked to it, nothing left pending or parked.
TEST_F(StoreTest, WholeFilesAreDecompressedCheckedStoredAndLinked) {
    struct Case {
        u32 fileId, baseId, size;
        bool compressible, compress;
    } cases[] = {
        {20001, 10001, 1, false, false}, {20002, 10002, 5000, true, true},
        {20003, 10003, 70000, false, true}, {10004, 10004, 300, true, true}, // file id == base id
    };
    for (const Case &c : cases) {
        Bytes data = Data(c.size, c.fileId, c.compressible);
        EXPECT_EQ(Query(c.fileId, c.baseId), 0u);
        Arrive(c.fileId, data, 0, nullptr, 0, c.compress);
        FileStoreRunBackground();
        EXPECT_EQ(Stored(c.fileId), data) << c.fileId;
        EXPECT_EQ(Stored(c.baseId), data) << c.fileId;
        EXPECT_EQ(Range(c.fileId), std::make_pair(c.baseId, c.fileId));
        EXPECT_FALSE(FileExists(archive, c.fileId, FILESTORE_PARK_STREAM));
        EXPECT_TRUE(IsStored(c.fileId, c.baseId));
    }
    EXPECT_EQ(FileStorePendingCount(), 0u);
    EXPECT_TRUE(Failed().empty());
}

// A CRC mismatch (also identical bytes checked under another id, or a
// corrupt compressed form) stores nothing and reports the file, whose record
// waits for the whole file sent again.
TEST_F(StoreTest, BadFilesAreReportedAndTheNextGoodCopyIsStored) {
    Bytes data = Data(4000, 7);
    struct Case {
        const char *name;
        u32 crc;
        bool corruptPayload;
    } cases[] = {
        {"crc of other bytes", FileStoreCrc(30001, data.data(), 3999), false},
        {"same bytes under another id", FileStoreCrc(30002, data.data(), (u32)data.size()), false},
        {"corrupt compressed form", 0, true},
    };
    EXPECT_EQ(Query(30001, 30000), 0u);
    u32 reports = 0;
    for (const Case &c : cases) {
        if (c.corruptPayload) {
            u8 *payload = (u8 *)MEM_ALLOC((u32)data.size(), 0);
            u32 bytes = 0;
            CmpCompress(payload, &bytes, data.data(), (u32)data.size(), nullptr, 0, 0);
            ASSERT_LT(bytes, data.size());
            for (u32 i = 4; i < bytes; i += 3)
                payload[i] ^= 0xA5;
            FileStoreOnArrival(30001, 0, FileStoreCrc(30001, data.data(), (u32)data.size()), (u32)data.size(),
                               bytes, payload);
        } else {
            Arrive(30001, data, 0, nullptr, c.crc);
        }
        FileStoreRunBackground();
        EXPECT_FALSE(FileExists(archive, 30001, 0)) << c.name;
        EXPECT_EQ(Failed().size(), ++reports) << c.name;
        EXPECT_EQ(FileStorePendingCount(), 1u) << c.name;
    }
    Arrive(30001, data);
    FileStoreRunBackground();
    EXPECT_EQ(Stored(30000), data);
    EXPECT_EQ(FileStorePendingCount(), 0u);
}

// A newer version of a stored base: the old one is retired (kept as the
// delta source under its id with the top bit), the server's delta is
// decoded against it, and once the new version is stored only the base and
// the new file id name it: no retired id is left.
TEST_F(StoreTest, NewVersionIsDecodedAsDeltaAndTheRetiredVersionGoes) {
    const u32 base = 40000;
    Bytes v1 = Data(20000, 1);
    Bytes v2 = v1;
    for (u32 i = 0; i < 200; ++i)
        v2[i * 97] ^= 0x3C;
    EXPECT_EQ(Query(40001, base), 0u);
    Arrive(40001, v1);
    FileStoreRunBackground();
    ASSERT_EQ(Stored(base), v1);

    EXPECT_EQ(Query(40005, base), 40001u);
    EXPECT_FALSE(FileExists(archive, base, 0)); // retired while the new one comes
    EXPECT_EQ(Stored(40001 | FILESTORE_RETIRED), v1);
    Arrive(40005, v2, 40001, &v1);
    FileStoreRunBackground();
    EXPECT_EQ(Stored(base), v2);
    EXPECT_EQ(Range(40005), std::make_pair(base, 40005u));
    EXPECT_FALSE(FileExists(archive, 40001 | FILESTORE_RETIRED, 0));
    EXPECT_FALSE(FileExists(archive, base | FILESTORE_RETIRED, 0));
    EXPECT_FALSE(FileExists(archive, 40001, 0));
    EXPECT_TRUE(Failed().empty());

    // A whole file is accepted as well when a delta was asked.
    EXPECT_EQ(Query(40009, base), 40005u);
    Bytes v3 = Data(9000, 3);
    Arrive(40009, v3, 40005);
    FileStoreRunBackground();
    EXPECT_EQ(Stored(base), v3);
}

// Below the threshold a file is parked in stream 255 at once and stored when
// the threshold drops; a stop parks what is left, and the next run's query
// finds it parked and stores it without a download.
TEST_F(StoreTest, ParkedFilesAreStoredLaterAndSurviveARestart) {
    Bytes a = Data(3000, 11);
    Bytes b = Data(5000, 12);
    FileStoreSetMode(2, 0);
    EXPECT_EQ(Query(50001, 50000, 1), 0u);
    EXPECT_EQ(Query(50011, 50010, 1), 0u);
    Arrive(50001, a);
    EXPECT_TRUE(FileExists(archive, 50001, FILESTORE_PARK_STREAM));
    FileStoreRunBackground();
    EXPECT_FALSE(FileExists(archive, 50001, 0));

    FileStoreSetMode(1, 0);
    FileStoreRunBackground();
    EXPECT_EQ(Stored(50000), a);
    EXPECT_FALSE(FileExists(archive, 50001, FILESTORE_PARK_STREAM));

    FileStoreSetMode(2, 0);
    Arrive(50011, b);
    Close();
    Open();
    u32 pending = 0;
    EXPECT_EQ(Query(50011, 50010, 1, &pending), 0u);
    EXPECT_EQ(pending, 1u);
    FileStoreRunBackground();
    EXPECT_EQ(Stored(50010), b);
    EXPECT_TRUE(Failed().empty());
}

// Parked streams that cannot be right (too short, or a trailer that claims
// more than the stream holds or sizes no server sends) are dropped and the file requested again.
TEST_F(StoreTest, UnreadableParkedStreamsAreDroppedAndReported) {
    struct Case {
        u32 fileId;
        u32 priority;
        Bytes park;
    } cases[] = {
        {60001, 1, Bytes(12, 0)},
        {60002, 2, [] {
             Bytes p(16, 0x11);
             u32 trailer[3] = {1, 100, 50}; // 50 compressed bytes in a 16-byte stream
             memcpy(p.data() + 4, trailer, 12);
             return p;
         }()},
        // A size beyond what a server may send (the decompressor's output
        // would be allocated from it) and a compressed form larger than its data.
        {60003, 1, [] {
             Bytes p(16, 0x11);
             u32 trailer[3] = {1, 0x7FFFFFFF, 4};
             memcpy(p.data() + 4, trailer, 12);
             return p;
         }()},
        {60004, 2, [] {
             Bytes p(16, 0x11);
             u32 trailer[3] = {1, 2, 4};
             memcpy(p.data() + 4, trailer, 12);
             return p;
         }()},
    };
    for (const Case &c : cases) {
        u32 opened = 0;
        ArchiveIoFileWrite(ArchiveGetIo(archive), c.fileId, FILESTORE_PARK_STREAM, c.park.data(),
                           (u32)c.park.size(), FILE_WRITE_RAW, &opened);
        ArchiveIoFileClose(ArchiveGetIo(archive), c.fileId, FILESTORE_PARK_STREAM, &opened);
        u32 pending = 0;
        EXPECT_EQ(Query(c.fileId, c.fileId - 1, c.priority, &pending), 0u);
        EXPECT_EQ(pending, 1u);
        FileStoreRunBackground();
        EXPECT_FALSE(FileExists(archive, c.fileId, FILESTORE_PARK_STREAM));
        EXPECT_EQ(Failed().back(), c.fileId);
        // The report asked for the file again at the front, which raised
        // its record to the top priority: a new start lets the next case
        // be stored on its own.
        Close();
        Open();
    }
}

// Parked data whose trailer is sound but whose bytes fail the check is
// reported and its parked stream dropped, so that a later start does not
// fail the same bytes again.
TEST_F(StoreTest, ParkedDataThatFailsItsCheckIsDropped) {
    Bytes data = Data(400, 51);
    Bytes park = data;
    u32 trailer[3] = {FileStoreCrc(60011, data.data(), 400) ^ 1, 400, 400}; // stored raw, still to check
    park.insert(park.end(), (u8 *)trailer, (u8 *)trailer + 12);
    u32 opened = 0;
    ArchiveIoFileWrite(ArchiveGetIo(archive), 60011, FILESTORE_PARK_STREAM, park.data(), (u32)park.size(),
                       FILE_WRITE_RAW, &opened);
    ArchiveIoFileClose(ArchiveGetIo(archive), 60011, FILESTORE_PARK_STREAM, &opened);
    Query(60011, 60010);
    FileStoreRunBackground();
    EXPECT_EQ(Failed(), std::vector<u32>{60011});
    EXPECT_FALSE(FileExists(archive, 60011, FILESTORE_PARK_STREAM));
    EXPECT_FALSE(FileExists(archive, 60011, 0));
}

// Files are stored in priority order, oldest first within a priority, and
// never ahead of an older file of the same or a higher priority that has
// not arrived.
TEST_F(StoreTest, StoringWaitsForOlderFilesAndFollowsPriority) {
    Bytes a = Data(100, 21);
    Bytes b = Data(100, 22);
    Bytes c = Data(100, 23);
    Query(70001, 70000, 1);
    Query(70011, 70010, 1);
    Query(70021, 70020, 2);
    Arrive(70011, b);
    FileStoreRunBackground();
    EXPECT_FALSE(FileExists(archive, 70011, 0)); // waits for 70001 (older, same priority)
    Arrive(70001, a);
    FileStoreRunBackground();
    EXPECT_FALSE(FileExists(archive, 70001, 0)); // both wait for the priority-2 file
    Arrive(70021, c);
    FileStoreRunBackground();
    EXPECT_EQ(Stored(70020), c);
    EXPECT_EQ(Stored(70000), a);
    EXPECT_EQ(Stored(70010), b);
    // Raising a priority moves the record ahead of the others.
    Query(70031, 70030, 0);
    Query(70041, 70040, 0);
    Query(70041, 70040, 2);
    Arrive(70041, a);
    FileStoreRunBackground();
    EXPECT_EQ(Stored(70040), a);
    Arrive(70031, b);
    FileStoreRunBackground();
    EXPECT_EQ(Stored(70030), b);
}

// A file that fails, its check or its conversion, is asked for again, and
// the files that arrived behind it are stored meanwhile: however often it
// fails, it never holds them up.
TEST_F(StoreTest, AFailingFileNeverHoldsUpTheFilesBehindIt) {
    const Bytes good = Data(3000, 61);
    struct Case {
        const char *name;
        Bytes data;
        u32 crc; // 0: the right one
    } cases[] = {
        {"fails its check", Data(2000, 62), 1},
        {"fails its conversion", {'Q', 'T', 'E', 'X', 1, 2, 3, 4, 5, 6, 7, 8}, 0},
    };
    u32 base = 72000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const u32 failing = base + 1, behind = base + 11, later = base + 21;
        Query(failing, base, 1);
        Query(behind, base + 10, 1);
        Query(later, base + 20, 1);
        Arrive(failing, c.data, 0, nullptr, c.crc);
        Arrive(behind, good);
        FileStoreRunBackground();
        EXPECT_EQ(Failed().back(), failing);
        EXPECT_EQ(Stored(base + 10), good);
        // Sent again it fails again; the report raised it above the others,
        // and the next file is stored all the same.
        Arrive(failing, c.data, 0, nullptr, c.crc);
        Arrive(later, good);
        FileStoreRunBackground();
        EXPECT_EQ(Stored(base + 20), good);
        EXPECT_FALSE(FileExists(archive, failing, 0));
        EXPECT_EQ(FileStorePendingCount(), 1u);
        // A new start lets the next case begin without it.
        Close();
        Open();
        base += 100;
    }
}

// Typed files go through their conversions: a terrain texture that is no
// tile picture cannot be converted and is asked for again. A map waits for
// the client context, and with none it is parked.
TEST_F(StoreTest, ConvertedTypesAreStoredAndMapsWithoutClientContextParked) {
    // A chunk container: its signature and type byte, then chunks.
    auto container = [](u8 type) {
        Bytes bytes = {0x66, 0x66, 0x71, 0x7a, type, 1, 0, 0, 0, 4, 0, 0, 0, 9, 9, 9, 9};
        return bytes;
    };
    Bytes modelBytes = container(2);
    Bytes mapBytes = container(3);
    Bytes terrain = Data(600, 5);
    memcpy(terrain.data(), "QTTX", 4);
    EXPECT_EQ(FileStoreGetType((u32)modelBytes.size(), modelBytes.data()), FILESTORE_TYPE_MODEL);
    EXPECT_EQ(FileStoreGetType((u32)mapBytes.size(), mapBytes.data()), FILESTORE_TYPE_MAP);
    EXPECT_EQ(FileStoreGetType((u32)terrain.size(), terrain.data()), FILESTORE_TYPE_TERRAIN_TEXTURE);
    EXPECT_EQ(FileStoreGetType(3, "QTE"), FILESTORE_TYPE_PLAIN);

    Query(80001, 80000);
    Query(80011, 80010);
    Query(80021, 80020);
    Arrive(80001, modelBytes);
    Arrive(80011, terrain);
    Arrive(80021, mapBytes);
    FileStoreQuit(); // no client context: the map cannot be converted here
    FileStoreRunBackground();
    EXPECT_EQ(Stored(80000), modelBytes);
    EXPECT_FALSE(FileExists(archive, 80010, 0)) << "600 bytes are no 256 x 256 picture";
    EXPECT_FALSE(FileExists(archive, 80021, 0));
    EXPECT_TRUE(FileExists(archive, 80021, FILESTORE_PARK_STREAM));
}

// A delivered model file is converted where it is stored: its loadable and
// collision streams are written beside the compressed file, and an
// interface-image model gets its image stream.
TEST_F(StoreTest, DeliveredModelsAreConvertedIntoTheirStreams) {
    ArchiveSetDefault(archive);
    char16_t texture[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(900, texture);
    MwModel model = MwSquareModel(2);
    model.textureNames = {texture};
    model.planeSets = {{1, {{0, 0, 1, 0}}}};
    model = MwQuantise(model);
    const Bytes compressed = MwWriteCompressed(model);
    MwModel images = model;
    images.type = 5;
    images.uiImage = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0, 42};
    const Bytes withImages = MwWriteCompressed(images);
    const u32 calls = MdlBloatGetCalls();
    Query(81001, 81000);
    Query(81011, 81010);
    Arrive(81001, compressed);
    Arrive(81011, withImages);
    FileStoreRunBackground();
    EXPECT_EQ(MdlBloatGetCalls(), calls + 2);
    EXPECT_EQ(Stored(81001), compressed);
    EXPECT_EQ(Stored(81001, MDL_STREAM_LOADABLE), MwWriteLoadable(model));
    EXPECT_EQ(Stored(81001, MDL_STREAM_COLLISION), MwWriteCollision(model));
    EXPECT_EQ(Stored(81011, MDL_STREAM_LOADABLE), MwWriteLoadable(images));
    EXPECT_EQ(Stored(81011, MDL_STREAM_UI_IMAGE), images.uiImage);
    ArchiveSetDefault(nullptr);
}

// A new dependency table that arrives as a delta drops the files of the base
// ids it no longer names; a stored table is handed to the file client.
TEST_F(StoreTest, TableDeltaDropsFilesOfVanishedBases) {
    auto table = [](std::vector<std::pair<u32, u32>> records) {
        std::vector<u32> words = {0};
        for (auto [file, base] : records) {
            words.push_back(file);
            words.push_back(base);
            words.push_back(0);
        }
        Bytes bytes(words.size() * 4);
        memcpy(bytes.data(), words.data(), bytes.size());
        return bytes;
    };
    Bytes gone = Data(100, 31);
    Bytes kept = Data(100, 32);
    Query(90001, 90000);
    Query(90011, 90010);
    Arrive(90001, gone);
    Arrive(90011, kept);
    Bytes t1 = table({{90001, 90000}, {90011, 90010}});
    Bytes t2 = table({{90011, 90010}, {90021, 90020}});
    Query(100001, FILESTORE_BASE_DEPS);
    Arrive(100001, t1);
    FileStoreRunBackground();
    ASSERT_EQ(Stored(90000), gone);
    EXPECT_EQ(FileDepGetCount(), 2u); // the stored table was handed to the file client
    EXPECT_EQ(Query(100002, FILESTORE_BASE_DEPS), 100001u);
    Arrive(100002, t2, 100001, &t1);
    FileStoreRunBackground();
    EXPECT_EQ(Stored(FILESTORE_BASE_DEPS), t2);
    EXPECT_FALSE(FileExists(archive, 90000, 0));
    EXPECT_FALSE(FileExists(archive, 90001, 0));
    EXPECT_EQ(Stored(90010), kept);
}

// The clean-up pass retires stored files whose version the table no longer
// names, and leaves current ones and low ids alone.
TEST_F(StoreTest, CleanupRetiresOutdatedFiles) {
    Bytes a = Data(100, 41);
    for (auto [file, base] : {std::pair<u32, u32>{9001, 9000}, {9101, 9100}, {5001, 5000}}) {
        Query(file, base);
        Arrive(file, a);
    }
    FileStoreRunBackground();
    std::vector<u32> words = {0, 9002, 9000, 0, 9101, 9100, 0, 5002, 5000, 0};
    ASSERT_EQ(FileDepLoad((u32)words.size() * 4, words.data()), 0u);
    FileStoreCleanup();
    EXPECT_FALSE(FileExists(archive, 9000, 0));
    EXPECT_TRUE(FileExists(archive, 9000 | FILESTORE_RETIRED, 0));
    EXPECT_TRUE(FileExists(archive, 9100, 0));
    EXPECT_TRUE(FileExists(archive, 5000, 0));
    // The retired version is the delta source of the new one.
    EXPECT_EQ(Query(9002, 9000), 9001u);
}

} // namespace
