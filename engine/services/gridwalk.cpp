// Grid line walker (see gridwalk.h).
#include "engine/services/gridwalk.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

// The four edges of a rect, in the order of GridLineWalker::m_cellEdges.
void SetEdges(GridLineWalker::Edge edges[4], const MathRect &r) {
    const float w = r.x1 - r.x0;
    const float h = r.y1 - r.y0;
    // Each origin is a corner that also supplies one side of the rect to GetCell, so the corner
    // order matters there too.
    edges[0] = {{r.x0, r.y1}, {w, 0}};
    edges[1] = {{r.x1, r.y0}, {-w, 0}};
    edges[2] = {{r.x0, r.y0}, {0, h}};
    edges[3] = {{r.x1, r.y1}, {0, -h}};
}

// A float cell coordinate as an unsigned cell index, 0 below zero.
u32 CellIndex(float value) {
    // Converting a negative float to unsigned is undefined, hence the test; NaN fails it as well
    // and gives 0.
    return value > 0 ? (u32)value : 0;
}

} // namespace

void GridLineWalker::Init(const MathRect &rect, const Dims &dims) {
    // Both counts divide the rect below, and Locate clamps to count - 1, which would wrap for
    // zero.
    ASSERT(dims.x && dims.y);
    m_limitActive = 0;
    m_dims = dims;
    m_rect = rect;
    m_cellWidth = (rect.x1 - rect.x0) / (float)dims.x;
    m_cellHeight = (rect.y1 - rect.y0) / (float)dims.y;
}

bool GridLineWalker::SetDirection(const MathVec2 &from, const MathVec2 &to) {
    const MathVec2 d = {to.x - from.x, to.y - from.y};
    float length = 0;
    m_dir = {0, 0};
    // A zero-length segment keeps a zero direction: Locate accepts it only inside the grid, and
    // Next then ends at once.
    if (d.x != 0 || d.y != 0) {
        length = std::sqrt(d.x * d.x + d.y * d.y);
        // With a unit direction, steps along it are world distances: (3, 4) gives length 5 and
        // direction (0.6, 0.8).
        m_dir = {d.x / length, d.y / length};
    }
    m_point = from;
    m_remaining = length;
    return Locate();
}

bool GridLineWalker::Start(const MathVec2 &from, const MathVec2 &dir, const MathRect &l) {
    m_limitActive = 1;
    m_point = from;
    m_dir = dir;
    // Infinity minus a finite step stays infinite, so length never ends this walk.
    m_remaining = std::numeric_limits<float>::infinity();
    const MathRect &g = m_rect;
    // The limit is half-open, with starts rounded down and ends rounded up to take in partly
    // covered cells. With cells 10 wide from x = 0, a rect from 12 to 25 gives columns 1 up to but
    // not including 3.
    m_limit.x0 = CellIndex(std::floor((std::max(l.x0, g.x0) - g.x0) / m_cellWidth));
    m_limit.y0 = CellIndex(std::floor((g.y1 - std::min(l.y1, g.y1)) / m_cellHeight));
    m_limit.x1 = CellIndex(std::ceil((std::min(l.x1, g.x1) - g.x0) / m_cellWidth));
    m_limit.y1 = CellIndex(std::ceil((g.y1 - std::max(l.y0, g.y0)) / m_cellHeight));
    return Locate();
}

bool GridLineWalker::HitEdge(const Edge &edge, float *bound) const {
    float t, s;
    if (!MathLineIntersect(edge.origin, edge.dir, m_point, m_dir, &t, &s))
        return false;
    // `t` is the fraction along the edge and `s` the distance along the walk. The negated
    // comparisons also reject NaN.
    if (!(t >= 0 && t <= 1) || !(s >= 0 && s <= *bound))
        return false;
    *bound = s;
    // The bound has shrunk to this hit, so testing several edges in turn leaves the nearest one.
    return true;
}

bool GridLineWalker::CrossEdge(u32 n) {
    float s = m_remaining;
    if (!HitEdge(m_cellEdges[n], &s))
        return false;
    m_point = {m_point.x + s * m_dir.x, m_point.y + s * m_dir.y};
    m_remaining -= s;
    return true;
}

bool GridLineWalker::InLimit() const {
    if (m_limitActive)
        return m_col >= m_limit.x0 && m_col < m_limit.x1 && m_row >= m_limit.y0 && m_row < m_limit.y1;
    return m_col < m_dims.x && m_row < m_dims.y;
}

bool GridLineWalker::Locate() {
    const MathRect &g = m_rect;
    // Points on the right or top side count as outside and must enter through an edge hit.
    const bool inside = g.x0 <= m_point.x && m_point.x < g.x1 && g.y0 <= m_point.y && m_point.y < g.y1;
    if (!inside) {
        if (m_dir.x == 0 && m_dir.y == 0)
            return false;
        Edge edges[4];
        SetEdges(edges, g);
        float bound = m_remaining;
        bool hit = false;
        for (u32 n : {0u, 1u, 3u, 2u})
            hit |= HitEdge(edges[n], &bound);
        if (!hit)
            return false;
        m_remaining -= bound;
        m_point = {m_point.x + bound * m_dir.x, m_point.y + bound * m_dir.y};
    }
    m_point.x = std::min(std::max(m_point.x, g.x0), g.x1);
    m_point.y = std::min(std::max(m_point.y, g.y0), g.y1);
    // A point exactly on the right side of a 4-column grid computes column 4, which is clamped to
    // 3.
    m_col = std::min(CellIndex(std::floor((m_point.x - g.x0) / m_cellWidth)), m_dims.x - 1);
    m_row = std::min(CellIndex(std::floor((g.y1 - m_point.y) / m_cellHeight)), m_dims.y - 1);
    if (m_limitActive && !InLimit())
        return false;
    MathRect cell;
    cell.x0 = m_cellWidth * (float)m_col + g.x0;
    cell.y1 = g.y1 - m_cellHeight * (float)m_row;
    cell.x1 = cell.x0 + m_cellWidth;
    cell.y0 = cell.y1 - m_cellHeight;
    SetEdges(m_cellEdges, cell);
    return true;
}

bool GridLineWalker::Next() {
    float dx = 0, dy = 0;
    // Only edges the direction faces are tested, so the edge just entered through is not crossed
    // back.
    if (m_dir.y > 0 && CrossEdge(0)) {
        // From row 0 this wraps to the largest u32, which InLimit rejects as beyond the last row.
        --m_row;
        dy = m_cellHeight;
    } else if (m_dir.y < 0 && CrossEdge(1)) {
        ++m_row;
        dy = -m_cellHeight;
    } else if (m_dir.x > 0 && CrossEdge(3)) {
        ++m_col;
        dx = m_cellWidth;
    } else if (m_dir.x < 0 && CrossEdge(2)) {
        --m_col;
        dx = -m_cellWidth;
    } else {
        // No edge lies within the remaining distance, so the segment ends in this cell.
        return false;
    }
    // All cells are the same size, so shifting the four origins is enough; the edge vectors stay
    // valid.
    for (Edge &edge : m_cellEdges) {
        edge.origin.x += dx;
        edge.origin.y += dy;
    }
    return InLimit();
}

MathRect GridLineWalker::GetCell() const {
    return {m_cellEdges[2].origin.x, m_cellEdges[1].origin.y, m_cellEdges[3].origin.x, m_cellEdges[0].origin.y};
}
