// The edit box: the character filter, re-validation, the room for text, the
// refused style combinations, keys, horizontal scrolling, highlight
// requests, the clipboard, the hint and password boxes. A skin class above
// each box records what the box asks to draw.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/os/win32/osclipboard.h"
#include "platform/win32/keyboard.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frametick.h"
#include "engine/text/text.h"
#include "tests/support/ctl_fixture.h"

namespace ctledit_test {

namespace {

std::vector<u32> g_notified;

int ParentProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify *)msg)->notifyId >= FRAME_NOTIFY_EX)
        g_notified.push_back(((const FrameMsgNotify *)msg)->notifyId);
    return FrameCallBaseProc(hdr, msg, out);
}

struct Request {
    u32 element;
    u32 layer;
    MathRect rect;
};
std::vector<Request> g_requests;
std::vector<std::u16string> g_drawn;
const char16_t *g_capsText = nullptr;

// A skin: records the look requests and the drawn text, answers the
// caps-lock warning query.
int SkinProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        return 0;
    case FRAME_MSG_PREPAINT: {
        const FrameMsgPrepaint *p = (const FrameMsgPrepaint *)msg;
        g_requests.push_back({p->element, p->layer, {p->rect[0], p->rect[1], p->rect[2], p->rect[3]}});
        return 0;
    }
    case CTL_EDIT_MSG_DRAW_TEXT: {
        const FrameTextMsg *text = (const FrameTextMsg *)msg;
        g_drawn.emplace_back(text->text, text->count);
        return 0;
    }
    case CTL_EDIT_MSG_QUERY_CAPS_WARNING:
        ((CtlEditCapsWarning *)out)->codedText = g_capsText;
        return 0;
    default:
        return FrameCallBaseProc(hdr, msg, out);
    }
}

std::vector<Request> RequestsOf(u32 element) {
    std::vector<Request> found;
    for (const Request &r : g_requests)
        if (r.element == element)
            found.push_back(r);
    return found;
}

// Caps Lock pressed and released on the test's thread: its toggle state
// follows when the messages are taken.
void PressCapsLock() {
    PostThreadMessageW(GetCurrentThreadId(), WM_KEYDOWN, VK_CAPITAL, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_KEYUP, VK_CAPITAL, 0);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

std::u16string Clipboard() {
    CArray<char16_t> text;
    return OsClipboardGetText(100, &text);
}

struct CharCase {
    u32 styles;
    char16_t ch, prev, next;
    char16_t expected;
};

TEST(CtlEditFilter, WorkedValuesInTheFilterOrder) {
    const u32 caps = CTL_EDIT_STYLE_CASE_BITS;
    const u32 words = CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA;
    const CharCase cases[] = {
        {0, u'\t', u'a', 0, u' '},                                          // control characters become spaces
        {0, 127, u'a', 0, u' '},
        {0, u'\n', u'a', 0, u' '},                                           // a line feed only in a multi-line box
        {CTL_EDIT_STYLE_MULTILINE, u'\n', u'a', 0, u'\n'},
        {CTL_EDIT_STYLE_MULTILINE | CTL_EDIT_STYLE_NO_NEWLINE, u'\n', u'a', 0, 0},
        {CTL_EDIT_STYLE_NO_WHITESPACE, u'\t', u'a', 0, 0},                   // the tab became a space first
        {CTL_EDIT_STYLE_LOWERCASE, u'Q', 0, 0, u'q'},
        {CTL_EDIT_STYLE_UPPERCASE, u'q', 0, 0, u'Q'},
        {CTL_EDIT_STYLE_UPPERCASE, u'\u00e9', 0, 0, u'\u00e9'},              // only ASCII letters change case
        {caps, u'h', 0, 0, u'H'},                                            // capitalise words
        {caps, u'h', u' ', 0, u'H'},
        {caps, u'E', u'h', 0, u'e'},
        {caps, u'7', u'h', 0, u'7'},
        {words, u' ', 0, 0, 0},                                              // no space at the start,
        {words, u' ', u' ', 0, 0},                                           // after a space,
        {words, u' ', u'a', u' ', 0},                                        // or before one
        {words, u'\t', u'a', u'b', u' '},                                    // one space between words
        {words, u' ', u'a', 0, u' '},                                        // a space at the end while typing
        {CTL_EDIT_STYLE_ALPHA, u'\u00e9', 0, 0, u'\u00e9'},
        {CTL_EDIT_STYLE_ALPHA, u'5', 0, 0, 0},
        {CTL_EDIT_STYLE_NUMERIC, u'5', 0, 0, u'5'},
        {CTL_EDIT_STYLE_NUMERIC, u'x', 0, 0, 0},
        {CTL_EDIT_STYLE_NUMERIC | CTL_EDIT_STYLE_ALPHA, u'-', 0, 0, 0},
        {CTL_EDIT_STYLE_NO_NEWLINE, u'-', 0, 0, u'-'},                       // no letter rule: anything else passes
        {CTL_EDIT_STYLE_NUMERIC | CTL_EDIT_STYLE_UPPERCASE, u'a', 0, 0, 0},  // case before the letter rule
        {CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_UPPERCASE, u'a', 0, 0, u'A'},
    };
    for (const CharCase &c : cases)
        EXPECT_EQ((u32)CtlEditFilterChar(c.styles, c.ch, c.prev, c.next), (u32)c.expected)
            << std::hex << "styles " << c.styles << " char " << (u32)c.ch << " prev " << (u32)c.prev;
}

TEST(CtlEditWords, NextAndPreviousWordStarts) {
    const char16_t *text = u"one  two three";
    const u32 length = 14;
    const struct {
        u32 from, next, prev;
    } cases[] = {{0, 5, 0},  {2, 5, 0},  {3, 5, 0},   {4, 5, 0},  {5, 9, 5},
                 {7, 9, 5}, {9, 14, 9}, {12, 14, 9}, {14, 14, 9}};
    for (const auto &c : cases) {
        EXPECT_EQ(CtlEditNextWordStart(text, length, c.from), c.next) << c.from;
        EXPECT_EQ(CtlEditPrevWordStart(text, c.from), c.prev) << c.from;
    }
    EXPECT_EQ(CtlEditPrevWordStart(u"  ab", 1), 0u); // white back to the start
}

TEST(CtlEditScroll, OriginMovesInStepsOf80) {
    const struct {
        float origin, margin, avail, width, xPrimary, xSecondary;
        float expected;
    } cases[] = {
        {-160, 0, 200, 150, 150, 150, 0},     // the text fits: at the margin
        {-160, 24, 200, 170, 170, 170, 24},   // fits beside the margin too
        {0, 0, 200, 500, 250, 250, -80},      // 50 past the right edge: one step
        {0, 0, 200, 500, 370, 370, -240},     // 170 past: three steps
        {0, 0, 200, 500, 500, 500, -300},     // never a gap at the right end
        {-240, 0, 200, 500, 100, 100, -80},   // 140 left of the margin: two steps back
        {-240, 0, 200, 500, 240, 240, -240},  // in view: unchanged
        {-240, 0, 200, 500, 200, 240, -160},  // primary 40 left of the margin: one step (ceil)
        {-300, 0, 200, 500, 20, 0, 0},        // never right of the margin
        {0, 20, 200, 500, 450, 450, -300},    // ... and never a gap at the right end
        {-240, 0, 200, 500, 300, 150, -160},  // secondary 90 left: one step only (floor)
    };
    for (const auto &c : cases)
        EXPECT_EQ(CtlEditScrollOrigin(c.origin, c.margin, c.avail, c.width, c.xPrimary, c.xSecondary), c.expected)
            << c.origin << " " << c.xPrimary << " " << c.xSecondary;
}

class CtlEdit : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_notified.clear();
        g_requests.clear();
        g_drawn.clear();
        g_capsText = nullptr;
        // A string file that never comes: coded texts wait for their decode
        // until a test delivers it.
        TextSetDownloadFunc([](u32) {}, TEXT_STRINGS_PER_FILE);
        const u32 files[1] = {0x700};
        TextSetLanguageFiles(TextGetLanguage(), 1, files);
        m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1024, 768});
    }

    static void AddStyles(FrameId f, u32 styles) { IFrameFromId(f)->styles |= styles; }

    FrameId Box(u32 styles, float width = 200, float height = 24) {
        FrameId f = FrameCreate(m_parent, styles, ++m_code, CtlEditProc, nullptr, nullptr);
        FrameSubclass(f, SkinProc, 0);
        FrameSetRect(f, {0, 0}, {width, height});
        IFrameLayoutPass();
        m_size = {width, height};
        return f;
    }
    static std::u16string Text(FrameId f) {
        char16_t buffer[4096];
        CtlEditGetText(f, 4096, buffer);
        return buffer;
    }
    static CCtlEdit *Edit(FrameId f) { return CtlEditGet(f); }
    static void Type(FrameId f, const char16_t *chars) {
        for (; *chars; ++chars) {
            FrameMsgChar ch = {*chars, 0, 0};
            IFrameSendMessage(IFrameFromId(f), FRAME_MSG_CHAR, &ch, nullptr);
        }
    }
    static void Key(FrameId f, u32 key, u32 modifiers = 0) {
        FrameMsgKey k = {key, 0, modifiers};
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_KEY_DOWN, &k, nullptr);
    }
    static void Select(FrameId f, u32 cursor, u32 term) { CtlEditSetSelection(f, cursor, term); }
    static std::pair<u32, u32> Selection(FrameId f) {
        return {Edit(f)->m_cursorIndex, Edit(f)->m_selectionTermIndex};
    }
    void Paint(FrameId f, u32 layers = 0x3FF) {
        g_requests.clear();
        g_drawn.clear();
        FrameMsgPaint paint = {layers, m_size.x, m_size.y, {0, 0, m_size.x, m_size.y}, {0, 0, m_size.x, m_size.y}};
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_PAINT, &paint, nullptr);
    }
    float Width(FrameId f, const char16_t *text) {
        const float rect[4] = {0, 0, 1e9f, 100};
        return FrameMeasureText(f, text, 0xFFFFFFFF, rect, FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0,
                                nullptr)
            .x;
    }

    FrameId m_parent = 0;
    i32 m_code = 10;
    MathVec2 m_size = {0, 0};
};

TEST_F(CtlEdit, TypingFiltersAndRevalidatesTheWholeText) {
    FrameId names = Box(CTL_EDIT_STYLE_CASE_BITS | CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_MULTIWORD);
    Type(names, u"heLLO  wORLD");
    EXPECT_EQ(Text(names), u"Hello World");
    // A letter typed at the start makes the old first letter lower case.
    Select(names, 0, 0);
    Type(names, u"x");
    EXPECT_EQ(Text(names), u"Xhello World");
    EXPECT_EQ(Selection(names), std::make_pair(1u, 1u));
    // A text set from outside is filtered whole, the caret at its end.
    CtlEditSetText(names, u" a1  b2\tc ");
    EXPECT_EQ(Text(names), u"A B C"); // the trailing space is kept but not read
    EXPECT_EQ(CtlEditGetTextLength(names), 5u);
    EXPECT_EQ(Edit(names)->TextLength(), 6u);
    EXPECT_EQ(Selection(names), std::make_pair(6u, 6u));
    // One change for each character kept; setting the text raises none.
    EXPECT_EQ(g_notified, std::vector<u32>(12, CTL_EDIT_NOTIFY_CHANGED));
}

TEST_F(CtlEdit, AStyleChangeIsAppliedAtTheNextChange) {
    FrameId f = Box(0);
    CtlEditSetText(f, u"ab cd");
    AddStyles(f, CTL_EDIT_STYLE_UPPERCASE);
    EXPECT_EQ(Text(f), u"ab cd");
    Type(f, u"e");
    EXPECT_EQ(Text(f), u"AB CDE");
    // Dropped characters pull the indices before them back.
    AddStyles(f, CTL_EDIT_STYLE_NO_WHITESPACE);
    Select(f, 6, 1);
    Key(f, CTL_EDIT_KEY_END, FRAME_MODIFIER_SHIFT); // a caret move does not filter
    EXPECT_EQ(Text(f), u"AB CDE");
    Key(f, CTL_EDIT_KEY_BACKSPACE);
    EXPECT_EQ(Text(f), u"A");
}

TEST_F(CtlEdit, RoomCountsTheSelectionAndTheLimitCuts) {
    FrameId f = Box(0);
    FrameSendMessage(f, CTL_EDIT_MSG_SET_MAX_CHARS, (void *)5, nullptr);
    Type(f, u"abcdef");
    EXPECT_EQ(Text(f), u"abcd"); // the count holds the terminator
    g_notified.clear();
    Type(f, u"x");
    EXPECT_TRUE(g_notified.empty());
    Select(f, 1, 3);
    Type(f, u"XYZ"); // the selection's room
    EXPECT_EQ(Text(f), u"aXYd");
    // Lowering the limit cuts the text and pulls the caret in.
    Select(f, 4, 4);
    FrameSendMessage(f, CTL_EDIT_MSG_SET_MAX_CHARS, (void *)3, nullptr);
    EXPECT_EQ(Text(f), u"aX");
    EXPECT_EQ(Selection(f), std::make_pair(2u, 2u));
    FrameSendMessage(f, CTL_EDIT_MSG_SET_MAX_CHARS, (void *)1, nullptr);
    EXPECT_EQ(Text(f), u"");
    EXPECT_EQ(Edit(f)->Room(), 0u);
}

TEST_F(CtlEdit, TypingDuringACompositionBeyondTheLimitStaysWithinIt) {
    FrameId f = Box(0);
    FrameSendMessage(f, CTL_EDIT_MSG_SET_MAX_CHARS, (void *)6, nullptr);
    CtlEditSetText(f, u"ab");
    // The text service's text: a composition of five with its last four
    // selected, longer than the limit by its selection.
    CCtlEdit *edit = Edit(f);
    edit->m_composing = 1;
    ArrayTruncate(edit->m_text, 0);
    ArrayAddRange(edit->m_text, u"abKLMNO", 8);
    edit->m_cursorIndex = 3;
    edit->m_selectionTermIndex = 7;
    edit->Revalidate(true, false);
    EXPECT_EQ(Text(f), u"abKLMNO");
    EXPECT_EQ(edit->Room(), 2u);
    Type(f, u"xyzw");
    EXPECT_EQ(Text(f), u"abKxy");
    EXPECT_LE(edit->m_text.Count(), 6u);
    EXPECT_EQ(edit->Room(), 0u);
    // A composition that ends without a new text leaves the text over the
    // limit: the box takes nothing until it is back within it.
    ArrayTruncate(edit->m_text, 0);
    ArrayAddRange(edit->m_text, u"abKLMNO", 8);
    edit->m_cursorIndex = edit->m_selectionTermIndex = 7;
    edit->m_composing = 0;
    Type(f, u"z");
    EXPECT_EQ(Text(f), u"abKLMNO");
    Key(f, CTL_EDIT_KEY_BACKSPACE);
    EXPECT_EQ(Text(f), u"abKLM");
}

using CtlEditDeathTest = CtlEdit;

TEST_F(CtlEditDeathTest, RefusedStyleCombinationsStopCreation) {
    const struct {
        u32 styles;
        const char *rule;
    } cases[] = {
        {CTL_EDIT_STYLE_ENABLE_IME | CTL_EDIT_STYLE_PASSWORD, "CTL_EDIT_STYLE_ENABLE_IME\\) && \\(\\*msg.styles & "
                                                              "CTL_EDIT_STYLE_PASSWORD"},
        {CTL_EDIT_STYLE_MULTIWORD, "CTL_EDIT_STYLE_MULTIWORD\\) && !\\(\\*msg.styles & \\(CTL_EDIT_STYLE_ALPHA"},
        {CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NO_WHITESPACE,
         "CTL_EDIT_STYLE_MULTIWORD\\) && \\(\\*msg.styles & CTL_EDIT_STYLE_NO_WHITESPACE"},
    };
    for (const auto &c : cases)
        EXPECT_DEATH(FrameCreate(m_parent, c.styles, 2, CtlEditProc, nullptr, nullptr), c.rule);
    // Allowed neighbours of the refused ones.
    FrameId f = FrameCreate(m_parent, CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_NUMERIC, 3, CtlEditProc, nullptr,
                            nullptr);
    EXPECT_TRUE(FrameTestStyles(f, CTL_STYLE_FOCUSABLE));
}

TEST_F(CtlEdit, KeysMoveSelectDeleteAndNotify) {
    FrameId f = Box(0);
    CtlEditSetText(f, u"one two  three");
    const struct {
        u32 key, modifiers;
        u32 cursor, term;
    } steps[] = {
        {CTL_EDIT_KEY_HOME, 0, 0, 0},
        {CTL_EDIT_KEY_RIGHT, FRAME_MODIFIER_CTRL, 4, 4},
        {CTL_EDIT_KEY_RIGHT, FRAME_MODIFIER_CTRL | FRAME_MODIFIER_SHIFT, 9, 4},
        {CTL_EDIT_KEY_LEFT, 0, 4, 4}, // a selection collapses to its lower end
        {CTL_EDIT_KEY_RIGHT, FRAME_MODIFIER_SHIFT, 5, 4},
        {CTL_EDIT_KEY_RIGHT, 0, 5, 5}, // ... and to its upper end
        {CTL_EDIT_KEY_LEFT, FRAME_MODIFIER_CTRL, 4, 4},  // from inside a word's start: the previous word
        {CTL_EDIT_KEY_LEFT, FRAME_MODIFIER_CTRL, 0, 0},
        {CTL_EDIT_KEY_LEFT, 0, 0, 0},
        {CTL_EDIT_KEY_END, FRAME_MODIFIER_SHIFT, 14, 0},
        {CTL_EDIT_KEY_LEFT, FRAME_MODIFIER_CTRL | FRAME_MODIFIER_SHIFT, 9, 0},
        {CTL_EDIT_KEY_RIGHT, FRAME_MODIFIER_ALT, 9, 0}, // Alt: ignored
        {CTL_EDIT_KEY_HOME, FRAME_MODIFIER_ALT, 9, 0},
        {CTL_EDIT_KEY_LEFT, FRAME_MODIFIER_CTRL, 4, 4},
        {CTL_EDIT_KEY_A, FRAME_MODIFIER_CTRL, 14, 0},
        {CTL_EDIT_KEY_A, 0, 14, 0}, // A without Ctrl is a character's business
    };
    for (const auto &s : steps) {
        Key(f, s.key, s.modifiers);
        EXPECT_EQ(Selection(f), std::make_pair(s.cursor, s.term)) << "key " << s.key << " mods " << s.modifiers;
    }
    EXPECT_TRUE(g_notified.empty());

    Select(f, 3, 3);
    Key(f, CTL_EDIT_KEY_BACKSPACE);
    Key(f, CTL_EDIT_KEY_DELETE);
    EXPECT_EQ(Text(f), u"ontwo  three");
    Select(f, 0, 0);
    Key(f, CTL_EDIT_KEY_BACKSPACE); // nothing to delete: no change raised
    Select(f, 12, 12);
    Key(f, CTL_EDIT_KEY_DELETE);
    Key(f, CTL_EDIT_KEY_ENTER);
    Key(f, CTL_EDIT_KEY_PAD_ENTER);
    Key(f, CTL_EDIT_KEY_ESCAPE);
    Key(f, CTL_EDIT_KEY_TAB);
    Key(f, CTL_EDIT_KEY_ESCAPE, FRAME_MODIFIER_ALT);
    EXPECT_EQ(g_notified, (std::vector<u32>{CTL_EDIT_NOTIFY_CHANGED, CTL_EDIT_NOTIFY_CHANGED, CTL_EDIT_NOTIFY_ENTER,
                                            CTL_EDIT_NOTIFY_ENTER, CTL_EDIT_NOTIFY_ESCAPE, CTL_EDIT_NOTIFY_TAB}));

    // A read-only box moves but does not edit.
    g_notified.clear();
    FrameSendMessage(f, CTL_EDIT_MSG_SET_READ_ONLY, (void *)1, nullptr);
    EXPECT_EQ(CtlEditIsReadOnly(f), 1);
    Select(f, 4, 0);
    Key(f, CTL_EDIT_KEY_DELETE);
    Key(f, CTL_EDIT_KEY_X, FRAME_MODIFIER_CTRL);
    Type(f, u"z");
    EXPECT_EQ(Text(f), u"ontwo  three");
    EXPECT_TRUE(g_notified.empty());
}

// A parent that destroys the box when it hears Enter.
int DestroyingParentProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify *)msg)->notifyId == CTL_EDIT_NOTIFY_ENTER)
        FrameDestroy(((const FrameMsgNotify *)msg)->childId);
    return FrameCallBaseProc(hdr, msg, out);
}

TEST_F(CtlEdit, AParentMayDestroyTheBoxWhileItHearsAKey) {
    FrameId parent = FrameCreate(0, 0, 5, DestroyingParentProc, nullptr, nullptr);
    for (u32 styles : {0u, (u32)CTL_EDIT_STYLE_MULTILINE}) {
        FrameId f = FrameCreate(parent, styles, 2, CtlEditProc, nullptr, nullptr);
        Key(f, CTL_EDIT_KEY_ENTER);
        EXPECT_FALSE(FrameIsValid(f));
    }
}

TEST_F(CtlEdit, ClipboardCopyCutAndPaste) {
    FrameId f = Box(0);
    CtlEditSetText(f, u"hello world");
    Select(f, 6, 11);
    Key(f, CTL_EDIT_KEY_C, FRAME_MODIFIER_CTRL);
    EXPECT_EQ(Clipboard(), u"world");
    Select(f, 0, 6);
    Key(f, CTL_EDIT_KEY_X, FRAME_MODIFIER_CTRL);
    EXPECT_EQ(Text(f), u"world");
    EXPECT_EQ(Clipboard(), u"hello ");
    Select(f, 5, 5);
    Key(f, CTL_EDIT_KEY_V, FRAME_MODIFIER_CTRL);
    EXPECT_EQ(Text(f), u"worldhello ");
    EXPECT_EQ(Selection(f), std::make_pair(11u, 11u));
    EXPECT_EQ(g_notified, std::vector<u32>(2, CTL_EDIT_NOTIFY_CHANGED));

    // Nothing selected: a copy and a cut leave the clipboard alone.
    Key(f, CTL_EDIT_KEY_C, FRAME_MODIFIER_CTRL);
    Key(f, CTL_EDIT_KEY_X, FRAME_MODIFIER_CTRL);
    EXPECT_EQ(Clipboard(), u"hello ");
    EXPECT_EQ(Text(f), u"worldhello ");
}

TEST_F(CtlEdit, PasteCasesEmptyOverLongFilteredAndRefused) {
    FrameId f = Box(CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_MULTIWORD);
    FrameSendMessage(f, CTL_EDIT_MSG_SET_MAX_CHARS, (void *)8, nullptr);
    CtlEditSetText(f, u"abc");
    Select(f, 1, 2);
    // An empty clipboard keeps the selection and raises nothing.
    OsClipboardSetText(u"");
    Key(f, CTL_EDIT_KEY_V, FRAME_MODIFIER_CTRL);
    EXPECT_EQ(Text(f), u"abc");
    EXPECT_EQ(Selection(f), std::make_pair(1u, 2u));
    EXPECT_TRUE(g_notified.empty());
    // Over-long: as much as the room allows, then filtered.
    OsClipboardSetText(u"x\ty1234567");
    Key(f, CTL_EDIT_KEY_V, FRAME_MODIFIER_CTRL);
    EXPECT_EQ(Text(f), u"ax yc"); // "x\ty1234" inserted, the tab a space, digits refused
    EXPECT_EQ(g_notified, std::vector<u32>(1, CTL_EDIT_NOTIFY_CHANGED));
    // No room, or a box that takes no paste: nothing at all.
    g_notified.clear();
    CtlEditSetText(f, u"abcdefg");
    Key(f, CTL_EDIT_KEY_V, FRAME_MODIFIER_CTRL);
    FrameId noPaste = Box(CTL_EDIT_STYLE_NO_PASTE);
    Key(noPaste, CTL_EDIT_KEY_V, FRAME_MODIFIER_CTRL);
    EXPECT_EQ(Text(f), u"abcdefg");
    EXPECT_EQ(Text(noPaste), u"");
    EXPECT_TRUE(g_notified.empty());
}

TEST_F(CtlEdit, PasswordBoxMasksRefusesCopyAndWarnsOfCapsLock) {
    FrameId f = Box(CTL_EDIT_STYLE_PASSWORD);
    CtlEditSetText(f, u"secret");
    Paint(f);
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_EQ(g_drawn[0], u"******");
    OsClipboardSetText(u"before");
    Select(f, 0, 6);
    Key(f, CTL_EDIT_KEY_C, FRAME_MODIFIER_CTRL);
    Key(f, CTL_EDIT_KEY_X, FRAME_MODIFIER_CTRL);
    EXPECT_EQ(Clipboard(), u"before");
    EXPECT_EQ(Text(f), u"secret");

    // Caps Lock on: the warning the skin names appears, as a text child
    // fading in; a typed character fades it out for good.
    const std::u16string warningText = TextEncodeId(7);
    g_capsText = warningText.c_str();
    PressCapsLock();
    ASSERT_TRUE(FrameIsKeyDownAsync(CTL_EDIT_KEY_CAPS_LOCK));
    Key(f, CTL_EDIT_KEY_CAPS_LOCK);
    FrameId warning = FrameGetChild(f, CTL_EDIT_CHILD_CAPS_WARNING);
    ASSERT_TRUE(warning);
    EXPECT_TRUE(FrameHasClass(warning, CtlTextProc));
    EXPECT_EQ(FrameGetOpacity(warning), 0.0f);
    Type(f, u"!");
    for (int i = 0; i < 4 && FrameIsValid(warning); ++i) {
        IFrameLayoutPass();
        FrameContentUpdate(0.1f);
    }
    EXPECT_FALSE(FrameIsValid(warning));
    PressCapsLock(); // off again
    // Without a warning text from the skin nothing is shown.
    FrameId plain = Box(CTL_EDIT_STYLE_PASSWORD);
    g_capsText = nullptr;
    Key(plain, CTL_EDIT_KEY_CAPS_LOCK);
    EXPECT_FALSE(FrameGetChild(plain, CTL_EDIT_CHILD_CAPS_WARNING));
}

// A password box with a limit holds all it may take from the start, so
// typing never moves its text and leaves a copy behind; text replaced or
// cleared is wiped, not merely cut.
TEST_F(CtlEdit, PasswordBoxLeavesNoCopyOfItsText) {
    FrameId f = Box(CTL_EDIT_STYLE_PASSWORD);
    FrameSendMessage(f, CTL_EDIT_MSG_SET_MAX_CHARS, (void *)(unsigned_ptr)101, nullptr);
    const char16_t *storage = Edit(f)->m_text.m_data;
    const u32 room = Edit(f)->m_text.m_alloc;
    ASSERT_GE(room, 101u);
    const std::u16string typed(100, u'q');
    Type(f, typed.c_str());
    EXPECT_EQ(Text(f), typed);
    EXPECT_EQ(Edit(f)->m_text.m_data, storage) << "the text never moved";
    CtlEditSetText(f, u"");
    EXPECT_EQ(std::u16string(storage, room).find(u'q'), std::u16string::npos);
}

TEST_F(CtlEdit, FocusSelectsAllAndLosingItCollapses) {
    FrameId f = Box(0);
    FrameId keep = Box(CTL_EDIT_STYLE_KEEP_SELECTION);
    CtlEditSetText(f, u"abc");
    CtlEditSetText(keep, u"abc");
    Select(keep, 1, 2);
    FrameSetFocus(f);
    EXPECT_EQ(Selection(f), std::make_pair(3u, 0u));
    EXPECT_EQ(CtlEditGetImeFrame(), f);
    FrameSetFocus(keep);
    EXPECT_EQ(Selection(f), std::make_pair(3u, 3u));
    EXPECT_EQ(Selection(keep), std::make_pair(1u, 2u));
    FrameSetFocus(0);
    EXPECT_EQ(Selection(keep), std::make_pair(1u, 2u));
    EXPECT_EQ(CtlEditGetImeFrame(), 0u);
    EXPECT_EQ(g_notified, (std::vector<u32>{CTL_EDIT_NOTIFY_FOCUS_GAINED, CTL_EDIT_NOTIFY_FOCUS_LOST,
                                            CTL_EDIT_NOTIFY_FOCUS_GAINED, CTL_EDIT_NOTIFY_FOCUS_LOST}));
}

TEST_F(CtlEdit, HintShowsWhileEmptyAndIsNeverCopied) {
    FrameId f = Box(0);
    const std::u16string coded = TextEncodeId(5);
    FrameSendMessage(f, CTL_EDIT_MSG_SET_HINT, (void *)coded.c_str(), nullptr);
    Paint(f);
    EXPECT_TRUE(g_drawn.empty()); // nothing until the hint is decoded
    FrameMsgTextReady ready = {0, u"Your name"};
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_TEXT_READY, &ready, nullptr);
    Paint(f);
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_EQ(g_drawn[0], u"Your name");
    OsClipboardSetText(u"before");
    Key(f, CTL_EDIT_KEY_C, FRAME_MODIFIER_CTRL);
    EXPECT_EQ(Clipboard(), u"before");
    EXPECT_EQ(Text(f), u"");
    Type(f, u"A");
    Paint(f);
    EXPECT_EQ(g_drawn, std::vector<std::u16string>{u"A"});
}

// Text and caret are drawn in client space: a box inset by its margins
// scrolls and places them in its client rectangle, not its frame.
TEST_F(CtlEdit, TextAndCaretKeepToTheClientRectangle) {
    FrameId f = Box(0, 128, 24);
    const char16_t *text = u"abcdefghijklmnopqrstuvwxyz0123456789";
    const float width = Width(f, text);
    ASSERT_GT(width, 120);
    CtlEditSetText(f, text); // caret at the end
    g_requests.clear();
    FrameMsgPaint paint = {0x3FF, 128, 24, {0, 0, 128, 24}, {4, 4, 124, 20}};
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_PAINT, &paint, nullptr);
    EXPECT_EQ(Edit(f)->m_textOrigin, 120 - width) << "the text's end on the client's right edge";
    std::vector<Request> caret = RequestsOf(CTL_EDIT_ELEMENT_CARET);
    ASSERT_EQ(caret.size(), 1u);
    EXPECT_LE(caret[0].rect.x1, 120);
    EXPECT_EQ(caret[0].rect.y0, 0);
    EXPECT_EQ(caret[0].rect.y1, 16) << "the caret is as high as the client";
}

TEST_F(CtlEdit, LongTextScrollsIn80UnitStepsAndComesBack) {
    FrameId f = Box(0, 120);
    const char16_t *text = u"abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz";
    const float width = Width(f, text);
    ASSERT_GT(width, 240);
    CtlEditSetText(f, text); // caret at the end
    Paint(f);
    const float origin = Edit(f)->m_textOrigin;
    EXPECT_EQ(origin, 120 - width); // the right end on the box's edge
    std::vector<Request> caret = RequestsOf(CTL_EDIT_ELEMENT_CARET);
    ASSERT_EQ(caret.size(), 1u);
    EXPECT_LE(caret[0].rect.x1, 120);
    // Home: back to the start in whole steps, then clamped to the margin.
    Key(f, CTL_EDIT_KEY_HOME);
    Paint(f);
    EXPECT_EQ(Edit(f)->m_textOrigin, 0);
    // The middle: the caret scrolled into view by whole steps from 0.
    Select(f, 40, 40);
    Paint(f);
    const float xC = Width(f, std::u16string(text, 40).c_str());
    const float o = Edit(f)->m_textOrigin;
    EXPECT_EQ(std::fmod(-o, 80.0f), 0.0f);
    EXPECT_EQ(o, -std::ceil((xC - 120) / 80) * 80);
    EXPECT_LE(o + xC, 120);
    EXPECT_GT(o + xC, 120 - 80);
    // Deleting until the text fits brings it back to the margin.
    CtlEditSetText(f, u"ab");
    Paint(f);
    EXPECT_EQ(Edit(f)->m_textOrigin, 0);
}

TEST_F(CtlEdit, HighlightRangesForAttributesSelectionAndCaret) {
    FrameId f = Box(0, 400);
    CtlEditSetText(f, u"abcdefgh");
    const u32 attributes[] = {7, 0, 1, 1, 2, 2, 2, 0, 1, 1, 1, 1};
    FrameSendMessage(f, CTL_EDIT_MSG_SET_ATTRIBUTES, (void *)attributes, nullptr);
    Select(f, 6, 2);
    Paint(f);
    const float font = FrameGetFontHeight(f);
    auto x = [&](u32 n) { return n ? Width(f, std::u16string(u"abcdefgh", n).c_str()) : 0.0f; };
    // Attribute runs [1, 3) value 1 and [3, 6) value 2, as elements 3 and 4
    // on layer 4, a unit taller than the line both ways.
    std::vector<Request> one = RequestsOf(3), two = RequestsOf(4);
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(one[0].layer, 4u);
    EXPECT_FLOAT_EQ(one[0].rect.x0, x(1));
    EXPECT_FLOAT_EQ(one[0].rect.x1, x(3));
    EXPECT_FLOAT_EQ(two[0].rect.x0, x(3));
    EXPECT_FLOAT_EQ(two[0].rect.x1, x(6));
    EXPECT_FLOAT_EQ(one[0].rect.y1 - one[0].rect.y0, font + 2);
    // Values past the text's end are not asked for.
    EXPECT_TRUE(RequestsOf(9).empty());
    // The selection on layer 8 over its whole height, no caret with it.
    std::vector<Request> sel = RequestsOf(CTL_EDIT_ELEMENT_SELECTION);
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel[0].layer, 8u);
    CtlExpectRect(sel[0].rect, {x(2), 0, x(6), 24});
    EXPECT_TRUE(RequestsOf(CTL_EDIT_ELEMENT_CARET).empty());
    // Only the layers being painted are asked for.
    Select(f, 3, 3);
    Paint(f, 1u << FRAME_LAYER_CARET);
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].element, (u32)CTL_EDIT_ELEMENT_CARET);
    EXPECT_TRUE(g_drawn.empty());
}

TEST_F(CtlEdit, ClicksAndDoubleClicksPlaceTheCaret) {
    FrameId f = Box(0, 400);
    CtlEditSetText(f, u"one two three");
    FrameSetFocus(f); // a press into an unfocused box gives it the focus, which selects everything
    Paint(f);
    const float four = Width(f, u"one ");
    const float five = Width(f, u"one t");
    FrameMsgMouse press = {0, 0, four + (five - four) * 0.4f, 10, 1, 1, 0};
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    EXPECT_EQ(Selection(f), std::make_pair(4u, 4u));
    press.x = four + (five - four) * 0.6f;
    press.modifiers = FRAME_MODIFIER_SHIFT;
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    EXPECT_EQ(Selection(f), std::make_pair(5u, 4u));
    // A drag moves the caret and keeps the selection's other end.
    FrameMsgMouse move = {0, 0, 1000, 10, 1, 1, 0};
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_MOUSE_MOVE, &move, nullptr);
    EXPECT_EQ(Selection(f), std::make_pair(13u, 4u));
    // A double click: the word with its trailing white space.
    Select(f, 5, 5);
    FrameMsgMouse twice = {0, 1, five, 10, 1, 1, 0};
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_MOUSE_DOWN, &twice, nullptr);
    EXPECT_EQ(Selection(f), std::make_pair(8u, 4u));
}

} // namespace

namespace {

// Both variants drawn by the frame system's passes with the default look.
TEST_F(CtlEdit, DefaultLookThroughTheDrawingPasses) {
    const u32 style = 7;
    FrameRegisterTextStyle(style, FrameGetTextStyle(FrameGetTextStyleIndex(m_parent)).font, 0, 0xFFE0E0E0, nullptr);
    for (u32 styles : {0u, (u32)CTL_EDIT_STYLE_MULTILINE}) {
        SCOPED_TRACE(styles);
        FrameId f = FrameCreate(m_parent, styles, ++m_code, CtlEditProc, nullptr, nullptr);
        FrameSetRect(f, {10, 10}, {200, 60});
        FrameSetTextStyle(f, style);
        CtlEditSetText(f, u"some text\nover lines");
        FrameSetFocus(f); // selects everything
        IFrameLayoutPass();
        FrameContentUpdate(1 / 60.0f);
        const FrameContent &content = IFrameFromId(f)->content;
        EXPECT_EQ(content.layers[0].models.Count(), 1u) << "background";
        EXPECT_GE(content.layers[FRAME_LAYER_TEXT].models.Count(), 1u) << "text";
        EXPECT_GE(content.layers[8].models.Count(), 1u) << "selection";
        EXPECT_EQ(content.layers[FRAME_LAYER_CARET].models.Count(), 0u) << "no caret beside a selection";
        Select(f, 2, 2);
        IFrameLayoutPass();
        FrameContentUpdate(1 / 60.0f);
        EXPECT_EQ(content.layers[8].models.Count(), 0u);
        EXPECT_EQ(content.layers[FRAME_LAYER_CARET].models.Count(), 1u);
        FrameDestroy(f);
    }
}

} // namespace

} // namespace ctledit_test
