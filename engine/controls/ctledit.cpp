#include "engine/controls/ctledit.h"

#include <cmath>

#include "base/os/win32/osclipboard.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/services/charfunc.h"
#include "engine/controls/ctleditml.h"
#include "engine/controls/ctltext.h"
#include "engine/event/event.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frametick.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmaterial.h"

namespace {

// The box that last gained the keyboard focus and has not lost it.
FrameId s_imeEditFrame = 0;

// The bits below which no filtering beyond control characters and case
// takes place.
constexpr u32 FILTER_STYLE_BITS = 0xF02000;
// Case bits and words: what a case-and-words-only re-validation looks at.
constexpr u32 CASE_AND_WORD_BITS = 0x10C000;

constexpr float CAPS_FADE_SECONDS = 0.15f;
constexpr float EDIT_CLIENT_INSET = 4.0f;
constexpr float IME_MARGIN_FONT_HEIGHTS = 1.2f;
constexpr float WIDE = 1e9f;
constexpr float MOUSE_MOVE_EPSILON = 1.1920929e-7f;
constexpr u32 EDIT_COLOR_MATERIAL_FLAGS = 992;

bool IsLetterOrDigitAccepted(u32 styles, char16_t ch) {
    if ((styles & CTL_EDIT_STYLE_ALPHA) && CharIsLetter(ch))
        return true;
    return (styles & CTL_EDIT_STYLE_NUMERIC) && ch >= u'0' && ch <= u'9';
}

u32 EditLength(const char16_t *text) {
    u32 n = 0;
    while (text[n])
        ++n;
    return n;
}

void SetString(CArray<char16_t> *array, const char16_t *text, u32 count) {
    ArrayTruncate(*array, 0);
    if (count)
        ArrayAddRange(*array, text, count);
    ArrayAdd(*array, (char16_t)0);
}

// The default look: a solid colour for each element, none for the others.
u32 ElementColor(FrameId frameId, u32 element, bool *shrink) {
    *shrink = false;
    switch (element) {
    case CTL_EDIT_ELEMENT_BACKGROUND: {
        *shrink = true;
        CCtlEdit *edit = CtlEditGet(frameId);
        const bool active = FrameHasFocus(frameId) && edit && !edit->m_readOnly;
        return active ? 0xFF555555 : 0xFF464646;
    }
    case CTL_EDIT_ELEMENT_CARET:
        return 0xFFF0F0F0;
    case 2:
        AssertFail("", __FILE__, __LINE__);
    case 3:
        return 0x80FA3232;
    case 5:
        return 0x80C8C832;
    case 6:
        return 0xFF64C864;
    case 7:
        return 0x8064C864;
    case 8:
        return 0xFF32C8C8;
    case 9:
        return 0x80FA3232;
    case 10:
        return 0x4032C8C8;
    case 11:
        return 0x40C8C832;
    case CTL_EDIT_ELEMENT_SELECTION:
        return 0x60A096DC;
    default:
        return 0;
    }
}

void OnPrepaint(const FrameMsgHdr &hdr, FrameMsgPrepaint *prepaint) {
    bool shrink;
    const u32 color = ElementColor(hdr.frameId, prepaint->element, &shrink);
    if (!color)
        return;
    float rect[4] = {prepaint->rect[0], prepaint->rect[1], prepaint->rect[2], prepaint->rect[3]};
    if (shrink) {
        rect[0] += 1;
        rect[1] += 1;
        rect[2] -= 1;
        rect[3] -= 1;
    }
    HGrMaterial material = GrBuildColorMaterialEx(color, EDIT_COLOR_MATERIAL_FLAGS, 0);
    FrameAddTexture(hdr.frameId, rect, material, {1, 1}, {0, 0}, prepaint->layer, prepaint->model);
    GrMaterialRelease(material);
}

void CheckStyleRules(FrameMsgQueryBase *query) {
    if ((*query->styles & CTL_EDIT_STYLE_ENABLE_IME) && (*query->styles & CTL_EDIT_STYLE_PASSWORD))
        AssertFail("!( (*msg.styles & CTL_EDIT_STYLE_ENABLE_IME) && (*msg.styles & CTL_EDIT_STYLE_PASSWORD) )",
                   __FILE__, __LINE__);
    if ((*query->styles & CTL_EDIT_STYLE_MULTIWORD) &&
        !(*query->styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)))
        AssertFail("!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && !(*msg.styles & (CTL_EDIT_STYLE_ALPHA | "
                   "CTL_EDIT_STYLE_NUMERIC)) )",
                   __FILE__, __LINE__);
    if ((*query->styles & CTL_EDIT_STYLE_MULTIWORD) && (*query->styles & CTL_EDIT_STYLE_NO_WHITESPACE))
        AssertFail("!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && (*msg.styles & CTL_EDIT_STYLE_NO_WHITESPACE) )",
                   __FILE__, __LINE__);
}

bool IsImeBox(const CCtlEdit *edit) {
    return s_imeEditFrame == edit->m_frameId && (edit->Styles() & CTL_EDIT_STYLE_ENABLE_IME);
}

void CompleteIfComposing(CCtlEdit *edit) {
    if (s_imeEditFrame == edit->m_frameId && edit->m_imeOpen && edit->m_composing)
        CtlEditImeComplete(edit);
}

} // namespace

// --- Arithmetic -----------------------------------------------------------------------------

bool CtlEditIsWhite(char16_t ch) {
    return (ch >= 9 && ch <= 13) || ch == 32;
}

char16_t CtlEditFilterChar(u32 styles, char16_t ch, char16_t prev, char16_t next) {
    if ((ch < 32 || ch == 127) && !(ch == 10 && (styles & CTL_EDIT_STYLE_MULTILINE)))
        ch = 32;
    const bool upper = ch >= u'A' && ch <= u'Z';
    const bool lower = ch >= u'a' && ch <= u'z';
    switch (styles & CTL_EDIT_STYLE_CASE_BITS) {
    case CTL_EDIT_STYLE_LOWERCASE:
        if (upper)
            ch = (char16_t)(ch + 32);
        break;
    case CTL_EDIT_STYLE_UPPERCASE:
        if (lower)
            ch = (char16_t)(ch - 32);
        break;
    case CTL_EDIT_STYLE_CASE_BITS:
        if (!prev || CtlEditIsWhite(prev)) {
            if (lower)
                ch = (char16_t)(ch - 32);
        } else if (upper) {
            ch = (char16_t)(ch + 32);
        }
        break;
    default:
        break;
    }
    if (!(styles & FILTER_STYLE_BITS))
        return ch;
    if ((styles & CTL_EDIT_STYLE_NO_NEWLINE) && ch == 10)
        return 0;
    const bool white = CtlEditIsWhite(ch);
    if ((styles & CTL_EDIT_STYLE_NO_WHITESPACE) && white)
        return 0;
    if ((styles & CTL_EDIT_STYLE_MULTIWORD) && white) {
        if (!prev || CtlEditIsWhite(prev) || CtlEditIsWhite(next))
            return 0;
        return 32;
    }
    if (!(styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)))
        return ch;
    return IsLetterOrDigitAccepted(styles, ch) ? ch : 0;
}

u32 CtlEditNextWordStart(const char16_t *text, u32 length, u32 i) {
    while (i < length && !CtlEditIsWhite(text[i]))
        ++i;
    while (i < length && CtlEditIsWhite(text[i]))
        ++i;
    return i;
}

u32 CtlEditPrevWordStart(const char16_t *text, u32 i) {
    if (i > 0 && CtlEditIsWhite(text[i])) {
        while (i > 0 && CtlEditIsWhite(text[i]))
            --i;
        if (!i)
            return 0;
    }
    while (i > 0 && !CtlEditIsWhite(text[i - 1]))
        --i;
    return i;
}

float CtlEditScrollOrigin(float origin, float margin, float avail, float width, float xPrimary, float xSecondary) {
    if (avail - margin > width)
        return margin;
    float o = origin;
    float x = o + xSecondary;
    if (x > avail)
        o -= std::ceil((x - avail) / CTL_EDIT_SCROLL_STEP) * CTL_EDIT_SCROLL_STEP;
    else if (x < margin)
        o += std::floor((margin - x) / CTL_EDIT_SCROLL_STEP) * CTL_EDIT_SCROLL_STEP;
    x = o + xPrimary;
    if (x > avail)
        o -= std::ceil((x - avail) / CTL_EDIT_SCROLL_STEP) * CTL_EDIT_SCROLL_STEP;
    else if (x < margin)
        o += std::ceil((margin - x) / CTL_EDIT_SCROLL_STEP) * CTL_EDIT_SCROLL_STEP;
    const float lowest = avail - width;
    if (o < lowest)
        o = lowest;
    return o < margin ? o : margin;
}

// --- The object -----------------------------------------------------------------------------

CCtlEdit::CCtlEdit() {
    ArrayAdd(m_text, (char16_t)0);
}

// What was typed goes with the box: a password must not stay behind in the
// freed memory of its text.
CCtlEdit::~CCtlEdit() {
    if (m_text.m_data)
        MemWipe(m_text.m_data, (size_t)m_text.m_alloc * sizeof(char16_t));
}

u32 CCtlEdit::Styles() const {
    return FrameTestStyles(m_frameId, 0xFFFFFFFF);
}

u32 CCtlEdit::Room() const {
    const u32 selLength = m_cursorIndex > m_selectionTermIndex ? m_cursorIndex - m_selectionTermIndex
                                                                : m_selectionTermIndex - m_cursorIndex;
    if (!(selLength < m_text.Count()))
        AssertFail("selLength < m_text.Count()", __FILE__, __LINE__);
    // A composition may hold the text past the limit by its selection, and
    // one ended without a new text may leave it so: the text counts in
    // full, and a text at or past the limit has no room.
    const i64 room = (i64)m_maxCharCount + selLength - m_text.Count();
    return room > 0 ? (u32)room : 0;
}

bool CCtlEdit::HintShown() const {
    return m_text.Count() <= 1 && !m_composing && m_hint.Count() > 1 && m_hintDecodedIndex != -1;
}

void CCtlEdit::BuildDisplayText(CArray<char16_t> *display) const {
    if (HintShown()) {
        const char16_t *hint = m_hint.m_data + m_hintDecodedIndex;
        SetString(display, hint, EditLength(hint));
    } else if (Styles() & CTL_EDIT_STYLE_PASSWORD) {
        ArrayTruncate(*display, 0);
        for (u32 i = 0; i + 1 < m_text.Count(); ++i)
            ArrayAdd(*display, (char16_t)u'*');
        ArrayAdd(*display, (char16_t)0);
    } else {
        SetString(display, m_text.m_data, TextLength());
    }
}

bool CCtlEdit::RevalidateText(u32 styles, bool caseAndWordsOnly) {
    bool changed = false;
    if (!m_composing && !(caseAndWordsOnly && !(styles & CASE_AND_WORD_BITS))) {
        changed = true;
        char16_t *text = m_text.m_data;
        const u32 length = TextLength();
        u32 kept = 0;
        char16_t prev = 0;
        for (u32 i = 0; i < length; ++i) {
            const char16_t f = CtlEditFilterChar(styles, text[i], prev, text[i + 1]);
            if (f) {
                text[kept++] = f;
                prev = f;
                continue;
            }
            // Dropped at position `kept` of the text as it stands now.
            if (m_cursorIndex > kept)
                --m_cursorIndex;
            if (m_selectionTermIndex > kept)
                --m_selectionTermIndex;
        }
        text[kept] = 0;
        ArrayTruncate(m_text, kept + 1);
    }
    u32 limited = m_text.Count();
    if (m_composing) {
        const u32 selLength = m_cursorIndex > m_selectionTermIndex ? m_cursorIndex - m_selectionTermIndex
                                                                    : m_selectionTermIndex - m_cursorIndex;
        limited -= selLength < limited ? selLength : 0;
    }
    if (limited > (u32)m_maxCharCount) {
        ArrayTruncate(m_text, (u32)m_maxCharCount);
        m_text.m_data[m_maxCharCount - 1] = 0;
        changed = true;
    }
    // The indices stay within the text, whatever set them.
    const u32 length = TextLength();
    if (m_cursorIndex > length)
        m_cursorIndex = length;
    if (m_selectionTermIndex > length)
        m_selectionTermIndex = length;
    return changed;
}

void CCtlEdit::Revalidate(bool caseAndWordsOnly, bool tellService) {
    const bool changed = RevalidateText(Styles(), caseAndWordsOnly);
    if ((changed || tellService) && IsImeBox(this))
        CtlEditImeTell(this, true);
}

u32 CCtlEdit::DeleteRange(u32 a, u32 b) {
    const u32 lo = a < b ? a : b;
    const u32 hi = a < b ? b : a;
    if (!(lo <= hi))
        AssertFail("clip.min <= clip.max", __FILE__, __LINE__);
    if (!(hi <= TextLength()))
        AssertFail("clip.max <= length", __FILE__, __LINE__);
    char16_t *text = m_text.m_data;
    const u32 count = m_text.Count();
    for (u32 i = hi; i < count; ++i)
        text[lo + i - hi] = text[i];
    ArrayTruncate(m_text, count - (hi - lo));
    return lo;
}

bool CCtlEdit::DeleteSelectionText(u32 styles) {
    if (m_cursorIndex == m_selectionTermIndex)
        return false;
    m_cursorIndex = m_selectionTermIndex = DeleteRange(m_cursorIndex, m_selectionTermIndex);
    RevalidateText(styles, true);
    return true;
}

bool CCtlEdit::TypeText(u32 styles, char16_t ch) {
    if (!Room())
        return false;
    const char16_t prev = m_cursorIndex ? m_text[m_cursorIndex - 1] : 0;
    const char16_t filtered = CtlEditFilterChar(styles, ch, prev, m_text[m_cursorIndex]);
    if (!filtered)
        return false;
    DeleteSelectionText(styles);
    Insert(&filtered, 1);
    RevalidateText(styles, true);
    return true;
}

bool CCtlEdit::PasteText(u32 styles, const char16_t *text, u32 count) {
    const u32 room = Room();
    if (count > room)
        count = room;
    // An empty text leaves the selection alone.
    if (!count)
        return false;
    DeleteSelectionText(styles);
    Insert(text, count);
    RevalidateText(styles, false);
    return true;
}

void CCtlEdit::DeleteSelection() {
    if (!DeleteSelectionText(Styles()))
        return;
    if (IsImeBox(this))
        CtlEditImeTell(this, true);
    Redraw();
}

void CCtlEdit::Insert(const char16_t *chars, u32 count) {
    const u32 sourceLen = TextLength();
    if (!((i64)sourceLen + count < (i64)m_maxCharCount))
        AssertFail("(sourceLen + insertLen) < maxCharCount", __FILE__, __LINE__);
    if (!(m_cursorIndex <= sourceLen))
        AssertFail("index <= sourceLen", __FILE__, __LINE__);
    const u32 oldCount = m_text.Count();
    ArrayAddCount(m_text, count);
    char16_t *text = m_text.m_data;
    for (u32 i = oldCount; i-- > m_cursorIndex;)
        text[i + count] = text[i];
    for (u32 i = 0; i < count; ++i)
        text[m_cursorIndex + i] = chars[i];
    m_cursorIndex += count;
    m_selectionTermIndex = m_cursorIndex;
}

void CCtlEdit::Redraw() {
    FrameClearContent(m_frameId);
    FrameInvalidateSize(m_frameId);
}

void CCtlEdit::Notify(u32 notifyId) {
    FrameNotifyParent(m_frameId, notifyId, 0, 0);
}

void CCtlEdit::Type(char16_t ch) {
    if (m_readOnly)
        return;
    if (Styles() & CTL_EDIT_STYLE_PASSWORD)
        FadeOutCapsWarning();
    const u32 styles = Styles();
    if (!Room())
        return;
    const char16_t prev = m_cursorIndex ? m_text[m_cursorIndex - 1] : 0;
    if (!CtlEditFilterChar(styles, ch, prev, m_text[m_cursorIndex]))
        return;
    // Completing a composition may change the text: the room and the
    // filter are asked again on what it leaves.
    CompleteIfComposing(this);
    if (!TypeText(styles, ch))
        return;
    if (IsImeBox(this))
        CtlEditImeTell(this, true);
    Redraw();
    Notify(CTL_EDIT_NOTIFY_CHANGED);
}

int CCtlEdit::Copy() {
    // An empty box copies nothing: its hint is not its text.
    if ((Styles() & CTL_EDIT_STYLE_PASSWORD) || m_cursorIndex == m_selectionTermIndex)
        return 0;
    const u32 lo = m_cursorIndex < m_selectionTermIndex ? m_cursorIndex : m_selectionTermIndex;
    const u32 hi = m_cursorIndex < m_selectionTermIndex ? m_selectionTermIndex : m_cursorIndex;
    CArray<char16_t> selected{32};
    SetString(&selected, m_text.m_data + lo, hi - lo);
    OsClipboardSetText(selected.m_data);
    return 1;
}

int CCtlEdit::Paste() {
    if (m_readOnly || (Styles() & CTL_EDIT_STYLE_NO_PASTE))
        return 0;
    CompleteIfComposing(this);
    const u32 room = Room();
    if (!room)
        return 0;
    CArray<char16_t> clip{64};
    OsClipboardGetText(room + 1, &clip);
    if (!PasteText(Styles(), clip.m_data, EditLength(clip.m_data)))
        return 0;
    if (IsImeBox(this))
        CtlEditImeTell(this, true);
    Redraw();
    return 1;
}

void CCtlEdit::UpdateCapsWarning(bool on) {
    if (!(Styles() & CTL_EDIT_STYLE_PASSWORD))
        return;
    FrameId warning = FrameGetChild(m_frameId, CTL_EDIT_CHILD_CAPS_WARNING);
    if (on && !warning) {
        CtlEditCapsWarning query = {nullptr, nullptr};
        FrameSendMessage(m_frameId, CTL_EDIT_MSG_QUERY_CAPS_WARNING, nullptr, &query);
        if (!query.codedText)
            return;
        warning = FrameCreate(m_frameId, 0x120, CTL_EDIT_CHILD_CAPS_WARNING, CtlTextProc, (void *)query.codedText,
                              nullptr);
        if (!warning || !FrameIsValid(warning))
            return;
        if (query.proc)
            FrameSubclass(warning, query.proc, 0);
        FrameSetOpacity(warning, 0);
    }
    if (on)
        FrameFade(warning, 0, 1, CAPS_FADE_SECONDS, 0);
    else if (warning)
        FrameFade(warning, 1, 0, CAPS_FADE_SECONDS, FRAME_FADE_DESTROY);
}

void CCtlEdit::FadeOutCapsWarning() {
    if (FrameId warning = FrameGetChild(m_frameId, CTL_EDIT_CHILD_CAPS_WARNING))
        FrameFade(warning, 1, 0, CAPS_FADE_SECONDS, FRAME_FADE_DESTROY);
}

void CCtlEdit::SetSecretInput(bool on) {
    if (m_secretInput == on)
        return;
    m_secretInput = on;
    // Boxes outside an event context (tools, tests) have nothing to record.
    if (EventContextGetActive())
        EventRecordSetSecretInput(on);
}

void CCtlEdit::OnFocus(bool gained) {
    const FrameId frameId = m_frameId;
    const u32 styles = Styles();
    // What is typed into a password box never reaches an event record file:
    // while it holds the focus only the count of its characters is kept.
    SetSecretInput(gained && (styles & CTL_EDIT_STYLE_PASSWORD));
    if (gained) {
        s_imeEditFrame = frameId;
        UpdateCapsWarning(FrameIsKeyDownAsync(CTL_EDIT_KEY_CAPS_LOCK));
        if (!m_readOnly && !(styles & CTL_EDIT_STYLE_KEEP_SELECTION)) {
            m_cursorIndex = TextLength();
            m_selectionTermIndex = 0;
        }
        Redraw();
        Notify(CTL_EDIT_NOTIFY_FOCUS_GAINED);
        if (FrameIsValid(frameId) && (styles & CTL_EDIT_STYLE_ENABLE_IME))
            CtlEditImeSwitchOn(this);
        return;
    }
    if (s_imeEditFrame == frameId)
        s_imeEditFrame = 0;
    if (styles & CTL_EDIT_STYLE_PASSWORD)
        FadeOutCapsWarning();
    if (m_imeOpen)
        CtlEditImeSwitchOff(this, true);
    if (!FrameIsValid(frameId))
        return;
    if (!(styles & CTL_EDIT_STYLE_KEEP_SELECTION))
        m_selectionTermIndex = m_cursorIndex;
    Redraw();
    Notify(CTL_EDIT_NOTIFY_FOCUS_LOST);
}

void CCtlEdit::MoveCaret(u32 index, bool shift) {
    m_cursorIndex = index;
    if (!shift)
        m_selectionTermIndex = index;
}

void CCtlEdit::OnKeyDown(const FrameMsgKey &key) {
    if (key.modifiers & FRAME_MODIFIER_ALT)
        return;
    const bool ctrl = (key.modifiers & FRAME_MODIFIER_CTRL) != 0;
    const bool shift = (key.modifiers & FRAME_MODIFIER_SHIFT) != 0;
    const u32 length = TextLength();
    const u32 c = m_cursorIndex, s = m_selectionTermIndex;
    u32 notify = 0;
    bool redraw = false;
    bool moved = false;
    switch (key.key) {
    case CTL_EDIT_KEY_CAPS_LOCK:
        UpdateCapsWarning(FrameIsKeyDownAsync(CTL_EDIT_KEY_CAPS_LOCK));
        break;
    case CTL_EDIT_KEY_ESCAPE:
        notify = CTL_EDIT_NOTIFY_ESCAPE;
        break;
    case CTL_EDIT_KEY_BACKSPACE:
    case CTL_EDIT_KEY_DELETE: {
        if (m_readOnly)
            break;
        // Only a deletion is a change: with nothing to delete, none is raised.
        if (c != s) {
            DeleteSelection();
        } else if (key.key == CTL_EDIT_KEY_BACKSPACE && c > 0) {
            m_cursorIndex = m_selectionTermIndex = DeleteRange(c - 1, c);
        } else if (key.key == CTL_EDIT_KEY_DELETE && c < length) {
            DeleteRange(c, c + 1);
        } else {
            break;
        }
        Revalidate(true, true);
        notify = CTL_EDIT_NOTIFY_CHANGED;
        redraw = true;
        break;
    }
    case CTL_EDIT_KEY_ENTER:
    case CTL_EDIT_KEY_PAD_ENTER:
        notify = CTL_EDIT_NOTIFY_ENTER;
        break;
    case CTL_EDIT_KEY_TAB:
        notify = CTL_EDIT_NOTIFY_TAB;
        break;
    case CTL_EDIT_KEY_END:
        MoveCaret(length, shift);
        moved = true;
        break;
    case CTL_EDIT_KEY_HOME:
        MoveCaret(0, shift);
        moved = true;
        break;
    case CTL_EDIT_KEY_LEFT: {
        u32 to;
        if (ctrl)
            to = c > 0 ? CtlEditPrevWordStart(m_text.m_data, c - 1) : c;
        else if (c != s && !shift)
            to = c < s ? c : s;
        else
            to = c > 0 ? c - 1 : 0;
        MoveCaret(to, shift);
        moved = true;
        break;
    }
    case CTL_EDIT_KEY_RIGHT: {
        u32 to;
        if (ctrl)
            to = c < length ? CtlEditNextWordStart(m_text.m_data, length, c + 1) : c;
        else if (c != s && !shift)
            to = c < s ? s : c;
        else
            to = c < length ? c + 1 : length;
        MoveCaret(to, shift);
        moved = true;
        break;
    }
    case CTL_EDIT_KEY_A:
        if (ctrl) {
            m_cursorIndex = length;
            m_selectionTermIndex = 0;
            moved = true;
        }
        break;
    case CTL_EDIT_KEY_C:
        if (ctrl)
            Copy();
        break;
    case CTL_EDIT_KEY_V:
        if (ctrl && Paste()) {
            notify = CTL_EDIT_NOTIFY_CHANGED;
            redraw = true;
        }
        break;
    case CTL_EDIT_KEY_X:
        if (ctrl && !m_readOnly && Copy()) {
            DeleteSelection();
            notify = CTL_EDIT_NOTIFY_CHANGED;
            redraw = true;
        }
        break;
    default:
        break;
    }
    const FrameId frameId = m_frameId;
    if (notify) {
        Notify(notify);
        if (!FrameIsValid(frameId))
            return; // the parent destroyed the box
    }
    if (redraw || moved)
        Redraw();
    if (moved && IsImeBox(this))
        CtlEditImeTell(this, false);
}

void CCtlEdit::OnMouseDown(const FrameMsgMouse &mouse) {
    if (m_composing) {
        CompleteIfComposing(this);
        return;
    }
    if (mouse.button != 0)
        return;
    m_mouseDownPoint = {mouse.x, mouse.y};
    if (mouse.doubleClick) {
        m_selectionTermIndex = CtlEditPrevWordStart(m_text.m_data, m_cursorIndex);
        m_cursorIndex = CtlEditNextWordStart(m_text.m_data, TextLength(), m_cursorIndex);
    } else {
        HitTest({mouse.x, mouse.y});
        if (!(mouse.modifiers & FRAME_MODIFIER_SHIFT))
            m_selectionTermIndex = m_cursorIndex;
    }
    Redraw();
    if (IsImeBox(this))
        CtlEditImeTell(this, false);
}

float CCtlEdit::TextWidth(const char16_t *text, u32 count) const {
    if (!count)
        return 0;
    const float rect[4] = {0, 0, WIDE, FRAME_TEXT_UNBOUNDED_HEIGHT};
    return FrameMeasureText(m_frameId, text, count, rect, FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr)
        .x;
}

int CCtlEdit::HitTest(const MathVec2 &point) {
    if (HintShown()) {
        m_cursorIndex = 0;
        return 1;
    }
    CArray<char16_t> display{32};
    BuildDisplayText(&display);
    const u32 length = display.Count() - 1;
    MathRect client;
    FrameGetClientRect(&client, m_frameId);
    const float x = point.x - m_textOrigin;
    if (x <= 0) {
        m_cursorIndex = 0;
    } else if (x > client.x1 - client.x0) {
        m_cursorIndex = length;
    } else {
        u32 n = 0;
        FrameTextParams params = {FRAME_TEXT_PARAM_CHARS, nullptr, &n, nullptr, nullptr};
        const float rect[4] = {0, 0, x, FRAME_TEXT_UNBOUNDED_HEIGHT};
        FrameMeasureText(m_frameId, display.m_data, length, rect, FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0,
                         &params);
        if (n > length)
            n = length;
        if (n < length) {
            const float before = TextWidth(display.m_data, n);
            const float after = TextWidth(display.m_data, n + 1);
            if (after - x < x - before)
                ++n;
        }
        m_cursorIndex = n;
    }
    return 1;
}

void CCtlEdit::SetText(const char16_t *text) {
    SetString(&m_text, text, EditLength(text));
    m_cursorIndex = m_selectionTermIndex = TextLength();
    CompleteIfComposing(this);
    Revalidate(false, true);
    Redraw();
}

void CCtlEdit::OnCreated() {
    FrameSetScrollOffset(m_frameId, {0, 0});
}

void CCtlEdit::DrawIndices(CtlEditDrawIndices *indices) const {
    *indices = {m_cursorIndex, m_selectionTermIndex, m_cursorIndex, m_cursorIndex, false, false};
    if (HintShown()) {
        if (FrameGetFocus() == m_frameId) {
            const char16_t *hint = m_hint.m_data + m_hintDecodedIndex;
            *indices = {EditLength(hint), 0, 0, 0, false, false};
        } else {
            *indices = {0, 0, 0, 0, false, false};
        }
    } else {
        CtlEditImeDrawIndices(this, indices);
    }
    indices->caretShown = !m_readOnly && indices->caret == indices->selection && !indices->blink;
}

void CCtlEdit::Request(u32 element, const float rect[4], u32 layer) {
    if (!(m_paintLayers & (1u << layer)))
        return;
    FrameRequestPrepaint(m_frameId, element, 0, rect, layer, nullptr);
}

void CCtlEdit::RequestRange(const CArray<char16_t> &display, const FrameTextLine *lines, u32 lineCount, float top,
                            u32 a, u32 b, u32 element, u32 layer, const float adjust[4]) {
    if (!lineCount || a >= b)
        return;
    const u32 first = (u32)(lines[0].text - display.m_data);
    const FrameTextLine &lastLine = lines[lineCount - 1];
    const u32 last = (u32)(lastLine.text - display.m_data) + lastLine.advanceChars;
    if (b <= first || a >= last)
        return;
    // Lines move so that the first one's top edge lies at the client top.
    const float shift = top - lines[0].rect[3];
    for (u32 i = 0; i < lineCount; ++i) {
        const FrameTextLine &line = lines[i];
        const u32 start = (u32)(line.text - display.m_data);
        const u32 end = start + line.advanceChars;
        if (b <= start || a >= end)
            continue; // the range does not touch this line
        float x0 = line.rect[0];
        float x1 = line.rect[2];
        if (a >= start && a <= end)
            x0 = line.rect[0] + TextWidth(line.text, a - start) + adjust[0];
        if (b >= start && b <= end)
            x1 = line.rect[0] + TextWidth(line.text, b - start) + adjust[2];
        const float rect[4] = {x0 + m_textOrigin, line.rect[1] + shift + adjust[1], x1 + m_textOrigin,
                               line.rect[3] + shift + adjust[3]};
        Request(element, rect, layer);
    }
}

void CCtlEdit::RequestHighlights(const CArray<char16_t> &display, const FrameTextLine *lines, u32 lineCount,
                                 float top) {
    static const float ATTRIBUTE_ADJUST[4] = {0, -1, 0, 1};
    static const float CLAUSE_ADJUST[4] = {1, -1, -1, 1};
    const u32 length = TextLength();
    u32 end = m_charAttributes.Count() < length ? m_charAttributes.Count() : length;
    for (u32 i = 0; i < end;) {
        const u32 value = m_charAttributes[i];
        u32 j = i + 1;
        while (j < end && m_charAttributes[j] == value)
            ++j;
        if (value)
            RequestRange(display, lines, lineCount, top, i, j, value + CTL_EDIT_ELEMENT_ATTRIBUTE_BASE, 4,
                         ATTRIBUTE_ADJUST);
        i = j;
    }
    for (const CtlEditClause &clause : m_clauses)
        RequestRange(display, lines, lineCount, top, clause.min, clause.max, clause.kind + CTL_EDIT_ELEMENT_CLAUSE_BASE,
                     4, CLAUSE_ADJUST);
}

void CCtlEdit::Paint(const FrameMsgPaint &paint) {
    m_paintLayers = paint.layers;
    CArray<char16_t> display{32};
    BuildDisplayText(&display);
    const u32 length = display.Count() - 1;
    CtlEditDrawIndices ix;
    DrawIndices(&ix);
    auto clampIndex = [length](u32 i) { return i < length ? i : length; };
    const float fontHeight = FrameGetFontHeight(m_frameId);
    const float margin = m_imeKind ? IME_MARGIN_FONT_HEIGHTS * fontHeight : 0;
    // Text, caret and selection are drawn in client space: the box's inset
    // leaves them the client rectangle.
    const float avail = paint.clientRect[2] - paint.clientRect[0];
    const float height = paint.clientRect[3] - paint.clientRect[1];
    const float width = TextWidth(display.m_data, length);
    const float xP = TextWidth(display.m_data, clampIndex(ix.primary));
    const float xS = TextWidth(display.m_data, clampIndex(ix.secondary));
    const float xC = TextWidth(display.m_data, clampIndex(ix.caret));
    const float xSel = TextWidth(display.m_data, clampIndex(ix.selection));
    m_textOrigin = CtlEditScrollOrigin(m_textOrigin, margin, avail, width, xP, xS);

    if (length && (paint.layers & (1u << FRAME_LAYER_TEXT))) {
        const float rect[4] = {m_textOrigin, 0, avail, height};
        FrameSendTextMessage(m_frameId, CTL_EDIT_MSG_DRAW_TEXT, display.m_data, length, rect,
                             FRAME_TEXT_SINGLE_LINE | FRAME_TEXT_VCENTER, 0, 0, nullptr, nullptr);
    }
    if (ix.caret != ix.selection) {
        float x0 = m_textOrigin + (xC < xSel ? xC : xSel);
        float x1 = m_textOrigin + (xC < xSel ? xSel : xC);
        if (x1 > avail)
            x1 = avail;
        if (x0 < 0)
            x0 = 0;
        const float rect[4] = {x0, 0, x1, height};
        Request(CTL_EDIT_ELEMENT_SELECTION, rect, ix.blink ? FRAME_LAYER_CARET : 8);
    }
    if (ix.caretShown) {
        const float pixel = FrameGetPixelSize();
        float rect[4] = {m_textOrigin + xC - pixel, 0, m_textOrigin + xC + pixel, height};
        if (rect[0] < 0) {
            rect[0] += pixel;
            rect[2] += pixel;
        }
        if (rect[2] > avail) {
            rect[0] -= pixel;
            rect[2] -= pixel;
        }
        Request(CTL_EDIT_ELEMENT_CARET, rect, FRAME_LAYER_CARET);
    }
    if (m_imeKind) {
        float side = 16 * FrameGetPixelSize();
        if (fontHeight > side)
            side = fontHeight;
        const float left = paint.clientRect[0] + 1;
        const float rect[4] = {left, height / 2 - side / 2, left + side, height / 2 + side / 2};
        Request(CTL_EDIT_ELEMENT_IME_INDICATOR, rect, 9);
        m_caretX = m_textOrigin + xC;
        m_caretY = 0;
        CtlEditImePlaceWindows(this);
    }
    // One line, as the text is drawn.
    if (length && (m_charAttributes.Count() || m_clauses.Count())) {
        CArray<FrameTextLine> lines{1};
        FrameTextParams params = {FRAME_TEXT_PARAM_LINES, nullptr, nullptr, &lines, nullptr};
        const float rect[4] = {0, 0, WIDE, height};
        FrameMeasureText(m_frameId, display.m_data, length, rect, FRAME_TEXT_SINGLE_LINE | FRAME_TEXT_VCENTER,
                         FRAME_TEXT_STYLE_DEFAULT, 0, &params);
        if (lines.Count())
            RequestHighlights(display, lines.m_data, 1, lines[0].rect[3]);
    }
}

// --- The procedure --------------------------------------------------------------------------

CCtlEdit *CtlEditGet(FrameId frameId) {
    if (!frameId || !FrameIsValid(frameId))
        return nullptr;
    for (const FrameClass &entry : IFrameFromId(frameId)->msg.m_classes)
        if (entry.proc == CtlEditProc)
            return (CCtlEdit *)entry.param;
    return nullptr;
}

FrameId CtlEditGetImeFrame() {
    return s_imeEditFrame;
}

namespace {

CCtlEdit *EditOf(const FrameMsgHdr &hdr) {
    ASSERT(hdr.param);
    CCtlEdit *edit = (CCtlEdit *)*hdr.param;
    ASSERT(edit);
    return edit;
}

void SetHint(const FrameMsgHdr &hdr, CCtlEdit *edit, const char16_t *coded) {
    if (!coded || !*coded) {
        ArrayTruncate(edit->m_hint, 0);
        edit->m_hintDecodedIndex = -1;
        edit->Redraw();
        return;
    }
    edit->m_hintDecodedIndex = -1;
    FrameSubscribe(hdr.frameId, FRAME_MSG_LANGUAGE_CHANGED);
    SetString(&edit->m_hint, coded, EditLength(coded));
    FrameDecodeText(hdr.frameId, edit->m_hint.m_data, 0);
}

void OnTextReady(CCtlEdit *edit, const FrameMsgTextReady *ready) {
    if (ready->tag != 0 || edit->m_hint.Count() <= 1 || !ready->text)
        return;
    if (edit->m_hintDecodedIndex != -1)
        ArrayTruncate(edit->m_hint, (u32)edit->m_hintDecodedIndex);
    edit->m_hintDecodedIndex = (i32)edit->m_hint.Count();
    ArrayAddRange(edit->m_hint, ready->text, EditLength(ready->text));
    ArrayAdd(edit->m_hint, (char16_t)0);
    if (edit->m_text.Count() <= 1)
        edit->Redraw();
}

void OnLanguageChanged(const FrameMsgHdr &hdr, CCtlEdit *edit) {
    if (edit->m_hint.Count() <= 1)
        return;
    if (edit->m_hintDecodedIndex != -1)
        ArrayTruncate(edit->m_hint, (u32)edit->m_hintDecodedIndex);
    edit->m_hintDecodedIndex = -1;
    FrameDecodeText(hdr.frameId, edit->m_hint.m_data, 0);
}

void OnMeasure(const FrameMsgHdr &hdr, CCtlEdit *edit, FrameMsgMeasure *measure) {
    CArray<char16_t> display{32};
    edit->BuildDisplayText(&display);
    if (display.Count() > 1) {
        const float rect[4] = {0, 0, measure->availWidth > 0 ? measure->availWidth : WIDE,
                               measure->availHeight > 0 ? measure->availHeight : FRAME_TEXT_UNBOUNDED_HEIGHT};
        MathVec2 size = FrameMeasureText(hdr.frameId, display.m_data, display.Count() - 1, rect,
                                         FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
        measure->size[0] = size.x;
        measure->size[1] = size.y;
    } else {
        measure->size[0] = measure->size[1] = FrameGetFontHeight(hdr.frameId);
    }
}

void OnLayout(const FrameMsgHdr &hdr, CCtlEdit *edit, const FrameMsgLayout *layout) {
    if (FrameId warning = FrameGetChild(hdr.frameId, CTL_EDIT_CHILD_CAPS_WARNING)) {
        MathVec2 size;
        FrameMeasure(&size, warning, {200, 0});
        FrameSetRect(warning, {layout->clientWidth - size.x - 16, layout->clientHeight - size.y}, size);
    }
    CtlEditImePlaceWindows(edit);
}

void SetAttributes(CCtlEdit *edit, const u32 *record) {
    ASSERT(record);
    const u32 count = record[0];
    const u32 *values = record + 1;
    bool same = edit->m_charAttributes.Count() == count;
    for (u32 i = 0; same && i < count; ++i)
        same = edit->m_charAttributes[i] == values[i];
    if (same)
        return;
    ArrayTruncate(edit->m_charAttributes, 0);
    if (count)
        ArrayAddRange(edit->m_charAttributes, values, count);
    FrameClearContent(edit->m_frameId);
}

void SetSelection(CCtlEdit *edit, const CtlEditSelection *selection) {
    ASSERT(selection);
    if (!(selection->cursorIndex < edit->m_text.Count()))
        AssertFail("selection.cursorIndex < m_text.Count()", __FILE__, __LINE__);
    if (!(selection->selectionTermIndex < edit->m_text.Count()))
        AssertFail("selection.selectionTermIndex < m_text.Count()", __FILE__, __LINE__);
    edit->m_cursorIndex = selection->cursorIndex;
    edit->m_selectionTermIndex = selection->selectionTermIndex;
    edit->Redraw();
    if (IsImeBox(edit))
        CtlEditImeTell(edit, false);
}

void OnControlMessage(const FrameMsgHdr &hdr, CCtlEdit *edit, void *msg, void *out) {
    switch (hdr.msgId) {
    case CTL_EDIT_MSG_GET_READ_ONLY:
        if (!out)
            AssertFail("readOnly", __FILE__, __LINE__);
        *(int *)out = edit->m_readOnly;
        break;
    case CTL_EDIT_MSG_GET_TEXT: {
        char16_t *text = (char16_t *)out;
        if (!text)
            AssertFail("text", __FILE__, __LINE__);
        const u32 chars = FrameMsgValue(msg);
        if (!chars)
            break;
        StrCopy(text, edit->m_text.m_data, chars);
        if (hdr.styles & CTL_EDIT_STYLE_MULTIWORD) {
            const u32 n = EditLength(text);
            if (n && CtlEditIsWhite(text[n - 1]))
                text[n - 1] = 0;
        }
        break;
    }
    case CTL_EDIT_MSG_GET_TEXT_LENGTH: {
        u32 *textLen = (u32 *)out;
        if (!textLen)
            AssertFail("textLen", __FILE__, __LINE__);
        if (!edit->m_text.Count())
            AssertFail("m_text.Count()", __FILE__, __LINE__);
        u32 n = edit->TextLength();
        if ((hdr.styles & CTL_EDIT_STYLE_MULTIWORD) && n && CtlEditIsWhite(edit->m_text[n - 1]))
            --n;
        *textLen = n;
        break;
    }
    case CTL_EDIT_MSG_SET_ATTRIBUTES:
        SetAttributes(edit, (const u32 *)msg);
        break;
    case CTL_EDIT_MSG_SET_MAX_CHARS: {
        const u32 charCount = FrameMsgValue(msg);
        if (!(charCount >= 1))
            AssertFail("charCount >= 1", __FILE__, __LINE__);
        edit->m_maxCharCount = charCount > (u32)0x7FFFFFFF ? 0x7FFFFFFF : (i32)charCount;
        if ((i32)edit->m_text.Count() > edit->m_maxCharCount) {
            edit->Revalidate(true, true);
            edit->Redraw();
        }
        break;
    }
    case CTL_EDIT_MSG_SET_READ_ONLY:
        edit->m_readOnly = FrameMsgValue(msg) ? 1 : 0;
        CompleteIfComposing(edit);
        edit->Redraw();
        break;
    case CTL_EDIT_MSG_SET_HINT:
        SetHint(hdr, edit, (const char16_t *)msg);
        break;
    case CTL_EDIT_MSG_SET_SELECTION:
        SetSelection(edit, (const CtlEditSelection *)msg);
        break;
    case CTL_EDIT_MSG_SET_TEXT:
        if (!msg)
            AssertFail("text", __FILE__, __LINE__);
        edit->SetText((const char16_t *)msg);
        break;
    case CTL_EDIT_MSG_DRAW_TEXT:
        FrameAddTextEx(hdr.frameId, (const FrameTextMsg *)msg);
        break;
    default:
        break;
    }
}

} // namespace

int CtlEditProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_PREPAINT:
        OnPrepaint(hdr, (FrameMsgPrepaint *)msg);
        return 0;
    case FRAME_MSG_QUERY_BASE: {
        FrameMsgQueryBase *query = (FrameMsgQueryBase *)msg;
        CheckStyleRules(query);
        *query->baseProc = CtlDefProc;
        *query->styles |= CTL_STYLE_FOCUSABLE;
        break;
    }
    case FRAME_MSG_CREATE: {
        if (*hdr.param)
            AssertFail("!obj", __FILE__, __LINE__);
        CCtlEdit *edit = (hdr.styles & CTL_EDIT_STYLE_MULTILINE) ? new CCtlEditMultiLine : new CCtlEdit;
        edit->m_frameId = hdr.frameId;
        *hdr.param = (unsigned_ptr)edit;
        break;
    }
    case FRAME_MSG_DESTROY: {
        CCtlEdit *edit = hdr.param ? (CCtlEdit *)*hdr.param : nullptr;
        if (!edit)
            AssertFail("obj", __FILE__, __LINE__);
        if (edit->m_imeOpen)
            CtlEditImeSwitchOff(edit, false);
        if (s_imeEditFrame == hdr.frameId)
            s_imeEditFrame = 0;
        // Gone while holding the focus: typing elsewhere is recorded again.
        edit->SetSecretInput(false);
        delete edit;
        *hdr.param = 0;
        break;
    }
    case FRAME_MSG_CREATED:
        EditOf(hdr)->OnCreated();
        break;
    case FRAME_MSG_QUERY_MARGINS: {
        float *margins = (float *)out;
        if (margins)
            margins[0] = margins[1] = margins[2] = margins[3] = EDIT_CLIENT_INSET;
        break;
    }
    case FRAME_MSG_CHAR:
        EditOf(hdr)->Type(((const FrameMsgChar *)msg)->ch);
        break;
    case FRAME_MSG_PAINT:
        EditOf(hdr)->Paint(*(const FrameMsgPaint *)msg);
        break;
    case FRAME_MSG_IME_CANDIDATE_OPEN:
    case FRAME_MSG_IME_CANDIDATE_CLOSE:
    case FRAME_MSG_IME_CANDIDATE_CHANGE:
    case FRAME_MSG_INPUT_LANGUAGE:
    case FRAME_MSG_IME_COMPOSITION_END:
    case FRAME_MSG_IME_COMPOSITION:
    case FRAME_MSG_IME_STATE:
    case FRAME_MSG_IME_READING:
        CtlEditImeOnMessage(EditOf(hdr), hdr, msg);
        break;
    case FRAME_MSG_KEY_DOWN: {
        const FrameId frameId = hdr.frameId;
        EditOf(hdr)->OnKeyDown(*(const FrameMsgKey *)msg);
        if (!FrameIsValid(frameId))
            return 0;
        break;
    }
    case FRAME_MSG_FOCUS: {
        const FrameId frameId = hdr.frameId;
        EditOf(hdr)->OnFocus(FrameMsgValue(msg) != 0);
        if (!FrameIsValid(frameId))
            return 0;
        break;
    }
    case FRAME_MSG_MOUSE_DOWN:
        EditOf(hdr)->OnMouseDown(*(const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_MOUSE_MOVE: {
        CCtlEdit *edit = EditOf(hdr);
        const FrameMsgMouse &mouse = *(const FrameMsgMouse *)msg;
        if ((mouse.buttons & 1) && !edit->m_composing) {
            const float dx = mouse.x - edit->m_mouseDownPoint.x;
            const float dy = mouse.y - edit->m_mouseDownPoint.y;
            if (dx * dx + dy * dy > MOUSE_MOVE_EPSILON && edit->HitTest({mouse.x, mouse.y})) {
                edit->Redraw();
                if (IsImeBox(edit))
                    CtlEditImeTell(edit, false);
            }
        }
        break;
    }
    case FRAME_MSG_MOUSE_WHEEL:
        EditOf(hdr)->OnMouseWheel(*(const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_NOTIFY:
        EditOf(hdr)->OnNotify(*(const FrameMsgNotify *)msg);
        break;
    case FRAME_MSG_LAYOUT:
        OnLayout(hdr, EditOf(hdr), (const FrameMsgLayout *)msg);
        break;
    case FRAME_MSG_MEASURE:
        OnMeasure(hdr, EditOf(hdr), (FrameMsgMeasure *)msg);
        break;
    case FRAME_MSG_TEXT_STYLE:
        EditOf(hdr)->Redraw();
        break;
    case FRAME_MSG_TEXT_READY:
        OnTextReady(EditOf(hdr), (const FrameMsgTextReady *)msg);
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        OnLanguageChanged(hdr, EditOf(hdr));
        break;
    default:
        if (hdr.msgId >= CTL_EDIT_MSG_GET_READ_ONLY && hdr.msgId <= CTL_EDIT_MSG_QUERY_CHILD_PROCS && hdr.param &&
            *hdr.param)
            OnControlMessage(hdr, EditOf(hdr), msg, out);
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// --- Wrappers -------------------------------------------------------------------------------

int CtlEditIsReadOnly(FrameId frameId) {
    int readOnly = 0;
    FrameSendMessage(frameId, CTL_EDIT_MSG_GET_READ_ONLY, nullptr, &readOnly);
    return readOnly;
}

void CtlEditGetText(FrameId frameId, u32 count, char16_t *buffer) {
    if (!buffer)
        AssertFail("text", __FILE__, __LINE__);
    FrameSendMessage(frameId, CTL_EDIT_MSG_GET_TEXT, (void *)(unsigned_ptr)count, buffer);
}

u32 CtlEditGetTextLength(FrameId frameId) {
    u32 length = 0;
    FrameSendMessage(frameId, CTL_EDIT_MSG_GET_TEXT_LENGTH, nullptr, &length);
    return length;
}

void CtlEditSetSelection(FrameId frameId, u32 cursor, u32 selectionTerm) {
    CtlEditSelection selection = {cursor, selectionTerm};
    FrameSendMessage(frameId, CTL_EDIT_MSG_SET_SELECTION, &selection, nullptr);
}

void CtlEditSetText(FrameId frameId, const char16_t *text) {
    if (!text)
        AssertFail("text", __FILE__, __LINE__);
    FrameSendMessage(frameId, CTL_EDIT_MSG_SET_TEXT, (void *)text, nullptr);
}
