/*
 * Tests the collision and locations chunks, first through their own readers and then inside a
 * whole map. Collision polygons are read into one shared vertex array and exported as segments and
 * portal points. Locations go through two steps: LocationsBloat turns the stripped form into the
 * bloated one, and LocationsLoad reads that. The last test sends both kinds through MapDataConvert
 * and MapDataLoad, where damaged polygons are tolerated and damaged locations are not.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/services/riff.h"
#include "engine/map/collision/collapi.h"
#include "engine/map/locations/locations.h"
#include "engine/map/mapdata.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Polygon = std::vector<MapwCollisionVertex>;

// CollisionRead returns null for a chunk it refuses. Its last argument selects parsing: with 0
// even three meaningless bytes give an object, which has no polygons.
TEST(Collision, ReadRefusesWhatDoesNotFit) {
    const std::vector<Polygon> two = {{{0, 0, 0}, {10, 0, 2}, {10, 10, 0}}, {{20, 20, 1}, {30, 20, 0}, {-5, 30, 0x80}}};
    const Bytes good = MapwCollisionChunk(two);
    // The header takes 9 bytes, and a polygon takes one count byte and 9 bytes per vertex. So 9 +
    // 1 + 27 = 37 bytes end right after the first triangle. The second argument of
    // MapwCollisionChunk shifts the vertex count field: the six vertices are refused against a
    // field of 5 but accepted against 10, which makes the field an upper bound.
    struct Case {
        const char *name;
        Bytes bytes;
        bool read;
    } cases[] = {
        {"two triangles", good, true},
        {"no polygons, 9 bytes", MapwCollisionChunk({}), true},
        {"8 bytes", Bytes(good.begin(), good.begin() + 8), false},
        {"last vertex cut short", Bytes(good.begin(), good.end() - 1), false},
        {"second polygon's count missing", Bytes(good.begin(), good.begin() + 9 + 1 + 27), false},
        {"more vertices than the count field", MapwCollisionChunk(two, -1), false},
        {"fewer vertices than the count field", MapwCollisionChunk(two, 4), true},
    };
    Bytes version = good;
    version[4] = 1;
    Bytes signature = good;
    // One flipped bit is enough to make the signature differ.
    signature[0] ^= 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CollisionData *collision = CollisionRead((u32)c.bytes.size(), c.bytes.data(), 1);
        EXPECT_EQ(collision != nullptr, c.read);
        CollisionDestroy(collision);
    }
    EXPECT_EQ(CollisionRead((u32)version.size(), version.data(), 1), nullptr);
    EXPECT_EQ(CollisionRead((u32)signature.size(), signature.data(), 1), nullptr);

    // Without parsing the chunk is not looked at.
    CollisionData *unread = CollisionRead(3, "abc", 0);
    ASSERT_NE(unread, nullptr);
    EXPECT_EQ(unread->polygons.Count(), 0u);
    CollisionDestroy(unread);

    CollisionData *collision = CollisionRead((u32)good.size(), good.data(), 1);
    ASSERT_NE(collision, nullptr);
    ASSERT_EQ(collision->polygons.Count(), 2u);
    const CollisionPolygon &second = *collision->polygons[1];
    EXPECT_EQ(second.index, 1u);
    EXPECT_EQ(second.vertexCount, 3u);
    // Polygons point into the shared vertex array instead of owning their vertices. The second one
    // starts at index 3, behind the first triangle, and moving that array would leave these
    // pointers stale.
    EXPECT_EQ(second.vertices, collision->vertices.m_data + 3);
    EXPECT_EQ(second.vertices[2].x, -5.0f);
    EXPECT_EQ(second.vertices[2].y, 30.0f);
    EXPECT_EQ(second.vertices[2].flags, 0x80u);
    CollisionDestroy(collision);
}

// The export flattens the polygons into one list of segments in vertex order. Portals are numbered
// across polygons, not from zero in each.
TEST(Collision, ExportMarksPortalsAndPolygonEnds) {
    const Bytes chunk =
        MapwCollisionChunk({{{0, 0, 0}, {10, 0, 2}, {10, 10, 0}}, {{20, 20, 0}, {30, 20, 3}, {30, 30, 0}}});
    CollisionData *collision = CollisionRead((u32)chunk.size(), chunk.data(), 1);
    ASSERT_NE(collision, nullptr);
    CArray<CollisionSegment> segments;
    CArray<MathVec2> portals;
    CollisionExportSegments(collision, &segments, &portals);
    ASSERT_EQ(segments.Count(), 6u);
    // Vertex flag 2 becomes 0x14 and flag 3 becomes 0x1C, so the extra low bit adds 0x08. The last
    // vertex of each polygon gets 0x02.
    const u32 flags[6] = {0, 0x14, 0x02, 0, 0x1C, 0x02};
    // A portal's number is combined with 0x8000, so portal 0 (0x8000) can be told from a segment
    // without a portal (0).
    const u32 portal[6] = {0, 0x8000, 0, 0, 0x8001, 0};
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(segments[i].flags, flags[i]) << i;
        EXPECT_EQ(segments[i].portal, portal[i]) << i;
        EXPECT_EQ(segments[i].z, 0.0f);
    }
    EXPECT_EQ(segments[4].x, 30.0f);
    // Each flagged vertex gives itself and the vertex exported after it.
    const float points[4][2] = {{10, 0}, {10, 10}, {30, 20}, {30, 30}};
    ASSERT_EQ(portals.Count(), 4u);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(portals[i].x, points[i][0]) << i;
        EXPECT_EQ(portals[i].y, points[i][1]) << i;
    }
    // CollisionRead gives null for a refused chunk, so the export must take null too. It then
    // leaves the output as it was, with the six segments still there.
    CollisionExportSegments(nullptr, &segments, &portals);
    EXPECT_EQ(segments.Count(), 6u);
    CollisionDestroy(collision);
}

// Runs LocationsBloat and copies its output into a vector, which the tests can compare directly.
// The copy is made whatever the result, so callers have to look at ok.
Bytes Bloat(const Bytes &stripped, u32 *ok) {
    CArray<u8> out;
    *ok = LocationsBloat((u32)stripped.size(), stripped.data(), &out);
    return Bytes(out.begin(), out.end());
}

// Compares the converted bytes with the writer's own bloated form, checks the layout by offset,
// then loads the result and checks the scaled values.
TEST(Locations, BloatGivesTheBloatedChunkThatLoads) {
    std::vector<MapwLocation> lists[2];
    lists[0] = {{1.5f, -2.5f, 64, 65535}};
    lists[1] = {{10, 20, 0, 0}, {-1, 7, 255, 32768}};
    u32 ok = 0;
    const Bytes bloated = Bloat(MapwLocationsChunk(lists), &ok);
    ASSERT_EQ(ok, 1u);
    EXPECT_EQ(bloated, MapwLocationsBloated(lists));

    // Header, tag 0 with size 18, tag 255 with size 0.
    std::vector<MapwLocation> one[2];
    one[0] = {{3, 4, 1, 2}};
    const Bytes single = Bloat(MapwLocationsChunk(one), &ok);
    // An 8-byte header, then blocks of a tag byte and a 4-byte size. The size of 18 is a 2-byte
    // count and one 16-byte record. List 1 is empty and gets no block, so the end tag follows
    // directly.
    ASSERT_EQ(single.size(), 8u + 5 + 18 + 5);
    u32 size = 0;
    // The size sits at the odd offset 9, so it is copied out and not read through a u32 pointer.
    memcpy(&size, single.data() + 9, 4);
    EXPECT_EQ(single[8], 0);
    EXPECT_EQ(size, 18u);
    EXPECT_EQ(single[8 + 5 + 18], 255);
    memcpy(&size, single.data() + 8 + 5 + 18 + 1, 4);
    EXPECT_EQ(size, 0u);

    LocationsData *locations = LocationsLoad((u32)bloated.size(), bloated.data());
    ASSERT_NE(locations, nullptr);
    ASSERT_EQ(locations->lists[0].Count(), 1u);
    ASSERT_EQ(locations->lists[1].Count(), 2u);
    EXPECT_EQ(locations->lists[0][0].x, 1.5f);
    EXPECT_EQ(locations->lists[0][0].y, -2.5f);
    // The angle code is scaled by 2 pi / 256: 64 gives pi / 2, and 255 stays just short of a full
    // turn at 6.2586.
    EXPECT_FLOAT_EQ(locations->lists[0][0].angle, 1.5707964f);
    // The value is scaled by 65535 / 65536, so 65535 becomes about 65534 and 32768 becomes
    // 32767.5.
    EXPECT_FLOAT_EQ(locations->lists[0][0].value, 65534.0f);
    EXPECT_FLOAT_EQ(locations->lists[1][1].angle, 6.2586418f);
    EXPECT_FLOAT_EQ(locations->lists[1][1].value, 32767.5f);
    LocationsDestroy(locations);
}

// Damages both forms, since each has its own reader: LocationsBloat reports 0 for the stripped
// form and LocationsLoad returns null for the bloated one.
TEST(Locations, RefusedChunks) {
    std::vector<MapwLocation> lists[2];
    lists[0] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    const Bytes stripped = MapwLocationsChunk(lists);
    const Bytes bloated = MapwLocationsBloated(lists);
    Bytes tag2 = stripped;
    // Offset 8 is the first tag, right behind the header. The two lists use tags 0 and 1, and 255
    // ends the chunk, so 2 is unknown.
    tag2[8] = 2;
    Bytes signature = stripped;
    signature[3] ^= 0x10;
    Bytes version = stripped;
    version[4] = 1;
    struct Case {
        const char *name;
        Bytes bytes;
    } strippedCases[] = {
        {"tag 2", tag2},
        {"no end tag", MapwLocationsChunk(lists, true)},
        {"record cut short", Bytes(stripped.begin(), stripped.end() - 2)},
        {"count cut short", Bytes(stripped.begin(), stripped.begin() + 10)},
        {"signature", signature},
        {"version", version},
        {"7 bytes", Bytes(stripped.begin(), stripped.begin() + 7)},
    };
    for (const Case &c : strippedCases) {
        SCOPED_TRACE(c.name);
        u32 ok = 1;
        Bloat(c.bytes, &ok);
        EXPECT_EQ(ok, 0u);
    }
    Bytes bloatedTag2 = bloated;
    bloatedTag2[8] = 2;
    // The end tag and its size take 5 bytes, so dropping those leaves the list whole but the chunk
    // without an end. The last case keeps 20 of the 32 bytes of two records and so stops inside
    // the second.
    Case bloatedCases[] = {
        {"no end tag", Bytes(bloated.begin(), bloated.end() - 5)},
        {"tag 2", bloatedTag2},
        {"record cut short", Bytes(bloated.begin(), bloated.begin() + 8 + 5 + 2 + 20)},
    };
    for (const Case &c : bloatedCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocationsLoad((u32)c.bytes.size(), c.bytes.data()), nullptr);
    }
}

// A client map of 2 x 2 chunks with collision polygons and locations.
MapwMap PlacesMap() {
    MapwMap map;
    map.fileName = u"places";
    std::vector<MapwLocation> lists[2];
    lists[1] = {{100, 200, 128, 1000}};
    // The order matters to the tests: they reach the locations as chunks[0] and the collision
    // polygons as chunks[1].
    map.chunks.push_back({MAP_KIND_LOCATIONS, MapwLocationsChunk(lists), {}});
    map.chunks.push_back({MAP_KIND_COLLISION, MapwCollisionChunk({{{0, 0, 0}, {5, 0, 1}, {5, 5, 0}}}), {}});
    return map;
}

// Returns a copy of one bloated-stage chunk of a map file, or an empty vector if it cannot be
// locked. The bytes are copied before the unlock and the release, after which the locked pointer
// must not be used.
Bytes Chunk(const Bytes &container, u32 kind) {
    HRiff riff = RiffOpen(RIFF_CREATE_NO_COPY, (u32)container.size(), container.data());
    u32 bytes = 0;
    const u32 id = MapChunkId(kind, 0, MAP_STAGE_BLOAT);
    const u8 *data = (const u8 *)RiffChunkLock(riff, id, &bytes);
    Bytes out = data ? Bytes(data, data + bytes) : Bytes();
    if (data)
        RiffChunkUnlock(riff, id);
    HandleRelease(riff);
    return out;
}

// Conversion rewrites the locations into their bloated form but carries the collision chunk over
// byte for byte.
TEST(Locations, MapConvertsAndLoadsThem) {
    const MapwMap map = PlacesMap();
    const Bytes stripped = MapwWriteStripped(map);
    MsProgress progress;
    CArray<u8> out;
    ASSERT_EQ(MapDataConvert(u"places", (u32)stripped.size(), stripped.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT,
                             &progress, &out),
              1u);
    const Bytes bloated(out.begin(), out.end());
    std::vector<MapwLocation> lists[2];
    lists[1] = {{100, 200, 128, 1000}};
    EXPECT_EQ(Chunk(bloated, MAP_KIND_LOCATIONS), MapwLocationsBloated(lists));
    EXPECT_EQ(Chunk(bloated, MAP_KIND_COLLISION), map.chunks[1].bytes);

    MapData *loaded = MapDataLoad(MAP_TYPE_CLIENT, u"places", 0, (u32)bloated.size(), bloated.data(), &progress);
    ASSERT_NE(loaded, nullptr);
    const LocationsData *locations = (const LocationsData *)loaded->locations;
    ASSERT_EQ(locations->lists[1].Count(), 1u);
    EXPECT_FLOAT_EQ(locations->lists[1][0].angle, 3.1415927f);
    // The polygons serve the conversion only.
    EXPECT_EQ(((const CollisionData *)loaded->collision)->polygons.Count(), 0u);
    MapDataDestroy(loaded);

    // A refused collision chunk only drops the polygons from the conversion;
    // refused locations fail it.
    MapwMap damaged = map;
    // Cuts the last vertex short, which CollisionRead refuses, yet the conversion below still
    // returns 1.
    damaged.chunks[1].bytes.pop_back();
    const Bytes strippedDamaged = MapwWriteStripped(damaged);
    CArray<u8> again;
    EXPECT_EQ(MapDataConvert(u"places", (u32)strippedDamaged.size(), strippedDamaged.data(), MAP_TYPE_CLIENT,
                             MAP_STAGE_BLOAT, &progress, &again),
              1u);
    // Locations are not converted for a server map.
    CArray<u8> server;
    // The input is the undamaged stream that converted for a client above, so the map type alone
    // accounts for the 0.
    EXPECT_EQ(MapDataConvert(u"places", (u32)stripped.size(), stripped.data(), MAP_TYPE_SERVER, MAP_STAGE_BLOAT,
                             &progress, &server),
              0u);
    // Writes an unknown tag over the first one of the locations. The collision chunk is still cut
    // as well, but the conversion above succeeded with that damage, so the failure here comes from
    // the locations.
    damaged.chunks[0].bytes[8] = 7;
    const Bytes strippedBad = MapwWriteStripped(damaged);
    CArray<u8> none;
    EXPECT_EQ(MapDataConvert(u"places", (u32)strippedBad.size(), strippedBad.data(), MAP_TYPE_CLIENT,
                             MAP_STAGE_BLOAT, &progress, &none),
              0u);
    // A failed conversion hands out no partial stream.
    EXPECT_EQ(none.Count(), 0u);
}

} // namespace
