// The character summary: a small versioned record the servers keep for every
// character (its look, campaign chapter, level, last location and up to five
// equipment components), written by the client when the character leaves
// the world and read back by the character screens. The client writes only
// the current version; records of older versions are brought up to it on
// reading, one version at a time.
//
// Stored record, current version, little-endian (37 + 5n bytes): u16
// version; u16 map id; u32 tag; u32 packed appearance; 16-byte location
// identifier; u32 packed word (bits 0-3 chapter, 4-8 level, 9 PvP, 10-13
// secondary profession, 14 show all components); u8 n; 4 reserved bytes; n
// components {u16 composite id, u16 colour, u8 third value}. Versions 5
// and 4 have 4-byte components {u16, u16}; version 3 has no packed word that
// is read and its components start at offset 33.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

constexpr u32 MISSION_SUMMARY_VERSION = 6;
// Components a summary holds at most.
constexpr u32 MISSION_SUMMARY_COMPONENTS = 5;
// Bytes of a current record before its components, and per component.
constexpr u32 MISSION_SUMMARY_HEADER_BYTES = 37;
constexpr u32 MISSION_SUMMARY_COMPONENT_BYTES = 5;
// The tag a new summary starts with.
constexpr u32 MISSION_SUMMARY_INITIAL_TAG = 0x6E657762;

// The decoded record: 28 words.
struct MissionCliSummary {
    u32 appearance;  // packed appearance word
    u32 chapter;     // 4 bits
    u32 location[4]; // location identifier, all zero for none
    u32 count;       // components, at most MISSION_SUMMARY_COMPONENTS
    u32 compositeIds[MISSION_SUMMARY_COMPONENTS]; // 16 bits each
    u32 colors[MISSION_SUMMARY_COMPONENTS];       // 16 bits each
    u32 thirds[MISSION_SUMMARY_COMPONENTS];       // 8 bits each
    u32 level;     // 5 bits
    u32 mapId;     // 16 bits
    u32 tag;       // carried unchanged
    u32 pvp;       // 1 bit
    u32 secondary; // secondary profession, 4 bits
    u32 showAll;   // 1 bit
};
static_assert(sizeof(MissionCliSummary) == 112, "the decoded summary is 28 words");

// Appends the current-version bytes of `summary` (fields cut to their
// widths; the count must be at most MISSION_SUMMARY_COMPONENTS).
void MissionCliSummaryEncode(const MissionCliSummary &summary, CArray<u8> *out);
// Decodes `bytes` bytes of any readable version into `summary` (zero-filled
// first). `upgraded` (may be null) is set to 1 when the record was of the
// oldest readable version, whose chapter the upgrade had to guess, else 0.
// False for fewer than 2 bytes, a version without a reader, more than
// MISSION_SUMMARY_COMPONENTS components or too few bytes.
bool MissionCliSummaryDecode(u32 bytes, const void *data, MissionCliSummary *summary, u32 *upgraded);
