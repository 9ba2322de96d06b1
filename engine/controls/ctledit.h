// The edit box: the engine's text-entry control. It keeps one UTF-16 text
// with a caret and a selection, passes every typed or pasted character
// through the filter its style bits choose, cuts, copies and pastes through
// the system clipboard, shows a hint while it is empty and masks its text in
// password boxes (where a caps-lock warning appears while Caps Lock is on).
//
// Two variants are chosen at creation by CTL_EDIT_STYLE_MULTILINE: a
// single-line box that scrolls horizontally in steps of 80 units, and the
// multi-line box of ctleditml.h that wraps its text and scrolls it by lines.
//
// Chain: CtlEditProc over CtlDefProc. The look belongs to a class above: it
// answers the prepaint requests (elements CTL_EDIT_ELEMENT_*) and may draw
// the text itself by answering CTL_EDIT_MSG_DRAW_TEXT; the defaults draw
// solid rectangles and the text in the frame's style.
//
// Input-method support lives in ctleditime.*: the box calls the
// CtlEditIme* hooks declared at the end of this header at the points where
// a composition, the text service or the input-method windows are involved.
#pragma once

#include "base/rtl/array.h"
#include "engine/controls/ctlbase.h"

// Style bits of the frame's style word (CTL_STYLE_FOCUSABLE is always added).
enum : u32 {
    CTL_EDIT_STYLE_ALPHA = 0x2000,          // letters are accepted
    CTL_EDIT_STYLE_LOWERCASE = 0x4000,      // A-Z typed become a-z
    CTL_EDIT_STYLE_UPPERCASE = 0x8000,      // a-z typed become A-Z; both bits: capitalise words
    CTL_EDIT_STYLE_NO_PASTE = 0x10000,      // Ctrl+V does nothing
    CTL_EDIT_STYLE_ENABLE_IME = 0x20000,    // input methods may be used
    CTL_EDIT_STYLE_NO_SCROLLBAR = 0x40000,  // multi-line: the scroll bar is created hidden
    CTL_EDIT_STYLE_MULTILINE = 0x80000,     // multi-line variant; a line feed may be typed
    CTL_EDIT_STYLE_MULTIWORD = 0x100000,    // words separated by single spaces
    CTL_EDIT_STYLE_NO_NEWLINE = 0x200000,   // a line feed is refused
    CTL_EDIT_STYLE_NO_WHITESPACE = 0x400000, // white space is refused
    CTL_EDIT_STYLE_NUMERIC = 0x800000,      // digits 0-9 are accepted
    CTL_EDIT_STYLE_PASSWORD = 0x1000000,    // shown as asterisks, never copied, caps-lock warning
    CTL_EDIT_STYLE_KEEP_SELECTION = 0x2000000, // focus changes leave the selection alone
};
constexpr u32 CTL_EDIT_STYLE_CASE_BITS = CTL_EDIT_STYLE_LOWERCASE | CTL_EDIT_STYLE_UPPERCASE;

// Messages (input; output).
enum : u32 {
    CTL_EDIT_MSG_GET_READ_ONLY = 70,       // -; int
    CTL_EDIT_MSG_GET_TEXT = 71,            // u32 buffer size in characters as the value; char16_t buffer
    CTL_EDIT_MSG_GET_TEXT_LENGTH = 72,     // -; u32
    CTL_EDIT_MSG_SET_ATTRIBUTES = 73,      // const u32 * {count, values[count]}; -
    CTL_EDIT_MSG_SET_MAX_CHARS = 74,       // u32 count (terminator included, >= 1) as the value; -
    CTL_EDIT_MSG_SET_READ_ONLY = 75,       // int as the value; -
    CTL_EDIT_MSG_SET_HINT = 76,            // const char16_t * coded text or null; -
    CTL_EDIT_MSG_SET_SELECTION = 77,       // const CtlEditSelection *; -
    CTL_EDIT_MSG_SET_TEXT = 78,            // const char16_t *; -
    CTL_EDIT_MSG_DRAW_TEXT = 79,           // FrameTextMsg * (sent by the box to itself); -
    CTL_EDIT_MSG_QUERY_CAPS_WARNING = 80,  // -; CtlEditCapsWarning (zeroed by the sender)
    CTL_EDIT_MSG_QUERY_CHILD_PROCS = 81,   // -; CtlEditChildProcs (prefilled with the defaults)
};

// Notifications to the parent (both parameters 0).
enum : u32 {
    CTL_EDIT_NOTIFY_CHANGED = 6,
    CTL_EDIT_NOTIFY_FOCUS_GAINED = 7,
    CTL_EDIT_NOTIFY_FOCUS_LOST = 8,
    CTL_EDIT_NOTIFY_ENTER = 9,
    CTL_EDIT_NOTIFY_ESCAPE = 10,
    CTL_EDIT_NOTIFY_TAB = 11, // the Tab key then goes on to the focus walk
};

// Prepaint elements; an attribute value v is element v + 2, a clause of
// kind k element k + 5.
enum : u32 {
    CTL_EDIT_ELEMENT_BACKGROUND = 0,
    CTL_EDIT_ELEMENT_CARET = 1,
    CTL_EDIT_ELEMENT_ATTRIBUTE_BASE = 2,
    CTL_EDIT_ELEMENT_CLAUSE_BASE = 5,
    CTL_EDIT_ELEMENT_IME_INDICATOR = 12,
    CTL_EDIT_ELEMENT_SELECTION = 13,
};

// Child codes.
enum : i32 {
    CTL_EDIT_CHILD_SCROLL = 0,
    CTL_EDIT_CHILD_IME_CANDIDATES = 1,
    CTL_EDIT_CHILD_IME_READING = 2,
    CTL_EDIT_CHILD_CAPS_WARNING = 3,
};

// Engine keys the box handles.
enum : u32 {
    CTL_EDIT_KEY_CAPS_LOCK = 5,
    CTL_EDIT_KEY_ESCAPE = 9,
    CTL_EDIT_KEY_BACKSPACE = 18,
    CTL_EDIT_KEY_DELETE = 19,
    CTL_EDIT_KEY_ENTER = 20,
    CTL_EDIT_KEY_TAB = 22,
    CTL_EDIT_KEY_END = 23,
    CTL_EDIT_KEY_HOME = 24,
    CTL_EDIT_KEY_PAGE_DOWN = 26,
    CTL_EDIT_KEY_PAGE_UP = 27,
    CTL_EDIT_KEY_DOWN = 28,
    CTL_EDIT_KEY_LEFT = 29,
    CTL_EDIT_KEY_RIGHT = 30,
    CTL_EDIT_KEY_UP = 31,
    CTL_EDIT_KEY_A = 65,
    CTL_EDIT_KEY_C = 67,
    CTL_EDIT_KEY_V = 86,
    CTL_EDIT_KEY_X = 88,
    CTL_EDIT_KEY_PAD_ENTER = 105,
};

// The largest text count (terminator included) a new box allows.
constexpr i32 CTL_EDIT_DEFAULT_MAX_CHARS = 0xFFFF;
// The single-line box scrolls its text in steps of this many units.
constexpr float CTL_EDIT_SCROLL_STEP = 80.0f;

struct CtlEditSelection {
    u32 cursorIndex;
    u32 selectionTermIndex;
};

// The password box's answer to CTL_EDIT_MSG_QUERY_CAPS_WARNING: nothing is
// shown while codedText stays null; proc, when given, is pushed on the
// warning frame.
struct CtlEditCapsWarning {
    const char16_t *codedText;
    FrameProc proc;
};

// The procedures of the box's children, replaceable by a class above.
struct CtlEditChildProcs {
    FrameProc candidate;
    FrameProc reading;
    FrameProc scroll;
};

// A composition clause of the input method: a character range of the text
// and its attribute kind (0 to 6; 1 and 3 are the conversion target).
struct CtlEditClause {
    u32 min;
    u32 max;
    u32 kind;
};

struct CtlEditRange {
    u32 min;
    u32 max;
};

// The indices a paint draws with: the caret and the selection's other end,
// the index kept in view first (primary) and second (secondary), whether
// the selection blinks and whether the caret is drawn.
struct CtlEditDrawIndices {
    u32 caret;
    u32 selection;
    u32 primary;
    u32 secondary;
    bool blink;
    bool caretShown;
};

// The box's private object, kept in the class parameter slot.
class CCtlEdit {
public:
    CCtlEdit();
    virtual ~CCtlEdit();
    CCtlEdit(const CCtlEdit &) = delete;
    CCtlEdit &operator=(const CCtlEdit &) = delete;

    // Moves the caret to the character boundary nearest the point (client
    // coordinates); returns whether the point was handled.
    virtual int HitTest(const MathVec2 &point);
    virtual void SetText(const char16_t *text);
    virtual void Paint(const FrameMsgPaint &paint);
    virtual void OnCreated();
    virtual void OnKeyDown(const FrameMsgKey &key);
    void OnMouseDown(const FrameMsgMouse &mouse);
    virtual void OnMouseWheel(const FrameMsgMouse &wheel) {}
    virtual void OnNotify(const FrameMsgNotify &notify) {}

    // --- The text alone: no frame is needed, the styles are given ---
    // Filters the text again (all of it, or only for case and words with
    // caseAndWordsOnly) and applies the length limit; true when the text was
    // filtered or cut.
    bool RevalidateText(u32 styles, bool caseAndWordsOnly);
    // Removes {a, b} (either order) and returns its lower end.
    u32 DeleteRange(u32 a, u32 b);
    // Inserts characters at the caret, both indices moving past them; the
    // room must hold them.
    void Insert(const char16_t *chars, u32 count);
    // Removes the selection; false when there was none.
    bool DeleteSelectionText(u32 styles);
    // A typed character in place of the selection; false when it was
    // refused or there is no room.
    bool TypeText(u32 styles, char16_t ch);
    // Pasted text in place of the selection, as much as the room takes,
    // then filtered whole; false when nothing was inserted.
    bool PasteText(u32 styles, const char16_t *text, u32 count);

    // --- Shared operations ---
    u32 Styles() const;
    u32 TextLength() const { return m_text.Count() - 1; }
    // The number of characters that may still be typed or pasted once the
    // selection is gone; a composition in progress counts as text.
    u32 Room() const;
    // The text drawn, measured and hit-tested: the hint while it shows, the
    // asterisks of a password box, else the text.
    void BuildDisplayText(CArray<char16_t> *display) const;
    bool HintShown() const;
    // Filters the text again and applies the length limit, then hands the
    // text to the input-method service when it changed or `tellService`.
    void Revalidate(bool caseAndWordsOnly, bool tellService);
    void DeleteSelection();
    void Type(char16_t ch);
    int Copy();
    int Paste();
    void Redraw();
    void Notify(u32 notifyId);
    void UpdateCapsWarning(bool on);
    void FadeOutCapsWarning();
    void OnFocus(bool gained);
    // Whether a recording context keeps only the count of what is typed:
    // on while a password box holds the focus.
    void SetSecretInput(bool on);
    void MoveCaret(u32 index, bool shift);
    void DrawIndices(CtlEditDrawIndices *indices) const;
    // Asks for a highlight of [a, b) of the display text over laid-out lines.
    void RequestRange(const CArray<char16_t> &display, const struct FrameTextLine *lines, u32 lineCount, float top,
                      u32 a, u32 b, u32 element, u32 layer, const float adjust[4]);
    void RequestHighlights(const CArray<char16_t> &display, const struct FrameTextLine *lines, u32 lineCount,
                           float top);
    void Request(u32 element, const float rect[4], u32 layer);
    // The width of the first `count` characters of the display text.
    float TextWidth(const char16_t *text, u32 count) const;

    FrameId m_frameId = 0;
    u32 m_cursorIndex = 0;
    u32 m_selectionTermIndex = 0;
    CArray<CtlEditClause> m_clauses{4};
    int m_composing = 0;
    int m_imeOpen = 0;
    int m_compositionTarget = 0;
    u32 m_imeKind = 0;
    u32 m_imeStatus = 0;
    float m_caretX = 0;
    float m_caretY = 0;
    float m_textOrigin = 0;
    i32 m_maxCharCount = CTL_EDIT_DEFAULT_MAX_CHARS;
    int m_readOnly = 0;
    CArray<char16_t> m_text{32};
    CArray<char16_t> m_hint{16};
    i32 m_hintDecodedIndex = -1;
    CArray<u32> m_charAttributes{8};
    MathVec2 m_mouseDownPoint = {0, 0};
    // Layers of the paint under way: requests for other layers are skipped.
    u32 m_paintLayers = 0;
    // This box turned the recording's secret input on (SetSecretInput).
    bool m_secretInput = false;
};

// The edit box's procedure.
int CtlEditProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The box's object (null before creation and after destruction).
CCtlEdit *CtlEditGet(FrameId frameId);
// The edit box that holds the keyboard focus, or 0: only it talks to the
// input-method services.
FrameId CtlEditGetImeFrame();

// Wrappers.
int CtlEditIsReadOnly(FrameId frameId);
void CtlEditGetText(FrameId frameId, u32 count, char16_t *buffer);
u32 CtlEditGetTextLength(FrameId frameId);
void CtlEditSetSelection(FrameId frameId, u32 cursor, u32 selectionTerm);
void CtlEditSetText(FrameId frameId, const char16_t *text);

// --- The arithmetic of the box, shared with its tests --------------------------------

// White space: the characters 9 to 13 and 32.
bool CtlEditIsWhite(char16_t ch);
// The character to store for ch typed between prev (0 at the start) and
// next (0 at the end) under the styles, or 0 when it is refused.
char16_t CtlEditFilterChar(u32 styles, char16_t ch, char16_t prev, char16_t next);
// Word starts around index i of a text of `length` characters.
u32 CtlEditNextWordStart(const char16_t *text, u32 length, u32 i);
u32 CtlEditPrevWordStart(const char16_t *text, u32 i);
// The single-line text origin after a change: the text of width `width` in
// the space `avail` with a left margin, the primary and secondary indices
// at xPrimary and xSecondary from the text's start.
float CtlEditScrollOrigin(float origin, float margin, float avail, float width, float xPrimary, float xSecondary);

// --- Input-method hooks -----------------------------------------------------------
// Called by the box where its input-method support acts; ctleditime.cpp
// defines them. Where a hook may raise a notification, the parent may destroy the box
// meanwhile: the box checks FrameIsValid afterwards.

// Asks for the composition to be completed. Called before typing, SetText,
// a paste and CTL_EDIT_MSG_SET_READ_ONLY change the text, and on a mouse
// press, when the box is CtlEditGetImeFrame() with m_imeOpen and
// m_composing set.
void CtlEditImeComplete(CCtlEdit *edit);
// Hands the selection, and with `text` also the text, to the text service.
// Called only for the CtlEditGetImeFrame() box with CTL_EDIT_STYLE_ENABLE_IME.
void CtlEditImeTell(CCtlEdit *edit, bool text);
// Focus gained, after the box's own steps and its notification; only with
// CTL_EDIT_STYLE_ENABLE_IME.
void CtlEditImeSwitchOn(CCtlEdit *edit);
// Focus lost (notify set: the hook raises CTL_EDIT_NOTIFY_CHANGED) or the
// box destroyed (notify clear); only while m_imeOpen is set.
void CtlEditImeSwitchOff(CCtlEdit *edit, bool notify);
// The input-method messages 22 to 29, whatever the box's state.
void CtlEditImeOnMessage(CCtlEdit *edit, const FrameMsgHdr &hdr, void *msg);
// Places the candidate and reading windows: after a paint with m_imeKind
// non-zero (m_caretX and m_caretY set) and on FRAME_MSG_LAYOUT.
void CtlEditImePlaceWindows(CCtlEdit *edit);
// The drawing indices during a composition (caret, selection, primary,
// secondary, blink); false when the ordinary ones apply. Not asked while
// the hint shows; the box decides caretShown afterwards.
bool CtlEditImeDrawIndices(const CCtlEdit *edit, CtlEditDrawIndices *indices);
// Fills in the default candidate and reading window procedures before the
// box sends CTL_EDIT_MSG_QUERY_CHILD_PROCS.
void CtlEditImeDefaultChildProcs(CtlEditChildProcs *procs);
