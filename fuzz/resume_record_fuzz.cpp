// The resume record file (archive file 11), read at the next start to offer
// rejoining a game: a file anyone who can write the archive may have
// changed.
//
// Input: a minute offset byte (the clock stands that many minutes, less
// 16, after the record's own minute field when the bytes hold one), then
// the file's bytes.
//
// Properties: reading the file agrees with decoding its bytes; a good
// record encodes back to exactly the file's bytes and holds its character;
// an invalid record reads as all zero; reading never changes the file.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/os/win32/ospath.h"
#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "fuzz/fuzz_support.h"
#include "platform/control/platform_control.h"
#include "vx/mission/missionresume.h"

namespace {

// 2001-01-01 in 100 ns units since 1601, and a minute.
constexpr u64 EPOCH_2001 = 126227808000000000ull;
constexpr u64 MINUTE = 600000000ull;
// The minute the seeds were written at.
constexpr u32 SEED_MINUTE = 13000000;

fuzz::Bytes Image(const MissionResumeRecord &record) {
    fuzz::Bytes out(MISSION_RESUME_BYTES);
    MissionResumeEncode(record, out.data());
    return out;
}

void WriteSeeds(const std::string &dir) {
    MissionResumeRecord record = {};
    record.build = ProductGetBuild();
    record.gameType = 1;
    record.mapId = 2;
    record.explorable = 1;
    reinterpret_cast<u8 *>(&record.server)[0] = 2;
    record.value = 0x5e;
    record.characterGuid[0] = 7;
    record.minute = SEED_MINUTE;
    auto seed = [&](const char *name, u8 offset, const fuzz::Bytes &bytes) {
        fuzz::Bytes input = {offset};
        input.insert(input.end(), bytes.begin(), bytes.end());
        fuzz::WriteSeed(dir, name, input);
    };
    const fuzz::Bytes good = Image(record);
    seed("now", 16, good);
    seed("ten_minutes_old", 26, good);
    seed("eleven_minutes_old", 27, good);
    seed("from_the_future", 15, good);
    seed("short", 16, fuzz::Bytes(good.begin(), good.end() - 1));
    fuzz::Bytes crc = good;
    crc[MISSION_RESUME_CRC_OFFSET] ^= 1;
    seed("crc_flipped", 16, crc);
    record.build ^= 1;
    seed("other_build", 16, Image(record));
}

void Store(const uint8_t *data, size_t size) {
    HFile file = FileOpenById(MISSION_RESUME_FILE_ID, FILE_OPEN_WRITE, nullptr);
    FUZZ_CHECK(file);
    FUZZ_CHECK(FileWrite(file, data, (u32)size));
    FileClose(file);
}

fuzz::Bytes Stored() {
    HFile file = FileOpenById(MISSION_RESUME_FILE_ID, FILE_OPEN_READ, nullptr);
    FUZZ_CHECK(file);
    u32 bytes = 0;
    const u8 *data = static_cast<const u8 *>(FileLock(file, &bytes));
    fuzz::Bytes out(data, data + bytes);
    FileUnlock(file, data);
    FileClose(file);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    const char *tmp = getenv("TMPDIR");
    std::string folder = fuzz::ScratchFolder(tmp && *tmp ? tmp : "/tmp", "vxresumefuzz");
    std::string host = folder + "/Vx.dat";
    std::u16string wide(host.begin(), host.end());
    char16_t full[PATH_MAX_CHARS];
    FUZZ_CHECK(PathFromString(full, wide.c_str(), PATH_MAX_CHARS));
    u32 error = 0;
    // Opened once: a released archive stays open until its last request is
    // done, so reopening it for every input would race with itself.
    HArchive archive = ArchiveOpen(full, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    FUZZ_CHECK(archive);
    ArchiveSetDefault(archive);
    PlatformClockManual(1000, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!size)
        return 0;
    const uint8_t *file = data + 1;
    const size_t fileBytes = size - 1;
    // The clock: around the record's own minute when there is one.
    u32 minute = SEED_MINUTE;
    if (fileBytes >= MISSION_RESUME_CRC_OFFSET)
        memcpy(&minute, file + 65, 4);
    // Kept where the platform's clock can stand (a few thousand years on).
    const i64 at = (i64)(minute % 0x40000000u) + data[0] - 16;
    const u32 now = at < 0 ? 0 : (u32)at;
    PlatformClockManualSystemTime(EPOCH_2001 + now * MINUTE);
    FUZZ_CHECK(TimeGetMinutes() == now);

    Store(file, fileBytes);
    MissionResumeRecord read;
    const u32 good = MissionResumeRead(&read);
    MissionResumeRecord direct;
    FUZZ_CHECK(MissionResumeDecode(file, (u32)fileBytes, ProductGetBuild(), now, &direct) == good);
    FUZZ_CHECK(!memcmp(&read, &direct, sizeof(read)));
    static const MissionResumeRecord s_zero = {};
    ExeSockAddr server;
    MissionCliGetResumeServer(&server);
    if (good) {
        FUZZ_CHECK(fileBytes == MISSION_RESUME_BYTES);
        FUZZ_CHECK(Image(read) == fuzz::Bytes(file, file + fileBytes));
        FUZZ_CHECK(MissionCliHasResumeRecord(read.characterGuid));
        FUZZ_CHECK(!memcmp(&server, &read.server, sizeof(server)));
        FUZZ_CHECK(read.minute <= now && now - read.minute <= MISSION_RESUME_MAX_AGE_MINUTES);
    } else {
        FUZZ_CHECK(!memcmp(&read, &s_zero, sizeof(read)));
        FUZZ_CHECK(!memcmp(&server, &s_zero.server, sizeof(server)));
        FUZZ_CHECK(!MissionCliHasResumeRecord(s_zero.characterGuid));
    }
    // Reading leaves the file as it was.
    FUZZ_CHECK(Stored() == fuzz::Bytes(file, file + fileBytes));
    return 0;
}
