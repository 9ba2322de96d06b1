// Layout of a frame's children by a small tree of nodes: columns and rows
// that stack their members, frame nodes that stand for a child frame (found
// by its control code) and fixed spaces.
//
// Arranging works like docking: each node is placed against an edge of the
// space that is left, centred or stretched, and a node that consumes space
// takes it away from what its later siblings get. A window measures its
// layout from FRAME_MSG_MEASURE and arranges it from FRAME_MSG_LAYOUT.
//
// The node array holds the tree in order: a group node, its members, then a
// null entry that closes the group. A complete layout is one root group with
// its closing null as the last entry. Nodes come from one pool shared by all
// layouts, which lives for the whole run.
//
//   CLayoutBeginColumn(&layout, 3, 3, false);         // the root fills the frame
//   CLayoutAddFrame(&layout, CODE_TITLE, 0, 0, true);  // stacked from the top
//   CLayoutAddSpace(&layout, 4.0f, 1, 0);
//   CLayoutAddFrame(&layout, CODE_LIST, 3, 3, true)->SetDims(200, 0, 1);
//   CLayoutEnd(&layout);
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/frame/frame.h"

namespace Ui {

class CLayout {
public:
    // Margin flags: the placement flags of FramePlace.
    enum : u32 {
        BOTTOM = FrameMargins::BOTTOM,
        CENTER = FrameMargins::CENTER,
        LEFT = FrameMargins::LEFT,
        RIGHT = FrameMargins::RIGHT,
        TOP = FrameMargins::TOP,
        FILL_H = FrameMargins::FILL_H,
        FILL_V = FrameMargins::FILL_V,
        CONSUME_H = FrameMargins::CONSUME_H,
        CONSUME_V = FrameMargins::CONSUME_V,
        HORIZONTAL_MASK = CENTER | LEFT | RIGHT | FILL_H, // 0x2E
        VERTICAL_MASK = BOTTOM | CENTER | TOP | FILL_V,   // 0x53
    };

    // Node types.
    enum : u32 {
        CODE_COLUMN = 0,
        CODE_FRAME = 1,
        CODE_SPACE = 2,
        CODE_ROW = 3,
    };

    // Kinds of dimensions (SizeNode::SetDims).
    enum : u32 {
        DIMS_MAXIMUM = 0, // a 0 component becomes UNBOUNDED
        DIMS_MINIMUM = 1, // a 0 component sets no limit
        DIMS_FIXED = 2,   // a 0 component sets no size
    };

    // The extent that stands for "no bound".
    static constexpr float UNBOUNDED = 100000.0f;

    // Bits of SizeNode::m_flags.
    enum : u8 {
        NODE_DIMS_MAXIMUM = 0x1,
        NODE_DIMS_MINIMUM = 0x2,
        NODE_DIMS_FIXED = 0x4,
        NODE_KEEP_SPACE = 0x8, // a hidden child keeps its space
    };

    class SizeNode {
    public:
        virtual void SetDims(float width, float height, u32 dimsType);
        virtual void SetMargins(float left, float bottom, float right, float top);
        virtual void SetKeepSpace(bool on);

        union {
            i32 code;     // frame node: the child's control code
            float length; // space node
        } m_value;
        MathVec2 m_dims;
        u8 m_flags;
        float m_margins[4]; // left, bottom, right, top
        u32 m_marginFlags;
        u32 m_nodeType;
    };

    CLayout() = default;
    virtual ~CLayout() = default;
    CLayout(const CLayout &) = delete;
    CLayout &operator=(const CLayout &) = delete;

    // Reduces a space node's flags to its group's direction (CONSUME_H for a
    // row, CONSUME_V for a column): the bits of the other axis go.
    virtual u32 AdjustSpaceFlags(u32 marginFlags, u32 direction) const;

    FrameId m_frameId = 0;
    CArray<SizeNode *> m_nodes{64};
};

} // namespace Ui

// The margin flags of placement codes (0 LEFT/TOP, 1 CENTER, 2 RIGHT/BOTTOM,
// 3 FILL), with the consume bits of the non-centred axes when asked.
u32 CLayoutPlacementFlags(u32 hPlace, u32 vPlace, bool consume);
// Asserts that a margin-flag word places a node on both axes without
// contradiction.
void CLayoutCheckFlags(u32 marginFlags);

void CLayoutInit(Ui::CLayout *layout);
void CLayoutRelease(Ui::CLayout *layout);
void CLayoutSetFrame(Ui::CLayout *layout, FrameId frameId);
// Returns every node to the pool; the layout can be built again.
void CLayoutClear(Ui::CLayout *layout);

// Groups and frame nodes start with unbounded maximum dimensions.
Ui::CLayout::SizeNode *CLayoutBeginColumn(Ui::CLayout *layout, u32 hPlace, u32 vPlace, bool consume);
Ui::CLayout::SizeNode *CLayoutBeginRow(Ui::CLayout *layout, u32 hPlace, u32 vPlace, bool consume);
Ui::CLayout::SizeNode *CLayoutAddFrame(Ui::CLayout *layout, i32 code, u32 hPlace, u32 vPlace, bool consume);
// A space consumes along the edge it is placed against; it never fills.
Ui::CLayout::SizeNode *CLayoutAddSpace(Ui::CLayout *layout, float length, u32 hPlace, u32 vPlace);
void CLayoutEnd(Ui::CLayout *layout);

// The size the layout needs within the available size (0: unbounded); an
// empty layout needs nothing.
MathVec2 CLayoutMeasure(Ui::CLayout *layout, const MathVec2 &available);
// Places every child inside the rectangle, which is consumed in place.
void CLayoutArrange(Ui::CLayout *layout, MathRect *rect);
