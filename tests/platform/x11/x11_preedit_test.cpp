// An X input method's on-the-spot pre-edit, as scripted callback sequences,
// reaches a window as the composition messages of the stand-in's input
// method, which the window reads back from it.
#include "platform/x11/x11_preedit.h"

#include "platform/control/ime_control.h"
#include "platform/control/window_control.h"
#include "platform/win32/imm32.h"
#include "platform/win32/kernel.h"
#include "platform/win32/user32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace {

// What the window read at each composition message.
struct Seen {
    UINT message;
    LPARAM flags = 0;
    std::u16string text; // the composition, or the result for GCS_RESULTSTR
    std::vector<uint8_t> attributes;
    std::vector<uint32_t> clauses;
    LONG caret = -1;
};
std::vector<Seen> s_seen;

std::u16string Read(HIMC context, DWORD index) {
    char16_t buffer[64] = {};
    LONG bytes = ImmGetCompositionStringW(context, index, buffer, sizeof buffer);
    return bytes > 0 ? std::u16string(buffer, static_cast<size_t>(bytes) / 2) : std::u16string();
}

LRESULT ComposingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_IME_STARTCOMPOSITION || message == WM_IME_ENDCOMPOSITION) {
        s_seen.push_back(Seen{message});
    } else if (message == WM_IME_COMPOSITION) {
        Seen seen{message, lParam};
        HIMC context = ImmGetContext(window);
        if (lParam & GCS_RESULTSTR) {
            seen.text = Read(context, GCS_RESULTSTR);
        } else {
            seen.text = Read(context, GCS_COMPSTR);
            seen.caret = ImmGetCompositionStringW(context, GCS_CURSORPOS, nullptr, 0);
        }
        if (lParam & GCS_COMPATTR) {
            uint8_t attributes[64];
            LONG n = ImmGetCompositionStringW(context, GCS_COMPATTR, attributes, sizeof attributes);
            seen.attributes.assign(attributes, attributes + (n > 0 ? n : 0));
            uint32_t clauses[16];
            n = ImmGetCompositionStringW(context, GCS_COMPCLAUSE, clauses, sizeof clauses);
            seen.clauses.assign(clauses, clauses + (n > 0 ? n / 4 : 0));
        }
        ImmReleaseContext(window, context);
        s_seen.push_back(seen);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class X11PreeditTest : public testing::Test {
protected:
    void SetUp() override {
        WindowControlReset();
        ImeControlReset();
        static ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = ComposingProc;
            wc.lpszClassName = u"TestX11Preedit";
            return RegisterClassW(&wc);
        }();
        ASSERT_NE(atom, 0);
        m_window = CreateWindowExW(0, u"TestX11Preedit", u"Preedit", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                   nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        s_seen.clear();
    }
    void TearDown() override {
        if (m_window)
            DestroyWindow(m_window);
        ImeControlReset();
        WindowControlReset();
    }

    // Carries out what the callbacks gave, as the window's thread does.
    void Run(std::vector<X11Input> *inputs) {
        for (const X11Input &in : *inputs) {
            EXPECT_EQ(in.window, m_window);
            EXPECT_EQ(in.thread, GetCurrentThreadId());
            X11UserRun(in);
        }
        inputs->clear();
    }

    // A draw of UTF-8 text with one feedback word a character (null text:
    // only a deletion).
    static XIMPreeditDrawCallbackStruct Draw(int caret, int first, int length, XIMText *text) {
        XIMPreeditDrawCallbackStruct draw{};
        draw.caret = caret;
        draw.chg_first = first;
        draw.chg_length = length;
        draw.text = text;
        return draw;
    }
    static XIMText Text(const char *utf8, unsigned short characters, XIMFeedback *feedback) {
        XIMText text{};
        text.length = characters;
        text.feedback = feedback;
        text.encoding_is_wchar = False;
        text.string.multi_byte = const_cast<char *>(utf8);
        return text;
    }

    HWND m_window = nullptr;
};

TEST_F(X11PreeditTest, ADrawnCompositionIsComposedAndCommitted) {
    X11Preedit preedit(m_window, GetCurrentThreadId());
    std::vector<X11Input> out;
    preedit.Start();
    EXPECT_TRUE(out.empty()) << "nothing to show before the first draw";

    // "かな" typed: the input method underlines it, the caret after it.
    XIMFeedback typed[] = {XIMUnderline, XIMUnderline};
    XIMText kana = Text("\xE3\x81\x8B\xE3\x81\xAA", 2, typed);
    XIMPreeditDrawCallbackStruct draw = Draw(2, 0, 0, &kana);
    preedit.Draw(&draw, &out);
    // Converted to "仮名" with the first character the clause being
    // converted, and one character beyond the BMP kept as a surrogate pair.
    XIMFeedback converted[] = {XIMReverse, XIMUnderline, XIMHighlight};
    XIMText kanji = Text("\xE4\xBB\xAE\xE5\x90\x8D\xF0\xA0\x80\x8B", 3, converted);
    draw = Draw(1, 0, 2, &kanji);
    preedit.Draw(&draw, &out);
    // The caret moves to the end, then one back.
    XIMPreeditCaretCallbackStruct caret{0, XIMLineEnd, XIMIsPrimary};
    preedit.Caret(&caret, &out);
    EXPECT_EQ(caret.position, 3) << "the new place goes back to the input method";
    caret = XIMPreeditCaretCallbackStruct{0, XIMBackwardChar, XIMIsPrimary};
    preedit.Caret(&caret, &out);
    EXPECT_EQ(caret.position, 2);
    Run(&out);

    // Committed: the result, then done (which sends nothing more).
    EXPECT_TRUE(preedit.Commit(u"仮名\U0002000B", &out));
    preedit.Done(&out);
    Run(&out);
    // Text committed outside a composition is the caller's to type.
    EXPECT_FALSE(preedit.Commit(u"x", &out));
    EXPECT_TRUE(out.empty());

    const std::u16string shown = u"仮名\U0002000B";
    const struct {
        UINT message;
        std::u16string text;
        LONG caret;
        std::vector<uint8_t> attributes;
        std::vector<uint32_t> clauses;
    } want[] = {
        {WM_IME_STARTCOMPOSITION, u"", -1, {}, {}},
        {WM_IME_COMPOSITION, u"かな", 2, {ATTR_INPUT, ATTR_INPUT}, {0, 2}},
        {WM_IME_COMPOSITION,
         shown,
         1,
         {ATTR_TARGET_CONVERTED, ATTR_INPUT, ATTR_TARGET_NOTCONVERTED, ATTR_TARGET_NOTCONVERTED},
         {0, 1, 2, 4}},
        {WM_IME_COMPOSITION,
         shown,
         4,
         {ATTR_TARGET_CONVERTED, ATTR_INPUT, ATTR_TARGET_NOTCONVERTED, ATTR_TARGET_NOTCONVERTED},
         {0, 1, 2, 4}},
        {WM_IME_COMPOSITION,
         shown,
         2,
         {ATTR_TARGET_CONVERTED, ATTR_INPUT, ATTR_TARGET_NOTCONVERTED, ATTR_TARGET_NOTCONVERTED},
         {0, 1, 2, 4}},
        {WM_IME_COMPOSITION, shown, -1, {}, {}}, // the result
        {WM_IME_ENDCOMPOSITION, u"", -1, {}, {}},
    };
    ASSERT_EQ(s_seen.size(), sizeof want / sizeof want[0]);
    for (size_t i = 0; i < s_seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s_seen[i].message, want[i].message);
        EXPECT_EQ(s_seen[i].text, want[i].text);
        if (s_seen[i].message != WM_IME_COMPOSITION)
            continue;
        if (i == 5) {
            EXPECT_EQ(s_seen[i].flags, static_cast<LPARAM>(GCS_RESULTSTR));
            continue;
        }
        EXPECT_EQ(s_seen[i].flags, static_cast<LPARAM>(GCS_COMPSTR | GCS_CURSORPOS | GCS_COMPATTR | GCS_COMPCLAUSE));
        EXPECT_EQ(s_seen[i].caret, want[i].caret);
        EXPECT_EQ(s_seen[i].attributes, want[i].attributes);
        EXPECT_EQ(s_seen[i].clauses, want[i].clauses);
    }
}

TEST_F(X11PreeditTest, EditsAttributeChangesAndEndsWithoutAResult) {
    X11Preedit preedit(m_window, GetCurrentThreadId());
    std::vector<X11Input> out;
    // An input method that draws without starting first; wide characters,
    // a zero among them (no character at all).
    wchar_t wide[] = {L'a', 0, L'b', L'c'};
    XIMText abc{};
    abc.length = 4;
    abc.encoding_is_wchar = True;
    abc.string.wide_char = wide;
    XIMPreeditDrawCallbackStruct draw = Draw(3, 0, 0, &abc);
    preedit.Draw(&draw, &out);
    // "b" deleted; then only the feedback of "c" changes (no characters).
    draw = Draw(1, 1, 1, nullptr);
    preedit.Draw(&draw, &out);
    XIMFeedback reverse[] = {XIMReverse};
    XIMText feedbackOnly{};
    feedbackOnly.length = 1;
    feedbackOnly.feedback = reverse;
    draw = Draw(1, 1, 0, &feedbackOnly);
    preedit.Draw(&draw, &out);
    // A change past the end is cut to the text.
    XIMText z = Text("z", 1, nullptr);
    draw = Draw(99, 50, 10, &z);
    preedit.Draw(&draw, &out);
    preedit.Done(&out);
    Run(&out);

    std::vector<std::u16string> texts;
    for (const Seen &seen : s_seen) {
        if (seen.message == WM_IME_COMPOSITION)
            texts.push_back(seen.text);
    }
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"abc", u"ac", u"ac", u"acz"}));
    ASSERT_GE(s_seen.size(), 4u);
    EXPECT_EQ(s_seen[1].clauses, (std::vector<uint32_t>{0, 3}));
    EXPECT_EQ(s_seen[3].attributes, (std::vector<uint8_t>{ATTR_INPUT, ATTR_TARGET_CONVERTED}));
    EXPECT_EQ(s_seen[3].clauses, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(s_seen.back().message, static_cast<UINT>(WM_IME_ENDCOMPOSITION));
    EXPECT_EQ(s_seen[s_seen.size() - 2].caret, 3) << "the caret is kept within the text";
}

TEST_F(X11PreeditTest, AFocusChangeCancelsTheComposition) {
    X11Preedit preedit(m_window, GetCurrentThreadId());
    std::vector<X11Input> out;
    preedit.Start();
    XIMText n = Text("n", 1, nullptr);
    XIMPreeditDrawCallbackStruct draw = Draw(1, 0, 0, &n);
    preedit.Draw(&draw, &out);
    ASSERT_TRUE(preedit.Composing());
    preedit.Cancel(&out);
    EXPECT_FALSE(preedit.Composing());
    // What the input method still says of it afterwards changes nothing.
    XIMPreeditDrawCallbackStruct erase = Draw(0, 0, 1, nullptr);
    preedit.Draw(&erase, &out);
    preedit.Done(&out);
    Run(&out);
    std::vector<UINT> messages;
    for (const Seen &seen : s_seen)
        messages.push_back(seen.message);
    EXPECT_EQ(messages, (std::vector<UINT>{WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION}));

    // A start and done with nothing drawn between them sends nothing.
    s_seen.clear();
    preedit.Start();
    preedit.Done(&out);
    Run(&out);
    EXPECT_TRUE(s_seen.empty());
}

} // namespace
