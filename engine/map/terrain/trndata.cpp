// The Terrain chunk's two readers: the bloat (stripped to bloated) and the
// import (bloated to a terrain record). Both run a table of weighted steps,
// one per sub-chunk, each reading its tag first; a step fails when the
// bytes it needs do not lie before the end of the chunk, on a wrong tag,
// magic or version, or on a value out of range.
#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/map/mapstage.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/terrain/trnbitstore.h"
#include "engine/map/terrain/trncodecheight.h"

using namespace ITerrain;

namespace {

// BloatDims refuses a stripped word whose two fields do not equal these values; neither reaches
// the bloated data.
constexpr u32 PACKED_SIGNATURE = 0x2;   // bits 6-7 of the stripped packed word
constexpr u32 PACKED_STEP = 96;         // bits 8-15
// One u32 packed word, the sun step byte, a u16 colour, then a byte each for ambient and diffuse:
// 4 + 1 + 2 + 1 + 1.
constexpr u32 STRIPPED_DIMS_BYTES = 9;
// Two u32 dims, float view distance, float sun angle, u16 colour, float ambient and float diffuse:
// 8 + 4 + 4 + 2 + 4 + 4. BloatDims must write exactly this many bytes after the tag, and
// ImportDims reads at these offsets.
constexpr u32 BLOATED_DIMS_BYTES = 26;
// 4096 * 4096, which keeps four bytes a vertex well inside a u32.
constexpr u32 MAX_VERTICES = 0x1000000;
constexpr float MAX_SUN_ANGLE = 1.5707964f;
constexpr float MIN_LIGHT_LEVEL = 0.01f;
// The codec's heights are whole numbers well inside this.
constexpr float HEIGHT_LIMIT = 16777216.0f;

// Two-bit grid and shiny share the value 3, so a tag alone does not identify its body. The place
// in the step table does: the two-bit grid comes before the shadows and shiny after them.
enum : u8 {
    TAG_DIMS = 0,
    TAG_HEIGHTS = 1,
    TAG_TILE_IDS = 2,
    TAG_TWO_BIT = 3,
    TAG_SHINY = 3,
    TAG_TILE_TYPES = 4,
    TAG_TILE_VALUES = 5,
    TAG_SHADOWS = 7,
    TAG_INTENSITY = 9,
    TAG_END = 255,
};

// Copied rather than cast because the cursor can stand at any byte offset, as it does after the
// 9-byte stripped dims.
u32 ReadU32(const u8 *p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;
}
float ReadF32(const u8 *p) {
    float v;
    memcpy(&v, p, 4);
    return v;
}
void PutU32(CArray<u8> *out, u32 v) {
    ArrayAddRange(*out, (const u8 *)&v, 4);
}
void PutF32(CArray<u8> *out, float v) {
    ArrayAddRange(*out, (const u8 *)&v, 4);
}

// Compares the bytes left instead of advancing the pointer, so a huge count cannot wrap. The
// cursor must not be past the end, or the difference would turn into a very large unsigned number.
bool Has(const u8 *cursor, const u8 *end, u64 bytes) {
    return (u64)(end - cursor) >= bytes;
}

// The light intensities of chunk-major heights, chunk-major.
void ComputeIntensities(const TerrainDims &dims, float sunAngle, const float *chunkHeights, u8 *out) {
    const u32 chunksX = dims.x / TERRAIN_CHUNK_SIZE;
    // Maps a vertex to its place in chunk-major order. With two chunks a row, vertex (33, 1) is in
    // chunk 1 at column 1 of row 1: 1 * 1024 + 1 * 32 + 1 = 1057.
    auto index = [&](u32 x, u32 y) {
        const u32 chunk = (y / TERRAIN_CHUNK_SIZE) * chunksX + x / TERRAIN_CHUNK_SIZE;
        return chunk * TERRAIN_CHUNK_SIZE * TERRAIN_CHUNK_SIZE + (y % TERRAIN_CHUNK_SIZE) * TERRAIN_CHUNK_SIZE +
               x % TERRAIN_CHUNK_SIZE;
    };
    // Plain row order first, so that a neighbour across a chunk border is one step or one row
    // away.
    CArray<float> rows(1024);
    ArraySetCountExact(rows, dims.x * dims.y);
    for (u32 y = 0; y < dims.y; ++y)
        for (u32 x = 0; x < dims.x; ++x)
            rows[y * dims.x + x] = chunkHeights[index(x, y)];
    // The light turns in the x-z plane only: angle 0 points it along x, a quarter turn along z.
    const MathVec3 light = {cosf(sunAngle), 0.0f, sinf(sunAngle)};
    if (!(light.y == 0))
        AssertFail("lightDir.y == 0", __FILE__, __LINE__);
    for (u32 y = 0; y < dims.y; ++y) {
        for (u32 x = 0; x < dims.x; ++x) {
            const float centre = rows[y * dims.x + x];
            // Order matters to TerrainIntensityOf: centre, up, left, right, down. A neighbour off
            // the grid takes the centre's height, so the border adds no false slope.
            const float h[5] = {centre, y > 0 ? rows[(y - 1) * dims.x + x] : centre,
                                x > 0 ? rows[y * dims.x + x - 1] : centre,
                                x + 1 < dims.x ? rows[y * dims.x + x + 1] : centre,
                                y + 1 < dims.y ? rows[(y + 1) * dims.x + x] : centre};
            out[index(x, y)] = TerrainIntensityOf(h, light);
        }
    }
}

// --- Bloat ---------------------------------------------------------------------------------

struct BloatState {
    // Carries results from step to step: BloatDims stores dims and sunAngle, BloatHeights stores
    // heightsOffset, and later steps size and compute their bodies from them.
    TerrainBloatContext *context;
    const u8 *cursor;
    const u8 *end;
    CArray<u8> *out;
};

// No size comes back at this stage, so each step has to know or work out the length of its own
// body.
bool ReadStrippedTag(BloatState &s, u8 tag) {
    return MsChunkReadTag(MAP_STAGE_STRIP, &s.cursor, s.end, tag);
}

// A fixed-size body copied under its bloated tag.
bool CopyBody(BloatState &s, u8 tag, u64 bytes) {
    // The length is checked before anything is written, so a short body leaves no tag behind in
    // the output.
    if (!ReadStrippedTag(s, tag) || !Has(s.cursor, s.end, bytes))
        return false;
    MsChunkWriteTag(MAP_STAGE_BLOAT, tag, (u32)bytes, nullptr, s.out);
    ArrayAddRange(*s.out, s.cursor, (u32)bytes);
    s.cursor += bytes;
    return true;
}

// Means something only after BloatDims has stored the dims. The widening comes before the product.
u64 VertexCount(const BloatState &s) {
    return (u64)s.context->dims.x * s.context->dims.y;
}

bool BloatHeader(BloatState &s) {
    // Magic and version stand without a tag and are copied unchanged, as ImportHeader checks the
    // same eight bytes. The length test must come first, since the reads after it depend on it.
    if (!Has(s.cursor, s.end, 8) || ReadU32(s.cursor) != TERRAIN_MAGIC || ReadU32(s.cursor + 4) != TERRAIN_VERSION)
        return false;
    ArrayAddRange(*s.out, s.cursor, 8);
    s.cursor += 8;
    return true;
}

bool BloatDims(BloatState &s) {
    if (!ReadStrippedTag(s, TAG_DIMS) || !Has(s.cursor, s.end, STRIPPED_DIMS_BYTES))
        return false;
    // Low to high: 6 bits view distance in chunks, 2 bits signature, 8 bits step, then chunk rows
    // less one and chunk columns less one. For example 0x0703608A is 8 by 4 chunks, so 256 by 128
    // vertices, with a view distance of 10 chunks.
    const u32 packed = ReadU32(s.cursor);
    const u32 sunStep = s.cursor[4];
    u16 color;
    memcpy(&color, s.cursor + 5, 2);
    const u32 ambient = s.cursor[7], diffuse = s.cursor[8];
    s.cursor += STRIPPED_DIMS_BYTES;
    if (((packed >> 6) & 3) != PACKED_SIGNATURE || ((packed >> 8) & 0xFF) != PACKED_STEP)
        return false;
    const TerrainDims dims = {((packed >> 24) + 1) * TERRAIN_CHUNK_SIZE,
                              (((packed >> 16) & 0xFF) + 1) * TERRAIN_CHUNK_SIZE};
    // Checked here, before any grid of that size is made: a terrain spans at
    // most 4096 steps, and it must cover the map rect exactly.
    if (dims.x > TERRAIN_MAX_DIMS || dims.y > TERRAIN_MAX_DIMS)
        return false;
    const MathRect &rect = s.context->mapRect;
    // Written as negated equalities so that a NaN in the rect fails too.
    if (!((float)dims.x * TERRAIN_XY_DIST == rect.x1 - rect.x0) ||
        !((float)dims.y * TERRAIN_XY_DIST == rect.y1 - rect.y0))
        return false;
    s.context->dims = dims;
    // Step 254 gives 254 * 282.7433 / 45720, about 1.5708, which is MAX_SUN_ANGLE and the highest
    // step ImportDims accepts. BloatIntensity lights the heights with the same angle.
    s.context->sunAngle = (float)(sunStep * 282.74334716796875 / 45720.0);
    // Room for the whole bloated body at once: heights, tile ids, two-bit
    // grid and intensities of every vertex, the rest about as delivered.
    const u64 vertices = (u64)dims.x * dims.y;
    // For 256 by 128 vertices the grids take 131072 + 32768 + 8192 + 32768 = 204800 bytes. The 256
    // extra leave room for tags and small bodies.
    s.out->GrowBy((u32)(vertices * 4 + vertices + vertices / 4 + vertices + (u64)(s.end - s.cursor) + 256));
    MsChunkWriteTag(MAP_STAGE_BLOAT, TAG_DIMS, BLOATED_DIMS_BYTES, nullptr, s.out);
    PutU32(s.out, dims.x);
    PutU32(s.out, dims.y);
    PutF32(s.out, (float)(packed & 63) * TERRAIN_CHUNK_DIST);
    PutF32(s.out, s.context->sunAngle);
    ArrayAddRange(*s.out, (const u8 *)&color, 2);
    // A byte of 0 to 255 becomes a level of 0 to 2. ImportDims later lifts levels below
    // MIN_LIGHT_LEVEL, so 0 is allowed here.
    PutF32(s.out, (float)(ambient * 2.0 / 255.0));
    PutF32(s.out, (float)(diffuse * 2.0 / 255.0));
    return true;
}

bool BloatHeights(BloatState &s) {
    if (!ReadStrippedTag(s, TAG_HEIGHTS))
        return false;
    const u32 bytes = (u32)(VertexCount(s) * 4);
    MsChunkWriteTag(MAP_STAGE_BLOAT, TAG_HEIGHTS, bytes, nullptr, s.out);
    // Taken after the tag is written and before the first height, so it marks the height data
    // itself. It is an offset and not a pointer because the buffer may move as it grows.
    s.context->heightsOffset = s.out->Count();
    s.out->GrowBy(bytes);
    // The tag above already promises four bytes for each vertex, so the decoder has to append
    // exactly that many.
    return TerrainHeightDecode(s.context->dims, &s.cursor, s.end, s.out);
}

bool BloatTileIds(BloatState &s) {
    return CopyBody(s, TAG_TILE_IDS, VertexCount(s));
}

// A bit-packed list: 8 bits count N, then (N > 0) 3 bits width W, N values of
// W bits and padding to a byte; written as u8 N and the values' low bytes.
bool BloatList(BloatState &s, u8 tag) {
    if (!ReadStrippedTag(s, tag) || !Has(s.cursor, s.end, 1))
        return false;
    BitReader reader;
    reader.Init(s.cursor, s.end);
    const u32 count = reader.Read(8);
    // The count has 8 bits, so at most 255 entries are filled. With a count of 0 the array stays
    // unset and none of it is copied.
    u8 values[256];
    if (count) {
        const u32 width = reader.Read(3);
        // A width of 0 is outside the format.
        if (!width || !Has(s.cursor, s.end, (width * count + 18) / 8))
            return false;
        for (u32 i = 0; i < count; ++i)
            values[i] = (u8)reader.Read(width);
        reader.Align();
    }
    // An empty list has no width field and takes just its count byte. Otherwise the reader's total
    // is right only after Align has taken in the padding.
    s.cursor += count ? reader.GetBytesUsed() : 1;
    // The size covers the count byte and one byte a value, the layout that ImportTileTypes and
    // ImportTileValues check.
    MsChunkWriteTag(MAP_STAGE_BLOAT, tag, count + 1, nullptr, s.out);
    const u8 n = (u8)count;
    ArrayAdd(*s.out, n);
    ArrayAddRange(*s.out, values, count);
    return true;
}

bool BloatTileTypes(BloatState &s) {
    return BloatList(s, TAG_TILE_TYPES);
}

bool BloatTileValues(BloatState &s) {
    return BloatList(s, TAG_TILE_VALUES);
}

bool BloatTwoBit(BloatState &s) {
    return CopyBody(s, TAG_TWO_BIT, VertexCount(s) / 4);
}

// Reads nothing from the stripped data: the intensities are worked out from the heights already in
// the output, so this must run after BloatDims and BloatHeights.
bool BloatIntensity(BloatState &s) {
    const u32 count = (u32)VertexCount(s);
    CArray<float> heights(1024);
    ArraySetCountExact(heights, count);
    // The heights start at a byte offset that need not suit a float, so they are copied to an
    // aligned array before use.
    memcpy(heights.m_data, s.out->m_data + s.context->heightsOffset, (size_t)count * 4);
    CArray<u8> intensities(1024);
    ArraySetCountExact(intensities, count);
    ComputeIntensities(s.context->dims, s.context->sunAngle, heights.m_data, intensities.m_data);
    MsChunkWriteTag(MAP_STAGE_BLOAT, TAG_INTENSITY, count, nullptr, s.out);
    ArrayAddRange(*s.out, intensities.m_data, count);
    return true;
}

bool BloatShadows(BloatState &s) {
    const u8 *at = s.cursor;
    // Data that has run out must fail here, or it would pass below for a terrain without shadows.
    if (at == s.end)
        return false;
    const bool present = ReadStrippedTag(s, TAG_SHADOWS);
    const u32 chunks = (s.context->dims.x / TERRAIN_CHUNK_SIZE) * (s.context->dims.y / TERRAIN_CHUNK_SIZE);
    ShadowSet shadows;
    // Without the tag the byte in its place is consumed and no chunk has
    // shadow bytes.
    if (!present)
        TerrainMapEmptyShadows(&shadows, chunks);
    else if (!TerrainMapReadShadows(&shadows, chunks, &s.cursor, s.end))
        return false;
    // The length is not known until the shadows are written, so the tag goes out with size 0 and
    // MsChunkEndTag fills it in at the saved offset. The tag is written even without shadows
    // because ImportShadows requires it.
    u32 sizeOffset = 0;
    MsChunkWriteTag(MAP_STAGE_BLOAT, TAG_SHADOWS, 0, &sizeOffset, s.out);
    TerrainMapWriteShadows(&shadows, s.out);
    MsChunkEndTag(MAP_STAGE_BLOAT, sizeOffset, s.out);
    return true;
}

bool BloatShiny(BloatState &s) {
    const u8 *at = s.cursor;
    if (!ReadStrippedTag(s, TAG_SHINY)) {
        // Shiny is optional. The cursor goes back so that BloatEnd can read the tag found here,
        // unlike the shadows step, where the byte stays consumed.
        s.cursor = at;
        return true;
    }
    if (!Has(s.cursor, s.end, TERRAIN_SHINY_BYTES))
        return false;
    MsChunkWriteTag(MAP_STAGE_BLOAT, TAG_SHINY, TERRAIN_SHINY_BYTES, nullptr, s.out);
    ArrayAddRange(*s.out, s.cursor, TERRAIN_SHINY_BYTES);
    s.cursor += TERRAIN_SHINY_BYTES;
    return true;
}

bool BloatEnd(BloatState &s) {
    if (!ReadStrippedTag(s, TAG_END))
        return false;
    MsChunkWriteTag(MAP_STAGE_BLOAT, TAG_END, 0, nullptr, s.out);
    return true;
}

struct BloatStep {
    bool (*run)(BloatState &s);
    float weight;
};

// The order is that of the sub-chunks in both forms and also the order of dependence: dims before
// every sized body, heights before intensities. Moving an entry changes the format.
const BloatStep s_bloatSteps[] = {
    {BloatHeader, 0.04f},    {BloatDims, 0.1f},      {BloatHeights, 0.1f},   {BloatTileIds, 0.1f},
    {BloatTileTypes, 0.1f},  {BloatTileValues, 0.1f}, {BloatTwoBit, 0.1f},   {BloatIntensity, 0.1f},
    {BloatShadows, 0.1f},    {BloatShiny, 0.04f},    {BloatEnd, 0.04f},
};

// --- Import --------------------------------------------------------------------------------

struct ImportState {
    MathRect mapRect;
    u32 flags;
    const u8 *cursor;
    const u8 *end;
    // Null until ImportDims has succeeded. From then on TerrainImport has to destroy it if a later
    // step fails.
    TerrainData *terrain;
    float shiny[4]; // normal scale, height, scale, strength
};

// The body of a tagged sub-chunk of at least `need` bytes; the cursor moves
// past the whole body.
const u8 *ReadBody(ImportState &s, u8 tag, u64 need, u32 *size = nullptr) {
    u32 bytes = 0;
    // A body longer than needed is accepted and its extra bytes are skipped; a shorter one fails.
    if (!MsChunkReadTag(MAP_STAGE_RAW, &s.cursor, s.end, tag, &bytes) || bytes < need)
        return nullptr;
    const u8 *body = s.cursor;
    s.cursor += bytes;
    if (size)
        *size = bytes;
    return body;
}

u64 ImportVertices(const ImportState &s) {
    return (u64)s.terrain->dims.x * s.terrain->dims.y;
}

bool ImportHeader(ImportState &s) {
    if (!Has(s.cursor, s.end, 8) || ReadU32(s.cursor) != TERRAIN_MAGIC || ReadU32(s.cursor + 4) != TERRAIN_VERSION)
        return false;
    s.cursor += 8;
    return true;
}

bool ImportDims(ImportState &s) {
    const u8 *body = ReadBody(s, TAG_DIMS, BLOATED_DIMS_BYTES);
    if (!body)
        return false;
    const TerrainDims dims = {ReadU32(body), ReadU32(body + 4)};
    const float viewDistance = ReadF32(body + 8), angle = ReadF32(body + 12);
    u16 color;
    memcpy(&color, body + 16, 2);
    const float ambient = ReadF32(body + 18), diffuse = ReadF32(body + 22);
    // The product is taken in 64 bits, so large dims cannot wrap to a small count and slip under
    // the limit.
    if ((u64)dims.x * dims.y > MAX_VERTICES || dims.x % TERRAIN_CHUNK_SIZE || dims.y % TERRAIN_CHUNK_SIZE)
        return false;
    // The tests are negated so that NaN, which fails every comparison, is refused.
    if (!(viewDistance >= 0) || !(angle >= 0 && angle <= MAX_SUN_ANGLE))
        return false;
    // The terrain must be the one the map rect calls for: its grids are read
    // by vertex rects taken from the map rect.
    TerrainDims rectDims;
    MathRect worldRect;
    if (!TerrainDimsFromRect(s.mapRect, &rectDims, &worldRect) || rectDims.x != dims.x || rectDims.y != dims.y)
        return false;
    TerrainData *terrain = TerrainAllocate(dims, worldRect, s.flags);
    // Stored at once, so that the cleanup in TerrainImport can reach it.
    s.terrain = terrain;
    TerrainSetViewDistance(terrain, viewDistance);
    // A NaN level also ends up at the minimum, since its comparison is false.
    TerrainTexSetAmbient(terrain, ambient >= MIN_LIGHT_LEVEL ? ambient : MIN_LIGHT_LEVEL);
    TerrainTexSetSunElevation(terrain, angle);
    TerrainTexSetColor(terrain, color);
    TerrainTexSetDiffuse(terrain, diffuse >= MIN_LIGHT_LEVEL ? diffuse : MIN_LIGHT_LEVEL);
    return true;
}

bool ImportHeights(ImportState &s) {
    const u64 count = ImportVertices(s);
    const u8 *body = ReadBody(s, TAG_HEIGHTS, count * 4);
    if (!body)
        return false;
    // Every height is checked before any is loaded. NaN and infinities fail the range test as
    // well.
    for (u64 i = 0; i < count; ++i) {
        const float h = ReadF32(body + 4 * i);
        if (!(h >= -HEIGHT_LIMIT && h <= HEIGHT_LIMIT))
            return false;
    }
    MapMgr &map = s.terrain->mapMgr;
    TerrainGridLoadChunkMajor(&map.heights, body);
    // The ranges come from the grid, so the heights must be loaded first.
    TerrainMapComputeRanges(&map);
    return true;
}

bool ImportTileIds(ImportState &s) {
    const u8 *body = ReadBody(s, TAG_TILE_IDS, ImportVertices(s));
    if (!body)
        return false;
    TerrainGridLoadChunkMajor(&s.terrain->mapMgr.tileIds, body);
    return true;
}

bool ImportTileTypes(ImportState &s) {
    u32 size = 0;
    const u8 *body = ReadBody(s, TAG_TILE_TYPES, 1, &size);
    // The needed length of 1 makes the count byte readable; the size must then cover the values
    // too, so a count of 5 needs 6 bytes.
    if (!body || size < 1u + body[0])
        return false;
    TerrainMapSetTileTypes(&s.terrain->mapMgr, body[0], body + 1);
    return true;
}

bool ImportTileValues(ImportState &s) {
    u32 size = 0;
    const u8 *body = ReadBody(s, TAG_TILE_VALUES, 1, &size);
    if (!body || size < 1u + body[0])
        return false;
    u32 values[256];
    // Only seven bits count, which is also the widest value BloatList can unpack.
    for (u32 i = 0; i < body[0]; ++i)
        values[i] = body[1 + i] & 0x7F;
    TerrainMapSetTileValues(&s.terrain->mapMgr, body[0], values);
    return true;
}

bool ImportTwoBit(ImportState &s) {
    const u8 *body = ReadBody(s, TAG_TWO_BIT, ImportVertices(s) / 4);
    if (!body)
        return false;
    TerrainMapReadTwoBitGrid(&s.terrain->mapMgr, body);
    return true;
}

bool ImportIntensity(ImportState &s) {
    const u8 *body = ReadBody(s, TAG_INTENSITY, ImportVertices(s));
    if (!body)
        return false;
    TerrainGridLoadChunkMajor(&s.terrain->mapMgr.intensities, body);
    return true;
}

bool ImportShadows(ImportState &s) {
    u32 size = 0;
    const u8 *body = ReadBody(s, TAG_SHADOWS, 0, &size);
    if (!body)
        return false;
    const u32 chunks = s.terrain->gridSize.x * s.terrain->gridSize.y;
    // The local body pointer serves as the cursor and is bounded by this sub-chunk's size, so the
    // shadow reader cannot run on into the next one. The state's cursor is already past the body.
    return TerrainMapReadShadows(&s.terrain->mapMgr.shadows, chunks, &body, body + size);
}

bool ImportShiny(ImportState &s) {
    const u8 *at = s.cursor;
    u32 size = 0;
    if (!MsChunkReadTag(MAP_STAGE_RAW, &s.cursor, s.end, TAG_SHINY, &size)) {
        s.cursor = at;
        return true;
    }
    if (size < TERRAIN_SHINY_BYTES)
        return false;
    // The first byte of the body is passed over; the floats start at offsets 1, 5, 9 and 13.
    for (u32 i = 0; i < 4; ++i)
        s.shiny[i] = ReadF32(s.cursor + 1 + 4 * i);
    s.cursor += size;
    // The setter takes strength, scale, normal scale and height, hence the mixed indices. The
    // texture is null here because its name comes from the dependency list, which TerrainImport
    // reads after the steps.
    TerrainTexSetShiny(s.terrain, nullptr, s.shiny[3], s.shiny[2], s.shiny[0], s.shiny[1]);
    return true;
}

bool ImportEnd(ImportState &s) {
    return ReadBody(s, TAG_END, 0) != nullptr;
}

struct ImportStep {
    bool (*run)(ImportState &s);
    float weight;
};

const ImportStep s_importSteps[] = {
    {ImportHeader, 0.04f},    {ImportDims, 0.1f},      {ImportHeights, 0.1f},    {ImportTileIds, 0.1f},
    {ImportTileTypes, 0.1f},  {ImportTileValues, 0.1f}, {ImportTwoBit, 0.1f},    {ImportIntensity, 0.12f},
    {ImportShadows, 0.12f},   {ImportShiny, 0.04f},    {ImportEnd, 0.12f},
};

// The next string of a dependency list, null at its end.
const char16_t *NextName(const char16_t **list) {
    // Names lie end to end, each closed by a null, and an empty one closes the list: "a", "b", ""
    // gives a, b, then null. At the end the pointer stays put, so further calls give null again.
    const char16_t *name = *list;
    if (!*name)
        return nullptr;
    while (**list)
        ++*list;
    ++*list;
    return name;
}

} // namespace

bool TerrainBloat(TerrainBloatContext *context, u32 stripDataLength, const void *stripData, MsProgress *progress,
                  CArray<u8> *buffer) {
    ASSERT(context);
    if (!(!stripDataLength || stripData))
        AssertFail("!stripDataLength || stripData", __FILE__, __LINE__);
    if (!buffer)
        AssertFail("buffer", __FILE__, __LINE__);
    ASSERT(progress);
    BloatState state = {context, (const u8 *)stripData, (const u8 *)stripData + stripDataLength, buffer};
    static const u8 none = 0;
    // With no data both pointers stand on one real byte, so BloatHeader finds nothing left and
    // fails.
    if (!stripData)
        state.cursor = state.end = &none;
    for (const BloatStep &step : s_bloatSteps) {
        progress->PushTask(step.weight);
        const bool ok = step.run(state);
        // Popped before the result is looked at, so pushes and pops stay paired when a step fails.
        // Output written by earlier steps stays in the buffer.
        progress->PopTask();
        if (!ok)
            return false;
    }
    return true;
}

TerrainData *TerrainImport(const MathRect &mapRect, u32 flags, u32 dataLength, const void *data,
                           const char16_t *deps, MsProgress *progress) {
    if (!(!dataLength || data))
        AssertFail("!dataLength || data", __FILE__, __LINE__);
    if (!deps)
        AssertFail("paths", __FILE__, __LINE__);
    ASSERT(progress);
    static const u8 none = 0;
    // Zeroed so that terrain is null if a step fails before ImportDims allocates it.
    ImportState state = {};
    state.mapRect = mapRect;
    state.flags = flags;
    state.cursor = data ? (const u8 *)data : &none;
    state.end = state.cursor + dataLength;
    for (const ImportStep &step : s_importSteps) {
        progress->PushTask(step.weight);
        const bool ok = step.run(state);
        progress->PopTask();
        if (!ok) {
            if (state.terrain)
                TerrainDestroy(state.terrain);
            return nullptr;
        }
    }
    TerrainData *terrain = state.terrain;
    const char16_t *names = deps;
    // With this flag the first dependency is the shiny texture and the tiles follow it; without it
    // the whole list is tiles. The values set by ImportShiny are read back and passed again with
    // the name.
    if (flags & TERRAIN_MAP_SHINY_TEXTURE) {
        const TexMgr &tex = terrain->texMgr;
        if (const char16_t *texture = NextName(&names))
            TerrainTexSetShiny(terrain, texture, tex.m_shinyStrength, tex.m_shinyScale, tex.m_normalScale,
                               tex.m_shinyHeight);
    }
    // Kept before counting, because NextName moves names to the end of the list.
    const char16_t *tiles = names;
    u32 count = 0;
    while (NextName(&names))
        ++count;
    if (!TerrainTexSetTiles(terrain, count, tiles)) {
        TerrainDestroy(terrain);
        return nullptr;
    }
    return terrain;
}

TerrainData *TerrainLoad(const MathRect &mapRect, u32 mapFlags, u32 bloatDataLength, const void *bloatData,
                         const char16_t *deps, MsProgress *progress) {
    if (!bloatDataLength)
        AssertFail("bloatDataLength", __FILE__, __LINE__);
    if (!bloatData)
        AssertFail("bloatData", __FILE__, __LINE__);
    if (!deps)
        AssertFail("deps", __FILE__, __LINE__);
    if (!progress)
        AssertFail("progress", __FILE__, __LINE__);
    // The caller receives the finished terrain, or null once any partly built one has been
    // destroyed.
    TerrainData *terrain = TerrainImport(mapRect, mapFlags, bloatDataLength, bloatData, deps, progress);
    if (!terrain)
        LogMsg(2, "Terrain: Failed to import data.");
    return terrain;
}
