// The cinematic script reader: the table of statement definitions and the
// walk that turns the stream into records, groups and tokens.
#include "vx/cinematic/cli/cinescript.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/map/map.h"

namespace {

// Target fields of a definition's entries: where a value goes in the record.
enum : u8 {
    // The letter in a target names the record word, the rest how Store converts the value. Words a
    // to d hold raw bits, so a float target and a value target can share one word; the statement
    // number tells which reading is right.
    T_STATEMENT = 0,
    T_GROUP = 1,
    T_TIME = 2,
    T_A_FLOAT = 7,
    T_B_ANGLE16 = 8,
    T_C_ANGLE8 = 9,
    T_D = 10,
    T_A_ANGLE8 = 11,
    T_B = 12,
    T_B_FLAGS = 13,
    T_A_TOKEN = 14,
    T_C_TOKEN = 15,
    T_A_VALUE = 16,
    T_B_VALUE = 17,
    T_C_VALUE = 18,
    T_A_POSITION = 19,
    T_B_FLOAT = 20,
    T_C_FLOAT = 21,
    T_D_FLOAT = 22,
    T_TRACK = 23,
    T_END = 24,
};

// Value kinds on the wire.
enum : u8 {
    // The kind fixes only how many bytes are read. A K_STRING puts its characters into the
    // script's pool and yields their offset; a K_FILE is read as four bytes, like K_U32.
    K_U8 = 0,
    K_U16 = 1,
    K_U32 = 2,
    K_STRING = 3,
    K_FILE = 4,
};

// One value of a statement. Entries are read in table order with no padding between values, so
// reordering them changes the stream format.
struct CineEntry {
    u8 target;
    u8 kind;
};

// The values of each statement after its leading entries (number, track
// tag, group, time), ended by T_END.
const CineEntry DEF_HOLD[] = {{T_A_VALUE, K_U32}, {T_END, 0}};
// Coordinates travel as signed 32-bit whole numbers and are kept as float bits; the token in front
// of them is a single byte, so it ranges from 0 to 255.
const CineEntry DEF_POSITION[] = {{T_A_POSITION, K_U8}, {T_B_FLOAT, K_U32}, {T_C_FLOAT, K_U32},
                                  {T_D_FLOAT, K_U32}, {T_END, 0}};
// No altitude is sent here: d stays 0 in the record and CineScriptRead asks the terrain for it.
const CineEntry DEF_POSITION_GROUND[] = {{T_A_POSITION, K_U8}, {T_B_FLOAT, K_U32}, {T_C_FLOAT, K_U32}, {T_END, 0}};
const CineEntry DEF_MS16[] = {{T_A_VALUE, K_U16}, {T_END, 0}};
const CineEntry DEF_FADE_COLOR[] = {{T_A_VALUE, K_U16}, {T_B_VALUE, K_U8}, {T_END, 0}};
const CineEntry DEF_SOUND_VOLUME[] = {{T_A_VALUE, K_U8}, {T_B_VALUE, K_U8}, {T_C_VALUE, K_U16}, {T_END, 0}};
const CineEntry DEF_SOUND[] = {{T_A_VALUE, K_FILE}, {T_B_VALUE, K_U8}, {T_END, 0}};
const CineEntry DEF_SOUND_AT[] = {{T_A_VALUE, K_U32}, {T_B_VALUE, K_FILE}, {T_C_VALUE, K_U8}, {T_END, 0}};
const CineEntry DEF_ENVIRONMENT[] = {{T_A_VALUE, K_U16}, {T_B_VALUE, K_U16}, {T_C_VALUE, K_U16}, {T_END, 0}};
const CineEntry DEF_EFFECT[] = {{T_A_VALUE, K_U8}, {T_B_VALUE, K_U32}, {T_END, 0}};
const CineEntry DEF_EFFECT_EX[] = {{T_A_VALUE, K_U8}, {T_B_VALUE, K_U8}, {T_C_VALUE, K_U32}, {T_END, 0}};
// Six bytes on the wire: 2 for a, 2 for b, then 1 each for c and d. The first three end up as
// float bits, with b and c in radians, while d stays a plain number.
const CineEntry DEF_ANGLE[] = {{T_A_FLOAT, K_U16}, {T_B_ANGLE16, K_U16}, {T_C_ANGLE8, K_U8}, {T_D, K_U8}, {T_END, 0}};
const CineEntry DEF_ANGLE_CURRENT[] = {{T_D, K_U8}, {T_END, 0}};
const CineEntry DEF_FOV[] = {{T_A_ANGLE8, K_U8}, {T_B, K_U8}, {T_END, 0}};
const CineEntry DEF_FOV_START[] = {{T_B, K_U8}, {T_END, 0}};
const CineEntry DEF_CHARACTER[] = {{T_A_VALUE, K_U32}, {T_END, 0}};
const CineEntry DEF_NONE[] = {{T_END, 0}};
const CineEntry DEF_LOOK_AT[] = {{T_A_TOKEN, K_U8}, {T_B_FLAGS, K_U8}, {T_END, 0}};
const CineEntry DEF_LOOK_AT_RELATIVE[] = {{T_A_TOKEN, K_U8}, {T_B_FLAGS, K_U8}, {T_C_TOKEN, K_U8}, {T_END, 0}};
const CineEntry DEF_LOOK_AT_START[] = {{T_B_FLAGS, K_U8}, {T_END, 0}};
const CineEntry DEF_LOOK_AT_TRACKING[] = {{T_A_TOKEN, K_U8}, {T_END, 0}};
// Here a becomes an offset into the script's string pool, to be turned into text with
// CineScriptText; it is not a pointer.
const CineEntry DEF_CAPTION[] = {{T_A_VALUE, K_STRING}, {T_B_VALUE, K_U8}, {T_END, 0}};
const CineEntry DEF_CHARACTER_FADE[] = {{T_A_VALUE, K_U32}, {T_B_VALUE, K_U8}, {T_C_VALUE, K_U16}, {T_END, 0}};
const CineEntry DEF_SAY[] = {{T_A_VALUE, K_U32}, {T_B_VALUE, K_STRING}, {T_END, 0}};
const CineEntry DEF_SAY_VOICED[] = {{T_A_VALUE, K_U32}, {T_B_VALUE, K_STRING}, {T_C_VALUE, K_STRING}, {T_END, 0}};
const CineEntry DEF_HAND_SLOTS[] = {{T_A_VALUE, K_U32}, {T_B_VALUE, K_U8}, {T_END, 0}};
const CineEntry DEF_ANIMATE[] = {{T_A_VALUE, K_U32}, {T_B_VALUE, K_U32}, {T_END, 0}};
const CineEntry DEF_ANIMATE_OFFSET[] = {{T_A_VALUE, K_U32}, {T_B_VALUE, K_U32}, {T_C_VALUE, K_U32}, {T_END, 0}};
const CineEntry DEF_LAYER_POSITION[] = {{T_A_VALUE, K_U32}, {T_B_VALUE, K_U32}, {T_C_VALUE, K_U8}, {T_END, 0}};
const CineEntry DEF_TITLE[] = {{T_A_VALUE, K_STRING}, {T_B_VALUE, K_STRING}, {T_C_VALUE, K_U16}, {T_END, 0}};
const CineEntry DEF_PERCENT[] = {{T_A_VALUE, K_U8}, {T_END, 0}};
const CineEntry DEF_PERCENT2[] = {{T_A_VALUE, K_U8}, {T_B_VALUE, K_U8}, {T_END, 0}};
const CineEntry DEF_TINT[] = {{T_A_VALUE, K_U8}, {T_B_VALUE, K_U8}, {T_C_VALUE, K_U8}, {T_END, 0}};

// How one statement number is read. Null entries make ReadStatement refuse the number, whereas
// DEF_NONE is a valid definition with no further values.
struct CineDefinition {
    const CineEntry *entries; // null: no definition
    bool leading;             // the track tag, group and time come first
};

// The definition of every statement number below CINE_STATEMENTS.
struct CineTable {
    // Cleared first, so a number that the constructor does not set keeps null entries and is
    // refused.
    CineDefinition defs[CINE_STATEMENTS] = {};
    constexpr CineTable() {
        // Shorthand for statements that belong to a group and a time; those without the leading
        // values are assigned directly.
        const auto set = [this](u32 statement, const CineEntry *entries) { defs[statement] = {entries, true}; };
        set(CINE_HOLD, DEF_HOLD);
        // Position definitions have no track, group or time: they fill the token table while the
        // script is read and never become timeline statements.
        defs[CINE_POSITION_DEFINE] = {DEF_POSITION, false};
        defs[CINE_POSITION_DEFINE_ON_GROUND] = {DEF_POSITION_GROUND, false};
        set(CINE_FADE_IN, DEF_MS16);
        set(CINE_FADE_OUT, DEF_MS16);
        set(CINE_FADE_OUT_COLOR, DEF_FADE_COLOR);
        set(CINE_SOUND_TYPE_VOLUME, DEF_SOUND_VOLUME);
        set(CINE_SOUND_PLAY_TYPE1, DEF_SOUND);
        set(CINE_SOUND_PLAY_TYPE1_AT_CHARACTER, DEF_SOUND_AT);
        set(CINE_SOUND_PLAY_TYPE3, DEF_SOUND);
        set(CINE_SOUND_PLAY_TYPE1_AT_POSITION, DEF_SOUND_AT);
        set(CINE_SOUND_PLAY_TYPE4, DEF_SOUND);
        set(CINE_SOUND_PLAY_TYPE4_ON_CHARACTER, DEF_SOUND_AT);
        set(CINE_ENVIRONMENT_FADE, DEF_ENVIRONMENT);
        set(CINE_CAMERA_EFFECT, DEF_EFFECT);
        set(CINE_CAMERA_EFFECT_EX, DEF_EFFECT_EX);
        set(CINE_CAMERA_ANGLE, DEF_ANGLE);
        set(CINE_CAMERA_ANGLE_CURRENT, DEF_ANGLE_CURRENT);
        set(CINE_FIELD_OF_VIEW, DEF_FOV);
        set(CINE_FIELD_OF_VIEW_START, DEF_FOV_START);
        set(CINE_CAMERA_HEIGHT_FROM_CHARACTER, DEF_CHARACTER);
        set(CINE_CAMERA_HEIGHT_RESET, DEF_NONE);
        set(CINE_LOOK_AT_CHARACTER, DEF_LOOK_AT);
        set(CINE_LOOK_AT_POSITION, DEF_LOOK_AT);
        set(CINE_LOOK_AT_POSITION_RELATIVE, DEF_LOOK_AT_RELATIVE);
        set(CINE_LOOK_AT_START, DEF_LOOK_AT_START);
        set(CINE_LOOK_AT_CHARACTER_TRACKING, DEF_LOOK_AT_TRACKING);
        set(CINE_CAPTION, DEF_CAPTION);
        set(CINE_CHARACTER_FADE, DEF_CHARACTER_FADE);
        set(CINE_CHARACTER_SAY, DEF_SAY);
        set(CINE_CHARACTER_SAY_VOICED, DEF_SAY_VOICED);
        set(CINE_CHARACTER_HAND_SLOTS, DEF_HAND_SLOTS);
        for (u32 s : {CINE_CHARACTER_ANIMATE, CINE_CHARACTER_ANIMATE_LOOP_BEGIN, CINE_CHARACTER_LAYER_START,
                      CINE_CHARACTER_LAYER_STOP, CINE_CHARACTER_LAYER_START_MODE4})
            set(s, DEF_ANIMATE);
        set(CINE_CHARACTER_ANIMATE_OFFSET, DEF_ANIMATE_OFFSET);
        set(CINE_CHARACTER_ANIMATE_LOOP_BEGIN_OFFSET, DEF_ANIMATE_OFFSET);
        set(CINE_CHARACTER_ANIMATE_LOOP_END, DEF_CHARACTER);
        set(CINE_CHARACTER_LAYER_SET_POSITION, DEF_LAYER_POSITION);
        set(CINE_TITLE_CARD, DEF_TITLE);
        set(CINE_POST_PROCESS_LEVEL, DEF_MS16);
        set(CINE_POST_PROCESS_FADE, DEF_PERCENT);
        set(CINE_POST_PROCESS_EFFECT, DEF_PERCENT2);
        set(CINE_POST_PROCESS_RESET, DEF_MS16);
        set(CINE_POST_PROCESS_TINT, DEF_TINT);
        set(CINE_TERRAIN_AUTO_UPDATE, DEF_PERCENT);
        set(CINE_REPEAT, DEF_PERCENT);
    }
};
// Built at compile time, so the table is complete before any code runs and is never written to.
constexpr CineTable s_table;


// Copies the bits unchanged, so 1.0f becomes 0x3F800000 and not 1. CineWordFloat is the inverse.
u32 FloatWord(float value) {
    u32 word;
    memcpy(&word, &value, sizeof(word));
    return word;
}

// Degrees to radians in -pi..pi.
float AngleWord(i32 degrees) {
    // fmod keeps the sign and leaves less than a full turn, so a single correction below is
    // enough. For example 270 degrees gives 4.712, which is above pi and becomes -1.571.
    float radians = std::fmod((float)degrees * CINE_PI / 180.0f, CINE_TWO_PI);
    if (radians > CINE_PI)
        radians -= CINE_TWO_PI;
    else if (radians < -CINE_PI)
        radians += CINE_TWO_PI;
    return radians;
}

// Stores a value read for `target` into the record.
void Store(CineRecord *record, u8 target, u32 value) {
    // The value arrives zero-extended in 32 bits whatever its width on the wire; each signed
    // target therefore has to cast it back to its own width first.
    switch (target) {
    case T_STATEMENT:
        record->statement = value;
        break;
    case T_TRACK:
        record->track = value;
        break;
    case T_GROUP:
        record->group = value;
        break;
    case T_TIME:
        // Milliseconds on the wire, seconds in the record: 1500 becomes 1.5.
        record->time = (float)value / 1000.0f;
        break;
    case T_A_TOKEN:
    case T_A_VALUE:
    case T_A_POSITION:
        record->a = value;
        break;
    case T_A_FLOAT:
        // A 16-bit value stays positive through this cast, since its upper half is zero.
        record->a = FloatWord((float)(i32)value);
        break;
    case T_A_ANGLE8:
        // The cast to i8 restores the sign: byte 0xF6 is -10 degrees, stored as about -0.1745
        // radians. Without it the byte would count as 246.
        record->a = FloatWord(AngleWord((i8)value));
        break;
    case T_B:
    case T_B_FLAGS:
    case T_B_VALUE:
        record->b = value;
        break;
    case T_B_FLOAT:
        // The full 32 bits carry the sign here: 0xFFFFFF9C becomes -100.0.
        record->b = FloatWord((float)(i32)value);
        break;
    case T_B_ANGLE16:
        record->b = FloatWord(AngleWord((i16)value));
        break;
    case T_C_TOKEN:
    case T_C_VALUE:
        record->c = value;
        break;
    case T_C_FLOAT:
        record->c = FloatWord((float)(i32)value);
        break;
    case T_C_ANGLE8:
        record->c = FloatWord(AngleWord((i8)value));
        break;
    case T_D:
        record->d = value;
        break;
    case T_D_FLOAT:
        record->d = FloatWord((float)(i32)value);
        break;
    default:
        AssertFail("No valid case for switch variable 'target'", __FILE__, __LINE__);
    }
}

// Reads the stream from `at`; false when a value does not fit.
class CineReader {
public:
    // The bytes are borrowed and must outlive the reader. `at` must not exceed `bytes`: the checks
    // subtract the two as unsigned numbers, and a negative difference would wrap to a huge one.
    // CineScriptRead passes 1 only after it has refused an empty stream.
    CineReader(const u8 *data, u32 bytes, u32 at) : m_data(data), m_bytes(bytes), m_at(at) {}

    bool More() const { return m_at < m_bytes; }
    bool Number(u32 width, u32 *value) {
        // Compares with what is left instead of adding to m_at, so the test cannot overflow. On
        // failure neither the position nor the value changes.
        if (m_bytes - m_at < width)
            return false;
        *value = 0;
        // Lowest byte first: 0x34 0x12 yields 0x1234. Reading byte by byte also means the data
        // needs no alignment.
        for (u32 i = 0; i < width; ++i)
            *value |= (u32)m_data[m_at + i] << (8 * i);
        m_at += width;
        return true;
    }
    // A string up to and including its terminator, appended to the pool.
    bool String(CArray<char16_t> *pool, u32 *offset) {
        // The terminator is looked for before anything is copied, so a string that runs off the
        // end of the stream leaves the pool and the position untouched.
        u32 end = m_at;
        for (;;) {
            // `end` moves on only after two bytes were found to be there, so it never passes
            // m_bytes and the subtraction stays valid.
            if (m_bytes - end < 2)
                return false;
            if (!m_data[end] && !m_data[end + 1])
                break;
            end += 2;
        }
        *offset = pool->Count();
        // `end` is the terminator's first byte, and <= copies the terminator too. With "Hi" at 10,
        // `end` is 14; the units at 10, 12 and 14 are copied and m_at stops at 16, the next value.
        for (; m_at <= end; m_at += 2)
            ArrayAdd(*pool, (char16_t)(m_data[m_at] | (m_data[m_at + 1] << 8)));
        return true;
    }

private:
    const u8 *m_data;
    u32 m_bytes;
    u32 m_at;
};

// The point of a position token on the ground: the terrain's altitude where
// the map has terrain at the point, else 0.
float GroundAltitude(float x, float y) {
    if (!MapIsCreated())
        return 0;
    MathRect rect;
    MapGetRect(&rect);
    // The edges count as inside. Written as a negated range test, it would also treat a NaN
    // coordinate as outside.
    if (!(x >= rect.x0 && x <= rect.x1 && y >= rect.y0 && y <= rect.y1)) {
        LogMsg(2, "Cinematic position (%g, %g) lies outside the map", (double)x, (double)y);
        return 0;
    }
    return MapQueryTerrainAltitude({x, y}, 0);
}

// Index of the first entry whose token is not below `token`, or Count() if there is none. The
// table must be in ascending token order. With tokens 2, 5, 9: 5 gives 1, 6 gives 2, 10 gives 3.
// The caller has to check whether the entry found really matches.
template <class T>
u32 LowerBound(const CArray<T> &table, u32 token) {
    u32 low = 0, high = table.Count();
    while (low < high) {
        // mid is always below high, so either branch shrinks the range and the loop ends.
        const u32 mid = low + (high - low) / 2;
        if (table[mid].token < token)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// Inserting at the lower bound keeps the table sorted and free of duplicates, which
// CineScriptFindPosition relies on. Defining a token again replaces its point.
void SetPosition(CinematicScript *script, u32 token, const MathVec3 &point) {
    const u32 at = LowerBound(script->positionTokens, token);
    if (at < script->positionTokens.Count() && script->positionTokens[at].token == token)
        script->positionTokens[at].point = point;
    else
        ArrayInsert(script->positionTokens, at, CinePositionToken{token, point});
}

void LogInvalid() {
    LogMsg(2, u"Invalid cinematic script received");
}

// Reads one statement at the reader into `record`; false when it does not
// fit its definition.
bool ReadStatement(CinematicScript *script, CineReader *reader, u32 header, CineRecord *record) {
    // The number is checked against CINE_STATEMENTS before it indexes the definition table,
    // because it comes straight from the stream.
    u32 statement;
    if (!reader->Number(1, &statement) || statement >= CINE_STATEMENTS)
        return false;
    const CineDefinition &def = s_table.defs[statement];
    if (!def.entries)
        return false;
    *record = {};
    record->statement = statement;
    if (def.leading) {
        static const CineEntry LEADING[] = {{T_TRACK, K_U8}, {T_GROUP, K_U8}, {T_TIME, K_U32}};
        for (const CineEntry &entry : LEADING) {
            u32 value;
            // The track byte is in the stream only when the header byte is not zero. Otherwise
            // track keeps the 0 from the clearing above, and the leading values take 5 bytes
            // instead of 6.
            if (entry.target == T_TRACK && !header)
                continue;
            if (!reader->Number(entry.kind == K_U8 ? 1 : 4, &value))
                return false;
            Store(record, entry.target, value);
        }
    }
    for (const CineEntry *entry = def.entries; entry->target != T_END; ++entry) {
        u32 value;
        bool ok;
        switch (entry->kind) {
        case K_U8:
            ok = reader->Number(1, &value);
            break;
        case K_U16:
            ok = reader->Number(2, &value);
            break;
        case K_STRING:
            ok = reader->String(&script->strings, &value);
            break;
        // K_U32 and K_FILE both end up here.
        default:
            ok = reader->Number(4, &value);
            break;
        }
        // Strings already read for this statement stay in the pool; nothing refers to them, as the
        // caller drops the record.
        if (!ok)
            return false;
        Store(record, entry->target, value);
    }
    return true;
}

// The runs of the groups: a group that occurs in two separate runs keeps
// its last.
void SetGroupRanges(CinematicScript *script) {
    // CineScriptRead adds a group before each statement it stores, so no groups means no
    // statements, and each statement's group is a valid index below.
    if (!script->groups.Count())
        return;
    // Starts as if in group 0. Should the first statement belong to group 2, group 0 is closed
    // with the empty run {0, 0}, which is right.
    u32 current = 0, first = 0;
    const u32 count = script->statements.Count();
    for (u32 i = 0; i < count; ++i) {
        const u32 group = script->statements[i].group;
        if (group == current)
            continue;
        // A change of group closes the run before it. Groups 0, 0, 1, 1, 1, 0 give {0, 2} for
        // group 0 and {2, 3} for group 1; the last statement then replaces group 0's range with
        // {5, 1}.
        script->groups[current] = {first, i - first};
        current = group;
        first = i;
    }
    // No change of group follows the last run, so it is closed here.
    script->groups[current] = {first, count - first};
}

} // namespace

// Reads back the words that Store wrote through FloatWord; for a word stored as a plain number the
// result is meaningless.
float CineWordFloat(u32 word) {
    float value;
    memcpy(&value, &word, sizeof(value));
    return value;
}

void CineScriptRead(CinematicScript *script, const u8 *data, u32 bytes) {
    ASSERT(script);
    if (!data || !bytes) {
        LogInvalid();
        return;
    }
    // The first byte is not a statement: it tells whether statements carry a track byte. Reading
    // therefore begins at offset 1, and a stream of one byte is a valid script without statements.
    const u32 header = data[0];
    CineReader reader(data, bytes, 1);
    while (reader.More()) {
        CineRecord record;
        if (!ReadStatement(script, &reader, header, &record)) {
            LogInvalid();
            // Statements have no length in front of them, so after a bad one the start of the next
            // is unknown. What was read before it is kept and still gets its group ranges.
            break;
        }
        // Token definitions take effect at once and are not stored as statements, so they do not
        // split a run of their neighbours' group.
        if (record.statement == CINE_POSITION_DEFINE) {
            SetPosition(script, record.a,
                        {CineWordFloat(record.b), CineWordFloat(record.c), CineWordFloat(record.d)});
        } else if (record.statement == CINE_POSITION_DEFINE_ON_GROUND) {
            const float x = CineWordFloat(record.b), y = CineWordFloat(record.c);
            SetPosition(script, record.a, {x, y, GroundAltitude(x, y)});
        } else {
            // Groups are indexed by number, so gaps are filled with empty ones: a first statement
            // of group 5 creates groups 0 to 5. The number is one byte on the wire, which limits
            // the table to 256.
            while (script->groups.Count() <= record.group)
                ArrayAdd(script->groups, CineGroup{0, 0});
            ArrayAdd(script->statements, record);
        }
    }
    // Runs after a failed read as well; without it the groups would all stay empty.
    SetGroupRanges(script);
}

void CineScriptBindCharacter(CinematicScript *script, u32 token, u32 agent, const char16_t *name) {
    ASSERT(script && name);
    // Taken before the copy, so it is where the name will begin. The loop below copies the
    // terminator too, and an empty name still adds one unit.
    const u32 offset = script->strings.Count();
    do
        ArrayAdd(script->strings, *name);
    while (*name++);
    // Binding a token again replaces its agent and name offset in place; the earlier name stays in
    // the pool. A new token is inserted in sorted order, as CineScriptFindCharacter needs.
    const u32 at = LowerBound(script->characterTokens, token);
    if (at < script->characterTokens.Count() && script->characterTokens[at].token == token)
        script->characterTokens[at] = {token, agent, offset};
    else
        ArrayInsert(script->characterTokens, at, CineCharToken{token, agent, offset});
    // Grows with each call, so a token bound twice is listed twice, in the order of binding.
    ArrayAdd(script->boundTokens, token);
}

// Null for a token that was never bound. The pointer leads into the table itself, so it should not
// be kept across another CineScriptBindCharacter, which may shift the entries.
const CineCharToken *CineScriptFindCharacter(const CinematicScript *script, u32 token) {
    const u32 at = LowerBound(script->characterTokens, token);
    return at < script->characterTokens.Count() && script->characterTokens[at].token == token
               ? &script->characterTokens[at]
               : nullptr;
}

// Null for an undefined token; the point lies inside the table, as with characters.
const MathVec3 *CineScriptFindPosition(const CinematicScript *script, u32 token) {
    const u32 at = LowerBound(script->positionTokens, token);
    return at < script->positionTokens.Count() && script->positionTokens[at].token == token
               ? &script->positionTokens[at].point
               : nullptr;
}

// An offset at or past the end of the pool gives an empty text instead of null. Pool strings keep
// their terminators, so the text ends where its own string does. Look it up again after strings
// were added, since the pool may have moved.
const char16_t *CineScriptText(const CinematicScript *script, u32 offset) {
    return offset < script->strings.Count() ? script->strings.m_data + offset : u"";
}
