// Shared pieces of the message-layer tests: a captured write procedure, an
// independent RC4, and a server half of the key exchange built from the
// runtime library's big numbers and the test set's private value.
#pragma once

#include "base/crypt/cptapi.h"
#include "base/services/bignum.h"
#include "net/msg/msgconn.h"
#include "net/msg/msgdhtest.h"
#include "tools/vxpeer/peerdhsecret.h"

#include <cstring>
#include <string>
#include <vector>

namespace msgtest {

using Bytes = std::vector<u8>;

// Every write of a connection, in order.
struct Capture {
    std::vector<Bytes> writes;
    Bytes All() const {
        Bytes all;
        for (const Bytes &w : writes)
            all.insert(all.end(), w.begin(), w.end());
        return all;
    }
};

inline void CaptureWrite(void *param, const void *data, u32 bytes) {
    const u8 *p = static_cast<const u8 *>(data);
    static_cast<Capture *>(param)->writes.emplace_back(p, p + bytes);
}

// Plain RC4 written from its published description, kept apart from the
// runtime library's so that the two check each other.
struct Rc4 {
    u8 s[256];
    u8 i = 0, j = 0;
    explicit Rc4(const u8 *key, u32 bytes) {
        for (u32 k = 0; k < 256; ++k)
            s[k] = (u8)k;
        u8 jj = 0;
        for (u32 k = 0; k < 256; ++k) {
            jj = (u8)(jj + s[k] + key[k % bytes]);
            std::swap(s[k], s[jj]);
        }
    }
    void Apply(u8 *data, size_t bytes) {
        for (size_t n = 0; n < bytes; ++n) {
            i = (u8)(i + 1);
            j = (u8)(j + s[i]);
            std::swap(s[i], s[j]);
            data[n] ^= s[(u8)(s[i] + s[j])];
        }
    }
};

// The RC4 key of a 20-byte session key: five rounds of the hash's first kind
// from its initial values, their result added to the key words (the mix
// both ends share).
inline void MixKey(const u8 key[20], u8 out[20]) {
    u32 w[5];
    memcpy(w, key, 20);
    auto rol = [](u32 v, u32 b) { return (v << b) | (v >> (32 - b)); };
    u32 h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (u32 t = 0; t < 5; ++t) {
        u32 temp = rol(a, 5) + ((b & c) | (~b & d)) + e + 0x5A827999 + w[t];
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = temp;
    }
    u32 outWords[5] = {w[0] + a, w[1] + b, w[2] + c, w[3] + d, w[4] + e};
    memcpy(out, outWords, 20);
}

// The server's half of the exchange for the client record `record`: the
// 20-byte shared secret the client derived.
inline void ServerSecret(const Bytes &record, u8 secret[20]) {
    CBignum a((u32)record.size() - 2, record.data() + 2), s(64, PEER_DH_TEST_SECRET), p(64, MSG_DH_TEST_PRIME), k;
    k.ModExp(a, s, p);
    memset(secret, 0, 20);
    u32 bytes = 0;
    const void *data = k.GetData(&bytes);
    memcpy(secret, data, bytes < 20 ? bytes : 20);
}

} // namespace msgtest
