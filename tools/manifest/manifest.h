// The game server's map manifests, as the test peer sends them and the
// tests build them (vx/mission/missionmanifest.h is the client's reader):
// the encoding of a list of file ids, and the messages of one manifest and
// of a version check.
//
// Encoding of one phase: u16 count (the ids, at most 65535 counted; the
// end of the bytes ends the list), u32 first id, then one step per further
// id, the shortest that reaches it from the one before: a byte b (0..253)
// for a gap of b + 1, the byte 254 and a u16 d for a gap of d + 255, the
// byte 255 and a u32 d for any other gap (0, or one that wraps round). An
// empty list is the count 0 alone.
//
// Messages (channel 0, game server to client):
//   414 {int8 phase}                  empties and selects a phase buffer
//                                     (1 the files, 0 the composite items)
//   412 {u16 count <= 1024, bytes}    a piece of the selected phase
//   413 {int8 type, int16 mission, int32 version}  completes the manifest
//   421 {u8 count <= 16, {int16 mission, int32 version} x count}  checks
//                                     the client's cached versions
#pragma once

#include "base/rtl/types.h"

#include <vector>

enum : u32 {
    MANIFEST_ENCODE_MSG_DATA = 412,
    MANIFEST_ENCODE_MSG_COMPLETE = 413,
    MANIFEST_ENCODE_MSG_PHASE = 414,
    MANIFEST_ENCODE_MSG_VERSIONS = 421,
};
// The phases: the file ids, and the composite items whose files are wanted.
enum : u32 {
    MANIFEST_ENCODE_PHASE_ITEMS = 0,
    MANIFEST_ENCODE_PHASE_FILES = 1,
};
// The most bytes of one 412, and the most entries of one 421.
constexpr u32 MANIFEST_ENCODE_PIECE_BYTES = 1024;
constexpr u32 MANIFEST_ENCODE_VERSIONS_MAX = 16;

// The bytes of one phase listing `ids` in their order (the shortest step
// per gap; the count is the number of ids cut to 16 bits).
std::vector<u8> ManifestEncode(const std::vector<u32> &ids);
// The bytes one step takes for a gap (1, 3 or 5).
u32 ManifestStepBytes(u32 gap);

// One server message: its id, its integer fields in order (414 {phase};
// 412 {count}; 413 {type, mission, version}; 421 {count, then mission and
// version of each entry}), and 412's bytes.
struct ManifestMessage {
    u32 id = 0;
    std::vector<u32> values;
    std::vector<u8> data;
};

// A whole manifest: 414 {1} and the files' bytes in 412 pieces of at most
// MANIFEST_ENCODE_PIECE_BYTES, then, when `items` holds any, 414 {0} and
// the items' pieces, then 413 {type, mission, version}.
std::vector<ManifestMessage> ManifestMessages(const std::vector<u32> &files, const std::vector<u32> &items, u32 type,
                                              u32 mission, u32 version);

struct ManifestVersion {
    u32 mission;
    u32 version;
};
// The version check: 421 messages of at most MANIFEST_ENCODE_VERSIONS_MAX
// entries each, in order (one message of no entries for an empty list).
std::vector<ManifestMessage> ManifestVersionMessages(const std::vector<ManifestVersion> &versions);

// The words MsgConnSendDwords takes for `message` on a table of the
// definitions above; 412's bytes by pointer, valid while `message` is.
std::vector<unsigned_ptr> ManifestMessageWords(const ManifestMessage &message);
// The message as the wire carries it before enciphering: the u16 id, then
// the fields little-endian at their sizes above.
std::vector<u8> ManifestMessageWire(const ManifestMessage &message);
