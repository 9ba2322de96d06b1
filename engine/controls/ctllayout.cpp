/*
 * Measures and places the child frames of a frame from a tree of rows, columns, frames and spaces.
 * The tree is one flat array in depth-first order: a group's members follow its node, and a null
 * entry closes it. Callers open one root group, add members, close each group with CLayoutEnd,
 * then call CLayoutMeasure or CLayoutArrange. Both walk the array recursively with a shared index,
 * and arranging measures each group first to learn its size. While arranging, one rectangle is
 * passed from member to member and shrinks as they consume it.
 */
#include "engine/controls/ctllayout.h"

#include <new>

#include "base/rtl/pool.h"

using Ui::CLayout;
typedef CLayout::SizeNode SizeNode;

namespace {

// One pool serves the nodes of every layout, so nodes must go back through FreeNodes and not
// through delete.
CPool s_nodePool;

constexpr u32 POSITION_MASK = CLayout::HORIZONTAL_MASK | CLayout::VERTICAL_MASK;

inline float Min(float a, float b) {
    return a < b ? a : b;
}

inline float Max(float a, float b) {
    return a > b ? a : b;
}

// The new node starts with no margins and an unbounded maximum size, so it limits nothing until
// SetDims is called. The array stores pointers, so the returned node stays valid while more are
// added, until the layout is cleared or released.
SizeNode *NewNode(CLayout *layout, u32 type, u32 marginFlags) {
    SizeNode *node = new (s_nodePool.PoolAlloc((u32)sizeof(SizeNode), "SizeNode")) SizeNode;
    node->m_value.code = 0;
    node->m_dims = {CLayout::UNBOUNDED, CLayout::UNBOUNDED};
    node->m_flags = CLayout::NODE_DIMS_MAXIMUM;
    for (float &m : node->m_margins)
        m = 0.0f;
    node->m_marginFlags = marginFlags;
    node->m_nodeType = type;
    ArrayAdd(layout->m_nodes, node);
    return node;
}

// Skips the null entries that close groups. The array still holds the freed pointers afterwards,
// so the caller must empty it at once.
void FreeNodes(CLayout *layout) {
    for (SizeNode *node : layout->m_nodes) {
        if (node)
            s_nodePool.PoolFree(node); // nodes hold nothing to tear down
    }
}

// Whether the axis has a position bit other than CENTER.
inline bool HasHorizontalEdge(u32 flags) {
    return (flags & (CLayout::LEFT | CLayout::RIGHT | CLayout::FILL_H)) != 0;
}

inline bool HasVerticalEdge(u32 flags) {
    return (flags & (CLayout::BOTTOM | CLayout::TOP | CLayout::FILL_V)) != 0;
}

// Groups and spaces always count as visible. A frame node needs an existing child, which must be
// shown unless the node keeps its space; otherwise it takes no room, margins included.
bool IsVisible(const CLayout *layout, const SizeNode *node) {
    if (node->m_nodeType != CLayout::CODE_FRAME)
        return true;
    FrameId child = FrameGetChild(layout->m_frameId, node->m_value.code);
    if (!child)
        return false;
    return FrameIsShown(child) || (node->m_flags & CLayout::NODE_KEEP_SPACE);
}

// The available size limited by the node's dimensions; `fixed` is set when
// the node has both fixed components and its content is not asked.
MathVec2 LimitAvailable(const SizeNode *node, MathVec2 avail, bool *fixed) {
    *fixed = false;
    if (node->m_flags & CLayout::NODE_DIMS_MAXIMUM) {
        avail.x = Min(avail.x, node->m_dims.x);
        avail.y = Min(avail.y, node->m_dims.y);
    } else if (node->m_flags & CLayout::NODE_DIMS_FIXED) {
        // Zero means the component is not set. With both set, the available size is returned
        // unchanged and the caller applies the dimensions itself; with one set, it replaces that
        // axis, so {100, 0} against {80, 50} gives {100, 50}.
        if (node->m_dims.x != 0.0f && node->m_dims.y != 0.0f)
            *fixed = true;
        else if (node->m_dims.x != 0.0f)
            avail.x = node->m_dims.x;
        else if (node->m_dims.y != 0.0f)
            avail.y = node->m_dims.y;
    }
    return avail;
}

SizeNode *NextEntry(CLayout *layout, u32 *index) {
    ++*index;
    // Running off the end means that a group was never closed with CLayoutEnd.
    if (*index >= layout->m_nodes.Count())
        AssertFail("node == NULL", __FILE__, __LINE__);
    return layout->m_nodes[*index];
}

// Leaves *index on the group's closing entry without measuring anything.
void SkipGroup(CLayout *layout, u32 *index) {
    // Nested groups have closing nulls of their own, so only the null that brings the depth back
    // to zero ends this group.
    u32 depth = 1;
    while (depth) {
        SizeNode *node = NextEntry(layout, index);
        if (!node)
            --depth;
        else if (node->m_nodeType == CLayout::CODE_COLUMN || node->m_nodeType == CLayout::CODE_ROW)
            ++depth;
    }
}

// Measures the node at *index and leaves *index on its last entry (the
// closing null of a group).
MathVec2 MeasureNode(CLayout *layout, u32 *index, const MathVec2 &avail, u32 parentDir) {
    SizeNode *node = layout->m_nodes[*index];
    ASSERT(node);
    const float h = node->m_margins[0] + node->m_margins[2];
    const float v = node->m_margins[1] + node->m_margins[3];
    bool fixed;
    MathVec2 limited = LimitAvailable(node, avail, &fixed);
    // The room left for the content once the margins are taken off, never below zero. For a group
    // it shrinks further as members consume it.
    MathVec2 inner = {Max(limited.x - h, 0.0f), Max(limited.y - v, 0.0f)};
    MathVec2 size = {0.0f, 0.0f};
    bool visible = true;

    switch (node->m_nodeType) {
    case CLayout::CODE_COLUMN:
    case CLayout::CODE_ROW: {
        if (fixed) {
            // The members' sizes do not matter here, but the index must still move past them, or
            // the parent would take them for its own members.
            SkipGroup(layout, index);
            break;
        }
        const bool row = node->m_nodeType == CLayout::CODE_ROW;
        const u32 dir = row ? CLayout::CONSUME_H : CLayout::CONSUME_V;
        for (;;) {
            SizeNode *member = NextEntry(layout, index);
            if (!member)
                break;
            MathVec2 m = MeasureNode(layout, index, inner, dir);
            // Members may report more than they were offered, for example through a fixed size.
            // Cutting them back keeps the remaining space from going negative in the subtraction
            // below.
            m.x = Min(m.x, inner.x);
            m.y = Min(m.y, inner.y);
            const bool consumes = (member->m_marginFlags & (CLayout::CONSUME_H | CLayout::CONSUME_V)) != 0;
            if (row) {
                if (!(member->m_marginFlags & CLayout::HORIZONTAL_MASK))
                    AssertFail("thisNode->m_nodeType != CODE_ROW || IS_TRUE(node->m_marginFlags & HORIZONTAL_MASK)",
                               __FILE__, __LINE__);
                // Consuming members stand side by side and add up, while the others overlap and
                // only the largest counts. With 200 available, consuming widths of 50 and 70 give
                // a size of 120 and leave 80 for the next member.
                if (consumes) {
                    size.x += m.x;
                    inner.x -= m.x;
                    if (!(inner.x >= 0.0f))
                        AssertFail("localMaxDims.x >= 0.0f", __FILE__, __LINE__);
                } else {
                    size.x = Max(size.x, m.x);
                }
                size.y = Max(size.y, m.y);
            } else {
                if (!(member->m_marginFlags & CLayout::VERTICAL_MASK))
                    AssertFail("thisNode->m_nodeType != CODE_COLUMN || IS_TRUE(node->m_marginFlags & VERTICAL_MASK)",
                               __FILE__, __LINE__);
                if (consumes) {
                    size.y += m.y;
                    inner.y -= m.y;
                    if (!(inner.y >= 0.0f))
                        AssertFail("localMaxDims.y >= 0.0f", __FILE__, __LINE__);
                } else {
                    size.y = Max(size.y, m.y);
                }
                size.x = Max(size.x, m.x);
            }
        }
        break;
    }
    case CLayout::CODE_FRAME:
        visible = IsVisible(layout, node);
        // An invisible frame keeps a size of zero and also skips the dimensions and margins below.
        if (visible && !fixed) {
            FrameId child = FrameGetChild(layout->m_frameId, node->m_value.code);
            FrameMeasure(&size, child, inner);
        }
        break;
    case CLayout::CODE_SPACE: {
        if (fixed)
            AssertFail("!skipQuery", __FILE__, __LINE__);
        // A space has length only along its parent's direction: placed left and top with length 8,
        // it measures 8 by 0 in a row and 0 by 8 in a column.
        u32 flags = layout->AdjustSpaceFlags(node->m_marginFlags, parentDir);
        if (flags & (CLayout::LEFT | CLayout::RIGHT))
            size.x = node->m_value.length;
        else if (flags & (CLayout::BOTTOM | CLayout::TOP))
            size.y = node->m_value.length;
        break;
    }
    default:
        ASSERT_NO_VALID_CASE(node->m_nodeType);
    }

    if (visible) {
        // Fixed and minimum sizes exclude the margins, which are added afterwards: a fixed width
        // of 100 with margins of 5 on both sides measures 110. A maximum includes them, since
        // LimitAvailable applied it before they were taken off.
        if (node->m_flags & CLayout::NODE_DIMS_FIXED) {
            if (node->m_dims.x != 0.0f)
                size.x = node->m_dims.x;
            if (node->m_dims.y != 0.0f)
                size.y = node->m_dims.y;
        } else if (node->m_flags & CLayout::NODE_DIMS_MINIMUM) {
            size.x = Max(size.x, node->m_dims.x);
            size.y = Max(size.y, node->m_dims.y);
        }
        size.x += h;
        size.y += v;
    }
    // A node that used up the space on an axis takes all of it.
    if (inner.x == 0.0f)
        size.x = avail.x;
    // Top and bottom margins of 6 in a height of 10 leave no inner height and would add up to 12;
    // the result is 10 instead.
    if (inner.y == 0.0f)
        size.y = avail.y;
    return size;
}

// On entry the rectangle is the space still free in the parent; on return it is what remains for
// the next sibling. Like MeasureNode, it leaves the index on the node's last entry.
void ArrangeNode(CLayout *layout, u32 *index, MathRect *rect, u32 parentDir) {
    SizeNode *node = layout->m_nodes[*index];
    ASSERT(node);
    if (!MathRectIsValid(*rect))
        AssertFail("MathRectIsValid(rect)", __FILE__, __LINE__);
    bool fixed;
    const MathVec2 avail = LimitAvailable(node, {rect->x1 - rect->x0, rect->y1 - rect->y0}, &fixed);
    const float *margins = node->m_margins; // left, bottom, right, top
    const float h = margins[0] + margins[2];
    const float v = margins[1] + margins[3];

    // A node can consume only along its parent's direction, so the other consume flag is dropped:
    // in a column, a member placed left and top takes height but leaves the width to its siblings.
    u32 flags = node->m_marginFlags;
    if ((flags & POSITION_MASK) == CLayout::CENTER)
        flags = CLayout::CENTER;
    else
        flags &= ~(parentDir == CLayout::CONSUME_V ? CLayout::CONSUME_H : CLayout::CONSUME_V);

    // CENTER is one bit shared by both axes, so an axis is centred only when it has no edge or
    // fill bit of its own. CENTER with TOP centres horizontally only.
    const bool hCenter = (flags & CLayout::CENTER) && !HasHorizontalEdge(flags);
    const bool vCenter = (flags & CLayout::CENTER) && !HasVerticalEdge(flags);
    const bool visible = IsVisible(layout, node);
    // Kept from before the margins are applied, so that an axis the node does not consume can be
    // restored at the end.
    const MathRect entry = *rect;
    if (visible) {
        // A node placed at an edge gives up only the margin on that edge for now; the opposite
        // margin comes off after the content, further down. Filled and centred axes lose both
        // margins here.
        if (flags & (CLayout::LEFT | CLayout::FILL_H) || hCenter)
            FrameMarginsAdjust(margins[0], CLayout::LEFT, rect);
        if (flags & (CLayout::RIGHT | CLayout::FILL_H) || hCenter)
            FrameMarginsAdjust(margins[2], CLayout::RIGHT, rect);
        if (flags & (CLayout::BOTTOM | CLayout::FILL_V) || vCenter)
            FrameMarginsAdjust(margins[1], CLayout::BOTTOM, rect);
        if (flags & (CLayout::TOP | CLayout::FILL_V) || vCenter)
            FrameMarginsAdjust(margins[3], CLayout::TOP, rect);
    }

    switch (node->m_nodeType) {
    case CLayout::CODE_COLUMN:
    case CLayout::CODE_ROW: {
        // Measuring moves its index to the closing null, so it works on a copy; the loop below has
        // to visit the same members again. The available size still includes the margins because
        // MeasureNode subtracts them itself, and they are taken off its result afterwards.
        u32 measureIndex = *index;
        MathVec2 size = MeasureNode(layout, &measureIndex, avail, parentDir);
        size.x = Max(size.x - h, 0.0f);
        size.y = Max(size.y - v, 0.0f);
        MathRect group = *rect;
        // y0 is the bottom edge and y1 the top. An axis that fills matches none of these cases and
        // keeps the whole rectangle.
        if (flags & CLayout::BOTTOM)
            group.y1 = group.y0 + size.y;
        else if (flags & CLayout::TOP)
            group.y0 = group.y1 - size.y;
        else if (vCenter) {
            group.y0 = rect->y0 + ((rect->y1 - rect->y0) - size.y) * 0.5f;
            group.y1 = group.y0 + size.y;
        }
        if (flags & CLayout::LEFT)
            group.x1 = group.x0 + size.x;
        else if (flags & CLayout::RIGHT)
            group.x0 = group.x1 - size.x;
        else if (hCenter) {
            // Half of the spare width goes on each side: a size of 40 in a rectangle from 0 to 100
            // gives 30 to 70.
            group.x0 = rect->x0 + ((rect->x1 - rect->x0) - size.x) * 0.5f;
            group.x1 = group.x0 + size.x;
        }
        if (!MathRectIsValid(group))
            AssertFail("MathRectIsValid(fixedRect)", __FILE__, __LINE__);
        const u32 dir = node->m_nodeType == CLayout::CODE_ROW ? CLayout::CONSUME_H : CLayout::CONSUME_V;
        for (;;) {
            SizeNode *member = NextEntry(layout, index);
            if (!member)
                break;
            // Members share the group's own rectangle, each taking its part from what the earlier
            // ones left, so their order in the array decides their position.
            ArrangeNode(layout, index, &group, dir);
        }
        // The members only shrank the group's rectangle, so the group's own size is taken from the
        // parent's here. At most one consume flag is left after the masking above.
        if (flags & CLayout::CONSUME_V)
            FrameMarginsAdjust(size.y, flags & (CLayout::BOTTOM | CLayout::TOP), rect);
        else if (flags & CLayout::CONSUME_H)
            FrameMarginsAdjust(size.x, flags & (CLayout::LEFT | CLayout::RIGHT), rect);
        break;
    }
    case CLayout::CODE_FRAME: {
        if (!visible)
            break;
        FrameMarginsParams params = {};
        const MathVec2 dims = node->m_dims;
        const bool dimsFixed = (node->m_flags & CLayout::NODE_DIMS_FIXED) != 0;
        const bool dimsMin = (node->m_flags & CLayout::NODE_DIMS_MINIMUM) != 0;
        if (dims.x != 0.0f) {
            // A fixed width gives way to FILL_H and then acts only as an upper limit.
            if (dimsFixed && !(flags & CLayout::FILL_H)) {
                params.inputMask |= FrameMarginsParams::INPUT_WIDTH;
                params.width = dims.x;
            } else if (dimsMin) {
                params.inputMask |= FrameMarginsParams::INPUT_MIN_WIDTH;
                params.width = dims.x;
            } else {
                params.inputMask |= FrameMarginsParams::INPUT_MAX_WIDTH;
                // The maximum includes the margins, as in MeasureNode: a limit of 100 with margins
                // of 5 and 5 lets the frame itself be 90 wide.
                params.width = Max(dims.x - h, 0.0f);
            }
        }
        if (dims.y != 0.0f) {
            if (dimsFixed && !(flags & CLayout::FILL_V)) {
                params.inputMask |= FrameMarginsParams::INPUT_HEIGHT;
                params.height = dims.y;
            } else if (dimsMin) {
                params.inputMask |= FrameMarginsParams::INPUT_MIN_HEIGHT;
                params.height = dims.y;
            } else {
                params.inputMask |= FrameMarginsParams::INPUT_MAX_HEIGHT;
                params.height = Max(dims.y - v, 0.0f);
            }
        }
        FramePlace(FrameGetChild(layout->m_frameId, node->m_value.code), flags, rect, &params);
        break;
    }
    case CLayout::CODE_SPACE: {
        u32 spaceFlags = layout->AdjustSpaceFlags(node->m_marginFlags, parentDir);
        FrameMarginsAdjust(node->m_value.length, spaceFlags & FrameMargins::EDGE_FLAGS, rect);
        break;
    }
    default:
        ASSERT_NO_VALID_CASE(node->m_nodeType);
    }

    if (visible) {
        // Takes off the margin on the far side of the content. A group at the left with margins 4
        // and 6 and a content width of 50 moves x0 from 0 to 4, then 54, then 60.
        if (flags & CLayout::CONSUME_H) {
            if (flags & CLayout::LEFT)
                FrameMarginsAdjust(margins[2], CLayout::LEFT, rect);
            else if (flags & CLayout::RIGHT)
                FrameMarginsAdjust(margins[0], CLayout::RIGHT, rect);
        } else if (h != 0.0f) {
            // The margins of an axis that was not consumed apply to this node alone, so the next
            // sibling gets the full extent back.
            rect->x0 = entry.x0;
            rect->x1 = entry.x1;
        }
        if (flags & CLayout::CONSUME_V) {
            if (flags & CLayout::BOTTOM)
                FrameMarginsAdjust(margins[3], CLayout::BOTTOM, rect);
            else if (flags & CLayout::TOP)
                FrameMarginsAdjust(margins[1], CLayout::TOP, rect);
        } else if (v != 0.0f) {
            rect->y0 = entry.y0;
            rect->y1 = entry.y1;
        }
    }
    if (!MathRectIsValid(*rect))
        AssertFail("MathRectIsValid(localMargins)", __FILE__, __LINE__);
}

// The walk must end on the array's last entry, and that entry must be a closing null. Entries
// after the root group's end, such as a second root, trip the first check.
void CheckComplete(const CLayout *layout, u32 index) {
    if (index != layout->m_nodes.Count() - 1)
        AssertFail("index == m_nodes.Count() - 1", __FILE__, __LINE__);
    if (layout->m_nodes.Top() != nullptr)
        AssertFail("*m_nodes.Top() == NULL", __FILE__, __LINE__);
}

SizeNode *BeginGroup(CLayout *layout, u32 type, u32 hPlace, u32 vPlace, bool consume) {
    u32 flags = CLayoutPlacementFlags(hPlace, vPlace, consume);
    if (flags || layout->m_nodes.Count())
        CLayoutCheckFlags(flags);
    return NewNode(layout, type, flags);
}

} // namespace

// --- Nodes ---------------------------------------------------------------------------

void SizeNode::SetDims(float width, float height, u32 dimsType) {
    // Clears all three kinds first, so a node has one kind of limit at a time and the last call
    // wins.
    m_flags &= (u8)~(CLayout::NODE_DIMS_MAXIMUM | CLayout::NODE_DIMS_MINIMUM | CLayout::NODE_DIMS_FIXED);
    switch (dimsType) {
    case CLayout::DIMS_MAXIMUM:
        m_flags |= CLayout::NODE_DIMS_MAXIMUM;
        // Zero means no limit. It is stored as UNBOUNDED because LimitAvailable takes the smaller
        // value, and a stored zero would leave no room at all. The other two kinds keep the zero
        // and skip that axis.
        if (width == 0.0f)
            width = CLayout::UNBOUNDED;
        if (height == 0.0f)
            height = CLayout::UNBOUNDED;
        break;
    case CLayout::DIMS_MINIMUM:
        m_flags |= CLayout::NODE_DIMS_MINIMUM;
        break;
    case CLayout::DIMS_FIXED:
        m_flags |= CLayout::NODE_DIMS_FIXED;
        break;
    default:
        ASSERT_NO_VALID_CASE(dimsType);
    }
    m_dims = {width, height};
}

void SizeNode::SetMargins(float left, float bottom, float right, float top) {
    m_margins[0] = left;
    m_margins[1] = bottom;
    m_margins[2] = right;
    m_margins[3] = top;
}

void SizeNode::SetKeepSpace(bool on) {
    // With the flag set, a hidden child is still measured and placed, so its siblings do not move
    // when it is hidden or shown.
    if (on)
        m_flags |= CLayout::NODE_KEEP_SPACE;
    else
        m_flags &= (u8)~CLayout::NODE_KEEP_SPACE;
}

u32 CLayout::AdjustSpaceFlags(u32 marginFlags, u32 direction) const {
    if (!(direction & CONSUME_H))
        marginFlags &= ~(u32)HORIZONTAL_MASK;
    if (!(direction & CONSUME_V))
        marginFlags &= ~(u32)VERTICAL_MASK;
    return marginFlags;
}

// --- Flags -----------------------------------------------------------------------------

u32 CLayoutPlacementFlags(u32 hPlace, u32 vPlace, bool consume) {
    // The place values index these tables: 0 is left or top, 1 centre, 2 right or bottom, 3 fill.
    static const u32 horizontal[4] = {CLayout::LEFT, CLayout::CENTER, CLayout::RIGHT, CLayout::FILL_H};
    static const u32 vertical[4] = {CLayout::TOP, CLayout::CENTER, CLayout::BOTTOM, CLayout::FILL_V};
    if (hPlace > 3)
        ASSERT_NO_VALID_CASE(hPlace);
    if (vPlace > 3)
        ASSERT_NO_VALID_CASE(vPlace);
    u32 flags = horizontal[hPlace] | vertical[vPlace];
    if (consume) {
        // A centred axis has no edge to consume from, so places 0 and 1 with consume give LEFT,
        // CENTER and CONSUME_H, without CONSUME_V.
        if (hPlace != 1)
            flags |= CLayout::CONSUME_H;
        if (vPlace != 1)
            flags |= CLayout::CONSUME_V;
    }
    return flags;
}

// A node needs a place on both axes, may not sit at two opposite edges, and may not combine
// filling an axis with an edge of that axis.
void CLayoutCheckFlags(u32 marginFlags) {
    const u32 LEFT = CLayout::LEFT, RIGHT = CLayout::RIGHT, BOTTOM = CLayout::BOTTOM, TOP = CLayout::TOP;
    const u32 FILL_H = CLayout::FILL_H, FILL_V = CLayout::FILL_V;
    const u32 HORIZONTAL_MASK = CLayout::HORIZONTAL_MASK, VERTICAL_MASK = CLayout::VERTICAL_MASK;
    ASSERT(marginFlags & HORIZONTAL_MASK);
    ASSERT(marginFlags & VERTICAL_MASK);
    ASSERT(!(((marginFlags) & (LEFT)) && ((marginFlags) & (RIGHT))));
    ASSERT(!(((marginFlags) & (BOTTOM)) && ((marginFlags) & (TOP))));
    ASSERT(!(((marginFlags) & (FILL_H)) && ((marginFlags) & (LEFT | RIGHT))));
    ASSERT(!(((marginFlags) & (FILL_V)) && ((marginFlags) & (BOTTOM | TOP))));
}

// --- Layouts -----------------------------------------------------------------------------

void CLayoutInit(CLayout *layout) {
    // Frees no nodes, so it suits only a layout that holds none; CLayoutClear and CLayoutRelease
    // are the ways to empty a built one.
    layout->m_frameId = 0;
    ArrayClear(layout->m_nodes);
}

void CLayoutRelease(CLayout *layout) {
    FreeNodes(layout);
    ArrayClear(layout->m_nodes);
}

void CLayoutSetFrame(CLayout *layout, FrameId frameId) {
    layout->m_frameId = frameId;
}

// The frame id stays set, so the nodes can be built again without another CLayoutSetFrame. Node
// pointers handed out earlier are no longer valid.
void CLayoutClear(CLayout *layout) {
    FreeNodes(layout);
    ArrayTruncate(layout->m_nodes, 0);
}

SizeNode *CLayoutBeginColumn(CLayout *layout, u32 hPlace, u32 vPlace, bool consume) {
    return BeginGroup(layout, CLayout::CODE_COLUMN, hPlace, vPlace, consume);
}

SizeNode *CLayoutBeginRow(CLayout *layout, u32 hPlace, u32 vPlace, bool consume) {
    return BeginGroup(layout, CLayout::CODE_ROW, hPlace, vPlace, consume);
}

SizeNode *CLayoutAddFrame(CLayout *layout, i32 code, u32 hPlace, u32 vPlace, bool consume) {
    // A frame cannot be the root; a row or column has to be opened first.
    ASSERT(layout->m_nodes.Count() != 0);
    u32 flags = CLayoutPlacementFlags(hPlace, vPlace, consume);
    CLayoutCheckFlags(flags);
    SizeNode *node = NewNode(layout, CLayout::CODE_FRAME, flags);
    node->m_value.code = code;
    return node;
}

SizeNode *CLayoutAddSpace(CLayout *layout, float length, u32 hPlace, u32 vPlace) {
    u32 marginFlags = CLayoutPlacementFlags(hPlace, vPlace, false);
    const u32 FILL_H = CLayout::FILL_H, FILL_V = CLayout::FILL_V;
    ASSERT(marginFlags);
    if (marginFlags & (FILL_H | FILL_V))
        AssertFail("!IS_TRUE(marginFlags & (FILL_H | FILL_V))", __FILE__, __LINE__);
    // A space consumes on every axis where it has an edge, whichever group it is in;
    // AdjustSpaceFlags later picks the axis that counts. Without the consume flags, a group would
    // overlap the space with its neighbours instead of adding its length.
    if (marginFlags & (CLayout::LEFT | CLayout::RIGHT))
        marginFlags |= CLayout::CONSUME_H;
    if (marginFlags & (CLayout::BOTTOM | CLayout::TOP))
        marginFlags |= CLayout::CONSUME_V;
    SizeNode *node = NewNode(layout, CLayout::CODE_SPACE, marginFlags);
    node->m_value.length = length;
    return node;
}

void CLayoutEnd(CLayout *layout) {
    ASSERT(layout->m_nodes.Count());
    // The null closes the innermost open group, so each begun row or column needs one matching
    // call, the root included.
    ArrayAdd(layout->m_nodes, (SizeNode *)nullptr);
}

MathVec2 CLayoutMeasure(CLayout *layout, const MathVec2 &available) {
    if (!layout->m_nodes.Count())
        return {0.0f, 0.0f};
    MathVec2 avail = available;
    // Zero on an axis asks for the natural size there, without a limit.
    if (avail.x == 0.0f)
        avail.x = CLayout::UNBOUNDED;
    if (avail.y == 0.0f)
        avail.y = CLayout::UNBOUNDED;
    u32 index = 0;
    // The root is treated as a member of a column, here and when arranging, so it can consume
    // height but not width.
    MathVec2 size = MeasureNode(layout, &index, avail, CLayout::CONSUME_V);
    CheckComplete(layout, index);
    return size;
}

void CLayoutArrange(CLayout *layout, MathRect *rect) {
    if (!layout->m_nodes.Count())
        return;
    // Child frames are looked up by code under this frame, so CLayoutSetFrame has to come first.
    // The caller's rectangle is changed to whatever the root leaves free.
    ASSERT(layout->m_frameId);
    u32 index = 0;
    ArrangeNode(layout, &index, rect, CLayout::CONSUME_V);
    CheckComplete(layout, index);
}
