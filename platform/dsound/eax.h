// The EAX property sets of a DirectSound device: their identifiers, and the
// listener and buffer records of levels 2 and 3 that a program writes
// through IKsPropertySet::Set. Levels 4 and 5 are known only by the
// properties whose support marks them.
#pragma once

#include "platform/win32/ole.h"

// Property id 1 of the listener and buffer sets of levels 2 and 3: every
// value at once.
constexpr uint32_t EAX_PROPERTY_ALL = 1;

// Level 2.
constexpr GUID DSPROPSETID_EAX20_ListenerProperties = {
    0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
constexpr GUID DSPROPSETID_EAX20_BufferProperties = {
    0x0306A6A7, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
// Level 3.
constexpr GUID DSPROPSETID_EAX30_ListenerProperties = {
    0xA8FA6882, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
constexpr GUID DSPROPSETID_EAX30_BufferProperties = {
    0xA8FA6881, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};

// One property whose support (get and set) a level needs.
struct EaxProperty {
    GUID set;
    uint32_t id;
};

constexpr EaxProperty EAX_LEVEL5_PROPERTIES[] = {
    {{0x57E13437, 0xB932, 0x4AB2, {0xB8, 0xBD, 0x52, 0x66, 0xC1, 0xA8, 0x87, 0xEE}}, 1},
    {{0x91F9590F, 0xC388, 0x407A, {0x84, 0xB0, 0x1B, 0xAE, 0x0E, 0xF7, 0x1A, 0xBC}}, 0x10001},
    {{0x8F5F7ACA, 0x9608, 0x4965, {0x81, 0x37, 0x82, 0x13, 0xC7, 0xB9, 0xD9, 0xDE}}, 0x10001},
    {{0x3C0F5252, 0x9834, 0x46F0, {0xA1, 0xD8, 0x5B, 0x95, 0xC4, 0xA0, 0x0A, 0x30}}, 0x10001},
    {{0xE2EB0EAA, 0xE806, 0x45E7, {0x9F, 0x86, 0x06, 0xC1, 0x57, 0x1A, 0x6F, 0xA3}}, 0x10001},
    {{0x5EDF82F0, 0x24A7, 0x4F38, {0x8E, 0x64, 0x2F, 0x09, 0xCA, 0x05, 0xDE, 0xE1}}, 1},
};
constexpr EaxProperty EAX_LEVEL4_PROPERTIES[] = {
    {{0x1D4870AD, 0x0DEF, 0x43C0, {0xA4, 0x0C, 0x52, 0x36, 0x32, 0x29, 0x63, 0x42}}, 1},
    {{0xC4D79F1E, 0xF1AC, 0x436B, {0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69}}, 0x10001},
    {{0x08C00E96, 0x74BE, 0x4491, {0x93, 0xAA, 0xE8, 0xAD, 0x35, 0xA4, 0x91, 0x17}}, 0x10001},
    {{0x1D433B88, 0xF0F6, 0x4637, {0x91, 0x9F, 0x60, 0xE7, 0xE0, 0x6B, 0x5E, 0xDD}}, 0x10001},
    {{0xEFFF08EA, 0xC7D8, 0x44AB, {0x93, 0xAD, 0x6D, 0xBD, 0x5F, 0x91, 0x00, 0x64}}, 0x10001},
    {{0x1B86B823, 0x22DF, 0x4EAE, {0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27}}, 1},
};
constexpr EaxProperty EAX_LEVEL3_PROPERTIES[] = {
    {DSPROPSETID_EAX30_ListenerProperties, EAX_PROPERTY_ALL},
    {DSPROPSETID_EAX30_BufferProperties, EAX_PROPERTY_ALL},
};
constexpr EaxProperty EAX_LEVEL2_PROPERTIES[] = {
    {DSPROPSETID_EAX20_ListenerProperties, EAX_PROPERTY_ALL},
    {DSPROPSETID_EAX20_BufferProperties, EAX_PROPERTY_ALL},
};

// The room the listener is in, level 2: 56 bytes.
struct EAX20LISTENERPROPERTIES {
    LONG lRoom;
    LONG lRoomHF;
    float flRoomRolloffFactor;
    float flDecayTime;
    float flDecayHFRatio;
    LONG lReflections;
    float flReflectionsDelay;
    LONG lReverb;
    float flReverbDelay;
    DWORD dwEnvironment;
    float flEnvironmentSize;
    float flEnvironmentDiffusion;
    float flAirAbsorptionHF;
    DWORD dwFlags;
};
static_assert(sizeof(EAX20LISTENERPROPERTIES) == 56, "the level-2 listener record is 56 bytes");

// One sound's share of the room, level 2: 52 bytes.
struct EAX20BUFFERPROPERTIES {
    LONG lDirect;
    LONG lDirectHF;
    LONG lRoom;
    LONG lRoomHF;
    float flRoomRolloffFactor;
    LONG lObstruction;
    float flObstructionLFRatio;
    LONG lOcclusion;
    float flOcclusionLFRatio;
    float flOcclusionRoomRatio;
    LONG lOutsideVolumeHF;
    float flAirAbsorptionFactor;
    DWORD dwFlags;
};
static_assert(sizeof(EAX20BUFFERPROPERTIES) == 52, "the level-2 buffer record is 52 bytes");

struct EAXVECTOR {
    float x, y, z;
};

// The room the listener is in, level 3: 112 bytes.
struct EAX30LISTENERPROPERTIES {
    DWORD ulEnvironment;
    float flEnvironmentSize;
    float flEnvironmentDiffusion;
    LONG lRoom;
    LONG lRoomHF;
    LONG lRoomLF;
    float flDecayTime;
    float flDecayHFRatio;
    float flDecayLFRatio;
    LONG lReflections;
    float flReflectionsDelay;
    EAXVECTOR vReflectionsPan;
    LONG lReverb;
    float flReverbDelay;
    EAXVECTOR vReverbPan;
    float flEchoTime;
    float flEchoDepth;
    float flModulationTime;
    float flModulationDepth;
    float flAirAbsorptionHF;
    float flHFReference;
    float flLFReference;
    float flRoomRolloffFactor;
    DWORD ulFlags;
};
static_assert(sizeof(EAX30LISTENERPROPERTIES) == 112, "the level-3 listener record is 112 bytes");

// One sound's share of the room, level 3: 72 bytes.
struct EAX30BUFFERPROPERTIES {
    LONG lDirect;
    LONG lDirectHF;
    LONG lRoom;
    LONG lRoomHF;
    LONG lObstruction;
    float flObstructionLFRatio;
    LONG lOcclusion;
    float flOcclusionLFRatio;
    float flOcclusionRoomRatio;
    float flOcclusionDirectRatio;
    LONG lExclusion;
    float flExclusionLFRatio;
    LONG lOutsideVolumeHF;
    float flDopplerFactor;
    float flRolloffFactor;
    float flRoomRolloffFactor;
    float flAirAbsorptionFactor;
    DWORD ulFlags;
};
static_assert(sizeof(EAX30BUFFERPROPERTIES) == 72, "the level-3 buffer record is 72 bytes");
