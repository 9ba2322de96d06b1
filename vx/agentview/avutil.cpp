// View utilities, sequences and map context (see avutil.h).
#include "vx/agentview/avutil.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "engine/map/map.h"
#include "engine/model/mdlload.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/mission/missioncli.h"

namespace {

// Serves the agent views with stateless helpers plus a little shared state. Action-point queries
// go through one scratch array that each call must find empty and leaves empty. Sequence helpers
// choose among a model's sequences and look up substitute keys in a small hash table built on
// first use. The map context is filled by AvMapInit and read through the getters until
// AvMapShutdown resets it.
constexpr float PI = 3.1415927f;
constexpr float TWO_PI = 6.2831855f;
constexpr u32 AV_LOG_CHARS = 256;
// The text that puts an agent's name before a log line.
constexpr u32 TEXT_AGENT_LOG_LINE = 1864;

CArray<MathVec3> s_actionPoints;

// --- Sequence fallbacks -------------------------------------------------------------

struct FallbackRow {
    u32 key;
    u32 fallback[SEQ_FALLBACKS];
    u32 modelFallback;
};

// Sequence keys with the keys tried when a model lacks them, and the id the
// models play when they lack a lettered variant.
constexpr FallbackRow FALLBACK_ROWS[] = {
    {0x337c96c1, {0x3712868a, SEQ_KEY_NONE}, 0x9f04883f},
    {0x34d2901f, {0x337c96c1, 0x3712868a}, 0x9f04883f},
    {0x33e47bf0, {SEQ_KEY_NONE, SEQ_KEY_NONE}, SEQ_KEY_NONE},
};
constexpr u32 FALLBACK_ROW_COUNT = sizeof(FALLBACK_ROWS) / sizeof(FALLBACK_ROWS[0]);

// Twice the smallest power of two that holds every row and one free slot.
constexpr u32 FallbackCapacity() {
    u32 n = 1;
    while (n < FALLBACK_ROW_COUNT + 1)
        n <<= 1;
    // With three rows n stops at 4, giving 8 slots. The power of two lets a mask replace the
    // modulo when probing, and the spare slots guarantee that a probe for a missing key ends.
    return n * 2;
}
constexpr u32 FALLBACK_CAPACITY = FallbackCapacity();

// The open-addressing table of the rows by key, linear probing; key
// SEQ_KEY_NONE marks a free slot.
struct FallbackTable {
    FallbackRow slots[FALLBACK_CAPACITY];

    FallbackTable() {
        // Every slot must be marked free before the inserts, since a key of 0 would count as
        // occupied and the probing below would never stop.
        for (FallbackRow &slot : slots)
            slot = {SEQ_KEY_NONE, {SEQ_KEY_NONE, SEQ_KEY_NONE}, SEQ_KEY_NONE};
        for (const FallbackRow &row : FALLBACK_ROWS) {
            u32 i = HashDword(row.key) & (FALLBACK_CAPACITY - 1);
            while (slots[i].key != SEQ_KEY_NONE)
                i = (i + 1) & (FALLBACK_CAPACITY - 1);
            slots[i] = row;
        }
    }
    const FallbackRow *Find(u32 key) const {
        for (u32 i = HashDword(key) & (FALLBACK_CAPACITY - 1);; i = (i + 1) & (FALLBACK_CAPACITY - 1)) {
            // Looking up SEQ_KEY_NONE itself matches a free slot, whose fallbacks are all
            // SEQ_KEY_NONE, so the caller gets the same answer as for a key without a row.
            if (slots[i].key == key)
                return &slots[i];
            if (slots[i].key == SEQ_KEY_NONE)
                return nullptr;
        }
    }
};

const FallbackTable &Fallbacks() {
    static const FallbackTable s_table;
    return s_table;
}

// The weapon-style letters whose lettered ids fall back to a row's model
// fallback.
constexpr char WEAPON_LETTERS[] = "bhwsutpd";

// A letter's place in the 23-letter alphabet of the sequence ids.
u32 LetterIndex(char ch) {
    // Expects a lowercase letter and yields 0 to 22. The 23 places are shared by 26 letters: j and
    // k both give 9, v gives 21 - 1 - 1 - 4 = 15 like q, and z gives 25 - 4 = 21 like x. For 'w'
    // the result is 22 - 2 = 20.
    i32 index = ch - 'a';
    if (ch >= 'k')
        --index;
    if (ch >= 'v')
        --index;
    if (ch == 'v')
        index -= 4;
    if (ch == 'z')
        --index;
    if (ch >= 'z')
        --index;
    return (u32)index;
}

// --- Map context -----------------------------------------------------------------

u32 s_mapKind = AV_MAP_NONE;
const ConstMissionClientData *s_mapRow;

// --- Logging ---------------------------------------------------------------------

void LogDecoded(void *param, const char16_t *text) {
    // The severity travels through the decoder inside the pointer-sized param.
    if (text)
        LogMsg((int)(intptr_t)param, u"%s", text);
}

} // namespace

bool AvGetActionPoint(HModel model, u32 kind, MathVec3 *out) {
    if (s_actionPoints.Count())
        AssertFail("!s_actionPoints.Count()", __FILE__, __LINE__);
    ModelFindActionPoints(model, kind, &s_actionPoints, nullptr);
    const bool found = s_actionPoints.Count() != 0;
    *out = found ? s_actionPoints[0] : MathVec3{0, 0, 0};
    // Emptied before returning, or the check at the start of the next query would assert.
    ArraySetCount(s_actionPoints, 0);
    return found;
}

bool AvGetActionPoints(HModel model, u32 kind, u32 n, MathVec3 *out) {
    if (s_actionPoints.Count())
        AssertFail("!s_actionPoints.Count()", __FILE__, __LINE__);
    ModelFindActionPoints(model, kind, &s_actionPoints, nullptr);
    // All or nothing: with too few points nothing is copied. Asking for n = 0 succeeds without
    // writing.
    const bool found = s_actionPoints.Count() >= n;
    if (found) {
        for (u32 i = 0; i < n; ++i)
            out[i] = s_actionPoints[i];
    }
    ArraySetCount(s_actionPoints, 0);
    return found;
}

void AvActionPointsShutdown() {
    ArrayClear(s_actionPoints);
}

void AvNormalizeAngle(float *angle) {
    // A single step is enough only for angles within 3 pi of zero: 4.0 becomes about -2.28, but
    // 10.0 becomes about 3.72, still above pi.
    if (*angle > PI)
        *angle -= TWO_PI;
    else if (*angle < -PI)
        *angle += TWO_PI;
}

bool AvRayHitCylinder(const MathVec2 &centre, float radius, float top, float bottom, const MathVec3 &origin,
                      const MathVec3 &direction, float *distance) {
    // A ray without a horizontal part (straight down) has no crossing with
    // the side: MathRayCircle refuses it rather than divide by zero.
    float t1, t2;
    if (!MathRayCircle({centre.x, centre.y, radius}, {origin.x, origin.y}, {direction.x, direction.y}, &t1, &t2))
        return false;
    // On entry *distance is the farthest hit of interest. A miss leaves it unchanged, so a caller
    // can test several cylinders in turn with the same variable.
    if (t1 > *distance && t2 > *distance)
        return false;
    // Heights at the two side crossings. The ray misses only if both lie above the top or both
    // below the bottom; with top -10 and bottom 0, heights -15 and -5 still count as a hit.
    const float z1 = origin.z + t1 * direction.z;
    const float z2 = origin.z + t2 * direction.z;
    if (z1 <= top && z2 <= top)
        return false;
    if (z1 >= bottom && z2 >= bottom)
        return false;
    *distance = t1;
    return true;
}

i32 FindSequence(HModel model, u32 key, u32 variant) {
    u32 count, first;
    ModelFindSequences(model, key, &count, &first);
    if (!count)
        return SEQ_INDEX_UNDEFINED;
    if (count == 1)
        return (i32)first;
    // Sequences of one key have consecutive indices. With first 40 and count 3, variant 5 gives 40
    // + 4 % 3 = 41, so the same variant keeps picking the same sequence.
    if (variant)
        return (i32)(first + (variant - 1) % count);
    return (i32)(first + RandomGet() % count);
}

float SequenceEventTime(HModel model, i32 index, u32 eventType) {
    // Infinity makes a missing event one whose time is never reached, so callers can compare times
    // without a special case.
    if (index == SEQ_INDEX_UNDEFINED)
        return std::numeric_limits<float>::infinity();
    u32 count;
    const ModelSeqMarker *markers = ModelGetSequence(model, (u32)index, &count);
    for (u32 i = 0; i < count; ++i) {
        if (markers[i].id == eventType)
            return markers[i].value;
    }
    return std::numeric_limits<float>::infinity();
}

float SequenceDuration(HModel model, i32 index) {
    if (index == SEQ_INDEX_UNDEFINED)
        return 1.0f;
    ModelSequenceInfo info;
    ModelGetSequenceInfo(model, (u32)index, &info);
    return info.duration;
}

u32 SequenceFallback(u32 key, u32 attempt) {
    if (attempt > SEQ_FALLBACKS)
        AssertFail("attempt <= SEQ_FALLBACKS", __FILE__, __LINE__);
    if (!attempt)
        return key;
    const FallbackRow *row = Fallbacks().Find(key);
    // Fallbacks are not followed from row to row: for 0x34d2901f attempt 1 gives 0x337c96c1 and
    // attempt 2 gives 0x3712868a, both from its own row.
    return row ? row->fallback[attempt - 1] : SEQ_KEY_NONE;
}

u32 AvSequenceLetteredId(u32 key, char letter) {
    // The arithmetic wraps at 32 bits. Multiplying by 23 gives each key a block of ids, one per
    // letter place: key 16 with 'b' gives 368 + 1 + 0xE0000000 = 0xE0000171.
    return key * 23u + LetterIndex(letter) + 0xE0000000u;
}

void AvSequenceRegisterFallbacks() {
    CArray<ModelSeqFallback> pairs;
    for (const FallbackRow &row : FALLBACK_ROWS) {
        if (row.modelFallback == SEQ_KEY_NONE)
            continue;
        // Each row with a model fallback adds one pair per weapon letter: two such rows and eight
        // letters make 16 pairs.
        for (const char *letter = WEAPON_LETTERS; *letter; ++letter)
            ArrayAdd(pairs, ModelSeqFallback{AvSequenceLetteredId(row.key, *letter), row.modelFallback});
    }
    ModelSetSequenceFallbacks(pairs.Count(), pairs.m_data);
}

void AvLogPrintf(int severity, const char *format, ...) {
    char line[AV_LOG_CHARS];
    va_list args;
    va_start(args, format);
    // Longer lines are cut to 255 characters plus the terminator.
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    // The finished line is passed as an argument, not as the format, so a percent sign in it is
    // not interpreted again.
    LogMsg(severity, "%s", line);
}

void AvLogAgent(int severity, const char16_t *nameText, const char *format, ...) {
    char line[AV_LOG_CHARS];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    char16_t wide[AV_LOG_CHARS];
    u32 n = 0;
    for (; line[n] && n + 1 < AV_LOG_CHARS; ++n)
        wide[n] = (char16_t)(u8)line[n];
    wide[n] = 0;
    const char16_t *coded = TextEncodeIdParams(TEXT_AGENT_LOG_LINE, TEXT_PARAM_CODED1, nameText ? nameText : u"",
                                               TEXT_PARAM_STR1 + 1, wide, 0);
    TextDecode(coded, LogDecoded, (void *)(intptr_t)severity);
}

void AvMapInit() {
    s_mapKind = MissionCliGetMap();
    const i32 mapId = MissionCliGetMapId();
    // The sign is checked before the cast to unsigned. An id outside the table leaves no row, and
    // the row getters then return 0.
    s_mapRow = mapId >= 0 && (u32)mapId < CONST_MAPS ? ConstMissionGetClientData((u32)mapId) : nullptr;
}

void AvMapShutdown() {
    s_mapKind = AV_MAP_NONE;
    s_mapRow = nullptr;
}

u32 AvMapGetKind() {
    return s_mapKind;
}

u32 AvMapGetRowValue16() {
    return s_mapRow ? s_mapRow->mapFlags : 0;
}

u32 AvMapGetRowType() {
    return s_mapRow ? s_mapRow->mapType : 0;
}

void AvMapGroundPoint(MathVec3 *out, const MathVec2 &point, u32 plane) {
    *out = {point.x, point.y, MapGetAltitude({point.x, point.y, plane, 0}, 1)};
}
