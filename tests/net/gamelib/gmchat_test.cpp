// Chat text ranges and territory masks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/services/charfunc.h"
#include "net/gamelib/gmchat.h"

namespace {

// Checks which characters chat text may hold in each territory and what replaces the others.
// Validate runs GmChatTextValidate into a guarded buffer and returns the code, the failure flags
// and the text together as a Result. The first test goes through the territories and ranges one
// character at a time; the second covers mixed texts, cut texts and the unrestricted switch.
struct Result {
    u32 code;
    u32 failures;
    std::u16string dst;
};

// The buffer has one character more than the function is told of, and its '?' must survive. The
// 0xDEAD start value shows up if the flags are not set.
Result Validate(const std::u16string &src, u32 territory, u32 maxDst = 64, u32 unrestricted = 0) {
    std::vector<char16_t> dst(maxDst + 1, u'?');
    u32 failures = 0xDEAD;
    u32 code = GmChatTextValidate(dst.data(), src.c_str(), maxDst, territory, unrestricted, &failures);
    EXPECT_EQ(dst[maxDst], u'?') << "written past the destination";
    return {code, failures, std::u16string(dst.data())};
}

TEST(GmChatTest, TerritoryMasksAllowTheirRanges) {
    // One character of each range 0 to 16.
    const char16_t sample[17] = {0x0009, u'a',   0x00E9, 0x0416, 0x20AC, 0x2192, 0x3001, 0x3042, 0x30A2,
                                 0x3105, 0x3131, 0x4E2D, 0xD55C, 0xF900, 0xFF21, 0xFF71, 0xFFE5};
    for (u32 r = 0; r < 17; ++r)
        ASSERT_EQ(CharGetRangeIndex(sample[r]), (int)r);
    // Bit r stands for range r, so 0x1E admits ranges 1 to 4.
    const u32 ranges[8] = {0x1E, 0x17C76, 0x1E, 0x16A76, 0x1E9FE, 0x16856, 0x16856, 0xFFFFFFFF};
    const u32 cjk[8] = {0, 0x03, 0, 0x10, 0x0C, 0xC0, 0xC0, 0xFFFFFFFF};
    for (u32 territory = 0; territory < 9; ++territory) {
        const u32 t = territory < 8 ? territory : 0;
        EXPECT_EQ(GmChatGetRangeMask(territory), ranges[t]);
        EXPECT_EQ(GmChatGetCjkClassMask(territory), cjk[t]);
        // Range 0 is left out because its sample, a tab, fails with 0x2 and not with the
        // territory's 0x8.
        for (u32 r = 1; r < 17; ++r) {
            const Result result = Validate(std::u16string(1, sample[r]), territory);
            // For range 11 the character's CJK class decides, not the range bit.
            const bool allowed = r == 11 ? (CharGetCjkClass(sample[r]) & cjk[t]) != 0 : (ranges[t] >> r) & 1;
            EXPECT_EQ(result.failures, allowed ? 0u : 0x8u) << territory << " range " << r;
            EXPECT_EQ(result.code, allowed ? 0u : 138u);
            EXPECT_EQ(result.dst, allowed ? std::u16string(1, sample[r]) : u"#");
        }
    }
}

// Flag 0x1 means the text was cut, 0x2 a character refused even in territory 7, and 0x8 one the
// territory excludes. The row with 0xB has all three: maxDst 3 leaves room for two characters and
// the zero, so both become '#' and xyz is dropped.
TEST(GmChatTest, CheckedTexts) {
    struct Case {
        const char *what;
        std::u16string src;
        u32 territory;
        u32 maxDst;
        u32 unrestricted;
        u32 failures;
        std::u16string dst;
    } cases[] = {
        {"plain ASCII", u"Hello, world!", 0, 64, 0, 0, u"Hello, world!"},
        {"ideograph in territory 0", u"a中b", 0, 64, 0, 0x8, u"a#b"},
        {"ideograph in territory 7", u"a中b", 7, 64, 0, 0, u"a中b"},
        {"ideograph, unrestricted", u"a中b", 0, 64, 1, 0, u"a中b"},
        {"tab", u"a\tb", 0, 64, 0, 0x2, u"a#b"},
        {"tab, unrestricted", u"a\tb", 7, 64, 1, 0x2, u"a#b"},
        {"character outside every range", u"a\u0300b", 7, 64, 0, 0x2, u"a#b"},
        {"unpaired surrogate", u"a\xD800", 7, 64, 0, 0x2, u"a#"},
        {"Hangul in territory 1", u"한국", 1, 64, 0, 0, u"한국"},
        {"Hangul in territory 4", u"한", 4, 64, 0, 0x8, u"#"},
        {"exactly maxDst characters", u"abcd", 0, 4, 0, 0x1, u"abc"},
        {"one less fits", u"abc", 0, 4, 0, 0, u"abc"},
        {"both flags", u"\x01中xyz", 0, 3, 0, 0xB, u"##"},
        {"empty", u"", 0, 1, 0, 0, u""},
        {"territory beyond 7 counts as 0", u"中", 99, 64, 0, 0x8, u"#"},
    };
    for (const Case &c : cases) {
        const Result result = Validate(c.src, c.territory, c.maxDst, c.unrestricted);
        EXPECT_EQ(result.failures, c.failures) << c.what;
        EXPECT_EQ(result.code, c.failures ? 138u : 0u) << c.what;
        EXPECT_EQ(result.dst, c.dst) << c.what;
    }
}

} // namespace
