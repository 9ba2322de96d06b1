// Stand-in of the environment's records for the sky and the clouds.
#include "engine/map/environment/envrecord_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"

// Holds a small table of sky and cloud settings per environment, which tests fill and the sky and
// cloud code reads through accessors. Readers get a record by index or the current one, then copy
// its blocks out; the test functions return pointers into the same storage, so a write shows at
// the next read. The zone count is fixed at creation, so record pointers hold until the
// environment is destroyed.
struct EnvSettings {
    u32 flags;
    EnvSkyValues sky;
    EnvCloudValues clouds;
};

struct CEnvironment {
    EnvSettings global;
    EnvSettings current;
    CArrayExact<EnvSettings> zones;
    MathVec3 lightDirection;
};

const EnvSettings *EnvGetRecordSettings(const CEnvironment *environment, i32 index) {
    if (!environment)
        AssertFail("environment", __FILE__, __LINE__);
    // Tested before the range check, which would turn the global index -1 into null.
    if (index == ENV_RECORD_GLOBAL)
        return &environment->global;
    if (index < 0 || (u32)index >= environment->zones.Count())
        return nullptr;
    return &environment->zones[(u32)index];
}

const EnvSettings *EnvGetCurrentSettings(const CEnvironment *environment) {
    return &environment->current;
}

u32 EnvGetZoneCount(const CEnvironment *environment) {
    return environment->zones.Count();
}

u32 EnvSettingsGetFlags(const EnvSettings &settings) {
    return settings.flags;
}

void EnvSettingsGetSky(const EnvSettings &settings, EnvSkyValues *out) {
    *out = settings.sky;
}

void EnvSettingsGetClouds(const EnvSettings &settings, EnvCloudValues *out) {
    *out = settings.clouds;
}

void EnvGetLightDirection(const CEnvironment *environment, MathVec3 *out) {
    *out = environment->lightDirection;
}

CEnvironment *EnvStandinCreate(u32 zoneCount) {
    CEnvironment *environment = new CEnvironment();
    environment->global.flags = 0xFFFFFFFF;
    ArraySetCountExact(environment->zones, zoneCount);
    // Every zone starts with flags 0, so it defines no block until a test sets its flags.
    for (EnvSettings &zone : environment->zones)
        zone = EnvSettings{};
    environment->lightDirection = {0, 0, 1};
    return environment;
}

void EnvStandinDestroy(CEnvironment *environment) {
    delete environment;
}

EnvSettings *EnvStandinRecord(CEnvironment *environment, i32 index) {
    // Casting const away is sound because the environment passed in is itself not const. An index
    // without a zone still gives null.
    return (EnvSettings *)EnvGetRecordSettings(environment, index);
}

EnvSettings *EnvStandinCurrent(CEnvironment *environment) {
    return &environment->current;
}

void EnvStandinSetFlags(EnvSettings *settings, u32 flags) {
    settings->flags = flags;
}

EnvSkyValues *EnvStandinSky(EnvSettings *settings) {
    return &settings->sky;
}

EnvCloudValues *EnvStandinClouds(EnvSettings *settings) {
    return &settings->clouds;
}

void EnvStandinSetLightDirection(CEnvironment *environment, const MathVec3 &direction) {
    environment->lightDirection = direction;
}
