// The window-text wrappers of the ANSI layer.
#include "base/os/win32/osansi.h"

#include <gtest/gtest.h>

namespace {

// Sends text through the UTF-16 wrappers and the narrow window calls in both directions, with the
// narrow side holding UTF-8, then checks truncation, a destroyed window and an empty buffer.
TEST(OsAnsiWindowText, RoundTripsWithTheNarrowAndWideCalls) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"TestAnsiText";
    static ATOM atom = RegisterClassW(&wc);
    ASSERT_NE(atom, 0);
    HWND w = CreateWindowExW(0, u"TestAnsiText", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(OsAnsiSetWindowText(w, u"Gr\u00fc\u00dfe"));
    char narrow[16];
    // Five characters give seven bytes, as the two non-ASCII letters take two bytes each in UTF-8.
    EXPECT_EQ(GetWindowTextA(w, narrow, sizeof(narrow)), 7);
    EXPECT_STREQ(narrow, "Gr\xC3\xBC\xC3\x9F" "e");
    ASSERT_TRUE(SetWindowTextA(w, "\xE2\x82\xAC 5"));
    char16_t wide[16];
    EXPECT_EQ(OsAnsiGetWindowText(w, wide, 16), 3);
    EXPECT_EQ(std::u16string(wide), u"\u20ac 5");
    EXPECT_EQ(OsAnsiGetWindowText(w, wide, 2), 1); // cut and terminated
    EXPECT_EQ(std::u16string(wide), u"\u20ac");
    DestroyWindow(w);
    // With the window gone the wrapper still terminates the buffer, replacing the old text.
    EXPECT_EQ(OsAnsiGetWindowText(w, wide, 16), 0);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EXIT(OsAnsiGetWindowText(w, wide, 0), testing::ExitedWithCode(1), "chars");
}

} // namespace
