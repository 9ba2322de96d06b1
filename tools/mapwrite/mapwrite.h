// The map writer: turns one logical map description into the stripped map
// container the file servers deliver (stream 0 of a map file) and into the
// bloated container the client is expected to write from it, for the chunk
// kinds whose bloated form the writer can predict (the kinds the client
// copies). Tests, fixtures and the command vx-mapwrite use it.
//
// The writer writes what it is given, and a description can ask for damage
// (a missing header, another header version, a short parameters chunk, a
// broken dependency list) so that tests reach the failure paths through real
// files.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct MapwStart {
    int32_t x = 0, y = 0;
    int8_t angle = 0; // x pi / 127
    uint32_t value = 0;
};

struct MapwLight {
    int32_t x = 0, y = 0, z = 0;
    uint32_t nearDistance = 0, farDistance = 100;
    uint8_t color[3] = {255, 255, 255}; // blue, green, red
    uint8_t intensityCode = 128;        // 0.234375 x code - 30
};

// A chunk the writer has no model for: its stripped bytes, copied unchanged
// by the client, and its dependency names.
struct MapwChunk {
    uint32_t kind = 0;
    std::vector<uint8_t> bytes;
    std::vector<std::u16string> names;
};

// The environment chunk (kind 9): tables of rows that the global reference
// and the zones point into by index. Colours are blue, green, red; name
// indices are into `names`, 0xFFFF none.
struct MapwEnvCloud {
    uint8_t opacity = 255, band = 0;
    uint32_t altitude = 1600;
    uint8_t tiling = 0, speed = 128;
    uint16_t texture = 0xFFFF;
};
struct MapwEnvPostProc {
    uint8_t bloom = 0, tintSaturation = 255, tintStrength = 0;
    uint8_t tintColor[3] = {255, 255, 255};
};
struct MapwEnvFog {
    uint8_t color[3] = {128, 128, 96};
    uint32_t start = 5000, end = 15000;
    int32_t hazeNear = -1000, hazeFar = -1000;
};
struct MapwEnvLight {
    uint8_t secondColor[3] = {255, 200, 200};
    uint8_t secondIntensity = 179;
    uint8_t color[3] = {128, 255, 255};
    uint8_t intensity = 204;
};
struct MapwEnvSky {
    uint8_t layerScale = 255;
    uint16_t textures[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    uint16_t sunTexture = 0xFFFF;
    uint8_t hazeHeight = 0;
    uint16_t rotation1 = 32768, rotation2 = 32768;
    uint8_t sunSize = 0;
    uint8_t hazeOffset = 0; // written in 16-byte rows only
};
struct MapwEnvWater {
    uint8_t type = 1, flags = 7;
    float level = 0;
    float params[9] = {1, 1, 1, 1, 1, 1, 0.5f, 0, 0.5f};
    uint32_t color0 = 0xC080B0D0, color1 = 0x60808080;
    uint16_t texture0 = 0xFFFF, texture1 = 0xFFFF;
};
struct MapwEnvWind {
    uint8_t azimuth = 0, elevation = 0, gust = 0, speed = 0;
};
// Row indices: cloud, post-processing, fog, light, auxiliary name, sky,
// water, wind.
struct MapwEnvRef {
    uint16_t rows[8] = {};
};
struct MapwEnvZone {
    MapwEnvRef ref;
    int32_t x = 0, y = 0;
    uint32_t inner = 0, outer = 0;
};
struct MapwEnvTag {
    uint16_t key = 0, zone = 0xFFFF; // 0xFFFF: the global environment
    uint8_t flags = 0;               // bit 0: the zone takes no part in blending
};
struct MapwEnvPolygon {
    uint16_t zone = 0;
    std::vector<std::pair<float, float>> points;
};
struct MapwEnv {
    uint32_t version = 16; // a high half not 0 gives 16-byte sky rows
    std::vector<MapwEnvCloud> clouds{1};
    std::vector<MapwEnvPostProc> postProcs{1};
    std::vector<MapwEnvFog> fogs{1};
    std::vector<MapwEnvLight> lights{1};
    std::vector<uint16_t> auxNames{0xFFFF};
    std::vector<MapwEnvSky> skies{1};
    std::vector<MapwEnvWater> waters{1};
    std::vector<MapwEnvWind> winds{1};
    MapwEnvRef global;
    uint8_t sunAngle = 32; // x 2 pi / 256
    std::vector<MapwEnvZone> zones;
    std::vector<MapwEnvTag> tags;
    std::vector<MapwEnvPolygon> polygons; // tag 12 is written when not empty
    std::vector<std::u16string> names;
};

// A placed prop as delivered: a model name index, a position, three angle
// bytes (x 2 pi / 256), a scale code (x 255 / 32768 + 1/128), the flag byte
// and outline offsets from the position.
struct MapwProp {
    uint16_t model = 0;
    float position[3] = {0, 0, 0};
    uint8_t angles[3] = {0, 0, 0};
    uint8_t scaleCode = 128;
    uint8_t flags = 0;
    std::vector<std::pair<int16_t, int16_t>> outline;
};

// The props chunk (kind 4) and its dependency list of model and texture
// names; written when `present`.
struct MapwProps {
    bool present = false;
    uint8_t version = 17;
    std::vector<std::u16string> names;
    std::vector<MapwProp> props;
    std::vector<std::pair<uint16_t, uint16_t>> ids; // prop id, prop index
    bool textures = false;                          // write tag 6 even when empty
    std::vector<std::pair<uint16_t, uint16_t>> textureNames; // prop index, name index
};

// The terrain chunk (kind 2). The writer writes its stripped form, as the
// file servers deliver it, and predicts the bloated form the client makes.
// Heights are given as the coefficients of the height codec's blocks: only
// some integer 4 x 4 blocks can be coded (1 in 64), so a height field is
// first quantised (MapwTerrainSetHeights) and tests compare with the heights
// the coefficients give (MapwTerrainHeights), never with the field wished
// for. dims = 32 x chunks vertex steps each way; the map rect must be 3072 x
// chunks wide and high for the client to take it.
struct MapwTerrainShiny {
    float normalScale = 1.0f;
    float height = 0.0f;
    float scale = 1.0f;
    float strength = 0.0f;
};
struct MapwTerrain {
    bool present = false;
    uint32_t chunksX = 2, chunksY = 2;
    uint32_t viewChunks = 8;  // 0..63
    uint8_t sunStep = 127;    // the elevation: step x 282.74334716796875 / 45720 radians, 0..254
    uint16_t color = 0;       // 5-6-5
    uint8_t ambient = 70;     // x 2 / 255
    uint8_t diffuse = 89;     // x 2 / 255
    // 16 coefficients per 4 x 4 block; the blocks chunk-major (the chunks
    // row by row, each chunk's 8 rows of 8 blocks); c[0] within a 16-bit
    // range of the chunk's smallest, the others -32768 .. 98302. Empty:
    // flat at 0.
    std::vector<int32_t> coefficients;
    std::vector<uint8_t> tileIds;    // per vertex, row by row over dims; empty: all 0
    std::vector<uint8_t> tileTypes{0};  // values below 128
    std::vector<uint8_t> tileValues{0}; // values below 128
    std::vector<uint8_t> variants;   // per quad 0..3, row by row; empty: all 0
    // Per chunk (row by row), a 272 x 272 one-bit shadow map of 34 bytes a
    // row, most significant bit first, and the 128-byte quad mask; empty, or
    // an empty entry: all clear.
    std::vector<std::vector<uint8_t>> shadows;
    std::vector<std::vector<uint8_t>> quadMasks;
    bool shiny = false;
    MapwTerrainShiny shinyValues;
    // The dependency list: the shiny texture first when the map flags have
    // 0x8, then the texture tile names.
    std::vector<std::u16string> names;

    // Damage.
    uint32_t version = 17;
    bool omitShadows = false; // a byte 0xEE where tag 7 belongs
};

// The Path chunk (kind 8). Stripped, it holds the flood start points and
// the checksum of the path data as the map's producer built it; bloated, the
// planes of trapezoids with their point-location structures and portals,
// the planes' props and the obstacle grid.
//
// A plane is given as its trapezoids (links and portals by index within the
// plane, PATH_NONE / 0xFFFF none) and portals; the writer builds a
// point-location structure over it by the slab method (Y nodes on the
// distinct horizontal lines, in each slab X nodes on the side edges of the
// trapezoids crossing it, one sink node per trapezoid), unless the plane
// brings its own nodes. Links, portals and nodes are written as given, so a
// test can damage them.
constexpr uint32_t MAPW_PATH_NONE = 0xFFFFFFFF;
struct MapwPathTrapezoid {
    float topY = 0, bottomY = 0;
    float topLeftX = 0, topRightX = 0, bottomLeftX = 0, bottomRightX = 0;
    uint32_t above[2] = {MAPW_PATH_NONE, MAPW_PATH_NONE};
    uint32_t below[2] = {MAPW_PATH_NONE, MAPW_PATH_NONE};
    uint16_t portalLeft = 0xFFFF, portalRight = 0xFFFF;
};
struct MapwPathPortal {
    std::vector<uint32_t> trapezoids; // of this plane that touch it
    uint16_t pairMap = 0;             // the plane of the far side
    uint16_t portalId = 0;            // shared by both sides
    uint8_t sides = 0;                // bit 2: a face the search does not cross
    uint16_t extraFirst = 0;          // damage: added to the stored first list entry
};
// A plane's point-location structure as stored: node references are
// 0x80000000 + i (sink i), 0x40000000 + i (Y node i), i (X node i) or
// MAPW_PATH_NONE.
struct MapwPathNodes {
    uint8_t rootKind = 1; // 0 X, 1 Y, 2 sink: the root is the first node of the kind
    std::vector<std::pair<float, float>> vertices;
    std::vector<std::array<uint32_t, 4>> xNodes; // first vertex, second vertex, child right, child left
    std::vector<std::array<uint32_t, 3>> yNodes; // vertex, child above, child below
    std::vector<uint32_t> sinkNodes;             // trapezoid
};
struct MapwPathPlane {
    std::vector<std::pair<float, float>> points; // seed and isolated points
    std::vector<MapwPathTrapezoid> trapezoids;
    std::vector<MapwPathPortal> portals;
    bool ownNodes = false; // write `nodes` instead of the slab structure
    MapwPathNodes nodes;
    // Damage: entries of the trapezoid list beyond the portals' runs, and
    // counts that claim more than is written.
    std::vector<uint32_t> extraListEntries;
    uint32_t extraTrapezoidCount = 0;
};
// The obstacle grid as stored: columns x rows cells from the north-west
// corner, each {circle count, first circle}, then the circles.
struct MapwPathCircle {
    float x = 0, y = 0, radius = 0;
};
struct MapwPathGrid {
    uint16_t columns = 0, rows = 0;
    std::vector<std::pair<uint8_t, uint16_t>> cells;
    std::vector<MapwPathCircle> circles;
};
struct MapwPath {
    bool present = false;
    uint32_t sequence = 1;
    std::vector<std::pair<float, float>> starts{{0.0f, 0.0f}};
    // Empty: the ground alone as one open trapezoid over the map rect (the
    // client's conversion builds the planes from the map's terrain instead;
    // a test that needs the map in sync stores the built data's checksum).
    std::vector<MapwPathPlane> planes;
    // The prop index of each plane, entry 0 for the ground (not read);
    // empty: one entry.
    std::vector<uint16_t> props;
    // Null grid (no cells): the empty 1024-unit grid over the map rect.
    MapwPathGrid grid;
    // The checksum the stripped chunk carries; unset: the one of the
    // bloated chunk's planes and grid as this writer writes them.
    bool checksumSet = false;
    uint32_t checksum = 0;
};

// The obstacle grid of 1024-unit cells over the rect with each cell's
// circles (row by row from the north edge).
MapwPathGrid MapwPathGridOf(const float rect[4], const std::vector<std::vector<MapwPathCircle>> &cells);
// The slab structure the writer stores for a plane.
MapwPathNodes MapwPathSlabNodes(const MapwPathPlane &plane);
// The stripped chunk, and the bloated chunk (of the map rect x0, y0, x1,
// y1).
std::vector<uint8_t> MapwPathChunk(const MapwPath &path, const float rect[4]);
std::vector<uint8_t> MapwPathBloated(const MapwPath &path, const float rect[4]);
// The checksum of the bloated chunk's planes and obstacle grid.
uint32_t MapwPathChecksum(const MapwPath &path, const float rect[4]);

// The Shore chunk (kind 16), the same in both containers: chains of foam
// lines with their height (the line at z = height - 1), opacity, wave rate
// and the index of their foam texture in `names`.
struct MapwShoreChain {
    bool loop = false;
    float height = 0.0f;
    float opacity = 1.0f;
    float waveRate = 0.5f;
    std::vector<std::pair<float, float>> points;
    uint32_t texture = 0;
};
struct MapwShore {
    std::vector<MapwShoreChain> chains;
    std::vector<std::u16string> names;
    // Damage.
    uint32_t magic = 0x53484F52;
    uint32_t version = 3;
    bool omitEnd = false;
};
std::vector<uint8_t> MapwShoreChunk(const MapwShore &shore);
// The chunk with its names, for MapwMap::chunks.
MapwChunk MapwShoreMapChunk(const MapwShore &shore);
// The Zones chunk (kind 3), stripped as delivered; the client's conversion
// adds the coverage. A definition's layers name their model files, which
// make the dependency list in definition order; the model list names the
// clustered models (level-0 layers) by their index in that list, with a
// 4-bit texture size code (k: 8 x 2^((k + 1) / 2) by 8 x 2^(k / 2) texels).
// Polygons keep their inside on the side > 0 of every edge: clockwise with
// x to the right and y up (MapwZonesRect). Map rects on multiples of 384
// units keep the level-0 blocks aligned.
struct MapwZonesLayer {
    uint32_t fadeKind = 1;
    float spacing = 50.0f; // the level: below 9.6 level 0, 19.2 level 1, 38.4 level 2, 76.8 level 3, else 4
    float exclusion = 0.0f;
    float density = 1.0f;
    float scale = 0.0f;
    uint8_t pattern = 4;
    std::vector<std::u16string> models;
    std::vector<float> probabilities; // cumulative; empty: equal shares
    std::vector<uint32_t> flags;      // empty: all 0
    uint32_t modelCountOverride = 0;  // damage: a count other than the models'
};
struct MapwZonesDef {
    uint32_t id = 0;
    std::u16string name;
    std::vector<MapwZonesLayer> layers;
};
struct MapwZone {
    uint32_t def = 0;
    uint8_t seed = 0;
    uint16_t waterCode = 32768; // level = code x 50000 / 65536 - 25000
    std::vector<std::pair<float, float>> points;
};
struct MapwZones {
    std::vector<MapwZonesDef> defs;
    std::vector<std::pair<uint32_t, uint8_t>> modelList; // name index, size code
    std::vector<MapwZone> zones;
    // Damage.
    uint32_t magic = 0x59220320;
    uint8_t version = 10;
};
// A rect as a polygon with its inside on the side > 0.
std::vector<std::pair<float, float>> MapwZonesRect(float x0, float y0, float x1, float y1);
std::vector<uint8_t> MapwZonesChunk(const MapwZones &zones);
std::vector<std::u16string> MapwZonesNames(const MapwZones &zones);
MapwChunk MapwZonesMapChunk(const MapwZones &zones);
struct MapwMap {
    float rect[4] = {-3072, -3072, 3072, 3072}; // x0, y0, x1, y1
    uint32_t flags = 3u << 24;                   // bits 24-31 the level
    uint32_t words[4] = {};                      // as the client reads them back
    // The map's file name as the client names it at load (the words are
    // stored masked with its hash).
    std::u16string fileName;

    bool mission = true;
    float camera[3] = {0, 0, -7000};
    float direction[3] = {0, 1, 0};
    std::vector<MapwStart> starts[2];
    std::vector<std::pair<float, float>> points; // start points of type 2

    std::vector<MapwLight> lights; // the light chunk is written when not empty
    bool environment = false;      // the environment chunk and its names
    MapwEnv env;
    std::vector<MapwChunk> chunks;
    MapwProps props;
    bool sight = false; // the stripped line-of-sight chunk (kind 17)
    MapwTerrain terrain; // written when `present`, in both containers
    MapwPath path;       // written when `present`, in both containers

    // The conversion version the bloated container records: -1 the
    // client's own, 0 none (as written before versions were recorded).
    int64_t converter = -1;

    // Damage.
    bool omitHeader = false;
    uint32_t headerVersion = 3;
    uint32_t paramsBytes = 41; // fewer cuts the chunk short
    bool omitParams = false;
};

// The stripped container (type 3) of stream 0.
std::vector<uint8_t> MapwWriteStripped(const MapwMap &map);

// The bloated container (type 3) the client's conversion of the stripped
// one must produce: the copied kinds under their bloated ids, in the
// client's kind order, with their dependency lists, then the converter
// record.
std::vector<uint8_t> MapwWriteBloated(const MapwMap &map);

// The data bytes of single chunks, as written into both containers.
std::vector<uint8_t> MapwParamsChunk(const MapwMap &map);
std::vector<uint8_t> MapwMissionChunk(const MapwMap &map);
std::vector<uint8_t> MapwLightChunk(const MapwMap &map);
// The environment chunk (mapwrite_env.cpp); its names go in its dependency
// list.
std::vector<uint8_t> MapwEnvChunk(const MapwEnv &env);
// The stripped props chunk and the stripped line-of-sight chunk (header and
// end); both are built by the client when it bloats the map, so neither is
// in the bloated container the writer predicts.
std::vector<uint8_t> MapwPropsChunk(const MapwMap &map);
std::vector<uint8_t> MapwSightChunk();
// A dependency-list chunk body for `names`.
std::vector<uint8_t> MapwNamesChunk(const std::vector<std::u16string> &names);

// The hash the client unmasks the parameter words with.
uint32_t MapwNameHash(const std::u16string &fileName);

// --- Visibility data, occluders and water (mapwrite_vis.cpp) ----------------------

// An occluder of the Occluders chunk (kind 21); a quad has four points, and
// a description may give another count to damage the chunk.
struct MapwOccluder {
    uint32_t id = 0;
    std::vector<std::array<float, 3>> points;
};

// The Occluders chunk's bytes (signature "BCUF", version 1, tag 0, count,
// the records, tag 255). `version` other than 1 and `omitEnd` damage it.
std::vector<uint8_t> MapwOccludersChunk(const std::vector<MapwOccluder> &occluders, uint32_t version = 1,
                                        bool omitEnd = false);
// The chunk as a MapwChunk of kind 21, for MapwMap::chunks.
MapwChunk MapwOccludersEntry(const std::vector<MapwOccluder> &occluders);

// The Water chunk's bytes (version, reflect quality) and the chunk as a
// MapwChunk of kind 6 with its noise-layer names (32 make a good chunk).
std::vector<uint8_t> MapwWaterChunk(uint8_t reflectQuality, uint32_t version = 1);
MapwChunk MapwWaterEntry(uint8_t reflectQuality, uint32_t nameCount);

// --- Collision, locations, cube map samples and sound sources (mapwrite_places.cpp) --

// A collision polygon: its vertices {x, y, flags}, flags bits 0 and 1 marking
// portal edges.
struct MapwCollisionVertex {
    int32_t x = 0, y = 0;
    uint8_t flags = 0;
};
// The Collision chunk's bytes (kind 14, the same in every stage). The vertex
// count field is the sum of the polygons' counts plus `extraVertices`
// (negative to damage the chunk).
std::vector<uint8_t> MapwCollisionChunk(const std::vector<std::vector<MapwCollisionVertex>> &polygons,
                                        int32_t extraVertices = 0);

// A location as delivered: the angle byte is x 2 pi / 256, the value x
// 65535 / 65536.
struct MapwLocation {
    float x = 0, y = 0;
    uint8_t angle = 0;
    uint16_t value = 0;
};
// The stripped Locations chunk (kind 10): tags 0 and 1 for the lists (a list
// left empty is not written), then tag 255 unless `omitEnd`.
std::vector<uint8_t> MapwLocationsChunk(const std::vector<MapwLocation> lists[2], bool omitEnd = false);
// The bloated form the client writes from it.
std::vector<uint8_t> MapwLocationsBloated(const std::vector<MapwLocation> lists[2]);

// A DDS cube texture of `size` x `size` ARGB faces (one level), face f
// filled with colours[f].
std::vector<uint8_t> MapwDdsCube(uint32_t size, const uint32_t colours[6]);
// A cube map sample: its position, flags (bit 0: composite characters) and
// DDS cube data (any bytes; bytes that do not decode give a white cube).
struct MapwCubeSample {
    float x = 0, y = 0, z = 0;
    uint32_t flags = 0;
    std::vector<uint8_t> dds;
};
// The CubeMap chunk (kind 19, bloated stage; bare tags): "CUBE", version,
// tag 0, the samples, tag 255.
std::vector<uint8_t> MapwCubeMapChunk(const std::vector<MapwCubeSample> &samples, uint32_t version = 2);

// A sound source: name indices into the chunk's names (0xFFFF none), a
// position and the inner, middle and outer radii.
struct MapwSoundSource {
    uint16_t mixName = 0xFFFF, singleName = 0xFFFF;
    int32_t x = 0, y = 0;
    uint32_t inner = 0, middle = 0, outer = 0;
};
struct MapwSound {
    uint32_t version = 2;
    uint16_t defaultMix = 0xFFFF, defaultSingle = 0xFFFF;
    std::vector<MapwSoundSource> sources;
    std::vector<std::u16string> names;
};
// The Sound chunk (kind 18, bloated stage; bare tags), and the chunk as a
// MapwChunk with its names.
std::vector<uint8_t> MapwSoundChunk(const MapwSound &sound);
MapwChunk MapwSoundEntry(const MapwSound &sound);

// --- Terrain (mapwrite_terrain.cpp) --------------------------------------------------

// Sets the coefficients from `height`(vertex column, vertex row) (rows count
// down from the top edge), quantised block by block.
void MapwTerrainSetHeights(MapwTerrain *terrain, const std::function<float(uint32_t vx, uint32_t vy)> &height);
// Shapes of ground for tests and demos, as heights of vertex (vx, vy) of a
// terrain of chunksX x chunksY chunks (z grows downward: negative is high):
// a plain 100 units up; a sharp ridge 900 units high along the diagonal
// from the top-left corner (each chunk on it crossed corner to corner);
// terraces of 250 units behind cliffs one vertex step wide; a bowl 1200
// units deep in the middle of a plain; rolling hills.
enum MapwShape : uint32_t {
    MAPW_SHAPE_PLAIN,
    MAPW_SHAPE_RIDGE,
    MAPW_SHAPE_CLIFFS,
    MAPW_SHAPE_BOWL,
    MAPW_SHAPE_HILLS,
    MAPW_SHAPES,
};
float MapwShapeHeight(uint32_t shape, uint32_t chunksX, uint32_t chunksY, uint32_t vx, uint32_t vy);
// Sets the terrain's coefficients to the shape at its size.
void MapwTerrainSetShape(MapwTerrain *terrain, uint32_t shape);
// The shape named "plain", "ridge", "cliffs", "bowl" or "hills"; MAPW_SHAPES
// for any other name.
uint32_t MapwShapeByName(const char *name);
// The heights the coefficients give, dims.x x dims.y, row by row.
std::vector<float> MapwTerrainHeights(const MapwTerrain &terrain);
// The stripped chunk body, its tag-1 height stream alone, and the bloated
// body the client's conversion makes of it.
std::vector<uint8_t> MapwTerrainChunk(const MapwTerrain &terrain);
std::vector<uint8_t> MapwTerrainHeightStream(const MapwTerrain &terrain);
std::vector<uint8_t> MapwTerrainBloated(const MapwTerrain &terrain);
// The run-length code of the rows of a one-bit map (bitsPerRow bits a row,
// `pitch` bytes apart).
std::vector<uint8_t> MapwShadowCode(const std::vector<uint8_t> &bits, uint32_t bitsPerRow = 272,
                                    uint32_t pitch = 34, uint32_t rows = 272);

// --- Terrain texture tiles and tile lists (mapwrite_texture.cpp) ---------------------

// The alpha of one 128 x 128 quarter of a tile picture: the shapes from
// which the corner masks are composed. Opaque and clear fill it; the others
// are opaque inside the shape and clear outside it, with a soft edge.
enum MapwAlphaShape : uint32_t {
    MAPW_ALPHA_OPAQUE,
    MAPW_ALPHA_CLEAR,
    MAPW_ALPHA_CORNER, // a quarter disc around the quarter's top-left corner
    MAPW_ALPHA_HALF,   // the left half
    MAPW_ALPHA_DISC,   // a disc in the middle
    MAPW_ALPHA_RAMP,   // from clear at the right edge to opaque at the left
    MAPW_ALPHA_TREE,   // a round crown on a trunk that reaches the bottom edge
    MAPW_ALPHA_SHAPES,
};
// A tile picture: two 5-6-5 colours mixed by a fixed speckle (the same
// colour twice for one colour) and the alpha shape of quarters 0..3 (top
// left, top right, bottom left, bottom right).
struct MapwTexture {
    uint16_t colors[2] = {0x07E0, 0x07E0};
    uint32_t speckle = 0; // 0..255: how much of the second colour
    uint32_t quarters[4] = {MAPW_ALPHA_OPAQUE, MAPW_ALPHA_OPAQUE, MAPW_ALPHA_OPAQUE, MAPW_ALPHA_OPAQUE};
};
// The 256 x 256 picture's texels as ARGB 8888, row by row.
std::vector<uint32_t> MapwTexturePixels(const MapwTexture &texture);
// The picture as a file of the extension "dds" or "qttx": DXT3 with a full
// mip chain (levels 0: all). Empty when the image library cannot write it.
std::vector<uint8_t> MapwTextureFile(const MapwTexture &texture, const char16_t *extension, uint32_t levels = 0);
// Damage to a file's end: a trailer of {offset, second, 'QTTX'} appended.
std::vector<uint8_t> MapwTextureWithTrailer(std::vector<uint8_t> file, uint32_t offset, uint32_t second);
// Ground materials for maps: grass, rock and sand with distinct quarter
// shapes.
MapwTexture MapwTextureGrass();
MapwTexture MapwTextureRock();
MapwTexture MapwTextureSand();

// A 272 x 272 shadow bit map (34 bytes a row, most significant bit first)
// holding a disc around texel (cx, cy) of the chunk's 256 x 256 (the border
// of 8 bits added), radius in texels.
std::vector<uint8_t> MapwShadowDisc(int32_t cx, int32_t cy, int32_t radius);
// Gives the terrain `count` texture tiles (1 to 4; more, up to 64, repeat
// the names with a number): the names "tile0.dds" .. and tile types 0, 1, 2,
// ...; tile ids by the height of each vertex in `count` bands from the
// lowest to the highest ground of the terrain's coefficients.
void MapwTerrainSetTilesByHeight(MapwTerrain *terrain, uint32_t count);

// --- A bridge over a ditch (mapwrite_bridge.cpp) -------------------------------------

struct MwModel;
// The bridge prop's model: a deck 1600 x 400 model units whose two halves,
// west and east of the model's origin, are walkable planes of their own
// (path maps 1 and 2), each with a seed point, joined by a portal along the
// middle line.
MwModel MapwBridgeModel();
// How far the ditch along the y axis lies below the ground at x: 0 on the
// banks, walls falling 600 units over 200 (too steep for any slope class),
// a flat bed 400 units wide.
float MapwDitchDepth(float x);
// Sinks the ditch into the terrain whose heights are `ground`(vertex column,
// vertex row), spans it with the bridge (the model `modelName`) at the
// origin, and gives the map its props and a Path chunk with a start point
// on each bank, 2000 units out.
void MapwAddBridge(MapwMap *map, const std::u16string &modelName,
                   const std::function<float(uint32_t vx, uint32_t vy)> &ground);
