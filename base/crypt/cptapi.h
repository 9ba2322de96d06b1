// The system's hashing, stream cipher and secret random bytes behind one small
// interface: SHA-1 and SHA-256 digests of a list of buffers, RC4 keys reached
// through HCryptKey handles, and the derivation of a 20-byte RC4 key from a
// short byte string.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/types.h"

enum : u32 {
    CRYPT_ALG_SHA1 = 0,   // 20-byte digest, state words little-endian (see cptsha.h)
    CRYPT_ALG_SHA256 = 1, // 32-byte standard digest
    CRYPT_ALG_RC4 = 2,    // keys
};

constexpr u32 CRYPT_KEY_ACCESS = HandleMakeKey("cryp");
constexpr u32 CRYPT_DERIVED_KEY_BYTES = 20;

HANDLE_DECLARE(HCryptKey);

// Hashes the concatenation of `count` buffers (buffer i holds lengths[i]
// bytes) into `digest` (20 bytes for SHA-1, 32 for SHA-256).
void CryptHash(u32 algorithm, void *digest, u32 count, const u32 lengths[], const void *const buffers[]);
void CryptHashBuffer(u32 algorithm, void *digest, u32 length, const void *buffer);

// An RC4 key over `bytes` bytes of `key`; released with HandleRelease.
HCryptKey CryptKeyCreate(u32 algorithm, u32 bytes, const void *key);

// XORs `bytes` bytes of `input` with the key's keystream into `output`, whose
// count becomes exactly `bytes`. Encryption and decryption are the same
// operation. `input` may lie in `output`'s own storage.
void CryptProcess(HCryptKey key, CArray<u8> *output, u32 bytes, const void *input);

// Sets `output` to the 20-byte RC4 key derived from `bytes` bytes of `data`.
// `reserved` is ignored.
void CryptDeriveKey(u32 algorithm, u32 reserved, u32 bytes, const void *data, CArray<u8> *output);

// Fills `buffer` with bytes from the operating system's cryptographically
// secure generator, for secrets such as key-exchange exponents. False when
// the generator failed; the buffer's contents are then not to be used.
[[nodiscard]] bool CryptRandomBytes(void *buffer, u32 bytes);
