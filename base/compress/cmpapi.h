// The system's one compressed data format, used for archive streams and
// downloads. Stored compressed data always comes with the size of the data
// and the size of its compressed form; equal sizes mean the bytes are the
// data itself, stored raw, since a compressed form is always at least 4
// bytes smaller than its data.
#pragma once

#include "base/rtl/types.h"

// Stream methods (the first 4 bits of a compressed form).
enum : u32 {
    CMP_METHOD_PLAIN = 0, // matches copy earlier output
    CMP_METHOD_DELTA = 1, // matches may also copy ranges of an older version of the data
};

// Fills `outputData` with exactly `outputBytes` bytes of data from its
// compressed form. `oldSourceData` is the older version a delta stream was
// made against (null and 0 otherwise). Returns false when the compressed
// form is corrupt, including a compressed size larger than the data's; the
// output then holds whatever was decoded and is to be discarded. The
// buffers must not overlap.
bool CmpDecompress(void *outputData, u32 outputBytes, const void *compressedData,
                   u32 compressedBytes, const void *oldSourceData, u32 oldSourceBytes);

// Compresses `sourceBytes` bytes into `outputData`, which holds sourceBytes
// bytes, and sets *outputBytes. With old data of a similar size (each size at
// least half the other) the stream may copy from it (delta mode). When the
// compressed form would not be at least 4 bytes smaller, the source is copied
// instead and *outputBytes = sourceBytes. `flags` must be 0.
void CmpCompress(void *outputData, u32 *outputBytes, const void *sourceData, u32 sourceBytes,
                 const void *oldSourceData, u32 oldSourceBytes, u32 flags);
