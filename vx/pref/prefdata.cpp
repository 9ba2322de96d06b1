// The account and character data: a u16 version, then records {u8 letter,
// u16 length, data}. The writer emits 'f' (flags), 'K' (key table, account
// only), 's' (strings), 'v' (values) and 'w' (windows); the reader also takes
// the older key table 'k' and upgrades data of older versions first.
//
// The bytes come from the servers: every read is bounded by the data, each
// known record is parsed inside its declared length and reading goes on at
// its declared end, and a record that goes wrong ends reading with what was
// read before kept.
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/osinput.h"
#include "base/rtl/log.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/str.h"
#include "base/services/bitio.h"
#include "vx/char/cli/chclirequest.h"
#include "vx/const/const.h"
#include "vx/pref/prefint.h"
#include "vx/net/cli/gclogin.h"

namespace {

// Turns the preferences of one server location into a byte blob and back. PrefDataBuild writes the
// version and then one record per kind, and PrefDataWrite passes the result on by location.
// PrefDataRead takes a blob, has PrefDataConvert lift an old one a version at a time, then cuts it
// into records that ReadRecord hands to the reader for the letter. Writers and readers share the
// storage keys, the presence masks and the order in which entries follow each other, so a change
// to one side needs the same change on the other.
constexpr u32 BITS_PER_WORD = 32;
// The account window rows whose open bit older data no longer decides.
constexpr u32 ACCT_V3_WINDOW_FIRST = 44;
// Both bounds belong to the range, and they are row indexes, not storage keys.
constexpr u32 ACCT_V3_WINDOW_LAST = 72;

// Compact window flag bits beyond the record's own.
enum : u32 {
    COMPACT_OPEN = 0x1,
    COMPACT_EDGES = 0x1E, // record flag bits 2 to 5, shifted down by one
    COMPACT_H_BYTES = 0x20,
    COMPACT_V_BYTES = 0x40,
};

// Windows to set back to their defaults after account data of an older
// version: data of version v misses the changes of every row from v on.
struct WindowReset {
    u32 version;
    // These are row indexes, not storage keys. Only the first count entries are used, so the 0 in
    // a one-window row is filler and does not reset window 0.
    u32 windows[2];
    u32 count;
};
const WindowReset s_windowResets[] = {
    {4, {18, 56}, 2},
    {5, {7, 0}, 1},
    {6, {73, 0}, 1},
    {7, {55, 0}, 1},
};

// --- Bounded reading --------------------------------------------------------------------

struct Cursor {
    const u8 *p;
    const u8 *end;

    // The subtraction is unsigned, so p must not pass end. The methods below keep this by checking
    // the remaining bytes before they advance.
    u32 Left() const { return (u32)(end - p); }
    // On success out points into the source data rather than at a copy, so that data must outlive
    // its use. On failure the cursor does not move.
    bool Take(u32 bytes, const u8 **out) {
        if (Left() < bytes)
            return false;
        *out = p;
        p += bytes;
        return true;
    }
    bool U8(u32 *out) {
        if (!Left())
            return false;
        *out = *p++;
        return true;
    }
    // Assembles the number low byte first from single bytes, so the source needs no alignment.
    bool U16(u32 *out) {
        if (Left() < 2)
            return false;
        *out = (u32)p[0] | ((u32)p[1] << 8);
        p += 2;
        return true;
    }
    // The cast through i16 extends the sign: the bytes FE FF give 0xFFFE, which becomes -2.
    bool I16(i32 *out) {
        u32 v;
        if (!U16(&v))
            return false;
        *out = (i32)(i16)(u16)v;
        return true;
    }
};

// --- Writing ---------------------------------------------------------------------------

void PutU8(CArray<u8> *out, u32 value) {
    ArrayAdd(*out, (u8)value);
}

void PutU16(CArray<u8> *out, u32 value) {
    PutU8(out, value & 0xFF);
    PutU8(out, (value >> 8) & 0xFF);
}

void PutBytes(CArray<u8> *out, const u8 *bytes, u32 count) {
    if (count)
        ArrayAddRange(*out, bytes, count);
}

// Writes the letter and reserves the length; returns where the length goes.
u32 BeginRecord(CArray<u8> *out, char letter) {
    PutU8(out, (u8)letter);
    u32 at = out->Count();
    PutU16(out, 0);
    return at;
}

void EndRecord(CArray<u8> *out, u32 at) {
    // The two length bytes themselves are not counted. With at = 3 and 10 bytes in the array, the
    // body is 10 - 3 - 2 = 5 bytes.
    u32 length = out->Count() - at - 2;
    ASSERT(length <= 0xFFFF);
    (*out)[at] = (u8)length;
    (*out)[at + 1] = (u8)(length >> 8);
}

// Bytes of a presence mask that holds `maxKey` (4 per 32-bit word); 0 for
// none.
u32 MaskBytes(bool any, u32 maxKey) {
    // Key 31 still fits in 4 bytes, while key 32 needs 32 / 32 + 1 = 2 words, which is 8 bytes.
    return any ? 4 * (maxKey / BITS_PER_WORD + 1) : 0;
}

void SetBit(u8 *mask, u32 key) {
    mask[key / 8] |= (u8)(1u << (key % 8));
}

bool TestBit(const u8 *mask, u32 n, u32 key) {
    // n is the mask's size in bytes. A key past its end counts as absent, so a short mask from
    // older data is never read out of bounds.
    return key < 8 * n && (mask[key / 8] >> (key % 8)) & 1;
}

// The row of `location` whose key is `key`, or -1.
template <typename Info> i32 FindRow(const Info *rows, u32 count, u32 location, u32 key) {
    for (u32 i = 0; i < count; ++i) {
        if (rows[i].location == location && rows[i].key == key)
            return (i32)i;
    }
    return -1;
}

// Largest key of the location's rows; false when it has none.
template <typename Info> bool MaxKey(const Info *rows, u32 count, u32 location, u32 *maxKey) {
    bool any = false;
    *maxKey = 0;
    for (u32 i = 0; i < count; ++i) {
        if (rows[i].location == location) {
            any = true;
            if (rows[i].key > *maxKey)
                *maxKey = rows[i].key;
        }
    }
    return any;
}

void WriteFlags(u32 location, CArray<u8> *out) {
    u32 at = BeginRecord(out, 'f');
    u32 maxKey;
    bool any = MaxKey(s_flagInfo, PREF_FLAGS, location, &maxKey);
    u32 n = MaskBytes(any, maxKey);
    u8 mask[256] = {}, values[256] = {};
    for (u32 pref = 0; pref < PREF_FLAGS; ++pref) {
        if (s_flagInfo[pref].location != location)
            continue;
        // Every row of the location is marked present, whether set or not. This lets the reader
        // tell a flag that was stored as 0 from one the data does not mention.
        SetBit(mask, s_flagInfo[pref].key);
        if (PrefGetFlag(pref))
            SetBit(values, s_flagInfo[pref].key);
    }
    PutU8(out, n);
    PutBytes(out, mask, n);
    PutBytes(out, values, n);
    EndRecord(out, at);
}

// Only entries that differ from the default bindings are stored, as pairs of key index and entry.
// The count goes in front of the pairs, so it takes a pass of its own with the same comparison.
void WriteKeys(CArray<u8> *out) {
    u32 at = BeginRecord(out, 'K');
    const u32 *keys = PrefGetKeys();
    const u32 *defaults = ConstKeyGetDefaultBindings();
    u32 count = 0;
    for (u32 i = 0; i < KEYS; ++i)
        count += keys[i] != defaults[i];
    PutU16(out, count);
    for (const u32 *keyPtr = keys; keyPtr != keys + KEYS; ++keyPtr) {
        if (*keyPtr == defaults[keyPtr - keys])
            continue;
        if (!((u32)(keyPtr - keys) <= 0xFFFF))
            AssertFail("(keyPtr - keys) <= (word)-1", __FILE__, __LINE__);
        if (!(*keyPtr <= 0xFFFF))
            AssertFail("*keyPtr <= (word)-1", __FILE__, __LINE__);
        PutU16(out, (u32)(keyPtr - keys));
        PutU16(out, *keyPtr);
    }
    EndRecord(out, at);
}

// Strings carry no key: they follow each other in table order, and ReadStrings walks the same
// rows. Reordering or inserting rows of a location would assign stored text to the wrong
// preference.
void WriteStrings(u32 location, CArray<u8> *out) {
    u32 at = BeginRecord(out, 's');
    for (u32 pref = 0; pref < PREF_STRINGS; ++pref) {
        if (s_stringInfo[pref].location != location)
            continue;
        // The unit count includes the terminator and must fit one byte.
        const char16_t *text = PrefGetString(pref);
        u32 chars = StrLen(text);
        if (chars > PREF_STRING_STORED_CHARS)
            chars = PREF_STRING_STORED_CHARS;
        PutU8(out, chars + 1);
        for (u32 i = 0; i < chars; ++i)
            PutU16(out, text[i]);
        PutU16(out, 0);
    }
    EndRecord(out, at);
}

// The code w selects a field of 4 << w bits, and each limit leaves the field's top bit clear. So 7
// takes 4 bits, 8 takes 8 bits, 300 takes 16, and anything from 32768 up takes 32.
u32 WidthCode(u32 value) {
    return value < 8 ? 0 : value < 128 ? 1 : value < 32768 ? 2 : 3;
}

void WriteValues(u32 location, CArray<u8> *out) {
    u32 at = BeginRecord(out, 'v');
    u32 maxKey;
    bool any = MaxKey(s_valueInfo, PREF_VALUES, location, &maxKey);
    // The mask size is stored in one byte, so it is kept below 256. Rows whose key lies beyond the
    // mask are left out by the loop below.
    u32 n = MaskBytes(any, maxKey) % (4 * 64);
    u8 mask[256] = {};
    for (u32 pref = 0; pref < PREF_VALUES; ++pref) {
        if (s_valueInfo[pref].location == location && s_valueInfo[pref].key < 8 * n)
            SetBit(mask, s_valueInfo[pref].key);
    }
    PutU8(out, n);
    PutBytes(out, mask, n);
    CBitWriter bits;
    bits.Attach(out);
    // Values go out by ascending key and not by row, because the reader has only the mask to tell
    // which value belongs to which key.
    for (u32 key = 0; key < 8 * n; ++key) {
        if (!TestBit(mask, n, key))
            continue;
        // FindRow cannot fail here: a bit is in the mask only because a row of this location has
        // that key.
        u32 value = PrefGetValueStored((u32)FindRow(s_valueInfo, PREF_VALUES, location, key));
        u32 w = WidthCode(value);
        bits.Write(2, w);
        bits.Write(4u << w, value);
    }
    // The last value may end inside a byte. Flushing has to come before EndRecord, so that the
    // length covers those bits too.
    bits.Flush();
    EndRecord(out, at);
}

void PutAxis(CArray<u8> *out, bool bytes, i32 start, i32 extent) {
    if (bytes) {
        // The start is kept as a signed byte: -10 is stored as 246, and ReadAxis turns it back
        // into -10.
        PutU8(out, (u8)(i8)start);
        PutU8(out, (u32)extent);
    } else {
        PutU16(out, (u16)(i16)start);
        PutU16(out, (u16)extent);
    }
}

// The extent has no lower bound here, so callers pass it already raised to at least 0.
bool FitsBytes(i32 start, i32 extent) {
    return extent <= 254 && start >= -126 && start <= 126;
}

// One axis of a compact window from its two coordinates: measured from the
// near edge, from the far edge, or else as the start and the sum.
void EncodeAxis(bool nearEdge, bool farEdge, i32 a, i32 b, i32 *start, i32 *extent) {
    if (nearEdge) {
        *start = a;
        *extent = b - a;
    } else if (farEdge) {
        *start = b;
        *extent = a - b;
    } else {
        *start = a;
        *extent = a + b;
    }
}

// The inverse of EncodeAxis.
void DecodeAxis(bool nearEdge, bool farEdge, i32 start, i32 extent, float *a, float *b) {
    if (nearEdge) {
        *a = (float)start;
        *b = (float)(start + extent);
    } else if (farEdge) {
        *b = (float)start;
        *a = (float)(start + extent);
    } else {
        *a = (float)start;
        *b = (float)(extent - start);
    }
}

void WriteCompactWindow(const PrefWindow &window, CArray<u8> *out) {
    i32 c[4];
    for (u32 i = 0; i < 4; ++i)
        c[i] = MathRoundToInt(window.coord[i]);
    i32 hStart, hExtent, vStart, vExtent;
    EncodeAxis(window.flags & PREF_WINDOW_LEFT, window.flags & PREF_WINDOW_RIGHT, c[0], c[2], &hStart, &hExtent);
    EncodeAxis(window.flags & PREF_WINDOW_BOTTOM, window.flags & PREF_WINDOW_TOP, c[1], c[3], &vStart, &vExtent);
    // Extents are stored unsigned. A negative one would pass FitsBytes and come back large, -1 as
    // 255 for instance, so it is raised to 0 first.
    if (hExtent < 0)
        hExtent = 0;
    if (vExtent < 0)
        vExtent = 0;
    // Shifting right by one moves the edge bits 0x4 to 0x20 down to 0x2 to 0x10. The default bit
    // lands on 0x1, outside COMPACT_EDGES, and is dropped, so a stored window no longer says that
    // it was at its default.
    u32 flags = (window.flags & PREF_WINDOW_OPEN) | ((window.flags >> 1) & COMPACT_EDGES);
    bool hBytes = FitsBytes(hStart, hExtent), vBytes = FitsBytes(vStart, vExtent);
    if (hBytes)
        flags |= COMPACT_H_BYTES;
    if (vBytes)
        flags |= COMPACT_V_BYTES;
    PutU8(out, flags);
    PutAxis(out, hBytes, hStart, hExtent);
    PutAxis(out, vBytes, vStart, vExtent);
}

void WriteWindows(u32 location, CArray<u8> *out) {
    u32 at = BeginRecord(out, 'w');
    u32 maxKey;
    bool any = MaxKey(s_windowInfo, PREF_WINDOWS, location, &maxKey);
    u32 n = MaskBytes(any, maxKey) & 0xFF;
    u8 mask[256] = {};
    for (u32 pref = 0; pref < PREF_WINDOWS; ++pref) {
        if (s_windowInfo[pref].location != location || s_windowInfo[pref].key >= 8 * n)
            continue;
        PrefWindow window;
        PrefGetWindow(pref, &window);
        // Only a window that is both open and at its default placement is left out. One closed at
        // its default is still written, since its closed state would be lost otherwise.
        if ((window.flags & (PREF_WINDOW_OPEN | PREF_WINDOW_DEFAULT)) != (PREF_WINDOW_OPEN | PREF_WINDOW_DEFAULT))
            SetBit(mask, s_windowInfo[pref].key);
    }
    PutU8(out, n);
    PutBytes(out, mask, n);
    for (u32 key = 0; key < 8 * n; ++key) {
        if (!TestBit(mask, n, key))
            continue;
        PrefWindow window;
        PrefGetWindow((u32)FindRow(s_windowInfo, PREF_WINDOWS, location, key), &window);
        WriteCompactWindow(window, out);
    }
    EndRecord(out, at);
}

// --- Reading ---------------------------------------------------------------------------

bool ReadAxis(Cursor *in, bool bytes, i32 *start, i32 *extent) {
    if (bytes) {
        u32 s, e;
        if (!in->U8(&s) || !in->U8(&e))
            return false;
        *start = (i8)(u8)s;
        *extent = (i32)e;
        return true;
    }
    u32 e;
    if (!in->I16(start) || !in->U16(&e))
        return false;
    *extent = (i32)e;
    return true;
}

bool ReadCompactWindow(Cursor *in, PrefWindow *out) {
    u32 flags;
    i32 hStart, hExtent, vStart, vExtent;
    if (!in->U8(&flags) || !ReadAxis(in, flags & COMPACT_H_BYTES, &hStart, &hExtent) ||
        !ReadAxis(in, flags & COMPACT_V_BYTES, &vStart, &vExtent))
        return false;
    // The flags are rebuilt from the open and edge bits alone. The width bits describe only the
    // stored form and do not reach the record.
    out->flags = (flags & COMPACT_OPEN) | ((flags & COMPACT_EDGES) << 1);
    float *w = out->coord;
    DecodeAxis(out->flags & PREF_WINDOW_LEFT, out->flags & PREF_WINDOW_RIGHT, hStart, hExtent, &w[0], &w[2]);
    DecodeAxis(out->flags & PREF_WINDOW_BOTTOM, out->flags & PREF_WINDOW_TOP, vStart, vExtent, &w[1], &w[3]);
    return true;
}

// A key-table entry as the frame system can use it: an engine key (the key
// acts as that key, CONST_KEY_UNBOUND inert) or an action key.
bool IsKeyEntryValid(u32 value) {
    // The first range is the engine keys, counted from 0. The second includes CONST_KEY_FIRST and
    // excludes CONST_KEY_TERM.
    return value < KEYS || (value >= CONST_KEY_FIRST && value < CONST_KEY_TERM);
}

// The key-table record: 'K' with 16-bit fields, 'k' with 8-bit ones. The
// table comes from the server: a pair for a key that does not exist ends the
// record (the data is damaged), and an entry that is neither an engine key
// nor an action key gets the key's default; both with a log line.
bool ReadKeys(u32 location, Cursor *in, bool wide) {
    u32 keys[KEYS];
    // Works on a copy of the current table, because the record names only some keys. Keys without
    // a pair keep the binding they have now.
    memcpy(keys, PrefGetKeys(), sizeof(keys));
    const u32 *defaults = ConstKeyGetDefaultBindings();
    u32 count;
    bool ok = wide ? in->U16(&count) : in->U8(&count);
    for (u32 i = 0; ok && i < count; ++i) {
        u32 index, value;
        ok = wide ? in->U16(&index) && in->U16(&value) : in->U8(&index) && in->U8(&value);
        if (!ok)
            break;
        if (index >= KEYS) {
            LogMsg(2, "Pref: Key binding for key %u: no such key", index);
            ok = false;
            break;
        }
        if (!IsKeyEntryValid(value)) {
            LogMsg(2, "Pref: Key binding %u for key %u replaced by the default %u", value, index, defaults[index]);
            value = defaults[index];
        }
        keys[index] = value;
    }
    // The entries before a failure stay applied.
    if (location == PREF_LOCATION_ACCT)
        PrefSetKeysInternal(keys);
    return ok;
}

bool ReadFlags(u32 location, Cursor *in) {
    u32 n;
    const u8 *mask, *values;
    if (!in->U8(&n) || !in->Take(n, &mask) || !in->Take(n, &values))
        return false;
    // Walks the table and not the mask, so bits with no matching row are ignored and rows missing
    // from the mask keep their current value.
    for (u32 pref = 0; pref < PREF_FLAGS; ++pref) {
        const PrefFlagInfo &info = s_flagInfo[pref];
        if (info.location == location && TestBit(mask, n, info.key))
            PrefSetFlagInternal(pref, TestBit(values, n, info.key) ? 1 : 0);
    }
    return true;
}

bool ReadStrings(u32 location, Cursor *in) {
    for (u32 pref = 0; pref < PREF_STRINGS; ++pref) {
        if (s_stringInfo[pref].location != location)
            continue;
        u32 count;
        const u8 *units;
        if (!in->U8(&count) || !in->Take(2 * count, &units))
            return false;
        // A written string has a count of at least 1 for its terminator, so 0 means no text was
        // given and the preference stays as it is.
        if (!count)
            continue;
        char16_t text[PREF_STRING_CHARS];
        for (u32 i = 0; i < count; ++i)
            text[i] = (char16_t)(units[2 * i] | (units[2 * i + 1] << 8));
        // The count is one byte, so this index is at most 255, the last element of the buffer.
        // Text that arrives without its own terminator is closed here.
        text[count] = 0;
        PrefSetStringInternal(pref, text);
    }
    return true;
}

bool ReadValues(u32 location, Cursor *in) {
    u32 n;
    const u8 *mask;
    if (!in->U8(&n) || !in->Take(n, &mask))
        return false;
    CBitReader bits;
    // The bit reader works on its own position and the cursor stays behind. That does no harm,
    // since PrefDataRead finds the next record by the declared length.
    bits.AttachBytes(in->p, in->Left());
    for (u32 key = 0; key < 8 * n; ++key) {
        if (!TestBit(mask, n, key))
            continue;
        // The value is read even when no row has the key, because its bits must be passed to reach
        // the next one. An unknown key then costs only its own value.
        u32 w = bits.Read(2);
        u32 value = bits.Read(4u << w);
        if (bits.HasError())
            return false;
        i32 pref = FindRow(s_valueInfo, PREF_VALUES, location, key);
        if (pref >= 0)
            PrefSetValueStored((u32)pref, value);
    }
    return true;
}

bool ReadWindows(u32 location, Cursor *in) {
    u32 n;
    const u8 *mask;
    if (!in->U8(&n) || !in->Take(n, &mask))
        return false;
    for (u32 key = 0; key < 8 * n; ++key) {
        if (!TestBit(mask, n, key))
            continue;
        PrefWindow window;
        // The window is parsed before its row is looked up, since its size depends on its own
        // flags and an unknown key still has to be stepped over.
        if (!ReadCompactWindow(in, &window))
            return false;
        i32 pref = FindRow(s_windowInfo, PREF_WINDOWS, location, key);
        if (pref >= 0)
            PrefSetWindowInternal((u32)pref, &window);
    }
    return true;
}

// One known record inside its declared bytes.
bool ReadRecord(u32 location, u32 letter, Cursor *in) {
    switch (letter) {
    case 'K':
        return ReadKeys(location, in, true);
    case 'k':
        return ReadKeys(location, in, false);
    case 'f':
        return ReadFlags(location, in);
    case 's':
        return ReadStrings(location, in);
    case 'v':
        return ReadValues(location, in);
    case 'w':
        return ReadWindows(location, in);
    default:
        return true; // unknown letters are skipped by their length
    }
}

// Only the two server locations have a version; any other location asserts.
u32 CurrentVersion(u32 location) {
    switch (location) {
    case PREF_LOCATION_ACCT:
        return PREF_ACCT_DATA_VERSION;
    case PREF_LOCATION_CHAR:
        return PREF_CHAR_DATA_VERSION;
    default:
        ASSERT_NO_VALID_CASE(location);
    }
}

// --- Converters (older records carry no length) ----------------------------------------

// Skips or copies the compact windows of an old 'w' record {u8 n, n mask
// bytes, windows}; `clearOpen` takes the open bit from account rows 44 to 72.
bool ConvertWindows(Cursor *in, CArray<u8> *out, bool clearOpen) {
    u32 n;
    const u8 *mask;
    if (!in->U8(&n) || !in->Take(n, &mask))
        return false;
    if (out) {
        PutU8(out, n);
        PutBytes(out, mask, n);
    }
    for (u32 key = 0; key < 8 * n; ++key) {
        if (!TestBit(mask, n, key))
            continue;
        const u8 *start = in->p;
        u32 flags;
        i32 a, b;
        if (!in->U8(&flags) || !ReadAxis(in, flags & COMPACT_H_BYTES, &a, &b) ||
            !ReadAxis(in, flags & COMPACT_V_BYTES, &a, &b))
            return false;
        if (!out)
            continue;
        u32 at = out->Count();
        PutBytes(out, start, (u32)(in->p - start));
        i32 row = FindRow(s_windowInfo, PREF_WINDOWS, PREF_LOCATION_ACCT, key);
        // FindRow gives -1 for an unknown key. The signed comparison keeps that out of the range,
        // so such a window is copied unchanged.
        if (clearOpen && row >= (i32)ACCT_V3_WINDOW_FIRST && row <= (i32)ACCT_V3_WINDOW_LAST)
            (*out)[at] &= (u8)~COMPACT_OPEN;
    }
    return true;
}

// {u8 n, 2n bytes}, copied when `out` is given.
bool ConvertCounted(Cursor *in, CArray<u8> *out) {
    u32 n;
    const u8 *bytes;
    if (!in->U8(&n) || !in->Take(2 * n, &bytes))
        return false;
    if (out) {
        PutU8(out, n);
        PutBytes(out, bytes, 2 * n);
    }
    return true;
}

// Account data of version `from` (records after the version) to from + 1.
bool ConvertAccount(u32 from, Cursor *in, CArray<u8> *out) {
    // From version 4 on the records are copied as they are and only the version number rises. The
    // changes made by those versions are handled by the window resets at the end of PrefDataRead.
    if (from >= 4) {
        PutBytes(out, in->p, in->Left());
        in->p = in->end;
        return true;
    }
    while (in->Left()) {
        u32 letter;
        in->U8(&letter);
        if (from == 1 || from == 2) {
            PutU8(out, letter);
            if (letter == 'k') {
                if (!ConvertCounted(in, out))
                    return false;
            } else if (letter == 'f') {
                u32 a, b;
                if (!in->U16(&a) || (from == 2 && !in->U16(&b)))
                    return false;
                if (from == 1) {
                    PutU16(out, 0x0078);
                    // Version 1 held a bare word of flags. The new mask 0x0078 marks keys 3 to 6
                    // as present; keys 3 to 5 keep their bit and key 6 is inverted. For a = 0x0008
                    // the values are 0x40 | 0x08 = 0x48.
                    PutU16(out, (~a & 0x40) | (a & 0x38));
                } else {
                    // The mask and values were a fixed word each. A mask size of 2 in front gives
                    // them the counted layout that the next step reads with ConvertCounted.
                    PutU8(out, 2);
                    PutU16(out, a);
                    PutU16(out, b);
                }
            } else {
                return false;
            }
            continue;
        }
        // Version 3 to 4: the lengths come in.
        if (letter != 'f' && letter != 'k' && letter != 's' && letter != 'w')
            return false;
        u32 at = BeginRecord(out, (char)letter);
        bool ok = letter == 'w' ? ConvertWindows(in, out, true) : ConvertCounted(in, out);
        // The length is checked before EndRecord, which asserts it: oversized data is refused here
        // instead of stopping the program.
        if (!ok || out->Count() - at - 2 > 0xFFFF)
            return false;
        EndRecord(out, at);
    }
    return true;
}

// Character data of version `from` (2 to 4) to from + 1.
bool ConvertCharacter(u32 from, Cursor *in, CArray<u8> *out) {
    if (from == 2) {
        u32 options;
        // After the options byte the rest must be whole pairs of bytes, so an odd remainder is
        // refused. The pair count must also fit the one byte written for it.
        if (!in->U8(&options) || in->Left() % 2)
            return false;
        u32 pairs = in->Left() / 2;
        if (pairs > 0xFF)
            return false;
        PutU8(out, 'f');
        // Option bits 0 to 2 move to flag keys 3 to 5. Options 5, for example, has bits 0 and 2
        // set and gives 0x08 | 0x20 = 0x28.
        PutU16(out, ((options & 1) ? 0x08 : 0) | ((options & 2) ? 0x10 : 0) | ((options & 4) ? 0x20 : 0));
        if (pairs) {
            PutU8(out, 'k');
            PutU8(out, pairs);
            PutBytes(out, in->p, in->Left());
            in->p = in->end;
        }
        return true;
    }
    while (in->Left()) {
        u32 letter;
        in->U8(&letter);
        if (letter == 'f') {
            u32 a = 0, b = 0;
            if (!in->U16(&a) || (from == 4 && !in->U16(&b)))
                return false;
            if (from == 3) {
                PutU8(out, 'f');
                // The old word serves as both mask and values. Flags that were set are stored as
                // 1, and those that were clear count as absent, so reading leaves them as they
                // are.
                PutU16(out, a);
                PutU16(out, a);
            } else {
                u32 at = BeginRecord(out, 'f');
                PutU8(out, 2);
                PutU16(out, a);
                PutU16(out, b);
                EndRecord(out, at);
            }
        } else if (letter == 'k') {
            if (from == 3)
                PutU8(out, 'k');
            // The step from version 4 drops key tables and windows, so version 5 keeps only the
            // flags. They are still parsed, because without a length that is the only way to find
            // the next record.
            if (!ConvertCounted(in, from == 3 ? out : nullptr))
                return false;
        } else if (letter == 'w' && from == 4) {
            if (!ConvertWindows(in, nullptr, false))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

// Returns false when the version is too old or a step fails, and out may then hold an intermediate
// version. Data already at the current version or above is copied unchanged.
bool PrefDataConvert(u32 location, u32 bytes, const u8 *data, CArray<u8> *out) {
    u32 target = CurrentVersion(location);
    ASSERT(bytes >= 2);
    u32 version = (u32)data[0] | ((u32)data[1] << 8);
    ArrayAssign(*out, data, bytes);
    if (location == PREF_LOCATION_CHAR && version < 2)
        return false;
    if (version < 1)
        return false;
    CArray<u8> next;
    for (; version < target; ++version) {
        // The cursor points into out, so each step writes to the separate array next and out is
        // replaced only when the step is done.
        Cursor in = {out->m_data + 2, out->m_data + out->Count()};
        ArrayClear(next);
        PutU16(&next, version + 1);
        bool ok = location == PREF_LOCATION_ACCT ? ConvertAccount(version, &in, &next)
                                                 : ConvertCharacter(version, &in, &next);
        if (!ok)
            return false;
        ArrayCopyExact(*out, next);
    }
    return true;
}

void PrefDataBuild(u32 location, CArray<u8> *out) {
    if (!(location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR))
        AssertFail("location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR", __FILE__, __LINE__);
    // The old contents of out are dropped. The records may follow the version in any order, since
    // the reader picks the parser by letter.
    ArrayClear(*out);
    PutU16(out, CurrentVersion(location));
    WriteFlags(location, out);
    if (location == PREF_LOCATION_ACCT)
        WriteKeys(out);
    WriteStrings(location, out);
    WriteValues(location, out);
    WriteWindows(location, out);
}

void PrefDataWrite(u32 location) {
    CArray<u8> data;
    PrefDataBuild(location, &data);
    if (location == PREF_LOCATION_ACCT)
        GcSetAuthData(data.Count(), data.m_data);
    else
        CharCliSendPrefBlob(data.Count(), data.m_data);
}

void PrefDataRead(u32 location, u32 bytes, const void *data) {
    u32 current = CurrentVersion(location);
    if (!data || bytes < 2)
        return;
    const u8 *raw = (const u8 *)data;
    u32 version = (u32)raw[0] | ((u32)raw[1] << 8);
    if (version > current)
        return;
    CArray<u8> converted;
    if (version < current) {
        if (!PrefDataConvert(location, bytes, raw, &converted))
            return;
        const u8 *filteredVersionPtr = converted.m_data;
        if (!filteredVersionPtr)
            AssertFail("filteredVersionPtr", __FILE__, __LINE__);
        if (!(((u32)filteredVersionPtr[0] | ((u32)filteredVersionPtr[1] << 8)) == current))
            AssertFail("*filteredVersionPtr == version", __FILE__, __LINE__);
        // From here raw points into converted, which therefore has to live until the records are
        // read. The variable version keeps the number the data arrived with, and the window resets
        // below depend on that.
        raw = converted.m_data;
        bytes = converted.Count();
    }

    Cursor in = {raw + 2, raw + bytes};
    while (in.Left()) {
        u32 letter, length;
        const u8 *body;
        if (!in.U8(&letter) || !in.U16(&length) || !in.Take(length, &body))
            break;
        Cursor record = {body, body + length};
        if (!ReadRecord(location, letter, &record))
            break;
    }

    if (location != PREF_LOCATION_ACCT)
        return;
    for (const WindowReset &reset : s_windowResets) {
        // Data of version 6 skips the rows for 4 and 5 and resets windows 73 and 55, while version
        // 8 resets nothing. This runs after the records, which would otherwise put the old
        // placements back, and also when reading stopped early.
        if (version > reset.version)
            continue;
        for (u32 i = 0; i < reset.count; ++i) {
            PrefWindow window;
            PrefWindowGetDefault(reset.windows[i], &window);
            PrefSetWindowInternal(reset.windows[i], &window);
        }
    }
}
