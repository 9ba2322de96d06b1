/*
 * Implements two clickable text controls as message procedures over CtlDefProc: a text button and
 * a selectable text row. Both keep their string in a CtlTextHolder. Coded text goes to
 * FrameDecodeText, the result comes back as FRAME_MSG_TEXT_READY, and only then is there something
 * to measure and paint; literal text can be shown at once. The button tracks a press and notifies
 * its parent of clicks, while the row merely asks its parent for selection and changes state when
 * it receives the select or deselect message. The free functions at the end wrap the messages and
 * order rows by their shown text.
 */
#include "engine/controls/ctltextbtn.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/frametext.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"

namespace {

constexpr u32 UNRESOLVED = 0xFFFFFFFF;
// Layer masks have one bit per frame layer, to be tested against the layers a paint message asks
// for.
constexpr u32 TEXTBTN_LAYER_MASK = 1u << FRAME_LAYER_TEXT;
constexpr u32 BACKGROUND_LAYER_MASK = 1u << FRAME_LAYER_BACKGROUND;
constexpr u32 LEFT_BUTTON = 0;

// Keys that press a focused text button: Enter, Space and keypad Enter.
bool IsPressKey(u32 key) {
    return key == 20 || key == 21 || key == 105;
}

// The text of both controls: the coded text with its terminator, then, once
// decoded, the decoded text with its terminator. m_resolved is where the
// shown text begins: UNRESOLVED while undecoded, 0 for literal text.
struct CtlTextHolder {
    CArray<char16_t> m_text{128};
    u32 m_resolved = UNRESOLVED;
    // The decode whose result is awaited; literal text set meanwhile wins.
    bool m_pending = false;
    u32 m_pendingTag = 0;

    // Literal text resolves to offset 0, so the test must be against UNRESOLVED and not against
    // zero.
    bool Resolved() const { return m_resolved != UNRESOLVED && m_text.Count(); }
    // The pointer leads into m_text and holds only until the array is next changed. Undecoded text
    // reads as an empty string, so callers never get null.
    const char16_t *Shown() const { return Resolved() ? m_text.m_data + m_resolved : u""; }

    // Replaces the whole array, including an earlier decoded tail, and stops at the terminator or
    // at maxChars, whichever comes first. It leaves m_resolved alone, so a caller reusing a holder
    // must set that itself, or it would still point at an offset of the old text.
    void Store(const char16_t *text, u32 maxChars) {
        ArrayTruncate(m_text, 0);
        u32 n = 0;
        while (n < maxChars && text[n])
            ++n;
        ArrayAddRange(m_text, text, n);
        ArrayAdd(m_text, (char16_t)0);
    }
    // Clearing m_pending makes TakeDecoded refuse the result of a decode that is still under way,
    // so it cannot replace the literal text.
    void SetLiteral(const char16_t *text, u32 maxChars) {
        Store(text, maxChars);
        m_resolved = 0;
        m_pending = false;
    }
    // Needs coded text at the start of m_text. Callers either check IsCoded or have just stored
    // coded text with m_resolved at UNRESOLVED.
    void Decode(FrameId frameId, u32 tag) {
        // Drops the previous decoded text but keeps the coded text and its terminator. With "abc"
        // as coded text, m_resolved is 4 and the array shrinks back to those 4 elements.
        if (m_resolved != UNRESOLVED && m_resolved)
            ArrayTruncate(m_text, m_resolved);
        // The state is complete before the request goes out, so TakeDecoded would accept a result
        // even if it arrived during the call.
        m_resolved = UNRESOLVED;
        m_pending = true;
        m_pendingTag = tag;
        FrameDecodeText(frameId, m_text.m_data, tag);
    }
    // Takes a decode result; false when it was overtaken.
    bool TakeDecoded(const FrameMsgTextReady &ready) {
        if (!m_pending || ready.tag != m_pendingTag || !ready.text)
            return false;
        m_pending = false;
        // The decoded text is appended behind the coded one, so its offset is the count before the
        // append. Coded "abc" with its terminator fills 0 to 3 and the shown text begins at 4.
        // Store adds a terminator even to empty text, so this offset is at least 1 and can't be
        // mistaken for literal text.
        m_resolved = m_text.Count();
        ArrayAddRange(m_text, ready.text, StrLen(ready.text));
        ArrayAdd(m_text, (char16_t)0);
        return true;
    }
    // Whether the text is coded (decoded again on a language change).
    bool IsCoded() const { return m_text.Count() && m_resolved != 0; }
};

// --- Text button ------------------------------------------------------------------------------

struct CtlTextBtn {
    // Set by a key or left button press. Without CTL_TEXTBTN_STYLE_ON_PRESS, a release clicks only
    // if this bit is still set.
    u32 flags = 0; // bit 0: pressed
    CtlTextHolder text;
    u32 color = 0xFF64BEEB;
    u32 hoverColor = 0xFF78D2FF;
    u32 fontFlags = 0x100;
    // Handles of the models drawn by the last text paint, filled only with
    // CTL_TEXTBTN_STYLE_KEEP_MODELS. The button releases them itself, before each redraw and on
    // destruction.
    FrameModelList models{FRAME_MODEL_LIST_GROWTH};
    // Applied to the kept models on top of drawing, apart from the text colours above, and stored
    // so that it survives a repaint.
    u32 modelColor = 0xFFFFFFFF;
};

constexpr u32 BTN_PRESSED = 0x1;

// The frame's parameter slot holds the control's struct from FRAME_MSG_CREATE until
// FRAME_MSG_DESTROY deletes it and zeroes the slot.
CtlTextBtn *Button(const FrameMsgHdr &hdr) {
    CtlTextBtn *ptr = (CtlTextBtn *)*hdr.param;
    if (!ptr)
        AssertFail("ptr", __FILE__, __LINE__);
    return ptr;
}

// The list holds bare handles, so each must be released before the list is emptied.
void ReleaseModels(CtlTextBtn *btn) {
    for (HGrModel model : btn->models)
        GrModelRelease(model);
    ArrayTruncate(btn->models, 0);
}

void Click(FrameId frameId, unsigned_ptr param) {
    FrameNotifyParent(frameId, CTL_TEXTBTN_NOTIFY_CLICK, param, 0);
}

// --- Selectable text ----------------------------------------------------------------------

struct CtlTextSelectable {
    FrameId frame = 0;
    // Changed only by the select and deselect messages. Mouse input just notifies the parent,
    // which decides.
    u32 m_selected = 0;
    u32 m_selectable = 1;
    CtlTextHolder text;
    u32 textFlags = 0;
    // -1 means that no number is shown, so -1 itself can't be displayed.
    i32 number = -1;
    // Width of the column at the left edge that the number takes from the text; it has no effect
    // while number is -1.
    float numberWidth = 0;
};

CtlTextSelectable *Selectable(const FrameMsgHdr &hdr) {
    CtlTextSelectable *ptr = (CtlTextSelectable *)*hdr.param;
    if (!ptr)
        AssertFail("ptr", __FILE__, __LINE__);
    return ptr;
}

void SelDecode(FrameId frameId, CtlTextSelectable *sel) {
    if (!sel->text.IsCoded())
        AssertFail("m_textResolvedOffset", __FILE__, __LINE__);
    sel->text.Decode(frameId, 0);
}

// Only the text layer is cleared, so the background drawn for selection or hover stays. The size
// is invalidated as well because it depends on the text and the number.
void SelInvalidate(FrameId frameId) {
    FrameClearContentLayers(frameId, TEXTBTN_LAYER_MASK);
    FrameInvalidateSize(frameId);
}

// Messages 78 and 79.
void SelSetText(FrameId frameId, CtlTextSelectable *sel, const char16_t *text, bool literal) {
    // Null removes the text altogether. With an empty array IsCoded is false, so a language change
    // starts no decode, and a decode still under way is ignored.
    if (!text) {
        ArrayTruncate(sel->text.m_text, 0);
        sel->text.m_resolved = UNRESOLVED;
        sel->text.m_pending = false;
        SelInvalidate(frameId);
        return;
    }
    // m_text begins with the text as it was set, so this compares coded with coded and not with
    // the decoded result. The same characters set as the other kind are not a repeat: literal
    // "abc" after coded "abc" goes through. A repeat of coded text that is still being decoded
    // starts no second decode.
    if (sel->text.m_text.Count() && !StrCmp(sel->text.m_text.m_data, text) &&
        (sel->text.m_resolved == 0) == literal)
        return;
    if (literal) {
        sel->text.SetLiteral(text, STR_NO_LIMIT);
        SelInvalidate(frameId);
    } else {
        // Nothing is invalidated here; that happens when the decoded text arrives. m_resolved is
        // reset before SelDecode because Decode would otherwise cut the new text at the old
        // offset.
        sel->text.Store(text, STR_NO_LIMIT);
        sel->text.m_resolved = UNRESOLVED;
        SelDecode(frameId, sel);
    }
}

// Draws nothing for a row that can't be selected, even if m_selected is still set. Otherwise a
// selected row is grey and lighter under the mouse, and an unselected one is dark grey under the
// mouse only.
void SelBackground(const FrameMsgPaint &paint, FrameId frameId, const CtlTextSelectable &sel) {
    if (!(paint.layers & BACKGROUND_LAYER_MASK) || !sel.m_selectable)
        return;
    bool over = FrameIsMouseOver(frameId);
    u32 color = sel.m_selected ? (over ? 0xFF969696 : 0xFF808080) : (over ? 0xFF404040 : 0);
    if (!color)
        return;
    HGrMaterial material = GrBuildColorMaterialEx(color, 992, 0);
    FrameAddTexture(frameId, paint.clientRect, material, MathVec2{1, 1}, MathVec2{0, 0}, FRAME_LAYER_BACKGROUND,
                    nullptr);
    // The reference obtained by building the material is given back here, once the texture has
    // been added.
    if (material)
        GrMaterialRelease(material);
}

// Moves *text past the digits, so the caller goes on at the first character that is not one.
u64 ReadDecimal(const char16_t **text) {
    // Long runs stay at the largest value rather than wrapping.
    u64 value = 0;
    const char16_t *p = *text;
    // The largest value still multiplied is 1844674407370955160, which with a 9 gives
    // 18446744073709551609 and fits 64 bits. Above that the value becomes the maximum, and stays
    // there for the remaining digits because the maximum is over the limit too.
    for (; *p >= u'0' && *p <= u'9'; ++p)
        value = value > 0x1999999999999998ull ? ~0ull : value * 10 + (u64)(*p - u'0');
    *text = p;
    return value;
}

bool IsDigit(char16_t ch) {
    return ch >= u'0' && ch <= u'9';
}

} // namespace

// --- Text button --------------------------------------------------------------------------

int CtlTextBtnProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_CREATE: {
        CtlTextBtn *btn = new CtlTextBtn;
        *hdr.param = (unsigned_ptr)btn;
        // The creation parameter is a pointer to the text pointer, and both may be null; the
        // button then starts without text.
        const char16_t *coded = msg ? *(const char16_t *const *)msg : nullptr;
        if (coded) {
            btn->text.Store(coded, STR_NO_LIMIT);
            btn->text.Decode(frameId, 0);
        }
        // Subscribed even without coded text, since coded text can be set later.
        FrameSubscribe(frameId, FRAME_MSG_LANGUAGE_CHANGED);
        return FrameCallBaseProc(hdr, msg, out);
    }
    case FRAME_MSG_DESTROY:
        if (*hdr.param) {
            ReleaseModels(Button(hdr));
            delete Button(hdr);
            *hdr.param = 0;
        }
        return 0;
    case FRAME_MSG_PAINT: {
        CtlTextBtn *btn = Button(hdr);
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        if (btn->text.Resolved() && (paint.layers & TEXTBTN_LAYER_MASK)) {
            // Models of the previous paint must go first, or the list would hold them beside the
            // new ones.
            bool keep = hdr.styles & CTL_TEXTBTN_STYLE_KEEP_MODELS;
            if (keep)
                ReleaseModels(btn);
            u32 color = FrameIsMouseOver(frameId) ? btn->hoverColor : btn->color;
            FrameAddText(frameId, btn->text.Shown(), 0xFFFFFFFF, paint.frameRect, FRAME_TEXT_VCENTER,
                         FRAME_TEXT_STYLE_DEFAULT, btn->fontFlags, color, nullptr, keep ? &btn->models : nullptr,
                         FRAME_LAYER_TEXT);
            // New models don't carry the colour set through CTL_TEXTBTN_MSG_SET_MODEL_COLOR, so it
            // is applied again after each text paint. Without kept models the list is empty and
            // the loop does nothing.
            for (HGrModel model : btn->models)
                GrModelSetColor(model, btn->modelColor);
        }
        return FrameCallBaseProc(hdr, msg, out);
    }
    case FRAME_MSG_MEASURE: {
        CtlTextBtn *btn = Button(hdr);
        FrameMsgMeasure &measure = *(FrameMsgMeasure *)msg;
        MathVec2 size = {0, 0};
        // Undecoded text measures as 0 by 0. The arrival of the decoded text invalidates the size,
        // which brings the real measurement.
        if (btn->text.Resolved()) {
            const float rect[4] = {0, 0, measure.availWidth, measure.availHeight};
            size = FrameMeasureText(frameId, btn->text.Shown(), 0xFFFFFFFF, rect, 0, FRAME_TEXT_STYLE_DEFAULT,
                                    btn->fontFlags, nullptr);
        }
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    case FRAME_MSG_KEY_DOWN:
    case FRAME_MSG_KEY_UP: {
        const FrameMsgKey &key = *(const FrameMsgKey *)msg;
        if (!IsPressKey(key.key))
            return FrameCallBaseProc(hdr, msg, out);
        CtlTextBtn *btn = Button(hdr);
        if (hdr.msgId == FRAME_MSG_KEY_DOWN) {
            // Auto-repeat is consumed without a click, so holding the key down in the on-press
            // style clicks once.
            if (key.repeat)
                return 1;
            btn->flags |= BTN_PRESSED;
            if (hdr.styles & CTL_TEXTBTN_STYLE_ON_PRESS)
                Click(frameId, 0);
        } else {
            // The release clicks only if the press was seen here too; a key pressed before the
            // button had focus does nothing when let go.
            bool was = btn->flags & BTN_PRESSED;
            btn->flags &= ~BTN_PRESSED;
            if (was && !(hdr.styles & CTL_TEXTBTN_STYLE_ON_PRESS))
                Click(frameId, 0);
        }
        return 1;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMsgMouse &mouse = *(const FrameMsgMouse *)msg;
        if (mouse.button == LEFT_BUTTON) {
            // On-press buttons click here and pass on the double-click state. Others click on
            // release, with 0 as the parameter.
            Button(hdr)->flags |= BTN_PRESSED;
            if (hdr.styles & CTL_TEXTBTN_STYLE_ON_PRESS)
                Click(frameId, mouse.doubleClick);
        }
        return FrameCallBaseProc(hdr, msg, out);
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const FrameMsgMouse &mouse = *(const FrameMsgMouse *)msg;
        CtlTextBtn *btn = Button(hdr);
        // While the left button is held, the press follows the mouse: dragging off the button
        // clears it, so letting go there doesn't click, and dragging back sets it again.
        if (mouse.buttons & 1) {
            if (mouse.over)
                btn->flags |= BTN_PRESSED;
            else
                btn->flags &= ~BTN_PRESSED;
        }
        return FrameCallBaseProc(hdr, msg, out);
    }
    case FRAME_MSG_MOUSE_UP: {
        const FrameMsgMouse &mouse = *(const FrameMsgMouse *)msg;
        if (mouse.button == LEFT_BUTTON) {
            CtlTextBtn *btn = Button(hdr);
            bool was = btn->flags & BTN_PRESSED;
            btn->flags &= ~BTN_PRESSED;
            // Needs both the press and the mouse over the button. In the on-press style the click
            // was already sent on the way down.
            if (was && mouse.over && !(hdr.styles & CTL_TEXTBTN_STYLE_ON_PRESS))
                Click(frameId, 0);
        }
        return FrameCallBaseProc(hdr, msg, out);
    }
    case FRAME_MSG_MOUSE_HOVER:
        // The text colour is chosen during painting from the mouse position, so entering or
        // leaving requires a redraw. The size doesn't change.
        FrameClearContent(frameId);
        FrameNotifyParent(frameId, CTL_TEXTBTN_NOTIFY_HOVER, FrameMsgValue(msg), 0);
        return FrameCallBaseProc(hdr, msg, out);
    case FRAME_MSG_FOCUS:
        FrameClearContent(frameId);
        return FrameCallBaseProc(hdr, msg, out);
    case FRAME_MSG_TEXT_READY:
        // Repaint and layout happen only for an accepted result; a refused one leaves the button
        // as it is. The parent is told last, when the text can already be read.
        if (Button(hdr)->text.TakeDecoded(*(const FrameMsgTextReady *)msg)) {
            FrameClearContent(frameId);
            FrameInvalidateSize(frameId);
            FrameNotifyParent(frameId, CTL_TEXTBTN_NOTIFY_TEXT_READY, ((const FrameMsgTextReady *)msg)->tag, 0);
        }
        return 0;
    case FRAME_MSG_LANGUAGE_CHANGED: {
        CtlTextBtn *btn = Button(hdr);
        // Literal text is the same in every language and is skipped.
        if (btn->text.IsCoded())
            btn->text.Decode(frameId, 0);
        return FrameCallBaseProc(hdr, msg, out);
    }
    case FRAME_MSG_TEXT_STYLE:
        FrameClearContent(frameId);
        FrameInvalidateSize(frameId);
        return FrameCallBaseProc(hdr, msg, out);

    case CTL_TEXTBTN_MSG_CLICK:
        // A click sent by message is ignored during a press, which would otherwise be followed by
        // the click of its own release.
        if (!(Button(hdr)->flags & BTN_PRESSED))
            Click(frameId, 0);
        return 0;
    case CTL_TEXTBTN_MSG_GET_COLOR:
    case CTL_TEXTBTN_MSG_GET_HOVER_COLOR:
        ASSERT(out);
        *(u32 *)out = hdr.msgId == CTL_TEXTBTN_MSG_GET_COLOR ? Button(hdr)->color : Button(hdr)->hoverColor;
        return 0;
    case CTL_TEXTBTN_MSG_GET_TEXT: {
        const CtlTextBtnGetTextMsg &get = *(const CtlTextBtnGetTextMsg *)msg;
        if (!get.buffer)
            AssertFail("text", __FILE__, __LINE__);
        // Copies the shown text, so the buffer becomes an empty string while the coded text is
        // still being decoded.
        StrCopy(get.buffer, Button(hdr)->text.Shown(), get.capacity);
        return 0;
    }
    case CTL_TEXTBTN_MSG_GET_TEXT_LENGTH:
        if (!out)
            AssertFail("textLen", __FILE__, __LINE__);
        *(u32 *)out = StrLen(Button(hdr)->text.Shown());
        return 0;
    case CTL_TEXTBTN_MSG_SET_COLOR:
        // Colours affect only drawing, so no new layout is needed, unlike the font flags below.
        Button(hdr)->color = FrameMsgValue(msg);
        FrameClearContent(frameId);
        return 0;
    case CTL_TEXTBTN_MSG_SET_FONT_FLAGS:
        Button(hdr)->fontFlags = FrameMsgValue(msg);
        FrameClearContent(frameId);
        FrameInvalidateSize(frameId);
        return 0;
    case CTL_TEXTBTN_MSG_SET_HOVER_COLOR:
        Button(hdr)->hoverColor = FrameMsgValue(msg);
        FrameClearContent(frameId);
        return 0;
    case CTL_TEXTBTN_MSG_SET_MODEL_COLOR: {
        CtlTextBtn *btn = Button(hdr);
        btn->modelColor = FrameMsgValue(msg);
        // Recolours the kept models in place, without clearing the content. Without kept models
        // the value is only stored.
        for (HGrModel model : btn->models)
            GrModelSetColor(model, btn->modelColor);
        return 0;
    }
    case CTL_TEXTBTN_MSG_SET_CODED_TEXT: {
        const char16_t *coded = *(const char16_t *const *)msg;
        if (!coded)
            AssertFail("codedText", __FILE__, __LINE__);
        CtlTextBtn *btn = Button(hdr);
        btn->text.Store(coded, STR_NO_LIMIT);
        // Must precede Decode, which would otherwise cut the new text at the offset of the old
        // decoded text. With an old offset of 4, a coded text of ten characters would lose its end
        // and its terminator.
        btn->text.m_resolved = UNRESOLVED;
        btn->text.Decode(frameId, 0);
        return 0;
    }
    case CTL_TEXTBTN_MSG_SET_LITERAL_TEXT: {
        const CtlTextBtnLiteralMsg &literal = *(const CtlTextBtnLiteralMsg *)msg;
        if (!literal.text)
            AssertFail("text", __FILE__, __LINE__);
        Button(hdr)->text.SetLiteral(literal.text, literal.maxChars);
        FrameClearContent(frameId);
        FrameInvalidateSize(frameId);
        return 0;
    }
    default:
        return FrameCallBaseProc(hdr, msg, out);
    }
}

void CtlTextBtnGetText(FrameId frameId, char16_t *text, u32 capacity) {
    if (!text)
        AssertFail("text", __FILE__, __LINE__);
    CtlTextBtnGetTextMsg msg = {text, capacity};
    FrameSendMessage(frameId, CTL_TEXTBTN_MSG_GET_TEXT, &msg, nullptr);
}

// The flags travel in the message pointer itself and FrameMsgValue reads them back; the pointer is
// never followed.
void CtlTextBtnSetFontFlags(FrameId frameId, u32 fontFlags) {
    FrameSendMessage(frameId, CTL_TEXTBTN_MSG_SET_FONT_FLAGS, (void *)(unsigned_ptr)fontFlags, nullptr);
}

void CtlTextBtnSetCodedText(FrameId frameId, const char16_t *codedText) {
    if (!codedText)
        AssertFail("codedText", __FILE__, __LINE__);
    // The handler expects a pointer to the text pointer, hence the address. It copies the
    // characters, so the caller may free the text afterwards. The selectable text's messages take
    // the text pointer directly.
    FrameSendMessage(frameId, CTL_TEXTBTN_MSG_SET_CODED_TEXT, &codedText, nullptr);
}

void CtlTextBtnSetLiteralText(FrameId frameId, const char16_t *text, u32 maxChars) {
    if (!text)
        AssertFail("text", __FILE__, __LINE__);
    CtlTextBtnLiteralMsg msg = {text, maxChars};
    FrameSendMessage(frameId, CTL_TEXTBTN_MSG_SET_LITERAL_TEXT, &msg, nullptr);
}

// Only has a visible effect on buttons with CTL_TEXTBTN_STYLE_KEEP_MODELS, because others hold no
// models.
void CtlTextBtnColorModels(FrameId frameId, u32 color) {
    FrameSendMessage(frameId, CTL_TEXTBTN_MSG_SET_MODEL_COLOR, (void *)(unsigned_ptr)color, nullptr);
}

// --- Selectable text ----------------------------------------------------------------------

int CtlTextSelectableProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_CREATE: {
        if (*hdr.param)
            AssertFail("!*hdr.param", __FILE__, __LINE__);
        CtlTextSelectable *sel = new CtlTextSelectable;
        *hdr.param = (unsigned_ptr)sel;
        sel->frame = frameId;
        if (hdr.styles & CTL_TEXTSEL_STYLE_FONT_HEIGHT)
            sel->textFlags = 0x10;
        FrameSubscribe(frameId, FRAME_MSG_LANGUAGE_CHANGED);
        const char16_t *coded = msg ? *(const char16_t *const *)msg : nullptr;
        if (coded) {
            sel->text.Store(coded, STR_NO_LIMIT);
            SelDecode(frameId, sel);
        }
        return FrameCallBaseProc(hdr, msg, out);
    }
    case FRAME_MSG_DESTROY:
        delete (CtlTextSelectable *)*hdr.param;
        *hdr.param = 0;
        return 0;
    case FRAME_MSG_PAINT: {
        CtlTextSelectable *sel = Selectable(hdr);
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        if (paint.layers & TEXTBTN_LAYER_MASK) {
            float rect[4] = {paint.frameRect[0], paint.frameRect[1], paint.frameRect[2], paint.frameRect[3]};
            // The number column is cut to the frame's width. In a frame from 0 to 100, width 30
            // gives the number 0 to 30 and the text 30 to 100; width 150 gives the number
            // everything and the text an empty rectangle.
            if (sel->number != -1) {
                float split = rect[0] + sel->numberWidth < rect[2] ? rect[0] + sel->numberWidth : rect[2];
                float numberRect[4] = {rect[0], rect[1], split, rect[3]};
                rect[0] = split;
                // The longest value, -2147483648, takes 11 characters and a terminator.
                char16_t number[16];
                StrPrintf(number, arrsize(number), u"%i", sel->number);
                // Number, text and background are drawn through messages to the control itself,
                // handled further down, so that a procedure layered over this one can draw them
                // differently.
                FrameSendTextMessage(frameId, CTL_TEXTSEL_MSG_NUMBER_TEXT, number, 0xFFFFFFFF, numberRect, 0, 0, 0,
                                     nullptr, nullptr);
            }
            if (sel->text.Resolved())
                FrameSendTextMessage(frameId, CTL_TEXTSEL_MSG_TEXT, sel->text.Shown(), 0xFFFFFFFF, rect,
                                     sel->textFlags, 0, 0, nullptr, nullptr);
        }
        FrameSendMessage(frameId, CTL_TEXTSEL_MSG_BACKGROUND, msg, nullptr);
        return FrameCallBaseProc(hdr, msg, out);
    }
    case FRAME_MSG_QUERY_MARGINS: {
        if (!out)
            AssertFail("param", __FILE__, __LINE__);
        MathRect &insets = *(MathRect *)out;
        insets = MathRect{1, 0, 1, 2};
        return 1;
    }
    case FRAME_MSG_MEASURE: {
        CtlTextSelectable *sel = Selectable(hdr);
        FrameMsgMeasure &measure = *(FrameMsgMeasure *)msg;
        MathVec2 size = {0, 0};
        float fontHeight = FrameGetFontHeight(frameId);
        if (sel->text.Resolved()) {
            const float rect[4] = {0, 0, measure.availWidth, measure.availHeight};
            size = FrameMeasureText(frameId, sel->text.Shown(), 0xFFFFFFFF, rect, sel->textFlags,
                                    FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
        } else if (hdr.styles & CTL_TEXTSEL_STYLE_FONT_HEIGHT) {
            size.y = fontHeight < measure.availHeight ? fontHeight : measure.availHeight;
        }
        if (sel->number != -1) {
            // The number widens the row and makes it at least one line high. Text 80 wide with a
            // number of 30 wants 110, which an available width of 100 cuts to 100. An available
            // size of 0 or less sets no limit here.
            size.x += sel->numberWidth;
            if (measure.availWidth > 0 && size.x > measure.availWidth)
                size.x = measure.availWidth;
            if (size.y < fontHeight)
                size.y = measure.availHeight > 0 && fontHeight > measure.availHeight ? measure.availHeight
                                                                                     : fontHeight;
        }
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        CtlTextSelectable *sel = Selectable(hdr);
        const FrameMsgMouse &mouse = *(const FrameMsgMouse *)msg;
        if (mouse.button == LEFT_BUTTON && sel->m_selectable) {
            // Asks the parent to select the row; m_selected changes only if the parent answers
            // with CTL_TEXTSEL_MSG_SELECT.
            if (!sel->m_selected)
                FrameNotifyParent(frameId, CTL_TEXTSEL_NOTIFY_SELECT, 0, 0);
            // The parent may destroy this frame while handling the notification, so the frame is
            // checked before the next step and again before the base procedure. sel must not be
            // used from here on.
            if (FrameIsValid(frameId) && !(hdr.styles & CTL_TEXTSEL_STYLE_ON_RELEASE))
                FrameNotifyParent(frameId, CTL_TEXTSEL_NOTIFY_ACTIVATE, (unsigned_ptr)&mouse, 0);
        }
        if (!FrameIsValid(frameId))
            return 0;
        return FrameCallBaseProc(hdr, msg, out);
    }
    case FRAME_MSG_MOUSE_UP: {
        const FrameMsgMouse &mouse = *(const FrameMsgMouse *)msg;
        // No earlier press is remembered: a left release over a selectable row is enough. The
        // notification carries a pointer to the mouse message.
        if (mouse.button == LEFT_BUTTON && mouse.over && Selectable(hdr)->m_selectable &&
            (hdr.styles & CTL_TEXTSEL_STYLE_ON_RELEASE))
            FrameNotifyParent(frameId, CTL_TEXTSEL_NOTIFY_ACTIVATE, (unsigned_ptr)&mouse, 0);
        if (!FrameIsValid(frameId))
            return 0;
        return FrameCallBaseProc(hdr, msg, out);
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const FrameMsgMouse &mouse = *(const FrameMsgMouse *)msg;
        CtlTextSelectable *sel = Selectable(hdr);
        // With hover selection, moves over the row keep asking until the parent has selected it.
        if (mouse.over && sel->m_selectable && !sel->m_selected && (hdr.styles & CTL_TEXTSEL_STYLE_HOVER_SELECT))
            FrameNotifyParent(frameId, CTL_TEXTSEL_NOTIFY_SELECT, 0, 0);
        if (!FrameIsValid(frameId))
            return 0;
        return FrameCallBaseProc(hdr, msg, out);
    }
    case FRAME_MSG_MOUSE_HOVER:
        if (Selectable(hdr)->m_selectable)
            FrameClearContent(frameId);
        return FrameCallBaseProc(hdr, msg, out);
    case FRAME_MSG_ENABLE: {
        // The text colour depends on the disabled state, so only the text layer needs redrawing.
        FrameClearContentLayers(frameId, TEXTBTN_LAYER_MASK);
        CtlTextSelectable *sel = Selectable(hdr);
        // A selected row that is disabled reports the loss but keeps m_selected; clearing it is
        // left to the parent's deselect message.
        if (!FrameMsgValue(msg) && sel->m_selected)
            FrameNotifyParent(frameId, CTL_TEXTSEL_NOTIFY_LOST, 0, 0);
        return FrameCallBaseProc(hdr, msg, out);
    }
    case FRAME_MSG_TEXT_READY: {
        const FrameMsgTextReady &ready = *(const FrameMsgTextReady *)msg;
        if (Selectable(hdr)->text.TakeDecoded(ready)) {
            SelInvalidate(frameId);
            FrameNotifyParent(frameId, CTL_TEXTSEL_NOTIFY_TEXT_READY, ready.tag, 0);
        }
        return 0;
    }
    case FRAME_MSG_LANGUAGE_CHANGED: {
        CtlTextSelectable *sel = Selectable(hdr);
        if (sel->text.IsCoded())
            SelDecode(frameId, sel);
        return FrameCallBaseProc(hdr, msg, out);
    }
    case FRAME_MSG_TEXT_STYLE:
        SelInvalidate(frameId);
        return FrameCallBaseProc(hdr, msg, out);

    case CTL_TEXTSEL_MSG_DESELECT: {
        CtlTextSelectable *sel = Selectable(hdr);
        // Selecting and deselecting must be real changes: a repeat trips the assertion. Neither
        // message notifies the parent, so a parent that selects from within a notification doesn't
        // trigger another one.
        if (!sel->m_selected)
            AssertFail("m_selected", __FILE__, __LINE__);
        sel->m_selected = 0;
        FrameClearContent(frameId);
        return 0;
    }
    case CTL_TEXTSEL_MSG_SELECT: {
        CtlTextSelectable *sel = Selectable(hdr);
        if (sel->m_selected)
            AssertFail("!m_selected", __FILE__, __LINE__);
        if (!sel->m_selectable)
            AssertFail("m_selectable", __FILE__, __LINE__);
        sel->m_selected = 1;
        FrameClearContent(frameId);
        return 0;
    }
    case CTL_TEXTSEL_MSG_GET_NUMBER: {
        if (!out)
            AssertFail("param", __FILE__, __LINE__);
        const CtlTextSelectable *sel = Selectable(hdr);
        *(CtlTextSelectableNumber *)out = CtlTextSelectableNumber{sel->number, sel->numberWidth};
        return 0;
    }
    case CTL_TEXTSEL_MSG_GET_SELECTABLE:
    case CTL_TEXTSEL_MSG_GET_SELECTED:
        ASSERT(out);
        *(u32 *)out = hdr.msgId == CTL_TEXTSEL_MSG_GET_SELECTABLE ? Selectable(hdr)->m_selectable
                                                                  : Selectable(hdr)->m_selected;
        return 0;
    case CTL_TEXTSEL_MSG_GET_TEXT: {
        CArray<char16_t> *text = (CArray<char16_t> *)out;
        if (!text)
            AssertFail("unencodedText", __FILE__, __LINE__);
        const char16_t *shown = Selectable(hdr)->text.Shown();
        ArrayTruncate(*text, 0);
        ArrayAddRange(*text, shown, StrLen(shown));
        ArrayAdd(*text, (char16_t)0);
        return 0;
    }
    case CTL_TEXTSEL_MSG_SET_NUMBER: {
        const CtlTextSelectableNumber &number = *(const CtlTextSelectableNumber *)msg;
        CtlTextSelectable *sel = Selectable(hdr);
        // Setting the same number and width again costs no redraw or layout.
        if (number.number != sel->number || number.width != sel->numberWidth) {
            sel->number = number.number;
            sel->numberWidth = number.width;
            SelInvalidate(frameId);
        }
        return 0;
    }
    case CTL_TEXTSEL_MSG_SET_SELECTABLE: {
        CtlTextSelectable *sel = Selectable(hdr);
        u32 selectable = FrameMsgValue(msg) ? 1 : 0;
        if (selectable != sel->m_selectable) {
            // Stored before the parent is told, so a query from its handler reads the new value.
            // As with disabling, m_selected stays set until the parent deselects the row.
            sel->m_selectable = selectable;
            FrameClearContent(frameId);
            if (!selectable && sel->m_selected)
                FrameNotifyParent(frameId, CTL_TEXTSEL_NOTIFY_LOST, 0, 0);
        }
        return 0;
    }
    case CTL_TEXTSEL_MSG_SET_CODED_TEXT:
    case CTL_TEXTSEL_MSG_SET_LITERAL_TEXT:
        // Here the message pointer is the text itself, and null is allowed: it empties the row.
        SelSetText(frameId, Selectable(hdr), (const char16_t *)msg, hdr.msgId == CTL_TEXTSEL_MSG_SET_LITERAL_TEXT);
        return 0;
    case CTL_TEXTSEL_MSG_TEXT:
    case CTL_TEXTSEL_MSG_NUMBER_TEXT: {
        // Works on a copy because the colour is replaced: whatever the sender put there, the
        // disabled state decides.
        FrameTextMsg text = *(const FrameTextMsg *)msg;
        text.color = FrameTestStyles(frameId, FRAME_STYLE_DISABLED) ? 0xFF808080 : 0;
        FrameAddText(frameId, text.text, text.count, text.rect, text.alignFlags, FRAME_TEXT_STYLE_DEFAULT,
                     text.fontFlags, text.color, text.params, text.models, FRAME_LAYER_TEXT);
        return 0;
    }
    case CTL_TEXTSEL_MSG_BACKGROUND:
        // The message is the paint message that FRAME_MSG_PAINT passed on unchanged.
        SelBackground(*(const FrameMsgPaint *)msg, frameId, *Selectable(hdr));
        return 0;
    default:
        return FrameCallBaseProc(hdr, msg, out);
    }
}

void CtlTextSelectableGetText(FrameId frameId, CArray<char16_t> *unencodedText) {
    if (!unencodedText)
        AssertFail("unencodedText", __FILE__, __LINE__);
    // Leaves a valid empty string in the array if the frame doesn't answer the message.
    ArrayTruncate(*unencodedText, 0);
    ArrayAdd(*unencodedText, (char16_t)0);
    FrameSendMessage(frameId, CTL_TEXTSEL_MSG_GET_TEXT, nullptr, unencodedText);
}

void CtlTextSelectableSetNumber(FrameId frameId, i32 number, float width) {
    CtlTextSelectableNumber msg = {number, width};
    FrameSendMessage(frameId, CTL_TEXTSEL_MSG_SET_NUMBER, &msg, nullptr);
}

// Returns 0 if the frame leaves message 74 unanswered. Message numbers mean different things to
// different controls: to the CtlText label 74 sets a colour from an input pointer, which is null
// here. Use it only on frames that answer 74 by writing a u32.
u32 CtlQueryValue74(FrameId frameId) {
    u32 value = 0;
    FrameSendMessage(frameId, 74, nullptr, &value);
    return value;
}

// Compares by character code but takes runs of digits as numbers, and returns -1, 0 or 1. "item2"
// comes before "item10", because 2 is less than 10. Leading zeros don't count, so "07" equals "7".
int CtlTextSelectableCompare(const char16_t *str1, const char16_t *str2) {
    if (!str1)
        AssertFail("str1", __FILE__, __LINE__);
    if (!str2)
        AssertFail("str2", __FILE__, __LINE__);
    const char16_t *a = str1;
    const char16_t *b = str2;
    u64 p = 0, q = 0;
    for (;;) {
        if (IsDigit(*a) && IsDigit(*b)) {
            // A difference between two numbers is held in p and q and decides only at the next
            // pair of numbers or at the end. Other characters that differ before that win: for
            // "a2c" and "a10b" the result is 1, since c is greater than b.
            if (p != q)
                return p > q ? 1 : -1;
            p = ReadDecimal(&a);
            q = ReadDecimal(&b);
        }
        if (*a != *b)
            return *a > *b ? 1 : -1;
        // The characters are equal here, so both strings end together and the last pair of numbers
        // decides.
        if (!*a)
            return p == q ? 0 : p > q ? 1 : -1;
        ++a;
        ++b;
    }
}

bool CtlTextSelectableSortAfter(FrameId first, FrameId second) {
    CArray<char16_t> a, b;
    ArrayReserve(a, 100);
    ArrayReserve(b, 100);
    CtlTextSelectableGetText(first, &a);
    CtlTextSelectableGetText(second, &b);
    // Equal texts give false in both directions, as a strict ordering requires. Rows not decoded
    // yet read as empty and sort before those with text.
    return CtlTextSelectableCompare(a.m_data, b.m_data) > 0;
}
