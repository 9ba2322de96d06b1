// Frames for control tests: a fixture that brings the frame system up, and a
// plain test frame that answers FRAME_MSG_MEASURE with a size it is given and
// records the available size it was asked with.
//
//   class MyControls : public CtlFixture {};
//   TEST_F(MyControls, Something) { SizedFrame s{{30, 10}}; FrameId f = CreateSized(parent, &s, 1); ... }
#pragma once

#include <gtest/gtest.h>

#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "tests/support/frame_fixture.h"

struct SizedFrame {
    MathVec2 measure = {0, 0}; // answer to FRAME_MSG_MEASURE
    MathVec2 available = {0, 0};
};

inline int SizedFrameProc(const FrameMsgHdr &hdr, void *msg, void *) {
    if (hdr.msgId == FRAME_MSG_CREATE) {
        *hdr.param = (unsigned_ptr) * (void **)msg; // the create parameter
        return 0;
    }
    if (hdr.msgId == FRAME_MSG_MEASURE && hdr.param && *hdr.param) {
        SizedFrame *s = (SizedFrame *)*hdr.param;
        FrameMsgMeasure *m = (FrameMsgMeasure *)msg;
        s->available = {m->availWidth, m->availHeight};
        m->size[0] = s->measure.x;
        m->size[1] = s->measure.y;
    }
    return 0;
}

inline MathRect CtlFrameRect(FrameId frameId) {
    MathRect rect;
    FrameGetFrameRect(&rect, frameId);
    return rect;
}

inline void CtlExpectRect(const MathRect &actual, const MathRect &expected) {
    EXPECT_NEAR(actual.x0, expected.x0, 0.001f);
    EXPECT_NEAR(actual.y0, expected.y0, 0.001f);
    EXPECT_NEAR(actual.x1, expected.x1, 0.001f);
    EXPECT_NEAR(actual.y1, expected.y1, 0.001f);
}

class CtlFixture : public FrameFixture {
protected:
    FrameId CreateSized(FrameId parent, SizedFrame *s, i32 code, u32 styles = 0) {
        return FrameCreate(parent, styles, code, SizedFrameProc, s, nullptr);
    }
    // A frame at {x, y} of size {w, h} in its parent.
    FrameId CreateSizedAt(FrameId parent, SizedFrame *s, const MathRect &posSize, i32 code = 1) {
        FrameId f = CreateSized(parent, s, code);
        FrameSetRect(f, {posSize.x0, posSize.y0}, {posSize.x1, posSize.y1});
        return f;
    }
};
