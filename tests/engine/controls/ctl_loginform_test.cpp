// A log-in form built from the text-entry controls (e-mail, a masked
// password with its caps-lock warning, a character name that capitalises
// its words, a notes box of more than a thousand lines, a language drop list
// and a friend-name autocomplete), driven by keys and characters through the
// event context as the client's keyboard does. What the form hears and
// holds after each step is compared with a reviewed trace, and three drawn
// frames with reviewed pictures.
#include "tests/engine/controls/ctl_gallery_fixture.h"

#include "engine/controls/ctlautocomplete.h"
#include "engine/controls/ctldrop.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctleditml.h"
#include "engine/controls/ctlscroll.h"
#include "platform/win32/keyboard.h"

namespace ctl_gallery {
namespace {

// Control codes of the form's fields, in their Tab order.
enum : i32 {
    CODE_EMAIL = 2,
    CODE_PASSWORD = 3,
    CODE_NAME = 4,
    CODE_LANGUAGE = 5,
    CODE_FRIEND = 6,
    CODE_NOTES = 7,
};

const char *FieldName(i32 code) {
    switch (code) {
    case CODE_EMAIL:
        return "email";
    case CODE_PASSWORD:
        return "password";
    case CODE_NAME:
        return "name";
    case CODE_LANGUAGE:
        return "language";
    case CODE_FRIEND:
        return "friend";
    case CODE_NOTES:
        return "notes";
    }
    return "?";
}

std::string DescribeField(const FrameMsgNotify &n) {
    const char *field = FieldName(n.childCode);
    if (n.childCode == CODE_LANGUAGE) {
        if (n.notifyId == CTL_DROPLIST_NOTIFY_SELECT)
            return Format("%s select %d", field, (int)(i32)n.param1);
        if (n.notifyId == CTL_DROPLIST_NOTIFY_CLOSED)
            return Format("%s closed", field);
        if (n.notifyId == CTL_DROPLIST_NOTIFY_OPENED)
            return Format("%s opened", field);
    } else {
        static const char *const edit[] = {"changed", "focus gained", "focus lost", "enter", "escape", "tab"};
        if (n.notifyId >= CTL_EDIT_NOTIFY_CHANGED && n.notifyId <= CTL_EDIT_NOTIFY_TAB)
            return Format("%s %s", field, edit[n.notifyId - CTL_EDIT_NOTIFY_CHANGED]);
    }
    return Format("%s says %u (%u)", field, n.notifyId, (u32)n.param1);
}

// The form: a dialog (Tab walks its children) that records what they say.
int LoginProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDefDlgProc;
        return 0;
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        if (n.notifyId >= CTL_NOTIFY_FIRST)
            g_trace.push_back(DescribeField(n));
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// The password box's skin names the caps-lock warning text.
std::u16string g_capsText;
int PasswordSkinProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == CTL_EDIT_MSG_QUERY_CAPS_WARNING) {
        ((CtlEditCapsWarning *)out)->codedText = g_capsText.c_str();
        return 0;
    }
    if (hdr.msgId == FRAME_MSG_QUERY_BASE)
        return 0;
    return FrameCallBaseProc(hdr, msg, out);
}

// Caps Lock pressed and released on the test's thread: its toggle state
// follows when the messages are taken.
void ToggleCapsLock() {
    PostThreadMessageW(GetCurrentThreadId(), WM_KEYDOWN, VK_CAPITAL, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_KEYUP, VK_CAPITAL, 0);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

const char16_t *const LANGUAGES[] = {u"Bahasa", u"Breton", u"Deutsch", u"English", u"Espanol", u"Francais"};
const char16_t *const FRIENDS[] = {u"Brannoc", u"Bree Ashdown", u"Brielle", u"Calla Moor"};
constexpr u32 NOTE_LINES = 1200;

class CtlLoginForm : public GalleryFixture {
protected:
    void TearDown() override {
        if (m_capsOn)
            ToggleCapsLock();
        GalleryFixture::TearDown();
    }

    FrameId Field(i32 code, FrameProc proc, u32 styles, const MathRect &r) {
        return Child(m_form, styles | CTL_STYLE_FOCUSABLE, code, proc, nullptr, r);
    }
    FrameId Label(const char16_t *text, float x, float y) {
        FrameId f = Child(m_form, 0, 0, CtlTextProc, nullptr, {x, y, 60, 10});
        CtlTextSetText(f, text);
        return f;
    }

    void Build() {
        m_form = FrameCreate(0, 0, 1, LoginProc, nullptr, nullptr);
        FrameSetRectEx(m_form, {0, 0}, {(float)W, (float)H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Label(u"MAIL", 4, 221);
        Label(u"PASS", 4, 197);
        Label(u"NAME", 4, 173);
        m_email = Field(CODE_EMAIL, CtlEditProc, 0, {50, 216, 150, 20});
        m_password = Field(CODE_PASSWORD, CtlEditProc, CTL_EDIT_STYLE_PASSWORD, {50, 192, 150, 20});
        FrameSubclass(m_password, PasswordSkinProc, 0);
        m_name = Field(CODE_NAME, CtlEditProc,
                       CTL_EDIT_STYLE_CASE_BITS | CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_MULTIWORD,
                       {50, 168, 150, 20});
        m_language = Field(CODE_LANGUAGE, CtlDropListProc, 0, {210, 216, 100, 20});
        for (u32 i = 0; i < sizeof(LANGUAGES) / sizeof(LANGUAGES[0]); ++i) {
            CtlDropListAddItem(m_language, TextEncodeId(10 + i), 100 + i);
            FrameMsgTextReady ready = {ICtlDropListGetDecodeTag(m_language, i), LANGUAGES[i]};
            IFrameSendMessage(IFrameFromId(m_language), FRAME_MSG_TEXT_READY, &ready, nullptr);
        }
        CtlDropListSelect(m_language, 3);
        m_friend = Field(CODE_FRIEND, CtlEditAutoCompleteProc, 0, {210, 192, 100, 20});
        std::u16string block;
        for (const char16_t *name : FRIENDS) {
            block += TextEncodeIdParams(5, 7u, name, 0u);
            block.push_back(0);
        }
        CtlEditAutoCompleteSetCandidates(m_friend, block.data(), (u32)block.size());
        m_notes = Field(CODE_NOTES, CtlEditProc, CTL_EDIT_STYLE_MULTILINE, {4, 4, 312, 156});
        Settle();
    }

    void Dispatch(u32 eventId, const void *ev, u32 bytes) {
        IEventContextDispatch(m_context, eventId, bytes, ev, false, true);
    }
    // A key pressed and released; Press leaves the drawing to the caller.
    void Press(u32 key, u32 modifiers = 0) {
        EventKey ev = {key, 0, modifiers};
        Dispatch(EVENT_KEY_DOWN, &ev, sizeof(ev));
        Dispatch(EVENT_KEY_UP, &ev, sizeof(ev));
    }
    // Characters typed: each one's key goes down, the character comes, the
    // key goes up.
    void Type(const char16_t *chars) {
        Keys(chars);
        Settle();
    }
    void Keys(const char16_t *chars) {
        for (; *chars; ++chars) {
            const char16_t c = *chars;
            EventKey key = {(c >= u'a' && c <= u'z') ? (u32)(c - 32) : (c >= u'A' && c <= u'Z') ? (u32)c : 65u, 0, 0};
            EventChar ch = {c, 0, 0};
            Dispatch(EVENT_KEY_DOWN, &key, sizeof(key));
            Dispatch(EVENT_CHAR, &ch, sizeof(ch));
            Dispatch(EVENT_KEY_UP, &key, sizeof(key));
        }
    }

    static std::string Text(FrameId f) {
        std::vector<char16_t> text(CtlEditGetTextLength(f) + 1);
        CtlEditGetText(f, (u32)text.size(), text.data());
        return Narrow(text.data());
    }
    static std::string Shown(FrameId f) {
        CArray<char16_t> display{32};
        CtlEditGet(f)->BuildDisplayText(&display);
        return Narrow(display.m_data);
    }
    void Note(const std::string &line) { g_trace.push_back(line); }
    void NoteFocus() { Note(Format("focus %s", FieldName(FrameGetFocus() ? FrameGetControlCode(FrameGetFocus()) : 0))); }
    // The step's trace with runs of one line written once with their count.
    void Record(const char *name) {
        std::vector<std::string> lines;
        u32 run = 0;
        for (size_t i = 0; i < g_trace.size(); ++i) {
            ++run;
            if (i + 1 < g_trace.size() && g_trace[i + 1] == g_trace[i])
                continue;
            lines.push_back(run > 1 ? Format("%s x%u", g_trace[i].c_str(), run) : g_trace[i]);
            run = 0;
        }
        g_trace = lines;
        Step(name);
    }

    // The trace so far as each distinct line once, in the order they came,
    // with how many times it came.
    void Tally() {
        std::vector<std::string> lines;
        std::vector<u32> counts;
        for (const std::string &line : g_trace) {
            size_t i = 0;
            while (i < lines.size() && lines[i] != line)
                ++i;
            if (i == lines.size()) {
                lines.push_back(line);
                counts.push_back(0);
            }
            ++counts[i];
        }
        g_trace.clear();
        for (size_t i = 0; i < lines.size(); ++i)
            g_trace.push_back(Format("%s x%u", lines[i].c_str(), counts[i]));
    }

    FrameId m_form = 0, m_email = 0, m_password = 0, m_name = 0, m_language = 0, m_friend = 0, m_notes = 0;
    bool m_capsOn = false;
};

TEST_F(CtlLoginForm, ScriptedLogInMatchesTheReviewedTraceAndPictures) {
    g_capsText = TextEncodeId(7);
    Build();
    golden::Image picture;

    // Tab walks every field in order and comes round to the first.
    FrameSetFocus(m_email);
    Settle();
    NoteFocus();
    for (int i = 0; i < 6; ++i) {
        Press(CTL_EDIT_KEY_TAB);
        Settle();
        NoteFocus();
    }
    Record("tab round the form");

    Type(u"ada.quill@kestrane.example");
    Note("email " + Text(m_email));
    Press(CTL_EDIT_KEY_TAB);
    Settle();
    NoteFocus();
    Record("e-mail, then tab");

    // Caps Lock on in the password box: the warning the skin names fades in.
    ToggleCapsLock();
    m_capsOn = true;
    ASSERT_TRUE(FrameIsKeyDownAsync(CTL_EDIT_KEY_CAPS_LOCK));
    Press(CTL_EDIT_KEY_CAPS_LOCK);
    Settle();
    const FrameId warning = FrameGetChild(m_password, CTL_EDIT_CHILD_CAPS_WARNING);
    ASSERT_NE(warning, 0u) << "the caps-lock warning";
    Arrive(warning, CTLTEXT_DECODE_TAG, u"CAPS LOCK IS ON");
    for (int i = 0; i < 4; ++i)
        Frame(250);
    Note(Format("warning shown, opacity %g", FrameGetOpacity(warning)));
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("loginform_caps", picture));
    Record("caps lock on in the password box");

    // Typing masks every character and fades the warning out for good.
    Type(u"HUNTER2");
    for (int i = 0; i < 4; ++i)
        Frame(250);
    Note(Format("warning %s", FrameIsValid(warning) ? "still there" : "gone"));
    Note("password shows " + Shown(m_password) + Format(", %u characters", CtlEditGetTextLength(m_password)));
    ToggleCapsLock();
    m_capsOn = false;
    Press(CTL_EDIT_KEY_CAPS_LOCK);
    Press(CTL_EDIT_KEY_TAB);
    Settle();
    NoteFocus();
    Record("password, then tab");

    Type(u"ser aLDRIC of the vale");
    Note("name " + Text(m_name));
    Press(CTL_EDIT_KEY_TAB);
    Settle();
    NoteFocus();
    Record("character name in lower case, then tab");

    // The drop list opens on Down and finds an item by what is typed. The
    // opened list decodes its rows' texts itself; they arrive as the drop
    // list's did.
    Press(CTL_DROPLIST_KEY_DOWN);
    const FrameId languages = FrameGetChild(m_language, CTL_DROPLIST_CHILD_LIST);
    ASSERT_NE(languages, 0u) << "the opened list";
    for (u32 row = 0; row < sizeof(LANGUAGES) / sizeof(LANGUAGES[0]); ++row)
        Arrive(languages, ICtlListGetDecodeTag(languages, 0, row), LANGUAGES[row]);
    Settle();
    Type(u"br");
    Note(Format("language open %d selection %d", CtlDropListIsOpen(m_language), CtlDropListGetSelection(m_language)));
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("loginform_language", picture));
    Press(CTL_DROPLIST_KEY_ENTER);
    Settle();
    Note(Format("language open %d selection %d", CtlDropListIsOpen(m_language), CtlDropListGetSelection(m_language)));
    Press(CTL_EDIT_KEY_TAB);
    Settle();
    NoteFocus();
    Record("language: down, type-ahead br, enter, tab");

    // The friend box completes a name once the candidates' texts arrive.
    Type(u"b");
    const FrameId list = FrameGetChild(m_friend, CCtlEditAutoComplete::CHILD_CANDIDATE_LIST);
    ASSERT_NE(list, 0u) << "the candidate list";
    for (i32 code = 0; code < 4; ++code) {
        FrameMsgTextReady ready = {0, FRIENDS[code]};
        IFrameSendMessage(IFrameFromId(CtlFrameListGetItemFrameId(list, code)), FRAME_MSG_TEXT_READY, &ready, nullptr);
    }
    Type(u"re");
    const CCtlEdit *edit = CtlEditGet(m_friend);
    Note(Format("friend %s, selected %u to %u", Text(m_friend).c_str(), edit->m_selectionTermIndex,
                edit->m_cursorIndex));
    Press(CTL_EDIT_KEY_TAB);
    Settle();
    NoteFocus();
    Record("friend: b, names arrive, re, tab");

    // The notes take more than a thousand lines; the caret's line at the end
    // stays in view, and the box goes back to the top and to the end again.
    for (u32 line = 0; line < NOTE_LINES; ++line) {
        Keys(u"LoT");
        Press(CTL_EDIT_KEY_ENTER);
    }
    Keys(u"END");
    Settle();
    Tally();
    const CCtlEditMultiLine *notes = (const CCtlEditMultiLine *)CtlEditGet(m_notes);
    Note(Format("notes %u characters, shown %u to %u", CtlEditGetTextLength(m_notes), notes->m_displayedChars.min,
                notes->m_displayedChars.max));
    Press(CTL_EDIT_KEY_HOME, FRAME_MODIFIER_CTRL);
    Settle();
    Note(Format("ctrl+home: caret %u, shown %u to %u", notes->m_cursorIndex, notes->m_displayedChars.min,
                notes->m_displayedChars.max));
    Press(CTL_EDIT_KEY_END, FRAME_MODIFIER_CTRL);
    Settle();
    Note(Format("ctrl+end: caret %u, shown %u to %u", notes->m_cursorIndex, notes->m_displayedChars.min,
                notes->m_displayedChars.max));
    const FrameId bar = FrameGetChild(m_notes, CTL_EDIT_CHILD_SCROLL);
    CtlScrollRange range = {0, 0};
    i32 pos = -1;
    FrameSendMessage(bar, CTL_SCROLL_MSG_GET_RANGE, nullptr, &range);
    FrameSendMessage(bar, CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
    Note(Format("scroll bar at %d of %d to %d", pos, range.min, range.max));
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("loginform_filled", picture));
    Record("notes past a thousand lines, scrolled");

    EXPECT_EQ(m_log.find("HUNTER"), std::string::npos) << "the password never shows";
    EXPECT_TRUE(golden::MatchText("loginform_trace", m_log));
}

} // namespace
} // namespace ctl_gallery
