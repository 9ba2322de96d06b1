// The storing stage of the downloads on bytes from outside: a file as a
// server sends it (sizes, CRC and payload), and parked data read back from
// stream 255 of the archive, which another run (or anyone who can write
// the archive) left.
//
// Input: a mode byte (modulo 2), then:
//   0 an arrival: 4-byte CRC, 2-byte output size (1 and up), then the
//     payload (compressed bytes, or the data itself when its size equals
//     the output size). The file is stored exactly when the payload
//     decompresses to bytes whose CRC (followed by the file id) is the one
//     given, and then stream 0 holds those bytes; otherwise nothing is
//     stored and the failure is reported.
//   1 a parked stream: its bytes. Reading it back never fails hard: the
//     file ends stored, reported as failed, or (a map, which waits for the
//     client's context) parked again.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/compress/cmpapi.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/ospath.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "fuzz/fuzz_support.h"
#include "vx/download/dlclient.h"
#include "vx/download/dldeps.h"
#include "vx/download/dlstore.h"

namespace {

constexpr u32 FILE_ID = 70001;
constexpr u32 BASE_ID = 70000;
constexpr size_t MAX_PAYLOAD = 70000;

enum : uint32_t { MODE_ARRIVAL, MODE_PARKED, MODES };

// Opened once: a released archive stays open until its last request is
// done, so reopening it for every input would race with itself.
CArchiveIo *s_archive;

// Failures reported to the file client: each asks for the file again in a
// task of its own.
u32 Failures() {
    return FileCliTestGetTasks(nullptr, 0);
}

FileDepWorkspace *s_workspace;

fuzz::Bytes Stored(CArchiveIo *archive) {
    u32 opened = 0;
    fuzz::Bytes bytes;
    if (!ArchiveIoFileOpen(archive, FILE_ID, 0, FILE_OPEN_READ, &opened) || !opened)
        return bytes;
    u32 size = 0;
    bool corrupt = false;
    const u8 *data = (const u8 *)ArchiveIoFileLock(archive, FILE_ID, 0, opened, &size, &corrupt);
    bytes.assign(data, data + size);
    ArchiveIoUnlock(data);
    ArchiveIoFileClose(archive, FILE_ID, 0, &opened);
    return bytes;
}

void WriteSeeds(const std::string &dir) {
    fuzz::Bytes text = fuzz::SeedText(3000, 1);
    fuzz::Bytes packed(text.size());
    u32 bytes = 0;
    CmpCompress(packed.data(), &bytes, text.data(), (u32)text.size(), nullptr, 0, 0);
    packed.resize(bytes);
    fuzz::Bytes seed = {MODE_ARRIVAL};
    fuzz::PutNumber(&seed, FileStoreCrc(FILE_ID, text.data(), (u32)text.size()), 4);
    fuzz::PutNumber(&seed, (u32)text.size(), 2);
    fuzz::PutBytes(&seed, packed);
    fuzz::WriteSeed(dir, "arrival_compressed", seed);
    fuzz::Bytes raw = {MODE_ARRIVAL};
    fuzz::PutNumber(&raw, FileStoreCrc(FILE_ID, text.data(), 100), 4);
    fuzz::PutNumber(&raw, 100, 2);
    fuzz::PutBytes(&raw, fuzz::Bytes(text.begin(), text.begin() + 100));
    fuzz::WriteSeed(dir, "arrival_raw", raw);
    fuzz::Bytes parked = {MODE_PARKED};
    fuzz::PutBytes(&parked, packed);
    while ((parked.size() - 1) % 4)
        parked.push_back(0);
    fuzz::PutNumber(&parked, FileStoreCrc(FILE_ID, text.data(), (u32)text.size()), 4);
    fuzz::PutNumber(&parked, (u32)text.size(), 4);
    fuzz::PutNumber(&parked, (u32)packed.size(), 4);
    fuzz::WriteSeed(dir, "parked", parked);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    const char *tmp = getenv("TMPDIR");
    std::string folder = fuzz::ScratchFolder(tmp && *tmp ? tmp : "/tmp", "vxstorefuzz");
    std::string host = folder + "/Vx.dat";
    std::u16string wide(host.begin(), host.end());
    char16_t full[PATH_MAX_CHARS];
    FUZZ_CHECK(PathFromString(full, wide.c_str(), PATH_MAX_CHARS));
    u32 error = 0;
    s_archive = ArchiveIoOpen(full, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    FUZZ_CHECK(s_archive);
    FileStoreSetManual(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader reader(data, size);
    uint32_t mode = reader.Byte() % MODES;
    CArchiveIo *archive = s_archive;
    ArchiveIoFileDelete(archive, FILE_ID);
    ArchiveIoFileDelete(archive, BASE_ID);
    FileCliDestroy();
    FileStoreStart(archive, nullptr);
    if (mode == MODE_ARRIVAL) {
        u32 crc = reader.Number(4);
        u32 outputBytes = reader.Number(2);
        fuzz::Bytes payload = reader.Take(MAX_PAYLOAD);
        if (outputBytes && !payload.empty()) {
            u32 delta = 0;
            u32 pending = 0;
            FileStoreQuery(&s_workspace, 1, FILE_ID, BASE_ID, &delta, &pending);
            void *copy = MEM_ALLOC((u32)payload.size(), 0);
            memcpy(copy, payload.data(), payload.size());
            FileStoreOnArrival(FILE_ID, 0, crc, outputBytes, (u32)payload.size(), copy);
            FileStoreRunBackground();
            fuzz::Bytes expected(outputBytes);
            bool decodes = CmpDecompress(expected.data(), outputBytes, payload.data(), (u32)payload.size(), nullptr, 0);
            bool good = decodes && FileStoreCrc(FILE_ID, expected.data(), outputBytes) == crc;
            // Textures are converted and maps wait for the client's context:
            // for those only a bad file is checked.
            u32 type = good ? FileStoreGetType(outputBytes, expected.data()) : FILESTORE_TYPE_PLAIN;
            bool kept = type != FILESTORE_TYPE_TEXTURE && type != FILESTORE_TYPE_MAP;
            fuzz::Bytes stored = Stored(archive);
            if (!good || kept) {
                FUZZ_CHECK(good ? stored == expected : stored.empty());
                FUZZ_CHECK(good ? Failures() == 0 : Failures() == 1);
            }
        }
    } else {
        fuzz::Bytes parked = reader.Rest();
        u32 opened = 0;
        ArchiveIoFileWrite(archive, FILE_ID, FILESTORE_PARK_STREAM, parked.data(), (u32)parked.size(),
                           FILE_WRITE_RAW, &opened);
        ArchiveIoFileClose(archive, FILE_ID, FILESTORE_PARK_STREAM, &opened);
        u32 delta = 0;
        u32 pending = 0;
        FileStoreQuery(&s_workspace, 1, FILE_ID, BASE_ID, &delta, &pending);
        FileStoreRunBackground();
        // Stored, reported, or (a map without the client's context) parked
        // again: never dropped without a word.
        bool stored = ArchiveIoFileExists(archive, FILE_ID, 0);
        bool parkedAgain = ArchiveIoFileExists(archive, FILE_ID, FILESTORE_PARK_STREAM);
        FUZZ_CHECK(stored || Failures() >= 1 || parkedAgain);
    }
    FileStoreQuit();
    FileStoreStop();
    ArchiveIoCommitWait(archive);
    return 0;
}
