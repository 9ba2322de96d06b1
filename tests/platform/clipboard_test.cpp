// Clipboard and movable global blocks of the stand-in platform layer.
#include "platform/win32/clipboard.h"
#include "platform/win32/kernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

// One case takes a block through its lock count; the other hands a block to the clipboard and
// reads the text back. The second depends on its order: setting data needs the clipboard open, and
// a block that was accepted is freed by the clipboard, not by the test.
TEST(Clipboard, MovableBlocksLockAndFree) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 8u);
    char *p = static_cast<char *>(GlobalLock(block));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(static_cast<void *>(p), block);
    EXPECT_EQ(p[7], 0);
    // A second lock gives the same address and raises the count to two. The first unlock leaves
    // one, hence TRUE; the second reaches zero and returns FALSE, with ERROR_SUCCESS to tell that
    // from a failure.
    EXPECT_EQ(GlobalLock(block), p);
    EXPECT_TRUE(GlobalUnlock(block));
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(Clipboard, DataNeedsOpenClipboardAndIsOneThreadAtATime) {
    // Two characters and the closing zero, two bytes each.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 6);
    memcpy(GlobalLock(block), u"hi", 6);
    GlobalUnlock(block);
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);

    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
    bool otherOpened = true;
    std::thread([&] { otherOpened = OpenClipboard(nullptr) != FALSE; }).join();
    EXPECT_FALSE(otherOpened);
    ASSERT_TRUE(CloseClipboard());

    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const char16_t *>(GlobalLock(data))), u"hi");
    GlobalUnlock(data);
    EmptyClipboard(); // frees the block
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    CloseClipboard();
    EXPECT_FALSE(CloseClipboard());
}

} // namespace
