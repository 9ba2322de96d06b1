// Frame lifecycle: creation and destruction order, close requests with their
// vetoes, show and enable, the state word and visibility, the language switch
// and the network rebroadcast, on a frame system brought up by the fixture.
#include "engine/frame/frameint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/user32.h"
#include "tests/engine/frame/frame_log_proc.h"
#include "tests/support/frame_fixture.h"

namespace {

using Lines = std::vector<std::string>;
using frame_log::Create;

// The log lines and the reaction hook are statics that outlive a test, so they are reset on both
// sides: once the frame system is up, which drops whatever its start logged, and again before it
// goes down.
class FrameLife : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        frame_log::Reset();
    }
    void TearDown() override {
        frame_log::Reset();
        FrameFixture::TearDown();
    }
    // Compares whole lines, so counting "2 created" does not take in "2 self created".
    static int Count(const std::string &line) {
        return (int)std::count(frame_log::s_lines.begin(), frame_log::s_lines.end(), line);
    }
    // Keeps the lines that end in the given text. The length test comes first because the
    // subtraction is unsigned and would wrap on a line shorter than the tail. With " destroy" it
    // finds "3 destroy" but not "3 self destroying".
    static Lines Ending(const std::string &tail) {
        Lines found;
        for (const std::string &line : frame_log::s_lines)
            if (line.size() >= tail.size() && !line.compare(line.size() - tail.size(), tail.size(), tail))
                found.push_back(line);
        return found;
    }
    // The log lines of one kind, in order.
    static Lines Only(const std::string &word) {
        // A match anywhere in the line counts, so "destroy" also brings in the "self destroying"
        // and "notify ... destroying" lines.
        Lines found;
        for (const std::string &line : frame_log::s_lines)
            if (line.find(word) != std::string::npos)
                found.push_back(line);
        return found;
    }
};

TEST_F(FrameLife, RootThenFramesUnderItThenNothingLeft) {
    Frame *root = FrameGetRoot();
    ASSERT_TRUE(root);
    EXPECT_EQ(IFrameGetParent(root), nullptr);
    EXPECT_TRUE(root->state.Test(FRAME_STATE_CREATED));
    // Compared as a whole word, so any further bit set on the root at startup fails here.
    EXPECT_EQ(root->state.m_bits, (u32)(FRAME_STATE_CREATED | FRAME_STATE_HIDE_WITH_UI));
    FrameId rootId = IFrameGetId(root);
    // Parent 0 stands for the root, as the FrameGetParent check below shows. The second argument
    // is the control code, and it is this code, not the frame id, that opens each log line.
    FrameId a = Create(0, 7);
    FrameId b = Create(a, 8);
    EXPECT_EQ(FrameGetParent(a), rootId);
    EXPECT_EQ(FrameGetParent(b), a);
    EXPECT_EQ(FrameGetChild(0, 7), a);
    EXPECT_EQ(FrameGetChild(a, 8), b);
    // Frame 8 has a logging parent, so its notification appears as a line of 7. Frame 7 hangs
    // under the root, and no notify line shows for it.
    EXPECT_EQ(frame_log::s_lines, (Lines{"7 create", "7 self created", "7 created", "8 create", "8 self created",
                                         "7 notify 8 created", "8 created"}));
    FrameDestroy(a);
    EXPECT_FALSE(FrameIsValid(a));
    EXPECT_FALSE(FrameIsValid(b));
    EXPECT_EQ(FrameGetChild(0, 7), 0u);
    FrameDestroy(a); // no longer valid: ignored
}

// The order matters to parents that react: when the notification arrives the child has its
// classes, but its own "created" message is still to come. The next test relies on that gap.
TEST_F(FrameLife, CreationTellsTheParentBeforeTheFrameHearsCreated) {
    FrameId parent = Create(0, 1);
    frame_log::s_lines.clear();
    Create(parent, 2);
    EXPECT_EQ(frame_log::s_lines, (Lines{"2 create", "2 self created", "1 notify 2 created", "2 created"}));
}

TEST_F(FrameLife, AParentMayDestroyTheNewFrameWhenToldOfIt) {
    FrameId parent = Create(0, 1);
    // Runs inside the creation of frame 2, between its "self created" and "created" messages.
    frame_log::s_react = [](const FrameMsgHdr &hdr, void *msg, void *, bool *) {
        if (hdr.msgId == FRAME_MSG_NOTIFY && ((FrameMsgNotify *)msg)->notifyId == FRAME_NOTIFY_CREATED)
            FrameDestroy(((FrameMsgNotify *)msg)->childId);
        return 0;
    };
    // The id comes back non-zero although the frame is already gone, so a caller has to ask
    // FrameIsValid before relying on it.
    FrameId child = Create(parent, 2);
    EXPECT_NE(child, 0u);
    EXPECT_FALSE(FrameIsValid(child));
    EXPECT_EQ(Count("2 created"), 0);
    EXPECT_EQ(Count("2 destroy"), 1);
    // The internal call returns a pointer instead of an id. The reaction is still in place and
    // destroys this frame too, so the result has to be null and not a pointer to a dead frame.
    Frame *made = IFrameCreate(IFrameFromId(parent), 0, 3, frame_log::Proc, nullptr, nullptr);
    EXPECT_EQ(made, nullptr);
}

// A frame with three children, each with one child of its own.
TEST_F(FrameLife, DestructionTakesTheLastChildFirstThenTheClassesTopFirst) {
    FrameId top = Create(0, 1);
    // Makes children 2, 3 and 4, with 20, 30 and 40 below them: the inner Create returns the
    // child's id, which becomes the parent of the outer one.
    for (i32 c = 2; c <= 4; ++c)
        Create(Create(top, c), c * 10);
    frame_log::s_lines.clear();
    FrameDestroy(top);
    // Each frame goes through the same steps: it hears "self destroying", its parent is notified,
    // its children are torn down, and only then does its own "destroy" come. So 40 is gone before
    // 4 gets "destroy", and 1 gets its own last of all.
    EXPECT_EQ(frame_log::s_lines, (Lines{
                                      "1 self destroying",
                                      "4 self destroying", "1 notify 4 destroying",
                                      "40 self destroying", "4 notify 40 destroying", "40 destroy",
                                      "4 destroy",
                                      "3 self destroying", "1 notify 3 destroying",
                                      "30 self destroying", "3 notify 30 destroying", "30 destroy",
                                      "3 destroy",
                                      "2 self destroying", "1 notify 2 destroying",
                                      "20 self destroying", "2 notify 20 destroying", "20 destroy",
                                      "2 destroy",
                                      "1 destroy",
                                  }));
}

// Filled by the two class procedures below, which are plain functions with nowhere else to keep
// it. The fixture does not reset it, so the test clears it itself.
Lines s_classLog;

// The bottom class: it names no base of its own and passes nothing on.
int BaseClassProc(const FrameMsgHdr &hdr, void *, void *) {
    if (hdr.msgId == FRAME_MSG_CREATE || hdr.msgId == FRAME_MSG_DESTROY)
        s_classLog.push_back(std::string("base ") + (hdr.msgId == FRAME_MSG_CREATE ? "create" : "destroy"));
    return 0;
}

// Names its base by writing the procedure through the pointer in the query message. It logs before
// it calls the base, so if create were merely forwarded from here, "top create" would come first.
// The expected "base create" at the front shows that the frame system orders the classes itself.
int TopClassProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_QUERY_BASE)
        *((FrameMsgQueryBase *)msg)->baseProc = BaseClassProc;
    if (hdr.msgId == FRAME_MSG_CREATE || hdr.msgId == FRAME_MSG_DESTROY)
        s_classLog.push_back(std::string("top ") + (hdr.msgId == FRAME_MSG_CREATE ? "create" : "destroy"));
    return FrameCallBaseProc(hdr, msg, out);
}

TEST_F(FrameLife, ClassesAreCreatedBottomFirstAndDestroyedTopFirst) {
    s_classLog.clear();
    FrameId f = FrameCreate(0, 0, 5, TopClassProc, nullptr, nullptr);
    FrameDestroy(f);
    EXPECT_EQ(s_classLog, (Lines{"base create", "top create", "top destroy", "base destroy"}));
}

// The nested call does the whole teardown while the outer one is still waiting for the parent to
// return from its notification. The outer call must then notice that the frame has gone and stop,
// without repeating any message.
TEST_F(FrameLife, DestroyingAChildInsideItsDestroyingNotificationEndsTheOuterDestruction) {
    FrameId parent = Create(0, 1);
    FrameId child = Create(parent, 2);
    Create(child, 3);
    // The code check limits the reaction to frame 2. Frame 3 sends the same notification to 2
    // during the nested teardown and must go its normal way.
    frame_log::s_react = [](const FrameMsgHdr &hdr, void *msg, void *, bool *) {
        if (hdr.msgId == FRAME_MSG_NOTIFY && ((FrameMsgNotify *)msg)->notifyId == FRAME_NOTIFY_DESTROYING &&
            ((FrameMsgNotify *)msg)->childCode == 2)
            FrameDestroy(((FrameMsgNotify *)msg)->childId);
        return 0;
    };
    frame_log::s_lines.clear();
    FrameDestroy(child);
    EXPECT_FALSE(FrameIsValid(child));
    EXPECT_TRUE(FrameIsValid(parent));
    // One notification and one teardown, by the nested destruction.
    EXPECT_EQ(frame_log::s_lines, (Lines{"2 self destroying", "1 notify 2 destroying", "3 self destroying",
                                         "2 notify 3 destroying", "3 destroy", "2 destroy"}));
    // The parent's child list must be empty too, not just the id invalid.
    EXPECT_EQ(FrameGetRelative(parent, FRAME_RELATION_FIRST_CHILD, 0), 0u);
}

TEST_F(FrameLife, ADestroyHandlerThatDestroysItsOwnPopupAgainEndsQuietly) {
    FrameId popup = Create(0, 1, FRAME_STYLE_POPUP);
    // Static so that the lambda can use it without a capture, and assigned separately because a
    // static's initialiser would run only once. The flag lets the handler destroy the frame a
    // single time, which keeps the reaction from recursing.
    static bool s_again;
    s_again = true;
    frame_log::s_react = [](const FrameMsgHdr &hdr, void *, void *, bool *) {
        if (hdr.msgId == FRAME_MSG_DESTROY && s_again) {
            s_again = false;
            FrameDestroy(hdr.frameId);
        }
        return 0;
    };
    FrameDestroy(popup);
    EXPECT_FALSE(FrameIsValid(popup));
    // The popup must also have left the popup list, even though its destruction was asked for
    // twice.
    CArray<Frame *> popups;
    IFrameCollectPopups(popups);
    EXPECT_EQ(popups.Count(), 0u);
}

// Frame 3 asks for its parent's destruction from its own destroy message. The parent must still
// go, but 3 must not be notified or torn down again as one of the parent's children.
TEST_F(FrameLife, AParentDestroyedByAChildTearingDownGoesWhenTheChildIsDone) {
    FrameId parent = Create(0, 1);
    Create(parent, 2);
    FrameId child = Create(parent, 3);
    Create(child, 4);
    frame_log::s_react = [](const FrameMsgHdr &hdr, void *, void *, bool *) {
        if (hdr.msgId == FRAME_MSG_DESTROY && FrameGetControlCode(hdr.frameId) == 3)
            FrameDestroy(FrameGetParent(hdr.frameId));
        return 0;
    };
    frame_log::s_lines.clear();
    FrameDestroy(child);
    EXPECT_FALSE(FrameIsValid(child));
    EXPECT_FALSE(FrameIsValid(parent));
    // After "3 destroy" the parent starts its own round and finds only 2 left to take, so 3 does
    // not appear again.
    EXPECT_EQ(Only("destroy"), (Lines{"3 self destroying", "1 notify 3 destroying", "4 self destroying",
                                      "3 notify 4 destroying", "4 destroy", "3 destroy", "1 self destroying",
                                      "2 self destroying", "1 notify 2 destroying", "2 destroy", "1 destroy"}));
}

TEST_F(FrameLife, DestroyChildrenKeepsTheFrame) {
    FrameId top = Create(0, 1);
    Create(top, 2);
    Create(top, 3);
    frame_log::s_lines.clear();
    FrameDestroyChildren(top);
    // The last child goes first here as well, the same order as when the parent itself is
    // destroyed.
    EXPECT_EQ(Ending(" destroy"), (Lines{"3 destroy", "2 destroy"}));
    EXPECT_TRUE(FrameIsValid(top));
    EXPECT_EQ(FrameGetRelative(top, FRAME_RELATION_FIRST_CHILD, 0), 0u);
    FrameDestroyChildren(top); // none left: nothing
}

struct CloseCase {
    const char *name;
    // The frame refuses by writing 1 to the result of its close query.
    bool selfVeto;
    // The parent refuses through the notification, whose second parameter carries a pointer to the
    // answer.
    bool parentVeto;
    // Expected both as the return value of IFrameClose and as the end of the frame.
    bool gone;
    Lines seen;
};

// The questions stop at the first refusal. When the frame itself refuses, the log ends after "2
// close query" and the parent is never asked; when the parent refuses, no destroying line follows
// its notification.
TEST_F(FrameLife, CloseAsksTheFrameThenItsParent) {
    const CloseCase cases[] = {
        {"nobody refuses", false, false, true,
         {"2 close query", "2 self close", "1 notify 2 close", "2 self destroying", "1 notify 2 destroying",
          "2 destroy"}},
        {"the frame refuses", true, false, false, {"2 close query"}},
        {"the parent refuses", false, true, false, {"2 close query", "2 self close", "1 notify 2 close"}},
    };
    for (const CloseCase &c : cases) {
        SCOPED_TRACE(c.name);
        FrameId parent = Create(0, 1);
        FrameId child = Create(parent, 2);
        frame_log::s_lines.clear();
        frame_log::s_react = [&c](const FrameMsgHdr &hdr, void *msg, void *out, bool *) {
            if (hdr.msgId == FRAME_MSG_CLOSE_QUERY && c.selfVeto)
                *(int *)out = 1;
            if (hdr.msgId == FRAME_MSG_NOTIFY && ((FrameMsgNotify *)msg)->notifyId == FRAME_NOTIFY_CLOSE_QUERY &&
                c.parentVeto)
                *(int *)((FrameMsgNotify *)msg)->param2 = 1;
            return 0;
        };
        EXPECT_EQ(IFrameClose(IFrameFromId(child)), c.gone);
        EXPECT_EQ(FrameIsValid(child), !c.gone);
        EXPECT_EQ(frame_log::s_lines, c.seen);
        // The reaction holds a reference to the current case, so it is dropped before the case
        // ends. This also keeps it out of the parent's destruction below, which takes the child
        // along if a veto kept it.
        frame_log::s_react = nullptr;
        FrameDestroy(parent);
    }
}

// The close query destroys the very frame whose pointer IFrameClose was given. The call must still
// come back with true, the same answer as for a close that nobody refused.
TEST_F(FrameLife, AFrameThatDestroysItselfWhenAskedToCloseCountsAsGone) {
    FrameId f = Create(0, 1);
    frame_log::s_react = [](const FrameMsgHdr &hdr, void *, void *, bool *) {
        if (hdr.msgId == FRAME_MSG_CLOSE_QUERY)
            FrameDestroy(hdr.frameId);
        return 0;
    };
    EXPECT_TRUE(IFrameClose(IFrameFromId(f)));
    EXPECT_FALSE(FrameIsValid(f));
}

struct SwitchCase {
    const char *name;
    u32 styles;
    bool enable; // FrameEnable, else FrameShow
    // Any non-zero value means on: showing with 5 is logged as "1 show 1".
    int value;
    // When nothing changes this is the state the frame already has, 0 or 1, and no message is
    // sent. Otherwise it is the procedure's answer, which the reaction below makes the message id:
    // 50 for show and 12 for enable.
    int result;
    Lines seen;
    bool stateOn; // shown or enabled afterwards
};

TEST_F(FrameLife, ShowAndEnableChangeOnlyWhatDiffers) {
    const SwitchCase cases[] = {
        {"show a shown frame", 0, false, 1, 1, {}, true},
        {"hide a shown frame", 0, false, 0, 50, {"1 show 0"}, false},
        {"show a hidden frame", FRAME_STYLE_HIDDEN, false, 5, 50, {"1 show 1"}, true},
        {"hide a hidden frame", FRAME_STYLE_HIDDEN, false, 0, 0, {}, false},
        {"enable an enabled frame", 0, true, 1, 1, {}, true},
        {"disable an enabled frame", 0, true, 0, 12, {"1 enable 0"}, false},
        {"enable a disabled frame", FRAME_STYLE_DISABLED, true, 1, 12, {"1 enable 1"}, true},
        {"disable a disabled frame", FRAME_STYLE_DISABLED, true, 0, 0, {}, false},
    };
    // The procedure answers with the message id.
    frame_log::s_react = [](const FrameMsgHdr &hdr, void *, void *, bool *answered) {
        *answered = hdr.msgId == FRAME_MSG_SHOW || hdr.msgId == FRAME_MSG_ENABLE;
        // Used as the answer for show and enable, the two messages for which the flag above is
        // set. An id is easy to tell from the plain 0 or 1 of an unchanged frame.
        return (int)hdr.msgId;
    };
    for (const SwitchCase &c : cases) {
        SCOPED_TRACE(c.name);
        FrameId f = Create(0, 1, c.styles);
        frame_log::s_lines.clear();
        int result = c.enable ? FrameEnable(f, c.value) : FrameShow(f, c.value);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(frame_log::s_lines, c.seen);
        EXPECT_EQ(c.enable ? FrameIsEnabled(f) : FrameIsShown(f), c.stateOn);
        FrameDestroy(f);
    }
}

TEST_F(FrameLife, StylesBecomeStatesBeforeTheClassesAreCreated) {
    // Holds the state word as the create message finds it. The frame already has its id by then,
    // since the reaction looks it up.
    static u32 s_atCreate;
    frame_log::s_react = [](const FrameMsgHdr &hdr, void *, void *, bool *) {
        if (hdr.msgId == FRAME_MSG_CREATE)
            s_atCreate = IFrameFromId(hdr.frameId)->state.m_bits;
        return 0;
    };
    const struct {
        u32 styles;
        u32 state;
    } cases[] = {
        {0, FRAME_STATE_HIDE_WITH_UI},
        {FRAME_STYLE_HIDDEN, FRAME_STATE_HIDE_WITH_UI | FRAME_STATE_HIDDEN},
        {FRAME_STYLE_DISABLED, FRAME_STATE_HIDE_WITH_UI | FRAME_STATE_DISABLED},
        {FRAME_STYLE_HIDDEN | FRAME_STYLE_DISABLED, FRAME_STATE_HIDE_WITH_UI | FRAME_STATE_HIDDEN | FRAME_STATE_DISABLED},
    };
    for (const auto &c : cases) {
        FrameId f = Create(0, 1, c.styles);
        // An exact comparison, so it also proves that the created bit is still missing during the
        // create message. The next line expects the same word with that bit added once Create has
        // returned.
        EXPECT_EQ(s_atCreate, c.state) << "styles " << c.styles;
        EXPECT_EQ(IFrameFromId(f)->state.m_bits, c.state | FRAME_STATE_CREATED) << "styles " << c.styles;
        FrameDestroy(f);
    }
}

// The result is ((old & ~clear) | set) ^ toggle, so a bit in both set and clear ends up set. For
// 0x4214 with set 0x1, clear 0x4010 and toggle 0x20000, clearing leaves 0x204, setting gives 0x205
// and toggling gives 0x20205.
TEST_F(FrameLife, StateChangesSetThenClearThenToggle) {
    const struct {
        u32 old, set, clear, toggle, expected;
    } cases[] = {
        {0x4004, 0x10, 0, 0, 0x4014},
        {0x4014, 0, 0x10, 0, 0x4004},
        {0x4004, 0, 0, 0x200, 0x4204},
        {0x4204, 0, 0, 0x200, 0x4004},
        {0x4004, 0x10, 0x10, 0, 0x4014},     // set wins over clear
        {0x4004, 0x200, 0, 0x200, 0x4004},   // toggle comes last
        {0x4214, 0x1, 0x4010, 0x20000, 0x20205},
        {0x4004, 0, 0xFFFFFFFF, 0, 0},
    };
    FrameId f = Create(0, 1);
    Frame *frame = IFrameFromId(f);
    for (const auto &c : cases) {
        // Written directly so that each case starts from exactly this word, whatever the previous
        // case left behind.
        frame->state.m_bits = c.old;
        IFrameChangeState(frame, c.set, c.clear, c.toggle);
        EXPECT_EQ(frame->state.m_bits, c.expected) << std::hex << c.old << " " << c.set << " " << c.clear << " "
                                                   << c.toggle;
    }
    // The last case cleared every bit. The created bit has to be back before the frame is
    // destroyed, because FrameDestroy asserts it.
    frame->state.m_bits = FRAME_STATE_CREATED | FRAME_STATE_HIDE_WITH_UI;
}

TEST_F(FrameLife, VisibilityChangesOnlyWhenTheNotVisibleMaskFlipsBetweenClearAndNot) {
    const struct {
        u32 oldState, newState;
        bool changed;
    } cases[] = {
        {0x4004, 0x4204, true},      // hidden
        {0x4004, 0x4006, true},      // clipped out
        {0x4004, 0x24004, true},     // transparent
        {0x4204, 0x4004, true},      // shown again
        {0x4204, 0x4206, false},     // hidden and clipped out: still not visible
        {0x4206, 0x4002, false},
        {0x4004, 0x4014, false},     // disabled is still visible
        {0x4004, 0x4005, false},     // clipping children
        {0x4004, 0x4024, false},     // focus
        {0x4004, 0x4004 | 0x10000, false},
    };
    // The function takes the new state and the bits that changed, from which the old state
    // follows. Going from 0x4204 to 0x4206 changes bit 0x2, which is in the mask, but 0x200 is set
    // before and after, so the frame was not visible either way and the answer is false.
    for (const auto &c : cases)
        EXPECT_EQ(IFrameStateVisibilityChanged(c.newState, c.oldState ^ c.newState), c.changed)
            << std::hex << c.oldState << " -> " << c.newState;
}

TEST_F(FrameLife, VisibleMeansNoNotVisibleBitInTheFrameOrAnyAncestor) {
    FrameId top = Create(0, 1);
    FrameId middle = Create(top, 2);
    FrameId leaf = Create(middle, 3);
    EXPECT_TRUE(FrameIsVisible(leaf));
    const u32 bits[] = {FRAME_STATE_CLIPPED_OUT, FRAME_STATE_HIDDEN, FRAME_STATE_TRANSPARENT, FRAME_STATE_DISABLED,
                        FRAME_STATE_CLIP_CHILDREN, FRAME_STATE_FOCUS, FRAME_STATE_MOVING};
    for (u32 bit : bits) {
        // The expectation comes from the mask itself. Disabled, clip-children, focus and moving
        // serve as the counterexamples that must leave the frame visible.
        bool hides = (bit & FRAME_STATE_NOT_VISIBLE) != 0;
        for (FrameId holder : {leaf, middle, top}) {
            IFrameChangeState(IFrameFromId(holder), bit, 0, 0);
            EXPECT_EQ(FrameIsVisible(leaf), !hides) << std::hex << bit << " on frame " << holder;
            EXPECT_EQ(FrameIsVisible(holder), !hides);
            // Taken off again before the next holder, or the leaf would stay hidden by the earlier
            // frame and the next check would prove nothing.
            IFrameChangeState(IFrameFromId(holder), 0, bit, 0);
        }
    }
    // The root counts too.
    IFrameChangeState(FrameGetRoot(), FRAME_STATE_HIDDEN, 0, 0);
    EXPECT_FALSE(FrameIsVisible(leaf));
    IFrameChangeState(FrameGetRoot(), 0, FRAME_STATE_HIDDEN, 0);
    EXPECT_TRUE(FrameIsVisible(leaf));
}

// The walk goes upwards from the frame and ends at the first popup or overlay, whose own disabled
// bit still counts. Disabling outer therefore reaches plain but not the popup, the overlay or what
// lies inside them.
TEST_F(FrameLife, EnabledInTreeStopsAtTheNearestPopupOrOverlay) {
    FrameId outer = Create(0, 1);
    FrameId popup = Create(outer, 2, FRAME_STYLE_POPUP);
    FrameId overlay = Create(outer, 3, FRAME_STYLE_OVERLAY);
    FrameId inPopup = Create(popup, 4);
    FrameId inOverlay = Create(overlay, 5);
    FrameId plain = Create(outer, 6);
    FrameEnable(outer, 0);
    EXPECT_FALSE(FrameIsEnabledInTree(outer));
    EXPECT_FALSE(FrameIsEnabledInTree(plain));
    EXPECT_TRUE(FrameIsEnabledInTree(popup));
    EXPECT_TRUE(FrameIsEnabledInTree(inPopup));
    EXPECT_TRUE(FrameIsEnabledInTree(inOverlay));
    FrameEnable(popup, 0); // its own bit counts
    EXPECT_FALSE(FrameIsEnabledInTree(popup));
    EXPECT_FALSE(FrameIsEnabledInTree(inPopup));
    // FrameIsEnabled looks at the frame's own bit alone, so it stays true under a disabled popup.
    EXPECT_TRUE(FrameIsEnabled(inPopup));
}

TEST_F(FrameLife, StateSwitchesSetAndClearTheirBits) {
    FrameId f = Create(0, 1);
    Frame *frame = IFrameFromId(f);
    FrameSetOpacityNotify(f, 1);
    EXPECT_TRUE(frame->state.Test(FRAME_STATE_OPACITY_NOTIFY));
    FrameSetOpacityNotify(f, 0);
    EXPECT_FALSE(frame->state.Test(FRAME_STATE_OPACITY_NOTIFY));
    // Tested by clearing first, because a new frame starts with this bit set.
    FrameSetStateFlag4000(f, 0);
    EXPECT_FALSE(frame->state.Test(FRAME_STATE_HIDE_WITH_UI));
    FrameSetStateFlag4000(f, 1);
    EXPECT_TRUE(frame->state.Test(FRAME_STATE_HIDE_WITH_UI));
    // The bit has the opposite sense to the call: passing 0 sets it, and any non-zero value, such
    // as 7, clears it.
    FrameEnableCacheDraw(f, 0);
    EXPECT_TRUE(frame->state.Test(FRAME_STATE_NO_CACHE_DRAW));
    FrameEnableCacheDraw(f, 7);
    EXPECT_FALSE(frame->state.Test(FRAME_STATE_NO_CACHE_DRAW));
    EXPECT_FALSE(FrameIsDestroying(f));
    EXPECT_FALSE(FrameHasFocus(f));
    EXPECT_FALSE(FrameIsMouseOver(f));
    EXPECT_TRUE(FrameIsUiShown());
    EXPECT_FALSE(FrameIsUiSizeAuto());
}

TEST_F(FrameLife, DestroyingIsSetBeforeTheParentHears) {
    FrameId parent = Create(0, 1);
    Create(parent, 2);
    static bool s_destroyingSeen;
    s_destroyingSeen = false;
    frame_log::s_react = [](const FrameMsgHdr &hdr, void *msg, void *, bool *) {
        if (hdr.msgId == FRAME_MSG_NOTIFY && ((FrameMsgNotify *)msg)->notifyId == FRAME_NOTIFY_DESTROYING)
            s_destroyingSeen = FrameIsDestroying(((FrameMsgNotify *)msg)->childId);
        return 0;
    };
    // The reaction sits in the parent, so the bit must already be on the child when the
    // notification arrives.
    FrameDestroyChildren(parent);
    EXPECT_TRUE(s_destroyingSeen);
}

TEST_F(FrameLife, LanguageSwitchBroadcastsTheLanguageAndTheSecondFlagBit) {
    FrameId f = Create(0, 1);
    FrameSubscribe(f, FRAME_MSG_LANGUAGE_CHANGED);
    static std::vector<FrameMsgLanguageChanged> s_seen;
    s_seen.clear();
    frame_log::s_react = [](const FrameMsgHdr &hdr, void *msg, void *, bool *) {
        // Copied by value, because the test reads the fields after the broadcast is over.
        if (hdr.msgId == FRAME_MSG_LANGUAGE_CHANGED)
            s_seen.push_back(*(FrameMsgLanguageChanged *)msg);
        return 0;
    };
    // The fonts follow the language unless told to stay.
    const struct {
        // The cases build on each other. Language 4 moves the fonts to 4; 5 and 6 carry the
        // keep-fonts bit, so the fonts stay at 4; 7 does not, and they move on to 7. Flags 3 has
        // both bits, hence flag 1 with the fonts kept, while 4 has neither.
        u32 language, flags, flag, fontLanguage;
    } cases[] = {{3, 0, 0, 3}, {4, FRAME_LANGUAGE_FLAG, 1, 4}, {5, FRAME_LANGUAGE_KEEP_FONTS, 0, 4}, {6, 3, 1, 4},
                 {7, 4, 0, 7}};
    for (const auto &c : cases) {
        FrameSetUiLanguage(c.language, c.flags);
        ASSERT_FALSE(s_seen.empty());
        EXPECT_EQ(s_seen.back().language, c.language);
        EXPECT_EQ(s_seen.back().flag, c.flag) << "flags " << c.flags;
        EXPECT_EQ(FrameFontGetUiLanguage(), c.fontLanguage) << "flags " << c.flags;
    }
    EXPECT_EQ(s_seen.size(), 5u);
    // Puts the language and the fonts back to 0. It comes after the count because the frame still
    // hears this broadcast.
    FrameSetUiLanguage(0, 0);
}

TEST_F(FrameLife, NetworkEventsAreBroadcastWithTheirHeaderAndData) {
    FrameId f = Create(0, 1);
    FrameSubscribe(f, FRAME_MSG_NET_EVENT);
    static std::vector<std::string> s_seen;
    s_seen.clear();
    frame_log::s_react = [](const FrameMsgHdr &hdr, void *msg, void *, bool *) {
        if (hdr.msgId == FRAME_MSG_NET_EVENT) {
            // The third header word is the length of the data, which is why the text is built with
            // it instead of relying on a terminator.
            const auto *net = (const FrameMsgNetEvent *)msg;
            s_seen.push_back(std::to_string(net->header[0]) + " " + std::to_string(net->header[1]) + " " +
                             std::to_string(net->header[2]) + " " +
                             std::string((const char *)net->data, net->header[2]));
        }
        return 0;
    };
    ASSERT_EQ(EventPost(m_context, 9, 77, "hello", 5), 1u);
    Pass(16);
    // The header holds the posted numbers the other way round: 77 first, then 9, then the length
    // 5. The pass before this check gives the event its chance to be delivered.
    EXPECT_EQ(s_seen, (std::vector<std::string>{"77 9 5 hello"}));
}

TEST_F(FrameLife, SnappedPointsRoundToTheNearestPixel) {
    const float p = FrameGetPixelSize();
    ASSERT_GT(p, 0.0f);
    // In pixels: the point, then where it lands.
    const float cases[][4] = {{2.4f, 2.6f, 2, 3}, {-2.6f, 0.49f, -3, 0}, {7, 7.75f, 7, 8}, {2.005f, 2.02f, 2, 2}};
    for (const auto &c : cases) {
        // The table is in pixels and the function works in frame units, so both the input and the
        // expected result are scaled by the pixel size. The case -2.6 to -3 separates rounding to
        // the nearest from cutting off the fraction, which would give -2.
        float in[2] = {c[0] * p, c[1] * p}, out[2];
        FrameSnapPointToPixel(out, in);
        EXPECT_FLOAT_EQ(out[0], c[2] * p) << c[0];
        EXPECT_FLOAT_EQ(out[1], c[3] * p) << c[1];
    }
}

using FrameLifeDeathTest = FrameLife;

// EXPECT_DEATH runs its statement in a child process, so none of these failures touches the frame
// system of the test itself. The text is a regular expression, hence the escaped parentheses.
TEST_F(FrameLifeDeathTest, AFrameCannotBeDestroyedBeforeItIsCreated) {
    frame_log::s_react = [](const FrameMsgHdr &hdr, void *, void *, bool *) {
        if (hdr.msgId == FRAME_MSG_CREATE)
            FrameDestroy(hdr.frameId);
        return 0;
    };
    EXPECT_DEATH(Create(0, 1), "frame->state.Test\\(FRAME_STATE_CREATED\\)");
    frame_log::s_react = nullptr;
    EXPECT_DEATH(FrameDestroy(0), "frameId");
    // The fixture has already initialised the frames, so a second call must hit the assertion.
    EXPECT_DEATH(FrameInitialize(m_device), "!s_initialized");
}

// The software device, with drawn passes of the event context in between.
class FrameLifeSoftware : public FrameFixture {
protected:
    FrameLifeSoftware() : FrameFixture(FRAME_FIXTURE_SOFTWARE, 320, 240) {}
};

TEST_F(FrameLifeSoftware, StartsOnTheSoftwareDeviceAndTakesTheWindowSize) {
    FrameId a = Create(0, 1);
    Pass(16);
    Pass(16);
    EXPECT_TRUE(FrameIsValid(a));
    EXPECT_EQ(GrDeviceGetInterface(m_device), (u32)GR_INTERFACE_DX9);
    // The counterpart of the plain fixture, where no window size is given and the same question is
    // answered with false.
    EXPECT_TRUE(IFrameIsWindowDrawable());
    u32 client[2];
    EventGetClientSize(client);
    EXPECT_EQ(client[0], 320u);
    EXPECT_EQ(client[1], 240u);
}

// The device window as the client makes it: no window size asked for, so it
// keeps the size it was made with. The frames learn that size when the window
// is first shown, and are drawn and presented from the first passes on.
class FrameLifeUnsizedWindow : public FrameFixture {
protected:
    FrameLifeUnsizedWindow() : FrameFixture(FRAME_FIXTURE_SOFTWARE, 0, 0) {}
};

TEST_F(FrameLifeUnsizedWindow, TheWindowsFirstShowingMakesTheFramesDrawn) {
    // Taken before the passes, so that presents made while the device came up do not count towards
    // the check at the end.
    const u64 presents = D3d9ControlGetStats().presents;
    Pass(16);
    Pass(16);
    RECT client;
    // Asserted, since the rectangle is uninitialised if the call fails. A client rectangle starts
    // at 0, 0, so right and bottom are the width and height.
    ASSERT_TRUE(GetClientRect(GrDeviceGetWindow(m_device), &client));
    ASSERT_GT(client.right, 0);
    ASSERT_GT(client.bottom, 0);
    EXPECT_TRUE(IFrameIsWindowDrawable());
    u32 size[2];
    EventGetClientSize(size);
    EXPECT_EQ(size[0], (u32)client.right);
    EXPECT_EQ(size[1], (u32)client.bottom);
    EXPECT_GT(D3d9ControlGetStats().presents, presents);
}

TEST_F(FrameLife, WithoutAWindowSizeTheScreenIsDerivedFromTheDefaultOne) {
    EXPECT_FALSE(IFrameIsWindowDrawable());
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    MathVec2 expected;
    float pixel;
    // The expected values come from the same function with the default 1024 x 768 and the current
    // scale, which is why they can be compared exactly.
    IFrameComputeScreenSize(1024, 768, FrameGetUiScale(), &expected, &pixel);
    EXPECT_EQ(screen.x, expected.x);
    EXPECT_EQ(screen.y, expected.y);
    EXPECT_EQ(FrameGetPixelSize(), pixel);
    FrameSetUiSize(1);
    EXPECT_EQ(FrameGetUiSizeClass(), 1);
    FrameSetUiSize(0);
    EXPECT_EQ(FrameGetUiSizeClass(), 0);
}

// Without a window size, a new size class or language keeps the size the
// frames were last given rather than falling back to the default screen.
TEST_F(FrameLife, WithoutAWindowSizeRescalingKeepsTheLastSizeGiven) {
    const struct {
        const char *what;
        void (*change)();
        void (*undo)();
    } cases[] = {
        {"size class", [] { FrameSetUiSize(1); }, [] { FrameSetUiSize(0); }},
        {"language", [] { FrameSetUiLanguage(3, 0); }, [] { FrameSetUiLanguage(0, 0); }},
    };
    for (const auto &c : cases) {
        // Given afresh for each case and unlike the default, so a fallback to 1024 x 768 would
        // show.
        IFrameSetScreenSize(480, 360);
        c.change();
        MathVec2 screen, expected;
        float pixel;
        FrameGetScreenSize(&screen);
        // The scale is read after the change, so a new size class is already part of the expected
        // value; only the 480 x 360 must have survived.
        IFrameComputeScreenSize(480, 360, FrameGetUiScale(), &expected, &pixel);
        EXPECT_EQ(screen.x, expected.x) << c.what;
        EXPECT_EQ(screen.y, expected.y) << c.what;
        c.undo();
    }
    IFrameSetScreenSize(1024, 768);
}

} // namespace
