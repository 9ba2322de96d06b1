// CRC-32 of IEEE 802.3: the checksum of archive headers, archive streams and
// downloaded files.
#pragma once

#include "base/rtl/types.h"

// The CRC-32 of `bytes` bytes, continuing from `previous` (0 to start).
// Feeding data in pieces, each call getting the last result, gives the same
// value as one call over all of it.
u32 CrcCompute(u32 previous, const void *data, u32 bytes);

// The two forms CrcCompute chooses between at run time, both giving its
// results: table slicing, and carry-less multiplication folding, which only
// processors with CrcHasFolding() run.
bool CrcHasFolding();
u32 CrcComputeSliced(u32 previous, const void *data, u32 bytes);
u32 CrcComputeFolded(u32 previous, const void *data, u32 bytes);
