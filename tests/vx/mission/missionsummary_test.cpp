// The character summary record: hand-built records of the older versions
// decode through the upgrade chain, current records survive a round trip
// byte for byte, and short, oversized or unknown records are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vx/mission/missionsummary.h"

namespace missionsummary_test {

using Bytes = std::vector<u8>;

// Stores the low 16 bits of v, low byte first. The buffer must already reach offset + 2, since
// indexing neither grows the vector nor checks the range.
void Put16(Bytes &b, u32 offset, u32 v) {
    b[offset] = (u8)v;
    b[offset + 1] = (u8)(v >> 8);
}
void Put32(Bytes &b, u32 offset, u32 v) {
    for (u32 i = 0; i < 4; ++i)
        b[offset + i] = (u8)(v >> (8 * i));
}

// Reads back what Put32 stores. Each byte is widened to u32 before its shift, so a top byte of
// 0x80 or more doesn't run into the sign bit of an int.
u32 Get32(const Bytes &b, u32 offset) {
    return (u32)b[offset] | (u32)b[offset + 1] << 8 | (u32)b[offset + 2] << 16 | (u32)b[offset + 3] << 24;
}

// One component as the tests give it. The fields are wider than their places in the record: id and
// color are cut to 16 bits and third to 8, and third is written for version 6 alone.
struct Component {
    u32 id, color, third;
};

// A record of any version by hand: the header every version shares, the
// packed word (ignored by version 3), and the components in the version's
// own layout.
Bytes Record(u32 version, u32 appearance, u32 packed, std::vector<Component> components, u32 countByte = ~0u) {
    // Version 3 has no reserved word, so its components start at 33 instead of 37. Version 6
    // spends 5 bytes on a component, the older ones 4. One component thus makes 37 + 5 = 42 bytes
    // in version 6 and 33 + 4 = 37 in version 3.
    const bool old = version == 3;
    const u32 start = old ? 33 : 37;
    const u32 size = version == 6 ? 5 : 4;
    Bytes b(start + size * components.size(), 0);
    Put16(b, 0, version);
    Put16(b, 2, 0x0123);
    Put32(b, 4, 0xA1B2C3D4);
    Put32(b, 8, appearance);
    for (u32 i = 0; i < 16; ++i)
        b[12 + i] = (u8)(0x40 + i);
    Put32(b, 28, packed);
    // ~0u means the true number of components. Another value makes the count disagree with the
    // bytes that follow, as the case counting 200 does.
    b[32] = (u8)(countByte == ~0u ? components.size() : countByte);
    if (!old)
        Put32(b, 33, 0xFFFFFFFF); // reserved, never read
    for (size_t i = 0; i < components.size(); ++i) {
        Put16(b, start + size * (u32)i, components[i].id);
        Put16(b, start + size * (u32)i + 2, components[i].color);
        if (size == 5)
            b[start + size * i + 4] = (u8)components[i].third;
    }
    return b;
}

// Each row pairs a hand-built record with the fields it must decode to; the header checks are the
// same for all versions.
TEST(MissionCliSummary, OlderVersionsDecodeThroughTheUpgradeChain) {
    const std::vector<Component> two = {{0x1111, 0x2222, 0}, {0x3333, 0x4444, 0}};
    struct Case {
        const char *what;
        Bytes bytes;
        u32 chapter, level, pvp, secondary, showAll, upgraded;
    };
    // The packed word holds chapter in bits 0 to 3, level in 4 to 8, pvp in 9, secondary in 10 to
    // 13 and showAll in 14. The version 4 row therefore gives 3, 17, 1 and 5; its bit 14 is clear,
    // yet showAll must come out as 1. For version 3, bits 20 to 23 of the appearance decide: 6
    // gives chapter 1, 7 and 8 give chapter 2. Only the version 3 rows expect the upgraded flag.
    const Case cases[] = {
        // The packed word of the oldest version is not read: the chapter
        // comes from the appearance's campaign bits.
        {"v3 campaign 7", Record(3, 0x00712345, 0xFFFFFFFF, two), 2, 0, 0, 0, 1, 1},
        {"v3 campaign 8", Record(3, 0x00800000, 0, two), 2, 0, 0, 0, 1, 1},
        {"v3 campaign 6", Record(3, 0x00600000, 0, two), 1, 0, 0, 0, 1, 1},
        {"v4", Record(4, 0x00712345, 3 | 17 << 4 | 1 << 9 | 5 << 10, two), 3, 17, 1, 5, 1, 0},
        {"v5 show-all already set", Record(5, 0x00712345, 4 | 1 << 14, two), 4, 0, 0, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MissionCliSummary s;
        // Starts at a value that is neither 0 nor 1, so a decode that left the flag unwritten
        // would fail the check.
        u32 upgraded = 7;
        ASSERT_TRUE(MissionCliSummaryDecode((u32)c.bytes.size(), c.bytes.data(), &s, &upgraded));
        EXPECT_EQ(upgraded, c.upgraded);
        EXPECT_EQ(s.mapId, 0x0123u);
        EXPECT_EQ(s.tag, 0xA1B2C3D4u);
        EXPECT_EQ(s.appearance, Get32(c.bytes, 8));
        // Location bytes 0x40, 0x41, 0x42, 0x43 read low byte first make 0x43424140.
        EXPECT_EQ(s.location[0], 0x43424140u);
        EXPECT_EQ(s.location[3], 0x4F4E4D4Cu);
        EXPECT_EQ(s.chapter, c.chapter);
        EXPECT_EQ(s.level, c.level);
        EXPECT_EQ(s.pvp, c.pvp);
        EXPECT_EQ(s.secondary, c.secondary);
        EXPECT_EQ(s.showAll, c.showAll);
        ASSERT_EQ(s.count, 2u);
        EXPECT_EQ(s.compositeIds[1], 0x3333u);
        EXPECT_EQ(s.colors[1], 0x4444u);
        // Versions before 6 carry no third byte, so the decode has to supply the zeros itself; s
        // was not initialised here.
        EXPECT_EQ(s.thirds[0], 0u);
        EXPECT_EQ(s.thirds[1], 0u);
    }
}

// Covers no components, one, and five, the largest number accepted here.
TEST(MissionCliSummary, CurrentRecordsRoundTripByteForByte) {
    const Bytes records[] = {
        Record(6, 0x00712345, 3 | 31 << 4 | 1 << 9 | 15 << 10 | 1 << 14,
               {{1, 2, 3}, {0xFFFF, 0xFFFF, 0xFF}, {5, 6, 0}, {7, 8, 9}, {10, 11, 12}}),
        Record(6, 0, 0, {}),
        Record(6, 0xFFFFFFFF, 1, {{0x8000, 0x0001, 0x80}}),
    };
    // Taken by value because the reserved bytes are changed before the comparison.
    for (Bytes x : records) {
        SCOPED_TRACE(x.size());
        Put32(x, 33, 0); // the writer leaves the reserved bytes zero
        MissionCliSummary s;
        u32 upgraded = 7;
        ASSERT_TRUE(MissionCliSummaryDecode((u32)x.size(), x.data(), &s, &upgraded));
        EXPECT_EQ(upgraded, 0u);
        CArray<u8> out;
        ArrayAdd(out, (u8)0xEE); // appended after what is there
        MissionCliSummaryEncode(s, &out);
        ASSERT_EQ(out.Count(), x.size() + 1);
        EXPECT_EQ(out[0], 0xEE);
        EXPECT_EQ(Bytes(out.m_data + 1, out.m_data + out.Count()), x);
    }
}

// Oversized fields must lose their high bits rather than spill into a neighbour: chapter 0x13
// keeps 4 bits and becomes 3, where its bit 4 would otherwise land in the level. Level 0x21 keeps
// 5 bits and becomes 1, and showAll 2 keeps one bit and becomes 0.
TEST(MissionCliSummary, EncodingCutsFieldsToTheirWidths) {
    MissionCliSummary s = {};
    s.chapter = 0x13;
    s.level = 0x21;
    s.pvp = 3;
    s.secondary = 0x1F;
    s.showAll = 2;
    s.mapId = 0x10005;
    s.count = 1;
    s.compositeIds[0] = 0x12345;
    s.colors[0] = 0x10006;
    s.thirds[0] = 0x107;
    CArray<u8> out;
    MissionCliSummaryEncode(s, &out);
    // 37 header bytes and one component of 5.
    ASSERT_EQ(out.Count(), 42u);
    MissionCliSummary back;
    // The upgraded flag is optional: null is passed and the decode must still succeed.
    ASSERT_TRUE(MissionCliSummaryDecode(out.Count(), out.m_data, &back, nullptr));
    EXPECT_EQ(back.chapter, 3u);
    EXPECT_EQ(back.level, 1u);
    EXPECT_EQ(back.pvp, 1u);
    EXPECT_EQ(back.secondary, 15u);
    EXPECT_EQ(back.showAll, 0u);
    EXPECT_EQ(back.mapId, 5u);
    EXPECT_EQ(back.compositeIds[0], 0x2345u);
    EXPECT_EQ(back.colors[0], 6u);
    EXPECT_EQ(back.thirds[0], 7u);
}

// Every refusal must also clear the outputs, so a caller never sees half a record.
TEST(MissionCliSummary, RefusesRecordsItCannotRead) {
    // One more than the five that the round trip accepts. These records are as long as their count
    // asks for, so length can't be the reason for refusing them.
    const std::vector<Component> six(6, Component{1, 2, 3});
    const std::vector<Component> one = {{1, 2, 3}};
    Bytes headerShort = Record(6, 0, 0, {});
    headerShort.pop_back();
    Bytes shortV6 = Record(6, 0, 0, one);
    shortV6.pop_back();
    Bytes shortV5 = Record(5, 0, 0, one);
    shortV5.pop_back();
    Bytes shortV3 = Record(3, 0, 0, one);
    shortV3.pop_back();
    // The three unknown versions are otherwise well-formed version 6 records, which leaves the
    // version number as the only ground for refusal.
    Bytes version7 = Record(6, 0, 0, one);
    Put16(version7, 0, 7);
    Bytes version2 = Record(6, 0, 0, one);
    Put16(version2, 0, 2);
    Bytes version0 = Record(6, 0, 0, one);
    Put16(version0, 0, 0);
    const struct {
        const char *what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"one byte", {6}},
        {"version 6 header only, 36 bytes", headerShort},
        {"version 6 one byte short", shortV6},
        {"version 5 one byte short", shortV5},
        {"version 3 one byte short", shortV3},
        {"version 3 without components", Record(3, 0, 0, {})},
        {"version 6 with six", Record(6, 0, 0, six)},
        {"version 5 with six", Record(5, 0, 0, six)},
        {"version 4 with six", Record(4, 0, 0, six)},
        {"version 3 with six", Record(3, 0, 0, six)},
        {"version 6 counting 200", Record(6, 0, 0, one, 200)},
        {"version 7", version7},
        {"version 2", version2},
        {"version 0", version0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MissionCliSummary s;
        // Filled with a non-zero pattern so that the zeros checked below must come from the
        // decode.
        memset(&s, 0x5A, sizeof(s));
        u32 upgraded = 7;
        EXPECT_FALSE(MissionCliSummaryDecode((u32)c.bytes.size(), c.bytes.data(), &s, &upgraded));
        EXPECT_EQ(s.appearance, 0u) << "the record out is zero-filled";
        EXPECT_EQ(s.count, 0u);
        EXPECT_EQ(upgraded, 0u);
    }
}

} // namespace missionsummary_test
