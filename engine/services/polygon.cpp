// 2-D polygons (see polygon.h).
#include "engine/services/polygon.h"

#include <algorithm>

#include "base/os/win32/exe/errdump/ederror.h"

bool PolygonContainsPoint(const MathVec2 &p, const CArray<MathVec2> &polygon) {
    const u32 count = polygon.Count();
    int winding = 0;
    for (u32 i = 0; i < count; ++i) {
        const MathVec2 &a = polygon[i];
        const MathVec2 &b = polygon[i + 1 < count ? i + 1 : 0];
        // The cross product truncated towards zero: only a magnitude of 1 or
        // more counts, compared without converting (a large value would not
        // fit an integer).
        const float cross = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
        if (a.y <= p.y && b.y > p.y && cross >= 1.0f)
            ++winding;
        else if (a.y > p.y && b.y <= p.y && cross <= -1.0f)
            --winding;
    }
    return winding != 0;
}

void PolygonGetCentre(const CArray<MathVec2> &polygon, MathVec2 *centre, float *radiusSquared) {
    ASSERT(polygon.Count());
    ASSERT(centre && radiusSquared);
    float sx = 0, sy = 0;
    for (const MathVec2 &v : polygon) {
        sx += v.x;
        sy += v.y;
    }
    const float n = (float)polygon.Count();
    *centre = {sx / n, sy / n};
    float largest = 0;
    for (const MathVec2 &v : polygon) {
        const float dx = v.x - centre->x, dy = v.y - centre->y;
        largest = std::max(largest, dx * dx + dy * dy);
    }
    *radiusSquared = largest;
}
