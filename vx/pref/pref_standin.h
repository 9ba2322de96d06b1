// Stand-in of the preferences until they are built: every preference holds
// its default (graphics-detection defaults are 0), nothing is loaded or
// saved. The life-cycle calls are noted in the call trace
// (base/rtl/calltrace.h); shutting down without a start is accepted.
#pragma once

#include "base/rtl/types.h"

constexpr u32 PREF_ENUMS = 8;
constexpr u32 PREF_FLAGS = 93;
constexpr u32 PREF_STRINGS = 3;
constexpr u32 PREF_VALUES = 41;
constexpr u32 PREF_STRING_CHARS = 256;

// The rows the start-up reads, by index within their kind.
enum : u32 {
    PREF_FLAG_POST_PROCESS = 44,
    PREF_FLAG_SOUND_EAX = 54,
    PREF_FLAG_SOUND_GLOBAL_FOCUS = 55,
    PREF_FLAG_SOUND_HARDWARE_3D = 56,
    PREF_FLAG_SOUND_OPTIMIZE_STEREO = 78,
    PREF_FLAG_NO_LOD = 84,

    PREF_ENUM_REFLECTIONS = 2,
    PREF_ENUM_SHADOW_QUALITY = 4,
    PREF_ENUM_TERRAIN_QUALITY = 5,

    PREF_STRING_EMAIL = 0,
    PREF_STRING_SECURITY_CHARACTER_NAME = 2,

    PREF_VALUE_SOUND_QUALITY = 19,
    PREF_VALUE_TERRITORY = 21,
    PREF_VALUE_TEXTURE_LOD = 22,
    PREF_VALUE_VOL_BACKGROUND = 24,
    PREF_VALUE_VOL_DIALOG = 25,
    PREF_VALUE_VOL_EFFECT = 26,
    PREF_VALUE_VOL_MUSIC = 27,
    PREF_VALUE_VOL_UI = 28,
    PREF_VALUE_VOL_MASTER = 39,
};

void PrefInitialize();
void PrefShutdown();
u32 PrefGetFlag(u32 pref);
u32 PrefGetEnum(u32 pref);
u32 PrefGetValue(u32 pref);
// Never null.
const char16_t *PrefGetString(u32 pref);

// --- Tests only ----------------------------------------------------------------
void PrefStandinSetString(u32 pref, const char16_t *text);
void PrefStandinSetFlag(u32 pref, u32 value);
void PrefStandinSetValue(u32 pref, u32 value);
// Every preference back to its default.
void PrefStandinReset();
