// The map writer (see mapwrite.h). It writes through the client's own chunk
// container and string hash.
#include "tools/mapwrite/mapwrite.h"

#include <cstring>

#include "base/rtl/str.h"
#include "base/services/riff.h"
#include "engine/map/mapdata.h"
#include "engine/map/mappath.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Grows the vector and copies into the new room: gcc 12's optimiser misreads
// a ranged insert at the end as writing past it.
template <class T>
void Put(Bytes &out, T value) {
    // The old size is taken before the resize, and data() after it, because growing may move the
    // storage. The type of the argument sets how many bytes are written, in the host's byte order,
    // which is why callers cast constants to the field's width.
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    memcpy(out.data() + at, &value, sizeof(T));
}

// One chunk to write: its kind, data and names.
struct Chunk {
    // Either part may be empty: Write makes no data chunk for empty data and no names chunk for an
    // empty list.
    uint32_t kind;
    Bytes data;
    std::vector<std::u16string> names;
};

// The chunks of the map in the client's kind order; kinds outside the
// client's list are left out of the bloated form only.
std::vector<Chunk> Chunks(const MapwMap &map, bool bloated) {
    // Used for the bloated form alone; the stripped form keeps the order in which the chunks are
    // added below.
    static const uint32_t order[] = {0, 12, 4, 3, 14, 19, 2, 7, 6, 8, 9, 10, 15, 16, 17, 18, 20, 21, 22};
    std::vector<Chunk> all;
    if (!map.omitHeader) {
        Bytes header;
        Put(header, MAP_HEADER_SIGNATURE);
        Put(header, map.headerVersion);
        all.push_back({MAP_KIND_HEADER, header, {}});
    }
    if (!map.omitParams)
        all.push_back({MAP_KIND_PARAMS, MapwParamsChunk(map), {}});
    if (map.mission)
        all.push_back({MAP_KIND_MISSION, MapwMissionChunk(map), {}});
    if (!map.lights.empty())
        all.push_back({MAP_KIND_LIGHT, MapwLightChunk(map), {}});
    if (map.environment)
        all.push_back({MAP_KIND_ENVIRONMENT, MapwEnvChunk(map.env), map.env.names});
    // The caller's own chunks are passed on as they are, with no check of their kind or contents.
    for (const MapwChunk &c : map.chunks)
        all.push_back({c.kind, c.bytes, c.names});
    if (map.terrain.present)
        all.push_back({MAP_KIND_TERRAIN, bloated ? MapwTerrainBloated(map.terrain) : MapwTerrainChunk(map.terrain),
                       map.terrain.names});
    // Props and sight are added to the stripped form only, so a bloated map lacks them even when
    // the map asks for them.
    if (!bloated) {
        if (map.props.present)
            all.push_back({MAP_KIND_PROPS, MapwPropsChunk(map), map.props.names});
        if (map.sight)
            all.push_back({MAP_KIND_SIGHT, MapwSightChunk(), {}});
        return all;
    }
    std::vector<Chunk> ordered;
    // Chunks of the same kind stay in the order they were added.
    for (uint32_t kind : order)
        for (const Chunk &c : all)
            if (c.kind == kind)
                ordered.push_back(c);
    return ordered;
}

// Puts the chunks into a new container and returns its serialized bytes. `stage` becomes part of
// the chunk ids, and a `converter` of 0 means no converter chunk.
Bytes Write(const std::vector<Chunk> &chunks, uint32_t stage, uint32_t converter) {
    HRiff riff = RiffCreate(MAP_RIFF_TYPE_CLIENT);
    for (const Chunk &c : chunks) {
        const u32 id = MapChunkId(c.kind, 0, stage);
        if (!c.data.empty()) {
            CArray<u8> *out = RiffChunkLockWrite(riff, id);
            ArrayAddRange(*out, c.data.data(), (u32)c.data.size());
            RiffChunkUnlockWrite(riff, id);
        }
        if (!c.names.empty()) {
            const u32 namesId = MapChunkId(c.kind, MAP_CHUNK_DEPENDENCIES, stage);
            const Bytes list = MapwNamesChunk(c.names);
            CArray<u8> *out = RiffChunkLockWrite(riff, namesId);
            ArrayAddRange(*out, list.data(), (u32)list.size());
            RiffChunkUnlockWrite(riff, namesId);
        }
    }
    if (converter) {
        // Filed under the header kind and the bloat stage whatever `stage` is, so only a bloated
        // map should pass a converter.
        const u32 id = MapChunkId(MAP_KIND_HEADER, MAP_CHUNK_CONVERTER, MAP_STAGE_BLOAT);
        CArray<u8> *out = RiffChunkLockWrite(riff, id);
        const u32 words[2] = {MAP_CONVERTER_SIGNATURE, converter};
        ArrayAddRange(*out, (const u8 *)words, sizeof(words));
        RiffChunkUnlockWrite(riff, id);
    }
    CArray<u8> image;
    RiffSerialize(riff, &image);
    // The image is a separate array, so it can still be copied out once the container is released.
    HandleRelease(riff);
    return Bytes(image.begin(), image.end());
}

} // namespace

// Mixes the hash of the whole name with twice the hash of the name less its first character. The
// empty name returns early because c_str() + 1 would point past its terminator; a name of one
// character merely hashes an empty tail.
uint32_t MapwNameHash(const std::u16string &fileName) {
    if (fileName.empty())
        return 0;
    return (StrHashI(fileName.c_str() + 1) * 2) ^ StrHashI(fileName.c_str());
}

Bytes MapwParamsChunk(const MapwMap &map) {
    Bytes out;
    Put(out, MAP_PARAMS_SIGNATURE);
    Put(out, (uint8_t)MAP_PARAMS_VERSION);
    for (float f : map.rect)
        Put(out, f);
    Put(out, map.flags);
    const uint32_t hash = MapwNameHash(map.fileName);
    // The words are masked with the hash of the file name, so a reader needs the same name to get
    // them back by a second XOR. Without a name the hash is 0 and they stand unmasked.
    for (uint32_t w : map.words)
        Put(out, w ^ hash);
    // paramsBytes can only shorten the chunk: a larger value leaves it whole, and 0 empties it, so
    // that Write leaves the chunk out.
    out.resize(map.paramsBytes < out.size() ? map.paramsBytes : out.size());
    return out;
}

Bytes MapwMissionChunk(const MapwMap &map) {
    Bytes out;
    Put(out, (uint32_t)0x40010020);
    Put(out, (uint8_t)10);
    for (float f : map.camera)
        Put(out, f);
    for (float f : map.direction)
        Put(out, f);
    // Each row carries its own 16-bit count, but the number of rows is not written, so a reader
    // has to know it. A row must stay within 65535 starts for its count to hold.
    for (const std::vector<MapwStart> &row : map.starts) {
        Put(out, (uint16_t)row.size());
        for (const MapwStart &s : row) {
            Put(out, s.x);
            Put(out, s.y);
            Put(out, s.angle);
            Put(out, s.value);
        }
    }
    Put(out, (uint16_t)map.points.size());
    for (const auto &p : map.points) {
        Put(out, p.first);
        Put(out, p.second);
    }
    return out;
}

Bytes MapwLightChunk(const MapwMap &map) {
    Bytes out;
    Put(out, (uint32_t)0x4554494C);
    Put(out, (uint8_t)2);
    // The count has 16 bits, so at most 65535 lights can be counted.
    Put(out, (uint16_t)map.lights.size());
    for (const MapwLight &l : map.lights) {
        Put(out, l.x);
        Put(out, l.y);
        Put(out, l.z);
        Put(out, l.nearDistance);
        Put(out, l.farDistance);
        out.insert(out.end(), l.color, l.color + 3);
        Put(out, l.intensityCode);
    }
    return out;
}

Bytes MapwNamesChunk(const std::vector<std::u16string> &names) {
    Bytes out;
    Put(out, MAP_PATH_SIGNATURE);
    Put(out, (uint8_t)MAP_PATH_VERSION);
    // No count is stored: each name ends with a 16-bit zero and the list ends with the chunk. The
    // name "ab" takes 6 bytes, and an empty name only its terminator.
    for (const std::u16string &name : names) {
        for (char16_t c : name)
            Put(out, (uint16_t)c);
        Put(out, (uint16_t)0);
    }
    return out;
}

Bytes MapwWriteStripped(const MapwMap &map) {
    return Write(Chunks(map, false), MAP_STAGE_STRIP, 0);
}

Bytes MapwWriteBloated(const MapwMap &map) {
    // A negative converter selects the default version, 0 leaves the converter chunk out, and a
    // positive value is written as given.
    return Write(Chunks(map, true), MAP_STAGE_BLOAT,
                 map.converter < 0 ? MAP_CONVERTER_VERSION : (uint32_t)map.converter);
}
