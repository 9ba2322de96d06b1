// Line-of-sight queries: a walk down the kd-tree along the segment, each
// placement met tested once per query against the solids of its model.
//
// The walk clips the segment at each split only to choose the nodes it
// visits; every placement is tested against the whole query segment, so a
// placement that straddles a split is hit wherever the segment enters it
// and the fraction is always of the whole segment.
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/map/sight/sight.h"

namespace {

constexpr float SIGHT_EPSILON = 1e-8f;
// A thick walk keeps to one side of a split only when the segment lies this
// many radii beyond it: a solid grown by moving its planes out by the radius
// reaches past its corners by up to the square root of 3 radii.
constexpr float SIGHT_THICK_MARGIN = 2.0f;

struct Query {
    Sight *sight;
    const SightData *data;
    MathVec3 start, end;
    u32 mask;
    float radius;
    float fraction;
};

u32 QueryWord(const u8 *p) {
    u32 value;
    memcpy(&value, p, 4);
    return value;
}

MathVec3 ToModel(const StPlacement &p, const MathVec3 &v) {
    const float(*m)[4] = p.transform;
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3],
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3],
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3]};
}

void QueryNode(Query *q, const u8 *node) {
    const SightData *data = q->data;
    const u32 count = QueryWord(node + 12);
    for (u32 i = 0; i < count; ++i) {
        const u32 index = QueryWord(node + sizeof(StNode) + 4 * i);
        if (q->sight->stamps[index] == q->sight->queryStamp)
            continue;
        q->sight->stamps[index] = q->sight->queryStamp;
        const StPlacement &placement = data->m_placements[index];
        const u32 state = q->sight->states[index];
        const MathVec3 a = ToModel(placement, q->start), b = ToModel(placement, q->end);
        const u8 *model = data->m_models.m_data + placement.model;
        const u32 solids = QueryWord(model);
        for (u32 s = 0; s < solids; ++s) {
            const u8 *solid = data->m_models.m_data + QueryWord(model + 4 + 4 * s);
            const u32 flags = QueryWord(solid);
            if (!(flags & q->mask & 0xC) || ((flags & SIGHT_SOLID_STATE1) && state != 1) ||
                ((flags & SIGHT_SOLID_STATE2) && state != 2))
                continue;
            const u32 planeCount = QueryWord(solid + 4);
            // The planes are copied out: the model bytes are not aligned for floats.
            float planes[4 * 64];
            CArray<float> many;
            const float *p = planes;
            if (planeCount <= 64) {
                memcpy(planes, solid + 8, 16 * planeCount);
            } else {
                memcpy(ArrayAddCount(many, 4 * planeCount), solid + 8, 16 * planeCount);
                p = many.m_data;
            }
            float fraction = 1;
            const u32 hit = q->radius > 0 ? SightHitSolidThick(planeCount, p, a, b, q->radius, &fraction)
                                          : SightHitSolid(planeCount, p, a, b, &fraction);
            if (hit && fraction < q->fraction)
                q->fraction = fraction;
        }
    }
}

float Axis(const MathVec3 &v, u32 axis) {
    return axis ? v.y : v.x;
}

void Walk(Query *q, u32 offset, const MathVec3 &a, const MathVec3 &b, u32 axis) {
    const u8 *node = q->data->m_tree.m_data + offset;
    QueryNode(q, node);
    const u32 child0 = QueryWord(node), child1 = QueryWord(node + 4);
    float split;
    memcpy(&split, node + 8, 4);
    const float t = Axis(a, axis) - split, v = Axis(b, axis) - split;
    const u32 next = axis ^ 1;
    if (q->radius > 0) {
        const float margin = q->radius * SIGHT_THICK_MARGIN;
        if (t > margin && v > margin) {
            if (child1)
                Walk(q, child1, a, b, next);
        } else if (t <= -margin && v <= -margin) {
            if (child0)
                Walk(q, child0, a, b, next);
        } else {
            if (child0)
                Walk(q, child0, a, b, next);
            if (child1)
                Walk(q, child1, a, b, next);
        }
        return;
    }
    if (t > 0 && v > 0) {
        if (child1)
            Walk(q, child1, a, b, next);
        return;
    }
    if (t <= 0 && v <= 0) {
        if (child0)
            Walk(q, child0, a, b, next);
        return;
    }
    const float s = t / (t - v);
    const MathVec3 m = {a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z)};
    if (t < v) {
        if (child0)
            Walk(q, child0, a, m, next);
        if (child1)
            Walk(q, child1, m, b, next);
    } else {
        if (child0)
            Walk(q, child0, m, b, next);
        if (child1)
            Walk(q, child1, a, m, next);
    }
}

} // namespace

u32 SightHitSolid(u32 planeCount, const float *planes, const MathVec3 &a, const MathVec3 &b, float *fraction) {
    if (!planeCount)
        return 0;
    float g = -1, h = 1;
    bool startOutside = false, endOutside = false;
    for (u32 i = 0; i < planeCount; ++i) {
        const float *p = planes + 4 * i;
        const float ta = p[0] * a.x + p[1] * a.y + p[2] * a.z + p[3];
        const float tb = p[0] * b.x + p[1] * b.y + p[2] * b.z + p[3];
        if (ta > 0) {
            if (tb > 0)
                return 0;
            startOutside = true;
        }
        if (!(ta < 0 && tb < 0)) {
            if (ta > tb)
                g = MathMax(g, (ta - SIGHT_EPSILON) / (ta - tb));
            else if (ta < tb)
                h = MathMin(h, (ta + SIGHT_EPSILON) / (ta - tb));
        }
        endOutside |= tb > 0;
    }
    if (!startOutside || (g >= h && endOutside) || g <= -1)
        return 0;
    *fraction = MathMax(g, 0.0f);
    return 1;
}

u32 SightHitSolidThick(u32 planeCount, const float *planes, const MathVec3 &a, const MathVec3 &b, float radius,
                       float *fraction) {
    if (!planeCount) {
        *fraction = 0;
        return 1;
    }
    float g = -1, h = 1;
    bool startOutside = false, endOutside = false;
    for (u32 i = 0; i < planeCount; ++i) {
        const float *p = planes + 4 * i;
        const float d = p[3] - radius;
        const float ta = p[0] * a.x + p[1] * a.y + p[2] * a.z + d;
        const float tb = p[0] * b.x + p[1] * b.y + p[2] * b.z + d;
        if (ta > 0) {
            if (tb > 0)
                return 0;
            startOutside = true;
        }
        // Moving into a plane's inside raises the entry, moving out of it
        // lowers the exit.
        if (!(ta < 0 && tb < 0)) {
            if (ta > tb)
                g = MathMax(g, (ta - SIGHT_EPSILON) / (ta - tb));
            else if (ta < tb)
                h = MathMin(h, (ta + SIGHT_EPSILON) / (ta - tb));
        }
        endOutside |= tb > 0;
    }
    if (!startOutside) {
        *fraction = 0;
        return 1;
    }
    if ((g >= h && endOutside) || g <= -1)
        return 0;
    *fraction = MathMax(g, 0.0f);
    return 1;
}

u32 SightQuery(Sight *sight, const MathVec3 &start, const MathVec3 &end, u32 mask, float *fraction, float radius) {
    if (!sight)
        AssertFail("sight", __FILE__, __LINE__);
    const SightData *data = sight->data;
    if (!data->m_tree.Count())
        return 0;
    Query q = {sight, data, start, end, mask ? mask : SIGHT_QUERY_DEFAULT, radius, 1.0f};
    ++sight->queryStamp;
    Walk(&q, 0, start, end, 0);
    *fraction = q.fraction;
    return q.fraction < 1;
}
