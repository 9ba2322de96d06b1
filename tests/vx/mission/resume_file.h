// Resume record files for the tests: a good record of a character and a game
// server, written now (or at a given minute) into the default archive as the
// client writes it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "vx/mission/missionresume.h"

namespace resume_test {

inline MissionResumeRecord Record(const u8 guid[16], const ExeSockAddr &server) {
    MissionResumeRecord record = {};
    record.build = ProductGetBuild();
    record.gameType = 1;
    record.mapId = 2;
    record.explorable = 1;
    record.server = server;
    record.value = 0x5e;
    memcpy(record.characterGuid, guid, sizeof(record.characterGuid));
    record.minute = TimeGetMinutes();
    return record;
}

inline void WriteBytes(const void *bytes, u32 length) {
    HFile file = FileOpenById(MISSION_RESUME_FILE_ID, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(FileWrite(file, bytes, length));
    FileClose(file);
}

inline void Write(const MissionResumeRecord &record) {
    u8 bytes[MISSION_RESUME_BYTES];
    MissionResumeEncode(record, bytes);
    WriteBytes(bytes, sizeof(bytes));
}

} // namespace resume_test
