// The terrain record and the Terrain chunk: the size rule, a new terrain's
// contents, the conversion of the writer's stripped chunks and the import of
// what it makes (through the map's chunk table too), and the damaged chunks
// that must fail cleanly.
#include "engine/map/terrain/terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/map/mapdata.h"
#include "engine/map/services/msprogress.h"
#include "tests/support/map_test_device.h"
#include "tools/mapwrite/mapwrite.h"

using namespace ITerrain;

namespace {

using Bytes = std::vector<u8>;

// The log handler is a plain function with no context argument, so the lines it gets need storage
// that outlives a call. Collect appends here, LogCount reads it, and the list keeps growing until
// somebody clears it.
std::vector<std::u16string> &Logged() {
    static std::vector<std::u16string> s_logged;
    return s_logged;
}
void Collect(int, const char16_t *text) {
    Logged().push_back(text);
}
// A line counts when the whole text is equal, so a logged line with a prefix or extra words adds
// nothing. Duplicates count separately, which lets a test demand exactly one report.
u32 LogCount(const char16_t *line) {
    u32 n = 0;
    for (const std::u16string &l : Logged())
        n += l == line;
    return n;
}

// The list is emptied before the handler is added, so lines from an earlier test cannot be
// counted. The handler has to come off again in TearDown, or the next SetUp would register it on
// top of itself.
class Terrain : public testing::Test {
protected:
    void SetUp() override {
        Logged().clear();
        LogHandlerAdd(Collect);
    }
    void TearDown() override { LogHandlerRemove(Collect); }
};

// The map rect a writer terrain needs: anchored at (x0, y1).
MathRect RectOf(const MapwTerrain &t, float x0 = -6144.0f, float y1 = 9216.0f) {
    // The fields run x0, y0, x1, y1, and a chunk is 32 steps of 96, or 3072 units. The map grows
    // right and down from the anchor: 8 x 8 chunks give x from -6144 to 18432 and y from -15360 to
    // 9216.
    return {x0, y1 - 3072.0f * (float)t.chunksY, x0 + 3072.0f * (float)t.chunksX, y1};
}

// The output is copied whether or not the conversion succeeds, so a test can also check how much a
// failed conversion had produced.
bool Bloat(const Bytes &stripped, const MathRect &rect, Bytes *out) {
    TerrainBloatContext context = {};
    context.mapRect = rect;
    MsProgress progress;
    CArray<u8> buffer;
    const bool ok = TerrainBloat(&context, (u32)stripped.size(), stripped.data(), &progress, &buffer);
    out->assign(buffer.begin(), buffer.end());
    return ok;
}

// The result is null when the import refuses the bytes; otherwise the caller must pass it to
// TerrainDestroy. Several names go into deps as one literal with a zero after each, so the
// parameter has to stay a raw pointer: a string built from it would end at the first name.
TerrainData *Load(const Bytes &bloated, const MathRect &rect, u32 flags = 0, const char16_t *deps = u"") {
    MsProgress progress;
    return TerrainLoad(rect, flags, (u32)bloated.size(), bloated.data(), deps, &progress);
}

float HeightAt(const TerrainData *terrain, u32 x, u32 y) {
    return TerrainMapGetHeight(&terrain->mapMgr, x, y);
}

// Hills, a valley and a slope over the map, quantised by the writer.
MapwTerrain Hills(u32 chunksX, u32 chunksY) {
    // The heights vary along both axes, so a reader that swaps x and y or slips by a row gives
    // values that differ from the writer's. A flat terrain would hide such a mistake.
    MapwTerrain t;
    t.present = true;
    t.chunksX = chunksX;
    t.chunksY = chunksY;
    MapwTerrainSetHeights(&t, [](u32 x, u32 y) {
        return -400.0f * std::sin((float)x * 0.05f) * std::cos((float)y * 0.07f) + 3.0f * (float)x;
    });
    return t;
}

// The side is rounded to the nearest step of 96 and then up to a multiple of 32, and the limit of
// 4096 applies to the result. So 4097 steps fail because they become 4128, while a zero side is
// accepted and gives 64.
TEST_F(Terrain, SizeRule) {
    struct Case {
        float width, height;
        bool ok;
        u32 x, y;
    };
    const Case cases[] = {
        {0, 0, true, 64, 64},              // nothing gives two chunks
        {3000, 6144, true, 32, 64},         // round(31.25) = 31, up to 32
        {96 * 40, 96 * 64, true, 64, 64},   // 40 steps up to 64
        {96 * 4096, 96, true, 4096, 32},
        {96 * 4097, 96, false, 0, 0},       // 4128 steps: past the limit
        {-96, 96, false, 0, 0},
        {INFINITY, 96, false, 0, 0},
        {NAN, 96, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // An origin other than zero shows that the world rect is measured from the map's left and
        // top edges. A width of 3000 ends the map at x = 3100 but the world at 3172, as 32 whole
        // steps are 3072 units.
        const MathRect map = {100, 200, 100 + c.width, 200 + c.height};
        // Seven is not a multiple of 32, so it cannot be a real result; finding it afterwards
        // shows that the refused rect left the dimensions untouched.
        TerrainDims dims = {7, 7};
        MathRect world = {};
        EXPECT_EQ(TerrainDimsFromRect(map, &dims, &world), c.ok);
        if (!c.ok) {
            EXPECT_EQ(dims.x, 7u) << "nothing stored";
            continue;
        }
        EXPECT_EQ(dims.x, c.x);
        EXPECT_EQ(dims.y, c.y);
        EXPECT_EQ(world.x0, 100.0f);
        EXPECT_EQ(world.y1, map.y1) << "anchored at the map's top edge";
        EXPECT_EQ(world.x1, 100.0f + 96.0f * (float)c.x);
        EXPECT_EQ(world.y0, map.y1 - 96.0f * (float)c.y);
    }
    TerrainDims dims;
    MathRect world;
    // TerrainComputeDims asserts on the rect that TerrainDimsFromRect merely refuses. The death
    // test runs the call in a child process and looks for the name in its error output, so this
    // test itself carries on.
    EXPECT_DEATH(TerrainComputeDims({0, 0, 96 * 4097, 96}, &dims, &world), "adjDims");
}

TEST_F(Terrain, ANewTerrainIsLowGroundOfOneTile) {
    TerrainData *terrain = TerrainCreate({-3072, -1536, 3072, 1536}, 0);
    ASSERT_EQ(terrain->dims.x, 64u);
    ASSERT_EQ(terrain->dims.y, 32u);
    EXPECT_EQ(terrain->gridSize.x, 2u);
    // There is one more vertex than steps on each axis, 65 x 33 here. The extra column and row
    // stay at 0 in a new terrain, whereas an imported one repeats its last stored column and row
    // there.
    for (u32 y = 0; y <= 32; ++y)
        for (u32 x = 0; x <= 64; ++x)
            ASSERT_EQ(HeightAt(terrain, x, y), x == 64 || y == 32 ? 0.0f : -100.0f) << x << ", " << y;
    u32 count = 0;
    const u32 *values = TerrainGetTileDims(terrain, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(values[0], 0u);
    EXPECT_EQ(TerrainGetTileType(terrain, {10, 10}), 0u);
    EXPECT_EQ(*TerrainGridAt(&terrain->mapMgr.intensities, 5, 5), 255) << "0.55 + 0.7 sin 40 degrees is full";
    EXPECT_EQ(*TerrainGridAt(&terrain->mapMgr.intensities, 64, 5), 0) << "the edge strips keep 0";
    static u8 bits[TERRAIN_SHADOW_BYTES];
    // The buffer starts with a value that an empty shadow does not contain, so a byte the decoder
    // failed to write would show up in the comparison.
    memset(bits, 0xEE, sizeof(bits));
    ASSERT_TRUE(TerrainMapDecodeShadow(&terrain->mapMgr, 1, bits));
    EXPECT_EQ(Bytes(bits, bits + sizeof(bits)), Bytes(sizeof(bits), 0)) << "an empty shadow";
    EXPECT_EQ(terrain->mapMgr.shadows.records[0].data, terrain->mapMgr.shadows.records[1].data) << "shared";
    CArray<float> heights;
    TerrainDims dims;
    TerrainGetPathHeights(terrain, &dims, &heights);
    // The count is 64 x 32. Index 2047 is row 31, column 63, the last one before the far column,
    // so a height of -100 there confirms that none of the edge zeros slipped in.
    EXPECT_EQ(heights.Count(), 2048u) << "rows of 64, without the far column and row";
    EXPECT_EQ(heights[2047], -100.0f);
    TerrainDestroy(terrain);
}

// The writer's stripped chunk converts to exactly the bloated body it
// predicts, and the import reads back its heights, tiles, grid and shadows.
TEST_F(Terrain, WrittenChunkConvertsAndLoads) {
    MapwTerrain t = Hills(8, 8);
    t.viewChunks = 5;
    t.sunStep = 100;
    t.color = 0x1234;
    t.tileTypes = {3, 1, 2};
    t.tileValues = {0x04, 0x08, 0x7F};
    t.tileIds.assign(256 * 256, 0);
    // Ids change every seven cells and run on across row ends, as 256 is not a multiple of 7. Cell
    // (14, 0) gets 14 / 7 % 3 = 2, which selects the third tile value, 0x7F, checked further down.
    for (u32 i = 0; i < t.tileIds.size(); ++i)
        t.tileIds[i] = (u8)((i / 7) % 3);
    t.variants.assign(256 * 256, 0);
    t.variants[256 * 3 + 5] = 2;
    t.variants[256 * 255 + 255] = 3;
    t.shadows.resize(64);
    t.shadows[9].assign(TERRAIN_SHADOW_BYTES, 0);
    // A row of the shadow map is 34 bytes, with the leftmost texel in the highest bit. Texel 50
    // falls in byte 6 as 0x80 >> 2, or 0x20.
    for (u32 y = 100; y < 140; ++y)
        for (u32 x = 50; x < 200; ++x)
            t.shadows[9][y * 34 + x / 8] |= (u8)(0x80 >> (x % 8));
    t.quadMasks.resize(64);
    // The mask takes 4 bytes for each row of 32 quads, again highest bit first. Byte 3 covers
    // columns 24 to 31 of row 0, so 0x81 marks the two ends of that span, quads 24 and 31.
    t.quadMasks[10].assign(128, 0);
    t.quadMasks[10][3] = 0x81;
    t.shiny = true;
    t.shinyValues = {1.5f, -200.0f, 40.0f, 0.75f};
    const MathRect rect = RectOf(t);
    Bytes bloated;
    ASSERT_TRUE(Bloat(MapwTerrainChunk(t), rect, &bloated));
    EXPECT_EQ(bloated, MapwTerrainBloated(t));

    TerrainData *terrain = Load(bloated, rect, TERRAIN_MAP_SHINY_TEXTURE, u"shiny.dds\0tile0\0tile1\0");
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->worldRect.x0, rect.x0);
    EXPECT_EQ(terrain->worldRect.y1, rect.y1);
    const std::vector<float> heights = MapwTerrainHeights(t);
    for (u32 y = 0; y <= 256; ++y)
        for (u32 x = 0; x <= 256; ++x)
            ASSERT_EQ(HeightAt(terrain, x, y), heights[(y < 256 ? y : 255) * 256 + (x < 256 ? x : 255)])
                << x << ", " << y << ": the far column and row repeat the ones before";
    EXPECT_EQ(*TerrainGridAt(&terrain->mapMgr.tileIds, 256, 8), t.tileIds[8 * 256 + 255]);
    EXPECT_EQ(TerrainGetTileType(terrain, {14, 0}), 0x7Fu);
    EXPECT_EQ(terrain->mapMgr.GetTileCount(), 3u);
    // Variants are packed four to a byte, lowest bits first. Cell (5, 3) has index 773, which is
    // byte 193, slot 1, hence the shift by 2; the last cell, 65535, is slot 3 of byte 16383, hence
    // the shift by 6.
    EXPECT_EQ(terrain->mapMgr.twoBit[(3 * 256 + 5) / 4], 2 << 2);
    EXPECT_EQ(terrain->mapMgr.twoBit[(255 * 256 + 255) / 4], 3 << 6);
    static u8 bits[TERRAIN_SHADOW_BYTES];
    ASSERT_TRUE(TerrainMapDecodeShadow(&terrain->mapMgr, 9, bits));
    EXPECT_EQ(Bytes(bits, bits + sizeof(bits)), t.shadows[9]);
    EXPECT_EQ(terrain->mapMgr.shadows.records[10].quadMask[3], 0x81);
    EXPECT_EQ(terrain->update.windowRadiusBase, 5u);
    // The 16-bit colour is repeated in both halves of the 32-bit field.
    EXPECT_EQ(terrain->texMgr.m_color, 0x12341234u);
    // The product is worked out in double and narrowed once at the end. Step 100 comes to about
    // 0.618 radians; on the same scale 254 reaches pi/2.
    EXPECT_FLOAT_EQ(terrain->texMgr.m_sunElevation, (float)(100 * 282.74334716796875 / 45720.0));
    EXPECT_EQ(terrain->texMgr.m_shinyStrength, 0.75f);
    EXPECT_EQ(terrain->texMgr.m_shinyHeight, -200.0f);
    u32 colors = 0;
    TerrainGetTileColors(terrain, &colors);
    EXPECT_EQ(colors, 2u) << "the first name is the shiny texture";
    // Chunks are numbered along rows, so with 8 to a row number 9 is column 1, row 1. Its range
    // takes in vertices 32 to 64 inclusive, because the last column and row are shared with the
    // neighbouring chunks.
    const HeightRange &range = terrain->mapMgr.ranges[9];
    float lowest = INFINITY, highest = -INFINITY;
    for (u32 y = 32; y <= 64; ++y)
        for (u32 x = 32; x <= 64; ++x)
            lowest = std::fmin(lowest, HeightAt(terrain, x, y)), highest = std::fmax(highest, HeightAt(terrain, x, y));
    EXPECT_EQ(range.minimum, lowest);
    EXPECT_EQ(range.maximum, highest);
    TerrainDestroy(terrain);
}

// Through the map's conversion and load, as a delivered map file takes.
TEST_F(Terrain, TheMapConvertsAndLoadsItsTerrainChunk) {
    MapTestDevice device;
    MapwMap map;
    map.terrain = Hills(3, 2);
    map.terrain.names = {u"a", u"b", u"c"};
    // The rect must agree with the 3 x 2 chunks or the conversion refuses the terrain: 9216 units
    // are 96 steps and 6144 units are 64.
    map.rect[0] = -4608;
    map.rect[2] = 4608;
    map.rect[1] = -3072;
    map.rect[3] = 3072;
    const Bytes stripped = MapwWriteStripped(map);
    MsProgress progress;
    CArray<u8> converted;
    ASSERT_EQ(MapDataConvert(u"map", (u32)stripped.size(), stripped.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT,
                             &progress, &converted),
              1u);
    EXPECT_EQ(Bytes(converted.begin(), converted.end()), MapwWriteBloated(map));
    MapData *loaded = MapDataLoad(MAP_TYPE_CLIENT, u"map", 0, converted.Count(), converted.m_data, &progress);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->terrain, nullptr);
    u32 colors = 0;
    TerrainGetTileColors(loaded->terrain, &colors);
    EXPECT_EQ(colors, 3u);
    EXPECT_EQ(loaded->zones->set.terrain, loaded->terrain) << "the zones read the terrain";
    const std::vector<float> heights = MapwTerrainHeights(map.terrain);
    MapGridIterator it;
    // The iterator already stands on the first cell after this call, so the loop reads before it
    // advances. The far bounds are excluded, which leaves 96 x 64 cells in the same row order as
    // the writer's heights.
    TerrainGetHeightRect(&it, loaded->terrain, {0, 0, 96, 64});
    u32 cells = 0;
    do {
        float h;
        memcpy(&h, it.cell, 4);
        ASSERT_EQ(h, heights[it.y * 96 + it.x]) << it.x << ", " << it.y;
        ++cells;
    } while (MapGridIteratorNext(&it));
    EXPECT_EQ(cells, 96u * 64u);
    MapDataDestroy(loaded);

    // A map without the chunk gets the terrain of an empty map.
    MapwMap plain;
    const Bytes plainStripped = MapwWriteStripped(plain);
    ArrayClear(converted);
    ASSERT_EQ(MapDataConvert(u"map", (u32)plainStripped.size(), plainStripped.data(), MAP_TYPE_CLIENT,
                             MAP_STAGE_BLOAT, &progress, &converted),
              1u);
    loaded = MapDataLoad(MAP_TYPE_CLIENT, u"map", 0, converted.Count(), converted.m_data, &progress);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(HeightAt(loaded->terrain, 3, 3), -100.0f);
    MapDataDestroy(loaded);
}

// The stripped header's edge cases, as the bloat reads them.
TEST_F(Terrain, StrippedDimensionsAndLighting) {
    struct Case {
        u32 packed;
        u8 sunStep, ambient;
        bool loads;
        u32 dims;
        float viewDistance;
    };
    const Case cases[] = {
        {0x00006080, 10, 70, true, 32, 0.0f},
        {0x00006085, 10, 70, true, 32, 15360.0f},
        {0x00006080, 254, 0, true, 32, 0.0f},  // E = 254 is pi/2; ambient 0 is raised to 0.01
        {0x00006080, 255, 70, false, 32, 0.0f}, // about 1.577: past pi/2
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.packed << std::dec << " E " << (u32)c.sunStep);
        MapwTerrain t;
        t.chunksX = t.chunksY = 1;
        // The low six bits hold the view distance in chunks: 0x6085 gives 5, which the bloat
        // writes as 5 x 3072 = 15360 units. The next two bits must be binary 10, and the byte 0x60
        // above them is the step of 96.
        t.viewChunks = c.packed & 63;
        t.sunStep = c.sunStep;
        t.ambient = c.ambient;
        Bytes bloated;
        ASSERT_TRUE(Bloat(MapwTerrainChunk(t), RectOf(t), &bloated));
        float viewDistance, ambient;
        // The offset skips the 8-byte chunk header, the tag with its 32-bit size, and the two
        // dimensions that open the body.
        memcpy(&viewDistance, bloated.data() + 8 + 5 + 8, 4);
        memcpy(&ambient, bloated.data() + 8 + 5 + 18, 4);
        EXPECT_EQ(viewDistance, c.viewDistance);
        EXPECT_EQ(ambient, (float)(c.ambient * 2.0 / 255.0));
        TerrainData *terrain = Load(bloated, RectOf(t));
        // A sun step of 255 still passes the conversion; it is the load that refuses the angle.
        // Likewise an ambient of 0 is written as 0 and raised when it is loaded.
        EXPECT_EQ(terrain != nullptr, c.loads);
        if (!terrain)
            continue;
        EXPECT_EQ(terrain->dims.x, c.dims);
        EXPECT_EQ(terrain->update.windowRadiusBase, c.viewDistance ? 5u : 3u) << "at least 3 chunks";
        if (!c.ambient) {
            EXPECT_EQ(terrain->texMgr.m_ambient, 0.01f);
        }
        TerrainDestroy(terrain);
    }
}

// Tile lists of count 0, a chunk without the optional shiny record, and one
// without shadow records: each chunk then has none, and its shadow decodes
// to nothing.
TEST_F(Terrain, OptionalAndEmptyParts) {
    MapwTerrain t;
    t.chunksX = 2;
    t.chunksY = 1;
    t.tileTypes = {};
    t.tileValues = {};
    t.omitShadows = true;
    Bytes bloated;
    ASSERT_TRUE(Bloat(MapwTerrainChunk(t), RectOf(t), &bloated));
    EXPECT_EQ(bloated, MapwTerrainBloated(t));
    // Tag 4 as u8 count 0 (size 1), then tag 7 straight to tag 255.
    const size_t tag4 = 8 + 31 + 5 + 2 * 4096 + 5 + 2 * 1024;
    // The offset counts the records before tag 4: a chunk has 1024 cells, so its heights take 4096
    // bytes and its tile ids 1024, and both records start with a 5-byte tag and size.
    EXPECT_EQ(Bytes(bloated.begin() + (long)tag4, bloated.begin() + (long)tag4 + 6), (Bytes{4, 1, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(bloated.end() - 5, bloated.end()), (Bytes{255, 0, 0, 0, 0}));
    // Counted back from the end: the 5-byte end record, then two shadow records of a zero 32-bit
    // count and a 128-byte mask with no shadow data between them, then the tag's own 5 bytes.
    EXPECT_EQ(bloated[bloated.size() - 5 - 2 * 132 - 5], 7);
    TerrainData *terrain = Load(bloated, RectOf(t));
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->mapMgr.GetTileCount(), 0u);
    EXPECT_EQ(TerrainGetTileType(terrain, {3, 3}), 0u) << "a tile id past the tables names no tile";
    static u8 bits[TERRAIN_SHADOW_BYTES];
    EXPECT_FALSE(TerrainMapDecodeShadow(&terrain->mapMgr, 0, bits));
    TerrainDestroy(terrain);
}

// Damaged chunks fail the conversion or the load with the log line, never
// an assertion, and without reading past their bytes.
TEST_F(Terrain, DamagedChunksFailCleanly) {
    MapwTerrain t = Hills(2, 2);
    const MathRect rect = RectOf(t);
    const Bytes stripped = MapwTerrainChunk(t);
    const Bytes bloated = MapwTerrainBloated(t);
    // Stripped tags are a single byte without a size, so these offsets have to be added up from
    // the known lengths of the parts. In the bloated form a tag takes 5 bytes.
    const size_t heights = 8 + 10 + 1; // the stripped tag-1 body
    const size_t countWidth = heights + 5;
    const size_t tag4 = heights + MapwTerrainHeightStream(t).size() + 1 + 4096;
    const size_t stripTag7 = tag4 + 3 + 3 + 1 + 1024; // both lists are one value of one bit
    const size_t bloatTag7 = bloated.size() - 5 - 4 * (4 + 544 + 128) - 5;
    // The bytes come in by value, so every case damages its own copy. Nothing checks the bounds,
    // so the offset plus the patch must lie inside the chunk.
    auto patch = [](Bytes bytes, size_t at, std::vector<u8> with) {
        for (size_t i = 0; i < with.size(); ++i)
            bytes[at + i] = with[i];
        return bytes;
    };
    auto cut = [](const Bytes &bytes, size_t keep) { return Bytes(bytes.begin(), bytes.begin() + (long)keep); };
    // These checks confirm that the offsets land on the tags they are meant for. If the layout
    // changes, the test stops here, where otherwise the cases could fail for a reason other than
    // the one they name.
    ASSERT_EQ(stripped[heights - 1], 1);
    ASSERT_EQ(stripped[tag4], 4);
    ASSERT_EQ(stripped[stripTag7], 7);
    ASSERT_EQ(bloated[bloatTag7], 7);

    struct StripCase {
        const char *what;
        Bytes bytes;
        MathRect rect;
    };
    // One step more makes 65, which rounds up to 96, while the chunk still says 64.
    const MathRect wide = {rect.x0, rect.y0, rect.x1 + 96, rect.y1};
    // A first shadow record that fits in the body but leaves the other
    // three no room.
    const u32 greedy = (u32)(stripped.size() - stripTag7 - 1) - 232;
    // The chunk counts are stored less one, a byte for each axis, so 255 and 255 mean 256 chunks,
    // or 8192 steps a side. The rect agrees with that, which leaves the size limit as the reason
    // to refuse.
    Bytes huge = cut(stripped, 8);
    for (u8 b : {0, 0x80, 96, 255, 255, 0, 0, 0, 0, 0})
        huge.push_back(b);
    const StripCase strips[] = {
        {"another version", patch(stripped, 4, {18}), rect},
        {"bits 6-7 not binary 10", patch(stripped, 9, {0x40}), rect},
        {"a vertex step other than 96", patch(stripped, 10, {95}), rect},
        {"dimensions that disagree with the map rect", stripped, wide},
        {"8192 steps a side, before any grid is made",
         huge, {0, 0, 96.0f * 8192, 96.0f * 8192}},
        {"a count width of 31", patch(stripped, countWidth, {31}), rect},
        {"three codes of one bit", patch(stripped, countWidth, {7, 3}), rect},
        {"a height stream cut short", cut(stripped, heights + 40), rect},
        {"tile ids cut short", cut(stripped, tag4 - 100), rect},
        {"a tile list whose count lies past the end", cut(stripped, tag4 + 1), rect},
        {"a tile list of width 0", patch(stripped, tag4 + 2, {0x00}), rect},
        {"a shadow record running past the body", patch(stripped, stripTag7 + 1, {0xFF, 0xFF, 0, 0}), rect},
        {"a shadow record that leaves the others no room",
         patch(stripped, stripTag7 + 1, {(u8)greedy, (u8)(greedy >> 8), (u8)(greedy >> 16), 0}), rect},
        {"shadow records cut short", cut(stripped, stripped.size() - 60), rect},
        {"fewer bytes than the records' counts", cut(stripped, stripTag7 + 3), rect},
        {"no end", cut(stripped, stripped.size() - 1), rect},
    };
    for (const StripCase &c : strips) {
        SCOPED_TRACE(c.what);
        Bytes out;
        EXPECT_FALSE(Bloat(c.bytes, c.rect, &out));
        // The bound matters most for the 8192-step case, whose heights alone would take 256 MiB if
        // the output were sized before the limit was checked.
        EXPECT_LE(out.size(), bloated.size() + 16) << "nothing huge appended";
    }

    struct LoadCase {
        const char *what;
        Bytes bytes;
        MathRect rect;
    };
    // The bytes 0, 0, 0xC0, 0x7F are a little-endian float NaN put over the first height. In the
    // shadow case the last record's count becomes 65536, far more than the bytes left after it.
    const LoadCase loads[] = {
        {"a wrong magic", patch(bloated, 0, {0}), rect},
        {"dimensions not of whole chunks", patch(bloated, 13, {33}), rect},
        {"dimensions the map rect does not call for", bloated, wide},
        {"a map rect beyond 4096 steps", bloated, {rect.x0, rect.y0, rect.x0 + 96.0f * 4097, rect.y1}},
        {"a height that is not a number", patch(bloated, 8 + 31 + 5, {0, 0, 0xC0, 0x7F}), rect},
        {"a shadow record running past the body", patch(bloated, bloatTag7 + 5 + 3 * (4 + 544 + 128), {0, 0, 1, 0}),
         rect},
        {"a shadow tag whose size runs past the end", patch(bloated, bloatTag7 + 1, {0xFF, 0xFF, 0xFF, 0}), rect},
        {"no end", cut(bloated, bloated.size() - 5), rect},
    };
    for (const LoadCase &c : loads) {
        SCOPED_TRACE(c.what);
        // Clearing for each case ties the single expected line to this load; lines left from the
        // case before would add to the count.
        Logged().clear();
        EXPECT_EQ(Load(c.bytes, c.rect), nullptr);
        EXPECT_EQ(LogCount(u"Terrain: Failed to import data."), 1u);
    }
    // The undamaged chunk, for contrast.
    TerrainData *terrain = Load(bloated, rect);
    EXPECT_NE(terrain, nullptr);
    TerrainDestroy(terrain);
}

} // namespace
