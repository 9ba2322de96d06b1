// The edit box's input-method support: its arithmetic, then whole sessions
// in which the scripted input method drives a focused box through the game
// window, the input queue, the event context and the frame system, and the
// box's operations reach the input method as the device would carry them out.
#include "engine/controls/ctleditime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/os/win32/ime/imeinput.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlimewnd.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/event/event.h"
#include "platform/control/ime_control.h"
#include "platform/control/sysinfo_control.h"
#include "tests/support/ctl_fixture.h"

namespace {

TEST(CtlEditImeArithmetic, DrawIndices) {
    const CtlEditClause clauses[] = {{0, 2, 0}, {2, 4, 1}, {4, 5, 2}, {5, 7, 3}, {7, 8, 0}};
    const CtlEditClause plain[] = {{0, 3, 0}, {3, 5, 2}};
    struct Case {
        const char *name;
        u32 cursor, selectionTerm;
        bool target;
        const CtlEditClause *clauses;
        u32 count;
        u32 caret, selection;
        bool blink;
    } cases[] = {
        // The conversion target: the selection blinks from the cursor to the term.
        {"target", 2, 5, true, clauses, 5, 5, 2, true},
        // Target clauses: from the first one's start to the last one's end.
        {"clauses", 8, 8, false, clauses, 5, 2, 7, false},
        // No clause of kind 1 or 3: the cursor and the term as they stand.
        {"no target clause", 3, 1, false, plain, 2, 3, 1, false},
        {"no clauses", 4, 4, false, nullptr, 0, 4, 4, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CtlEditDrawIndices ind = {};
        ind.caretShown = true;
        CtlEditImeComputeDrawIndices(c.cursor, c.selectionTerm, c.target, c.clauses, c.count, &ind);
        EXPECT_EQ(ind.caret, c.caret);
        EXPECT_EQ(ind.selection, c.selection);
        EXPECT_EQ(ind.primary, c.caret);
        EXPECT_EQ(ind.secondary, c.selection);
        EXPECT_EQ(ind.blink, c.blink);
        EXPECT_FALSE(ind.caretShown);
    }
}

TEST(CtlEditImeArithmetic, CaretRect) {
    struct Case {
        MathVec2 corner1, corner2;
        float rootHeight, pixel;
        i32 rect[4];
    } cases[] = {
        // y is measured down from the root's top; values truncate, the last after + 0.5.
        {{10.7f, 20.2f}, {100.9f, 5.6f}, 768, 1, {10, 747, 100, 762}},
        {{10.7f, 20.2f}, {100.9f, 5.2f}, 768, 1, {10, 747, 100, 763}},
        // Units of two pixels each.
        {{10, 300}, {50, 290}, 384, 0.5f, {20, 168, 100, 188}},
        // A corner left of the window truncates toward zero.
        {{-0.75f, 10}, {3.5f, 9}, 10, 1, {0, 0, 3, 1}},
    };
    for (const Case &c : cases) {
        i32 rect[4];
        CtlEditImeCaretRectFromRoot(c.corner1, c.corner2, c.rootHeight, c.pixel, rect);
        EXPECT_EQ(std::vector<i32>(rect, rect + 4), std::vector<i32>(c.rect, c.rect + 4));
    }
}

TEST(CtlEditImeArithmetic, TextAndIndicesFromTheService) {
    struct Case {
        const char *name;
        std::u16string source;
        u32 chars;
        std::u16string text;
    } cases[] = {
        {"terminated", std::u16string(u"ab\0", 3), 3, u"ab"},
        {"no terminator", u"abc", 3, u"abc"},
        {"early terminator", std::u16string(u"a\0bc", 4), 4, u"a"},
        {"count inside", u"abcdef", 2, u"ab"},
        {"empty", u"", 0, u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CArray<char16_t> text;
        ArrayAdd(text, (char16_t)u'z');
        CtlEditImeTakeText(&text, c.source.data(), c.chars);
        ASSERT_EQ(text.Count(), c.text.size() + 1);
        EXPECT_EQ(std::u16string(text.m_data, c.text.size()), c.text);
        EXPECT_EQ(text.m_data[c.text.size()], 0);
    }
    EXPECT_EQ(CtlEditImeClampIndex(2, 3), 2u);
    EXPECT_EQ(CtlEditImeClampIndex(3, 3), 3u);
    EXPECT_EQ(CtlEditImeClampIndex(0xFFFFFFFF, 3), 3u);
    const CtlEditClause records[] = {{0, 2, 1}, {9, 4, 3}, {7, 1, 0}};
    CArray<CtlEditClause> clauses;
    CtlEditImeTakeClauses(&clauses, records, 3, 5);
    ASSERT_EQ(clauses.Count(), 3u);
    EXPECT_EQ(clauses[1].min, 4u);
    EXPECT_EQ(clauses[1].max, 5u);
    EXPECT_EQ(clauses[2].min, 1u);
    EXPECT_EQ(clauses[2].max, 5u);
}

// --- Sessions -----------------------------------------------------------------------------

LRESULT SessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (OsInputPushMessage(window, message, wParam, lParam))
        return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

std::vector<std::string> s_notes;

int SessionParentProc(const FrameMsgHdr &hdr, void *msg, void *) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        if (n.notifyId == CTL_EDIT_NOTIFY_CHANGED)
            s_notes.push_back("changed");
    }
    return 0;
}

// The strings the reading window was asked to draw.
std::vector<std::u16string> s_readingDrawn;

int SessionReadingProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        *((FrameMsgQueryBase *)msg)->baseProc = CtlImeReadingProc;
        return 0;
    }
    if (hdr.msgId == CTL_IMEREADING_MSG_DRAW_TEXT)
        s_readingDrawn.push_back(((const FrameTextMsg *)msg)->text);
    return FrameCallBaseProc(hdr, msg, out);
}

// A class over the box that chooses the reading window's procedure.
int SessionBoxProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        *((FrameMsgQueryBase *)msg)->baseProc = CtlEditProc;
        return 0;
    }
    if (hdr.msgId == CTL_EDIT_MSG_QUERY_CHILD_PROCS) {
        int result = FrameCallBaseProc(hdr, msg, out);
        ((CtlEditChildProcs *)out)->reading = SessionReadingProc;
        return result;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

class CtlEditImeSession : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        IFrameFontClearRegistrations();
        FrameRegisterTextStyle(0, 0, 0, 0xFFF0F0F0, u"Body");
        s_notes.clear();
        s_readingDrawn.clear();
        ImeControlReset();
        static ATOM s_class = [] {
            WNDCLASSA wc = {};
            wc.lpfnWndProc = SessionWindowProc;
            wc.lpszClassName = "CtlEditImeSession";
            return RegisterClassA(&wc);
        }();
        ASSERT_NE(s_class, 0);
        m_window = CreateWindowExA(0, "CtlEditImeSession", "", WS_POPUP | WS_VISIBLE, 0, 0, 1024, 768,
                                   nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        SetFocus(m_window);
        OsImeInit();
        OsImeAttachWindow(m_window);
        // The device's window thread carries the operations out.
        m_backend->OnRecord(DDI_CMD_WINDOW, [this](const GrRecordingBackend::Record &r) {
            const DdiCmdWindow &cmd = r.As<DdiCmdWindow>();
            m_operations.push_back(cmd.operation);
            switch (cmd.operation) {
            case GR_WINDOW_IME_DISABLE:
                OsImeDisable();
                break;
            case GR_WINDOW_IME_ENABLE:
                OsImeEnable();
                break;
            case GR_WINDOW_IME_CLOSE_CANDIDATE:
                OsImeCloseCandidates(cmd.arg1);
                break;
            case GR_WINDOW_IME_SELECT_CANDIDATE:
                OsImeSelectCandidate(cmd.arg1, cmd.arg2);
                break;
            case GR_WINDOW_IME_SELECT_CANDIDATE_PAGE:
                OsImeSelectCandidatePage(cmd.arg1, cmd.arg2);
                break;
            case GR_WINDOW_IME_CANCEL_COMPOSITION:
                OsImeCancelComposition();
                break;
            case GR_WINDOW_IME_COMPLETE_COMPOSITION:
                OsImeCompleteComposition();
                break;
            default:
                ADD_FAILURE() << "operation " << cmd.operation;
            }
        });
        m_parent = FrameCreate(0, 0, 1, SessionParentProc, nullptr, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1024, 768});
        m_box = FrameCreate(m_parent, CTL_EDIT_STYLE_ENABLE_IME, 1, SessionBoxProc, nullptr, nullptr);
        FrameSetRect(m_box, {100, 400}, {300, 24});
        IFrameLayoutPass();
        // What the window's creation queued is read before the tests begin.
        Run();
    }
    void TearDown() override {
        Enter();
        if (FrameIsValid(m_box))
            FrameDestroy(m_box);
        Run();
        OsImeShutdown(m_window);
        DestroyWindow(m_window);
        ImeControlReset();
        PlatformFileVersionsClear();
        CtlFixture::TearDown();
        IFrameFontClearRegistrations();
    }
    // Lets the event context read the window's input and deliver it.
    void Run() {
        for (int i = 0; i < 3; ++i)
            Pass(20);
    }
    void Focus() {
        FrameSetFocus(m_box);
        Run();
    }
    // With `identified` the input method's file carries the reading entries
    // and a version the system knows.
    void SwitchTo(u32 layout, const char *file, bool identified = false) {
        if (identified)
            PlatformFileVersionSet(file, 0x00060000, 0x00000001, 92);
        ImeControlSetState(true, 1);
        ImeControlSwitchLayout(m_window, layout, file, identified);
        Run();
    }
    std::u16string Text() {
        char16_t buffer[64] = {};
        CtlEditGetText(m_box, 64, buffer);
        return buffer;
    }
    CCtlEdit *Edit() { return CtlEditGet(m_box); }
    FrameId Candidates() { return FrameGetChild(m_box, CTL_EDIT_CHILD_IME_CANDIDATES); }
    FrameId Reading() { return FrameGetChild(m_box, CTL_EDIT_CHILD_IME_READING); }

    HWND m_window = nullptr;
    FrameId m_parent = 0;
    FrameId m_box = 0;
    std::vector<u32> m_operations;
};

TEST_F(CtlEditImeSession, FocusSwitchesTheInputMethodOnAndOff) {
    // The box publishes its kind at once; the input method's own state
    // report follows through the queue.
    FrameSetFocus(m_box);
    EXPECT_EQ(EventGetImeKind(), CTL_EDIT_IME_KIND_OPEN);
    Run();
    EXPECT_EQ(m_operations, std::vector<u32>{GR_WINDOW_IME_ENABLE});
    EXPECT_TRUE(Edit()->m_imeOpen);
    SwitchTo(IME_LAYOUT_KOREAN, "imkr.ime");
    EXPECT_EQ(Edit()->m_imeKind, (u32)IME_LANG_KOR);

    // Losing the focus mid-composition cancels it and switches off.
    ImeControlCompose(m_window, u"\uD55C", 1);
    Run();
    ASSERT_TRUE(Edit()->m_composing);
    m_operations.clear();
    s_notes.clear();
    FrameSetFocus(0);
    Run();
    EXPECT_EQ(m_operations, (std::vector<u32>{GR_WINDOW_IME_CANCEL_COMPOSITION, GR_WINDOW_IME_DISABLE}));
    EXPECT_FALSE(Edit()->m_imeOpen);
    EXPECT_FALSE(Edit()->m_composing);
    EXPECT_EQ(Edit()->m_imeKind, 0u);
    EXPECT_EQ(EventGetImeKind(), 0u);
    EXPECT_FALSE(s_notes.empty());
}

TEST_F(CtlEditImeSession, KoreanBlockComposition) {
    CtlEditSetText(m_box, u"ab");
    Focus();
    SwitchTo(IME_LAYOUT_KOREAN, "imkr.ime");
    CtlEditSetSelection(m_box, 2, 2);
    s_notes.clear();
    // The syllable being built is the conversion target: it shows selected
    // and blinking, with no caret.
    ImeControlCompose(m_window, u"\u1112", 1);
    Run();
    ImeControlCompose(m_window, u"\uD558", 1);
    Run();
    EXPECT_EQ(Text(), u"ab\uD558");
    EXPECT_TRUE(Edit()->m_composing);
    EXPECT_TRUE(Edit()->m_compositionTarget);
    CtlEditDrawIndices ind = {};
    Edit()->DrawIndices(&ind);
    EXPECT_EQ(ind.caret, 3u);
    EXPECT_EQ(ind.selection, 2u);
    EXPECT_TRUE(ind.blink);
    EXPECT_FALSE(ind.caretShown);
    EXPECT_EQ(s_notes.size(), 2u);

    // The block is done: it stays once, as plain text.
    ImeControlCommit(m_window, u"\uD55C");
    Run();
    EXPECT_EQ(Text(), u"ab\uD55C");
    EXPECT_FALSE(Edit()->m_composing);
    Edit()->DrawIndices(&ind);
    EXPECT_FALSE(ind.blink);
}

TEST_F(CtlEditImeSession, JapaneseCandidatesOfNineThenTwelve) {
    Focus();
    SwitchTo(IME_LAYOUT_JAPANESE, "imjp.ime");
    ImeControlCompose(m_window, u"\u304B", 1, {IME_ATTR_TARGET_CONVERTED}, {0, 1});
    Run();
    std::vector<std::u16string> list;
    for (u32 i = 0; i < 12; ++i)
        list.push_back(std::u16string(1, (char16_t)(0x4E00 + i)));

    std::vector<std::u16string> nine(list.begin(), list.begin() + 9);
    ImeControlOpenCandidates(m_window, nine, 0, 0, 9);
    ImeControlChangeCandidates(m_window, nine, 0, 0, 9);
    Run();
    ASSERT_NE(Candidates(), 0u);
    for (u32 row = 0; row < 10; ++row) {
        FrameId r = FrameGetChild(Candidates(), CHILD_CANDIDATE_FIRST + (i32)row);
        EXPECT_EQ(FrameIsShown(r), row < 9) << row;
    }
    CArray<char16_t> text;
    CtlTextSelectableGetText(FrameGetChild(Candidates(), CHILD_CANDIDATE_FIRST + 8), &text);
    EXPECT_EQ(std::u16string(text.m_data), list[8]);

    // Twelve candidates on a page of twelve: ten rows, the tenth numbered 0.
    ImeControlChangeCandidates(m_window, list, 0, 0, 12);
    Run();
    ASSERT_NE(Candidates(), 0u);
    FrameId tenth = FrameGetChild(Candidates(), CHILD_CANDIDATE_FIRST + 9);
    EXPECT_TRUE(FrameIsShown(tenth));
    CtlTextSelectableNumber number = {};
    FrameSendMessage(tenth, CTL_TEXTSEL_MSG_GET_NUMBER, nullptr, &number);
    EXPECT_EQ(number.number, 0);
    CtlTextSelectableGetText(tenth, &text);
    EXPECT_EQ(std::u16string(text.m_data), list[9]);

    // Choosing the third row selects candidate 2 and closes the list.
    m_operations.clear();
    FrameMsgMouse press = {0, 0, 1, 1, 1, 1, 0};
    IFrameSendMessage(IFrameFromId(FrameGetChild(Candidates(), CHILD_CANDIDATE_FIRST + 2)), FRAME_MSG_MOUSE_DOWN,
                      &press, nullptr);
    EXPECT_EQ(m_operations,
              (std::vector<u32>{GR_WINDOW_IME_SELECT_CANDIDATE, GR_WINDOW_IME_CLOSE_CANDIDATE}));
    // The input method closes its list: the window goes with it.
    ImeControlCloseCandidates(m_window);
    Run();
    EXPECT_EQ(Candidates(), 0u);
}

TEST_F(CtlEditImeSession, ReadingString) {
    Focus();
    SwitchTo(IME_LAYOUT_CHS, "imsc.ime", true);
    ImeControlReading(m_window, u"abc", 1, true);
    Run();
    ASSERT_NE(Reading(), 0u);
    IFrameLayoutPass();
    FrameContentUpdate(1 / 60.0f);
    EXPECT_EQ(s_readingDrawn, (std::vector<std::u16string>{u"a", u"b", u"c"}));
    ImeControlEndComposition(m_window);
    ImeControlReading(m_window, u"", -1, true);
    Run();
    EXPECT_EQ(Reading(), 0u);
}

} // namespace

namespace {

TEST_F(CtlEditImeSession, BadIndicesAndAMissingTerminator) {
    Focus();
    SwitchTo(IME_LAYOUT_JAPANESE, "imjp.ime");
    // A text-service record whose indices lie past its text, whose text
    // has no terminator, and whose clause runs past the text.
    const char16_t text[] = {u'x', u'y', u'z'};
    const CtlEditClause clause = {1, 40, 1};
    FrameMsgImeReading reading = {99, 0xFFFFFFF0, 0, 1, 0, text, 3, &clause, 1};
    IFrameSendMessage(IFrameFromId(m_box), FRAME_MSG_IME_READING, &reading, nullptr);
    EXPECT_EQ(Text(), u"xyz");
    ASSERT_EQ(Edit()->m_text.Count(), 4u);
    EXPECT_EQ(Edit()->m_text.m_data[3], 0);
    EXPECT_EQ(Edit()->m_cursorIndex, 3u);
    EXPECT_EQ(Edit()->m_selectionTermIndex, 3u);
    CtlEditDrawIndices ind = {};
    Edit()->DrawIndices(&ind);
    EXPECT_EQ(ind.caret, 1u);
    EXPECT_EQ(ind.selection, 3u);
    // The selection record's indices are cut to the text as well.
    FrameMsgImeState state = {7, 2, 9};
    IFrameSendMessage(IFrameFromId(m_box), FRAME_MSG_IME_STATE, &state, nullptr);
    EXPECT_EQ(Edit()->m_cursorIndex, 3u);
    EXPECT_EQ(Edit()->m_selectionTermIndex, 3u);
    // Drawing with them stays inside the text.
    IFrameLayoutPass();
    FrameContentUpdate(1 / 60.0f);
}

TEST_F(CtlEditImeSession, TypingCompletesTheCompositionFirst) {
    Focus();
    SwitchTo(IME_LAYOUT_JAPANESE, "imjp.ime");
    ImeControlCompose(m_window, u"\u304B", 1);
    Run();
    ASSERT_TRUE(Edit()->m_composing);
    m_operations.clear();
    FrameMsgChar ch = {u'q', 0, 0};
    IFrameSendMessage(IFrameFromId(m_box), FRAME_MSG_CHAR, &ch, nullptr);
    EXPECT_EQ(m_operations, std::vector<u32>{GR_WINDOW_IME_COMPLETE_COMPOSITION});
    EXPECT_FALSE(Edit()->m_composing);
    EXPECT_EQ(Text(), u"\u304Bq");
    // The input method's own end of the composition changes nothing more.
    ImeControlEndComposition(m_window);
    Run();
    EXPECT_EQ(Text(), u"\u304Bq");
    EXPECT_FALSE(Edit()->m_composing);
}

TEST_F(CtlEditImeSession, WindowsSitAboveTheCaretInsideTheBox) {
    Focus();
    SwitchTo(IME_LAYOUT_JAPANESE, "imjp.ime");
    std::vector<std::u16string> list = {u"\u4E00", u"\u4E01"};
    ImeControlChangeCandidates(m_window, list, 0, 0, 9);
    Run();
    ASSERT_NE(Candidates(), 0u);
    MathVec2 size;
    FrameMeasure(&size, Candidates(), {0, 0});
    MathRect client;
    FrameGetClientRect(&client, m_box);
    const float width = client.x1 - client.x0;
    struct Case {
        float caretX;
        float x;
    } cases[] = {
        {10, 10},
        // Wider than the room right of the caret: shifted left to fit.
        {width - 1, width - size.x},
    };
    for (const Case &c : cases) {
        Edit()->m_caretX = c.caretX;
        Edit()->m_caretY = 0;
        CtlEditImePlaceWindows(Edit());
        IFrameLayoutPass();
        MathVec2 pos, got, parent;
        u32 anchors;
        FrameGetRects(Candidates(), &pos, &got, &parent, &anchors);
        EXPECT_FLOAT_EQ(pos.x, c.x);
        EXPECT_FLOAT_EQ(pos.y, -size.y);
        EXPECT_FLOAT_EQ(got.x, size.x);
    }
}

} // namespace

namespace {

TEST_F(CtlEditImeSession, PageButtonsPressThePageKeys) {
    // Simplified Chinese lists run across, with a selection: the page buttons show.
    Focus();
    SwitchTo(IME_LAYOUT_CHS, "imsc.ime", true);
    std::vector<std::u16string> list;
    for (u32 i = 0; i < 30; ++i)
        list.push_back(std::u16string(1, (char16_t)(0x4E00 + i)));
    ImeControlChangeCandidates(m_window, list, 12, 9, 9);
    Run();
    ASSERT_NE(Candidates(), 0u);
    const FrameId next = FrameGetChild(Candidates(), CTL_IMECAND_CHILD_NEXT);
    const FrameId prev = FrameGetChild(Candidates(), CTL_IMECAND_CHILD_PREV);
    ASSERT_TRUE(FrameIsShown(next));
    ASSERT_TRUE(FrameIsShown(prev));
    struct Case {
        FrameId button;
        WPARAM key;
    } cases[] = {{next, 0x22 /* VK_NEXT */}, {prev, 0x21 /* VK_PRIOR */}};
    for (const Case &c : cases) {
        FrameNotifyParent(c.button, CTLBTN_NOTIFY_CLICKED, 0, 0);
        MSG msg;
        ASSERT_TRUE(PeekMessageA(&msg, m_window, WM_KEYDOWN, WM_KEYUP, PM_REMOVE));
        EXPECT_EQ(msg.message, (UINT)WM_KEYDOWN);
        EXPECT_EQ(msg.wParam, c.key);
        // A press only.
        EXPECT_FALSE(PeekMessageA(&msg, m_window, WM_KEYDOWN, WM_KEYUP, PM_REMOVE));
    }
}

} // namespace
