// The portal library's loopback protocol: frames, replies, digests.
#include "platform/portal/portal_wire.h"

#include <cstring>

namespace {

// Assembles the value byte by byte, low byte first, so the wire order is the same on any host and
// p needs no alignment.
uint16_t Get16(const uint8_t *p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}

uint32_t Get32(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// n must stay between 1 and 31, since a shift by 32 is undefined; the callers here use 1, 5 and
// 30.
uint32_t Rotl(uint32_t v, int n) {
    return (v << n) | (v >> (32 - n));
}

// Used once per digest: any number of Add calls, then one Finish, which zeroes the whole object,
// starting constants included, so a new digest needs a new Sha1.
struct Sha1 {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    uint8_t block[64];
    uint32_t used = 0;
    uint64_t total = 0;

    void Compress() {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = ((uint32_t)block[4 * i] << 24) | ((uint32_t)block[4 * i + 1] << 16) |
                   ((uint32_t)block[4 * i + 2] << 8) | block[4 * i + 3];
        for (int i = 16; i < 80; ++i)
            w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            uint32_t t = Rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = Rotl(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        // The schedule starts with a copy of the input block, which may hold password text, so it
        // is cleared before the stack frame is left.
        PortalWireWipe(w, sizeof(w));
    }
    void Add(const uint8_t *p, size_t n) {
        total += n;
        while (n) {
            // Takes what fits in the current block. With used at 60 and n at 10, the first pass
            // copies 4 bytes and compresses, and the second leaves 6 in the fresh block.
            size_t take = 64 - used < n ? 64 - used : n;
            memcpy(block + used, p, take);
            used += (uint32_t)take;
            p += take;
            n -= take;
            if (used == 64) {
                Compress();
                used = 0;
            }
        }
    }
    void Finish(uint8_t digest[20]) {
        // Taken before any padding, because Add also counts the padding bytes into total.
        uint64_t bits = total * 8;
        uint8_t pad = 0x80;
        Add(&pad, 1);
        pad = 0;
        // Zeros run up to offset 56. If the 0x80 byte left used at 60, the loop fills that block,
        // Add compresses it and resets used to 0, and 56 more zeros follow. The 8 length bytes
        // then complete the last block and trigger its Compress.
        while (used != 56)
            Add(&pad, 1);
        uint8_t length[8];
        for (int i = 0; i < 8; ++i)
            length[i] = (uint8_t)(bits >> (56 - 8 * i));
        Add(length, 8);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 4; ++j)
                digest[4 * i + j] = (uint8_t)(h[i] >> (24 - 8 * j));
        PortalWireWipe(this, sizeof(*this));
    }
};

// A name as hashed: at most 63 units, A-Z lowered.
uint32_t LowerName(const char16_t *name, char16_t out[63]) {
    uint32_t n = 0;
    // A null name counts as empty. No terminator is written, so callers must rely on the returned
    // count.
    while (name && n < 63 && name[n]) {
        char16_t c = name[n];
        out[n++] = (c >= u'A' && c <= u'Z') ? (char16_t)(c + 32) : c;
    }
    return n;
}

} // namespace

// Returns the bytes consumed, 0 when more data is needed, or -1 for an oversized length. The
// payload points into data, so the frame is usable only while that buffer stays unchanged.
int32_t PortalWireRead(const uint8_t *data, size_t bytes, PortalWireFrame *frame) {
    if (bytes < PORTAL_WIRE_HEADER)
        return 0;
    uint16_t length = Get16(data + 2);
    // Checked before the wait for the payload, so an oversized frame is refused as soon as its
    // header is in.
    if (length > PORTAL_WIRE_MAX_PAYLOAD)
        return -1;
    if (bytes < PORTAL_WIRE_HEADER + (size_t)length)
        return 0;
    frame->type = Get16(data);
    frame->bytes = length;
    frame->payload = data + PORTAL_WIRE_HEADER;
    return (int32_t)(PORTAL_WIRE_HEADER + length);
}

// out needs room for the header plus bytes. PortalWireRead refuses a payload above
// PORTAL_WIRE_MAX_PAYLOAD.
uint32_t PortalWireWrite(uint8_t *out, uint16_t type, const void *payload, uint16_t bytes) {
    out[0] = (uint8_t)type;
    out[1] = (uint8_t)(type >> 8);
    out[2] = (uint8_t)bytes;
    out[3] = (uint8_t)(bytes >> 8);
    if (bytes)
        memcpy(out + PORTAL_WIRE_HEADER, payload, bytes);
    return PORTAL_WIRE_HEADER + bytes;
}

bool PortalWireParseChallenge(const PortalWireFrame &frame, uint8_t challenge[16]) {
    if (frame.type != PORTAL_WIRE_CHALLENGE || frame.bytes != PORTAL_WIRE_CHALLENGE_BYTES)
        return false;
    memcpy(challenge, frame.payload, 16);
    return true;
}

bool PortalWireParseStatus(const PortalWireFrame &frame, PortalWireStatus *out) {
    if (frame.type != PORTAL_WIRE_STATUS || frame.bytes != PORTAL_WIRE_STATUS_BYTES)
        return false;
    // Layout: status at 0, three details at 2, 4 and 6, secondKind at 8, userId at 12 to 27.
    out->status = Get16(frame.payload);
    for (int i = 0; i < 3; ++i)
        out->detail[i] = Get16(frame.payload + 2 + 2 * i);
    out->secondKind = Get32(frame.payload + 8);
    memcpy(out->userId, frame.payload + 12, 16);
    return true;
}

bool PortalWireParseAccounts(const PortalWireFrame &frame, PortalWireAccounts *out) {
    if (frame.type != PORTAL_WIRE_ACCOUNTS || frame.bytes < 4)
        return false;
    uint32_t count = Get16(frame.payload + 2);
    // The size must match the count exactly, so the loop below stays inside the payload; out is
    // untouched on failure.
    if (count > 8 || frame.bytes != 4 + count * PORTAL_WIRE_NAME_BYTES)
        return false;
    out->status = Get16(frame.payload);
    out->count = count;
    memset(out->names, 0, sizeof(out->names));
    for (uint32_t i = 0; i < count; ++i)
        PortalWireTextIn(out->names[i], frame.payload + 4 + i * PORTAL_WIRE_NAME_BYTES, 64);
    return true;
}

bool PortalWireParseToken(const PortalWireFrame &frame, PortalWireToken *out) {
    if (frame.type != PORTAL_WIRE_TOKEN_REPLY || frame.bytes != PORTAL_WIRE_TOKEN_REPLY_BYTES)
        return false;
    out->status = Get16(frame.payload);
    for (int i = 0; i < 3; ++i)
        out->detail[i] = Get16(frame.payload + 2 + 2 * i);
    memcpy(out->token, frame.payload + 8, 16);
    return true;
}

// The buffers are hashed as one continuous stream in array order, with no separators or lengths
// between them.
void PortalWireSha1(uint8_t digest[20], uint32_t count, const void *const *buffers, const size_t *bytes) {
    Sha1 sha;
    for (uint32_t i = 0; i < count; ++i)
        sha.Add((const uint8_t *)buffers[i], bytes[i]);
    sha.Finish(digest);
}

// Names differing only in A-Z case, such as "Bob" and "BOB", give the same key.
void PortalWireAccountKey(const char16_t *userName, uint8_t key[20]) {
    char16_t name[63];
    uint32_t n = LowerName(userName, name);
    const void *buffers[] = {name};
    const size_t bytes[] = {n * sizeof(char16_t)};
    PortalWireSha1(key, 1, buffers, bytes);
    PortalWireWipe(name, sizeof(name));
}

void PortalWireVerifier(const char16_t *userName, const char16_t *password, uint8_t verifier[20]) {
    char16_t name[63];
    uint32_t n = LowerName(userName, name);
    uint32_t p = 0;
    // The password is hashed in place with its case kept, at most 100 units and no terminator,
    // followed by the lowered name. Null hashes like an empty password.
    while (password && p < 100 && password[p])
        ++p;
    const void *buffers[] = {password ? password : u"", name};
    const size_t bytes[] = {p * sizeof(char16_t), n * sizeof(char16_t)};
    PortalWireSha1(verifier, 2, buffers, bytes);
    PortalWireWipe(name, sizeof(name));
}

void PortalWireProof(const uint8_t challenge[16], const uint8_t nonce[16], const uint8_t verifier[20],
                     uint8_t proof[20]) {
    // The order is part of the result: both sides must hash these 52 bytes in this sequence to get
    // the same proof.
    const void *buffers[] = {challenge, nonce, verifier};
    const size_t bytes[] = {16, 16, 20};
    PortalWireSha1(proof, 3, buffers, bytes);
}

// Stops at a zero unit or after units - 1, so dest always ends in a terminator; with 64 units at
// most 63 are copied.
void PortalWireTextIn(char16_t *dest, const uint8_t *field, uint32_t units) {
    uint32_t i = 0;
    for (; i + 1 < units; ++i) {
        char16_t c = Get16(field + 2 * i);
        if (!c)
            break;
        dest[i] = c;
    }
    dest[i] = 0;
}

void PortalWireTextOut(uint8_t *field, const char16_t *text, uint32_t units) {
    // Clearing first supplies the terminator and keeps stale bytes out of the unused tail. A null
    // text leaves the field all zero.
    memset(field, 0, units * 2);
    for (uint32_t i = 0; text && i + 1 < units && text[i]; ++i) {
        field[2 * i] = (uint8_t)text[i];
        field[2 * i + 1] = (uint8_t)(text[i] >> 8);
    }
}

void PortalWireWipe(void *data, size_t bytes) {
    // Writing through volatile keeps the compiler from dropping stores to memory that is not read
    // again.
    volatile uint8_t *p = (volatile uint8_t *)data;
    while (bytes--)
        *p++ = 0;
}
