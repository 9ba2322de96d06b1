/*
 * Implements a button that can also act as a check box or radio button, with text, an image or a
 * glyph, flashing and an accelerator key. CtlBtnProc receives the messages and finds the button's
 * heap record in the header's parameter slot, which is filled on create and cleared on destroy.
 * Mouse, keyboard and click messages meet in Click, which updates the checked state and notifies
 * the parent. Coded text is sent off for decoding and comes back as FRAME_MSG_TEXT_READY; only
 * then can it be measured, drawn and searched for an accelerator. Handlers just clear layers or
 * invalidate the size, and Paint and Measure rebuild from the record.
 */
#include "engine/controls/ctlbutton.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/services/charfunc.h"
#include "engine/frame/frame.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmaterial.h"

namespace {

// State flags.
enum : u32 {
    BTN_CHECKED = 0x1,
    // Set during the half of the flash in which the text is hidden.
    BTN_FLASH_PHASE = 0x2,
    // Set while the left button is held over the control; dragging off clears it and dragging back
    // sets it again.
    BTN_PUSHED = 0x4,
};

constexpr u32 IMAGE_LAYER = 4;
// Layer n is bit n of a layer mask, so layer 4 gives 0x10.
constexpr u32 IMAGE_LAYER_MASK = 1u << IMAGE_LAYER;
constexpr u32 TEXT_LAYER_MASK = 1u << FRAME_LAYER_TEXT;
constexpr u32 GLYPH_ELEMENT = 1;
constexpr u32 TEXT_FONT_FLAGS = 2;
constexpr u32 FLASH_TIMER = 0;
constexpr u32 DECODE_TAG = 0;
constexpr float CLIENT_INSET = 4;
// An accelerator is registered under both flag sets, and must be unregistered under the same two.
constexpr u32 ACCEL_PLAIN = 0;
constexpr u32 ACCEL_ALT = FRAME_KEY_PRIORITY | FRAME_KEY_ALT;
constexpr u32 LEFT_BUTTON = 0;
constexpr u32 NO_COUNT_LIMIT = 0xFFFFFFFF;

constexpr u32 COLOR_TEXT_DISABLED = 0xFF808080;
constexpr u32 COLOR_TEXT_HOVER = 0xFFFFFFFF;
constexpr u32 COLOR_TEXT = 0xFFDCDCDC;
constexpr u32 COLOR_BACK_ACTIVE = 0xFF8080FF;
constexpr u32 COLOR_BACK_HOVER = 0xFF808080;
constexpr u32 COLOR_BACK = 0xFF404040;

// Least width as a multiple of the height, indexed by the style's width field. The field may hold
// no more than 0 to 3, or the lookup leaves the table.
const float WIDTH_FACTORS[4] = {1.0f, 3.0f, 4.5f, 6.0f};

struct CCtlBtn {
    u32 state = 0;
    // Coded text (terminated) in [0, decodedIndex), the decoded text after
    // it; decodedIndex -1 while none is held, 0 for plain text.
    CArray<char16_t> text{128};
    i32 decodedIndex = -1;
    // Only the awaited decode's result is taken: newer text drops it.
    bool decodePending = false;
    // Means something only while decodePending is set.
    u32 pendingTag = 0;
    // The record's own duplicate of the handle, released when replaced or on destroy.
    HFrameImageList imageList = nullptr;
    u32 imageIndex = 0;
    // Seconds between phase changes; 0 means the button does not flash.
    float flashPeriod = 0;
    u32 accelKey = 0; // the registered accelerator, 0 for none

    // Also true for plain text, which is stored ready to draw at index 0.
    bool HasDecoded() const { return decodedIndex != -1; }
    // Call only when HasDecoded is true, since index -1 would point before the array. The pointer
    // goes stale as soon as the text array changes.
    const char16_t *Decoded() const { return text.m_data + decodedIndex; }
};

// Valid only between create and destroy, while the slot holds a record.
CCtlBtn *ButtonOf(const FrameMsgHdr &hdr) {
    ASSERT(hdr.param);
    CCtlBtn *btn = (CCtlBtn *)*hdr.param;
    ASSERT(btn);
    return btn;
}

u32 Length(const char16_t *text) {
    u32 n = 0;
    while (text[n])
        ++n;
    return n;
}

// Replaces the whole array, including any decoded part, but leaves decodedIndex alone: the caller
// must set it to -1 for coded or 0 for plain text.
void CopyText(CCtlBtn *btn, const char16_t *text) {
    ArrayTruncate(btn->text, 0);
    ArrayAddRange(btn->text, text, Length(text));
    ArrayAdd(btn->text, (char16_t)0);
}

// A push-like check or radio button keeps its checked state but is drawn as an ordinary button,
// without a glyph.
bool HasGlyph(u32 styles) {
    return (styles & (CTLBTN_STYLE_CHECK | CTLBTN_STYLE_RADIO)) && !(styles & CTLBTN_STYLE_PUSHLIKE);
}

CtlBtnGlyph QueryGlyph(FrameId frameId) {
    // The zeros remain when no procedure in the chain answers, and the glyph then takes no room.
    CtlBtnGlyph glyph = {0, 0, 0};
    FrameSendMessage(frameId, CTLBTN_MSG_QUERY_GLYPH, nullptr, &glyph);
    return glyph;
}

void StartDecode(FrameId frameId, CCtlBtn *btn, u32 tag) {
    // The pending mark and tag are set before the request, so that an answer arriving during the
    // call is accepted too.
    btn->decodePending = true;
    btn->pendingTag = tag;
    FrameDecodeText(frameId, btn->text.m_data, tag);
}

void DropAccelerator(FrameId frameId, CCtlBtn *btn) {
    // A key of 0 means nothing is registered, so calling this twice does no harm to other
    // registrations.
    if (!btn->accelKey)
        return;
    FrameUnregisterKey(frameId, btn->accelKey, ACCEL_PLAIN);
    FrameUnregisterKey(frameId, btn->accelKey, ACCEL_ALT);
    btn->accelKey = 0;
}

void RegisterAccelerator(FrameId frameId, CCtlBtn *btn) {
    // The old key goes first, while accelKey still names it; otherwise it would stay registered
    // with nothing left to remove it by.
    DropAccelerator(frameId, btn);
    if (!btn->HasDecoded())
        return;
    btn->accelKey = CtlBtnAcceleratorKey(btn->Decoded());
    if (!btn->accelKey)
        return;
    FrameRegisterKey(frameId, btn->accelKey, ACCEL_PLAIN);
    FrameRegisterKey(frameId, btn->accelKey, ACCEL_ALT);
}

// Runs once, on create. The cancel and default styles ask for priority on Escape and Enter; Space
// is registered without priority in either case.
void RegisterStyleKeys(FrameId frameId, u32 styles) {
    if (styles & CTLBTN_STYLE_CANCEL)
        FrameRegisterKey(frameId, CTLBTN_KEY_ESCAPE, FRAME_KEY_PRIORITY);
    if (styles & CTLBTN_STYLE_DEFAULT) {
        FrameRegisterKey(frameId, CTLBTN_KEY_ENTER, FRAME_KEY_PRIORITY);
        FrameRegisterKey(frameId, CTLBTN_KEY_KEYPAD_ENTER, FRAME_KEY_PRIORITY);
        FrameRegisterKey(frameId, CTLBTN_KEY_SPACE, 0);
    }
    if (styles & CTLBTN_STYLE_ENTER_SPACE) {
        FrameRegisterKey(frameId, CTLBTN_KEY_ENTER, 0);
        FrameRegisterKey(frameId, CTLBTN_KEY_KEYPAD_ENTER, 0);
        FrameRegisterKey(frameId, CTLBTN_KEY_SPACE, 0);
    }
}

// The keys that click: Enter and Space (what a focused button answers),
// Escape when it registered it, and its accelerator.
bool IsClickKey(u32 styles, const CCtlBtn *btn, u32 key) {
    if (key == CTLBTN_KEY_ENTER || key == CTLBTN_KEY_KEYPAD_ENTER || key == CTLBTN_KEY_SPACE)
        return true;
    if (key == CTLBTN_KEY_ESCAPE && (styles & CTLBTN_STYLE_CANCEL))
        return true;
    // The test for 0 keeps a button without an accelerator from matching key 0.
    return btn->accelKey && key == btn->accelKey;
}

void Redraw(FrameId frameId) {
    FrameClearContent(frameId);
    FrameInvalidateLayout(frameId);
}

void SetPushed(FrameId frameId, CCtlBtn *btn, bool pushed) {
    // Mouse moves repeat the same state many times; leaving early avoids a redraw for each, and
    // makes the flip below end in the wanted state.
    if (pushed == ((btn->state & BTN_PUSHED) != 0))
        return;
    btn->state ^= BTN_PUSHED;
    Redraw(frameId);
}

// Unchecks the other radio buttons of the button's group: back to the
// group's first button, forward up to the next group.
void UncheckGroup(FrameId frameId, u32 styles) {
    const FrameId parent = FrameGetParent(frameId);
    // The button with the group style is the first of its group, so nothing before it belongs to
    // it. In the row A (group), B, C, D (group), a click on C unchecks B and A going back, then
    // stops at D going forward.
    if (!(styles & CTLBTN_STYLE_GROUP)) {
        for (FrameId s = FrameGetRelative(parent, FRAME_RELATION_PREV_SIBLING, frameId);
             s && FrameHasClass(s, CtlBtnProc); s = FrameGetRelative(parent, FRAME_RELATION_PREV_SIBLING, s)) {
            if (FrameTestStyles(s, CTLBTN_STYLE_RADIO))
                CtlSendValue71(s, 0);
            // Tested after the unchecking, so that the group's first button is unchecked as well
            // before the walk ends.
            if (FrameTestStyles(s, CTLBTN_STYLE_GROUP))
                break;
        }
    }
    // Here the group style is tested before the body, because a button that has it already opens
    // the next group. A sibling that is not a button ends the group in both directions.
    for (FrameId s = FrameGetRelative(parent, FRAME_RELATION_NEXT_SIBLING, frameId);
         s && FrameHasClass(s, CtlBtnProc) && !FrameTestStyles(s, CTLBTN_STYLE_GROUP);
         s = FrameGetRelative(parent, FRAME_RELATION_NEXT_SIBLING, s)) {
        if (FrameTestStyles(s, CTLBTN_STYLE_RADIO))
            CtlSendValue71(s, 0);
    }
}

// A parent may destroy the button from any notification: nothing of the
// record is touched once the frame is gone.
void Click(FrameId frameId, u32 styles, CCtlBtn *btn) {
    // Every way of clicking passes through here, so a disabled button or one under a disabled
    // parent ignores keys and messages too.
    if (!FrameIsEnabledInTree(frameId))
        return;
    if (styles & CTLBTN_STYLE_CHECK) {
        // The state changes before the notification, so a parent that asks for it from the handler
        // gets the new value.
        btn->state ^= BTN_CHECKED;
        Redraw(frameId);
        FrameNotifyParent(frameId, (btn->state & BTN_CHECKED) ? CTLBTN_NOTIFY_CHECKED : CTLBTN_NOTIFY_UNCHECKED, 0,
                          0);
    } else if (styles & CTLBTN_STYLE_RADIO) {
        // A radio button that is already checked stays so and sends no checked notification, but
        // the clicked one still follows.
        if (!(btn->state & BTN_CHECKED)) {
            btn->state |= BTN_CHECKED;
            Redraw(frameId);
            FrameNotifyParent(frameId, CTLBTN_NOTIFY_CHECKED, 0, 0);
            if (!FrameIsValid(frameId))
                return;
        }
        // The others are unchecked after the checked notification, so the parent may still see two
        // checked buttons there; by the clicked notification the group is settled.
        UncheckGroup(frameId, styles);
    }
    if (FrameIsValid(frameId))
        FrameNotifyParent(frameId, CTLBTN_NOTIFY_CLICKED, 0, 0);
}

void Background(FrameId frameId, const CCtlBtn *btn, const FrameMsgPrepaint &prepaint) {
    // Checked or pushed wins over hover, so a checked button does not change its background under
    // the mouse.
    u32 color = (btn->state & (BTN_CHECKED | BTN_PUSHED)) ? COLOR_BACK_ACTIVE
                : FrameIsMouseOver(frameId)                ? COLOR_BACK_HOVER
                                                           : COLOR_BACK;
    // One unit is left free on each side: 0, 0, 100, 20 becomes 1, 1, 99, 19.
    const float rect[4] = {prepaint.rect[0] + 1, prepaint.rect[1] + 1, prepaint.rect[2] - 1, prepaint.rect[3] - 1};
    HGrMaterial material = GrBuildColorMaterialEx(color, 0x3E0, 0);
    FrameAddTexture(frameId, rect, material, MathVec2{1, 1}, MathVec2{0, 0}, prepaint.layer, prepaint.model);
    // The reference obtained above is given back here, after the texture was added.
    if (material)
        GrMaterialRelease(material);
}

void Paint(const FrameMsgHdr &hdr, CCtlBtn *btn, const FrameMsgPaint &paint) {
    const FrameId frameId = hdr.frameId;
    const bool glyphShown = HasGlyph(hdr.styles);
    const CtlBtnGlyph glyph = QueryGlyph(frameId);
    // The image and text layers are drawn in client space: inside the
    // margins, from the client rectangle's corner.
    const float width = paint.clientRect[2] - paint.clientRect[0];
    const float height = paint.clientRect[3] - paint.clientRect[1];
    float rect[4] = {0, 0, 0, 0};
    // The image or glyph sits at the left edge, centred vertically, and an image wins over a
    // glyph. With height 30 and a 20 by 10 image the rectangle is 0, 10, 20, 20. Its right edge,
    // rect[2], is where the text starts, so it is worked out even when only the text layer is
    // painted.
    if (btn->imageList) {
        MathVec2 dims = FrameImageListGetDims(btn->imageList);
        rect[1] = (height - dims.y) / 2;
        rect[2] = dims.x;
        rect[3] = rect[1] + dims.y;
    } else if (glyphShown) {
        rect[1] = (height - glyph.height) / 2;
        rect[2] = glyph.width;
        rect[3] = rect[1] + glyph.height;
    }
    if (paint.layers & IMAGE_LAYER_MASK) {
        // The glyph is requested as a prepaint of its own element with the state flags, so a
        // procedure above this one can draw it; CtlBtnProc itself only draws element 0.
        if (btn->imageList)
            FrameAddImage(frameId, rect, btn->imageList, btn->imageIndex, IMAGE_LAYER, nullptr);
        else if (glyphShown)
            FrameRequestPrepaint(frameId, GLYPH_ELEMENT, btn->state, rect, IMAGE_LAYER, nullptr);
    }
    // The request can run other procedures. If one destroyed the frame, the record is gone with it
    // and must not be read below.
    if (!FrameIsValid(frameId))
        return;
    if ((paint.layers & TEXT_LAYER_MASK) && btn->HasDecoded()) {
        // A glyph 16 wide with a gap of 4 starts the text at 20, aligned left; without a glyph the
        // text is centred in what remains.
        const float textRect[4] = {rect[2] + (glyphShown ? glyph.gap : 0), 0, width, height};
        const u32 align = FRAME_TEXT_VCENTER | (glyphShown ? 0 : FRAME_TEXT_CENTER);
        const u32 phase = (btn->state & BTN_FLASH_PHASE) ? CTLBTN_DRAW_TEXT_HIDDEN : 0;
        // The text goes out as a message instead of being drawn directly, so a procedure above can
        // draw it its own way. The flash phase travels in the colour argument, where DrawText
        // looks for it.
        FrameSendTextMessage(frameId, CTLBTN_MSG_DRAW_TEXT, btn->Decoded(), NO_COUNT_LIMIT, textRect, align,
                             TEXT_FONT_FLAGS, phase, nullptr, nullptr);
    }
}

void DrawText(FrameId frameId, const FrameTextMsg &text) {
    // This is the hidden half of a flash: the layer has been cleared and stays empty.
    if (text.color & CTLBTN_DRAW_TEXT_HIDDEN)
        return;
    const u32 color = !FrameIsEnabledInTree(frameId) ? COLOR_TEXT_DISABLED
                      : FrameIsMouseOver(frameId)    ? COLOR_TEXT_HOVER
                                                     : COLOR_TEXT;
    FrameAddText(frameId, text.text, text.count, text.rect, text.alignFlags, FRAME_TEXT_STYLE_DEFAULT,
                 text.fontFlags, color, text.params, text.models, FRAME_LAYER_TEXT);
}

void Measure(const FrameMsgHdr &hdr, const CCtlBtn *btn, FrameMsgMeasure *measure) {
    const FrameId frameId = hdr.frameId;
    const bool glyphShown = HasGlyph(hdr.styles);
    const CtlBtnGlyph glyph = glyphShown ? QueryGlyph(frameId) : CtlBtnGlyph{0, 0, 0};
    const float glyphRoom = glyph.width + glyph.gap;
    MathVec2 size;
    // Text decides the size when there is any, then the image, and otherwise a square of the font
    // height, which also serves while a decode is pending.
    if (btn->HasDecoded()) {
        const float rect[4] = {glyphRoom, 0, measure->availWidth, measure->availHeight};
        size = FrameMeasureText(frameId, btn->Decoded(), NO_COUNT_LIMIT, rect,
                                glyphShown ? 0 : FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, TEXT_FONT_FLAGS,
                                nullptr);
    } else if (btn->imageList) {
        size = FrameImageListGetDims(btn->imageList);
    } else {
        const float height = FrameGetFontHeight(frameId);
        size = {height, height};
    }
    // The width field starts at style bit 20. Text of 40 by 16 with field 1 gets at least 16 * 3 =
    // 48 in width.
    const float factor = WIDTH_FACTORS[(hdr.styles & CTLBTN_STYLE_WIDTH_MASK) >> 20];
    size.x = MathMax(size.x, size.y * factor);
    if (glyphShown) {
        // Added after the least width, so the glyph does not eat into it: 48 plus a glyph of 16
        // and a gap of 4 gives 68.
        size.x += glyphRoom;
        size.y = MathMax(size.y, glyph.height);
    }
    measure->size[0] = size.x;
    measure->size[1] = size.y;
}

void Flash(FrameId frameId, CCtlBtn *btn, const float *period) {
    // A period that is not a positive time cannot run a timer: it stops.
    const float seconds = (period && *period > 0 && *period < 1e30f) ? *period : 0.0f;
    // A timer is started only when none runs. A new period for a button already flashing is just
    // stored, and takes effect when the timer message sets the timer again.
    if (seconds > 0 && btn->flashPeriod == 0) {
        btn->state ^= BTN_FLASH_PHASE;
        FrameSetTimer(frameId, FLASH_TIMER, seconds);
    } else if (seconds == 0 && btn->flashPeriod != 0) {
        FrameKillTimer(frameId, FLASH_TIMER);
        // A button that stopped flashing shows its text.
        btn->state &= ~BTN_FLASH_PHASE;
    }
    // Storing 0 also makes the timer case ignore a timer message that arrives after the stop.
    btn->flashPeriod = seconds;
    FrameClearContentLayers(frameId, TEXT_LAYER_MASK);
}

void SetImageList(FrameId frameId, CCtlBtn *btn, HFrameImageList list) {
    // The new handle is duplicated before the old one is released, so setting the same list again
    // cannot let go of its last reference in between.
    HFrameImageList held = list ? (HFrameImageList)HandleDuplicate(list) : nullptr;
    if (btn->imageList)
        HandleRelease(btn->imageList);
    btn->imageList = held;
    FrameClearContentLayers(frameId, IMAGE_LAYER_MASK);
    FrameInvalidateSize(frameId);
}

void OnCreate(const FrameMsgHdr &hdr, const char16_t *codedText) {
    // The record goes into the slot before the calls below, since messages they cause would look
    // for it there.
    CCtlBtn *btn = new CCtlBtn;
    *hdr.param = (unsigned_ptr)btn;
    if (codedText) {
        CopyText(btn, codedText);
        StartDecode(hdr.frameId, btn, DECODE_TAG);
    }
    // Needed for the button to hear of a language change and decode its text again.
    FrameSubscribe(hdr.frameId, FRAME_MSG_LANGUAGE_CHANGED);
    RegisterStyleKeys(hdr.frameId, hdr.styles);
}

void OnTextReady(FrameId frameId, CCtlBtn *btn, const FrameMsgTextReady &ready) {
    if (!btn->decodePending || ready.tag != btn->pendingTag)
        return; // overtaken by newer text
    btn->decodePending = false;
    ASSERT(ready.text);
    // Taken before the text is appended: a coded text of two characters and its terminator fill 0
    // to 2, so the decoded text starts at 3.
    btn->decodedIndex = (i32)btn->text.Count();
    ArrayAddRange(btn->text, ready.text, Length(ready.text));
    ArrayAdd(btn->text, (char16_t)0);
    FrameClearContentLayers(frameId, TEXT_LAYER_MASK);
    FrameInvalidateSize(frameId);
    // Comes last because the accelerator is read from the decoded text, not from the coded one.
    RegisterAccelerator(frameId, btn);
}

void OnLanguageChanged(FrameId frameId, CCtlBtn *btn, const FrameMsgLanguageChanged &change) {
    if (!btn->text.Count() || btn->decodedIndex == 0)
        return; // nothing, or plain text
    DropAccelerator(frameId, btn);
    // Cuts the old decoded text off and keeps the coded text with its terminator, which is decoded
    // again. Until the answer comes the button has no text to draw.
    if (btn->HasDecoded())
        ArrayTruncate(btn->text, (u32)btn->decodedIndex);
    btn->decodedIndex = -1;
    StartDecode(frameId, btn, change.flag);
}

} // namespace

// The button handles its part first and most messages then go on to the base procedure, so a left
// press is marked here and gets its focus from CtlDefProc. Only the background prepaint and the
// margins query are answered without going on.
int CtlBtnProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDefProc;
        break;
    case FRAME_MSG_PREPAINT: {
        const FrameMsgPrepaint &prepaint = *(const FrameMsgPrepaint *)msg;
        if (prepaint.element == 0) {
            Background(frameId, ButtonOf(hdr), prepaint);
            return 0;
        }
        break;
    }
    case FRAME_MSG_PAINT:
        Paint(hdr, ButtonOf(hdr), *(const FrameMsgPaint *)msg);
        break;
    case FRAME_MSG_CREATE:
        // On create the message points to a text pointer, whereas the messages that set text later
        // carry the text pointer itself.
        OnCreate(hdr, msg ? *(const char16_t *const *)msg : nullptr);
        break;
    case FRAME_MSG_DESTROY:
        // The slot is tested so that a destroy without a record does nothing here.
        if (hdr.param && *hdr.param) {
            CCtlBtn *btn = (CCtlBtn *)*hdr.param;
            if (btn->imageList)
                HandleRelease(btn->imageList);
            delete btn;
            *hdr.param = 0;
        }
        break;
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_FOCUS:
    case FRAME_MSG_MOUSE_HOVER:
    case FRAME_MSG_SHOW:
        // These changes affect colours but not the measured size, so clearing the content is
        // enough.
        FrameClearContent(frameId);
        break;
    case FRAME_MSG_QUERY_MARGINS: {
        if (!out)
            AssertFail("param", __FILE__, __LINE__);
        *(MathRect *)out = MathRect{CLIENT_INSET, CLIENT_INSET, CLIENT_INSET, CLIENT_INSET};
        return 1;
    }
    case FRAME_MSG_KEY_DOWN: {
        // Only the button's own keys click, once per press: Tab, arrows and
        // the rest go on to move the focus, and a held key never clicks again.
        const FrameMsgKey &key = *(const FrameMsgKey *)msg;
        if (!key.repeat && IsClickKey(hdr.styles, ButtonOf(hdr), key.key))
            Click(frameId, hdr.styles, ButtonOf(hdr));
        break;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMsgMouse &mouse = *(const FrameMsgMouse *)msg;
        CCtlBtn *btn = ButtonOf(hdr);
        if (mouse.button == LEFT_BUTTON && FrameIsEnabledInTree(frameId) && !(btn->state & BTN_PUSHED)) {
            // Pushed is set before the click, because the click may destroy the button and the
            // record with it.
            SetPushed(frameId, btn, true);
            if (hdr.styles & CTLBTN_STYLE_CLICK_ON_PRESS)
                Click(frameId, hdr.styles, btn);
        }
        break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const FrameMsgMouse &mouse = *(const FrameMsgMouse *)msg;
        // Bit 0 is the left button, so moves without it held leave the state alone.
        if (mouse.buttons & 1)
            SetPushed(frameId, ButtonOf(hdr), mouse.over && FrameIsEnabledInTree(frameId));
        break;
    }
    case FRAME_MSG_MOUSE_UP: {
        const FrameMsgMouse &mouse = *(const FrameMsgMouse *)msg;
        CCtlBtn *btn = ButtonOf(hdr);
        if (mouse.button == LEFT_BUTTON && (btn->state & BTN_PUSHED)) {
            // The pushed look is cleared before the click for the same reason as on press. Letting
            // go outside the button clicks nothing.
            SetPushed(frameId, btn, false);
            if (mouse.over && !(hdr.styles & CTLBTN_STYLE_CLICK_ON_PRESS))
                Click(frameId, hdr.styles, btn);
        }
        break;
    }
    case FRAME_MSG_MEASURE:
        Measure(hdr, ButtonOf(hdr), (FrameMsgMeasure *)msg);
        break;
    case FRAME_MSG_TEXT_STYLE:
        FrameClearContentLayers(frameId, IMAGE_LAYER_MASK | TEXT_LAYER_MASK);
        // A different text style can change the measured text, so the size is asked for again.
        FrameInvalidateSize(frameId);
        break;
    case FRAME_MSG_TEXT_READY:
        OnTextReady(frameId, ButtonOf(hdr), *(const FrameMsgTextReady *)msg);
        break;
    case FRAME_MSG_TIMER: {
        const FrameMsgTimer &timer = *(const FrameMsgTimer *)msg;
        CCtlBtn *btn = ButtonOf(hdr);
        if (timer.code == FLASH_TIMER && btn->flashPeriod > 0) {
            btn->state ^= BTN_FLASH_PHASE;
            // The timer is set again on each tick with the period stored at that moment.
            FrameSetTimer(frameId, FLASH_TIMER, btn->flashPeriod);
            FrameClearContentLayers(frameId, TEXT_LAYER_MASK);
        }
        break;
    }
    case FRAME_MSG_LANGUAGE_CHANGED:
        OnLanguageChanged(frameId, ButtonOf(hdr), *(const FrameMsgLanguageChanged *)msg);
        break;

    case CTLBTN_MSG_CLICK: {
        CCtlBtn *btn = ButtonOf(hdr);
        // While the user holds the button down the message is ignored, so it does not add a click
        // to the one in progress.
        if (!(btn->state & BTN_PUSHED))
            Click(frameId, hdr.styles, btn);
        break;
    }
    case CTLBTN_MSG_SET_CHECKED: {
        CCtlBtn *btn = ButtonOf(hdr);
        const bool checked = FrameMsgValue(msg) != 0;
        // Unlike Click, this changes the state without notifying the parent or touching the rest
        // of the group.
        if (checked != ((btn->state & BTN_CHECKED) != 0)) {
            btn->state ^= BTN_CHECKED;
            Redraw(frameId);
        }
        break;
    }
    case CTLBTN_MSG_GET_CHECKED:
        if (!out)
            AssertFail("checked", __FILE__, __LINE__);
        *(u32 *)out = (ButtonOf(hdr)->state & BTN_CHECKED) ? 1 : 0;
        break;
    case CTLBTN_MSG_GET_PUSHED:
        if (!out)
            AssertFail("pushed", __FILE__, __LINE__);
        *(u32 *)out = (ButtonOf(hdr)->state & BTN_PUSHED) ? 1 : 0;
        break;
    case CTLBTN_MSG_SET_IMAGE_INDEX:
        // The size depends on the list and not on the index, so only the image layer is cleared.
        ButtonOf(hdr)->imageIndex = FrameMsgValue(msg);
        FrameClearContentLayers(frameId, IMAGE_LAYER_MASK);
        break;
    case CTLBTN_MSG_SET_IMAGE_LIST:
        // The message pointer is the handle itself; null removes the image.
        SetImageList(frameId, ButtonOf(hdr), (HFrameImageList)msg);
        break;
    case CTLBTN_MSG_SET_CODED_TEXT: {
        const char16_t *codedText = (const char16_t *)msg;
        if (!codedText)
            AssertFail("codedText", __FILE__, __LINE__);
        CCtlBtn *btn = ButtonOf(hdr);
        // The accelerator belongs to the old text and must go before that text is replaced.
        // OnTextReady registers the new one and asks for a new size.
        DropAccelerator(frameId, btn);
        CopyText(btn, codedText);
        btn->decodedIndex = -1;
        StartDecode(frameId, btn, DECODE_TAG);
        break;
    }
    case CTLBTN_MSG_FLASH:
        Flash(frameId, ButtonOf(hdr), (const float *)msg);
        break;
    case CTLBTN_MSG_SET_TEXT: {
        const char16_t *plain = (const char16_t *)msg;
        if (!plain)
            AssertFail("text", __FILE__, __LINE__);
        CCtlBtn *btn = ButtonOf(hdr);
        DropAccelerator(frameId, btn);
        CopyText(btn, plain);
        // Index 0 makes the copied text count as decoded, so it can be drawn at once and a
        // language change leaves it alone.
        btn->decodedIndex = 0;
        // A decode still under way would overwrite this text: drop it.
        btn->decodePending = false;
        FrameClearContentLayers(frameId, TEXT_LAYER_MASK);
        FrameInvalidateSize(frameId);
        RegisterAccelerator(frameId, btn);
        break;
    }
    case CTLBTN_MSG_DRAW_TEXT: {
        const FrameTextMsg *text = (const FrameTextMsg *)msg;
        ASSERT(text);
        DrawText(frameId, *text);
        break;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

void CtlBtnSetCodedText(FrameId frameId, const char16_t *codedText) {
    if (!frameId)
        AssertFail("frameId", __FILE__, __LINE__);
    if (!codedText)
        AssertFail("codedText", __FILE__, __LINE__);
    // The button copies the text into its record, so it keeps no pointer to the caller's buffer.
    FrameSendMessage(frameId, CTLBTN_MSG_SET_CODED_TEXT, (void *)codedText, nullptr);
}

void CtlBtnSetText(FrameId frameId, const char16_t *text) {
    if (!frameId)
        AssertFail("frameId", __FILE__, __LINE__);
    if (!text)
        AssertFail("text", __FILE__, __LINE__);
    FrameSendMessage(frameId, CTLBTN_MSG_SET_TEXT, (void *)text, nullptr);
}

// The first underscore alone decides: "Save _as" gives 'A', while "__x", "_!" and a trailing
// underscore give 0, which callers take as no accelerator.
u32 CtlBtnAcceleratorKey(const char16_t *text) {
    ASSERT(text);
    for (const char16_t *p = text; *p; ++p) {
        if (*p != u'_')
            continue;
        // Reading one past the underscore stays inside the string, as at worst it is the
        // terminator.
        const char16_t ch = CharToUpperAscii(p[1]);
        // Only digits and ASCII letters share their codes with engine keys;
        // other letters would name unrelated keys.
        if ((ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z' && CharIsLetter(ch)))
            return ch;
        return 0;
    }
    return 0;
}
