// The character screens' summary: the two short forms, a blob that does not
// decode (the look and place reset, the rest kept), the older versions
// marked as converted, the round trip through Pack, and Set's comparison
// rules with the maps that keep no location.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vx/const/const.h"
#include "vx/mission/missionsummary.h"
#include "vx/ui/char/uichsummary.h"

namespace uichsummary_test {

using Bytes = std::vector<u8>;

Bytes Encode(const MissionCliSummary &record) {
    CArray<u8> out;
    MissionCliSummaryEncode(record, &out);
    return Bytes(out.m_data, out.m_data + out.Count());
}

MissionCliSummary Sample() {
    MissionCliSummary r = {};
    r.appearance = 0x00312345;
    r.chapter = 3;
    r.location[0] = 0x04030201;
    r.count = 2;
    r.compositeIds[0] = 11;
    r.colors[0] = 12;
    r.thirds[0] = 13;
    r.compositeIds[1] = 21;
    r.colors[1] = 22;
    r.thirds[1] = 23;
    r.level = 20;
    r.mapId = 44;
    r.tag = 0x1234;
    r.pvp = 1;
    r.secondary = 6;
    r.showAll = 1;
    return r;
}

TEST(UiChSummary, ReadsBlobsAndTheirShortForms) {
    UiChSummary s;
    EXPECT_EQ(s.m_chapter, 1u);
    EXPECT_EQ(s.m_tag, MISSION_SUMMARY_INITIAL_TAG);
    EXPECT_FALSE(s.HasLocation());

    const Bytes blob = Encode(Sample());
    u32 converted = 9;
    ASSERT_TRUE(s.Update((u32)blob.size(), blob.data(), &converted));
    EXPECT_EQ(converted, 0u);
    EXPECT_EQ(s.m_appearance, 0x00312345u);
    EXPECT_EQ(s.GetProfession(), 3u);
    EXPECT_TRUE(s.HasLocation());
    EXPECT_EQ(s.m_location[0], 1);
    EXPECT_EQ(s.m_location[3], 4);
    EXPECT_EQ(s.m_mapId, 44u);
    EXPECT_EQ(s.m_level, 20u);
    u32 id, color, third;
    ASSERT_TRUE(s.GetComposite(1, &id, &color, &third));
    EXPECT_EQ(id, 21u);
    EXPECT_EQ(color, 22u);
    EXPECT_EQ(third, 23u);
    EXPECT_FALSE(s.GetComposite(2, &id, &color, &third));
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(third, 0u);

    // Packing gives the blob back.
    CArray<u8> packed;
    s.Pack(&packed);
    EXPECT_EQ(Bytes(packed.m_data, packed.m_data + packed.Count()), blob);

    // The appearance word alone: the place goes, the rest stays.
    const u8 word[8] = {0x78, 0x56, 0x34, 0x12, 9, 9, 9, 9};
    ASSERT_TRUE(s.Update(8, word, nullptr));
    EXPECT_EQ(s.m_appearance, 0x12345678u);
    EXPECT_FALSE(s.HasLocation());
    EXPECT_EQ(s.m_mapId, 0u);
    EXPECT_EQ(s.m_tag, MISSION_SUMMARY_INITIAL_TAG);
    EXPECT_EQ(s.m_level, 20u);
    // The empty summary.
    const u8 zero = 0;
    ASSERT_TRUE(s.Update(1, &zero, nullptr));
    EXPECT_EQ(s.m_appearance, 0u);

    // A blob that does not decode resets the look and place but keeps the
    // components, PvP and show-all.
    ASSERT_TRUE(s.Update((u32)blob.size(), blob.data(), nullptr));
    const u8 one = 6;
    EXPECT_FALSE(s.Update(1, &one, nullptr));
    EXPECT_EQ(s.m_appearance, 0u);
    EXPECT_EQ(s.m_chapter, 1u);
    EXPECT_EQ(s.m_level, 0u);
    EXPECT_EQ(s.m_secondary, 0u);
    EXPECT_FALSE(s.HasLocation());
    EXPECT_EQ(s.m_components.Count(), 2u);
    EXPECT_EQ(s.m_pvp, 1u);
    EXPECT_EQ(s.m_showAll, 1u);

    // An older version is read and marked as converted.
    Bytes v5 = blob;
    v5[0] = 5;
    v5.resize(37 + 4 * 2);
    for (u32 i = 0; i < 2; ++i)
        for (u32 b = 0; b < 4; ++b)
            v5[37 + 4 * i + b] = blob[37 + 5 * i + b];
    Bytes v3(33 + 8, 0);
    memcpy(v3.data(), blob.data(), 28);
    v3[0] = 3;
    v3[32] = 2;
    memcpy(v3.data() + 33, v5.data() + 37, 8);
    const struct {
        const Bytes *bytes;
        u32 converted;
    } older[] = {{&v5, 0}, {&v3, 1}};
    for (const auto &o : older) {
        UiChSummary t;
        converted = 9;
        ASSERT_TRUE(t.Update((u32)o.bytes->size(), o.bytes->data(), &converted));
        EXPECT_EQ(converted, o.converted);
        EXPECT_EQ(t.m_showAll, 1u);
        ASSERT_TRUE(t.GetComposite(1, &id, &color, &third));
        EXPECT_EQ(third, 0u);
    }
}

TEST(UiChSummary, SetStoresOnlyWhatChanged) {
    const u8 here[16] = {7, 7};
    const u32 ids[2] = {11, 21}, colors[2] = {12, 22}, thirds[2] = {13, 23};
    UiChSummary s;
    ASSERT_EQ(s.Set(0, 1, 10, 0x55, here, 0x100, 2, 2, ids, colors, thirds, 4, 9, 0), 1u);
    EXPECT_EQ(s.m_mapId, 10u);
    EXPECT_EQ(s.m_tag, 0x55u);
    EXPECT_TRUE(s.HasLocation());
    // The same values again, and a call differing only in show-all: nothing.
    EXPECT_EQ(s.Set(0, 1, 10, 0x55, here, 0x100, 2, 2, ids, colors, thirds, 4, 9, 0), 0u);
    EXPECT_EQ(s.Set(0, 1, 10, 0x55, here, 0x100, 2, 2, ids, colors, thirds, 4, 9, 1), 0u);
    EXPECT_EQ(s.m_showAll, 0u);
    // Without the location flag the place is neither compared nor stored.
    const u8 elsewhere[16] = {9};
    EXPECT_EQ(s.Set(0, 0, 99, 0x66, elsewhere, 0x100, 2, 2, ids, colors, thirds, 4, 9, 0), 0u);
    EXPECT_EQ(s.m_mapId, 10u);
    // Only the component colours differ: stored.
    const u32 otherColors[2] = {12, 99};
    EXPECT_EQ(s.Set(0, 0, 0, 0, nullptr, 0x100, 2, 2, ids, otherColors, thirds, 4, 9, 1), 1u);
    EXPECT_EQ(s.m_components[1].color, 99u);
    EXPECT_EQ(s.m_showAll, 1u);
    // A PvP character of chapter 1 is kept as chapter 0.
    EXPECT_EQ(s.Set(1, 0, 0, 0, nullptr, 0x100, 1, 2, ids, otherColors, thirds, 4, 9, 1), 1u);
    EXPECT_EQ(s.m_chapter, 0u);
    EXPECT_EQ(s.Set(1, 0, 0, 0, nullptr, 0x100, 1, 2, ids, otherColors, thirds, 4, 9, 1), 0u);

    // A map without a row keeps the place.
    UiChSummary t;
    EXPECT_EQ(t.Set(0, 1, CONST_MAPS + 3, 0x77, here, 1, 1, 0, nullptr, nullptr, nullptr, 0, 0, 0), 1u);
    EXPECT_EQ(t.m_mapId, CONST_MAPS + 3);
    EXPECT_TRUE(t.HasLocation());
}

} // namespace uichsummary_test
