// STAND-IN, replaced when the network client's account layer is merged: the
// two calls of that layer the preferences make, GcSetAuthData (store the
// account data with the account) and GcGetHomeRegion. Nothing is sent; each
// upload is recorded with the messages the account layer sends for it (one
// start message with the total, then chunks of at most
// PREFNET_STANDIN_CHUNK_BYTES, one empty chunk for an empty block), so that
// tests can check what the preferences hand over.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

constexpr u32 PREFNET_STANDIN_DATA_MAX_BYTES = 2048;
constexpr u32 PREFNET_STANDIN_CHUNK_BYTES = 512;

// 1 when the block is stored (or equals the stored one); 0 before any block
// came with a log-in, sending nothing.
u32 GcSetAuthData(u32 bytes, const void *data);
// The account's home region; -1 until a test sets one.
i32 GcGetHomeRegion();

// --- Tests only ----------------------------------------------------------------
// As the log-in's account data reply: `data` becomes the stored block.
void PrefNetStandinReceive(u32 bytes, const void *data);
void PrefNetStandinSetHomeRegion(i32 region);
// Uploads since the reset; the last upload's block and chunk sizes.
u32 PrefNetStandinUploadCount();
void PrefNetStandinGetLastUpload(CArray<u8> *block, CArray<u32> *chunkBytes);
// The stored block (empty when none).
void PrefNetStandinGetStored(CArray<u8> *block);
// No block received, nothing uploaded, home region -1.
void PrefNetStandinReset();
