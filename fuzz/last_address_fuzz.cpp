// The record of the last authentication server the client reached, read
// back from the data archive at the next start: a file anyone who can write
// the archive may have changed.
//
// Input: the record's bytes (24 of address, 4 of the time it was saved, in
// seconds; other lengths too).
//
// Properties: the address read back is either none (all zeros) or the
// record's own, and then an Internet address with a port, from a whole
// record saved less than twelve hours ago; saved again, it reads back the
// same.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/os/win32/ospath.h"
#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "fuzz/fuzz_support.h"
#include "platform/control/platform_control.h"
#include "vx/net/cli/gcconn.h"

namespace {

// The seconds the clock reads while the target runs.
u32 s_now;

fuzz::Bytes Record(u16 family, u16 port, u32 address, u32 seconds) {
    fuzz::Bytes out;
    fuzz::PutNumber(&out, family, 2);
    fuzz::PutNumber(&out, port, 2);
    fuzz::PutNumber(&out, address, 4);
    out.resize(24, 0);
    fuzz::PutNumber(&out, seconds, 4);
    return out;
}

void WriteSeeds(const std::string &dir) {
    // 6112 and 10.1.2.3 in network order; the clock reads one million
    // seconds past the runtime's epoch.
    fuzz::WriteSeed(dir, "recent", Record(EXE_ADDR_FAMILY_INET, 0xE017, 0x0302010A, 1000000 - 60));
    fuzz::WriteSeed(dir, "twelve_hours_old", Record(EXE_ADDR_FAMILY_INET, 0xE017, 0x0302010A, 1000000 - 43200));
    fuzz::WriteSeed(dir, "failed_connect", fuzz::Bytes(28, 0));
    fuzz::WriteSeed(dir, "other_family", Record(23, 0xE017, 0x0302010A, 1000000));
    fuzz::WriteSeed(dir, "no_port", Record(EXE_ADDR_FAMILY_INET, 0, 0x0302010A, 1000000));
    fuzz::Bytes shorter = Record(EXE_ADDR_FAMILY_INET, 0xE017, 0x0302010A, 1000000);
    shorter.pop_back();
    fuzz::WriteSeed(dir, "short", shorter);
}

void Write(const fuzz::Bytes &record) {
    HFile file = FileOpenInArchive(nullptr, GC_LAST_ADDRESS_FILE_ID, GC_LAST_ADDRESS_STREAM, FILE_OPEN_WRITE, nullptr);
    FUZZ_CHECK(file);
    FUZZ_CHECK(FileWrite(file, record.data(), (u32)record.size()));
    FileClose(file);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    const char *tmp = getenv("TMPDIR");
    std::string folder = fuzz::ScratchFolder(tmp && *tmp ? tmp : "/tmp", "vxaddrfuzz");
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
    PlatformClockManualSystemTime(TIME_EPOCH_2001 + 1000000ull * TIME_UNITS_PER_SECOND);
    s_now = TimeGetSeconds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const fuzz::Bytes record(data, data + size);
    Write(record);
    GcConnWaitIdle(); // forgets what an earlier input read
    ExeSockAddr loaded;
    GcAuthLoadLastAddress(&loaded);
    const ExeSockAddr none = {};
    if (!memcmp(&loaded, &none, sizeof(none)))
        return 0;
    FUZZ_CHECK(record.size() == sizeof(ExeSockAddr) + 4);
    FUZZ_CHECK(!memcmp(&loaded, record.data(), sizeof(loaded)));
    FUZZ_CHECK(loaded.family == EXE_ADDR_FAMILY_INET && loaded.port);
    u32 seconds;
    memcpy(&seconds, record.data() + sizeof(ExeSockAddr), 4);
    FUZZ_CHECK(s_now - seconds < GC_LAST_ADDRESS_MAX_AGE);

    GcConnWaitIdle();
    GcAuthSaveLastAddress(&loaded);
    GcConnWaitIdle();
    ExeSockAddr again;
    GcAuthLoadLastAddress(&again);
    FUZZ_CHECK(!memcmp(&again, &loaded, sizeof(again)));
    return 0;
}
