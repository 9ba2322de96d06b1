// Ground footprint of the view.
#include "engine/gr/grfootprint.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/gr/grcull.h"

namespace {

constexpr float TOLERANCE = 0.1f;

// An edge of the five-point frustum: the planes that meet on it, its end
// points, and the other points of each plane (to judge a vertical plane).
struct FrustumEdge {
    u8 a, b;
    u8 p0, p1;
    u8 c0, c1, c2, c3;
};

constexpr FrustumEdge s_edges[8] = {
    {0, 1, 0, 1, 4, 4, 2, 2}, {1, 2, 0, 2, 1, 1, 3, 3}, {2, 3, 0, 3, 2, 2, 4, 4}, {3, 0, 0, 4, 3, 3, 1, 1},
    {0, 4, 1, 4, 0, 0, 3, 2}, {1, 4, 2, 1, 0, 0, 4, 4}, {2, 4, 3, 2, 0, 0, 1, 4}, {3, 4, 4, 3, 0, 0, 2, 1},
};

// Squared distance of the shadows of two points.
float DistSq(const MathVec3 &a, const MathVec3 &b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// The shadow of a vertical plane is a segment; one of its edges lies on the
// outline only when the edge's shadow covers that segment: no other point of
// the plane lies farther from its ends, measured on the ground (a far edge
// longer than the side edges in space does not hide a side plane's line).
bool LongestInPlane(const MathVec3 *p, u32 p0, u32 p1, u32 c0, u32 c1) {
    const float e = DistSq(p[p1], p[p0]);
    return !(DistSq(p[p1], p[c0]) > e || DistSq(p[p0], p[c0]) > e || DistSq(p[p1], p[c1]) > e ||
             DistSq(p[p0], p[c1]) > e);
}

void AddEdgeLine(const MathPlane *planes, const MathVec3 *p, const FrustumEdge &edge, GrCullLine *lines,
                 u32 *lineCount) {
    const MathVec3 &a = p[edge.p0];
    const MathVec3 &b = p[edge.p1];
    if (a.x == b.x && a.y == b.y)
        return; // vertical: its shadow is a point
    const MathPlane &pa = planes[edge.a];
    const MathPlane &pb = planes[edge.b];
    if ((pa.c < 0 && pb.c < 0) || (pa.c > 0 && pb.c > 0))
        return; // both planes face the same way: the edge is inside the shadow
    if (pa.c == 0 && !LongestInPlane(p, edge.p0, edge.p1, edge.c0, edge.c1))
        return;
    if (pb.c == 0 && !LongestInPlane(p, edge.p0, edge.p1, edge.c2, edge.c3))
        return;

    GrCullLine line;
    line.nx = a.y - b.y;
    line.ny = b.x - a.x;
    float scale = line.nx * line.nx + line.ny * line.ny;
    MathFastRecipSqrt(&scale);
    line.nx *= scale;
    line.ny *= scale;
    line.c = -(line.nx * a.x + line.ny * a.y);
    if (line.nx == 0)
        return; // a line of constant y: the rows' own bounds

    // Turn the normal the way the two planes face.
    const float sx = pa.a + pb.a, sy = pa.b + pb.b;
    const float dx = b.x - a.x, dy = b.y - a.y;
    const bool planesPositive = sx * dy - sy * dx > 0;
    const bool linePositive = line.nx * dy - line.ny * dx > 0;
    if (planesPositive != linePositive)
        line = {-line.nx, -line.ny, -line.c};

    for (u32 i = 0; i < *lineCount; ++i)
        if (lines[i].nx == line.nx && lines[i].ny == line.ny && lines[i].c == line.c)
            return;
    if (!(*lineCount < GR_CULL_MAX_LINE_COUNT))
        AssertFail("*lineCount < MAX_LINE_COUNT", __FILE__, __LINE__);
    lines[(*lineCount)++] = line;
}

} // namespace

void IGrCullGridLinesFrom(const MathPlane *planes, const MathVec3 *points, const MathVec2 &gridStep,
                          const GrGridRange &rowRange, GrGridSpan *rowSpans, GrGridBounds *overallBounds,
                          GrCullLine *outLines, u32 *outLineCount) {
    if (!(gridStep.x > 0))
        AssertFail("gridStep.x > 0", __FILE__, __LINE__);
    if (!(gridStep.y > 0))
        AssertFail("gridStep.y > 0", __FILE__, __LINE__);
    if (!rowSpans) {
        if (!(rowRange.min == rowRange.max))
            AssertFail("horzLineData || (horzLineRange.min == horzLineRange.max)", __FILE__, __LINE__);
        if (!overallBounds)
            AssertFail("horzLineData || overallBounds", __FILE__, __LINE__);
    }

    float minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (u32 i = 1; i < GR_FRUSTUM_POINTS; ++i) {
        minX = MathMin(minX, points[i].x);
        maxX = MathMax(maxX, points[i].x);
        minY = MathMin(minY, points[i].y);
        maxY = MathMax(maxY, points[i].y);
    }
    const float invX = 1 / gridStep.x;
    const float invY = 1 / gridStep.y;
    const GrGridBounds bounds = {MathFloorToInt(minX * invX), MathFloorToInt(minY * invY),
                                 MathCeilToInt(maxX * invX), MathCeilToInt(maxY * invY)};

    GrCullLine lines[GR_CULL_MAX_LINE_COUNT];
    u32 lineCount = 0;
    for (const FrustumEdge &edge : s_edges)
        AddEdgeLine(planes, points, edge, lines, &lineCount);

    if (rowSpans) {
        GrGridSpan *span = rowSpans;
        i32 row = rowRange.min;
        const i32 before = bounds.y0 < rowRange.max ? bounds.y0 : rowRange.max;
        for (; row < before; ++row)
            *span++ = {0, 0};
        const i32 inside = bounds.y1 < rowRange.max ? bounds.y1 : rowRange.max;
        for (; row < inside; ++row) {
            const float ylo = (float)row * gridStep.y;
            const float yhi = ylo + gridStep.y;
            float x0 = minX, x1 = maxX;
            for (u32 i = 0; i < lineCount; ++i) {
                const GrCullLine *curr = &lines[i];
                if (!curr->nx)
                    AssertFail("curr->x", __FILE__, __LINE__);
                const float y = curr->ny > 0 ? ylo : yhi;
                const float x = (-curr->ny * y - curr->c) / curr->nx;
                if (curr->nx < 0)
                    x0 = MathMax(x0, x);
                else
                    x1 = MathMin(x1, x);
            }
            if (!(x1 + TOLERANCE >= x0))
                AssertFail("x1 + TOLERANCE >= x0", __FILE__, __LINE__);
            *span++ = {MathFloorToInt(x0 * invX), MathCeilToInt(x1 * invX)};
        }
        for (; row < rowRange.max; ++row)
            *span++ = {0, 0};
    }
    if (overallBounds)
        *overallBounds = bounds;
    if (outLines) {
        for (u32 i = 0; i < lineCount; ++i)
            outLines[i] = lines[i];
        *outLineCount = lineCount;
    }
}

void GrCullGridLines(const MathVec2 &gridStep, const GrGridRange &rowRange, GrGridSpan *rowSpans,
                     GrGridBounds *overallBounds) {
    CIGrFrustum *frustum = IGrFrustumGetCurrent();
    const MathPlane *planes;
    const MathVec3 *points;
    IGrFrustumGetPlanesAndPoints(frustum, &planes, &points);
    IGrCullGridLinesFrom(planes, points, gridStep, rowRange, rowSpans, overallBounds, nullptr, nullptr);
}
