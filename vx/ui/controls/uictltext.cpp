/*
 * Implements three frame procedures: two skins over the engine's text control and a divider line
 * that draws itself. The caption and the shy text name CtlTextProc as their base and pass on what
 * they don't finish themselves, so text handling stays in the base. The shy text keeps a CShyText
 * in its class parameter word from create to destroy and fades whenever the mouse enters or leaves
 * one sibling. The divider keeps no state: its style bits alone decide its insets, measured size
 * and drawing.
 */
#include "vx/ui/controls/uictltext.h"

#include "base/rtl/handle.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frame.h"
#include "engine/frame/framemouse.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtrans.h"
#include "vx/ui/uiart.h"

namespace {

constexpr u32 CAPTION_TEXT_STYLE = 8;
constexpr u32 TEXT_ART_MODE = 7;
constexpr u32 FILE_PLAIN = 143760, FILE_LIGHT = 329728, FILE_ORNATE = 294789;
constexpr ImgDims PLAIN_DIMS = {32, 4}, ORNATE_DIMS = {32, 16};
constexpr i32 NO_WATCHED = -1;
constexpr float QUARTER_TURN = 1.57079632679f;

struct CShyText {
    FrameId m_frameId;
    i32 m_watchedCode;
};

// Whether `frame` is the watched sibling of the shy text or lies inside it.
bool InsideWatched(FrameId textId, i32 code, FrameId frame) {
    // Answered before the parent is looked up, so a text that watches nothing needs no parent. A
    // code with no matching child also gives false.
    if (code == NO_WATCHED || !frame)
        return false;
    const FrameId parent = FrameGetParent(textId);
    ASSERT(parent); // "parentFrameId"
    const FrameId watched = FrameGetChild(parent, code);
    return watched && FrameIsDescendant(watched, frame);
}

// Each fade starts from a fixed opacity, 1 to 0.2 on entering and 0.2 to 1 on leaving. Callers
// therefore call it only when the inside state really changes; a repeated call would make the text
// jump.
void Fade(FrameId f, bool entering) {
    if (entering)
        FrameFade(f, 1.0f, UICTLSHY_OPACITY, UICTLSHY_FADE_OUT_SECONDS, 0);
    else
        FrameFade(f, UICTLSHY_OPACITY, 1.0f, UICTLSHY_FADE_IN_SECONDS, 0);
}

} // namespace

int UiCtlCaptionProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlTextProc;
        return 0;
    case FRAME_MSG_CREATE: {
        // The base creates its text control first, so the style is set on a control that exists.
        // The base's result is handed back unchanged.
        const int result = FrameCallBaseProc(hdr, msg, out);
        FrameSetTextStyle(hdr.frameId, CAPTION_TEXT_STYLE);
        return result;
    }
    case FRAME_MSG_QUERY_MARGINS: {
        // Its own half lines, then what the text control adds.
        ASSERT(out);
        MathRect &r = *(MathRect *)out;
        // Zeroed before the base call so the half lines are added to known numbers even if the
        // base writes nothing. With a font height of 16, the padded style adds 8 below and 8
        // above.
        r = {0, 0, 0, 0};
        FrameCallBaseProc(hdr, msg, out);
        if (hdr.styles & UICTLCAPTION_STYLE_PADDED) {
            const float half = FrameGetFontHeight(hdr.frameId) / 2;
            r.y0 += half;
            r.y1 += half;
        }
        return 1;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiCtlTextShyProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlTextProc;
        return 0;
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr.param); // "!*hdr.param"
        *hdr.param = (unsigned_ptr) new CShyText{f, NO_WATCHED};
        FrameSubscribe(f, FRAME_MSG_MOUSE_OVER_CHANGED);
        break;
    }
    case FRAME_MSG_DESTROY:
        // The state is freed here and the word cleared, then the base still gets the message.
        delete (CShyText *)*hdr.param;
        *hdr.param = 0;
        break;
    case FRAME_MSG_MOUSE_OVER_CHANGED: {
        const CShyText &shy = *(const CShyText *)*hdr.param;
        const FrameMsgMouseOverChanged &c = *(const FrameMsgMouseOverChanged *)msg;
        // Both ends of the move are tested: going from one child of the watched sibling to another
        // gives true twice, and no fade starts.
        const bool inNew = InsideWatched(f, shy.m_watchedCode, c.newFrame);
        const bool inOld = InsideWatched(f, shy.m_watchedCode, c.oldFrame);
        if (inNew != inOld)
            Fade(f, inNew);
        break;
    }
    case UICTLSHY_MSG_SET_WATCHED: {
        CShyText &shy = *(CShyText *)*hdr.param;
        // The message carries an unsigned value; the cast turns 0xFFFFFFFF back into -1,
        // NO_WATCHED.
        const i32 code = (i32)(u32)FrameMsgValue(msg);
        const FrameId over = FrameGetMouseOverFrame();
        // The old and the new code are tested against the same frame, the one under the mouse now.
        // Changing from 3 to -1 while the mouse is over child 3 gives true then false, so the text
        // fades back in at once instead of staying dim.
        const bool inOld = InsideWatched(f, shy.m_watchedCode, over);
        const bool inNew = InsideWatched(f, code, over);
        if (inNew != inOld)
            Fade(f, inNew);
        // Stored last, because inOld above still needs the previous code.
        shy.m_watchedCode = code;
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Ornate is tested first and wins over vertical. A plain horizontal line has 3 pixels below and 4
// above, which with its own pixel makes 8.
MathRect UiCtlDividerInsets(u32 styles, float pixel) {
    if (styles & UICTLDIVIDER_STYLE_ORNATE)
        return {0, 0, 0, 0};
    if (styles & UICTLDIVIDER_STYLE_VERTICAL)
        return {3 * pixel, 0, 3 * pixel, 0};
    return {0, 3 * pixel, 0, 4 * pixel};
}

int UiCtlDividerProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    const bool ornate = hdr.styles & UICTLDIVIDER_STYLE_ORNATE;
    const bool vertical = hdr.styles & UICTLDIVIDER_STYLE_VERTICAL;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        FrameSetMouseFlags(f, 0, 0xFFFFFFFF);
        break;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &p = *(const FrameMsgPaint *)msg;
        if (!(p.layers & 0x1))
            break;
        const MathRect r = {p.clientRect[0], p.clientRect[1], p.clientRect[2], p.clientRect[3]};
        if (!MathRectIsValid(r))
            AssertFail("MathRectIsValid(rect)", __FILE__, __LINE__);
        // Laid out horizontally; a vertical line is turned about the centre.
        const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
        // For a client area 4 wide and 100 high, the vertical case gives length 100 and thickness
        // 4, a lying line from (-48, 48) to (52, 52). The quarter turn below brings it back to
        // 0..4 by 0..100.
        const float length = vertical ? r.y1 - r.y0 : r.x1 - r.x0;
        const float thick = vertical ? r.x1 - r.x0 : r.y1 - r.y0;
        float line[4] = {cx - length / 2, cy - thick / 2, cx + length / 2, cy + thick / 2};
        HGrModel model = nullptr;
        if (ornate) {
            // The ornate art runs past the client area, 7 units at one end and 8 at the other.
            // This is done along the lying line, so it holds for vertical dividers too.
            line[0] -= 7;
            line[2] += 8;
            const float edges[4] = {5, 0, 5, 0};
            FrameAddArtStretched(f, line, edges, UiArtName(FILE_ORNATE), ORNATE_DIMS, TEXT_ART_MODE, 0, 0, &model);
        } else {
            const u32 file = (hdr.styles & UICTLDIVIDER_STYLE_LIGHT) ? FILE_LIGHT : FILE_PLAIN;
            FrameAddArt(f, line, UiArtName(file), PLAIN_DIMS, ImgDims{0, 1}, ImgDims{32, 1}, TEXT_ART_MODE, 0, 0, &model);
        }
        if (model) {
            if (vertical) {
                // The two translations around the rotation make the line turn about its centre
                // (cx, cy); without them it would swing around the origin and leave the frame.
                GrTransformIdentity(GR_TRANSFORM_WORLD);
                GrTransformTranslate(GR_TRANSFORM_WORLD, MathVec3{cx, cy, 0});
                GrTransformRotate(GR_TRANSFORM_WORLD, QUARTER_TURN, MathVec3{0, 0, 1});
                GrTransformTranslate(GR_TRANSFORM_WORLD, MathVec3{-cx, -cy, 0});
                GrModelSetWorldTransform(model, 0);
            }
            // The art call hands out a model handle that is given up here for both directions,
            // whether or not it was turned.
            HandleRelease(model);
        }
        break;
    }
    case FRAME_MSG_QUERY_MARGINS:
        ASSERT(out);
        *(MathRect *)out = UiCtlDividerInsets(hdr.styles, FrameGetPixelSize());
        return 1;
    case FRAME_MSG_MEASURE: {
        FrameMsgMeasure *m = (FrameMsgMeasure *)msg;
        // Only the thickness is fixed, 12 pixels for ornate and 1 for plain; the length takes all
        // the room offered.
        const float thick = (ornate ? 12.0f : 1.0f) * FrameGetPixelSize();
        m->size[0] = vertical ? thick : m->availWidth;
        m->size[1] = vertical ? m->availHeight : thick;
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}
