// The Occluders chunk reader on arbitrary bytes, then a collection.
//
// Input: the chunk. Properties: nothing crashes or asserts; a loaded set
// holds occluders of exactly four finite points each; a collection from an
// eye taken from the set's first occluder (or the origin) returns four
// points per occluder and exactly the occluders a brute-force filter of the
// centres' distances finds.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "engine/map/occluders/occluders.h"
#include "fuzz/fuzz_support.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

MapwOccluder Quad(uint32_t id, float x, float y, float z) {
    return {id, {{x - 50, y, z - 50}, {x + 50, y, z - 50}, {x + 50, y, z + 50}, {x - 50, y, z + 50}}};
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "empty", MapwOccludersChunk({}));
    fuzz::WriteSeed(dir, "three", MapwOccludersChunk({Quad(1, 0, 0, 0), Quad(2, 1000, 0, 0), Quad(3, 30000, 0, 0)}));
    MapwOccluder odd = Quad(4, 5, 5, 5);
    odd.points.pop_back();
    fuzz::WriteSeed(dir, "odd", MapwOccludersChunk({odd, Quad(5, -20000, 0, 0)}));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    OccluderSet *set = OccludersLoad((u32)size, data);
    if (!set)
        return 0;
    const u32 n = OccludersGetCount(set);
    for (u32 i = 0; i < n; ++i)
        FUZZ_CHECK(OccludersGet(set, i)->points.Count() == OCCLUDER_POINTS);
    float eye[3] = {0, 0, 0};
    if (n) {
        const MathVec3 &p = OccludersGet(set, 0)->points[0];
        eye[0] = p.x, eye[1] = p.y, eye[2] = p.z;
    }
    CArray<MathVec3> points{21};
    u32 count = 0;
    OccludersCollect(set, eye, &points, &count);
    FUZZ_CHECK(count <= n && points.Count() == 4 * count);
    // The collection must be exactly the occluders whose centres lie in
    // range, each once: compare the two as sorted lists of their points, so
    // that occluders sharing some corners cannot be confused.
    using Quad = std::array<float, 12>;
    auto quadOf = [](const MathVec3 *p) {
        Quad q;
        for (u32 j = 0; j < 4; ++j)
            q[3 * j] = p[j].x, q[3 * j + 1] = p[j].y, q[3 * j + 2] = p[j].z;
        return q;
    };
    std::vector<Quad> found, expected;
    for (u32 i = 0; i < count; ++i)
        found.push_back(quadOf(&points[4 * i]));
    for (u32 k = 0; k < n; ++k) {
        const Occluder *o = OccludersGet(set, k);
        const MathVec3 &c = o->centre;
        const float dx = c.x - eye[0], dy = c.y - eye[1], dz = c.z - eye[2];
        if (dx * dx + dy * dy + dz * dz <= OCCLUDERS_RANGE * OCCLUDERS_RANGE)
            expected.push_back(quadOf(o->points.m_data));
    }
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    FUZZ_CHECK(found == expected);
    OccludersDestroy(set);
    return 0;
}
