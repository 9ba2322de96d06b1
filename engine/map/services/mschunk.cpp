// Tagged sub-chunk stream (see mschunk.h).
#include "engine/map/services/mschunk.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/map/mapstage.h"

namespace {

constexpr u32 SIZED_HEADER_BYTES = 5;

// Reads one header; the tag compared only when `expected` is below 256.
u32 ReadHeader(u32 stage, const u8 **cursor, const u8 *end, u32 expected, u32 *tagOut, u32 *bytes) {
    // The start test comes before the subtraction, since a cursor beyond `end` would give a huge
    // unsigned distance.
    const u8 *at = *cursor;
    if (stage == MAP_STAGE_STRIP) {
        ASSERT(bytes == NULL);
        if (at >= end)
            return 0;
        *cursor = at + 1;
        if (tagOut)
            *tagOut = at[0];
        return expected < 256 ? at[0] == expected : 1;
    }
    if (at >= end || (size_t)(end - at) < SIZED_HEADER_BYTES)
        return 0;
    *cursor = at + SIZED_HEADER_BYTES;
    if (tagOut)
        *tagOut = at[0];
    // The cursor has already passed the header when the tag is compared. A caller that wants to
    // try another tag must put it back itself.
    if (expected < 256 && at[0] != expected)
        return 0;
    u32 size;
    memcpy(&size, at + 1, 4);
    if (bytes)
        *bytes = size;
    // The body must fit in what follows the header: with 12 bytes left, 7 remain, so size 7 passes
    // and 8 fails. `bytes` is written in both cases.
    return size <= (size_t)(end - *cursor);
}

} // namespace

u32 MsChunkReadTag(u32 stage, const u8 **cursor, const u8 *end, u32 tag, u32 *bytes) {
    // From 256 on, ReadHeader would accept any tag.
    ASSERT(tag < 256);
    return ReadHeader(stage, cursor, end, tag, nullptr, bytes);
}

u32 MsChunkReadAnyTag(u32 stage, const u8 **cursor, const u8 *end, u32 *tag, u32 *bytes) {
    ASSERT(tag);
    return ReadHeader(stage, cursor, end, 256, tag, bytes);
}

u32 MsChunkSkipBlock(u32 stage, const u8 **cursor, const u8 *end) {
    ASSERT(stage != MAP_STAGE_STRIP);
    const u8 *at = *cursor;
    if (at >= end || (size_t)(end - at) < SIZED_HEADER_BYTES)
        return 0;
    u32 size;
    memcpy(&size, at + 1, 4);
    // The cursor is moved whatever the size; the comparison is made on the
    // distance so that a size running far past the end does not overflow.
    const size_t left = (size_t)(end - at) - SIZED_HEADER_BYTES;
    *cursor = at + SIZED_HEADER_BYTES + size;
    // After a 0 for an oversized block the cursor may lie beyond `end`; it must not be read
    // through.
    return size <= left;
}

void MsChunkWriteTag(u32 stage, u32 tag, u32 bytes, u32 *sizeOffset, CArray<u8> *buffer) {
    ASSERT(tag < 256);
    ASSERT(buffer);
    if (stage == MAP_STAGE_STRIP) {
        ArrayAdd(*buffer, (u8)tag);
        return;
    }
    // The size follows the tag byte. An offset is handed out because the buffer may move as it
    // grows.
    if (sizeOffset)
        *sizeOffset = buffer->Count() + 1;
    u8 header[SIZED_HEADER_BYTES];
    header[0] = (u8)tag;
    memcpy(header + 1, &bytes, 4);
    ArrayAddRange(*buffer, header, SIZED_HEADER_BYTES);
}

void MsChunkEndTag(u32 stage, u32 sizeOffset, CArray<u8> *buffer) {
    ASSERT(stage != MAP_STAGE_STRIP);
    ASSERT(buffer);
    ASSERT(sizeOffset + 4 <= buffer->Count());
    // Everything after the size field counts as body: with sizeOffset 11 and 35 bytes in the
    // buffer, the size is 35 - 11 - 4 = 20. It must be called right after the body is complete.
    const u32 size = buffer->Count() - sizeOffset - 4;
    memcpy(buffer->m_data + sizeOffset, &size, 4);
}
