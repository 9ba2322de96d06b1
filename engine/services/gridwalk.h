// Walks the cells of a rectangular grid crossed by a segment or a ray, one
// cell per step. Coordinates are world units on the ground plane (x to the
// east, y to the north); rows count downwards from the top (largest y) edge.
//
// Init, then SetDirection (a segment) or Start (a ray limited to the cells
// under a rect); when that returns true the first cell is current (m_col,
// m_row); then Next until it returns false. A walk through a cell corner
// moves vertically first and horizontally on the next step; a segment's walk
// ends in the cell that holds its end. A walker may be started again without
// a new Init. It holds no locks and belongs to its caller's thread.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

class GridLineWalker {
public:
    // One side of a cell: an origin and the vector to its other end.
    struct Edge {
        MathVec2 origin;
        MathVec2 dir;
    };
    struct CellRect {
        u32 x0, y0, x1, y1;
    };
    struct Dims {
        u32 x, y;
    };

    void Init(const MathRect &rect, const Dims &dims);
    // A bounded walk along the segment; true when a first cell was found.
    bool SetDirection(const MathVec2 &from, const MathVec2 &to);
    // An unbounded walk along the ray (the direction is taken as it is),
    // visiting only the cells under `limitRect`; true when a first cell was
    // found.
    bool Start(const MathVec2 &from, const MathVec2 &dir, const MathRect &limitRect);
    // Moves to the next cell; true when there is one.
    bool Next();
    // The current cell's world rect.
    MathRect GetCell() const;

    u32 m_limitActive = 0;
    CellRect m_limit{};
    float m_remaining = 0;
    Dims m_dims{};
    MathRect m_rect{};
    MathVec2 m_point{};
    MathVec2 m_dir{};
    u32 m_col = 0;
    u32 m_row = 0;
    // 0 top, 1 bottom, 2 left, 3 right; together once around the cell,
    // clockwise.
    Edge m_cellEdges[4]{};
    float m_cellWidth = 0;
    float m_cellHeight = 0;

private:
    bool Locate();
    bool HitEdge(const Edge &edge, float *bound) const;
    bool CrossEdge(u32 n);
    bool InLimit() const;
};
