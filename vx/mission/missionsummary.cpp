// The character summary record (see missionsummary.h).
#include "vx/mission/missionsummary.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/recordupgrade.h"

namespace {

// Offsets shared by every version.
constexpr u32 OFFSET_MAP = 2;
constexpr u32 OFFSET_TAG = 4;
constexpr u32 OFFSET_APPEARANCE = 8;
constexpr u32 OFFSET_LOCATION = 12;
// This word holds every field that is narrower than a byte. Chapter 2, level 20, secondary 3 and
// show-all give 2 | 20 << 4 | 3 << 10 | 1 << 14 = 0x4D42.
constexpr u32 OFFSET_PACKED = 28;
constexpr u32 OFFSET_COUNT = 32;
// The four bytes from 33 to 36 are reserved. Encoding leaves them 0, and the converters for
// versions 4 and 5 carry them over.
constexpr u32 OFFSET_COMPONENTS = 37;
// The oldest readable version keeps its components right after the count.
constexpr u32 OLD_OFFSET_COMPONENTS = 33;
constexpr u32 OLD_COMPONENT_BYTES = 4;

constexpr u32 PACKED_CHAPTER_SHIFT = 0, PACKED_CHAPTER_MASK = 0xF;
constexpr u32 PACKED_LEVEL_SHIFT = 4, PACKED_LEVEL_MASK = 0x1F;
constexpr u32 PACKED_PVP_SHIFT = 9;
constexpr u32 PACKED_SECONDARY_SHIFT = 10, PACKED_SECONDARY_MASK = 0xF;
constexpr u32 PACKED_SHOW_ALL_SHIFT = 14;

// Appearance bits 20-23 that mark a character of the second chapter in
// records older than the chapter field.
constexpr u32 APPEARANCE_CAMPAIGN_SHIFT = 20;

// Assembling the value from single bytes keeps the read independent of alignment and host byte
// order. There is no length check here, so callers must test the size first.
u32 ReadU16(const u8 *p) {
    return (u32)p[0] | (u32)p[1] << 8;
}
u32 ReadU32(const u8 *p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}
void WriteU16(u8 *p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}
void WriteU32(u8 *p, u32 v) {
    for (u32 i = 0; i < 4; ++i)
        p[i] = (u8)(v >> (8 * i));
}

// A zeroed record with room for `count`
// components of `componentBytes` each after the header.
u8 *StartRecord(CArray<u8> *out, u32 count, u32 componentBytes) {
    // The old contents of `out` are discarded. Zeroing the whole record lets a converter write
    // only the fields it knows, since reserved bytes and new component values then read as 0.
    ArraySetCount(*out, OFFSET_COMPONENTS + count * componentBytes);
    memset(out->m_data, 0, out->Count());
    return out->m_data;
}

// Version 3: the chapter is guessed from the appearance; level, PvP and
// secondary profession are unknown (0).
bool Upgrade3(u32 bytes, const u8 *record, CArray<u8> *out, bool *upgraded) {
    // At least 37 bytes are needed even without components, which also makes the read of the count
    // below valid. One component needs 33 + 4 = 37 bytes, two need 41.
    if (bytes <= 36 || ReadU16(record) != 3)
        return false;
    const u32 n = record[OFFSET_COUNT];
    if (n > MISSION_SUMMARY_COMPONENTS || bytes < OLD_OFFSET_COMPONENTS + OLD_COMPONENT_BYTES * n)
        return false;
    u8 *p = StartRecord(out, n, OLD_COMPONENT_BYTES);
    WriteU16(p, 4);
    // Offsets 2 to 27 (map, tag, appearance, location) mean the same in both versions, so they
    // move as one block. The version before them and the packed word after them are written
    // separately.
    memcpy(p + OFFSET_MAP, record + OFFSET_MAP, OFFSET_PACKED - OFFSET_MAP);
    // The shift binds tighter than the mask, so this takes bits 20-23: an appearance of 0x00712345
    // gives 7, hence chapter 2.
    const u32 campaign = ReadU32(record + OFFSET_APPEARANCE) >> APPEARANCE_CAMPAIGN_SHIFT & 0xF;
    // Chapter sits in the lowest bits, so the plain number is a valid packed word with every other
    // field 0. The show-all bit is added by the next step, Upgrade4.
    WriteU32(p + OFFSET_PACKED, campaign == 7 || campaign == 8 ? 2 : 1);
    p[OFFSET_COUNT] = (u8)n;
    // Components move from offset 33 to 37, making room for the reserved bytes.
    memcpy(p + OFFSET_COMPONENTS, record + OLD_OFFSET_COMPONENTS, OLD_COMPONENT_BYTES * n);
    *upgraded = true;
    return true;
}

// Checks a record of the layout of versions 4 and 5 and returns its count.
bool ReadFourByteLayout(u32 bytes, const u8 *record, u32 version, u32 *n) {
    // The size test has to come before the read of the count at offset 32.
    if (bytes < OFFSET_COMPONENTS || ReadU16(record) != version)
        return false;
    *n = record[OFFSET_COUNT];
    // `*n` is written even when this returns false, so it may be used only after success.
    return *n <= MISSION_SUMMARY_COMPONENTS && bytes >= OFFSET_COMPONENTS + OLD_COMPONENT_BYTES * *n;
}

// Version 4: every component was shown.
bool Upgrade4(u32 bytes, const u8 *record, CArray<u8> *out, bool *) {
    u32 n;
    if (!ReadFourByteLayout(bytes, record, 4, &n))
        return false;
    u8 *p = StartRecord(out, n, OLD_COMPONENT_BYTES);
    // The output is 37 + 4n bytes, a length already checked against the input. Bytes beyond the
    // last component are dropped.
    memcpy(p, record, out->Count());
    WriteU16(p, 5);
    // Only bit 14 is added; chapter, level and the other packed fields stay as they were.
    WriteU32(p + OFFSET_PACKED, ReadU32(p + OFFSET_PACKED) | 1u << PACKED_SHOW_ALL_SHIFT);
    return true;
}

// Version 5: components gain their third value, 0.
bool Upgrade5(u32 bytes, const u8 *record, CArray<u8> *out, bool *) {
    u32 n;
    if (!ReadFourByteLayout(bytes, record, 5, &n))
        return false;
    u8 *p = StartRecord(out, n, MISSION_SUMMARY_COMPONENT_BYTES);
    memcpy(p, record, OFFSET_COMPONENTS);
    WriteU16(p, 6);
    // The strides differ, 4 bytes in and 5 out: component 2 moves from offset 45 to 47. The fifth
    // byte stays 0 from StartRecord.
    for (u32 i = 0; i < n; ++i)
        memcpy(p + OFFSET_COMPONENTS + MISSION_SUMMARY_COMPONENT_BYTES * i,
               record + OFFSET_COMPONENTS + OLD_COMPONENT_BYTES * i, OLD_COMPONENT_BYTES);
    return true;
}

// Indexed by the version each converts from; versions 0 to 2 have none.
const RecordUpgradeProc CONVERTERS[MISSION_SUMMARY_VERSION] = {nullptr, nullptr, nullptr,
                                                               Upgrade3, Upgrade4, Upgrade5};

} // namespace

void MissionCliSummaryEncode(const MissionCliSummary &summary, CArray<u8> *out) {
    ASSERT(out);
    ASSERT(summary.count <= MISSION_SUMMARY_COMPONENTS);
    // Bytes already in `out` are kept, and the record begins after them.
    const u32 start = out->Count();
    ArraySetCount(*out, start + OFFSET_COMPONENTS + MISSION_SUMMARY_COMPONENT_BYTES * summary.count);
    // The pointer is taken after the resize because growing the array may move its storage.
    u8 *p = out->m_data + start;
    memset(p, 0, out->Count() - start);
    WriteU16(p, MISSION_SUMMARY_VERSION);
    WriteU16(p + OFFSET_MAP, summary.mapId);
    WriteU32(p + OFFSET_TAG, summary.tag);
    WriteU32(p + OFFSET_APPEARANCE, summary.appearance);
    for (u32 i = 0; i < 4; ++i)
        WriteU32(p + OFFSET_LOCATION + 4 * i, summary.location[i]);
    // Masking each field before shifting keeps an oversized value out of its neighbours: level 33
    // is stored as 33 & 31 = 1 and leaves the PvP bit alone.
    const u32 packed = (summary.chapter & PACKED_CHAPTER_MASK) << PACKED_CHAPTER_SHIFT |
                       (summary.level & PACKED_LEVEL_MASK) << PACKED_LEVEL_SHIFT |
                       (summary.pvp & 1) << PACKED_PVP_SHIFT |
                       (summary.secondary & PACKED_SECONDARY_MASK) << PACKED_SECONDARY_SHIFT |
                       (summary.showAll & 1) << PACKED_SHOW_ALL_SHIFT;
    WriteU32(p + OFFSET_PACKED, packed);
    p[OFFSET_COUNT] = (u8)summary.count;
    for (u32 i = 0; i < summary.count; ++i) {
        u8 *c = p + OFFSET_COMPONENTS + MISSION_SUMMARY_COMPONENT_BYTES * i;
        WriteU16(c, summary.compositeIds[i]);
        WriteU16(c + 2, summary.colors[i]);
        c[4] = (u8)summary.thirds[i];
    }
}

bool MissionCliSummaryDecode(u32 bytes, const void *data, MissionCliSummary *summary, u32 *upgraded) {
    ASSERT(summary);
    ASSERT(data || !bytes);
    // Fields are filled only after every check has passed, so a false return leaves the summary
    // all zero and `*upgraded` at 0.
    memset(summary, 0, sizeof(*summary));
    if (upgraded)
        *upgraded = 0;
    if (bytes < 2)
        return false;
    const u32 version = ReadU16((const u8 *)data);
    // Newer versions are refused before the converter table, which has slots 0 to 5 only, comes
    // into play.
    if (version > MISSION_SUMMARY_VERSION)
        return false;
    CArray<u8> record;
    // Upgrade3 is the only converter that sets this; versions 4 and 5 upgrade without marking the
    // record.
    bool marked = false;
    if (!RecordUpgradeChain(bytes, data, version, MISSION_SUMMARY_VERSION, CONVERTERS, MISSION_SUMMARY_VERSION,
                            &marked, &record))
        return false;
    const u8 *p = record.m_data;
    if (record.Count() < OFFSET_COMPONENTS)
        return false;
    const u32 n = p[OFFSET_COUNT];
    // A record that arrives in the current version has passed through no converter, so its count
    // is first checked here. Without this the loop below could run past the record or the
    // summary's five-entry arrays.
    if (n > MISSION_SUMMARY_COMPONENTS || record.Count() < OFFSET_COMPONENTS + MISSION_SUMMARY_COMPONENT_BYTES * n)
        return false;
    summary->mapId = ReadU16(p + OFFSET_MAP);
    summary->tag = ReadU32(p + OFFSET_TAG);
    summary->appearance = ReadU32(p + OFFSET_APPEARANCE);
    for (u32 i = 0; i < 4; ++i)
        summary->location[i] = ReadU32(p + OFFSET_LOCATION + 4 * i);
    const u32 packed = ReadU32(p + OFFSET_PACKED);
    summary->chapter = packed >> PACKED_CHAPTER_SHIFT & PACKED_CHAPTER_MASK;
    summary->level = packed >> PACKED_LEVEL_SHIFT & PACKED_LEVEL_MASK;
    summary->pvp = packed >> PACKED_PVP_SHIFT & 1;
    summary->secondary = packed >> PACKED_SECONDARY_SHIFT & PACKED_SECONDARY_MASK;
    summary->showAll = packed >> PACKED_SHOW_ALL_SHIFT & 1;
    summary->count = n;
    for (u32 i = 0; i < n; ++i) {
        const u8 *c = p + OFFSET_COMPONENTS + MISSION_SUMMARY_COMPONENT_BYTES * i;
        summary->compositeIds[i] = ReadU16(c);
        summary->colors[i] = ReadU16(c + 2);
        summary->thirds[i] = c[4];
    }
    if (upgraded)
        *upgraded = marked ? 1 : 0;
    return true;
}
