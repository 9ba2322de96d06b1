// Stand-in of the mission client's configuration values.
#include "vx/mission/mission_standin.h"

#include <cstring>

namespace {

// Answers the mission client's queries from file-level state that the setters here fill and that
// starts as zero. Config values sit in a small table searched by name, of which the first s_count
// entries are live; the other answers are single variables, returned or copied out as last set.
struct ConfigValue {
    char name[32];
    u32 value;
};

ConfigValue s_values[8];
u32 s_count;
u32 s_asked;
u32 s_districtLanguage;
u32 s_gameMaster;
ExeSockAddr s_serverAddress;
ExeSockAddr s_reconnectAddress;
u64 s_serverTime;
u32 s_altContent;

} // namespace

// Counts the question before the search, so hits and misses both count. A stored 0 is a hit and
// hides the default.
u32 MissionCliGetConfigValue(const char *name, u32 defaultValue) {
    ++s_asked;
    for (u32 i = 0; i < s_count; ++i)
        if (!strcmp(s_values[i].name, name))
            return s_values[i].value;
    return defaultValue;
}

void MissionCliStandinSetConfigValue(const char *name, u32 value) {
    if (!name) {
        // Enough to forget all, since searches stop at s_count; the question count stays.
        s_count = 0;
        return;
    }
    // Overwriting a known name keeps names unique and works even with a full table.
    for (u32 i = 0; i < s_count; ++i)
        if (!strcmp(s_values[i].name, name)) {
            s_values[i].value = value;
            return;
        }
    // A ninth name, or one over 31 characters, is silently dropped; the 32nd byte is for the
    // terminator.
    if (s_count < 8 && strlen(name) < sizeof(s_values[0].name)) {
        strcpy(s_values[s_count].name, name);
        s_values[s_count++].value = value;
    }
}

u32 MissionCliStandinAskedCount() {
    return s_asked;
}

u32 MissionCliGetDistrictLanguage() {
    return s_districtLanguage;
}

u32 MissionCliIsGameMaster() {
    return s_gameMaster;
}

void MissionCliStandinSetDistrictLanguage(u32 language) {
    s_districtLanguage = language;
}

void MissionCliStandinSetGameMaster(u32 gameMaster) {
    s_gameMaster = gameMaster;
}

void MissionCliGetServerAddress(ExeSockAddr *address) {
    *address = s_serverAddress;
}

void MissionCliGetReconnectAddress(ExeSockAddr *address) {
    *address = s_reconnectAddress;
}

u64 MissionCliGetServerTime() {
    return s_serverTime;
}

void MissionCliStandinSetServerAddress(const ExeSockAddr *address) {
    if (address)
        s_serverAddress = *address;
    else
        memset(&s_serverAddress, 0, sizeof(s_serverAddress));
}

void MissionCliStandinSetReconnectAddress(const ExeSockAddr *address) {
    if (address)
        s_reconnectAddress = *address;
    else
        memset(&s_reconnectAddress, 0, sizeof(s_reconnectAddress));
}

void MissionCliStandinSetServerTime(u64 time) {
    s_serverTime = time;
}

u32 MissionCliUseAltContent() {
    return s_altContent;
}

void MissionCliStandinSetAltContent(u32 altContent) {
    s_altContent = altContent;
}
