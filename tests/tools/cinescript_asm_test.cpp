// The cinematic script assembler: the bytes of a statement written from
// the stream's layout by hand, its refusals, and the peer's lines beside the
// stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/cinescript/cinescript_asm.h"

namespace cinescript_asm_test {

// The multi-byte fields are little-endian: time 258 is 0x0102 and goes out as 2, 1, 0, 0, and
// distance 500 is 0x01F4 and goes out as F4 01. Negative arguments are two's complement in their
// field's width, so -90 in two bytes is A6 FF while -10 in one byte is F6.
TEST(CineScriptAssembler, StatementsAreWrittenByTheirDefinitions) {
    std::string error;
    // The track and group lines add no bytes themselves; they set what the next timed statement
    // carries in its head.
    const std::vector<uint8_t> bytes =
        CineAsmBytes("header 1\ntrack 2\ngroup 3\n@258 CameraAngle 500 -90 -10 9\nPositionDefine 4 -1 2 3\n", &error);
    ASSERT_TRUE(error.empty()) << error;
    const std::vector<uint8_t> expected = {
        1,                                    // header
        23, 2, 3, 2, 1, 0, 0,                 // number, track, group, time 258 ms
        0xF4, 0x01, 0xA6, 0xFF, 0xF6, 9,      // distance, heading -90, pitch -10, blend flags
        8, 4, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 3, 0, 0, 0, // a position: no track, group or time
    };
    EXPECT_EQ(bytes, expected);
}

TEST(CineScriptAssembler, BadLinesAreRefusedWithTheirLine) {
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"Hold 1\n@5 Nothing 1\n", "line 2: unknown statement Nothing"},
        {"FadeIn 70000\n", "line 1: FadeIn: argument 70000 out of range"},
        {"Hold\n", "line 1: Hold: too few arguments"},
        {"Hold 1 2\n", "line 1: Hold: too many arguments"},
        {"Hold 1\nheader 0\n", "line 2: header comes before the statements"},
        {"cut 5\n", "line 1: cut takes a byte count below the stream's"},
        {"unterminated\n", "line 1: no text to leave unterminated"},
        {"bind 1 0 \"Ada\"\n", "line 1: bind takes a token"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_TRUE(CineAsmBytes(c.text, &error).empty());
        // rfind from position 0 can match only at the start, so this is a prefix test and the
        // message may go on after the quoted part.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
}

TEST(CineScriptAssembler, GroupsRunInOrderOfFirstUseUnlessRunLinesSayOtherwise) {
    CineAsmScript script;
    std::string error;
    // Group 2 comes back after group 1 but adds no third run; its place is fixed by its first use.
    ASSERT_TRUE(CineAsmAssemble("group 2\nHold 1\ngroup 1\nHold 1 ; a comment\ngroup 2\nHold 1\n", &script, &error));
    ASSERT_EQ(script.runs.size(), 2u);
    EXPECT_EQ(script.runs[0].group, 2u);
    EXPECT_EQ(script.runs[1].group, 1u);
    // The same script object is filled again, and the single run expected shows that the earlier
    // two are replaced. The semicolon inside the quotes belongs to the text and starts no comment.
    ASSERT_TRUE(CineAsmAssemble("run 1 500\nbind 3 9 \"A;b\"\ngroup 1\nCaption \"x\" 1\n", &script, &error)) << error;
    ASSERT_EQ(script.runs.size(), 1u);
    EXPECT_EQ(script.runs[0].waitMs, 500u);
    ASSERT_EQ(script.binds.size(), 1u);
    EXPECT_EQ(script.binds[0].name, CineAsmCodedLiteral(u"A;b"));
    EXPECT_EQ(script.binds[0].agent, 9u);
}

} // namespace cinescript_asm_test
