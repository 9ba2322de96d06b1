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
    std::vector<MapwChunk> chunks;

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
// client's kind order, with their dependency lists.
std::vector<uint8_t> MapwWriteBloated(const MapwMap &map);

// The data bytes of single chunks, as written into both containers.
std::vector<uint8_t> MapwParamsChunk(const MapwMap &map);
std::vector<uint8_t> MapwMissionChunk(const MapwMap &map);
std::vector<uint8_t> MapwLightChunk(const MapwMap &map);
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
