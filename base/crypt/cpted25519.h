// Ed25519 signatures (RFC 8032, pure variant without context or prehash).
//
// The self-update checks the signature of a downloaded program image with
// Ed25519Verify; signing exists for the tools and tests that make signed
// images. The secret key is the 32-byte seed of RFC 8032. Verification takes
// only public data and need not run in constant time; signing does not claim
// to either, so it is not meant for a machine an attacker can time.
#pragma once

#include "base/rtl/types.h"

constexpr u32 ED25519_PUBLIC_KEY_BYTES = 32;
constexpr u32 ED25519_SEED_BYTES = 32;
constexpr u32 ED25519_SIGNATURE_BYTES = 64;

// The public key of a seed.
void Ed25519PublicKey(u8 publicKey[ED25519_PUBLIC_KEY_BYTES], const u8 seed[ED25519_SEED_BYTES]);

// Signs `bytes` bytes of `message` with the seed.
void Ed25519Sign(u8 signature[ED25519_SIGNATURE_BYTES], const void *message, u32 bytes,
                 const u8 seed[ED25519_SEED_BYTES]);

// True when the signature is valid for the message under the public key.
// Refuses a public key or R that is not a canonical point encoding and an S
// that is not below the group order (so a signature cannot be altered into
// another valid one).
bool Ed25519Verify(const u8 signature[ED25519_SIGNATURE_BYTES], const void *message, u32 bytes,
                   const u8 publicKey[ED25519_PUBLIC_KEY_BYTES]);
