// Stand-in of what the sky and the clouds read of the environment object
// until the environment module joins them: its records' sky and cloud
// blocks, the number of zones, the current settings and the sun direction.
// The real environment answers these from its own records; here a test fills
// a small table per environment.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/map/environment/cloud.h"
#include "engine/map/environment/sky.h"

// Record index of the global environment.
constexpr i32 ENV_RECORD_GLOBAL = -1;

// The record at index (ENV_RECORD_GLOBAL: the global one), or null when the
// environment has no zone of that index.
const EnvSettings *EnvGetRecordSettings(const CEnvironment *environment, i32 index);
// The blended settings of the last frame.
const EnvSettings *EnvGetCurrentSettings(const CEnvironment *environment);
u32 EnvGetZoneCount(const CEnvironment *environment);
// Which blocks a record defines (0x1 clouds, 0x40 sky, ...).
u32 EnvSettingsGetFlags(const EnvSettings &settings);
void EnvSettingsGetSky(const EnvSettings &settings, EnvSkyValues *out);
void EnvSettingsGetClouds(const EnvSettings &settings, EnvCloudValues *out);
// The unit direction the sunlight travels.
void EnvGetLightDirection(const CEnvironment *environment, MathVec3 *out);

// --- Tests only ----------------------------------------------------------------
CEnvironment *EnvStandinCreate(u32 zoneCount);
void EnvStandinDestroy(CEnvironment *environment);
// The settings of a record (ENV_RECORD_GLOBAL or a zone index); the
// current settings start as the global ones.
EnvSettings *EnvStandinRecord(CEnvironment *environment, i32 index);
EnvSettings *EnvStandinCurrent(CEnvironment *environment);
void EnvStandinSetFlags(EnvSettings *settings, u32 flags);
EnvSkyValues *EnvStandinSky(EnvSettings *settings);
EnvCloudValues *EnvStandinClouds(EnvSettings *settings);
void EnvStandinSetLightDirection(CEnvironment *environment, const MathVec3 &direction);
