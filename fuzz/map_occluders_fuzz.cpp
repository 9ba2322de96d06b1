// The Occluders chunk reader on arbitrary bytes, then a collection.
//
// Input: the chunk. Properties: nothing crashes or asserts; a loaded set
// holds occluders of exactly four finite points each; a collection from an
// eye taken from the set's first occluder (or the origin) returns four
// points per occluder and exactly the occluders a brute-force filter of the
// centres' distances finds.
#include <algorithm>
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
    std::vector<u32> found, expected;
    for (u32 i = 0; i < count; ++i)
        for (u32 k = 0; k < n; ++k)
            if (OccludersGet(set, k)->points.m_data[0].x == points[4 * i].x &&
                OccludersGet(set, k)->points.m_data[0].y == points[4 * i].y &&
                OccludersGet(set, k)->points.m_data[3].z == points[4 * i + 3].z) {
                found.push_back(k);
                break;
            }
    for (u32 k = 0; k < n; ++k) {
        const MathVec3 &c = OccludersGet(set, k)->centre;
        const float dx = c.x - eye[0], dy = c.y - eye[1], dz = c.z - eye[2];
        if (dx * dx + dy * dy + dz * dz <= OCCLUDERS_RANGE * OCCLUDERS_RANGE)
            expected.push_back(k);
    }
    FUZZ_CHECK(found.size() == count);
    std::sort(found.begin(), found.end());
    // Duplicate occluders match the first of their kind; compare counts of
    // distinct matches against the filter.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<u32> distinct;
    for (u32 k : expected) {
        bool first = true;
        for (u32 j = 0; j < k; ++j)
            if (OccludersGet(set, j)->points.m_data[0].x == OccludersGet(set, k)->points.m_data[0].x &&
                OccludersGet(set, j)->points.m_data[0].y == OccludersGet(set, k)->points.m_data[0].y &&
                OccludersGet(set, j)->points.m_data[3].z == OccludersGet(set, k)->points.m_data[3].z)
                first = false;
        if (first)
            distinct.push_back(k);
    }
    FUZZ_CHECK(found == distinct);
    FUZZ_CHECK(count == expected.size());
    OccludersDestroy(set);
    return 0;
}
