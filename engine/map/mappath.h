// The dependency list of a map chunk: the files (prop models, textures,
// sounds) a chunk names, stored beside it as a chunk of its own. In the file
// it is {u32 signature, u8 version 1, names each UTF-16 with a terminating
// 0}; in memory one UTF-16 multi-string: every name with its 0, then one more
// 0. A name has 1 to 259 characters.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

constexpr u32 MAP_PATH_SIGNATURE = 0x29939830;
constexpr u32 MAP_PATH_SIGNATURE_OLD = 0x76981124; // accepted on reading
constexpr u32 MAP_PATH_VERSION = 1;
constexpr u32 MAP_PATH_MAX_CHARS = 259;

// Appends the names of a dependency-list chunk to `names`, each with its 0
// (the caller adds the closing 0); 1 on success. A refused chunk is logged
// and appends nothing.
u32 MapPathRead(u32 bytes, const void *data, CArray<char16_t> *names);

// Appends a dependency-list chunk body for the multi-string `names`.
void MapPathWrite(const char16_t *names, CArray<u8> *buffer);
