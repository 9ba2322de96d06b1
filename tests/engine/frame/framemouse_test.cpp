// Mouse input of frames: hit testing down the draw list, capture of several
// buttons, drag and drop, ephemeral frames and the counted UI and input
// switches, driven by mouse events raised through the frame system's
// handlers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/frame/frameint.h"
#include "tests/support/frame_fixture.h"

namespace {

// Feeds mouse events to the frame system and checks which frames hear about them, in what order
// and with what values. Make creates frames on a nominal 1024 by 768 screen, and Raise scales
// event positions from the same units. Messages come back through the static Proc, which finds the
// running test in s_test, offers the message to m_react and then appends a text line to m_log for
// the listed kinds. Take empties that log, so each comparison covers what happened since the last
// one. The second fixture, further down, sends clicks through a window and looks at frame state
// instead of a log.
class FrameMouseTest : public FrameFixture {
protected:
    // s_test is set before the base set-up and cleared after the base tear-down, so Proc has a
    // test object to turn to for any message sent while frames are being created or destroyed.
    void SetUp() override {
        s_test = this;
        FrameFixture::SetUp();
        FrameGetScreenSize(&m_screen);
        // Coordinates below are on a 1024 x 768 screen, whatever the scale.
        m_k = {m_screen.x / 1024, m_screen.y / 768};
    }
    void TearDown() override {
        FrameFixture::TearDown();
        // Handlers are global to the mouse code, so a set installed by one test would otherwise
        // still be called in the next.
        IFrameMouseSetKeyHandlers(nullptr, nullptr);
        s_test = nullptr;
    }

    // A frame at {x0, y0, x1, y1} (units of a 1024 x 768 screen from the
    // parent's client origin, y up); its control code names it in the log.
    FrameId Make(FrameId parent, u32 styles, i32 code, const MathRect &r) {
        FrameId id = FrameCreate(parent, styles, code, Proc, nullptr, nullptr);
        // The corners become a position and a size, both scaled by m_k. {100, 100, 300, 300} is
        // position 100,100 and size 200,200; on a screen 2048 units wide the x values would
        // double.
        FrameSetRectEx(id, {r.x0 * m_k.x, r.y0 * m_k.y}, {(r.x1 - r.x0) * m_k.x, (r.y1 - r.y0) * m_k.y},
                       FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        // Runs the layout right away so that hit tests after Make already see the new rectangle.
        IFrameLayoutPass();
        return id;
    }

    // Raises a mouse event at a point of the 1024 x 768 screen.
    void Raise(u32 eventId, u32 button, float x, float y, u32 buttons, u32 flags = 0) {
        // Events carry positions as fractions of the screen, so 512,384 goes out as 0.5,0.5
        // whatever the real screen size.
        FrameTestRaiseMouse(eventId, button, x / 1024, y / 768, buttons, flags);
    }
    void Move(float x, float y, u32 buttons = 0) { Raise(EVENT_MOUSE_MOVE, 0, x, y, buttons); }
    // The last argument is the set of buttons held once the event has happened, one bit per
    // button. Pressing button 2 while button 0 is down passes 0x5, and releasing the last button
    // passes 0.
    void Down(u32 button, float x, float y, u32 buttons) { Raise(EVENT_MOUSE_DOWN, button, x, y, buttons); }
    void Up(u32 button, float x, float y, u32 buttons) { Raise(EVENT_MOUSE_UP, button, x, y, buttons); }

    // The frame under a point for a mask, by control code (0 for none).
    i32 HitCode(float x, float y, u32 mask) {
        EventMouse evt = {0, 0, x / 1024, y / 768, 0, 0};
        // Starts at a value no check accepts as a miss, so the comparison below also proves that
        // the hit test wrote a code. A null frame and code 0 must go together.
        int code = -1;
        Frame *f = IFrameHitTest(evt, mask, &code);
        EXPECT_EQ(f != nullptr, code != 0);
        return f ? FrameGetControlCode(IFrameGetId(f)) : 0;
    }
    // Returns 0 when no frame is under the mouse, so test frames need control codes other than 0.
    i32 OverCode() {
        FrameId over = FrameGetMouseOverFrame();
        return over ? FrameGetControlCode(over) : 0;
    }
    // Swapping hands over the lines and leaves m_log empty, which is why tests also call it just
    // to discard messages from their preparation.
    std::vector<std::string> Take() {
        std::vector<std::string> lines;
        lines.swap(m_log);
        return lines;
    }

    MathVec2 m_screen = {};
    MathVec2 m_k = {1, 1}; // frame units per unit of the 1024 x 768 screen
    std::vector<std::string> m_log;
    // Runs for every message before it is logged; may answer hit tests.
    std::function<void(const FrameMsgHdr &, void *msg)> m_react;
    // Message kinds missing here still reach m_react but leave no line, so adding one changes the
    // expected logs of tests that cause it.
    std::vector<u32> m_logged = {FRAME_MSG_MOUSE_DOWN, FRAME_MSG_MOUSE_MOVE, FRAME_MSG_MOUSE_UP,
                                 FRAME_MSG_MOUSE_WHEEL, FRAME_MSG_MOUSE_HOVER, FRAME_MSG_DRAG_END,
                                 FRAME_MSG_DRAG_MOVE, FRAME_MSG_DROP, FRAME_MSG_DRAG_HOVER,
                                 FRAME_MSG_DRAG_OVER, FRAME_MSG_MOUSE_MOVE_RELATIVE};

private:
    // The line starts with the control code of the receiving frame, so one log can show the order
    // of messages across several frames.
    static std::string Line(const FrameMsgHdr &hdr, void *msg) {
        std::string who = std::to_string(FrameGetControlCode(hdr.frameId)) + " ";
        auto mouse = [&](const char *name) {
            const auto *m = (const FrameMsgMouse *)msg;
            return who + name + " b" + std::to_string(m->button) + " over" + std::to_string(m->over) + " held" +
                   std::to_string(m->buttons);
        };
        // For a message to the source, accept holds the answer itself as a number. For a target it
        // is an address to write the answer to, which differs from run to run and is therefore
        // left out of the line.
        auto drag = [&](const char *name, bool target) {
            const auto *d = (const FrameMsgDrag *)msg;
            return who + name + " kind" + std::to_string(d->kind) +
                   (target ? "" : " accept" + std::to_string((int)(intptr_t)d->accept));
        };
        switch (hdr.msgId) {
        case FRAME_MSG_MOUSE_DOWN:
            return mouse("down");
        case FRAME_MSG_MOUSE_MOVE:
            return mouse("move");
        case FRAME_MSG_MOUSE_UP:
            return mouse("up");
        case FRAME_MSG_MOUSE_WHEEL:
            return mouse("wheel");
        case FRAME_MSG_MOUSE_MOVE_RELATIVE: {
            const auto *m = (const FrameMsgMouse *)msg;
            // Dividing by m_k and rounding gives back the units of the nominal screen, so the
            // expected text does not depend on the real size.
            return who + "relative " + std::to_string(std::lround(m->x / s_test->m_k.x)) + "," +
                   std::to_string(std::lround(m->y / s_test->m_k.y));
        }
        case FRAME_MSG_MOUSE_HOVER:
            return who + "hover " + std::to_string(FrameMsgValue(msg));
        case FRAME_MSG_DRAG_HOVER:
            return who + "drag hover " + std::to_string(FrameMsgValue(msg));
        case FRAME_MSG_DRAG_END:
            return drag("drag end", false);
        case FRAME_MSG_DRAG_MOVE:
            return drag("drag move", false);
        case FRAME_MSG_DRAG_OVER:
            return drag("drag over", true);
        case FRAME_MSG_DROP:
            return drag("drop", true);
        default:
            return who + std::to_string(hdr.msgId);
        }
    }

    static int Proc(const FrameMsgHdr &hdr, void *msg, void *) {
        FrameMouseTest *t = s_test;
        // Answered before anything else, so this query reaches neither m_react nor the log.
        if (hdr.msgId == FRAME_MSG_QUERY_BASE)
            return 0;
        if (t->m_react)
            t->m_react(hdr, msg);
        // m_react has already run, so values it wrote into the message show up in the logged line.
        for (u32 id : t->m_logged) {
            if (id == hdr.msgId)
                t->m_log.push_back(Line(hdr, msg));
        }
        return 0;
    }

    // Proc is a static callback and has no object of its own; this is how it reaches the running
    // test.
    static inline FrameMouseTest *s_test;
};

// --- Hit testing ----------------------------------------------------------------------

TEST_F(FrameMouseTest, HitTestTakesTheTopFrameWithTheWholeMaskAndStopsAtAModalFrame) {
    FrameId low = Make(0, 0, 1, {100, 100, 300, 300});
    // The second argument adds flags and the third removes them, so the lower frame keeps its
    // defaults and gains button 2 and the wheel.
    FrameSetMouseFlags(low, FRAME_MOUSE_BUTTON2 | FRAME_MOUSE_WHEEL, 0);
    Make(0, 0, 2, {150, 150, 250, 250});

    struct Case {
        float x, y;
        u32 mask;
        i32 want;
    } cases[] = {
        {200, 200, FRAME_MOUSE_BUTTON0, 2},                      // the top frame with the default flags
        {200, 200, FRAME_MOUSE_BUTTON2, 1},                      // default flags lack button 2: the lower frame
        {200, 200, FRAME_MOUSE_BUTTON2 | FRAME_MOUSE_WHEEL, 1},  // the whole mask is needed
        {200, 200, FRAME_MOUSE_BUTTON1, 0},                      // nobody takes the middle button
        {120, 120, FRAME_MOUSE_BUTTON0, 1},                      // outside the top frame
        {300, 200, FRAME_MOUSE_BUTTON0, 0},                      // the right edge is outside (half open)
        {100, 100, FRAME_MOUSE_BUTTON0, 1},                      // the left and bottom edges are inside
        {500, 500, FRAME_MOUSE_BUTTON0, 0},                      // the bare screen: the root takes nothing
    };
    for (const Case &c : cases)
        EXPECT_EQ(HitCode(c.x, c.y, c.mask), c.want) << c.x << "," << c.y << " mask " << c.mask;

    // A modal frame between them stops the walk.
    FrameId modal = Make(0, FRAME_STYLE_MODAL, 3, {0, 0, 50, 50});
    // The modal frame covers only 0 to 50 and gives up the default flags, so it cannot take the
    // point 200,200 itself. The misses below come from its style alone.
    FrameSetMouseFlags(modal, 0, FRAME_MOUSE_DEFAULT);
    EXPECT_EQ(HitCode(200, 200, FRAME_MOUSE_BUTTON2), 0);
    EXPECT_EQ(HitCode(200, 200, FRAME_MOUSE_BUTTON0), 0);

    // Infinite coordinates hit nothing.
    EventMouse far = {0, 0, INFINITY, 0.5f, 0, 0};
    // Preset to a value other than 0, so the check below shows that a miss overwrites the code
    // too.
    int code = 5;
    EXPECT_EQ(IFrameHitTest(far, FRAME_MOUSE_HOVER, &code), nullptr);
    EXPECT_EQ(code, 0);
}

TEST_F(FrameMouseTest, HitTestHandlersChooseCodesAndTheClipRectangleBoundsThem) {
    FrameId parent = Make(0, 0, 1, {100, 100, 200, 200});
    Make(parent, 0, 2, {50, 50, 200, 200}); // sticks out of its parent, which clips it
    FrameSetScrollOffset(parent, {0, 0});
    IFrameLayoutPass();
    // Shares no area with the other two frames; the handler below gives it hit zones that differ
    // from its plain rectangle.
    FrameId edge = Make(0, 0, 3, {400, 400, 500, 500});
    std::vector<std::string> seen;
    m_react = [&](const FrameMsgHdr &hdr, void *msg) {
        if (hdr.msgId != FRAME_MSG_HIT_TEST && hdr.msgId != FRAME_MSG_HIT_TEST_CLIENT)
            return;
        auto *h = (FrameMsgHitTest *)msg;
        // Records the point relative to the asked frame and the code already proposed before the
        // handler changes it: 1 inside the rectangle, 0 outside.
        seen.push_back(std::to_string(FrameGetControlCode(hdr.frameId)) +
                       (hdr.msgId == FRAME_MSG_HIT_TEST ? " frame " : " client ") + std::to_string(std::lround(h->point[0] / m_k.x)) +
                       "," + std::to_string(std::lround(h->point[1] / m_k.y)) + " code" + std::to_string(*h->result));
        // Frame 3 claims a border outside its rectangle and a title strip.
        if (hdr.frameId == edge && hdr.msgId == FRAME_MSG_HIT_TEST) {
            // Ten units left of the frame count as code 7, and a point more than 90 units up as
            // code 2. Other points keep the proposed code.
            float x = h->point[0] / m_k.x, y = h->point[1] / m_k.y;
            if (x < 0 && x >= -10 && y >= 0 && y < 100)
                *h->result = 7;
            else if (y > 90)
                *h->result = 2;
        }
    };
    EXPECT_EQ(HitCode(180, 180, FRAME_MOUSE_BUTTON0), 2);
    // The child starts at 150 on the screen, so 180 becomes 30. It is asked first, and its hit
    // ends the walk before another frame is asked.
    EXPECT_EQ(seen, (std::vector<std::string>{"2 frame 30,30 code1", "2 client 30,30 code1"}));
    seen.clear();
    // Outside the parent's visible rectangle the child is clipped away.
    EXPECT_EQ(HitCode(250, 250, FRAME_MOUSE_BUTTON0), 0);
    // The child spans 150 to 300, yet it is not even asked, because its parent ends at 200. The
    // frames that are asked lie at 250 - 400 = -150 and 250 - 100 = 150, both outside their
    // rectangles.
    EXPECT_EQ(seen, (std::vector<std::string>{"3 frame -150,-150 code0", "1 frame 150,150 code0"}));
    // Non-client codes: no client test follows.
    EXPECT_EQ(HitCode(450, 495, FRAME_MOUSE_BUTTON0), 3);
    // Five units left of the frame, this point hits only because the handler claims it.
    EXPECT_EQ(HitCode(395, 450, FRAME_MOUSE_BUTTON0), 3);
    seen.clear();
    int code = 0;
    EventMouse evt = {0, 0, 395.0f / 1024, 450.0f / 768, 0, 0};
    IFrameHitTest(evt, FRAME_MOUSE_BUTTON0, &code);
    EXPECT_EQ(code, 7);
    // The proposed code was 0, and the handler's 7 turned the miss into a hit. Only the frame
    // message is there, with no client message after it.
    EXPECT_EQ(seen, (std::vector<std::string>{"3 frame -5,50 code0"}));
}

// --- Mouse-over and capture ---------------------------------------------------------------

TEST_F(FrameMouseTest, MovesTrackTheMouseOverFrameAndHiddenFramesLoseItOnTheNextDrawnFrame) {
    FrameId a = Make(0, 0, 1, {100, 100, 200, 200});
    Make(0, 0, 2, {300, 100, 400, 200});
    std::vector<std::string> changes;
    m_react = [&](const FrameMsgHdr &hdr, void *msg) {
        if (hdr.msgId == FRAME_MSG_MOUSE_OVER_CHANGED) {
            auto *c = (FrameMsgMouseOverChanged *)msg;
            changes.push_back(std::to_string(c->newFrame ? FrameGetControlCode(c->newFrame) : 0) + "<-" +
                              std::to_string(c->oldFrame ? FrameGetControlCode(c->oldFrame) : 0));
        }
    };
    // A subscriber hears of changes between other frames as well, so this one frame is enough to
    // record the whole sequence, including 0<-2.
    FrameSubscribe(a, FRAME_MSG_MOUSE_OVER_CHANGED);
    Move(150, 150);
    Move(350, 150);
    Move(500, 500);
    // The frame being left hears hover 0 before the next one hears hover 1, and the move follows.
    // Over the bare screen there is a hover 0 but no move, since no frame is there to take it.
    EXPECT_EQ(Take(), (std::vector<std::string>{"1 hover 1", "1 move b0 over1 held0", "1 hover 0", "2 hover 1",
                                                "2 move b0 over1 held0", "2 hover 0"}));
    EXPECT_EQ(changes, (std::vector<std::string>{"1<-0", "2<-1", "0<-2"}));
    Move(150, 150);
    EXPECT_TRUE(FrameIsMouseOver(a));
    Take();
    FrameShow(a, 0);
    EXPECT_EQ(OverCode(), 1); // not before the next drawn frame
    // Looks again at what lies under the resting mouse, so the hidden frame loses its role without
    // any mouse event.
    IFrameMouseRenderUpdate();
    EXPECT_EQ(OverCode(), 0);
    EXPECT_FALSE(FrameIsMouseOver(a));
    EXPECT_EQ(Take(), (std::vector<std::string>{"1 hover 0"}));
}

TEST_F(FrameMouseTest, CaptureFollowsTheFrameOutsideItAndOneFrameHearsEachMoveOnce) {
    FrameId a = Make(0, 0, 1, {100, 100, 200, 200});
    // The default flags lack button 2, so without this the second press would not go to this
    // frame.
    FrameSetMouseFlags(a, FRAME_MOUSE_BUTTON2, 0);
    Make(0, 0, 2, {300, 100, 400, 200});
    Move(150, 150);
    Take();
    Down(0, 150, 150, 0x1);
    // A second button while the first is held: same frame, captured again.
    Down(2, 150, 150, 0x5);
    Move(350, 150, 0x5);
    // Releasing the first button does not end the capture: button 2 is still held, and the next
    // move goes to the same frame.
    Up(0, 350, 150, 0x4);
    Move(360, 150, 0x4);
    Up(2, 360, 150, 0x0);
    Move(350, 150);
    // The cursor is over frame 2 from the first captured move on, but hover changes hands only at
    // the first move after the last release.
    EXPECT_EQ(Take(), (std::vector<std::string>{
                          "1 down b0 over1 held1", "1 down b2 over1 held5",
                          "1 move b0 over0 held5", // once, though it holds two buttons
                          "1 up b0 over0 held4", "1 move b0 over0 held4", "1 up b2 over0 held0",
                          "1 hover 0", "2 hover 1", "2 move b0 over1 held0"}));
    // Both releases must also have cleared the frame's own record of held buttons, or it would
    // still count as pressed.
    EXPECT_EQ(IFrameFromId(a)->mouse.m_buttonState, 0u);
}

// Input from outside may repeat a press without its release: the frame keeps
// one capture, and the one release ends it.
TEST_F(FrameMouseTest, ARepeatedPressKeepsOneCapture) {
    Make(0, 0, 1, {100, 100, 200, 200});
    Make(0, 0, 2, {300, 100, 400, 200});
    Move(150, 150);
    Take();
    Down(0, 150, 150, 0x1);
    Down(0, 150, 150, 0x1);
    Up(0, 350, 150, 0x0);
    // The first release has already ended the capture, so this one reaches no frame and adds
    // nothing to the log, though the cursor is over frame 2.
    Up(0, 350, 150, 0x0);
    Move(350, 150);
    EXPECT_EQ(Take(), (std::vector<std::string>{"1 down b0 over1 held1", "1 down b0 over1 held1",
                                                "1 up b0 over0 held0", "1 hover 0", "2 hover 1",
                                                "2 move b0 over1 held0"}));
}

TEST_F(FrameMouseTest, ExtraButtonsBecomeKeysAndNeverReachFrames) {
    // The handlers are plain function pointers and their lambdas cannot capture, so the list has
    // to be static. It is cleared because a static survives when the test is repeated in one
    // process.
    static std::vector<std::string> keys;
    keys.clear();
    IFrameMouseSetKeyHandlers(
        [](const EventHdr *hdr, const void *data) {
            keys.push_back("down " + std::to_string(((const EventKey *)data)->key) + " " + std::to_string(hdr->id));
        },
        [](const EventHdr *hdr, const void *data) {
            keys.push_back("up " + std::to_string(((const EventKey *)data)->key) + " " + std::to_string(hdr->id));
        });
    Make(0, 0, 1, {100, 100, 200, 200});
    Move(150, 150);
    Take();
    // Bit 3 stands for button 3, giving 0x8; with button 4 held as well the set becomes 0x18.
    Down(3, 150, 150, 0x8);
    Down(4, 150, 150, 0x18);
    Up(3, 150, 150, 0x10);
    Up(4, 150, 150, 0);
    // Button 3 arrives as key 110 and button 4 as key 111, each press with event id 25 and each
    // release with 26.
    EXPECT_EQ(keys, (std::vector<std::string>{"down 110 25", "down 111 25", "up 110 26", "up 111 26"}));
    // The cursor is over a frame that would hear an ordinary press, so an empty log shows the
    // buttons were diverted.
    EXPECT_EQ(Take(), (std::vector<std::string>{}));
}

TEST_F(FrameMouseTest, DisablingOrDestroyingAFrameReleasesItsPressAtOnce) {
    FrameId a = Make(0, 0, 1, {100, 100, 200, 200});
    Move(150, 150);
    Down(0, 150, 150, 0x1);
    Take();
    // Disabling makes up the missing release at once, with over and held both 0, so the frame is
    // not left pressed although the button is still down.
    FrameEnable(a, 0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"1 up b0 over0 held0", "1 hover 0"}));
    Up(0, 150, 150, 0); // the release finds no capture left
    EXPECT_EQ(Take(), (std::vector<std::string>{}));
    EXPECT_EQ(HitCode(150, 150, FRAME_MOUSE_BUTTON0), 1); // hit, but not enabled:
    Move(150, 150);
    EXPECT_EQ(OverCode(), 0);

    FrameEnable(a, 1);
    Move(150, 151);
    Down(0, 150, 151, 0x1);
    // This time the frame disappears in the middle of a press, and the mouse-over frame must be
    // cleared without waiting for a move.
    FrameDestroy(a);
    EXPECT_EQ(OverCode(), 0);
    // Nothing is checked after this: the step only has to get through a release whose frame no
    // longer exists.
    Up(0, 150, 151, 0);
}

TEST_F(FrameMouseTest, WheelAndRelativeMotion) {
    FrameId a = Make(0, 0, 1, {100, 100, 200, 200});
    Make(0, 0, 2, {100, 100, 200, 200}); // on top, without the wheel
    // Both frames cover the same area and only the lower one takes the wheel, so the event has to
    // pass through the top frame.
    FrameSetMouseFlags(a, FRAME_MOUSE_WHEEL, 0);
    // The wheel step travels in the unsigned button field, so -120 shows up in the log as
    // 4294967176.
    Raise(EVENT_MOUSE_WHEEL, (u32)-120, 150, 150, 0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"1 wheel b" + std::to_string((u32)-120) + " over1 held0"}));
    Move(150, 150);
    Down(0, 150, 150, 0x1);
    Take();
    // Relative motion goes to frame 2, which took the press. The button mask must not be 0, a
    // precondition that the death test below checks.
    Raise(EVENT_MOUSE_MOVE_RELATIVE, 0, 10, 20, 0x1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"2 relative 10,20"}));
    Up(0, 150, 150, 0);
}

// --- Drag and drop ---------------------------------------------------------------------------

TEST_F(FrameMouseTest, DragDropsByTheFlagAndOnlyAnAcceptingTargetGetsTheDrop) {
    FrameId src = Make(0, 0, 1, {100, 100, 200, 200});
    FrameId dst = Make(0, 0, 2, {300, 100, 400, 200});
    FrameSetMouseFlags(dst, FRAME_MOUSE_DROP, 0);
    // Captured by reference in the handler, so each case can change the target's answer without
    // installing a new one.
    int accept = 0;
    m_react = [&](const FrameMsgHdr &hdr, void *msg) {
        if (hdr.msgId == FRAME_MSG_DRAG_OVER && accept) {
            auto *d = (FrameMsgDrag *)msg;
            *(int *)d->accept = accept;
        }
        // Both messages to the target must still carry the original payload, even though the
        // source variable is zeroed after the start.
        if (hdr.msgId == FRAME_MSG_DRAG_OVER || hdr.msgId == FRAME_MSG_DROP) {
            auto *d = (FrameMsgDrag *)msg;
            EXPECT_EQ(*(const u32 *)d->data, 0xC0FFEEu);
        }
    };
    // On a drop the target is asked once more before it gets the drop. The source then learns the
    // outcome, and the target's drag hover ends last.
    const std::vector<std::string> accepted = {"2 drag over kind4", "2 drop kind4", "1 drag end kind4 accept1",
                                               "2 drag hover 0"};
    // Without acceptance the drop message is missing and the source hears accept0; the other
    // messages stay the same.
    const std::vector<std::string> refused = {"2 drag over kind4", "1 drag end kind4 accept0", "2 drag hover 0"};
    const std::vector<std::string> release = {"1 up b0 over0 held0"};
    struct Case {
        const char *name;
        u32 flags;
        int accept;
        const std::vector<std::string> &drop;
    } cases[] = {
        {"release drops, accepted", 0, 1, accepted},
        {"release drops, refused", 0, 0, refused},
        {"press drops, accepted", FRAME_DRAG_DROP_ON_PRESS, 1, accepted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        accept = c.accept;
        Move(150, 150);
        Down(0, 150, 150, 0x1);
        Take();
        u32 payload = 0xC0FFEE;
        FrameDragStart(src, 0, c.flags, 4, &payload, sizeof(payload));
        payload = 0; // the drag holds its own copy
        Move(350, 150, 0x1);
        // The first line comes from starting the drag, before the mouse moves. After the move the
        // target is asked first, so the source's second line already carries its answer.
        EXPECT_EQ(Take(), (std::vector<std::string>{"1 drag move kind4 accept0", "2 drag hover 1", "2 drag over kind4",
                                                    "1 drag move kind4 accept" + std::to_string(c.accept)}));
        if (c.flags & FRAME_DRAG_DROP_ON_PRESS) {
            Up(0, 350, 150, 0); // a release does not drop
            EXPECT_TRUE(FrameIsDragging());
            // In this mode the release is an ordinary button-up for the frame that took the press,
            // and the drag goes on without a button held.
            EXPECT_EQ(Take(), release);
            Down(0, 350, 150, 0x1); // the press drops and goes no further
            EXPECT_EQ(Take(), c.drop);
            // The press that dropped was used up by the drag, so its release finds no frame to go
            // to.
            Up(0, 350, 150, 0);
            EXPECT_EQ(Take(), (std::vector<std::string>{}));
        } else {
            Up(0, 350, 150, 0);
            std::vector<std::string> want = c.drop;
            // The source hears the end of the drag first and the button-up afterwards, so the
            // release line is appended to the drop sequence.
            want.insert(want.end(), release.begin(), release.end());
            EXPECT_EQ(Take(), want);
        }
        EXPECT_FALSE(FrameIsDragging());
    }
}

TEST_F(FrameMouseTest, EscapeAndANewStartEndTheRunningDragAsNotAccepted) {
    FrameId src = Make(0, 0, 1, {100, 100, 200, 200});
    Move(150, 150);
    Down(0, 150, 150, 0x1);
    Take();
    FrameDragStart(src, 0, 0, 5, nullptr, 0);
    // Starting the second drag ends the first as not accepted. In the log, the end of kind 5
    // stands before the first move of kind 6.
    FrameDragStart(src, 0, 0, 6, nullptr, 0);
    EXPECT_TRUE(IFrameMouseOnKeyDown(FRAME_KEY_ESCAPE));
    EXPECT_FALSE(FrameIsDragging());
    EXPECT_FALSE(IFrameMouseOnKeyDown(FRAME_KEY_ESCAPE)); // nothing left to end: the key goes on
    EXPECT_EQ(Take(), (std::vector<std::string>{"1 drag move kind5 accept0", "1 drag end kind5 accept0",
                                                "1 drag move kind6 accept0", "1 drag end kind6 accept0"}));
    // Gives back the button pressed at the start, so the test does not end in the middle of a
    // press.
    Up(0, 150, 150, 0);
}

TEST_F(FrameMouseTest, TheDragImageIsAPopupAtTheCursorThatIsNeverHit) {
    // The cursor is placed first because the image takes its position from it.
    Move(300, 200);
    FrameId image = FrameDragBegin(0, [](const FrameMsgHdr &, void *, void *) { return 0; }, nullptr,
                                   {40 * m_k.x, 20 * m_k.y}, {10 * m_k.x, 5 * m_k.y});
    ASSERT_NE(image, 0u);
    IFrameLayoutPass();
    MathRect r;
    FrameGetFrameRect(&r, image);
    // The image lies at the cursor minus the hot spot: 300 - 10 = 290 and 200 - 5 = 195. Adding
    // the size of 40 by 20 gives 330 and 215.
    EXPECT_NEAR(r.x0 / m_k.x, 290, 1e-3);
    EXPECT_NEAR(r.y0 / m_k.y, 195, 1e-3);
    EXPECT_NEAR(r.x1 / m_k.x, 330, 1e-3);
    EXPECT_NEAR(r.y1 / m_k.y, 215, 1e-3);
    EXPECT_TRUE(IFrameIsDragFrame(IFrameFromId(image)));
    EXPECT_TRUE(IFrameFromId(image)->styles & FRAME_STYLE_POPUP);
    // The cursor is inside the image, so a miss here means the hit test passes over it. Otherwise
    // it would hide each drop target beneath it.
    EXPECT_EQ(HitCode(300, 200, FRAME_MOUSE_HOVER), 0);
    FrameDragEnd();
    // Ending the drag destroys the image frame, so the id must not be used afterwards.
    EXPECT_FALSE(FrameIdIsValid(image));
}

// --- Ephemeral frames ----------------------------------------------------------------------

TEST_F(FrameMouseTest, AMenuClosesOnEscapeAndOnAPressOutsideButNotOnItsParent) {
    FrameId window = Make(0, 0, 1, {100, 100, 500, 500});
    // The menu's rectangle counts from the window's origin: it covers 110 to 210 across and 110 to
    // 310 upwards on the screen. The item fills its lowest 20 units, where the press at 150,115
    // lands.
    auto openMenu = [&]() {
        FrameId menu = Make(window, FRAME_STYLE_EPHEMERAL, 2, {10, 10, 110, 210});
        Make(menu, 0, 3, {0, 0, 100, 20});
        return menu;
    };
    struct Case {
        const char *name;
        float x, y; // press point; negative: Escape
        bool closes;
    } cases[] = {
        {"escape", -1, -1, true},
        {"press outside every frame", 700, 700, true},
        {"press on the parent", 400, 400, false},
        {"press inside on an item", 150, 115, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens its own menu, as an earlier case may have closed the last one.
        FrameId menu = openMenu();
        if (c.x < 0) {
            EXPECT_TRUE(IFrameMouseOnKeyDown(FRAME_KEY_ESCAPE));
        } else {
            Down(0, c.x, c.y, 0x1);
            Up(0, c.x, c.y, 0);
        }
        EXPECT_EQ(FrameIdIsValid(menu), !c.closes);
        // Removes a menu that was meant to survive, so the next case begins with none open.
        if (FrameIdIsValid(menu))
            FrameDestroy(menu);
    }
}

TEST_F(FrameMouseTest, ANestedMenuHandsTheRoleToItsEphemeralAncestorAndASiblingReplacesIt) {
    FrameId menu = Make(0, FRAME_STYLE_EPHEMERAL, 1, {100, 100, 200, 300});
    FrameId sub = Make(menu, FRAME_STYLE_EPHEMERAL, 2, {100, 0, 200, 100});
    EXPECT_TRUE(FrameIdIsValid(menu)); // the submenu lies inside: the menu stays
    // Escape closes only the innermost menu. The outer one becomes the current ephemeral frame
    // again, which is why it can still be closed below.
    EXPECT_TRUE(IFrameMouseOnKeyDown(FRAME_KEY_ESCAPE));
    EXPECT_FALSE(FrameIdIsValid(sub));
    EXPECT_TRUE(FrameIdIsValid(menu));
    // This menu is not inside the open one, so creating it closes the other without any key or
    // press.
    FrameId other = Make(0, FRAME_STYLE_EPHEMERAL, 3, {500, 100, 600, 300});
    EXPECT_FALSE(FrameIdIsValid(menu));
    EXPECT_TRUE(IFrameMouseOnKeyDown(FRAME_KEY_ESCAPE));
    EXPECT_FALSE(FrameIdIsValid(other));
    // With no ephemeral frame left the key is not consumed, and the caller may pass it on.
    EXPECT_FALSE(IFrameMouseOnKeyDown(FRAME_KEY_ESCAPE));
}

using FrameMouseDeathTest = FrameMouseTest;

// GoogleTest runs suites whose names end in DeathTest before the others, which the alias provides
// while keeping the same fixture.
TEST_F(FrameMouseDeathTest, Preconditions) {
    EventMouse evt = {0, 0, 0.5f, 0.5f, 0, 0};
    // The second argument is a pattern looked for in the error output of the dying process, here
    // the text of the failed condition.
    EXPECT_DEATH(FrameSetMouseFlags(0, 1, 0), "frameId");
    EXPECT_DEATH(FrameDragStart(0, 0, 0, 1, nullptr, 0), "sourceFrameId");
    EXPECT_DEATH(FrameDragBegin(0, nullptr, nullptr, {1, 1}, {0, 0}), "frameProc && !s_dragFrame");
    EXPECT_DEATH(IFrameHitTest(evt, FRAME_MOUSE_HOVER, nullptr), "element");
    EXPECT_DEATH(Raise(EVENT_MOUSE_MOVE_RELATIVE, 0, 1, 1, 0), "evt->buttonState");
}

// --- Switches ---------------------------------------------------------------------------------

TEST_F(FrameMouseTest, HidingTheUiAndDisablingInputAreCountedAndHitOnlyWhatStaysOn) {
    // The three frames cover the same area, so the draw order and the switches alone decide which
    // one is hit.
    FrameId ui = Make(0, 0, 1, {100, 100, 200, 200});
    FrameId world = Make(0, 0, 2, {100, 100, 200, 200});
    FrameSetStateFlag4000(world, 0); // stays when the UI hides
    FrameId top = Make(0, 0, 3, {100, 100, 200, 200});
    (void)ui;
    EXPECT_EQ(HitCode(150, 150, FRAME_MOUSE_HOVER), 3);
    // The result tells whether the UI is shown after the call. Two hides need two shows: the count
    // goes to -1, -2, -1 and back to 0, and only the last call returns true.
    EXPECT_FALSE(FrameShowUi(false));
    EXPECT_FALSE(FrameShowUi(false));
    EXPECT_FALSE(FrameShowUi(true)); // still below 0
    // The frame on top is passed over while the UI is hidden, so the frame with the flag is found
    // beneath it.
    EXPECT_EQ(HitCode(150, 150, FRAME_MOUSE_HOVER), 2);
    EXPECT_TRUE(FrameShowUi(true));
    EXPECT_EQ(HitCode(150, 150, FRAME_MOUSE_HOVER), 3);

    Move(150, 150);
    EXPECT_EQ(OverCode(), 3);
    EXPECT_FALSE(FrameEnableInput(false));
    EXPECT_FALSE(FrameIsInputEnabled());
    IFrameMouseRenderUpdate();
    EXPECT_EQ(OverCode(), 0);
    // Disabled input goes further than a hidden UI: even the frame that stayed on before is no
    // longer hit.
    EXPECT_EQ(HitCode(150, 150, FRAME_MOUSE_HOVER), 0);
    Take();
    Down(0, 150, 150, 0x1);
    Up(0, 150, 150, 0);
    EXPECT_EQ(Take(), (std::vector<std::string>{}));
    EXPECT_TRUE(FrameEnableInput(true));
    IFrameMouseRenderUpdate();
    // The frame under the mouse is found again by the update alone, without a new mouse move.
    EXPECT_EQ(OverCode(), 3);
    (void)top;
}

} // namespace

// --- Through the window stand-in --------------------------------------------------------------

namespace {

// Ignores each message, since the window test reads frame ids and the mouse-over frame and needs
// no log.
int SilentProc(const FrameMsgHdr &, void *, void *) {
    return 0;
}

// Runs the same logic from window pixels upwards, on a software device of fixed size. Its test
// checks that a click passes through the pixel conversion and still lands on the intended frame.
class FrameMouseWindow : public FrameFixture {
protected:
    FrameMouseWindow() : FrameFixture(FRAME_FIXTURE_SOFTWARE, kWidth, kHeight) {
        // The window stand-in leaves threads behind; death tests that follow
        // must not fork from them.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }

    // A frame over a part of the screen given in fractions {x0, y0, x1, y1}
    // (y up), under the parent (0: the root).
    FrameId Make(FrameId parent, u32 styles, i32 code, float x0, float y0, float x1, float y1) {
        MathVec2 screen;
        FrameGetScreenSize(&screen);
        MathVec2 origin = {0, 0};
        if (parent) {
            MathRect client;
            FrameGetClientRect(&client, parent);
            // FrameSetRectEx counts from the parent's client origin, while the arguments are
            // fractions of the whole screen. With a parent starting at 200 on a screen 1000 wide,
            // x0 of 0.3 becomes 300 - 200 = 100.
            origin = {client.x0, client.y0};
        }
        FrameId id = FrameCreate(parent, styles, code, SilentProc, nullptr, nullptr);
        FrameSetRectEx(id, {x0 * screen.x - origin.x, y0 * screen.y - origin.y},
                       {(x1 - x0) * screen.x, (y1 - y0) * screen.y}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        IFrameLayoutPass();
        return id;
    }
    // The window pixel of a screen fraction (pixel rows run downward).
    static int Px(float fx) { return (int)(fx * kWidth); }
    // Rows count downwards from the top, so the fraction is turned over: 0.5 is row 120 and 1 is
    // row 0. A fraction of 0 gives 240, one past the last row, so points should lie above it.
    static int Py(float fy) { return (int)((1 - fy) * kHeight); }
    void Click(float fx, float fy) {
        HWND window = GrDeviceGetWindow(m_device);
        // The mouse is moved before the press, so the click does not depend on where an earlier
        // step left the cursor. The Pass at the end lets callers check the result straight away.
        WindowControlMouseMove(window, Px(fx), Py(fy));
        WindowControlMouseButton(window, Px(fx), Py(fy), 0, true);
        WindowControlMouseButton(window, Px(fx), Py(fy), 0, false);
        Pass(16);
    }

    // The constructor and the pixel conversions share these sizes; if they differed, clicks would
    // land beside the intended points.
    static constexpr u32 kWidth = 320;
    static constexpr u32 kHeight = 240;
};

TEST_F(FrameMouseWindow, AClickOutsideClosesTheMenuAndAClickOnItsWindowDoesNot) {
    Pass(16); // the window's size sets the screen
    FrameId window = Make(0, 0, 1, 0.0f, 0.0f, 0.5f, 1.0f);
    FrameId menu = Make(window, FRAME_STYLE_EPHEMERAL, 2, 0.1f, 0.5f, 0.3f, 0.9f);
    Pass(16);
    HWND hwnd = GrDeviceGetWindow(m_device);
    // 0.2,0.7 lies inside the menu, which spans 0.1 to 0.3 and 0.5 to 0.9. Finding it first shows
    // that the menu can be hit before the clicks try to close it.
    WindowControlMouseMove(hwnd, Px(0.2f), Py(0.7f));
    Pass(16);
    EXPECT_EQ(FrameGetMouseOverFrame(), menu);
    Click(0.4f, 0.2f); // on the window, the menu's parent
    EXPECT_TRUE(FrameIdIsValid(menu));
    EXPECT_EQ(FrameGetMouseOverFrame(), window);
    // The window ends at 0.5 of the width, so this click has no frame under it, and the mouse-over
    // frame must be 0 afterwards.
    Click(0.8f, 0.5f); // beside every frame
    EXPECT_FALSE(FrameIdIsValid(menu));
    EXPECT_EQ(FrameGetMouseOverFrame(), 0u);
}

} // namespace
