// The install texts and shell execution with UTF-16 text.
#include "base/os/win32/install/instring.h"

#include "base/os/win32/install/inansi.h"
#include "install_fixture.h"

namespace {

using namespace install_test;

// Looks up install texts by index, as narrow and as UTF-16 text, puts them on a dialog and its
// children, and checks what a shell execution demands of its arguments. InitOnce runs before the
// first lookup.
TEST(InStr, TextsByIndexAndOnDialogControls) {
    InitOnce();
    EXPECT_STREQ(InStrGet(INSTR_PRODUCT), "Kestrane");
    EXPECT_STREQ(InStrGet(INSTR_UNINSTALLED), "Uninstall Successful");
    EXPECT_EQ(std::u16string(IInStrGetLocalizedGameName()), u"Kestrane");
    char16_t wide[8];
    EXPECT_EQ(std::u16string(InStrGetWide(INSTR_CANCEL, 8, wide)), u"Cancel");
    // Eight units hold seven characters and the terminator, so "Select installation folder" is cut
    // to "Select " with its blank, while "Cancel" needs seven units and fits.
    EXPECT_EQ(std::u16string(InStrGetWide(INSTR_SELECT_FOLDER, 8, wide)), u"Select ");
    EXPECT_EXIT(InStrGet(INSTR_COUNT), testing::ExitedWithCode(1),
                "index < arrsize\\(s_installStrings\\)");

    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"TestInStrDialog";
    // Static, so that a repeated run in the same process does not register the class a second time
    // and fail.
    static ATOM atom = RegisterClassW(&wc);
    ASSERT_NE(atom, 0);
    HWND dialog = CreateWindowExW(0, u"TestInStrDialog", u"", 0, 0, 0, 100, 100, nullptr, nullptr,
                                  nullptr, nullptr);
    HWND ok = CreateWindowExW(0, u"TestInStrDialog", u"", WS_CHILD, 0, 0, 10, 10, dialog,
                              (HMENU)(uintptr_t)1, nullptr, nullptr);
    HWND label = CreateWindowExW(0, u"TestInStrDialog", u"", WS_CHILD, 0, 0, 10, 10, dialog,
                                 (HMENU)(uintptr_t)101, nullptr, nullptr);
    // Id 0 addresses the dialog itself, whose caption changes. No child has id 555, so that pair
    // must pass without effect.
    const u32 ids[] = {0, 1, 101, 555};
    const u32 texts[] = {INSTR_SELECT_FOLDER, INSTR_OK, INSTR_LOCATION, INSTR_CANCEL};
    InStrSetDialogTexts(dialog, 4, ids, texts);
    char text[64];
    GetWindowTextA(dialog, text, 64);
    EXPECT_STREQ(text, "Select installation folder");
    GetWindowTextA(ok, text, 64);
    EXPECT_STREQ(text, "OK");
    GetWindowTextA(label, text, 64);
    EXPECT_STREQ(text, "&Location");
    DestroyWindow(dialog);
}

TEST(InAnsi, ShellExecuteNeedsAVerbAndUnicodeText) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = IN_SEE_MASK_UNICODE;
    info.lpFile = u"https://www.kestrane.example/";
    EXPECT_EXIT(InAnsiShellExecuteEx(nullptr), testing::ExitedWithCode(1), "cmd");
    EXPECT_EXIT(InAnsiShellExecuteEx(&info), testing::ExitedWithCode(1), "cmd->lpVerb");
    // The verb is now in place, so the next call gets past that check and stops at the cleared
    // Unicode flag.
    info.lpVerb = u"open";
    info.fMask = 0;
    EXPECT_EXIT(InAnsiShellExecuteEx(&info), testing::ExitedWithCode(1),
                "cmd->fMask & SEE_MASK_UNICODE");
    ShellExecRecordOnly(true);
    ShellExecRecordClear();
    info.fMask = IN_SEE_MASK_UNICODE;
    EXPECT_TRUE(InAnsiShellExecuteEx(&info));
    ASSERT_EQ(ShellExecRecordCount(), 1u);
    EXPECT_EQ(ShellExecRecordGet(0), "https://www.kestrane.example/");
    ShellExecRecordOnly(false);
}

} // namespace
