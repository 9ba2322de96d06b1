/*
 * Shows a text that arrives either plain or in a coded form that the frame system decodes later.
 * Coded text is stored and handed to StartDecode; the answer comes back as a message to
 * OnTextReady, which appends the decoded text to the same buffer, asks for a redraw and tells the
 * parent. Plain text skips that path and is drawn from the start of the buffer. The state lives in
 * a CCtlText object in the frame's parameter slot, or in a CCtlTextModel when the style asks for
 * models whose colour can change without drawing the text again.
 */
#include "engine/controls/ctltext.h"

#include "engine/gr/grmodel.h"

namespace {

constexpr u32 TEXT_LAYER_MASK = 1u << FRAME_LAYER_TEXT;
constexpr u32 TEXT_NO_COUNT_LIMIT = 0xFFFFFFFF;

u32 AlignFlags(u32 styles) {
    u32 flags = 0;
    if (styles & CTLTEXT_STYLE_CENTER_H)
        flags |= FRAME_TEXT_CENTER;
    if (styles & CTLTEXT_STYLE_RIGHT)
        flags |= FRAME_TEXT_RIGHT;
    if (styles & CTLTEXT_STYLE_BOTTOM)
        flags |= FRAME_TEXT_BOTTOM;
    if (styles & CTLTEXT_STYLE_CENTER_V)
        flags |= FRAME_TEXT_VCENTER;
    if (styles & CTLTEXT_STYLE_SINGLE_LINE)
        flags |= FRAME_TEXT_SINGLE_LINE;
    return flags;
}

// Counts the units before the terminator; the text must not be null.
u32 TextLength(const char16_t *text) {
    u32 n = 0;
    while (text[n])
        ++n;
    return n;
}

// Replaces the array's content with the characters and a terminator.
void CopyOut(CArray<char16_t> *out, const char16_t *text, u32 count) {
    // The result always ends in a terminator, even for a count of 0. An array filled here is
    // therefore never empty, and OnLanguageChanged can take a count of 0 to mean that no text was
    // ever set.
    ArrayTruncate(*out, 0);
    if (count)
        ArrayAddRange(*out, text, count);
    ArrayAdd(*out, (char16_t)0);
}

// The object is deleted through a pointer to this class, so the destructor must stay virtual for
// the model variant to release its models.
class CCtlText {
public:
    CCtlText() = default;
    virtual ~CCtlText() = default;
    CCtlText(const CCtlText &) = delete;
    CCtlText &operator=(const CCtlText &) = delete;

    virtual void Paint(FrameId frameId, u32 styles, const FrameMsgPaint &paint) {
        if (HasDecoded() && (paint.layers & TEXT_LAYER_MASK))
            AddText(frameId, styles, paint, nullptr);
    }

    bool HasDecoded() const { return m_decodedIndex != -1; }
    // Valid only while HasDecoded is true. The pointer leads into m_text, so it must not be kept
    // across a change of that array.
    const char16_t *Decoded() const { return m_text.m_data + m_decodedIndex; }

    void AddText(FrameId frameId, u32 styles, const FrameMsgPaint &paint, FrameModelList *models) {
        // The text layer is in client space: the text fills the client
        // rectangle, inside any insets a skin answers.
        const float rect[4] = {0, 0, paint.clientRect[2] - paint.clientRect[0],
                               paint.clientRect[3] - paint.clientRect[1]};
        FrameAddText(frameId, Decoded(), TEXT_NO_COUNT_LIMIT, rect, AlignFlags(styles), FRAME_TEXT_STYLE_DEFAULT,
                     m_fontFlags, m_color, nullptr, models, FRAME_LAYER_TEXT);
    }

    // Coded text (with its terminator) in [0, m_decodedIndex), the decoded
    // text with its terminator after it; m_decodedIndex -1 while no decoded
    // text is held, 0 for plain text that is never decoded.
    CArray<char16_t> m_text{128};
    i32 m_decodedIndex = -1;
    u32 m_color = 0;
    u32 m_fontFlags = 0;
    // The decode whose result is awaited: only its tag is taken, so a result
    // overtaken by newer text or a newer decode never lands.
    bool m_decodePending = false;
    // Has a meaning only while m_decodePending is set.
    u32 m_pendingTag = 0;
};

// Keeps the handles of the models the text was drawn into, so that SetModelColor can recolour them
// directly.
class CCtlTextModel : public CCtlText {
public:
    ~CCtlTextModel() override { ReleaseModels(); }

    void Paint(FrameId frameId, u32 styles, const FrameMsgPaint &paint) override {
        // The held models are those of the text layer: they change only
        // when that layer is drawn again.
        if (!(paint.layers & TEXT_LAYER_MASK))
            return;
        // Comes before the test for text, so that models of a text since dropped go as well, and
        // before AddText, which is given the same list to fill.
        ReleaseModels();
        if (!HasDecoded())
            return;
        AddText(frameId, styles, paint, &m_models);
        // Fresh models do not know the colour set earlier, so it is applied again after each
        // rebuild.
        for (HGrModel model : m_models)
            GrModelSetColor(model, m_modelColor);
    }

    void SetModelColor(u32 color) {
        if (color == m_modelColor)
            return;
        // Remembered even while there are no models, for the next paint to apply.
        m_modelColor = color;
        for (HGrModel model : m_models)
            GrModelSetColor(model, color);
    }

    // Empties the list after releasing, so a second call, such as the destructor's, does not
    // release a handle twice.
    void ReleaseModels() {
        for (HGrModel model : m_models)
            GrModelRelease(model);
        ArrayTruncate(m_models, 0);
    }

    FrameModelList m_models{FRAME_MODEL_LIST_GROWTH};
    u32 m_modelColor = 0xFFFFFFFF;
};

CCtlText *TextOf(const FrameMsgHdr &hdr) {
    ASSERT(hdr.param);
    CCtlText *text = (CCtlText *)*hdr.param;
    ASSERT(text);
    return text;
}

// The buffer must hold the coded text alone, with its terminator. The flag and the tag are set
// before the request goes out, so an answer delivered during the call would already be accepted.
void StartDecode(FrameId frameId, CCtlText *text, u32 tag) {
    text->m_decodePending = true;
    text->m_pendingTag = tag;
    FrameDecodeText(frameId, text->m_text.m_data, tag);
}

// For changes that can alter the extent of the text as well as its look; a mere colour change
// clears the layer without a new measurement.
void Redraw(FrameId frameId) {
    FrameClearContentLayers(frameId, TEXT_LAYER_MASK);
    FrameInvalidateSize(frameId);
}

void OnCreate(const FrameMsgHdr &hdr, const char16_t *codedText) {
    CCtlText *text = (hdr.styles & CTLTEXT_STYLE_MODEL) ? new CCtlTextModel : new CCtlText;
    *hdr.param = (unsigned_ptr)text;
    // Null is allowed and leaves the control empty until a text message arrives.
    if (codedText) {
        CopyOut(&text->m_text, codedText, TextLength(codedText));
        StartDecode(hdr.frameId, text, CTLTEXT_DECODE_TAG);
    }
    // Clicks fall through to what lies below.
    FrameSetMouseFlags(hdr.frameId, 0, 0xFFFFFFFF);
    FrameSubscribe(hdr.frameId, FRAME_MSG_LANGUAGE_CHANGED);
}

void OnMeasure(const FrameMsgHdr &hdr, CCtlText *text, FrameMsgMeasure *measure) {
    if (text->HasDecoded()) {
        const float rect[4] = {0, 0, measure->availWidth, measure->availHeight};
        MathVec2 size = FrameMeasureText(hdr.frameId, text->Decoded(), TEXT_NO_COUNT_LIMIT, rect, AlignFlags(hdr.styles),
                                         FRAME_TEXT_STYLE_DEFAULT, text->m_fontFlags, nullptr);
        measure->size[0] = size.x;
        measure->size[1] = size.y;
    } else {
        // Until decoded text is there the width is 0, but a single line already claims its font
        // height, so a row holding it need not grow when the text arrives.
        measure->size[0] = 0;
        measure->size[1] = (hdr.styles & CTLTEXT_STYLE_SINGLE_LINE) ? FrameGetFontHeight(hdr.frameId) : 0.0f;
    }
}

void OnTextReady(const FrameMsgHdr &hdr, CCtlText *text, const FrameMsgTextReady *ready) {
    if (!text->m_decodePending || ready->tag != text->m_pendingTag)
        return; // overtaken by newer text
    text->m_decodePending = false;
    ASSERT(ready->text);
    // The decoded text starts right behind the coded one and its terminator: coded text of 2 units
    // fills 3 places, so the index becomes 3. This relies on any earlier decoded text having been
    // cut off before the decode was started.
    text->m_decodedIndex = (i32)text->m_text.Count();
    CArray<char16_t> &buffer = text->m_text;
    ArrayAddRange(buffer, ready->text, TextLength(ready->text));
    ArrayAdd(buffer, (char16_t)0);
    Redraw(hdr.frameId);
    // Sent last, when the new text can already be read back. Plain text set by message brings no
    // such notification.
    FrameNotifyParent(hdr.frameId, CTLTEXT_NOTIFY_DECODED, ready->tag, 0);
}

// Goes back to the coded text and decodes it anew. If a decode is still pending, only its tag is
// replaced.
void OnLanguageChanged(const FrameMsgHdr &hdr, CCtlText *text, const FrameMsgLanguageChanged *change) {
    if (!text->m_text.Count() || text->m_decodedIndex == 0)
        return; // nothing, or plain text
    if (text->HasDecoded()) {
        // Cuts at the start of the decoded text, which leaves the coded text and its terminator in
        // place as the source for the next decode.
        ArrayTruncate(text->m_text, (u32)text->m_decodedIndex);
        text->m_decodedIndex = -1;
    }
    // No redraw is asked for here; it follows in OnTextReady with the new text.
    StartDecode(hdr.frameId, text, change->flag);
}

} // namespace

int CtlTextProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDefProc;
        break;
    case FRAME_MSG_CREATE:
        OnCreate(hdr, *(const char16_t *const *)msg);
        break;
    case FRAME_MSG_DESTROY:
        // Unlike the other messages, destruction accepts an empty slot.
        if (hdr.param && *hdr.param) {
            delete (CCtlText *)*hdr.param;
            *hdr.param = 0;
        }
        break;
    case FRAME_MSG_PAINT:
        TextOf(hdr)->Paint(frameId, hdr.styles, *(const FrameMsgPaint *)msg);
        break;
    case FRAME_MSG_MEASURE:
        OnMeasure(hdr, TextOf(hdr), (FrameMsgMeasure *)msg);
        break;
    case FRAME_MSG_TEXT_STYLE:
        FrameClearContent(frameId);
        FrameInvalidateSize(frameId);
        break;
    case FRAME_MSG_TEXT_READY:
        OnTextReady(hdr, TextOf(hdr), (const FrameMsgTextReady *)msg);
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        OnLanguageChanged(hdr, TextOf(hdr), (const FrameMsgLanguageChanged *)msg);
        break;

    case CTLTEXT_MSG_GET_CODED_TEXT: {
        CArray<char16_t> *codedText = (CArray<char16_t> *)out;
        ASSERT(codedText);
        CCtlText *text = TextOf(hdr);
        const char16_t *data = text->m_text.Count() ? text->m_text.m_data : u"";
        // The length stops at the first terminator, so decoded text stored behind it is left out.
        // After plain text was set, this returns that plain text.
        CopyOut(codedText, data, TextLength(data));
        break;
    }
    case CTLTEXT_MSG_GET_COLOR: {
        u32 *color = (u32 *)out;
        ASSERT(color);
        *color = TextOf(hdr)->m_color;
        break;
    }
    case CTLTEXT_MSG_GET_DECODED_TEXT: {
        CArray<char16_t> *decodedText = (CArray<char16_t> *)out;
        ASSERT(decodedText);
        CCtlText *text = TextOf(hdr);
        const char16_t *data = text->HasDecoded() ? text->Decoded() : u"";
        CopyOut(decodedText, data, TextLength(data));
        break;
    }
    case CTLTEXT_MSG_SET_MODEL_COLOR: {
        // The cast below is valid only for an object that OnCreate made as CCtlTextModel, which it
        // decides by this same style.
        ASSERT(FrameTestStyles(hdr.frameId, CTLTEXT_STYLE_MODEL));
        const u32 *color = (const u32 *)msg;
        ASSERT(color);
        ((CCtlTextModel *)TextOf(hdr))->SetModelColor(*color);
        break;
    }
    case CTLTEXT_MSG_SET_COLOR: {
        const u32 *color = (const u32 *)msg;
        ASSERT(color);
        CCtlText *text = TextOf(hdr);
        if (*color != text->m_color) {
            text->m_color = *color;
            // Colour does not affect the size, so the text layer is cleared without a new
            // measurement.
            FrameClearContentLayers(frameId, TEXT_LAYER_MASK);
        }
        break;
    }
    case CTLTEXT_MSG_SET_FONT_FLAGS: {
        const u32 fontFlags = FrameMsgValue(msg);
        CCtlText *text = TextOf(hdr);
        if (fontFlags != text->m_fontFlags) {
            text->m_fontFlags = fontFlags;
            Redraw(frameId);
        }
        break;
    }
    case CTLTEXT_MSG_SET_CODED_TEXT: {
        const char16_t *codedText = (const char16_t *)msg;
        ASSERT(codedText);
        CCtlText *text = TextOf(hdr);
        CopyOut(&text->m_text, codedText, TextLength(codedText));
        // The old decoded text was overwritten by the copy, so its index must go before anything
        // draws or measures.
        text->m_decodedIndex = -1;
        StartDecode(frameId, text, CTLTEXT_DECODE_TAG);
        break;
    }
    case CTLTEXT_MSG_SET_TEXT: {
        const char16_t *plain = (const char16_t *)msg;
        ASSERT(plain);
        CCtlText *text = TextOf(hdr);
        CopyOut(&text->m_text, plain, TextLength(plain));
        // Index 0 makes the whole buffer count as decoded, and it also keeps a language change
        // from decoding it.
        text->m_decodedIndex = 0;
        // A decode still under way would overwrite this text: drop it.
        text->m_decodePending = false;
        Redraw(frameId);
        break;
    }
    }
    // Messages handled above reach the base procedure as well.
    return FrameCallBaseProc(hdr, msg, out);
}

void CtlTextGetDecodedText(FrameId frameId, CArray<char16_t> *decodedText) {
    ASSERT(decodedText);
    // Set to an empty, terminated string first, so the caller can read it even if the message goes
    // unanswered.
    ArrayTruncate(*decodedText, 0);
    ArrayAdd(*decodedText, (char16_t)0);
    FrameSendMessage(frameId, CTLTEXT_MSG_GET_DECODED_TEXT, nullptr, decodedText);
}

void CtlTextSetColor(FrameId frameId, const u32 *color) {
    FrameSendMessage(frameId, CTLTEXT_MSG_SET_COLOR, (void *)color, nullptr);
}

void CtlTextSetCodedText(FrameId frameId, const char16_t *codedText) {
    ASSERT(codedText);
    FrameSendMessage(frameId, CTLTEXT_MSG_SET_CODED_TEXT, (void *)codedText, nullptr);
}

void CtlTextSetText(FrameId frameId, const char16_t *text) {
    ASSERT(text);
    FrameSendMessage(frameId, CTLTEXT_MSG_SET_TEXT, (void *)text, nullptr);
}
