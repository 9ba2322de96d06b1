// The resume record (see missionresume.h).
#include "vx/mission/missionresume.h"

#include <cstring>

#include "base/rtl/clock.h"
#include "base/rtl/crc.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "vx/mission/missionredirect.h"

// Packs the values of a game connect into a fixed block of bytes with a checksum, keeps it as one
// archive file, and accepts it back only when its checks pass. Writing goes through
// MissionResumeEncode and reading through MissionResumeDecode, so these two must handle the same
// fields in the same order. Nothing is cached: each query reads the file again through
// MissionResumeRead. The server address is copied as raw bytes, so its size is part of the file's
// layout.
static_assert(sizeof(ExeSockAddr) == 24, "the game-server record is 24 bytes");

namespace {

// Little-endian fields at a moving offset.
struct ResumeWriter {
    // Neither this nor the reader checks bounds; the fixed record length is what keeps them inside
    // the buffer.
    u8 *p;
    void U8(u32 v) { *p++ = (u8)v; }
    void U32(u32 v) {
        // Lowest byte first: 0x01020304 is written as 04 03 02 01 on any machine.
        for (u32 i = 0; i < 4; ++i)
            *p++ = (u8)(v >> (8 * i));
    }
    void Bytes(const void *src, u32 bytes) {
        memcpy(p, src, bytes);
        p += bytes;
    }
};
struct ResumeReader {
    const u8 *p;
    u32 U8() { return *p++; }
    u32 U32() {
        u32 v = 0;
        // The byte is widened to u32 before the shift, since 0x80 or more moved up 24 bits as an
        // int would reach the sign bit.
        for (u32 i = 0; i < 4; ++i)
            v |= (u32)*p++ << (8 * i);
        return v;
    }
    void Bytes(void *dest, u32 bytes) {
        memcpy(dest, p, bytes);
        p += bytes;
    }
};

} // namespace

void MissionResumeEncode(const MissionResumeRecord &record, u8 out[MISSION_RESUME_BYTES]) {
    if (!out)
        AssertFail("out", __FILE__, __LINE__);
    ResumeWriter w = {out};
    w.U8(MISSION_RESUME_VERSION);
    w.U32(record.build);
    w.U32(record.gameType);
    w.U32(record.mapId);
    w.U32(record.explorable);
    w.Bytes(&record.server, sizeof(record.server));
    w.U32(record.value);
    w.U32(record.enterFlag);
    w.Bytes(record.characterGuid, sizeof(record.characterGuid));
    w.U32(record.minute);
    // The fields so far take 1 + 16 + 24 + 8 + 16 + 4 = 69 bytes, which is
    // MISSION_RESUME_CRC_OFFSET. A new field has to move that offset and the total with it.
    w.U32(CrcCompute(0, out, MISSION_RESUME_CRC_OFFSET));
}

u32 MissionResumeDecode(const void *bytes, u32 length, u32 build, u32 minuteNow, MissionResumeRecord *record) {
    if (!record)
        AssertFail("record", __FILE__, __LINE__);
    // Zeroed first, so every early return leaves the caller an empty record.
    memset(record, 0, sizeof(*record));
    if (!bytes || length != MISSION_RESUME_BYTES)
        return 0;
    const u8 *data = static_cast<const u8 *>(bytes);
    ResumeReader r = {data};
    if (r.U8() != MISSION_RESUME_VERSION)
        return 0;
    // Decoded into a local, so fields of a block that fails a later check never reach the caller.
    MissionResumeRecord read;
    read.build = r.U32();
    read.gameType = r.U32();
    read.mapId = r.U32();
    read.explorable = r.U32();
    r.Bytes(&read.server, sizeof(read.server));
    read.value = r.U32();
    read.enterFlag = r.U32();
    r.Bytes(read.characterGuid, sizeof(read.characterGuid));
    read.minute = r.U32();
    const u32 crc = r.U32();
    if (read.build != build || crc != CrcCompute(0, data, MISSION_RESUME_CRC_OFFSET))
        return 0;
    // At minute 110, records of minutes 100 to 110 pass; 99 is 11 minutes old and 111 lies ahead
    // of the clock, so both fail.
    if (read.minute > minuteNow || minuteNow - read.minute > MISSION_RESUME_MAX_AGE_MINUTES)
        return 0;
    *record = read;
    return 1;
}

void MissionResumeWrite(const MissionGameConnect &connect, const u8 characterGuid[16], u32 pvp) {
    if (!characterGuid)
        AssertFail("characterGuid", __FILE__, __LINE__);
    // Deleting, rather than just not writing, keeps an earlier game's record from being offered
    // after this connect.
    if (!connect.explorable || pvp) {
        MissionCliDeleteResumeRecord();
        return;
    }
    MissionResumeRecord record = {};
    record.build = ProductGetBuild();
    record.gameType = connect.gameType;
    record.mapId = connect.mapId;
    record.explorable = connect.explorable;
    record.server = connect.server;
    record.value = connect.value;
    record.enterFlag = connect.enterFlag;
    memcpy(record.characterGuid, characterGuid, sizeof(record.characterGuid));
    record.minute = TimeGetMinutes();
    u8 bytes[MISSION_RESUME_BYTES];
    MissionResumeEncode(record, bytes);
    u32 error = 0;
    HFile file = FileOpenById(MISSION_RESUME_FILE_ID, FILE_OPEN_WRITE, &error);
    // A failed open is only logged; the caller is not told that no record was written.
    if (!file) {
        LogMsg(2, "Failed to write resume record file %u (error %u)", MISSION_RESUME_FILE_ID, error);
        return;
    }
    FileWrite(file, bytes, sizeof(bytes));
    FileClose(file);
}

u32 MissionResumeRead(MissionResumeRecord *record) {
    if (!record)
        AssertFail("record", __FILE__, __LINE__);
    // Covers the paths that never reach the decoder: no file, no data or a corrupt one.
    memset(record, 0, sizeof(*record));
    u32 error = 0;
    HFile file = FileOpenById(MISSION_RESUME_FILE_ID, FILE_OPEN_READ, &error);
    if (!file)
        return 0;
    u32 bytes = 0;
    bool corrupt = false;
    void *data = FileLock(file, &bytes, &corrupt);
    // A record that does not read as good is only ignored: the file stays
    // as it is until the next record replaces it.
    const u32 good =
        !corrupt && data && MissionResumeDecode(data, bytes, ProductGetBuild(), TimeGetMinutes(), record);
    // The decoder has copied what it needs into `record`, so the file's data can be released
    // before returning.
    FileUnlock(file, data);
    FileClose(file);
    return good;
}

u32 MissionCliHasResumeRecord(const u8 characterGuid[16]) {
    if (!characterGuid)
        AssertFail("characterGuid", __FILE__, __LINE__);
    MissionResumeRecord record;
    return MissionResumeRead(&record) && !memcmp(record.characterGuid, characterGuid, sizeof(record.characterGuid));
}

void MissionCliGetResumeServer(ExeSockAddr *server) {
    if (!server)
        AssertFail("server", __FILE__, __LINE__);
    MissionResumeRecord record;
    // The result can be ignored because a failed read leaves the record, and so its server, all
    // zero.
    MissionResumeRead(&record);
    *server = record.server;
}

void MissionCliDeleteResumeRecord() {
    // Without a data archive there is no record to delete.
    if (FileExists(nullptr, MISSION_RESUME_FILE_ID, 0))
        FileDelete(nullptr, MISSION_RESUME_FILE_ID);
}
