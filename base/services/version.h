// Upgrading a versioned data blob by running a table of per-version
// converters in sequence.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// Converts `bytes` bytes of `data` from version v to v + 1 into `output`
// (which arrives empty); false when it cannot.
typedef bool (*VersionConvertFunc)(u32 bytes, const void *data, void *context,
                                   CArray<u8> *output);

// Runs converters[v] for v = fromVersion .. toVersion - 1, stopping at a null
// entry or a failed step, and leaves the data of the version reached in
// `output`. Returns that version; below toVersion the blob was not upgraded
// fully.
u32 VersionConvertChain(u32 bytes, const void *data, u32 fromVersion, u32 toVersion,
                        const VersionConvertFunc *converters, void *context, CArray<u8> *output);
