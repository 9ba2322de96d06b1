// Placement of children: the margins tools and the layout items.
#include "engine/frame/frameplace.h"

#include "engine/frame/frameint.h"

// ---------------------------------------------------------------------------
// Margins tools

void FrameMarginsAdjust(float amount, u32 edgeFlags, MathRect *margins) {
    if (!margins)
        AssertFail("margins", __FILE__, __LINE__);
    if (!(edgeFlags & FrameMargins::EDGE_FLAGS))
        AssertFail("marginsFlags & EDGE_FLAGS", __FILE__, __LINE__);
    // Each edge moves inward and stops at the opposite one, so a positive amount cannot turn the
    // rectangle inside out. Taking 60 from the left of 10..50 leaves 50..50. With LEFT and RIGHT
    // both set and an amount of 30, x0 goes to 40 first and x1 is then held at 40.
    if (edgeFlags & FrameMargins::BOTTOM)
        margins->y0 = MathMin(margins->y0 + amount, margins->y1);
    if (edgeFlags & FrameMargins::LEFT)
        margins->x0 = MathMin(margins->x0 + amount, margins->x1);
    if (edgeFlags & FrameMargins::RIGHT)
        margins->x1 = MathMax(margins->x1 - amount, margins->x0);
    if (edgeFlags & FrameMargins::TOP)
        margins->y1 = MathMax(margins->y1 - amount, margins->y0);
}

void FrameMarginsConsume(float amount, u32 edgeFlags, MathRect *margins, MathVec2 *occupied) {
    if (!margins)
        AssertFail("margins", __FILE__, __LINE__);
    if (!occupied)
        AssertFail("occupiedDims", __FILE__, __LINE__);
    MathRect before = *margins;
    FrameMarginsAdjust(amount, edgeFlags, margins);
    // Adds what the margins really lost and not what was asked for: taking 60 from a width of 40
    // adds 40. The sum builds up over calls, so the caller sets `occupied` beforehand.
    occupied->x += (before.x1 - before.x0) - (margins->x1 - margins->x0);
    occupied->y += (before.y1 - before.y0) - (margins->y1 - margins->y0);
}

bool IFramePlaceNeedsMeasure(u32 flags, const FrameMarginsParams *params) {
    // Only a fill or an exact extent does without measuring. The at-most and at-least inputs are
    // combined with the measured value, so they still need it.
    u32 mask = params ? params->inputMask : 0;
    bool widthFixed = (flags & FrameMargins::FILL_H) || (mask & FrameMarginsParams::INPUT_WIDTH);
    bool heightFixed = (flags & FrameMargins::FILL_V) || (mask & FrameMarginsParams::INPUT_HEIGHT);
    return !(widthFixed && heightFixed);
}

// One extent: fill, exact, at most, at least, else measured.
static float PlaceExtent(bool fill, float marginsExtent, u32 mask, u32 exact, u32 atMost, u32 atLeast, float given,
                         float measured) {
    // The first rule that applies wins. Given 100 and measured 140, "at most" yields 100 and "at
    // least" 140; with both bits set only "at most" is used.
    if (fill)
        return marginsExtent;
    if (mask & exact)
        return given;
    if (mask & atMost)
        return MathMin(given, measured);
    if (mask & atLeast)
        return MathMax(given, measured);
    return measured;
}

void IFramePlaceCompute(u32 flags, MathRect *margins, FrameMarginsParams *params, const MathVec2 &measured,
                        MathRect *placed) {
    // `placed` receives x, y, width and height rather than two corners, so its x1 and y1 are
    // extents for the callers. Measured extents are used only on axes that are neither filled nor
    // given exactly.
    if (!margins)
        AssertFail("margins", __FILE__, __LINE__);
    if (!MathRectIsValid(*margins))
        AssertFail("MathRectIsValid(*margins)", __FILE__, __LINE__);
    if (params && !(params->inputMask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST))
        AssertFail("params->inputMask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST", __FILE__, __LINE__);
    // Without params the mask is 0, so each axis that is not filled takes its measured extent.
    u32 mask = params ? params->inputMask : 0;
    float givenW = params ? params->width : 0;
    float givenH = params ? params->height : 0;

    float width = PlaceExtent((flags & FrameMargins::FILL_H) != 0, margins->x1 - margins->x0, mask,
                              FrameMarginsParams::INPUT_WIDTH, FrameMarginsParams::INPUT_MAX_WIDTH,
                              FrameMarginsParams::INPUT_MIN_WIDTH, givenW, measured.x);
    float height = PlaceExtent((flags & FrameMargins::FILL_V) != 0, margins->y1 - margins->y0, mask,
                               FrameMarginsParams::INPUT_HEIGHT, FrameMarginsParams::INPUT_MAX_HEIGHT,
                               FrameMarginsParams::INPUT_MIN_HEIGHT, givenH, measured.y);

    float x;
    // y runs upward, so LEFT and BOTTOM are the low edges. The low edge wins over the high one,
    // and both win over CENTER. A width of 40 centred in 0..100 starts at 30.
    if (flags & (FrameMargins::FILL_H | FrameMargins::LEFT))
        x = margins->x0;
    else if (flags & FrameMargins::RIGHT)
        x = margins->x1 - width;
    else if (flags & FrameMargins::CENTER)
        x = margins->x0 + (margins->x1 - margins->x0 - width) / 2;
    else
        AssertFail("No horizontal placement flags were specified.", __FILE__, __LINE__);
    float y;
    if (flags & (FrameMargins::FILL_V | FrameMargins::BOTTOM))
        y = margins->y0;
    else if (flags & FrameMargins::TOP)
        y = margins->y1 - height;
    else if (flags & FrameMargins::CENTER)
        y = margins->y0 + (margins->y1 - margins->y0 - height) / 2;
    else
        AssertFail("No vertical placement flags were specified.", __FILE__, __LINE__);

    *placed = {x, y, width, height};

    // Comes after the position is settled, because it changes the margins that the position was
    // computed from.
    if (flags & FrameMargins::CONSUME_H) {
        // A filled axis has nothing left over, so the margins collapse to their middle: 0..100
        // becomes 50..50, which is still a valid rectangle for the next call.
        if (flags & FrameMargins::FILL_H)
            margins->x0 = margins->x1 = (margins->x0 + margins->x1) / 2;
        else
            FrameMarginsAdjust(width, flags & (FrameMargins::LEFT | FrameMargins::RIGHT), margins);
    }
    // Consuming without a fill needs an edge flag on that axis. A centred frame passes no edge,
    // which fails the assertion in FrameMarginsAdjust.
    if (flags & FrameMargins::CONSUME_V) {
        if (flags & FrameMargins::FILL_V)
            margins->y0 = margins->y1 = (margins->y0 + margins->y1) / 2;
        else
            FrameMarginsAdjust(height, flags & (FrameMargins::BOTTOM | FrameMargins::TOP), margins);
    }
    if (params) {
        params->outX = x;
        params->outY = y;
        params->outWidth = width;
        params->outHeight = height;
    }
}

// ---------------------------------------------------------------------------
// Layout state

u32 IFrameLayoutRegionIndex(u32 anchorFlags) {
    // Rows count from the bottom and columns run centre, left, right, so no horizontal flag means
    // centre and no vertical flag means middle. Top right is 3 * 2 + 2 = 8, and no flags at all
    // give 3. The low side wins when both sides of an axis are set.
    u32 row = (anchorFlags & FRAME_LAYOUT_ALIGN_BOTTOM) ? 0 : (anchorFlags & FRAME_LAYOUT_ALIGN_TOP) ? 2 : 1;
    u32 column = (anchorFlags & FRAME_LAYOUT_ALIGN_LEFT) ? 1 : (anchorFlags & FRAME_LAYOUT_ALIGN_RIGHT) ? 2 : 0;
    return 3 * row + column;
}

void IFrameLayoutStateInit(FrameLayoutState *state, const MathVec2 &size, float lineHeight) {
    state->size = size;
    state->lineHeight = lineHeight;
    // Both tables follow the index order of IFrameLayoutRegionIndex and have to change together
    // with it.
    const float columnX[3] = {size.x / 2, 0, size.x};
    const float rowY[3] = {0, size.y / 2, size.y};
    for (u32 i = 0; i < FRAME_LAYOUT_ANCHOR_REGIONS; ++i) {
        float x = columnX[i % 3];
        float y = rowY[i / 3];
        // A region starts as a point at its anchor, not as an empty rectangle, so its extent later
        // includes the distance to that edge or centre line. In a width of 200, an item at
        // 150..190 in the right column makes the region 150..200, which is 50 wide.
        state->regions[i] = {x, y, x, y};
        state->regionItems[i] = 0;
    }
    ArrayClear(state->anchorFlags);
    ArrayClear(state->codes);
    ArrayClear(state->rects);
}

u32 IFrameLayoutStateAdd(FrameLayoutState *state, u32 anchorFlags, i32 code, const MathRect &rect) {
    u32 region = IFrameLayoutRegionIndex(anchorFlags);
    MathRect &r = state->regions[region];
    // Grows the region to cover the item; regions never shrink while the items run.
    r.x0 = MathMin(r.x0, rect.x0);
    r.y0 = MathMin(r.y0, rect.y0);
    r.x1 = MathMax(r.x1, rect.x1);
    r.y1 = MathMax(r.y1, rect.y1);
    ++state->regionItems[region];
    // The three arrays are parallel, with one entry per recorded item, so the returned index is
    // good for all of them.
    ArrayAdd(state->anchorFlags, anchorFlags);
    ArrayAdd(state->codes, code);
    return ArrayAdd(state->rects, rect);
}

// The need of one row (or column) of regions {side0, centre, side1}:
// horizontal extents for rows, vertical ones for columns.
static float GroupNeed(const FrameLayoutState &state, u32 side0, u32 centre, u32 side1, bool vertical) {
    auto extent = [&](u32 region) {
        const MathRect &r = state.regions[region];
        return vertical ? r.y1 - r.y0 : r.x1 - r.x0;
    };
    float need;
    // n counts the groups present, and each gap between neighbouring groups costs one line height.
    u32 n = (state.regionItems[side0] ? 1 : 0) + (state.regionItems[side1] ? 1 : 0);
    if (!state.regionItems[centre]) {
        if (!n)
            return 0;
        // An unused side still has its starting extent of 0, so the sum also holds for a single
        // group.
        need = extent(side0) + extent(side1);
    } else {
        // A centre group stays centred: twice its larger reach from the centre line.
        const MathRect &c = state.regions[centre];
        float mid = vertical ? state.size.y / 2 : state.size.x / 2;
        float lo = vertical ? c.y0 : c.x0;
        float hi = vertical ? c.y1 : c.x1;
        // Centre 80..130 in a width of 200 reaches 20 and 30 from the middle at 100, so it needs
        // 60. With sides of 20 and 35 the need is 60 + 2 * 35 = 130 before the gaps; the larger
        // side counts twice because the centre has to stay in the middle.
        float centreExtent = 2 * MathMax(mid - lo, hi - mid);
        need = centreExtent + 2 * MathMax(extent(side0), extent(side1));
        n += 1;
    }
    return need + (float)(n - 1) * state.lineHeight;
}

MathVec2 IFrameLayoutStateNeeds(const FrameLayoutState &state) {
    // The widest row sets the width and the tallest column sets the height.
    MathVec2 need = {0, 0};
    // Rows: left, centre, right regions of the bottom, middle and top rows.
    for (u32 row = 0; row < 3; ++row)
        need.x = MathMax(need.x, GroupNeed(state, 3 * row + 1, 3 * row + 0, 3 * row + 2, false));
    // Columns: bottom, middle, top regions of the left, centre and right columns.
    for (u32 column = 0; column < 3; ++column)
        need.y = MathMax(need.y, GroupNeed(state, column, 3 + column, 6 + column, true));
    return need;
}

// ---------------------------------------------------------------------------
// The other parts, as this file uses them

static FrameId PlaceId(const Frame *frame) {
    return IFrameGetId(frame);
}

static bool PlaceIsPopupOrOverlay(FrameId frameId) {
    // True if either style is set. Such a child is left out of the owner's measuring and may lie
    // outside the owner.
    return FrameTestStyles(frameId, FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY) != 0;
}

// Drawn as far as the frame's own state goes.
static bool PlaceIsDrawn(FrameId frameId) {
    return !IFrameFromId(frameId)->state.Test(FRAME_STATE_NOT_VISIBLE);
}

static void PlaceAddStyles(FrameId frameId, u32 styles) {
    IFrameFromId(frameId)->styles |= styles;
}

// One line height of text style 0.
static float PlaceLineHeight() {
    return FrameGetStyleFontHeight(0);
}

// ---------------------------------------------------------------------------
// Placement of frames

static void PlaceCommon(FrameId frameId, u32 flags, MathRect *margins, FrameMarginsParams *params,
                        MathRect *placed) {
    if (!frameId)
        AssertFail("frameId", __FILE__, __LINE__);
    if (!margins)
        AssertFail("margins", __FILE__, __LINE__);
    if (!MathRectIsValid(*margins))
        AssertFail("MathRectIsValid(*margins)", __FILE__, __LINE__);
    MathVec2 measured = {0, 0};
    // Measuring is skipped when both extents are already decided, and `measured` then stays {0, 0}
    // and unused.
    if (IFramePlaceNeedsMeasure(flags, params)) {
        u32 mask = params ? params->inputMask : 0;
        MathVec2 available = {
            (mask & FrameMarginsParams::INPUT_WIDTH) ? params->width : margins->x1 - margins->x0,
            (mask & FrameMarginsParams::INPUT_HEIGHT) ? params->height : margins->y1 - margins->y0,
        };
        // An exact extent replaces the margins' room on its axis, so the other extent is measured
        // against the size the frame will really get.
        FrameMeasure(&measured, frameId, available);
    }
    IFramePlaceCompute(flags, margins, params, measured, placed);
}

void FramePlace(FrameId frameId, u32 flags, MathRect *margins, FrameMarginsParams *params) {
    MathRect placed;
    PlaceCommon(frameId, flags, margins, params, &placed);
    // Measuring may have ended the frame, so its id is tested again; margins and params have been
    // updated by then in either case. The second pair passed is a size, not a corner.
    if (FrameIsValid(frameId))
        FrameSetRectEx(frameId, {placed.x0, placed.y0}, {placed.x1, placed.y1}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

void FramePlaceOccupy(FrameId frameId, u32 flags, MathRect *margins, MathVec2 *occupied, FrameMarginsParams *params) {
    if (!margins)
        AssertFail("margins", __FILE__, __LINE__);
    if (!occupied)
        AssertFail("occupiedDims", __FILE__, __LINE__);
    MathRect placed;
    PlaceCommon(frameId, flags, margins, params, &placed);
    // The frame itself is not moved here; only the margins, params and `occupied` change.
    float w = placed.x1;
    float h = placed.y1;
    // Consumed axes add up and the others keep the largest extent. Two frames of 30 x 20 and 50 x
    // 10 placed with CONSUME_H alone take up 80 x 20 from a start of {0, 0}.
    occupied->x = (flags & FrameMargins::CONSUME_H) ? occupied->x + w : MathMax(occupied->x, w);
    occupied->y = (flags & FrameMargins::CONSUME_V) ? occupied->y + h : MathMax(occupied->y, h);
}

// ---------------------------------------------------------------------------
// Layout items

CFrameLayoutItem::CFrameLayoutItem(i32 childCode, u32 flags, i32 siblingKey)
    : m_childCode(childCode), m_flags(flags), m_siblingKey(siblingKey), m_first{0, 0}, m_second{0, 0},
      m_placedIndex(-1) {}

bool CFrameLayoutItem::IsItemOf(i32 childCode) const {
    return m_childCode == childCode;
}

// The state index of the item an item is placed against; -1 when none.
// `before` limits a -1 key to the entries placed before it.
static i32 FindSibling(const FrameLayoutState &state, i32 siblingKey, u32 before) {
    // Key -1 stands for the entry recorded just before, whatever its code; for the first entry
    // there is none.
    if (siblingKey == -1)
        return before ? (i32)before - 1 : -1;
    // Searches backward, so the latest entry wins when several share a code. The decrement sits in
    // the condition so that the unsigned index stops at 0.
    for (u32 i = before; i-- > 0;) {
        if (state.codes[i] == siblingKey)
            return (i32)i;
    }
    return -1;
}

static bool IsCentreColumn(u32 region) {
    // Column 0 is the centre one, as numbered by IFrameLayoutRegionIndex.
    return region % 3 == 0;
}

static bool IsMiddleRow(u32 region) {
    return region / 3 == 1;
}

void CFrameLayoutItem::MeasureContribution(const FrameLayoutState &state, MathVec2 *size) const {
    const u32 sides = FRAME_LAYOUT_ABOVE | FRAME_LAYOUT_RIGHT_OF | FRAME_LAYOUT_LEFT_OF | FRAME_LAYOUT_BELOW;
    // Only an item anchored to the owner and also set beside a sibling adds anything here: its
    // region and its sibling's can differ, and the room between them is not part of either region.
    // An item that Place did not record has index -1 and is skipped.
    if (!(m_flags & FRAME_LAYOUT_OWNER) || !(m_flags & sides) || m_placedIndex < 0)
        return;
    // Limiting the search to the item's own index finds the same sibling that Place used, because
    // Place searched before recording the item.
    i32 siblingIndex = FindSibling(state, m_siblingKey, (u32)m_placedIndex);
    if (siblingIndex < 0)
        return;
    if (!((u32)siblingIndex < state.anchorFlags.Count()))
        AssertFail("siblingIndex < state.anchorFlags.Count()", __FILE__, __LINE__);
    u32 b = IFrameLayoutRegionIndex(state.anchorFlags[(u32)siblingIndex]);
    u32 c = IFrameLayoutRegionIndex(state.anchorFlags[(u32)m_placedIndex]);
    float lh = state.lineHeight;
    if (m_flags & (FRAME_LAYOUT_RIGHT_OF | FRAME_LAYOUT_LEFT_OF)) {
        float wb = state.regions[b].x1 - state.regions[b].x0;
        float wc = state.regions[c].x1 - state.regions[c].x0;
        // With a sibling region 30 wide, a line height of 10 and an own region 50 wide, a centred
        // item needs 2 * (30 + 10) + 50 = 130, as the room is kept on both sides to hold it in the
        // middle. If neither is centred the need is 30 + 50 + 10 = 90.
        float need = IsCentreColumn(c) ? 2 * (wb + lh) + wc : IsCentreColumn(b) ? 2 * (wc + lh) + wb : wb + wc + lh;
        // Only ever raises the size, so the order in which items contribute does not matter.
        size->x = MathMax(size->x, need);
    }
    if (m_flags & (FRAME_LAYOUT_ABOVE | FRAME_LAYOUT_BELOW)) {
        float hb = state.regions[b].y1 - state.regions[b].y0;
        float hc = state.regions[c].y1 - state.regions[c].y0;
        // The same rule along the vertical axis, where the middle row is the centred one.
        float need = IsMiddleRow(c) ? 2 * (hb + lh) + hc : IsMiddleRow(b) ? 2 * (hc + lh) + hb : hb + hc + lh;
        size->y = MathMax(size->y, need);
    }
}

// Horizontal extent of the column group of a region's column, or vertical
// extent of its row group.
static void ColumnGroup(const FrameLayoutState &state, u32 region, float *x0, float *x1) {
    // The outer edge of a side column is the owner's edge, and the inner edge is the furthest
    // reach of its three regions. Unused regions are points on the anchor line and do not widen a
    // side column.
    u32 column = region % 3;
    if (column == 1) {
        *x0 = 0;
        *x1 = MathMax(state.regions[1].x1, MathMax(state.regions[4].x1, state.regions[7].x1));
    } else if (column == 2) {
        *x0 = MathMin(state.regions[2].x0, MathMin(state.regions[5].x0, state.regions[8].x0));
        *x1 = state.size.x;
    } else {
        *x0 = MathMin(state.regions[0].x0, MathMin(state.regions[3].x0, state.regions[6].x0));
        *x1 = MathMax(state.regions[0].x1, MathMax(state.regions[3].x1, state.regions[6].x1));
    }
}

static void RowGroup(const FrameLayoutState &state, u32 region, float *y0, float *y1) {
    // Works like ColumnGroup, with the bottom row starting at 0 and the top row ending at the full
    // height.
    u32 row = region / 3;
    if (row == 0) {
        *y0 = 0;
        *y1 = MathMax(state.regions[0].y1, MathMax(state.regions[1].y1, state.regions[2].y1));
    } else if (row == 2) {
        *y0 = MathMin(state.regions[6].y0, MathMin(state.regions[7].y0, state.regions[8].y0));
        *y1 = state.size.y;
    } else {
        *y0 = MathMin(state.regions[3].y0, MathMin(state.regions[4].y0, state.regions[5].y0));
        *y1 = MathMax(state.regions[3].y1, MathMax(state.regions[4].y1, state.regions[5].y1));
    }
}

// Position on one axis against the owner: low edge, high edge or centred.
static float OwnerPosition(bool low, bool high, float extent, float size) {
    // Low wins when both flags are set; with neither, an extent of 100 and a size of 40 give 30.
    if (low)
        return 0;
    if (high)
        return extent - size;
    return (extent - size) / 2;
}

void CFrameLayoutItem::Place(FrameLayoutState *state, u32 ownerId, bool placing) {
    // The same steps serve measuring and placing, so both passes find siblings by the same rules.
    // Coordinates start at the owner's bottom-left corner with y upward.
    const u32 flags = m_flags;
    const float W = state->size.x;
    const float H = state->size.y;
    // Reset first, so that an early return leaves the item marked as not recorded for
    // MeasureContribution.
    m_placedIndex = -1;

    // 1. The child, if any; popups and overlays do not count when measuring.
    FrameId child = FrameGetChild(ownerId, m_childCode);
    // A floating child records nothing while measuring, so a later item with key -1 then stands
    // against the entry before it.
    bool floating = child && PlaceIsPopupOrOverlay(child);
    if (!placing && floating)
        return;

    // 2. Offset and spacing.
    MathVec2 offset = (flags & FRAME_LAYOUT_OFFSET) ? m_first : MathVec2{0, 0};
    float sp = (flags & FRAME_LAYOUT_SPACED) ? state->lineHeight : 0;

    // 3. The sibling's rectangle, widened to its group when asked.
    i32 siblingIndex = FindSibling(*state, m_siblingKey, state->rects.Count());
    // Without a sibling the rectangle stays a point at the origin, so RIGHT_OF starts at the
    // owner's left edge plus the spacing.
    MathRect s = {0, 0, 0, 0};
    u32 siblingAnchor = 0;
    if (siblingIndex >= 0) {
        s = state->rects[(u32)siblingIndex];
        siblingAnchor = state->anchorFlags[(u32)siblingIndex];
        // Only the edge facing the new item is moved out to the group's edge, so the item clears
        // the whole column or row while its alignment on the other axis still follows the sibling.
        if (flags & FRAME_LAYOUT_BESIDE_GROUP) {
            u32 region = IFrameLayoutRegionIndex(siblingAnchor);
            float lo;
            float hi;
            ColumnGroup(*state, region, &lo, &hi);
            if (flags & FRAME_LAYOUT_RIGHT_OF)
                s.x1 = hi;
            if (flags & FRAME_LAYOUT_LEFT_OF)
                s.x0 = lo;
            RowGroup(*state, region, &lo, &hi);
            if (flags & FRAME_LAYOUT_ABOVE)
                s.y1 = hi;
            if (flags & FRAME_LAYOUT_BELOW)
                s.y0 = lo;
        }
    }
    MathVec2 siblingSize = {s.x1 - s.x0, s.y1 - s.y0};
    const bool horizontalSide = (flags & (FRAME_LAYOUT_RIGHT_OF | FRAME_LAYOUT_LEFT_OF)) != 0;
    const bool verticalSide = (flags & (FRAME_LAYOUT_ABOVE | FRAME_LAYOUT_BELOW)) != 0;

    // 4. Size.
    float w = 0;
    float h = 0;
    // A missing child, or a hidden one with SKIP_HIDDEN, keeps a size of 0 but is still recorded
    // in step 7, so later items have something to stand against.
    if (child && !((flags & FRAME_LAYOUT_SKIP_HIDDEN) && !PlaceIsDrawn(child))) {
        // m_first is read according to the flags: as an offset, a minimum or a maximum, and as a
        // fixed size when none of those is set. An extent of 0 is still open and gets measured
        // below.
        if (!(flags & (FRAME_LAYOUT_MAX_SIZE | FRAME_LAYOUT_MIN_SIZE | FRAME_LAYOUT_OFFSET))) {
            w = m_first.x;
            h = m_first.y;
        }
        float aw;
        float ah;
        // A floating child is not given the owner's room; it starts from 1 by 1, which only the
        // minimum rules below can raise.
        if (floating) {
            aw = ah = 1;
        } else if (flags & FRAME_LAYOUT_OWNER) {
            aw = W;
            ah = H;
        } else {
            // Room is what lies between the sibling and the owner's edge in the direction of
            // growth. RIGHT_OF a sibling ending at 80 in a width of 200, with offset 5 and spacing
            // 10, leaves 105.
            if (flags & FRAME_LAYOUT_RIGHT_OF)
                aw = W - s.x1 - offset.x - sp;
            else if (flags & FRAME_LAYOUT_LEFT_OF)
                aw = offset.x + s.x0 - sp;
            else if (flags & FRAME_LAYOUT_ALIGN_LEFT)
                aw = W - s.x0 - offset.x;
            else if (flags & FRAME_LAYOUT_ALIGN_CENTER) {
                // A centred item grows both ways, so the nearer edge limits it: a centre at 60 in
                // a width of 200 allows 120.
                float cx = (s.x0 + s.x1) / 2 + offset.x;
                aw = 2 * MathMin(cx, W - cx);
            } else if (flags & FRAME_LAYOUT_ALIGN_RIGHT)
                aw = offset.x + s.x1;
            else
                aw = W;
            if (flags & FRAME_LAYOUT_ABOVE)
                ah = H - s.y1 - offset.y - sp;
            else if (flags & FRAME_LAYOUT_BELOW)
                ah = offset.y + s.y0 - sp;
            else if (flags & FRAME_LAYOUT_ALIGN_BOTTOM)
                ah = H - s.y0 - offset.y;
            else if (flags & FRAME_LAYOUT_ALIGN_CENTER) {
                float cy = (s.y0 + s.y1) / 2 + offset.y;
                ah = 2 * MathMin(cy, H - cy);
            } else if (flags & FRAME_LAYOUT_ALIGN_TOP)
                ah = offset.y + s.y1;
            else
                ah = H;
            // An offset can push the room beyond the owner, so it is capped here. It may still be
            // negative when the sibling leaves no space; a size taken from it is raised to 0 at
            // the end of this step.
            aw = MathMin(aw, W);
            ah = MathMin(ah, H);
        }
        // Fill counts only when placing, so measuring reports what the item needs and not the room
        // it was offered. The extent is taken before the limits below, which change aw and ah
        // only.
        if (placing) {
            if (flags & FRAME_LAYOUT_FILL_W)
                w = aw;
            if (flags & FRAME_LAYOUT_FILL_H)
                h = ah;
        }
        if (flags & FRAME_LAYOUT_MAX_SIZE) {
            // With both limits in use m_first is the minimum and m_second the maximum. A maximum
            // of 0 means no limit on that axis.
            const MathVec2 &limit = (flags & FRAME_LAYOUT_MIN_SIZE) ? m_second : m_first;
            if (limit.x != 0)
                aw = MathMin(aw, limit.x);
            if (limit.y != 0)
                ah = MathMin(ah, limit.y);
        }
        if (flags & FRAME_LAYOUT_MAX_SIBLING) {
            // Sibling limits work across the direction of placement: beside a sibling they compare
            // heights, above or below it widths.
            if (horizontalSide)
                ah = MathMin(ah, siblingSize.y);
            if (verticalSide)
                aw = MathMin(aw, siblingSize.x);
        }
        // Applied after the maximum, so the minimum wins if they conflict: a maximum of 50 with a
        // minimum of 80 gives 80.
        if (flags & FRAME_LAYOUT_MIN_SIZE) {
            aw = MathMax(aw, m_first.x);
            ah = MathMax(ah, m_first.y);
        }
        if (flags & FRAME_LAYOUT_MIN_SIBLING) {
            if (horizontalSide)
                ah = MathMax(ah, siblingSize.y);
            if (verticalSide)
                aw = MathMax(aw, siblingSize.x);
        }
        // Overrides a fixed or filled extent, since w and h are assigned outright.
        if (flags & FRAME_LAYOUT_SAME_SIZE) {
            if (horizontalSide)
                h = siblingSize.y;
            if (verticalSide)
                w = siblingSize.x;
        }
        // Zero means not settled yet. With w 120, h 0 and ah 300 the child is measured at {120,
        // 300} and only its height is taken.
        if (w == 0 || h == 0) {
            MathVec2 measured;
            FrameMeasure(&measured, child, {w != 0 ? w : aw, h != 0 ? h : ah});
            // Measuring may end the child or the owner. Returning here leaves the item unrecorded
            // with index -1.
            if (!FrameIsValid(child) || !FrameIsValid(ownerId))
                return;
            if (w == 0)
                w = measured.x;
            if (h == 0)
                h = measured.y;
            // Its own changes re-measure and re-lay out the owner.
            PlaceAddStyles(child, FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_SIZE);
            // The measured size can come out below the minimum although aw and ah were raised, so
            // the minimum is applied to the result too. This also lifts the extent that was
            // settled before.
            if (flags & FRAME_LAYOUT_MIN_SIZE) {
                w = MathMax(w, m_first.x);
                h = MathMax(h, m_first.y);
            }
            if (flags & FRAME_LAYOUT_MIN_SIBLING) {
                if (horizontalSide)
                    h = MathMax(h, siblingSize.y);
                if (verticalSide)
                    w = MathMax(w, siblingSize.x);
            }
        }
        // Lets a child be laid out at its normal size without pushing the owner's measured size
        // up; its record still marks a position.
        if (!placing) {
            if (flags & FRAME_LAYOUT_NO_MEASURE_W)
                w = 0;
            if (flags & FRAME_LAYOUT_NO_MEASURE_H)
                h = 0;
        }
        // Negative room from a fill ends here as an empty size, so the recorded rectangle never
        // has its edges swapped.
        w = MathMax(w, 0);
        h = MathMax(h, 0);
    }

    // 5. Anchor flags.
    u32 anchor = (flags & FRAME_LAYOUT_OWNER) ? flags : siblingIndex >= 0 ? siblingAnchor : 0;

    // 6. Position.
    float x;
    float y;
    // An item without OWNER takes over its sibling's anchor and so joins the sibling's region; a
    // chain of items grows one group that way. Without a sibling the anchor is 0, the middle
    // centre region.
    bool anchorLeft = (anchor & FRAME_LAYOUT_ALIGN_LEFT) != 0;
    bool anchorRight = (anchor & FRAME_LAYOUT_ALIGN_RIGHT) != 0;
    bool anchorBottom = (anchor & FRAME_LAYOUT_ALIGN_BOTTOM) != 0;
    bool anchorTop = (anchor & FRAME_LAYOUT_ALIGN_TOP) != 0;
    if (flags & FRAME_LAYOUT_OWNER) {
        // OWNER ignores the sibling's rectangle for the position; the sibling then counts only for
        // the size rules and in MeasureContribution.
        x = OwnerPosition(anchorLeft, anchorRight, W, w);
        y = OwnerPosition(anchorBottom, anchorTop, H, h);
    } else {
        // A side flag wins over an alignment flag on the same axis. LEFT_OF a sibling starting at
        // 100, with a width of 30 and spacing 10, puts x at 60. With neither flag the inherited
        // anchor places the item against the owner.
        if (flags & FRAME_LAYOUT_RIGHT_OF)
            x = sp + s.x1;
        else if (flags & FRAME_LAYOUT_LEFT_OF)
            x = s.x0 - w - sp;
        else if (flags & FRAME_LAYOUT_ALIGN_LEFT)
            x = s.x0;
        else if (flags & FRAME_LAYOUT_ALIGN_CENTER)
            x = (s.x0 + s.x1) / 2 - w / 2;
        else if (flags & FRAME_LAYOUT_ALIGN_RIGHT)
            x = s.x1 - w;
        else
            x = OwnerPosition(anchorLeft, anchorRight, W, w);
        if (flags & FRAME_LAYOUT_ABOVE)
            y = sp + s.y1;
        else if (flags & FRAME_LAYOUT_BELOW)
            y = s.y0 - h - sp;
        else if (flags & FRAME_LAYOUT_ALIGN_BOTTOM)
            y = s.y0;
        else if (flags & FRAME_LAYOUT_ALIGN_CENTER)
            y = (s.y0 + s.y1) / 2 - h / 2;
        else if (flags & FRAME_LAYOUT_ALIGN_TOP)
            y = s.y1 - h;
        else
            y = OwnerPosition(anchorBottom, anchorTop, H, h);
    }
    // The offset is added before the clamping below, so it cannot push the child over the owner's
    // edge.
    x += offset.x;
    y += offset.y;
    if (!floating) {
        // The order matters for a child larger than its owner: W - w is negative then, and the
        // outer maximum brings the child back to the low edge at 0.
        x = MathMax(MathMin(x, W - w), 0);
        y = MathMax(MathMin(y, H - h), 0);
    }

    // 7. Record.
    m_placedIndex = (i32)IFrameLayoutStateAdd(state, anchor, m_childCode, {x, y, x + w, y + h});

    // 8. Move the child.
    if (placing && child) {
        // The measuring pass ends with the record and leaves the child's geometry as it was.
        FrameSetPosition(child, {x, y});
        FrameSetSize(child, {w, h});
    }
}

// --- Running the items

void IFrameLayoutConstruct(Frame *frame) {
    (void)frame;
}

void IFrameLayoutTeardown(Frame *frame) {
    CArray<CFrameLayoutItem *> &items = frame->layout.m_items;
    // Items were constructed in place by FrameAddLayoutItemEx, so each needs its destructor call
    // before its memory is freed; the frame owns them.
    for (u32 i = items.Count(); i-- > 0;) {
        CFrameLayoutItem *item = items[i];
        item->~CFrameLayoutItem();
        MEM_FREE(item);
    }
    ArrayClear(items);
}

void IFrameLayoutRunItems(Frame *frame, const MathVec2 &clientSize) {
    if (!frame->layout.m_items.Count())
        return;
    // The id is kept because the frame pointer cannot be relied on once an item's placement has
    // ended the owner.
    FrameId ownerId = PlaceId(frame);
    FrameLayoutState state;
    // Items run in the order they were added and see only the entries before them, so a sibling
    // key that names a later item finds nothing.
    IFrameLayoutStateInit(&state, clientSize, PlaceLineHeight());
    // An item's placement may end the owner: re-check it after each.
    for (u32 i = 0; i < frame->layout.m_items.Count(); ++i) {
        frame->layout.m_items[i]->Place(&state, ownerId, true);
        if (!FrameIsValid(ownerId))
            return;
    }
}

MathVec2 IFrameLayoutMeasureItems(Frame *frame, const MathVec2 &available) {
    // No items means no need of their own, reported as {0, 0}.
    if (!frame->layout.m_items.Count())
        return {0, 0};
    FrameId ownerId = PlaceId(frame);
    FrameLayoutState state;
    // The available size stands in for the client size here, so centred and right or top regions
    // are anchored to it while measuring.
    IFrameLayoutStateInit(&state, available, PlaceLineHeight());
    for (u32 i = 0; i < frame->layout.m_items.Count(); ++i) {
        frame->layout.m_items[i]->Place(&state, ownerId, false);
        // The loop must not read the item list again once the owner has ended; the caller gets {0,
        // 0}.
        if (!FrameIsValid(ownerId))
            return {0, 0};
    }
    // Needs and contributions are worked out after the whole run, because any later item can still
    // grow a region that an earlier one uses.
    MathVec2 size = IFrameLayoutStateNeeds(state);
    for (u32 i = 0; i < frame->layout.m_items.Count(); ++i)
        frame->layout.m_items[i]->MeasureContribution(state, &size);
    return size;
}

void FrameAddLayoutItemEx(FrameId frameId, i32 childCode, u32 flags, i32 siblingKey, const MathVec2 &first,
                          const MathVec2 &second) {
    if (!frameId)
        AssertFail("frameId", __FILE__, __LINE__);
    Frame *frame = IFrameFromId(frameId);
    // The first item has no earlier entry to stand against, so it is anchored to the owner
    // whatever the caller passed.
    if (!frame->layout.m_items.Count())
        flags |= FRAME_LAYOUT_OWNER;
    // Allocated and constructed in two steps; IFrameLayoutTeardown undoes both in reverse.
    CFrameLayoutItem *item =
        new (MEM_ALLOC(sizeof(CFrameLayoutItem), 0)) CFrameLayoutItem(childCode, flags, siblingKey);
    item->m_first = first;
    item->m_second = second;
    ArrayAdd(frame->layout.m_items, item);
    FrameInvalidateSize(frameId);
    // The frame pointer is used again only if the id is still valid after the size was
    // invalidated.
    if (FrameIsValid(frameId))
        IFrameQueueLayout(frame, false);
}

void FrameAddLayoutItem(FrameId frameId, i32 childCode, u32 flags, i32 siblingKey) {
    // Zero vectors fix no extent, move nothing and set no limit, so the size comes from measuring,
    // filling or the sibling.
    FrameAddLayoutItemEx(frameId, childCode, flags, siblingKey, {0, 0}, {0, 0});
}
