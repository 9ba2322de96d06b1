// Stand-in of the preferences.
#include "vx/pref/pref_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"

namespace {

// Keeps flags, enumerated choices, values and strings in plain arrays that the getters index
// directly after checking the bound. A static object fills them before main through
// PrefStandinReset, so the getters work without PrefInitialize, which only notes its call. The
// PrefStandinSet calls overwrite single rows, and PrefStandinReset undoes them.
u32 s_flags[PREF_FLAGS];
u32 s_enums[PREF_ENUMS];
u32 s_values[PREF_VALUES];
char16_t s_strings[PREF_STRINGS][PREF_STRING_CHARS];

struct DefaultValue {
    u32 pref;
    u32 value;
};
const DefaultValue s_defaultValues[] = {
    {PREF_VALUE_SOUND_QUALITY, 2}, {PREF_VALUE_VOL_BACKGROUND, 75}, {PREF_VALUE_VOL_DIALOG, 75},
    {PREF_VALUE_VOL_EFFECT, 75},   {PREF_VALUE_VOL_MUSIC, 75},      {PREF_VALUE_VOL_UI, 75},
    {PREF_VALUE_VOL_MASTER, 100},
};

// The constructor runs during static initialisation. The default table holds only constants, so it
// is ready by then.
struct StandinDefaults {
    StandinDefaults() {
        PrefStandinReset();
    }
} s_defaults;

} // namespace

void PrefInitialize() {
    CallTraceNote("PrefInitialize");
}

void PrefShutdown() {
    CallTraceNote("PrefShutdown");
}

u32 PrefGetFlag(u32 pref) {
    ASSERT(pref < PREF_FLAGS);
    return s_flags[pref];
}

u32 PrefGetEnum(u32 pref) {
    ASSERT(pref < PREF_ENUMS);
    return s_enums[pref];
}

u32 PrefGetValue(u32 pref) {
    ASSERT(pref < PREF_VALUES);
    return s_values[pref];
}

const char16_t *PrefGetString(u32 pref) {
    ASSERT(pref < PREF_STRINGS);
    return s_strings[pref];
}

// The text is copied into the row's fixed buffer, with the buffer's size as the limit.
void PrefStandinSetString(u32 pref, const char16_t *text) {
    ASSERT(pref < PREF_STRINGS);
    StrCopy(s_strings[pref], text, PREF_STRING_CHARS);
}

void PrefStandinSetFlag(u32 pref, u32 value) {
    ASSERT(pref < PREF_FLAGS);
    s_flags[pref] = value;
}

void PrefStandinSetValue(u32 pref, u32 value) {
    ASSERT(pref < PREF_VALUES);
    s_values[pref] = value;
}

void PrefStandinReset() {
    MemZero(s_flags, sizeof(s_flags));
    MemZero(s_enums, sizeof(s_enums));
    MemZero(s_values, sizeof(s_values));
    MemZero(s_strings, sizeof(s_strings));
    // This must follow the zeroing, which would otherwise wipe these non-zero defaults, such as
    // 100 for the master volume.
    for (const DefaultValue &row : s_defaultValues)
        s_values[row.pref] = row.value;
}
