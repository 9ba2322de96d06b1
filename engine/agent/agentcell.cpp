// The cell grid of an agent world: square cells of CELL_SIZE world units,
// each holding for both links the set of agents registered there, so that
// the collision tests scan the agents of a few cells instead of all.
#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/agent/agentlocal.h"

using namespace IAgent;

namespace {

// A cell coordinate with room for the one-cell margin either side, so that
// a radius as large as a float holds cannot wrap the rectangle round.
i16 CellCoord(float value) {
    // The negated comparison also catches NaN, for which the plain one is false, so it never
    // reaches the cast.
    if (!(value > -32767.0f))
        return -32767;
    // These limits leave room for the margin: -32767 - 1 is -32768 and 32766 + 1 is 32767, the two
    // ends of an i16.
    if (!(value < 32766.0f))
        return 32766;
    return (i16)value;
}

// Tests for equality, so it relies on x1 >= x0 and y1 >= y0; an inverted rectangle would not count
// as empty.
bool IsEmpty(const CellRect &rect) {
    return rect.x1 == rect.x0 || rect.y1 == rect.y0;
}

i16 Clamp(i16 value, i16 low, i16 high) {
    return value < low ? low : value > high ? high : value;
}

} // namespace

CCellGrid::~CCellGrid() {
    for (u32 link = 0; link < LINKS; ++link)
        delete[] m_cells[link];
}

void CCellGrid::SetDims(const CellRect &dims) {
    ASSERT(dims.x1 >= dims.x0 && dims.y1 >= dims.y0);
    // The i16 operands widen to int before the subtraction, and even the largest extent, 65535 *
    // 65535, fits a u32.
    const u32 count = (u32)(dims.x1 - dims.x0) * (u32)(dims.y1 - dims.y0);
    for (u32 link = 0; link < LINKS; ++link) {
        CBitArray *cells = count ? new CBitArray[count] : nullptr;
        const u32 kept = count < m_cellCount ? count : m_cellCount;
        // Each set moves to the same index in the new array, up to the smaller of the two counts.
        for (u32 i = 0; i < kept; ++i)
            cells[i] = std::move(m_cells[link][i]);
        delete[] m_cells[link];
        m_cells[link] = cells;
    }
    // Stored only after the loop, because both links still need the old count to know how many
    // sets to move.
    m_cellCount = count;
    m_dims = dims;
}

void CCellGrid::CircleRect(CellRect *rect, const MathVec2 &point, float radius) {
    ASSERT(rect);
    rect->x0 = (i16)(CellCoord(std::ceil((point.x - radius) / CELL_SIZE)) - 1);
    rect->y0 = (i16)(CellCoord(std::ceil((point.y - radius) / CELL_SIZE)) - 1);
    rect->x1 = (i16)(CellCoord(std::floor((point.x + radius) / CELL_SIZE)) + 1);
    rect->y1 = (i16)(CellCoord(std::floor((point.y + radius) / CELL_SIZE)) + 1);
}

// Needs an ordered rectangle and keeps it ordered. One that lies wholly outside collapses to an
// empty one on the grid's edge: with columns 0 to 4, 6 to 8 becomes 4 to 4.
void CCellGrid::Clip(CellRect *rect) const {
    if (!(rect->x1 >= rect->x0))
        AssertFail("rect->x1 >= rect->x0", __FILE__, __LINE__);
    if (!(rect->y1 >= rect->y0))
        AssertFail("rect->y1 >= rect->y0", __FILE__, __LINE__);
    rect->x0 = Clamp(rect->x0, m_dims.x0, m_dims.x1);
    rect->x1 = Clamp(rect->x1, m_dims.x0, m_dims.x1);
    rect->y0 = Clamp(rect->y0, m_dims.y0, m_dims.y1);
    rect->y1 = Clamp(rect->y1, m_dims.y0, m_dims.y1);
    if (!(rect->x1 >= rect->x0))
        AssertFail("rect->x1 >= rect->x0", __FILE__, __LINE__);
    if (!(rect->y1 >= rect->y0))
        AssertFail("rect->y1 >= rect->y0", __FILE__, __LINE__);
}

void CCellGrid::CheckRect(u32 link, const CellRect &rect) const {
    if (!(link < LINKS))
        AssertFail("link < LINKS", __FILE__, __LINE__);
    if (!(rect.x1 >= rect.x0))
        AssertFail("rect.x1 >= rect.x0", __FILE__, __LINE__);
    if (!(rect.y1 >= rect.y0))
        AssertFail("rect.y1 >= rect.y0", __FILE__, __LINE__);
    if (!(rect.x0 >= m_dims.x0))
        AssertFail("rect.x0 >= m_dims.x0", __FILE__, __LINE__);
    if (!(rect.y0 >= m_dims.y0))
        AssertFail("rect.y0 >= m_dims.y0", __FILE__, __LINE__);
    if (!(rect.x1 <= m_dims.x1))
        AssertFail("rect.x1 <= m_dims.x1", __FILE__, __LINE__);
    if (!(rect.y1 <= m_dims.y1))
        AssertFail("rect.y1 <= m_dims.y1", __FILE__, __LINE__);
}

// Cells lie row by row, counted from the grid's low corner. With x from -2 to 6 and y from -1,
// cell (0, 1) has index 2 * 8 + 2 = 18.
const CBitArray &CCellGrid::Cell(u32 link, i32 cx, i32 cy) const {
    ASSERT(link < LINKS);
    ASSERT(cx >= m_dims.x0 && cx < m_dims.x1 && cy >= m_dims.y0 && cy < m_dims.y1);
    return m_cells[link][(u32)(cy - m_dims.y0) * (u32)(m_dims.x1 - m_dims.x0) + (u32)(cx - m_dims.x0)];
}

void CCellGrid::Add(u32 link, u32 agent, const CellRect &rect) {
    // Leaves before CheckRect, so an empty rectangle is accepted wherever it lies, such as the
    // zeroed one of an agent not yet registered.
    if (IsEmpty(rect))
        return;
    CheckRect(link, rect);
    for (i32 cy = rect.y0; cy < rect.y1; ++cy) {
        for (i32 cx = rect.x0; cx < rect.x1; ++cx)
            const_cast<CBitArray &>(Cell(link, cx, cy)).BitSet(agent);
    }
}

// Needs the same clipped rectangle that Add was given; cells outside it would keep the agent's
// bit.
void CCellGrid::Remove(u32 link, u32 agent, const CellRect &rect) {
    if (IsEmpty(rect))
        return;
    CheckRect(link, rect);
    for (i32 cy = rect.y0; cy < rect.y1; ++cy) {
        for (i32 cx = rect.x0; cx < rect.x1; ++cx)
            BitArrayClearBit(&const_cast<CBitArray &>(Cell(link, cx, cy)), agent);
    }
}

u32 CCellGrid::Move(u32 link, u32 agent, CellRect *registered, const CellRect &newRect) {
    ASSERT(registered);
    CellRect rect = newRect;
    Clip(&rect);
    // Two empty rectangles count as equal even if their coordinates differ; *registered then stays
    // as it was.
    if (CellRectEquals(rect, *registered) || (IsEmpty(rect) && IsEmpty(*registered)))
        return 0;
    // Remove has to come first: the rectangles may overlap, and clearing after setting would drop
    // the agent from the shared cells.
    Remove(link, agent, *registered);
    Add(link, agent, rect);
    *registered = rect;
    return 1;
}

void CCellGrid::Query(CBitArray *result, u32 link, const CellRect &rect) const {
    ASSERT(result);
    CellRect clipped = rect;
    Clip(&clipped);
    // Emptied first because the cells are merged with OR; an agent registered in several of them
    // still appears once.
    ArrayTruncate(*result, 0);
    for (i32 cy = clipped.y0; cy < clipped.y1; ++cy) {
        for (i32 cx = clipped.x0; cx < clipped.x1; ++cx)
            result->OrWith(Cell(link, cx, cy));
    }
}

// Both edges are allowed, although the last column is m_dims.x1 - 1. A point on the far edge still
// gets a cell, since CircleRect also covers the near side of a border.
void CCellGrid::CheckPoint(const MathVec2 &point) const {
    if (!(point.x >= m_dims.x0 * CELL_SIZE))
        AssertFail("point.position.x >= m_dims.x0 * CELL_SIZE", __FILE__, __LINE__);
    if (!(point.x <= m_dims.x1 * CELL_SIZE))
        AssertFail("point.position.x <= m_dims.x1 * CELL_SIZE", __FILE__, __LINE__);
    if (!(point.y >= m_dims.y0 * CELL_SIZE))
        AssertFail("point.position.y >= m_dims.y0 * CELL_SIZE", __FILE__, __LINE__);
    if (!(point.y <= m_dims.y1 * CELL_SIZE))
        AssertFail("point.position.y <= m_dims.y1 * CELL_SIZE", __FILE__, __LINE__);
}
