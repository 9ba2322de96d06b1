// Inside the preferences: the compiled-in row tables, the setters that mark
// nothing dirty (used when loading and resetting), and the storage helpers
// shared by the preference files.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "vx/pref/pref.h"

// Keeps a loaded or given value inside a row's range.
typedef u32 (*PrefClampProc)(u32 pref, u32 value);
// The mapping table of a mapped value row: `*pairs` pairs {client value,
// stored value} of 32-bit words.
typedef void (*PrefMappingProc)(u32 pref, const u32 **table, u32 *pairs);

enum : u32 {
    PREF_STRING_FLAG_CASE = 0x1,   // compared with case
    PREF_VALUE_FLAG_IN_RANGE = 0x1, // values given by code must already be in range
    PREF_FLAG_FLAG_KEEP_ON_RESET = 0x1, // left alone by the account reset
};

// Defaults that come from elsewhere than the row.
enum : u32 {
    PREF_DEFAULT_ROW = 0,       // the row's own default
    PREF_DEFAULT_GRAPHICS = 1,  // graphics detection
    PREF_DEFAULT_LANGUAGE = 2,  // the user's language
    PREF_DEFAULT_MAPPING = 3,   // the client value of the mapping's first pair
};

struct PrefEnumInfo {
    const char16_t *name;
    u32 valueCount;
    const u32 *values;
    u32 key;
    u32 location;
    u32 defaultValue; // a value of the list
    u32 defaultKind;
};

struct PrefFlagInfo {
    const char16_t *name; // null for rows not in the local profile
    u32 key;
    u32 location;
    u32 defaultValue;
    u32 defaultKind;
    u32 flags;
};

struct PrefStringInfo {
    const char16_t *name;
    u32 flags;
    u32 key;
    u32 location;
};

struct PrefValueInfo {
    const char16_t *name;
    u32 flags;
    u32 key;
    u32 location;
    PrefClampProc clampProc;
    PrefMappingProc getMappingProc;
    u32 minValue; // the range PrefClampValue keeps
    u32 maxValue;
    u32 defaultValue;
    u32 defaultKind;
};

struct PrefWindowInfo {
    u32 key;
    u32 location;
    u32 defaultFlags; // PREF_WINDOW_OPEN for rows open by default
};

extern const PrefEnumInfo s_enumInfo[PREF_ENUMS];
extern const PrefFlagInfo s_flagInfo[PREF_FLAGS];
extern const PrefStringInfo s_stringInfo[PREF_STRINGS];
extern const PrefValueInfo s_valueInfo[PREF_VALUES];
extern const PrefWindowInfo s_windowInfo[PREF_WINDOWS];

// Clamp procedures.
u32 PrefClampValue(u32 pref, u32 value);
u32 PrefClampLanguage(u32 pref, u32 value);
u32 PrefClampLanguageAudio(u32 pref, u32 value);

// Setters that never mark dirty; the flag, enum and window ones broadcast on
// change like the public ones.
void PrefSetFlagInternal(u32 pref, u32 value);
void PrefSetEnumInternal(u32 pref, u32 value);
// `index` beyond the row's list selects the first entry, as a loaded value
// out of range becomes the minimum.
void PrefSetEnumIndexInternal(u32 pref, u32 index);
void PrefSetStringInternal(u32 pref, const char16_t *text);
void PrefSetWindowInternal(u32 pref, const PrefWindow *window);
void PrefSetValueInternal(u32 pref, u32 value, bool dirty);
// For a mapped row: the client value of the pair with that stored value (the
// first pair's when none has it); then PrefSetValueInternal without dirty.
void PrefSetValueStored(u32 pref, u32 stored);
// The key table without dirty marking (not handed to the frame system).
void PrefSetKeysInternal(const u32 *entries);
// The default record of a window row.
void PrefWindowGetDefault(u32 pref, PrefWindow *out);

// Defaults of the graphics rows (reflections, terrain, shadows, post-processing,
// texture detail) from adapter 0 as the renderer describes it, or from given
// capability bits and video memory bytes.
void PrefDetectGraphicsDefaults();
void PrefApplyGraphicsDefaults(u32 caps, u32 videoBytes);

// Marks a location to be written after the delay of the volatility (0 or 1).
void PrefMarkDirty(u32 location, u32 volatility);
// The flush timer's work for one location.
void PrefOnFlushTimer(u32 location);

// Builds the account or character data into `out` (cleared first).
void PrefDataBuild(u32 location, CArray<u8> *out);
// Runs the location's converter chain from the data's version to the
// current one; false when it cannot.
bool PrefDataConvert(u32 location, u32 bytes, const u8 *data, CArray<u8> *out);
// Loads the local rows from the profile.
void PrefLoadLocal();
