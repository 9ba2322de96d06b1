// Tagged sub-chunk stream: the flat run of tagged records that map chunks
// with several sections are made of. In the raw and bloated stages a record
// is {u8 tag, u32 body size, body}, so a stream can be walked blindly; in the
// stripped stage it is {u8 tag, body} and only a reader that knows every
// body's layout can walk it. There is no stream header, count or end record;
// a chunk format may reserve a tag as its end marker.
//
// The readers move a cursor through the chunk's bytes, `end` being one past
// its last byte. A 0 result tells the chunk's reader that the chunk is short
// or out of order; nothing is logged here.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// Reads a record header that must carry `tag`. Stripped stage: consumes the
// tag byte (none left: 0, cursor unchanged); `bytes` must be null. Raw or
// bloated: consumes tag and size (fewer than 5 bytes left: 0, cursor
// unchanged), stores the size in `bytes` when given, and answers 1 only when
// the tag matches and the whole body lies before `end`; the body itself is
// left for the caller.
u32 MsChunkReadTag(u32 stage, const u8 **cursor, const u8 *end, u32 tag, u32 *bytes = nullptr);

// As MsChunkReadTag for whatever tag comes next, stored in `tag` once the
// header is read.
u32 MsChunkReadAnyTag(u32 stage, const u8 **cursor, const u8 *end, u32 *tag, u32 *bytes = nullptr);

// Moves the cursor past a whole raw or bloated record; 1 when the cursor
// then lies not beyond `end`. The cursor is moved even when the body runs
// past `end`; the caller stops reading.
u32 MsChunkSkipBlock(u32 stage, const u8 **cursor, const u8 *end);

// Appends a record header. Raw or bloated: the tag and `bytes`, with the
// offset of the size field stored in `sizeOffset` when given, so that a
// writer that does not know the body's size yet writes 0 and patches it with
// MsChunkEndTag. Stripped: the tag byte only.
void MsChunkWriteTag(u32 stage, u32 tag, u32 bytes, u32 *sizeOffset, CArray<u8> *buffer);

// Patches the size field at `sizeOffset` to the number of bytes appended
// after it.
void MsChunkEndTag(u32 stage, u32 sizeOffset, CArray<u8> *buffer);
