// Modal dialogs of the window-system stand-in.
#include "platform/control/window_control.h"
#include "platform/win32/user32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds an extended dialog template in memory.
class TemplateBuilder {
public:
    // Writes the header of an extended template, whose first two words, 1 and 0xFFFF, tell it from
    // the plain form. DS_SETFONT is added to every style because the font fields at the end are
    // always written, and a reader looks for them by that flag.
    TemplateBuilder(DWORD style, short cx, short cy, const char16_t *title) {
        Word(1);
        Word(0xFFFF);
        Dword(0); // help id
        Dword(0); // extended style
        Dword(style | DS_SETFONT);
        // An offset and not a pointer, since the vector moves as it grows. Item raises the low
        // byte found here, which suffices for up to 255 controls.
        m_countAt = m_bytes.size();
        Word(0);
        Word(0);
        Word(0);
        Word(static_cast<WORD>(cx));
        Word(static_cast<WORD>(cy));
        Word(0); // no menu
        Word(0); // default class
        Sz(title);
        Word(8);
        Word(400);
        Word(0);
        Sz(u"MS Shell Dlg");
    }
    void Item(DWORD id, WORD classOrdinal, const char16_t *className, DWORD style, short x, short y,
              short cx, short cy, const char16_t *text) {
        // Each item must start on a 4-byte boundary. The header titled "Notes" takes 74 bytes, so
        // two bytes of padding put the first item at 76.
        while (m_bytes.size() % 4)
            m_bytes.push_back(0);
        Dword(0);
        Dword(0);
        Dword(style | WS_CHILD | WS_VISIBLE);
        Word(static_cast<WORD>(x));
        Word(static_cast<WORD>(y));
        Word(static_cast<WORD>(cx));
        Word(static_cast<WORD>(cy));
        Dword(id);
        // A predefined class is written as 0xFFFF and its ordinal, another as its name. className
        // is not read when an ordinal is given, so it may be null.
        if (classOrdinal) {
            Word(0xFFFF);
            Word(classOrdinal);
        } else {
            Sz(className);
        }
        Sz(text);
        // No creation data follows the item.
        Word(0);
        ++m_bytes[m_countAt];
    }
    // Copies the bytes into 32-bit words to align them, rounding up: 74 bytes take 19 words. The
    // pointer holds until the next Get or the end of the builder.
    const DLGTEMPLATE *Get() {
        m_words.assign((m_bytes.size() + 3) / 4, 0);
        memcpy(m_words.data(), m_bytes.data(), m_bytes.size());
        return reinterpret_cast<const DLGTEMPLATE *>(m_words.data());
    }

private:
    void Word(WORD w) {
        m_bytes.push_back(static_cast<uint8_t>(w));
        m_bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    void Dword(DWORD d) {
        Word(static_cast<WORD>(d));
        Word(static_cast<WORD>(d >> 16));
    }
    void Sz(const char16_t *s) {
        for (; *s; ++s)
            Word(*s);
        Word(0);
    }
    std::vector<uint8_t> m_bytes;
    std::vector<uint32_t> m_words; // aligned copy
    size_t m_countAt;
};

struct Outcome {
    std::u16string notes;
    // 99 is no button state, so a value never written by the OK branch is noticed.
    UINT checked = 99;
    bool initialised = false;
};

// The test passes the address of its Outcome as lParam. WM_INITDIALOG keeps it in DWLP_USER, from
// where WM_COMMAND fetches it, so the Outcome must outlive the modal call.
INT_PTR NotesProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        reinterpret_cast<Outcome *>(lParam)->initialised = true;
        SendDlgItemMessageA(dialog, 1004, EM_LIMITTEXT, 5, 0);
        CheckDlgButton(dialog, 1005, BST_CHECKED);
        // TRUE leaves the initial focus to the dialog, which gives it to the first tab stop.
        return TRUE;
    }
    if (message == WM_COMMAND) {
        Outcome *outcome = reinterpret_cast<Outcome *>(GetWindowLongPtrW(dialog, DWLP_USER));
        switch (LOWORD(wParam)) {
        case IDOK: {
            char16_t text[32];
            GetDlgItemTextW(dialog, 1004, text, 32);
            // The controls are read before EndDialog, while they are certain to exist.
            outcome->notes = text;
            outcome->checked = IsDlgButtonChecked(dialog, 1005);
            EndDialog(dialog, 7);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        }
    }
    return FALSE;
}

// The order of the items is the tab order, so the edit comes first to get the focus. Cancel names
// its class by text where the others use ordinals, which covers both forms.
TemplateBuilder NotesTemplate() {
    TemplateBuilder t(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_CENTER, 200, 100,
                      u"Notes");
    t.Item(1004, DLG_CLASS_EDIT, nullptr, WS_TABSTOP | WS_BORDER, 10, 10, 100, 14, u"");
    t.Item(1005, DLG_CLASS_BUTTON, nullptr, WS_TABSTOP | BS_AUTOCHECKBOX, 10, 30, 100, 10, u"Mail");
    t.Item(IDOK, DLG_CLASS_BUTTON, nullptr, WS_TABSTOP | BS_DEFPUSHBUTTON, 10, 50, 50, 14, u"OK");
    t.Item(IDCANCEL, 0, u"button", WS_TABSTOP, 70, 50, 50, 14, u"Cancel");
    return t;
}

// Cleared on both sides, because a script left by one test would answer the dialogs of the next.
class DialogTest : public testing::Test {
protected:
    void SetUp() override { WindowControlReset(); }
    void TearDown() override { WindowControlReset(); }
};

TEST_F(DialogTest, ScriptFillsInAndClicksOk) {
    TemplateBuilder t = NotesTemplate();
    // The script plays the user while the modal call below is still running. Its click on OK ends
    // the dialog with 7, which that call then returns.
    WindowControlSetDialogScript(
        [](HWND dialog, void *) {
            char16_t caption[16];
            GetWindowTextW(dialog, caption, 16);
            EXPECT_EQ(std::u16string(caption), u"Notes");
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 1004)); // the first tab stop
            SetDlgItemTextA(dialog, 1004, "longer than five");
            WindowControlClick(GetDlgItem(dialog, 1005)); // unchecks it
            WindowControlClick(GetDlgItem(dialog, IDOK));
        },
        nullptr);
    Outcome outcome;
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.Get(), nullptr, NotesProc,
                                      reinterpret_cast<LPARAM>(&outcome)),
              7);
    EXPECT_TRUE(outcome.initialised);
    EXPECT_EQ(outcome.notes, u"longe"); // the edit's limit
    EXPECT_EQ(outcome.checked, BST_UNCHECKED);
}

TEST_F(DialogTest, WithoutScriptTheUserCancelsAndTheOwnerComesBack) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"TestDialogOwner";
    // Static, because the class stays registered and a second registration in the same process
    // would fail.
    static ATOM atom = RegisterClassW(&wc);
    ASSERT_NE(atom, 0);
    HWND owner = CreateWindowExW(0, u"TestDialogOwner", u"", WS_CAPTION | WS_VISIBLE, 0, 0, 50, 50,
                                 nullptr, nullptr, nullptr, nullptr);
    TemplateBuilder t = NotesTemplate();
    UserDialogResourceAdd(102, t.Get());
    Outcome outcome;
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(102), owner, NotesProc,
                              reinterpret_cast<LPARAM>(&outcome)),
              0);
    // A modal dialog disables its owner while it runs, so the owner must be enabled and active
    // again afterwards.
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(GetActiveWindow(), owner);
    // Failure is -1 because 0 is what cancelling returns. The lookup fails before NotesProc runs,
    // which would otherwise write through the zero lParam.
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(103), owner, NotesProc, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    DestroyWindow(owner);
}

TEST_F(DialogTest, UnknownControlClassFailsTheDialog) {
    TemplateBuilder t(WS_POPUP, 100, 100, u"Tree");
    t.Item(104, 0, u"NoSuchControl32", 0, 0, 0, 10, 10, u"");
    // The dialog must fail before WM_INITDIALOG, since NotesProc would use the zero lParam as a
    // pointer.
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.Get(), nullptr, NotesProc, 0), -1);
}

// The font cell is 6 by 10 pixels. A width of 100 units becomes 100 * 6 / 4 = 150 pixels and a
// height of 80 becomes 80 * 10 / 8 = 100, both measured on the client area.
TEST_F(DialogTest, DialogUnitsFollowTheFontCell) {
    TemplateBuilder t(WS_POPUP, 100, 80, u"Units");
    WindowControlSetDialogScript(
        [](HWND dialog, void *) {
            RECT client;
            GetClientRect(dialog, &client);
            EXPECT_EQ(client.right, 150); // 4 units to 6 pixels
            EXPECT_EQ(client.bottom, 100); // 8 units to 10 pixels
            EndDialog(dialog, 3);
        },
        nullptr);
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.Get(), nullptr,
                                      [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0),
              3);
}

} // namespace
