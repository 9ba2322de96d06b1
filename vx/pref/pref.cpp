// Preferences in memory: the typed getters and setters, the UI messages sent
// on change, the clamp rules, the defaults (graphics detection included) and
// the delayed writing of each location after its first change.
#include "vx/pref/pref.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/osinput.h"
#include "base/os/win32/ossysteminfo.h"
#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/str.h"
#include "engine/event/event.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framerect.h"
#include "engine/gr/grdev.h"
#include "vx/const/const.h"
#include "vx/param/param.h"
#include "vx/pref/prefint.h"
#include "vx/net/cli/gclogin.h"

static_assert(KEYS == CONST_ENGINE_KEYS, "the key table has one entry per engine key");

namespace {

// Being the largest u32, it also loses the minimum taken in PrefMarkDirty, so a location without a
// timer simply gets the remaining delay.
constexpr u32 FLUSH_DELAY_NONE = 0xFFFFFFFF;
// Mapped value rows: the overrides can never outnumber them.
constexpr u32 MAPPED_ROWS = 4;

// Indexed by the volatility given to PrefMarkDirty: 0 for ordinary preferences, 1 for windows.
const u32 s_delay[] = {PREF_FLUSH_DELAY_MS, PREF_FLUSH_DELAY_WINDOWS_MS};

// `key` is the key of the row in s_valueInfo, not its index there. A mapped row without an entry
// has a stored form equal to its client form.
struct PrefOverride {
    u32 key;
    u32 stored;
};

bool s_initialized;
u32 s_flags[PREF_FLAGS];
u32 s_enums[PREF_ENUMS]; // index into the row's value list
char16_t s_strings[PREF_STRINGS][PREF_STRING_CHARS];
u32 s_values[PREF_VALUES]; // client form
// Stored forms of mapped rows that differ from the client form, sorted by key.
PrefOverride s_overrides[MAPPED_ROWS];
u32 s_overrideCount;
PrefWindow s_windows[PREF_WINDOWS];
u32 s_keys[KEYS];

// Both masks have one bit per location. The dirty bit tells the timer that there is something to
// write; the pending bit tells PrefMarkDirty that s_firstChange holds the start of the current
// delay.
u32 s_dirtyFlags;
u32 s_pendingFlags;
u32 s_firstChange[PREF_LOCATION_COUNT];
// The wait given to the running timer, or FLUSH_DELAY_NONE if there is none. Code that adds or
// removes a timer relies on this to know whether one exists.
u32 s_flushDelay[PREF_LOCATION_COUNT];
// Whether the account's value rows that no reset touches (the district rows,
// the vote) have had their defaults in this process.
bool s_districtDefaultsSet;

void Broadcast(u32 msgId, u32 pref, u32 value) {
    UiMsgPrefChanged msg = {pref, value};
    FrameBroadcast(msgId, &msg, nullptr);
}

void BroadcastWindow(u32 pref) {
    // The message points at the held window itself, not at a copy, so a later change shows through
    // a pointer that was kept.
    UiMsgPrefWindowChanged msg = {pref, &s_windows[pref]};
    FrameBroadcast(UI_MSG_PREF_WINDOW_CHANGED, &msg, nullptr);
}

void OnFlushTimer(const EventHdr *hdr, const void *data) {
    EventTimerData timer;
    // The parameter is the location that was passed to EventTimerAdd.
    memcpy(&timer, data, sizeof(timer));
    PrefOnFlushTimer(timer.parameter);
}

// Forgets the pending write of a location; its timer goes with it.
void ClearLocation(u32 location) {
    ASSERT(location < arrsize(s_flushDelay));
    if (s_flushDelay[location] != FLUSH_DELAY_NONE)
        EventTimerRemove(OnFlushTimer, location);
    s_flushDelay[location] = FLUSH_DELAY_NONE;
    s_firstChange[location] = TimeGetMs();
    s_dirtyFlags &= ~(1u << location);
    s_pendingFlags &= ~(1u << location);
}

// Binary search of the override array: the slot of `key` or where it goes.
u32 OverrideFind(u32 key, bool *found) {
    // Finds the first key not below the wanted one. With keys 10, 20 and 30, a search for 25 goes
    // to lo = 2, then hi = 2, and returns slot 2 as not found, which is where 25 has to be
    // inserted.
    u32 lo = 0, hi = s_overrideCount;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (s_overrides[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < s_overrideCount && s_overrides[lo].key == key;
    return lo;
}

void OverrideSet(u32 key, u32 stored) {
    bool found;
    u32 at = OverrideFind(key, &found);
    if (!found) {
        ASSERT(s_overrideCount < MAPPED_ROWS);
        // The entries from the slot on move up by one to keep the order the search depends on. The
        // assertion above ensures there is room for the last one.
        memmove(&s_overrides[at + 1], &s_overrides[at], (s_overrideCount - at) * sizeof(PrefOverride));
        ++s_overrideCount;
        s_overrides[at].key = key;
    }
    s_overrides[at].stored = stored;
}

void OverrideRemove(u32 key) {
    bool found;
    u32 at = OverrideFind(key, &found);
    if (!found)
        return;
    memmove(&s_overrides[at], &s_overrides[at + 1], (s_overrideCount - at - 1) * sizeof(PrefOverride));
    --s_overrideCount;
}

void GetMapping(const PrefValueInfo &info, u32 pref, const u32 **table, u32 *pairs) {
    // The table is a flat list of pairs, client form first and stored form second, and `pairs`
    // counts pairs, not numbers. An empty table is refused because its first entry serves as the
    // default.
    if (!info.getMappingProc)
        AssertFail("info.getMappingProc", __FILE__, __LINE__);
    info.getMappingProc(pref, table, pairs);
    if (!*table)
        AssertFail("mappingPtr", __FILE__, __LINE__);
    if (!*pairs)
        AssertFail("tableSize", __FILE__, __LINE__);
}

u32 UserLanguage() {
    return OsGetUserLanguage();
}

u32 ValueDefault(u32 pref) {
    const PrefValueInfo &info = s_valueInfo[pref];
    if (info.defaultKind == PREF_DEFAULT_MAPPING) {
        const u32 *table;
        u32 pairs;
        GetMapping(info, pref, &table, &pairs);
        return table[0];
    }
    return info.defaultValue;
}

// The windows of all locations are reset. The internal setter marks nothing dirty, so a reset
// alone schedules no write.
void PrefResetWindows() {
    for (u32 pref = 0; pref < PREF_WINDOWS; ++pref) {
        PrefWindow window;
        PrefWindowGetDefault(pref, &window);
        PrefSetWindowInternal(pref, &window);
    }
}

void PrefResetAccount() {
    PrefSetStringInternal(PREF_STRING_SLOT_ORDER, u"");
    for (u32 pref = 0; pref < PREF_FLAGS; ++pref) {
        const PrefFlagInfo &info = s_flagInfo[pref];
        if (info.location == PREF_LOCATION_ACCT && !(info.flags & PREF_FLAG_FLAG_KEEP_ON_RESET))
            PrefSetFlagInternal(pref, info.defaultValue);
    }
    for (u32 pref = 0; pref < PREF_VALUES; ++pref) {
        // Mapped rows are chosen by their kind of default, whatever their location. The clock mode
        // is reset by name below; other value rows keep their values here.
        if (s_valueInfo[pref].defaultKind == PREF_DEFAULT_MAPPING)
            PrefSetValueInternal(pref, ValueDefault(pref), false);
    }
    PrefSetValueInternal(PREF_VALUE_CLOCK_MODE, 0, false);
    PrefSetKeysInternal(ConstKeyGetDefaultBindings());
    // PrefSetKeysInternal just copies the keys, so the engine has to be given the table separately
    // or it would go on using the old bindings.
    FrameSetKeyRemapTable(KEYS, s_keys);
}

void PrefResetCharacter() {
    for (u32 pref = 0; pref < PREF_FLAGS; ++pref) {
        const PrefFlagInfo &info = s_flagInfo[pref];
        if (info.location == PREF_LOCATION_CHAR)
            PrefSetFlagInternal(pref, info.defaultValue);
    }
}

void PrefSetLocalDefaults() {
    PrefSetValueInternal(PREF_VALUE_LANGUAGE, UserLanguage(), false);
    PrefSetValueInternal(PREF_VALUE_LANGUAGE_AUDIO, UserLanguage(), false);
    PrefSetFlagInternal(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 1);
    // Detection sets its rows first. The loops below touch rows marked PREF_DEFAULT_ROW, so a
    // detected row of another kind keeps its detected value.
    PrefDetectGraphicsDefaults();
    for (u32 pref = 0; pref < PREF_ENUMS; ++pref) {
        const PrefEnumInfo &info = s_enumInfo[pref];
        if (info.defaultKind == PREF_DEFAULT_ROW)
            PrefSetEnumInternal(pref, info.defaultValue);
    }
    for (u32 pref = 0; pref < PREF_FLAGS; ++pref) {
        const PrefFlagInfo &info = s_flagInfo[pref];
        if (info.location == PREF_LOCATION_LOCAL && info.defaultKind == PREF_DEFAULT_ROW)
            PrefSetFlagInternal(pref, info.defaultValue);
    }
    for (u32 pref = 0; pref < PREF_STRINGS; ++pref) {
        if (s_stringInfo[pref].location == PREF_LOCATION_LOCAL)
            PrefSetStringInternal(pref, u"");
    }
    for (u32 pref = 0; pref < PREF_VALUES; ++pref) {
        const PrefValueInfo &info = s_valueInfo[pref];
        if (info.defaultKind != PREF_DEFAULT_ROW)
            continue;
        // The account rows that no reset touches get their defaults here,
        // once per process.
        if (info.location == PREF_LOCATION_LOCAL || !s_districtDefaultsSet)
            PrefSetValueInternal(pref, info.defaultValue, false);
    }
    s_districtDefaultsSet = true;
}

// For rows without PREF_STRING_FLAG_CASE, a text that differs in case alone counts as equal, and
// SetString then keeps the old spelling.
bool StringsEqual(u32 pref, const char16_t *a, const char16_t *b) {
    if (s_stringInfo[pref].flags & PREF_STRING_FLAG_CASE)
        return StrCmp(a, b, PREF_STRING_CHARS) == 0;
    return StrCmpI(a, b, PREF_STRING_CHARS) == 0;
}

// The text as it is kept: strings that a server keeps are cut to what their
// record can hold.
void BoundString(u32 pref, const char16_t *text, char16_t *out) {
    u32 chars = s_stringInfo[pref].location == PREF_LOCATION_LOCAL ? PREF_STRING_CHARS
                                                                    : PREF_STRING_STORED_CHARS + 1;
    StrCopy(out, text, chars);
}

// A value that is not listed gives index 0 along with false. The enum setters ignore the result,
// so an unknown value selects the first entry of the row's list.
bool EnumFind(u32 pref, u32 value, u32 *index) {
    const PrefEnumInfo &info = s_enumInfo[pref];
    if (!info.valueCount)
        AssertFail("tableCount", __FILE__, __LINE__);
    for (u32 i = 0; i < info.valueCount; ++i) {
        if (info.values[i] == value) {
            *index = i;
            return true;
        }
    }
    *index = 0;
    return false;
}

// Window flag bit -> placement flag bit, for window bits 1 to 5.
const u32 s_placementBit[6] = {0xFF, 0, 1, 4, 3, 2};

} // namespace

// --- Graphics detection -------------------------------------------------------------

void PrefApplyGraphicsDefaults(u32 caps, u32 videoBytes) {
    // Rounds to the nearest megabyte: 31.5 MB counts as 32. The sum is made in 64 bits because
    // 0xFFFFFFFF bytes would wrap and give 0 instead of 4096.
    u32 mb = (u32)(((u64)videoBytes + 0x80000) >> 20);
    PrefSetEnumInternal(PREF_ENUM_REFLECTIONS, (caps & 0x100) && mb >= 32 ? 2 : 0);
    u32 terrain = 1;
    // With 0x100 set, 16 to 32 MB gives 2; above 32 MB the result is 3 if 0x8000 is set too,
    // otherwise still 2. Everything else stays at 1.
    if (mb >= 16 && (caps & 0x100))
        terrain = mb > 32 && (caps & 0x8000) ? 3 : 2;
    PrefSetEnumInternal(PREF_ENUM_TERRAIN_QUALITY, terrain);
    PrefSetEnumInternal(PREF_ENUM_SHADOW_QUALITY, mb > 32 ? 2 : 1);
    PrefSetFlagInternal(PREF_FLAG_POST_PROCESS, (caps & 0x8000) && mb >= 64 && (caps & 0x800000) ? 1 : 0);
    // Here a larger number goes with less memory: up to 8 MB gives 2, 9 to 16 MB gives 1, and more
    // gives 0.
    PrefSetValueInternal(PREF_VALUE_TEXTURE_LOD, mb <= 8 ? 2 : mb <= 16 ? 1 : 0, false);
}

void PrefDetectGraphicsDefaults() {
    u32 caps = 0, bytes = 0;
    // A failed query counts as an adapter with no capabilities and no memory. That gives
    // reflections 0, terrain 1, shadows 1, no post-processing and texture LOD 2.
    if (!GrDeviceGetAdapterInfo(GrDeviceGetDefaultInterface(), 0, 0, nullptr, &caps, &bytes))
        caps = bytes = 0;
    PrefApplyGraphicsDefaults(caps, bytes);
}

// --- Clamp procedures ---------------------------------------------------------------

u32 PrefClampValue(u32 pref, u32 value) {
    ASSERT(pref < PREF_VALUES);
    const PrefValueInfo &info = s_valueInfo[pref];
    // A value outside the range goes to the minimum, not to the nearer end: with a range of 1 to
    // 5, 9 becomes 1.
    return value < info.minValue || value > info.maxValue ? info.minValue : value;
}

u32 PrefClampLanguage(u32 pref, u32 value) {
    // 0 to 10 and 17 are accepted, and anything else, such as 12, becomes the user's language. The
    // mapping of 7 to 0 comes last so that it also covers a user language of 7.
    if (value != 17 && value > 10)
        value = UserLanguage();
    return value == 7 ? 0 : value;
}

static bool IsAudioLanguage(u32 value) {
    return value <= 5 || value == 7;
}

u32 PrefClampLanguageAudio(u32 pref, u32 value) {
    // 7 is kept here, while PrefClampLanguage turns it into 0. If neither the value nor the user's
    // language is an audio language, the result is 0.
    if (IsAudioLanguage(value))
        return value;
    u32 user = UserLanguage();
    return IsAudioLanguage(user) ? user : 0;
}

// --- Getters -----------------------------------------------------------------------

#define ASSERT_INITIALIZED() ASSERT(s_initialized)

u32 PrefGetFlag(u32 pref) {
    ASSERT_INITIALIZED();
    ASSERT(pref < PREF_FLAGS);
    return s_flags[pref];
}

u32 PrefGetEnum(u32 pref) {
    ASSERT_INITIALIZED();
    ASSERT(pref < PREF_ENUMS);
    // The array holds an index, which the row's list turns into the value. The setters keep the
    // index below valueCount, so it needs no check here.
    return s_enumInfo[pref].values[s_enums[pref]];
}

u32 PrefGetEnumIndex(u32 pref) {
    ASSERT_INITIALIZED();
    ASSERT(pref < PREF_ENUMS);
    return s_enums[pref];
}

u32 PrefGetValue(u32 pref) {
    ASSERT_INITIALIZED();
    ASSERT(pref < PREF_VALUES);
    return s_values[pref];
}

u32 PrefGetValueStored(u32 pref) {
    ASSERT_INITIALIZED();
    ASSERT(pref < PREF_VALUES);
    // With the pair (3, 7), client value 3 has an override and 7 is returned. With (4, 4) there is
    // no override, and the client value is the stored form as well.
    if (s_valueInfo[pref].getMappingProc) {
        bool found;
        u32 at = OverrideFind(s_valueInfo[pref].key, &found);
        if (found)
            return s_overrides[at].stored;
    }
    return s_values[pref];
}

const char16_t *PrefGetString(u32 pref) {
    ASSERT_INITIALIZED();
    ASSERT(pref < PREF_STRINGS);
    return s_strings[pref];
}

void PrefGetWindow(u32 pref, PrefWindow *out) {
    ASSERT_INITIALIZED();
    ASSERT(pref < PREF_WINDOWS);
    *out = s_windows[pref];
}

u32 PrefIsWindowOpen(u32 pref) {
    ASSERT_INITIALIZED();
    ASSERT(pref < PREF_WINDOWS);
    // Returns the masked flag bit, not 0 or 1, so test it against zero.
    return s_windows[pref].flags & PREF_WINDOW_OPEN;
}

u32 PrefIsWindowDefault(u32 pref) {
    ASSERT_INITIALIZED();
    ASSERT(pref < PREF_WINDOWS);
    return (s_windows[pref].flags & PREF_WINDOW_DEFAULT) ? 1 : 0;
}

const u32 *PrefGetKeys() {
    // Before initialization this returns null where the other getters assert, so callers have to
    // check the result.
    return s_initialized ? s_keys : nullptr;
}

u32 PrefGetChatFilterLevel() {
    ASSERT_INITIALIZED();
    i32 region = GcGetHomeRegion();
    // In these two regions the level is 3 whatever the flags say. Elsewhere flag A is tested first
    // and wins if both are set.
    if (region == 5 || region == 6)
        return 3;
    if (s_flags[PREF_FLAG_CHAT_FILTER_A])
        return 2;
    if (s_flags[PREF_FLAG_CHAT_FILTER_B])
        return 0;
    return 1;
}

// --- Internal setters ------------------------------------------------------------------

// The setters' shared work: store on change, mark the location when asked,
// then tell the interface.
static void SetFlag(u32 pref, u32 value, bool dirty) {
    ASSERT(pref < PREF_FLAGS);
    // Flags are compared as true or false: setting 4 over a held 1 is no change, and the held
    // number stays 1.
    if ((s_flags[pref] != 0) == (value != 0))
        return;
    s_flags[pref] = value;
    if (dirty)
        PrefMarkDirty(s_flagInfo[pref].location, 0);
    Broadcast(UI_MSG_PREF_FLAG_CHANGED, pref, value);
}

static void SetEnumIndex(u32 pref, u32 index, bool dirty) {
    ASSERT(pref < PREF_ENUMS);
    // An index out of range falls back to the first entry, which keeps the lookup in PrefGetEnum
    // within the list. The message below carries the index, not the value.
    if (index >= s_enumInfo[pref].valueCount)
        index = 0;
    if (s_enums[pref] == index)
        return;
    s_enums[pref] = index;
    if (dirty)
        PrefMarkDirty(s_enumInfo[pref].location, 0);
    Broadcast(UI_MSG_PREF_ENUM_CHANGED, pref, index);
}

static void SetString(u32 pref, const char16_t *text, bool dirty) {
    ASSERT(pref < PREF_STRINGS);
    if (!text)
        AssertFail("string", __FILE__, __LINE__);
    char16_t bounded[PREF_STRING_CHARS];
    // The text is cut before it is compared. Otherwise an overlong text would differ from its own
    // shortened copy and mark the location dirty on each call. No message is sent for strings.
    BoundString(pref, text, bounded);
    if (StringsEqual(pref, s_strings[pref], bounded))
        return;
    StrCopy(s_strings[pref], bounded, PREF_STRING_CHARS);
    if (dirty)
        PrefMarkDirty(s_stringInfo[pref].location, 0);
}

static void SetWindow(u32 pref, const PrefWindow *window, bool dirty) {
    ASSERT(pref < PREF_WINDOWS);
    ASSERT(window);
    // An edge that is not a number, or one farther out than any stored
    // record reaches, would stop the comparison below and the writing of the
    // location.
    for (float edge : window->coord) {
        // The test is written as a negated "inside the limits" because comparisons with NaN are
        // false; asking whether the edge is outside would let NaN through.
        if (!(edge >= -PREF_WINDOW_EDGE_LIMIT && edge <= PREF_WINDOW_EDGE_LIMIT)) {
            LogMsg(2, "Pref: Window %u keeps its position: an edge is not a number within +-%u", pref,
                   (u32)PREF_WINDOW_EDGE_LIMIT);
            return;
        }
    }
    // Edges are compared as rounded numbers, so a window moved by less than that keeps its old
    // coordinates and causes neither a write nor a message.
    if (PrefWindowEqual(&s_windows[pref], window))
        return;
    s_windows[pref] = *window;
    if (dirty)
        PrefMarkDirty(s_windowInfo[pref].location, 1);
    BroadcastWindow(pref);
}

void PrefSetFlagInternal(u32 pref, u32 value) {
    SetFlag(pref, value, false);
}

void PrefSetEnumIndexInternal(u32 pref, u32 index) {
    SetEnumIndex(pref, index, false);
}

void PrefSetEnumInternal(u32 pref, u32 value) {
    ASSERT(pref < PREF_ENUMS);
    u32 index;
    EnumFind(pref, value, &index);
    SetEnumIndex(pref, index, false);
}

void PrefSetStringInternal(u32 pref, const char16_t *text) {
    SetString(pref, text, false);
}

void PrefSetWindowInternal(u32 pref, const PrefWindow *window) {
    SetWindow(pref, window, false);
}

// Clamps, stores and brings the override into line, but sends no message even when the value
// changes; PrefSetValue does that for changes made through it.
void PrefSetValueInternal(u32 pref, u32 value, bool dirty) {
    ASSERT(pref < PREF_VALUES);
    const PrefValueInfo &info = s_valueInfo[pref];
    if (info.clampProc)
        value = info.clampProc(pref, value);
    // A mapped row refreshes its override even when its client value stays,
    // so that the stored form is right from the first reset on.
    bool changed = value != s_values[pref];
    if (!changed && !info.getMappingProc)
        return;
    s_values[pref] = value;
    if (info.getMappingProc) {
        const u32 *table;
        u32 pairs;
        GetMapping(info, pref, &table, &pairs);
        // Looks for the pair whose client form is the new value. After clamping, a mapped row's
        // value must appear in its table; a value without a pair fails the assertion.
        const u32 *pair = table, *term = table + 2 * pairs;
        while (pair != term && pair[0] != value)
            pair += 2;
        if (pair == term)
            AssertFail("mappingPtr != mappingTerm", __FILE__, __LINE__);
        // An entry is kept just for forms that differ. With (3, 7) the value 3 stores an override
        // of 7; going on to (4, 4) removes it again.
        if (pair[1] != value)
            OverrideSet(info.key, pair[1]);
        else
            OverrideRemove(info.key);
    }
    // Refreshing the override alone does not mark the location; the client value must have
    // changed.
    if (changed && dirty)
        PrefMarkDirty(info.location, 0);
}

void PrefSetValueStored(u32 pref, u32 stored) {
    ASSERT(pref < PREF_VALUES);
    const PrefValueInfo &info = s_valueInfo[pref];
    u32 value = stored;
    if (info.getMappingProc) {
        const u32 *table;
        u32 pairs;
        info.getMappingProc(pref, &table, &pairs);
        if (!table)
            AssertFail("table", __FILE__, __LINE__);
        if (!pairs)
            AssertFail("tableSize", __FILE__, __LINE__);
        // A stored form missing from the table becomes the first pair's client form. If two pairs
        // share a client form, the first supplies the override: with (1, 5) and (1, 6), a stored 6
        // is read as 1 and then held as 5.
        value = table[0];
        for (u32 i = 0; i < pairs; ++i) {
            if (table[2 * i + 1] == stored) {
                value = table[2 * i];
                break;
            }
        }
    }
    PrefSetValueInternal(pref, value, false);
}

// `entries` must hold KEYS numbers. Neither a dirty mark nor the engine's remap table is handled
// here, so both are left to the caller.
void PrefSetKeysInternal(const u32 *entries) {
    memcpy(s_keys, entries, sizeof(s_keys));
}

void PrefWindowGetDefault(u32 pref, PrefWindow *out) {
    ASSERT(pref < PREF_WINDOWS);
    // All four edges of a default window are zero; the flags alone describe it.
    memset(out, 0, sizeof(*out));
    out->flags = PREF_WINDOW_DEFAULT | s_windowInfo[pref].defaultFlags;
}

// --- Public setters ----------------------------------------------------------------

void PrefSetFlag(u32 pref, u32 value) {
    ASSERT_INITIALIZED();
    SetFlag(pref, value, true);
}

void PrefSetEnum(u32 pref, u32 value) {
    ASSERT_INITIALIZED();
    ASSERT(pref < PREF_ENUMS);
    u32 index;
    EnumFind(pref, value, &index);
    SetEnumIndex(pref, index, true);
}

void PrefSetValue(u32 pref, u32 value) {
    ASSERT_INITIALIZED();
    ASSERT(pref < PREF_VALUES);
    const PrefValueInfo &info = s_valueInfo[pref];
    // For these rows a value that the clamp would change is an error of the caller: it is logged
    // and fails the assertion instead of being corrected silently.
    if (info.flags & PREF_VALUE_FLAG_IN_RANGE) {
        if (!info.clampProc)
            AssertFail("info.clampProc", __FILE__, __LINE__);
        u32 clampedValue = info.clampProc(pref, value);
        if (clampedValue != value) {
            LogMsg(2, "Pref: Client value out of range (pref: %u, value: %u, clamped: %u)", pref, value,
                   clampedValue);
            AssertFail("clampedValue == clientValue", __FILE__, __LINE__);
        }
    }
    PrefSetValueInternal(pref, value, true);
    // Sent even if the value did not change, and with the value as held after clamping, which may
    // differ from the argument.
    Broadcast(UI_MSG_PREF_VALUE_CHANGED, pref, s_values[pref]);
}

void PrefSetString(u32 pref, const char16_t *text) {
    ASSERT_INITIALIZED();
    SetString(pref, text, true);
}

void PrefSetWindow(u32 pref, const PrefWindow *window) {
    ASSERT_INITIALIZED();
    SetWindow(pref, window, true);
}

void PrefSetWindowOpen(u32 pref, u32 open) {
    ASSERT(pref < PREF_WINDOWS);
    if ((s_windows[pref].flags & PREF_WINDOW_OPEN) == (open ? PREF_WINDOW_OPEN : 0u))
        return;
    // The test above has shown that the bit differs from the wanted state, so flipping it is
    // enough. The other flags and the edges stay.
    s_windows[pref].flags ^= PREF_WINDOW_OPEN;
    PrefMarkDirty(s_windowInfo[pref].location, 1);
    BroadcastWindow(pref);
}

void PrefResetWindow(u32 pref) {
    ASSERT_INITIALIZED();
    PrefWindow window;
    PrefWindowGetDefault(pref, &window);
    // The default flags replace all held flags, so the reset also decides whether the window is
    // open.
    SetWindow(pref, &window, true);
}

void PrefSetKeys(u32 count, const u32 *entries) {
    ASSERT_INITIALIZED();
    if (count != KEYS)
        AssertFail("count == KEYS", __FILE__, __LINE__);
    ASSERT(entries);
    // Identical bindings return early, so handing the same table in again does not start a write.
    if (!memcmp(s_keys, entries, sizeof(s_keys)))
        return;
    PrefSetKeysInternal(entries);
    PrefMarkDirty(PREF_LOCATION_ACCT, 0);
    FrameSetKeyRemapTable(KEYS, s_keys);
}

void PrefSetChatFilterLevel(u32 level) {
    // Level 2 sets A, level 0 sets B, and any other level clears both, which
    // PrefGetChatFilterLevel reads back as 1. Each flag that changes sends its own message.
    PrefSetFlag(PREF_FLAG_CHAT_FILTER_A, level == 2);
    PrefSetFlag(PREF_FLAG_CHAT_FILTER_B, level == 0);
}

// --- Window records and placements ---------------------------------------------------

bool PrefWindowEqual(const PrefWindow *a, const PrefWindow *b) {
    if (a->flags != b->flags)
        return false;
    for (u32 i = 0; i < 4; ++i) {
        // Edges 10.2 and 10.4 both round to 10 and count as equal.
        if (MathRoundToInt(a->coord[i]) != MathRoundToInt(b->coord[i]))
            return false;
    }
    return true;
}

void PrefWindowToPlacement(const PrefWindow *window, FramePlacement *out) {
    memset(out, 0, sizeof(*out));
    // The loop starts at 1 because entry 0 of the table is a filler that must not be used as a
    // shift. Window bit 3, for example, becomes placement bit 4.
    for (u32 bit = 1; bit <= 5; ++bit) {
        if (window->flags & (1u << bit))
            out->flags |= 1u << s_placementBit[bit];
    }
    out->x1 = window->coord[0];
    // The vertical edges cross over: coord[3] is y1 and coord[1] is y2. PrefWindowFromPlacement
    // has to use the same pairing, or a round trip would swap them.
    out->y1 = window->coord[3];
    out->x2 = window->coord[2];
    out->y2 = window->coord[1];
}

void PrefWindowFromPlacement(u32 pref, const FramePlacement *placement, PrefWindow *out) {
    ASSERT_INITIALIZED();
    ASSERT(pref < PREF_WINDOWS);
    *out = s_windows[pref];
    // The open state is carried over from the held window. The other flags, PREF_WINDOW_DEFAULT
    // among them, are cleared before bits 1 to 5 are taken from the placement.
    out->flags &= PREF_WINDOW_OPEN;
    for (u32 bit = 1; bit <= 5; ++bit) {
        if (placement->flags & (1u << s_placementBit[bit]))
            out->flags |= 1u << bit;
    }
    out->coord[0] = placement->x1;
    out->coord[3] = placement->y1;
    out->coord[2] = placement->x2;
    out->coord[1] = placement->y2;
}

// --- Dirty marking and flushing ------------------------------------------------------

void PrefMarkDirty(u32 location, u32 volatility) {
    if (!(location < PREF_LOCATION_COUNT))
        AssertFail("location < PREF_LOCATION_COUNT", __FILE__, __LINE__);
    if (!(volatility < arrsize(s_delay)))
        AssertFail("volatility < arrsize(s_delay)", __FILE__, __LINE__);
    // The delay runs from the first unwritten change, so repeated changes of one kind cannot put
    // the write off forever. With a delay of 5000 ms, a change at 0 waits 5000; another at 2000
    // has 3000 left and restarts the timer with that, so it still fires at 5000.
    u32 now = TimeGetMs();
    u32 elapsed = 0;
    if (!(s_pendingFlags & (1u << location))) {
        s_pendingFlags |= 1u << location;
        s_firstChange[location] = now;
    } else {
        // Unsigned subtraction gives the right distance even if the millisecond counter has
        // wrapped in between.
        elapsed = now - s_firstChange[location];
    }
    u32 remaining = elapsed < s_delay[volatility] ? s_delay[volatility] - elapsed : 0;
    u32 wait = s_flushDelay[location] < remaining ? s_flushDelay[location] : remaining;
    // A location has at most one timer, so the running one is removed before its replacement is
    // added.
    if (s_flushDelay[location] != FLUSH_DELAY_NONE)
        EventTimerRemove(OnFlushTimer, location);
    EventTimerAdd((float)wait / 1000.0f, OnFlushTimer, location);
    s_dirtyFlags |= 1u << location;
    s_flushDelay[location] = wait;
}

void PrefOnFlushTimer(u32 location) {
    // A timer is added together with a dirty bit, so when one fires some location must be dirty.
    // That its own location is dirty is tested separately below.
    if (!s_dirtyFlags)
        AssertFail("s_dirtyFlags != 0", __FILE__, __LINE__);
    if (location >= PREF_LOCATION_COUNT)
        ASSERT_NO_VALID_CASE(location);
    // The timer has fired: it is gone.
    s_flushDelay[location] = FLUSH_DELAY_NONE;
    if (!(s_dirtyFlags & (1u << location)))
        return;
    switch (location) {
    case PREF_LOCATION_ACCT:
    case PREF_LOCATION_CHAR:
        PrefDataWrite(location);
        break;
    case PREF_LOCATION_LOCAL:
        PrefSaveLocal();
        break;
    default:
        ASSERT_NO_VALID_CASE(location);
    }
    // With the pending bit gone, the next change starts a full new delay.
    s_dirtyFlags &= ~(1u << location);
    s_pendingFlags &= ~(1u << location);
    s_firstChange[location] = TimeGetMs();
}

// --- Life cycle --------------------------------------------------------------------

void PrefInitialize() {
    if (s_initialized)
        return;
    // Set before the rest because the getters and most public setters assert on it.
    s_initialized = true;
    for (u32 location = 0; location < PREF_LOCATION_COUNT; ++location) {
        ASSERT(location < arrsize(s_flushDelay));
        // Zero would mean a running timer with no wait left, so the array has to be filled before
        // anything can mark a location dirty.
        s_flushDelay[location] = FLUSH_DELAY_NONE;
        s_firstChange[location] = TimeGetMs();
    }
    s_dirtyFlags = s_pendingFlags = 0;
    // The defaults go through setters that mark nothing dirty, so starting up schedules no write
    // for them. The local file is loaded last so that saved values replace the defaults; the
    // parameter skips this and leaves the defaults standing.
    PrefResetWindows();
    PrefResetAccount();
    PrefResetCharacter();
    PrefSetLocalDefaults();
    if (!ParamGetFlag(PARAM_FLAG_PREFRESETLOCAL))
        PrefLoadLocal();
}

bool PrefIsInitialized() {
    return s_initialized;
}

void PrefReset() {
    ASSERT(s_initialized);
    // Pending account and character writes are dropped first, so that their timers cannot write
    // the reset values. Unwritten changes are lost; the local location keeps its timer and its
    // changes.
    ClearLocation(PREF_LOCATION_ACCT);
    ClearLocation(PREF_LOCATION_CHAR);
    PrefResetWindows();
    PrefResetAccount();
    PrefResetCharacter();
}

void PrefShutdown() {
    // Writes the local location at once instead of waiting for its timer. Pending account and
    // character changes are not written here, and the module stays initialized.
    if (!s_initialized || !(s_dirtyFlags & (1u << PREF_LOCATION_LOCAL)))
        return;
    PrefSaveLocal();
    ClearLocation(PREF_LOCATION_LOCAL);
}

void PrefSetAccountData(u32 bytes, const void *data) {
    // Passing data with a size of zero is refused; no data is expressed as null with 0 bytes.
    if (!(bytes || !data))
        AssertFail("bytes || !data", __FILE__, __LINE__);
    PrefDataRead(PREF_LOCATION_ACCT, bytes, data);
    // Handed over after the read, so that the engine uses whatever bindings the read has left.
    FrameSetKeyRemapTable(KEYS, s_keys);
}

void PrefSetCharacterData(u32 bytes, const void *data) {
    if (!(bytes || !data))
        AssertFail("bytes || !data", __FILE__, __LINE__);
    // The window is closed through a copy and the setter. Clearing the bit directly in s_windows
    // would make the comparison in SetWindow see no change, and the interface would not be told.
    if (s_windows[PREF_WINDOW_CHARACTER].flags & PREF_WINDOW_OPEN) {
        PrefWindow window = s_windows[PREF_WINDOW_CHARACTER];
        window.flags &= ~PREF_WINDOW_OPEN;
        PrefSetWindowInternal(PREF_WINDOW_CHARACTER, &window);
    }
    PrefDataRead(PREF_LOCATION_CHAR, bytes, data);
}

void PrefTestReset() {
    // Timers can be removed only with an active event context. This has to come before
    // s_flushDelay is refilled below, since that array tells which timers exist.
    if (EventContextGetActive()) {
        for (u32 location = 0; location < PREF_LOCATION_COUNT; ++location) {
            if (s_flushDelay[location] != FLUSH_DELAY_NONE)
                EventTimerRemove(OnFlushTimer, location);
        }
    }
    s_initialized = false;
    memset(s_flags, 0, sizeof(s_flags));
    memset(s_enums, 0, sizeof(s_enums));
    memset(s_strings, 0, sizeof(s_strings));
    memset(s_values, 0, sizeof(s_values));
    s_overrideCount = 0;
    memset(s_windows, 0, sizeof(s_windows));
    memset(s_keys, 0, sizeof(s_keys));
    s_dirtyFlags = s_pendingFlags = 0;
    for (u32 location = 0; location < PREF_LOCATION_COUNT; ++location) {
        s_flushDelay[location] = FLUSH_DELAY_NONE;
        s_firstChange[location] = 0;
    }
    // Cleared too, so that the next PrefInitialize gives the rows that no reset touches their
    // defaults again.
    s_districtDefaultsSet = false;
}
