// SHA-1 and SHA-256 primitives behind CryptHash.
//
// The SHA-1 state words live in the caller's 20-byte digest buffer itself,
// stored little-endian: each 4-byte group of the digest is byte-reversed
// against the usual SHA-1 byte order (the empty message's digest begins
// EE A3 39 DA). Every producer and consumer of these digests uses this order.
// SHA-256 digests are in the standard big-endian order.
#pragma once

#include "base/rtl/types.h"

constexpr u32 SHA1_DIGEST_BYTES = 20;
constexpr u32 SHA256_DIGEST_BYTES = 32;
constexpr u32 SHA_BLOCK_BYTES = 64;

struct Sha1Context {
    u32 count[2]; // message length in bits, low word first
    u8 buffer[SHA_BLOCK_BYTES];
};

struct Sha256Context {
    u64 bitCount;
    u32 buffered; // bytes waiting in buffer
    u32 state[8];
    u8 buffer[SHA_BLOCK_BYTES];
};

void Sha1Init(Sha1Context *shsInfo, void *digest);
void Sha1Update(Sha1Context *shsInfo, void *digest, const void *buffer, u32 bytes);
void Sha1Final(Sha1Context *shsInfo, void *digest);

void Sha256Init(Sha256Context *context);
void Sha256Update(Sha256Context *context, const void *buffer, u32 bytes);
void Sha256Final(Sha256Context *context, void *digest);

// Whole blocks go through the processor's SHA instructions when it has them,
// otherwise through portable code; both give the same digests.
bool ShaHasProcessorInstructions();
// Turns the processor's instructions on (where present) or off for every
// later block, returning whether they were in use. For checking one path
// against the other.
bool ShaUseProcessorInstructions(bool use);
