// Frames for the content and render-cache tests: one test procedure over
// FrameDefProc that counts paints and runs the test's hooks, frames placed
// by their absolute rectangles under the root, and one drawn frame's layout
// and content passes.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "engine/frame/frame.h"
#include "tests/support/frame_fixture.h"

class FrameContentFixture : public FrameFixture {
protected:
    explicit FrameContentFixture(u32 kind = FRAME_FIXTURE_RECORDING, u32 width = 1024, u32 height = 768)
        : FrameFixture(kind, width, height) {}

    void SetUp() override {
        s_test = this;
        FrameFixture::SetUp();
    }
    void TearDown() override {
        FrameFixture::TearDown();
        s_test = nullptr;
    }

    // A frame of the test procedure at {x0, y0, x1, y1} of its parent's
    // client area (0: the root).
    FrameId Create(FrameId parent, u32 styles, const MathRect &rect) {
        FrameId frame = FrameCreate(parent, styles, ++m_code, Proc, nullptr, nullptr);
        FrameSetRectEx(frame, {rect.x0, rect.y0}, {rect.x1 - rect.x0, rect.y1 - rect.y0},
                       FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        return frame;
    }
    // One drawn frame's layout and content passes.
    void Draw(float seconds = 1 / 60.0f) {
        IFrameLayoutPass();
        FrameContentUpdate(seconds);
    }
    // The render cache's part of a drawn frame, and the end of the device
    // frame (which lets go of the models drawn).
    void Render(float seconds = 1 / 60.0f) {
        FrameCacheRender(seconds);
        GrDeviceEndFrame(m_device);
    }
    // The models a layer of the frame holds now (for layer 0 the dimming
    // quad first); none when the frame has no entry for the layer.
    static std::vector<HGrModel> Layer(FrameId frame, u32 layer) {
        CArray<HGrModel> batch;
        FrameContentGatherLayer(IFrameFromId(frame), layer, &batch);
        return std::vector<HGrModel>(batch.begin(), batch.end());
    }
    static const GrSubmodel &Submodel(HGrModel model) { return IGrModelFromHandle(model)->m_submodel[0]; }

    // Hooks of the test procedure.
    std::function<void(FrameId, const FrameMsgPaint &)> m_onPaint;
    std::function<void(FrameId, float)> m_onOpacity;
    std::function<void(FrameId, const FrameMsgCacheDraw &)> m_onCacheDraw;
    bool m_ownBackground = false; // answer the background request with nothing
    std::map<FrameId, std::vector<FrameMsgPaint>> m_paints;
    i32 m_code = 0;

private:
    static int Proc(const FrameMsgHdr &hdr, void *msg, void *out) {
        FrameContentFixture *t = s_test;
        switch (hdr.msgId) {
        case FRAME_MSG_QUERY_BASE:
            *((FrameMsgQueryBase *)msg)->baseProc = FrameDefProc;
            return 0;
        case FRAME_MSG_PREPAINT:
            if (t->m_ownBackground)
                return 0;
            break;
        case FRAME_MSG_PAINT:
            t->m_paints[hdr.frameId].push_back(*(const FrameMsgPaint *)msg);
            if (t->m_onPaint)
                t->m_onPaint(hdr.frameId, *(const FrameMsgPaint *)msg);
            return 0;
        case FRAME_MSG_OPACITY:
            if (t->m_onOpacity)
                t->m_onOpacity(hdr.frameId, *(const float *)msg);
            return 0;
        case FRAME_MSG_CACHE_DRAW:
            if (t->m_onCacheDraw)
                t->m_onCacheDraw(hdr.frameId, *(const FrameMsgCacheDraw *)msg);
            return 0;
        default:
            break;
        }
        return FrameCallBaseProc(hdr, msg, out);
    }

    static inline FrameContentFixture *s_test = nullptr;
};
