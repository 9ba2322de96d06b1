// SHA-512 (FIPS 180-4), the digest under Ed25519 signatures. Digests are in
// the standard big-endian byte order.
#pragma once

#include "base/rtl/types.h"

constexpr u32 SHA512_DIGEST_BYTES = 64;
constexpr u32 SHA512_BLOCK_BYTES = 128;

struct Sha512Context {
    u64 bitCount; // message length in bits (messages below 2^61 bytes)
    u32 buffered; // bytes waiting in buffer
    u64 state[8];
    u8 buffer[SHA512_BLOCK_BYTES];
};

void Sha512Init(Sha512Context *context);
void Sha512Update(Sha512Context *context, const void *buffer, u32 bytes);
// Writes the 64-byte digest and wipes the context.
void Sha512Final(Sha512Context *context, void *digest);
// The digest of one buffer.
void Sha512(void *digest, const void *buffer, u32 bytes);
