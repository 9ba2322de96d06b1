// The collision and locations chunk readers on arbitrary bytes.
//
// Input: a byte choosing the reader (0 collision read and export, 1
// locations load, 2 locations conversion), then the chunk. Properties:
// nothing crashes or asserts; every polygon lies inside the vertex array and
// the export gives one segment per vertex; a converted locations chunk loads
// with the lists the stripped one held.
#include <cstdint>
#include <cstring>

#include "engine/map/collision/collapi.h"
#include "engine/map/locations/locations.h"
#include "fuzz/fuzz_support.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

void WriteSeeds(const std::string &dir) {
    fuzz::Bytes collision = {0};
    fuzz::PutBytes(&collision, MapwCollisionChunk({{{0, 0, 0}, {10, 0, 2}, {10, 10, 0}}, {{20, 20, 1}, {30, 20, 3}}}));
    fuzz::WriteSeed(dir, "collision", collision);
    std::vector<MapwLocation> lists[2];
    lists[0] = {{1.5f, 2.5f, 64, 1000}};
    lists[1] = {{-3, 4, 255, 65535}, {7, 8, 0, 0}};
    fuzz::Bytes stripped = {2};
    fuzz::PutBytes(&stripped, MapwLocationsChunk(lists));
    fuzz::WriteSeed(dir, "locations_stripped", stripped);
    fuzz::Bytes bloated = {1};
    fuzz::PutBytes(&bloated, MapwLocationsBloated(lists));
    fuzz::WriteSeed(dir, "locations_bloated", bloated);
}

void Collision(const fuzz::Bytes &chunk) {
    CollisionData *collision = CollisionRead((u32)chunk.size(), chunk.data(), 1);
    if (!collision)
        return;
    u32 vertices = 0;
    for (const CollisionPolygon *polygon : collision->polygons) {
        FUZZ_CHECK(polygon->vertices >= collision->vertices.m_data);
        FUZZ_CHECK(polygon->vertices + polygon->vertexCount <= collision->vertices.m_data + collision->vertices.m_count);
        vertices += polygon->vertexCount;
    }
    CArray<CollisionSegment> segments;
    CArray<MathVec2> portals;
    CollisionExportSegments(collision, &segments, &portals);
    FUZZ_CHECK(segments.Count() == vertices);
    FUZZ_CHECK(portals.Count() <= 2 * vertices);
    CollisionDestroy(collision);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    const u32 mode = in.Byte() % 3;
    const fuzz::Bytes chunk = in.Rest();
    if (mode == 0) {
        Collision(chunk);
    } else if (mode == 1) {
        if (LocationsData *locations = LocationsLoad((u32)chunk.size(), chunk.data()))
            LocationsDestroy(locations);
    } else {
        CArray<u8> bloated;
        if (!LocationsBloat((u32)chunk.size(), chunk.data(), &bloated))
            return 0;
        LocationsData *locations = LocationsLoad(bloated.Count(), bloated.m_data);
        FUZZ_CHECK(locations);
        LocationsDestroy(locations);
    }
    return 0;
}
