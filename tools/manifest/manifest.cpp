// The game server's map manifests (see manifest.h).
#include "tools/manifest/manifest.h"

#include <algorithm>

namespace {

// Writes the low `bytes` bytes of the value, lowest first, and drops the rest: 0x12345 in 2 bytes
// gives 45 23. `bytes` must not exceed 4, the width of the value being shifted.
void Put(std::vector<u8> *out, u32 value, u32 bytes) {
    for (u32 i = 0; i < bytes; ++i)
        out->push_back((u8)(value >> (8 * i)));
}

// 412 pieces of one phase's bytes after its 414.
void AddPhase(std::vector<ManifestMessage> *messages, u32 phase, const std::vector<u8> &bytes) {
    messages->push_back({MANIFEST_ENCODE_MSG_PHASE, {phase}, {}});
    // Pieces are cut by size alone, so a step may begin in one and end in the next. 2500 bytes go
    // out as 1024, 1024 and 452.
    for (size_t at = 0; at < bytes.size(); at += MANIFEST_ENCODE_PIECE_BYTES) {
        const size_t n = std::min<size_t>(MANIFEST_ENCODE_PIECE_BYTES, bytes.size() - at);
        ManifestMessage piece;
        piece.id = MANIFEST_ENCODE_MSG_DATA;
        piece.values = {(u32)n};
        piece.data.assign(bytes.begin() + (std::ptrdiff_t)at, bytes.begin() + (std::ptrdiff_t)(at + n));
        messages->push_back(std::move(piece));
    }
}

} // namespace

u32 ManifestStepBytes(u32 gap) {
    if (gap >= 1 && gap <= 254)
        return 1;
    // The longest gap that fits here is 65790, as 65790 - 255 = 65535. A gap of 0 fails both tests
    // and takes 5 bytes.
    if (gap >= 255 && gap - 255 <= 0xFFFF)
        return 3;
    return 5;
}

std::vector<u8> ManifestEncode(const std::vector<u32> &ids) {
    std::vector<u8> out;
    // Only the count is cut to 16 bits; the loop below still writes a step for each further id.
    Put(&out, (u32)ids.size() & 0xFFFF, 2);
    if (ids.empty())
        return out;
    Put(&out, ids[0], 4);
    for (size_t i = 1; i < ids.size(); ++i) {
        // Unsigned, so a falling id wraps: 5 after 10 gives 0xFFFFFFFB, which takes the 5-byte
        // form and leads back to 5 when added modulo 2^32.
        const u32 gap = ids[i] - ids[i - 1];
        switch (ManifestStepBytes(gap)) {
        case 1:
            // The ids 100, 101, 400 encode as 03 00, 64 00 00 00, then 00 for gap 1 and FE 2C 00
            // for gap 299 (299 - 255 = 44).
            Put(&out, gap - 1, 1);
            break;
        case 3:
            Put(&out, 254, 1);
            Put(&out, gap - 255, 2);
            break;
        default:
            Put(&out, 255, 1);
            Put(&out, gap, 4);
            break;
        }
    }
    return out;
}

std::vector<ManifestMessage> ManifestMessages(const std::vector<u32> &files, const std::vector<u32> &items, u32 type,
                                              u32 mission, u32 version) {
    std::vector<ManifestMessage> messages;
    // The files phase is sent even for an empty list, as a 412 holding the two zero bytes of the
    // count.
    AddPhase(&messages, MANIFEST_ENCODE_PHASE_FILES, ManifestEncode(files));
    if (!items.empty())
        AddPhase(&messages, MANIFEST_ENCODE_PHASE_ITEMS, ManifestEncode(items));
    messages.push_back({MANIFEST_ENCODE_MSG_COMPLETE, {type, mission, version}, {}});
    return messages;
}

std::vector<ManifestMessage> ManifestVersionMessages(const std::vector<ManifestVersion> &versions) {
    std::vector<ManifestMessage> messages;
    size_t at = 0;
    // The body runs once before the test, which gives an empty list its one message. 20 versions
    // make messages of 16 and 4.
    do {
        const size_t n = std::min<size_t>(MANIFEST_ENCODE_VERSIONS_MAX, versions.size() - at);
        ManifestMessage check;
        check.id = MANIFEST_ENCODE_MSG_VERSIONS;
        check.values.push_back((u32)n);
        for (size_t i = at; i < at + n; ++i) {
            check.values.push_back(versions[i].mission);
            check.values.push_back(versions[i].version);
        }
        messages.push_back(std::move(check));
        at += n;
    } while (at < versions.size());
    return messages;
}

std::vector<unsigned_ptr> ManifestMessageWords(const ManifestMessage &message) {
    std::vector<unsigned_ptr> words = {message.id};
    words.insert(words.end(), message.values.begin(), message.values.end());
    if (message.id == MANIFEST_ENCODE_MSG_DATA)
        words.push_back((unsigned_ptr)message.data.data());
    return words;
}

std::vector<u8> ManifestMessageWire(const ManifestMessage &message) {
    std::vector<u8> wire;
    // Sized once: no value takes more than four bytes on the wire.
    wire.reserve(2 + 4 * message.values.size() + message.data.size());
    Put(&wire, message.id, 2);
    // Fields are read with at(), so a message with fewer values than its id needs throws instead
    // of reading out of bounds.
    const std::vector<u32> &v = message.values;
    switch (message.id) {
    case MANIFEST_ENCODE_MSG_PHASE:
        Put(&wire, v.at(0), 1);
        break;
    case MANIFEST_ENCODE_MSG_DATA:
        Put(&wire, v.at(0), 2);
        // Copies no more than the data holds, even if the count field says more.
        wire.insert(wire.end(), message.data.begin(),
                    message.data.begin() + (std::ptrdiff_t)std::min<size_t>(v.at(0), message.data.size()));
        break;
    case MANIFEST_ENCODE_MSG_COMPLETE:
        Put(&wire, v.at(0), 1);
        Put(&wire, v.at(1), 2);
        Put(&wire, v.at(2), 4);
        break;
    case MANIFEST_ENCODE_MSG_VERSIONS:
        Put(&wire, v.at(0), 1);
        for (u32 i = 0; i < v.at(0); ++i) {
            // values[0] is the count, so entry 1 sits at values[3] and values[4].
            Put(&wire, v.at(1 + 2 * i), 2);
            Put(&wire, v.at(2 + 2 * i), 4);
        }
        break;
    default:
        break;
    }
    return wire;
}
