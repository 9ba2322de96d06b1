// Dictionary coder of the compressed data format: literals and matches into
// the last 32 KB of output (plain mode), and in delta mode also matches into
// an older version of the same data, coded per block with the tables of
// cmphuff.
#pragma once

#include "base/compress/cmpio.h"
#include "base/rtl/types.h"

// Decoding runs a fast loop while the input and the output have room for a
// whole symbol, without bounds checks, and a checked loop everywhere else;
// both give the same results. Tests can ask for the checked loop throughout,
// or for the fast loop's copies of processors without byte shuffles.
enum CmpDecodeLoops : u32 {
    CMP_DECODE_FAST_AND_CHECKED,
    CMP_DECODE_CHECKED_ONLY,
    CMP_DECODE_FAST_WITHOUT_SHUFFLES,
};

// Decode the blocks of a plain or delta stream whose method field the reader
// has already taken; they fill exactly `outputBytes` bytes. False on corrupt
// data, with whatever was decoded so far left in the output.
bool CmpDictDecode(u8 *output, u32 outputBytes, CCmpBitReader *reader,
                   CmpDecodeLoops loops = CMP_DECODE_FAST_AND_CHECKED);
bool CmpDictDecodeDelta(u8 *output, u32 outputBytes, CCmpBitReader *reader, const u8 *old,
                        u32 oldBytes, CmpDecodeLoops loops = CMP_DECODE_FAST_AND_CHECKED);

// Encode `sourceBytes` bytes after the method field the writer has already
// written. They stop early once the writer's buffer is full, since the
// result will then be stored raw.
void CmpDictEncode(CCmpBitWriter *writer, const u8 *source, u32 sourceBytes);
void CmpDictEncodeDelta(CCmpBitWriter *writer, const u8 *source, u32 sourceBytes, const u8 *old,
                        u32 oldBytes);
