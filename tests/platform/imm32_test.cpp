// The stand-in input-method manager: contexts and their association with
// windows, the scripted input method's strings and candidate list as the
// system's calls return them, and its presence in the module table.
#include "platform/win32/imm32.h"

#include "platform/control/ime_control.h"
#include "platform/control/window_control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Runs the input-method calls against scripted state and checks the handles, lengths and memory
// layouts they return. The fixture resets the window and input-method controls and creates a
// window, whose context the tests fetch with ImmGetContext. A test then sets the state, by writing
// to ImmScriptState() or through an ImeControl call, and reads it back through the system's calls.
// That state outlives a single test, so it is reset both before and after each one.
class Imm32Test : public testing::Test {
protected:
    void SetUp() override {
        WindowControlReset();
        ImeControlReset();
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "Imm32Test";
        RegisterClassA(&wc);
        m_window = CreateWindowExA(0, "Imm32Test", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                   nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override {
        DestroyWindow(m_window);
        // Undoes whatever a test scripted or switched, such as a layout, so that later tests in
        // the same process start from the defaults.
        ImeControlReset();
    }
    HWND m_window = nullptr;
};

TEST_F(Imm32Test, ContextsFollowTheirAssociation) {
    HIMC defaultContext = ImmGetContext(m_window);
    ASSERT_NE(defaultContext, nullptr);
    HIMC own = ImmCreateContext();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, defaultContext);
    // Each association returns the context it replaces, so the sequence runs default, null, own.
    EXPECT_EQ(ImmAssociateContext(m_window, nullptr), defaultContext);
    EXPECT_EQ(ImmGetContext(m_window), nullptr);
    EXPECT_EQ(ImmAssociateContext(m_window, own), nullptr);
    EXPECT_EQ(ImmGetContext(m_window), own);
    // A destroyed context answers nothing and leaves the window detached.
    EXPECT_TRUE(ImmDestroyContext(own));
    EXPECT_FALSE(ImmDestroyContext(own));
    EXPECT_FALSE(ImmDestroyContext(defaultContext)) << "the default context is the system's";
    // Once its own context is destroyed, the window answers with the default context again, not
    // with null.
    EXPECT_EQ(ImmGetContext(m_window), defaultContext);
    EXPECT_FALSE(ImmGetOpenStatus(own));
    // A dead context gives the general error, which differs from the "no data" code for an unknown
    // index on a live context.
    EXPECT_EQ(ImmGetCompositionStringW(own, GCS_COMPSTR, nullptr, 0), IMM_ERROR_GENERAL);
    EXPECT_EQ(ImmGetContext(nullptr), nullptr);
}

TEST_F(Imm32Test, CompositionStringsAreCutToTheBuffer) {
    HIMC context = ImmGetContext(m_window);
    ImmScript *s = ImmScriptState();
    const char16_t text[] = u"abcde";
    // Ten bytes are five UTF-16 units without the terminator; the length is kept separately, in
    // units.
    memcpy(s->composition, text, 10);
    s->compositionLength = 5;
    s->cursor = 3;
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPSTR, nullptr, 0), 10);
    char16_t buffer[8] = {};
    // Seven bytes hold three whole units, so 6 bytes are written and the odd one is left alone.
    // Lengths here are in bytes, not characters.
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPSTR, buffer, 7), 6);
    EXPECT_EQ(std::u16string(buffer, 3), u"abc");
    EXPECT_EQ(buffer[3], 0) << "nothing past the buffer";
    // The cursor position is the return value itself and needs no buffer.
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_CURSORPOS, nullptr, 0), 3);
    // An empty string that is known gives length 0, not an error.
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_RESULTSTR, nullptr, 0), 0);
    EXPECT_EQ(ImmGetCompositionStringW(context, 0x4000, nullptr, 0), IMM_ERROR_NODATA);
}

TEST_F(Imm32Test, CandidateListLayout) {
    HIMC context = ImmGetContext(m_window);
    EXPECT_EQ(ImmGetCandidateListW(context, 0, nullptr, 0), 0u) << "no list open";
    ImeControlOpenCandidates(m_window, {u"ab", u"c"}, 1, 0, 9);
    DWORD size = ImmGetCandidateListW(context, 0, nullptr, 0);
    // The 24-byte header, two 4-byte offsets, then "ab" and "c" with their terminators, 6 and 4
    // bytes: 42 in all.
    ASSERT_EQ(size, 24u + 8u + 6u + 4u);
    std::string bytes(size, '\0');
    CANDIDATELIST *list = reinterpret_cast<CANDIDATELIST *>(bytes.data());
    // Unlike a composition string, a list is not cut to fit: one byte short gives 0.
    EXPECT_EQ(ImmGetCandidateListW(context, 0, list, size - 1), 0u) << "too small";
    ASSERT_EQ(ImmGetCandidateListW(context, 0, list, size), size);
    EXPECT_EQ(list->dwCount, 2u);
    EXPECT_EQ(list->dwSelection, 1u);
    EXPECT_EQ(list->dwPageSize, 9u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(bytes.data() + list->dwOffset[0])),
              u"ab");
    DWORD second;
    // The second offset follows the header and the first one, at 24 + 4 = 28. Offsets count bytes
    // from the start of the list.
    memcpy(&second, bytes.data() + 28, 4);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(bytes.data() + second)), u"c");
    // Notifications move the selection and the page inside the list only.
    EXPECT_TRUE(ImmNotifyIME(context, NI_SELECTCANDIDATESTR, 0, 0));
    // Page start 7 lies beyond the two entries. The call still returns true, but the page stays at
    // 0.
    EXPECT_TRUE(ImmNotifyIME(context, NI_SETCANDIDATE_PAGESTART, 0, 7));
    ImmGetCandidateListW(context, 0, list, size);
    EXPECT_EQ(list->dwSelection, 0u);
    EXPECT_EQ(list->dwPageStart, 0u);
    // Both notifications are recorded, including the one that changed nothing.
    EXPECT_EQ(ImeControlNotes().size(), 2u);
}

TEST_F(Imm32Test, LoadedAtRunTimeAndMissingWhenTakenOut) {
    HMODULE module = LoadLibraryA("IMM32.DLL");
    ASSERT_NE(module, nullptr);
    auto getContext = reinterpret_cast<ImmGetContextProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "ImmGetContext")));
    ASSERT_NE(getContext, nullptr);
    // The function found by name and the linked one must share the same state, so both return the
    // same context.
    EXPECT_EQ(getContext(m_window), ImmGetContext(m_window));
    for (const char *name : {"ImmGetCompositionStringW", "ImmGetCandidateListW", "ImmNotifyIME",
                             "ImmLockIMCC", "CtfImmHideToolbarWnd", "ImmGetIMEFileNameA"})
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    FreeLibrary(module);
    // While taken out, the module cannot be loaded; putting it back makes the last load work
    // again.
    ImeControlSetInstalled(false);
    EXPECT_EQ(LoadLibraryA("imm32.dll"), nullptr);
    ImeControlSetInstalled(true);
    EXPECT_NE(LoadLibraryA("imm32.dll"), nullptr);
}

TEST_F(Imm32Test, InputMethodFileAndItsReadingEntries) {
    ImeControlSwitchLayout(m_window, IME_LAYOUT_CHS, "imsc.ime", true);
    char name[260];
    HKL chs = reinterpret_cast<HKL>(static_cast<uintptr_t>(IME_LAYOUT_CHS));
    EXPECT_EQ(ImmGetIMEFileNameA(chs, name, sizeof(name)), 8u);
    EXPECT_STREQ(name, "imsc.ime");
    // The buffer size includes the terminator and the result does not: 4 bytes hold "ims" and a
    // zero, giving 3.
    EXPECT_EQ(ImmGetIMEFileNameA(chs, name, 4), 3u);
    EXPECT_STREQ(name, "ims");
    // A layout without an input-method file gives length 0.
    HKL plain = reinterpret_cast<HKL>(static_cast<uintptr_t>(0x04090409));
    EXPECT_EQ(ImmGetIMEFileNameA(plain, name, sizeof(name)), 0u);

    HMODULE ime = LoadLibraryA("imsc.ime");
    ASSERT_NE(ime, nullptr);
    auto getReading = reinterpret_cast<GetReadingStringProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(ime, "GetReadingString")));
    ASSERT_NE(getReading, nullptr);
    ImeControlReading(m_window, u"zhong", 2, true);
    // The starting values differ from the expected 2 and true, so the checks below prove that the
    // call wrote them.
    int error = -1;
    BOOL vertical = FALSE;
    UINT maxChars = 0;
    HIMC context = ImmGetContext(m_window);
    // With no buffer the call returns the full length, 5, counted in characters.
    EXPECT_EQ(getReading(context, 0, nullptr, &error, &vertical, &maxChars), 5u);
    char16_t buffer[3];
    // Three characters fill the buffer and leave no room for a terminator, so the comparison gives
    // the length explicitly.
    EXPECT_EQ(getReading(context, 3, buffer, &error, &vertical, &maxChars), 3u);
    EXPECT_EQ(std::u16string(buffer, 3), u"zho");
    EXPECT_EQ(error, 2);
    EXPECT_TRUE(vertical);
    FreeLibrary(ime);
    // Without reading entries the file is not a module.
    ImeControlSwitchLayout(m_window, IME_LAYOUT_CHS, "imsc.ime", false);
    EXPECT_EQ(LoadLibraryA("imsc.ime"), nullptr);
}

TEST_F(Imm32Test, LanguageBarHidesAndRestores) {
    // The lowest bit tells whether the bar was showing before the call: 1 the first time, 0 once
    // it is hidden.
    EXPECT_EQ(CtfImmHideToolbarWnd() & 1, 1u);
    EXPECT_FALSE(ImeControlToolbarShown());
    EXPECT_EQ(CtfImmHideToolbarWnd() & 1, 0u) << "already hidden";
    // Restoring takes the value that hiding returned: 0 leaves the bar hidden, 1 shows it again.
    CtfImmRestoreToolbarWnd(0);
    EXPECT_FALSE(ImeControlToolbarShown());
    CtfImmRestoreToolbarWnd(1);
    EXPECT_TRUE(ImeControlToolbarShown());
}

} // namespace
