// The converter chain over a small record whose versions grow by one byte
// each: version v holds v bytes, the byte k being k + 10 * (the version that
// added it).
#include "base/rtl/recordupgrade.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<u8> Record(u32 version) {
    std::vector<u8> r;
    for (u32 k = 0; k < version; ++k)
        r.push_back((u8)(k + 10 * (k + 1)));
    return r;
}

// Appends the next version's byte; the step from 3 marks the record.
bool Grow(u32 bytes, const u8 *record, CArray<u8> *out, bool *upgraded) {
    ArrayAssign(*out, record, bytes);
    ArrayAdd(*out, (u8)(bytes + 10 * (bytes + 1)));
    if (bytes == 3)
        *upgraded = true;
    return true;
}

bool Refuse(u32, const u8 *, CArray<u8> *, bool *) {
    return false;
}

std::vector<u8> Bytes(const CArray<u8> &a) {
    return std::vector<u8>(a.m_data, a.m_data + a.Count());
}

TEST(RecordUpgradeChain, RunsEachStepUpToTheTarget) {
    const RecordUpgradeProc converters[] = {nullptr, nullptr, nullptr, Grow, Grow, Grow};
    const struct {
        u32 from;
        bool ok, upgraded;
    } cases[] = {
        {3, true, true},   // three steps, the first one marks
        {4, true, false},  // two steps
        {5, true, false},  // one step
        {6, true, false},  // already current: a copy
        {2, false, false}, // no converter from 2
        {0, false, false},
        {7, false, false}, // newer than the target
    };
    for (const auto &c : cases) {
        std::vector<u8> in = Record(c.from);
        CArray<u8> out;
        ArrayAdd(out, (u8)99); // what was there before goes
        bool upgraded = true;
        bool ok = RecordUpgradeChain((u32)in.size(), in.data(), c.from, 6, converters, 6, &upgraded, &out);
        EXPECT_EQ(ok, c.ok) << c.from;
        EXPECT_EQ(upgraded, c.upgraded) << c.from;
        if (c.ok)
            EXPECT_EQ(Bytes(out), Record(6)) << c.from;
        else
            EXPECT_EQ(out.Count(), 0u) << c.from;
    }
}

TEST(RecordUpgradeChain, AFailingStepOrAShortTableFailsTheChain) {
    std::vector<u8> in = Record(3);
    CArray<u8> out;
    const RecordUpgradeProc failing[] = {nullptr, nullptr, nullptr, Grow, Refuse, Grow};
    EXPECT_FALSE(RecordUpgradeChain(3, in.data(), 3, 6, failing, 6, nullptr, &out));
    EXPECT_EQ(out.Count(), 0u);
    // The table ends before version 5: its step is missing.
    const RecordUpgradeProc shortTable[] = {nullptr, nullptr, nullptr, Grow, Grow};
    bool upgraded = true;
    EXPECT_FALSE(RecordUpgradeChain(3, in.data(), 3, 6, shortTable, 5, &upgraded, &out));
    EXPECT_FALSE(upgraded);
    EXPECT_TRUE(RecordUpgradeChain(3, in.data(), 3, 5, shortTable, 5, &upgraded, &out));
    EXPECT_TRUE(upgraded);
    EXPECT_EQ(Bytes(out), Record(5));
}

} // namespace
