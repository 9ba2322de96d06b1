/*
 * Exercises the reading, skipping and writing of tagged chunk records in both forms: sized ones
 * with a tag byte and a 32-bit length, and stripped ones with a bare tag. Reading leaves the
 * cursor at the start of the body, and writing a sized tag yields an offset that the end call
 * needs to fill in the length. The cases fix how far the cursor moves and which outputs change
 * when a read fails.
 */
#include "engine/map/services/mschunk.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/map/mapstage.h"

namespace {

struct ReadCase {
    const char *name;
    u32 stage;
    std::vector<u8> bytes;
    u32 expected;     // tag asked for
    u32 result;       // of MsChunkReadTag
    u32 advance;      // cursor movement
    i64 size;         // size output afterwards, -1 when untouched
};

TEST(MsChunk, ReadTagCases) {
    // A failed read still consumes a complete header: another tag moves the cursor by 5 but leaves
    // the size alone, while a body of 9 bytes announced as 10 also reports the size. Only an
    // incomplete header leaves the cursor in place.
    const ReadCase cases[] = {
        {"sized, empty body", MAP_STAGE_RAW, {7, 0, 0, 0, 0}, 7, 1, 5, 0},
        {"sized, other tag", MAP_STAGE_RAW, {7, 0, 0, 0, 0}, 8, 0, 5, -1},
        {"sized, 4 bytes left", MAP_STAGE_RAW, {7, 0, 0, 0}, 7, 0, 0, -1},
        {"sized, nothing left", MAP_STAGE_BLOAT, {}, 7, 0, 0, -1},
        {"sized, body one short", MAP_STAGE_RAW, {7, 10, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 7, 0, 5, 10},
        {"sized, body fits", MAP_STAGE_BLOAT, {255, 2, 0, 0, 0, 1, 2}, 255, 1, 5, 2},
        {"sized, size past 4 GB of pointer room", MAP_STAGE_BLOAT, {1, 0xFF, 0xFF, 0xFF, 0xFF}, 1, 0, 5,
         0xFFFFFFFF},
        {"stripped, one byte equal", MAP_STAGE_STRIP, {3}, 3, 1, 1, -1},
        {"stripped, one byte other", MAP_STAGE_STRIP, {4}, 3, 0, 1, -1},
        {"stripped, nothing left", MAP_STAGE_STRIP, {}, 3, 0, 0, -1},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        const u8 *begin = c.bytes.data();
        const u8 *end = begin + c.bytes.size();
        const u8 *cursor = begin;
        u32 size = 0xAAAAAAAA;
        // A stripped tag has no size, and asking for one asserts, as the death test shows.
        u32 *sizeOut = c.stage == MAP_STAGE_STRIP ? nullptr : &size;
        EXPECT_EQ(MsChunkReadTag(c.stage, &cursor, end, c.expected, sizeOut), c.result);
        EXPECT_EQ((u32)(cursor - begin), c.advance);
        if (c.stage != MAP_STAGE_STRIP) {
            EXPECT_EQ(size, c.size < 0 ? 0xAAAAAAAAu : (u32)c.size);
        }

        // Any tag: the same headers are read, whatever their tag.
        cursor = begin;
        u32 tag = 0xAAAAAAAA;
        const u32 any = MsChunkReadAnyTag(c.stage, &cursor, end, &tag, sizeOut);
        const bool headerRead = c.advance != 0;
        EXPECT_EQ(tag, headerRead ? (u32)c.bytes[0] : 0xAAAAAAAAu);
        // The header check comes first because subtracting 5 from a shorter buffer would wrap
        // around to a huge unsigned number.
        const bool bodyFits = c.stage == MAP_STAGE_STRIP || (headerRead && size <= c.bytes.size() - 5);
        EXPECT_EQ(any, (u32)(headerRead && bodyFits));
    }
}

TEST(MsChunk, SkipBlockWalksSizedRecordsAndStopsPastTheEnd) {
    // Two records, then one whose size runs 3 bytes past the end.
    const std::vector<u8> bytes = {1, 2, 0, 0, 0, 0xA, 0xB, 2, 0, 0, 0, 0, 3, 5, 0, 0, 0, 1, 2};
    const u8 *cursor = bytes.data();
    const u8 *end = bytes.data() + bytes.size();
    EXPECT_EQ(MsChunkSkipBlock(MAP_STAGE_BLOAT, &cursor, end), 1u);
    EXPECT_EQ(cursor, bytes.data() + 7);
    EXPECT_EQ(MsChunkSkipBlock(MAP_STAGE_RAW, &cursor, end), 1u);
    EXPECT_EQ(cursor, bytes.data() + 12);
    // The third record starts at 12 and claims 5 + 5 bytes, which puts the cursor at 22 of 19.
    // After a result of 0 it must not be read through.
    EXPECT_EQ(MsChunkSkipBlock(MAP_STAGE_BLOAT, &cursor, end), 0u);
    EXPECT_GT(cursor, end);
    // Fewer than 5 bytes: the cursor stays.
    cursor = end - 4;
    EXPECT_EQ(MsChunkSkipBlock(MAP_STAGE_BLOAT, &cursor, end), 0u);
    EXPECT_EQ(cursor, end - 4);
}

TEST(MsChunk, WriteAndEndMakeARecordTheReaderTakesBack) {
    CArray<u8> buffer;
    u32 offset = 0;
    MsChunkWriteTag(MAP_STAGE_BLOAT, 9, 0, &offset, &buffer);
    // The offset is that of the length field, just behind the tag. As an index it stays valid
    // while the body makes the buffer grow.
    EXPECT_EQ(offset, 1u);
    for (u8 i = 0; i < 12; ++i)
        ArrayAdd(buffer, i);
    MsChunkEndTag(MAP_STAGE_BLOAT, offset, &buffer);
    const std::vector<u8> expected = {9, 12, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(std::vector<u8>(buffer.begin(), buffer.end()), expected);

    // A second record after the first: its offset counts from the buffer's start.
    MsChunkWriteTag(MAP_STAGE_RAW, 255, 0, &offset, &buffer);
    // The first record takes 17 bytes, so the second tag is at 17 and its length at 18.
    EXPECT_EQ(offset, 18u);
    MsChunkEndTag(MAP_STAGE_RAW, offset, &buffer);
    const u8 *cursor = buffer.begin();
    u32 size = 0;
    ASSERT_EQ(MsChunkReadTag(MAP_STAGE_BLOAT, &cursor, buffer.end(), 9, &size), 1u);
    EXPECT_EQ(size, 12u);
    cursor += size;
    ASSERT_EQ(MsChunkReadTag(MAP_STAGE_BLOAT, &cursor, buffer.end(), 255, &size), 1u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(cursor, buffer.end());

    // Stripped: the bare tag only, the offset untouched.
    CArray<u8> bare;
    offset = 77;
    MsChunkWriteTag(MAP_STAGE_STRIP, 4, 100, &offset, &bare);
    EXPECT_EQ(bare.Count(), 1u);
    EXPECT_EQ(bare[0], 4);
    EXPECT_EQ(offset, 77u);
}

TEST(MsChunkDeathTest, ProgrammingErrorsAssert) {
    CArray<u8> buffer;
    const u8 byte = 0;
    const u8 *cursor = &byte;
    u32 size;
    // Each statement dies in a child process, so nothing carries over to the next. The pattern has
    // to match the text of the assertion; 256 is the first tag that does not fit a byte.
    EXPECT_DEATH(MsChunkReadTag(MAP_STAGE_BLOAT, &cursor, &byte + 1, 256), "tag < 256");
    EXPECT_DEATH(MsChunkReadTag(MAP_STAGE_STRIP, &cursor, &byte + 1, 0, &size), "bytes == NULL");
    EXPECT_DEATH(MsChunkSkipBlock(MAP_STAGE_STRIP, &cursor, &byte + 1), "stage != MAP_STAGE_STRIP");
    EXPECT_DEATH(MsChunkWriteTag(MAP_STAGE_BLOAT, 300, 0, nullptr, &buffer), "tag < 256");
    EXPECT_DEATH(MsChunkEndTag(MAP_STAGE_STRIP, 0, &buffer), "stage != MAP_STAGE_STRIP");
}

} // namespace
