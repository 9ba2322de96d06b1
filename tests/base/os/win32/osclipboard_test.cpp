// UTF-16 text on the clipboard.
#include "base/os/win32/osclipboard.h"

#include "platform/win32/clipboard.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Reads the clipboard into an empty array, where the stored count includes the terminator, so even
// empty text leaves one element.
std::u16string Get(u32 maxChars) {
    CArray<char16_t> text;
    std::u16string result = OsClipboardGetText(maxChars, &text);
    EXPECT_EQ(text.Count(), result.size() + 1);
    return result;
}

TEST(OsClipboard, TextRoundTripsAndIsCutToMaxChars) {
    OsClipboardSetText(u"caf\u00e9 \U0001F600");
    EXPECT_EQ(Get(100), u"caf\u00e9 \U0001F600");
    // The limit includes the terminator: 4 leaves three characters, which cuts just before the
    // accented letter.
    EXPECT_EQ(Get(4), u"caf");
    EXPECT_EQ(Get(1), u""); // room for the terminator only
    OsClipboardSetText(u"");
    EXPECT_EQ(Get(100), u"");
}

TEST(OsClipboard, ClipboardHeldElsewhereGivesEmptyTextAndSetsNothing) {
    OsClipboardSetText(u"kept");
    ASSERT_TRUE(OpenClipboard(nullptr));
    std::u16string got = u"x";
    // The join comes before CloseClipboard, so both calls on the other thread run while the
    // clipboard is held. Starting from "x" shows that the empty result was really returned.
    std::thread([&] {
        got = Get(100);
        OsClipboardSetText(u"lost");
    }).join();
    CloseClipboard();
    EXPECT_EQ(got, u"");
    EXPECT_EQ(Get(100), u"kept");
}

TEST(OsClipboardDeathTest, NonEmptyArrayAsserts) {
    CArray<char16_t> text;
    ArrayAdd(text, u'x');
    EXPECT_EXIT(OsClipboardGetText(10, &text), testing::ExitedWithCode(1), "!text->Count\\(\\)");
    EXPECT_EXIT(OsClipboardGetText(0, &text), testing::ExitedWithCode(1), "maxChars");
}

} // namespace
