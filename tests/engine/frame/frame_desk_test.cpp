// The interactive desk: two windows that move and resize by their borders,
// an item dragged with a drag image onto a slot of the other window, a
// tooltip and a modal dialog, all driven by mouse input through the window
// stand-in and drawn by the render pass on the software device.
//
// After every scripted step the notifications the frames heard and the
// state of the desk (window rectangles, the frame under the mouse, the
// keyboard focus, the drag and the tooltip) are written to a trace, which is
// compared exactly with a reviewed golden trace; a few frames captured at
// key moments are compared with golden pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "engine/frame/framerelation.h"
#include "engine/frame/frametick.h"
#include "tests/engine/frame/frame_picture_fixture.h"

namespace frame_desk_test {

namespace {

using namespace frame_picture_test;

constexpr u32 W = 400, H = 300;
constexpr u32 DESK_COLOR = 0xFF304038;
constexpr u32 ITEM_COLOR = 0xFFD08020;
constexpr float EDGE = 4;   // resize borders of the windows
constexpr float TITLE = 20; // title band below the top border, the move handle
constexpr u32 DRAG_KIND = 7;

// Control codes: they name the frames in the trace.
enum : i32 {
    CODE_WINDOW_A = 1,
    CODE_WINDOW_B = 2,
    CODE_DIALOG = 3,
    CODE_DESK = 9,
    CODE_ITEM = 11,
    CODE_SLOT = 21,
    CODE_OK = 31,
};

class FrameDesk : public FramePictureFixture {
protected:
    FrameDesk() : FramePictureFixture(W, H) {
        // The window stand-in leaves threads behind; death tests that follow
        // must not fork from them.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void SetUp() override {
        s_desk = this;
        FramePictureFixture::SetUp();
    }
    void TearDown() override {
        IFrameTickSetStepObserver(nullptr);
        FramePictureFixture::TearDown();
        s_desk = nullptr;
    }

    // A frame of the fixture with the desk's class on top.
    FrameId Make(FrameId parent, u32 styles, i32 code, float left, float top, float width, float height) {
        m_code = code - 1; // the content fixture's next control code
        FrameId frame = Place(parent, styles, left, top, width, height);
        FrameSubclass(frame, DeskProc, 0);
        return frame;
    }

    void BuildDesk() {
        m_desk = Make(0, 0, CODE_DESK, 0, 0, (float)W, (float)H);
        // The desk lies under the windows, its siblings: siblings of one
        // layer share a draw call, where the renderer orders models by their
        // state rather than by frame, so the desk takes a layer of its own.
        FrameSetLayer(m_desk, -1);
        FrameSetMouseFlags(m_desk, 0, FRAME_MOUSE_DEFAULT);
        Paint(m_desk, [this](FrameId id, const FrameMsgPaint &p) { Fill(id, p.frameRect, DESK_COLOR, 1); });

        m_windowA = Make(0, 0, CODE_WINDOW_A, 20, 30, 160, 130);
        m_windowB = Make(0, 0, CODE_WINDOW_B, 220, 30, 160, 130);
        for (FrameId window : {m_windowA, m_windowB}) {
            const char16_t *title = window == m_windowA ? u"BAT HALL" : u"TILE VAT";
            Paint(window, [this, title](FrameId id, const FrameMsgPaint &p) {
                Border(id, p.frameRect, 1);
                const float band[4] = {0, p.height - TITLE - EDGE + 2, p.width, p.height - EDGE};
                Text(id, title, band, FRAME_TEXT_CENTER, STYLE_BODY);
            });
        }
        m_item = Make(m_windowA, 0, CODE_ITEM, 24, 40, 24, 24);
        Paint(m_item, [this](FrameId id, const FrameMsgPaint &p) {
            Fill(id, p.frameRect, m_itemDropped ? 0xFF505050 : ITEM_COLOR, 1);
        });
        FrameSetTip(m_item, 0, TipProc, nullptr, 0);

        m_slot = Make(m_windowB, 0, CODE_SLOT, 24, 40, 40, 40);
        FrameSetMouseFlags(m_slot, FRAME_MOUSE_DROP, 0);
        Paint(m_slot, [this](FrameId id, const FrameMsgPaint &p) {
            Fill(id, p.frameRect, m_slotHover ? 0xFF406080 : 0xFF202830, 1);
            if (m_itemDropped) {
                const float inner[4] = {8, 8, p.width - 8, p.height - 8};
                Fill(id, inner, ITEM_COLOR, 2);
            }
            FrameAddRectOutline({id, {0, 0, p.width, p.height}, 0xFFE0E0E0, 0x0F0F0F0F, 3, nullptr});
        });
        FrameSetFocus(m_windowA);
    }

    // The dialog the drop asks for: a modal popup with an OK button.
    void OpenDialog() {
        m_dialog = Make(0, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP, CODE_DIALOG, 0, 0, 200, 80);
        Paint(m_dialog, [this](FrameId id, const FrameMsgPaint &p) {
            Border(id, p.frameRect, 1);
            const float text[4] = {10, 30, p.width - 10, p.height - 12};
            Text(id, u"TILE HALL ABLE!", text, FRAME_TEXT_CENTER, STYLE_BODY);
        });
        m_ok = Make(m_dialog, 0, CODE_OK, 75, 50, 50, 20);
        Paint(m_ok, [this](FrameId id, const FrameMsgPaint &p) {
            Fill(id, p.frameRect, 0xFF406030, 1);
            const float text[4] = {0, 4, p.width, p.height - 2};
            Text(id, u"HALT", text, FRAME_TEXT_CENTER, STYLE_BODY);
        });
    }

    // --- Scripted input: points in frame units from the screen's lower left
    // (one unit per pixel here), turned into window pixels.
    void MoveTo(float x, float y) { WindowControlMouseMove(Window(), (int)x, (int)(H - y)); }
    void Press(float x, float y) { WindowControlMouseButton(Window(), (int)x, (int)(H - y), 0, true); }
    void Release(float x, float y) { WindowControlMouseButton(Window(), (int)x, (int)(H - y), 0, false); }
    HWND Window() const { return GrDeviceGetWindow(m_device); }

    // Runs one drawn frame of `ms` milliseconds and writes the step into the
    // trace; with a name, the frame is captured and compared.
    void Step(const char *what, u32 ms = 16, const char *picture = nullptr) {
        s_capture = picture ? &m_captured : nullptr;
        Pass(ms);
        s_capture = nullptr;
        m_trace << "== " << what << "\n";
        for (const std::string &line : m_heard)
            m_trace << "   " << line << "\n";
        m_heard.clear();
        m_trace << "   " << State() << "\n";
        if (picture) {
            ASSERT_EQ(m_captured.argb.size(), (size_t)W * H) << "no frame captured";
            EXPECT_TRUE(golden::Match(picture, m_captured));
            m_captured = {};
        }
    }

    static std::string Name(FrameId frame) {
        if (!frame)
            return "none";
        if (!FrameIdIsValid(frame))
            return "gone";
        return std::to_string(FrameGetControlCode(frame));
    }
    static std::string Rect(FrameId frame) {
        MathRect r;
        FrameGetFrameRect(&r, frame);
        char text[64];
        std::snprintf(text, sizeof text, "%g,%g %gx%g", r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
        return text;
    }
    std::string State() const {
        std::string s = "A " + Rect(m_windowA) + " | B " + Rect(m_windowB) + " | over " +
                        Name(FrameGetMouseOverFrame()) + " | focus " + Name(FrameGetFocus()) +
                        " | drag " + (FrameIsDragging() ? "on" : "off");
        MathVec2 offset;
        if (Frame *image = IFrameGetDragFrame(&offset)) {
            MathRect r;
            FrameGetFrameRect(&r, IFrameGetId(image));
            char text[48];
            std::snprintf(text, sizeof text, " image %g,%g", r.x0, r.y0);
            s += text;
        }
        FrameTipPart *tip = IFrameGetActiveTip();
        s += " | tip " + (tip ? Name(IFrameGetId(Frame::FromTip(tip))) : std::string("none"));
        if (IFrameGetChild(FrameGetRoot(), FRAME_CODE_TOOLTIP))
            s += " shown";
        return s;
    }

    FrameId m_desk = 0, m_windowA = 0, m_windowB = 0, m_item = 0, m_slot = 0, m_dialog = 0, m_ok = 0;
    bool m_slotHover = false;
    bool m_itemDropped = false;
    std::vector<std::string> m_heard;
    std::ostringstream m_trace;
    golden::Image m_captured;

private:
    void Heard(FrameId frame, const std::string &what) { m_heard.push_back(Name(frame) + " " + what); }

    // The desk's class: non-client elements of the windows, the drag from
    // the item, the drop on the slot, the OK button; every notification of
    // interest goes into the trace.
    static int DeskProc(const FrameMsgHdr &hdr, void *msg, void *out) {
        FrameDesk *t = s_desk;
        const FrameId id = hdr.frameId;
        switch (hdr.msgId) {
        case FRAME_MSG_HIT_TEST: {
            auto *h = (FrameMsgHitTest *)msg;
            if ((id == t->m_windowA || id == t->m_windowB) && *h->result) {
                *h->result = WindowElement(h->point[0], h->point[1], h->size[0], h->size[1]);
                return 0;
            }
            break;
        }
        case FRAME_MSG_MOVE_BEGIN:
            t->Heard(id, "move begin");
            break;
        case FRAME_MSG_MOVE_END:
            t->Heard(id, "move end");
            break;
        case FRAME_MSG_SIZE_BEGIN:
            t->Heard(id, "size begin");
            break;
        case FRAME_MSG_SIZE_END:
            t->Heard(id, "size end");
            break;
        case FRAME_MSG_FOCUS:
            t->Heard(id, "focus " + std::to_string(FrameMsgValue(msg)));
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto *m = (const FrameMsgMouse *)msg;
            t->Heard(id, "down " + std::to_string(m->button));
            if (id == t->m_item && !t->m_itemDropped) {
                static const u32 color = ITEM_COLOR;
                FrameDragStart(id, 0, 0, DRAG_KIND, &color, sizeof(color));
                FrameDragBegin(0, DragImageProc, nullptr, {24, 24}, {12, 12});
            }
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto *m = (const FrameMsgMouse *)msg;
            t->Heard(id, "up " + std::to_string(m->button) + (m->over ? " over" : ""));
            if (id == t->m_ok && m->over) {
                FrameDestroy(t->m_dialog);
                return 0;
            }
            break;
        }
        case FRAME_MSG_DRAG_HOVER:
            t->Heard(id, "drag hover " + std::to_string(FrameMsgValue(msg)));
            t->m_slotHover = FrameMsgValue(msg) != 0;
            FrameClearContentLayers(id, FRAME_LAYERS_ALL);
            break;
        case FRAME_MSG_DRAG_OVER: {
            auto *d = (FrameMsgDrag *)msg;
            t->Heard(id, "drag over kind " + std::to_string(d->kind));
            if (d->kind == DRAG_KIND && !t->m_itemDropped)
                *(int *)d->accept = 1;
            break;
        }
        case FRAME_MSG_DROP: {
            auto *d = (FrameMsgDrag *)msg;
            char color[16];
            std::snprintf(color, sizeof color, "%08X", *(const u32 *)d->data);
            t->Heard(id, std::string("drop ") + color);
            t->m_itemDropped = true;
            FrameClearContentLayers(id, FRAME_LAYERS_ALL);
            break;
        }
        case FRAME_MSG_DRAG_END: {
            auto *d = (FrameMsgDrag *)msg;
            t->Heard(id, "drag end accepted " + std::to_string((int)d->accept));
            FrameDragEnd();
            if (d->accept)
                FrameClearContentLayers(id, FRAME_LAYERS_ALL);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (id == t->m_dialog)
                t->Heard(id, "destroyed");
            break;
        default:
            break;
        }
        return FrameCallBaseProc(hdr, msg, out);
    }

    // A window's element at a point of its frame rectangle: resize borders
    // (corners first), the title band and the client area.
    static int WindowElement(float x, float y, float w, float h) {
        const bool left = x < EDGE, right = x >= w - EDGE, bottom = y < EDGE, top = y >= h - EDGE;
        if (top && left)
            return FRAME_NC_TOP_LEFT;
        if (top && right)
            return FRAME_NC_TOP_RIGHT;
        if (bottom && right)
            return FRAME_NC_BOTTOM_RIGHT;
        if (bottom && left)
            return FRAME_NC_BOTTOM_LEFT;
        if (left)
            return FRAME_NC_LEFT;
        if (right)
            return FRAME_NC_RIGHT;
        if (top)
            return FRAME_NC_TOP;
        if (bottom)
            return FRAME_NC_BOTTOM;
        if (y >= h - EDGE - TITLE)
            return FRAME_NC_MOVE;
        return FRAME_HIT_CLIENT;
    }

    // The tooltip: a small dark label above the item's right corner.
    static int TipProc(const FrameMsgHdr &hdr, void *msg, void *out) {
        switch (hdr.msgId) {
        case FRAME_MSG_QUERY_BASE:
            *((FrameMsgQueryBase *)msg)->baseProc = FrameDefProc;
            return 0;
        case FRAME_MSG_MEASURE: {
            // The tip part places the tooltip with the size it measures.
            float *size = ((FrameMsgMeasure *)msg)->size;
            size[0] = 64;
            size[1] = 18;
            return 0;
        }
        case FRAME_MSG_PREPAINT:
            return 0;
        case FRAME_MSG_PAINT: {
            const auto &p = *(const FrameMsgPaint *)msg;
            s_desk->Fill(hdr.frameId, p.frameRect, 0xE0101010, 1);
            const float text[4] = {2, 2, p.width - 2, p.height - 2};
            Text(hdr.frameId, u"A BAT", text, FRAME_TEXT_CENTER, STYLE_BODY);
            return 0;
        }
        default:
            return FrameCallBaseProc(hdr, msg, out);
        }
    }

    // The drag image: the item's colour, half see-through.
    static int DragImageProc(const FrameMsgHdr &hdr, void *msg, void *out) {
        switch (hdr.msgId) {
        case FRAME_MSG_QUERY_BASE:
            *((FrameMsgQueryBase *)msg)->baseProc = FrameDefProc;
            return 0;
        case FRAME_MSG_PREPAINT:
            return 0;
        case FRAME_MSG_PAINT:
            s_desk->Fill(hdr.frameId, ((const FrameMsgPaint *)msg)->frameRect, (ITEM_COLOR & 0xFFFFFF) | 0x80000000, 1);
            return 0;
        default:
            return FrameCallBaseProc(hdr, msg, out);
        }
    }

    static void Observe(u32 step) {
        if (step != FRAME_RENDER_STEP_CAPTURE || !s_capture)
            return;
        s_capture->width = W;
        s_capture->height = H;
        s_capture->argb.assign((size_t)W * H, 0);
        const u32 size[2] = {W, H};
        EXPECT_TRUE(GrDeviceCaptureScreen(nullptr, GR_FORMAT_ARGB8888, size, s_capture->argb.data()));
    }

    static inline FrameDesk *s_desk = nullptr;
    static inline golden::Image *s_capture = nullptr;

public:
    void Observed() { IFrameTickSetStepObserver(Observe); }
};

TEST_F(FrameDesk, ScriptedInputMatchesTheGoldenTraceAndFrames) {
    BuildDesk();
    Observed();
    // Window A: 20..180 x 140..270 (y up); its item 44..68 x 206..230.
    // Window B: 220..380 x 140..270; its slot 244..284 x 190..230. Children
    // keep their distance from their window's lower left corner.
    Step("start", 16);

    MoveTo(56, 218);
    Step("hover the item", 16, "frame_desk_tooltip");

    // Window A by its title band: 30 to the right and 20 down.
    MoveTo(100, 258);
    Step("over window A's title");
    Press(100, 258);
    Step("press on the title");
    MoveTo(115, 248);
    Step("move 15 right, 10 down");
    MoveTo(130, 238);
    Release(130, 238);
    Step("move on and release");

    // Window B by its lower right corner: 20 wider, 30 taller.
    MoveTo(378, 142);
    Step("over window B's lower right corner");
    Press(378, 142);
    MoveTo(398, 112);
    Step("press and drag the corner");
    Release(398, 112);
    Step("release the corner");

    // The item (now at 74..98 x 186..210) onto the slot (the window grew
    // downward, so the slot is at 244..284 x 160..200).
    MoveTo(86, 198);
    Step("over the moved item");
    Press(86, 198);
    Step("press on the item: the drag starts");
    MoveTo(180, 150);
    Step("drag between the windows");
    MoveTo(264, 180);
    Step("drag over the slot", 16, "frame_desk_drag");
    Release(264, 180);
    Step("release over the slot: the drop");

    // The drop asks for a confirmation in a modal dialog. The frame under
    // the mouse is the item still: only a move finds it again.
    OpenDialog();
    Step("the dialog opens");
    Step("a quarter second later", 250, "frame_desk_dialog");
    MoveTo(100, 200);
    Press(100, 200);
    Release(100, 200);
    Step("a click on window A while the dialog is up");
    MoveTo(200, 140);
    Press(200, 140);
    Release(200, 140);
    Step("a click on the dialog's button");

    EXPECT_TRUE(golden::MatchText("frame_desk_trace", m_trace.str()));
}

} // namespace

} // namespace frame_desk_test
