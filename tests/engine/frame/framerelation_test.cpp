// Frame tree relations: look-ups by code and name, sibling and depth order,
// layers, relatives, iteration markers and the popup activation order.
#include "engine/frame/frameint.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/rtl/str.h"
#include "tests/engine/frame/frame_log_proc.h"
#include "tests/support/frame_fixture.h"

namespace {

using Lines = std::vector<std::string>;
using Codes = std::vector<i32>;
using frame_log::Create;

// Results are compared as control codes, which the tests choose themselves, rather than as ids.
// The frame log is static state shared by the tests, so it is reset before and after each one.
class FrameRelationTest : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        frame_log::Reset();
    }
    void TearDown() override {
        frame_log::Reset();
        FrameFixture::TearDown();
    }

    // The codes of a frame's children walked by a first relation and then a
    // following one.
    static Codes Walk(FrameId parent, u32 first, u32 next) {
        Codes codes;
        // The first relation takes no reference, the following ones take the frame just reached,
        // and id 0 ends the walk. The children must not change during this loop.
        for (FrameId f = FrameGetRelative(parent, first, 0); f; f = FrameGetRelative(parent, next, f))
            codes.push_back(FrameGetControlCode(f));
        return codes;
    }
    static Codes Siblings(FrameId parent) {
        return Walk(parent, FRAME_RELATION_FIRST_CHILD, FRAME_RELATION_NEXT_SIBLING);
    }
    static Codes Depth(FrameId parent) {
        return Walk(parent, FRAME_RELATION_DEPTH_FIRST, FRAME_RELATION_DEPTH_NEXT);
    }
    // Listed from the bottom up, so the last code is the top-most popup.
    static Codes Popups() {
        CArray<Frame *> frames;
        IFrameCollectPopups(frames);
        Codes codes;
        for (Frame *f : frames)
            codes.push_back(f->msg.m_code);
        return codes;
    }
    // Keeps the order in which the messages arrived, which is part of what the popup tests check.
    // A line reads code, then activate, then 1 for gaining and 0 for losing activation; the
    // tooltip shows as -1.
    static Lines Activations() {
        Lines found;
        for (const std::string &line : frame_log::s_lines)
            if (line.find("activate") != std::string::npos)
                found.push_back(line);
        return found;
    }
};

TEST_F(FrameRelationTest, ChildrenAreFoundByCodeEarliestFirst) {
    FrameId top = Create(0, 5);
    FrameId first = Create(top, 1);
    FrameId second = Create(top, 1);
    FrameId other = Create(top, 2);
    EXPECT_EQ(FrameGetChild(top, 1), first);
    EXPECT_EQ(FrameGetChild(top, 2), other);
    EXPECT_EQ(FrameGetChild(top, 3), 0u);
    EXPECT_EQ(FrameGetChild(0, 5), top); // 0: the root's children
    EXPECT_EQ(FrameGetChild(0, 1), 0u);  // not a grandchild
    // With the earlier of the two gone, the look-up by code falls through to the next child with
    // the same code. Names behave differently, as the next test shows.
    FrameDestroy(first);
    EXPECT_EQ(FrameGetChild(top, 1), second);
    FrameId tooltip = Create(0, FRAME_CODE_TOOLTIP);
    EXPECT_EQ(FrameGetChild(0, FRAME_CODE_TOOLTIP), tooltip);
    EXPECT_EQ(FrameGetChild(top, FRAME_CODE_TOOLTIP), 0u);
}

TEST_F(FrameRelationTest, OnlyTheFirstOfSiblingNamesakesIsFoundByName) {
    FrameId top = Create(0, 1);
    FrameId first = Create(top, 2, 0, u"Title");
    FrameId second = Create(top, 3, 0, u"title"); // names compare without case
    // The same name again, but under another parent: names only clash among siblings, so this
    // frame is found below first.
    FrameId elsewhere = Create(first, 4, 0, u"Title");
    Frame *topFrame = IFrameFromId(top);
    EXPECT_EQ(IFrameFindByName(topFrame, StrHashI(u"TITLE")), IFrameFromId(first));
    EXPECT_EQ(IFrameFindByName(IFrameFromId(first), StrHashI(u"Title")), IFrameFromId(elsewhere));
    EXPECT_EQ(IFrameFindByName(topFrame, StrHashI(u"other")), nullptr);
    FrameDestroy(first);
    // The namesake never entered the table.
    EXPECT_EQ(IFrameFindByName(topFrame, StrHashI(u"Title")), nullptr);
    EXPECT_TRUE(FrameIsValid(second));
}

// The sibling list and the depth list are separate orders of the same children. Moving 4 before 2
// turns 1 2 3 4 into 1 4 2 3 for siblings, while the depth walk still gives 1 2 3 4.
TEST_F(FrameRelationTest, SiblingOrderMovesOnlyTheSiblingList) {
    struct Case {
        const char *name;
        i32 moved;
        u32 order;
        // With no sibling given, AFTER means after nothing, so first, and BEFORE means before
        // nothing, so last.
        i32 sibling; // 0: none
        Codes siblings;
    };
    const Case cases[] = {
        {"after a sibling", 1, FRAME_SIBLING_AFTER, 3, {2, 3, 1, 4}},
        {"first", 3, FRAME_SIBLING_AFTER, 0, {3, 1, 2, 4}},
        {"before a sibling", 4, FRAME_SIBLING_BEFORE, 2, {1, 4, 2, 3}},
        {"last", 1, FRAME_SIBLING_BEFORE, 0, {2, 3, 4, 1}},
        {"any other order", 1, 7, 3, {1, 2, 3, 4}},
        {"next to itself", 2, FRAME_SIBLING_AFTER, 2, {1, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameId top = Create(0, 100);
        for (i32 code = 1; code <= 4; ++code)
            Create(top, code);
        FrameSetSiblingOrder(FrameGetChild(top, c.moved), c.order, c.sibling ? FrameGetChild(top, c.sibling) : 0);
        EXPECT_EQ(Siblings(top), c.siblings);
        EXPECT_EQ(Walk(top, FRAME_RELATION_LAST_CHILD, FRAME_RELATION_PREV_SIBLING),
                  Codes(c.siblings.rbegin(), c.siblings.rend()));
        EXPECT_EQ(Depth(top), (Codes{1, 2, 3, 4}));
        FrameDestroy(top);
    }
}

// A frame that gets a new layer goes to the top of that layer: b enters layer 2 after a and lies
// above it. Setting the layer a frame already has must do nothing, or the second call for a would
// lift it over b.
TEST_F(FrameRelationTest, DepthOrderIsByLayerWithLaterFramesAboveTheirLayer) {
    FrameId top = Create(0, 100);
    FrameId a = Create(top, 1);
    FrameId b = Create(top, 2);
    FrameId c = Create(top, 3);
    EXPECT_EQ(Depth(top), (Codes{1, 2, 3}));
    FrameSetLayer(a, 2);
    EXPECT_EQ(Depth(top), (Codes{2, 3, 1}));
    FrameSetLayer(c, -1);
    EXPECT_EQ(Depth(top), (Codes{3, 2, 1}));
    FrameSetLayer(b, 2); // above the frame already on layer 2
    EXPECT_EQ(Depth(top), (Codes{3, 1, 2}));
    FrameId d = Create(top, 4); // layer 0: above -1, below 2
    EXPECT_EQ(Depth(top), (Codes{3, 4, 1, 2}));
    FrameSetLayer(a, 2); // the same value moves nothing
    EXPECT_EQ(Depth(top), (Codes{3, 4, 1, 2}));
    EXPECT_EQ(Walk(top, FRAME_RELATION_DEPTH_LAST, FRAME_RELATION_DEPTH_PREV), (Codes{2, 1, 4, 3}));
    EXPECT_EQ(Siblings(top), (Codes{1, 2, 3, 4}));
    EXPECT_EQ(IFrameGetLayer(IFrameFromId(d)), 0);

    // Tells whether the step crosses to another layer: from c on -1 to d on 0 it does, from a to
    // b, both on 2, it does not. One variable serves all three calls, so the function has to write
    // false as well as true.
    bool changed = false;
    Frame *topFrame = IFrameFromId(top);
    EXPECT_EQ(IFrameNextInDepth(topFrame, IFrameFromId(c), &changed), IFrameFromId(d));
    EXPECT_TRUE(changed);
    EXPECT_EQ(IFrameNextInDepth(topFrame, IFrameFromId(a), &changed), IFrameFromId(b));
    EXPECT_FALSE(changed);
    EXPECT_EQ(IFrameNextInDepth(topFrame, IFrameFromId(b), &changed), nullptr);
    EXPECT_FALSE(changed);
}

TEST_F(FrameRelationTest, ParentsAndDescendants) {
    FrameId top = Create(0, 1);
    FrameId middle = Create(top, 2);
    FrameId leaf = Create(middle, 3);
    FrameId other = Create(0, 4);
    // Frames created under 0 hang below the root, so their parent is the root's id and not 0; the
    // root itself reports 0.
    FrameId root = IFrameGetId(FrameGetRoot());
    EXPECT_EQ(FrameGetParent(leaf), middle);
    EXPECT_EQ(FrameGetParent(top), root);
    EXPECT_EQ(FrameGetParent(root), 0u);
    // A frame counts as its own descendant, and 0 is not a descendant of a frame.
    const struct {
        FrameId frame, other;
        bool below;
    } cases[] = {
        {top, leaf, true}, {top, top, true},    {middle, leaf, true}, {leaf, top, false},
        {top, other, false}, {root, leaf, true}, {top, 0, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FrameIsDescendant(c.frame, c.other), c.below) << c.frame << " over " << c.other;
}

TEST_F(FrameRelationTest, AMarkerWalkVisitsEveryChildOnceWhileChildrenGoAndMove) {
    FrameId top = Create(0, 100);
    for (i32 code = 1; code <= 6; ++code)
        Create(top, code);
    Frame *parent = IFrameFromId(top);
    // The marker is itself linked into the child list and keeps the place in it. That is why the
    // walk can go on after the current child is destroyed or moved, where stepping from the child
    // would be lost or start again from the front.
    FrameRelation marker;
    Codes visited;
    u32 relation = FRAME_RELATION_FIRST_CHILD;
    while (Frame *child = IFrameStepMarker(parent, relation, &marker)) {
        relation = FRAME_RELATION_NEXT_SIBLING;
        // Read before the reactions below, since they may destroy the child and it must not be
        // touched afterwards.
        i32 code = child->msg.m_code;
        visited.push_back(code);
        FrameId id = IFrameGetId(child);
        if (code == 2)
            FrameDestroy(id); // the frame being visited goes
        // 3 goes to the front but the marker keeps its place, so the next stop is 4; following 3
        // itself would lead to 1 again.
        if (code == 3)
            FrameSetSiblingOrder(id, FRAME_SIBLING_AFTER, 0); // the frame being visited moves to the front
        if (code == 4)
            FrameDestroy(FrameGetChild(top, 5)); // a frame not yet visited goes
    }
    EXPECT_EQ(visited, (Codes{1, 2, 3, 4, 6}));
    // Look-ups never see the marker, even while it is linked.
    IFrameStepMarker(parent, FRAME_RELATION_FIRST_CHILD, &marker);
    EXPECT_EQ(Siblings(top), (Codes{3, 1, 4, 6}));
    EXPECT_EQ(Walk(top, FRAME_RELATION_LAST_CHILD, FRAME_RELATION_PREV_SIBLING), (Codes{6, 4, 1, 3}));

    // The depth list walks the same way, top down.
    FrameRelation depthMarker;
    Codes downwards;
    relation = FRAME_RELATION_DEPTH_LAST;
    while (Frame *child = IFrameStepMarker(parent, relation, &depthMarker)) {
        relation = FRAME_RELATION_DEPTH_PREV;
        downwards.push_back(child->msg.m_code);
        FrameDestroy(IFrameGetId(child));
    }
    // 3 still lies between 4 and 1: the move to the front above changed the sibling list, not the
    // depth list.
    EXPECT_EQ(downwards, (Codes{6, 4, 3, 1}));
}

TEST_F(FrameRelationTest, OverlaysAreKeptInRegistrationOrder) {
    FrameId a = Create(0, 1, FRAME_STYLE_OVERLAY);
    Create(a, 2, FRAME_STYLE_OVERLAY);
    Create(0, 3, FRAME_STYLE_OVERLAY);
    Create(0, 4);
    CArray<Frame *> frames;
    IFrameCollectOverlays(frames);
    Codes codes;
    for (Frame *f : frames)
        codes.push_back(f->msg.m_code);
    EXPECT_EQ(codes, (Codes{1, 2, 3}));
    EXPECT_TRUE(Popups().empty());
    // Its child 2 is destroyed with it and leaves the list too, so 3 alone remains.
    FrameDestroy(a);
    ArrayClear(frames);
    IFrameCollectOverlays(frames);
    ASSERT_EQ(frames.Count(), 1u);
    EXPECT_EQ(frames[0]->msg.m_code, 3);
}

TEST_F(FrameRelationTest, PopupActivationOrder) {
    FrameId a = Create(0, 1, FRAME_STYLE_POPUP);
    FrameId inA = Create(a, 10);
    Create(0, 2, FRAME_STYLE_POPUP);
    FrameId c = Create(0, 3, FRAME_STYLE_POPUP);
    FrameId plain = Create(0, 4);
    EXPECT_EQ(Popups(), (Codes{1, 2, 3}));

    // A frame inside a popup activates that popup: the active one is told
    // first, and the popup becomes the top-most.
    frame_log::s_lines.clear();
    FrameActivate(inA);
    EXPECT_EQ(Activations(), (Lines{"3 activate 0", "1 activate 1"}));
    EXPECT_EQ(Popups(), (Codes{2, 3, 1}));

    // Activating the active popup again tells it both.
    frame_log::s_lines.clear();
    FrameActivate(a);
    EXPECT_EQ(Activations(), (Lines{"1 activate 0", "1 activate 1"}));
    EXPECT_EQ(Popups(), (Codes{2, 3, 1}));

    // A frame of the main tree deactivates the top popup and moves nothing.
    frame_log::s_lines.clear();
    FrameActivate(plain);
    EXPECT_EQ(Activations(), (Lines{"1 activate 0"}));
    EXPECT_EQ(Popups(), (Codes{2, 3, 1}));

    // The tooltip stays on top: a popup created while it shows goes right
    // below it, and the tooltip hears that it is no longer active.
    FrameId tooltip = Create(0, FRAME_CODE_TOOLTIP, FRAME_STYLE_POPUP);
    EXPECT_EQ(Popups(), (Codes{2, 3, 1, FRAME_CODE_TOOLTIP}));
    frame_log::s_lines.clear();
    // Creating a popup under the tooltip tells the tooltip 0 but sends 5 no activate 1; compare
    // FrameActivate below, which sends both.
    FrameId d = Create(0, 5, FRAME_STYLE_POPUP);
    EXPECT_EQ(Activations(), (Lines{"-1 activate 0"}));
    EXPECT_EQ(Popups(), (Codes{2, 3, 1, 5, FRAME_CODE_TOOLTIP}));
    frame_log::s_lines.clear();
    // 3 moves up from second place, but only to the place right below the tooltip. The tooltip
    // hears a 0 again although it already had one.
    FrameActivate(c);
    EXPECT_EQ(Activations(), (Lines{"-1 activate 0", "3 activate 1"}));
    EXPECT_EQ(Popups(), (Codes{2, 1, 5, 3, FRAME_CODE_TOOLTIP}));

    // Destroying a popup that is not the active one sends nothing.
    frame_log::s_lines.clear();
    FrameDestroy(a);
    EXPECT_TRUE(Activations().empty());
    EXPECT_EQ(Popups(), (Codes{2, 5, 3, FRAME_CODE_TOOLTIP}));

    // Destroying the active popup activates the one below it.
    frame_log::s_lines.clear();
    FrameDestroy(tooltip);
    EXPECT_EQ(Activations(), (Lines{"-1 activate 0", "3 activate 1"}));
    EXPECT_EQ(Popups(), (Codes{2, 5, 3}));
    frame_log::s_lines.clear();
    FrameDestroy(c);
    EXPECT_EQ(Activations(), (Lines{"3 activate 0", "5 activate 1"}));
    EXPECT_EQ(Popups(), (Codes{2, 5}));
    FrameDestroy(d);
    frame_log::s_lines.clear();
    FrameDestroy(FrameGetChild(0, 2)); // the last popup: nothing to activate
    EXPECT_EQ(Activations(), (Lines{"2 activate 0"}));
    EXPECT_TRUE(Popups().empty());
}

// The order has three bands: ordinary popups, the drag image, the tooltip. Creating or activating
// a popup moves it only to the top of its own band, so 3 lands above 2 and below the drag image,
// and activating the drag image does not lift it over the tooltip.
TEST_F(FrameRelationTest, TheDragImageStaysAboveOrdinaryPopupsAndBelowTheTooltip) {
    Create(0, 1, FRAME_STYLE_POPUP);
    FrameId drag = Create(0, FRAME_CODE_DRAG_IMAGE, FRAME_STYLE_POPUP);
    FrameId b = Create(0, 2, FRAME_STYLE_POPUP);
    EXPECT_EQ(Popups(), (Codes{1, 2, FRAME_CODE_DRAG_IMAGE}));
    Create(0, FRAME_CODE_TOOLTIP, FRAME_STYLE_POPUP);
    FrameActivate(b);
    FrameActivate(drag);
    EXPECT_EQ(Popups(), (Codes{1, 2, FRAME_CODE_DRAG_IMAGE, FRAME_CODE_TOOLTIP}));
    Create(0, 3, FRAME_STYLE_POPUP);
    EXPECT_EQ(Popups(), (Codes{1, 2, 3, FRAME_CODE_DRAG_IMAGE, FRAME_CODE_TOOLTIP}));
}

TEST_F(FrameRelationTest, ADeactivatedPopupMayDestroyTheOneBeingActivated) {
    FrameId a = Create(0, 1, FRAME_STYLE_POPUP);
    FrameId b = Create(0, 2, FRAME_STYLE_POPUP);
    // A null msg is the deactivation. When 1 is activated, 2 is told first that it is losing, and
    // this reaction destroys 1 before its own turn comes. The lambda captures nothing, so it finds
    // both popups by their codes.
    frame_log::s_react = [](const FrameMsgHdr &hdr, void *msg, void *, bool *) {
        if (hdr.msgId == FRAME_MSG_ACTIVATE && !msg && FrameGetControlCode(hdr.frameId) == 2)
            FrameDestroy(FrameGetChild(0, 1));
        return 0;
    };
    frame_log::s_lines.clear();
    // After the first message a no longer exists, so the call must check again before it tells or
    // raises it; 2 is left as the sole popup.
    FrameActivate(a);
    EXPECT_FALSE(FrameIsValid(a));
    EXPECT_EQ(Popups(), (Codes{2}));
    EXPECT_TRUE(FrameIsValid(b));
}

using FrameRelationDeathTest = FrameRelationTest;

TEST_F(FrameRelationDeathTest, MisuseFailsItsAssertion) {
    FrameId top = Create(0, 1);
    FrameId child = Create(top, 2);
    FrameId other = Create(0, 3);
    const struct {
        const char *name;
        std::function<void()> misuse;
        const char *message;
    } cases[] = {
        {"popup and overlay", [] { Create(0, 9, FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY); },
         "A frame cannot be both a popup and an overlay."},
        {"relation out of range", [top] { FrameGetRelative(top, FRAME_RELATIONS, 0); },
         "No valid case for switch variable 'relation'"},
        {"next sibling without a reference", [top] { FrameGetRelative(top, FRAME_RELATION_NEXT_SIBLING, 0); },
         "node"},
        {"sibling of another parent", [child, other] { FrameSetSiblingOrder(child, FRAME_SIBLING_AFTER, other); },
         "sibling->relation.GetParent\\(\\) == parent"},
        {"sibling order of the root",
         [] { FrameSetSiblingOrder(IFrameGetId(FrameGetRoot()), FRAME_SIBLING_AFTER, 0); }, "parent"},
        {"a second frame without a parent",
         [] {
             // The fixture has already built the root, so the code table is not empty and a second
             // frame with a null parent must be refused.
             Frame frame;
             IFrameRelationConstruct(&frame, nullptr, 0, nullptr);
         },
         "m_keyCode.m_parent \\|\\| !s_codeTable.Head\\(\\)"},
        {"frame id 0", [] { FrameGetParent(0); }, "frameId"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The call runs in a child process, so what it changes is not seen here and each case
        // meets the same tree. The messages are patterns, hence the escaped parentheses and bars.
        EXPECT_DEATH(c.misuse(), c.message);
    }
}

} // namespace
