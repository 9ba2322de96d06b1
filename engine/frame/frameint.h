// The frame record: one part per file of the frame system, in this order.
// Construction (FrameCreate) builds the parts in record order; each part's
// owner header declares the part and its hooks.
#pragma once

#include "base/rtl/list.h"
#include "engine/frame/framecache.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framecursor.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framenc.h"
#include "engine/frame/frameplace.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametimer.h"
#include "engine/frame/frametip.h"

// Joins the parts of one frame into a single object, so they share its lifetime and any part can
// reach the others. The parts are held by value, which fixes each at a constant offset. Code
// handed only a part gets back to the frame through the matching From function, and all of these
// go through FromPart. Members are destroyed in reverse order of declaration, so moving one
// changes teardown as well as construction.
struct Frame {
    FrameCachePart cache;
    FrameContent content;
    FrameCursorPart cursor;
    FrameFormPart form;
    FrameKeyPart key;
    FrameLayoutPart layout;
    FrameMousePart mouse;
    // Carries m_frameId. A message handler may destroy the frame, so the key code copies the id
    // before sending and tests the copy afterwards.
    CMsg msg;
    FrameNonClientPart nonclient;
    FrameRectPart rect;
    FrameRelation relation;
    FrameState state;
    u32 styles = 0;
    FrameTextPart text;
    FrameTimerPart timer;
    FrameTipPart tip;
    unsigned_ptr userData = 0;

    // The frame that holds a part.
    static Frame *FromCache(FrameCachePart *p) { return FromPart(p, &Frame::cache); }
    static Frame *FromContent(FrameContent *p) { return FromPart(p, &Frame::content); }
    static Frame *FromCursor(FrameCursorPart *p) { return FromPart(p, &Frame::cursor); }
    static Frame *FromForm(FrameFormPart *p) { return FromPart(p, &Frame::form); }
    static Frame *FromKey(FrameKeyPart *p) { return FromPart(p, &Frame::key); }
    static Frame *FromLayout(FrameLayoutPart *p) { return FromPart(p, &Frame::layout); }
    static Frame *FromMouse(FrameMousePart *p) { return FromPart(p, &Frame::mouse); }
    static Frame *FromMsg(CMsg *p) { return FromPart(p, &Frame::msg); }
    static Frame *FromNonClient(FrameNonClientPart *p) { return FromPart(p, &Frame::nonclient); }
    static Frame *FromRect(FrameRectPart *p) { return FromPart(p, &Frame::rect); }
    static Frame *FromRelation(FrameRelation *p) { return FromPart(p, &Frame::relation); }
    static Frame *FromState(FrameState *p) { return FromPart(p, &Frame::state); }
    static Frame *FromText(FrameTextPart *p) { return FromPart(p, &Frame::text); }
    static Frame *FromTimer(FrameTimerPart *p) { return FromPart(p, &Frame::timer); }
    static Frame *FromTip(FrameTipPart *p) { return FromPart(p, &Frame::tip); }

private:
    // P is deduced from both arguments, so pairing a part with a member of another type does not
    // compile.
    template <class P>
    static Frame *FromPart(P *part, P Frame::*member) {
        // The u8 cast makes the subtraction count bytes: a part at 0x1040 with member offset 0x40
        // gives a frame at 0x1000. The part must be the one inside a Frame, and null is not passed
        // through as null.
        return (Frame *)((u8 *)part - MemberOffset(member));
    }
};
