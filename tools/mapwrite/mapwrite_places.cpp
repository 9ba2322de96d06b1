// The map writer's collision, locations, cube map and sound chunks.
#include <cstring>

#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgdds.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put8(Bytes *out, uint8_t v) {
    out->push_back(v);
}
// Shifts put the low byte first whatever the host's byte order, as in Put32, where 0x12345678
// becomes 78 56 34 12.
void Put16(Bytes *out, uint16_t v) {
    out->push_back((uint8_t)v);
    out->push_back((uint8_t)(v >> 8));
}
void Put32(Bytes *out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back((uint8_t)(v >> (8 * i)));
}
void PutF32(Bytes *out, float v) {
    // Copies the bits unchanged; a cast to an integer would convert the number instead.
    uint32_t bits;
    memcpy(&bits, &v, 4);
    Put32(out, bits);
}

} // namespace

Bytes MapwCollisionChunk(const std::vector<std::vector<MapwCollisionVertex>> &polygons, int32_t extraVertices) {
    Bytes out;
    Put32(&out, 0xFA9A8550);
    Put8(&out, 0);
    Put16(&out, (uint16_t)polygons.size());
    // The total over all polygons stands before them. extraVertices shifts that total alone:
    // polygons of 4 and 3 vertices with an extra of 1 give 8, though 7 are written.
    int32_t vertices = extraVertices;
    for (const auto &polygon : polygons)
        vertices += (int32_t)polygon.size();
    Put16(&out, (uint16_t)vertices);
    for (const auto &polygon : polygons) {
        Put8(&out, (uint8_t)polygon.size());
        for (const MapwCollisionVertex &v : polygon) {
            Put32(&out, (uint32_t)v.x);
            Put32(&out, (uint32_t)v.y);
            Put8(&out, v.flags);
        }
    }
    return out;
}

// The stripped form: each list under its index as the tag, 11 bytes a location. An empty list
// leaves no tag at all, and omitEnd leaves out the closing 255.
Bytes MapwLocationsChunk(const std::vector<MapwLocation> lists[2], bool omitEnd) {
    Bytes out;
    Put32(&out, 0x090923F8);
    Put32(&out, 0);
    for (uint8_t tag = 0; tag < 2; ++tag) {
        if (lists[tag].empty())
            continue;
        Put8(&out, tag);
        Put16(&out, (uint16_t)lists[tag].size());
        for (const MapwLocation &l : lists[tag]) {
            PutF32(&out, l.x);
            PutF32(&out, l.y);
            Put8(&out, l.angle);
            Put16(&out, l.value);
        }
    }
    if (!omitEnd)
        Put8(&out, 255);
    return out;
}

// The same lists as the client's converted form: a size after each tag and four floats a location,
// so three locations give a size of 50.
Bytes MapwLocationsBloated(const std::vector<MapwLocation> lists[2]) {
    Bytes out;
    Put32(&out, 0x090923F8);
    Put32(&out, 0);
    for (uint8_t tag = 0; tag < 2; ++tag) {
        if (lists[tag].empty())
            continue;
        Put8(&out, tag);
        Put32(&out, 2 + 16 * (uint32_t)lists[tag].size());
        Put16(&out, (uint16_t)lists[tag].size());
        for (const MapwLocation &l : lists[tag]) {
            PutF32(&out, l.x);
            PutF32(&out, l.y);
            // The factor is a full turn in radians over 256, so an angle of 64 becomes about
            // 1.5708, a quarter turn.
            PutF32(&out, (float)l.angle * 0.024543693f + 0.0f);
            // The factor is 65535/65536, so 1000 becomes about 999.985.
            PutF32(&out, (float)l.value * 0.99998474f + 0.0f);
        }
    }
    // The end tag carries a size here too, which is 0.
    Put8(&out, 255);
    Put32(&out, 0);
    return out;
}

// Has ImgDdsWrite make a plain picture of the first face, then appends the other five and marks
// the file as a cube. There is one level a face; at size 2 the appended faces add 80 bytes.
Bytes MapwDdsCube(uint32_t size, const uint32_t colours[6]) {
    const ImgDims dims = {size, size};
    const u32 faceBytes = ImgCalcFormatLevelSize(GR_FORMAT_ARGB8888, dims, 0);
    std::vector<uint32_t> face(faceBytes / 4);
    for (uint32_t &p : face)
        p = colours[0];
    void *level = face.data();
    CArray<u8> file;
    // If the picture cannot be written the result is empty, so callers can tell failure by its
    // size.
    if (!ImgDdsWrite(&level, nullptr, GR_FORMAT_ARGB8888, dims, 1, &file))
        return {};
    Bytes out(file.begin(), file.end());
    for (uint32_t f = 1; f < 6; ++f)
        for (uint32_t i = 0; i < face.size(); ++i)
            Put32(&out, colours[f]);
    // The caps word that makes it a cube with all six faces.
    const uint32_t caps2 = 0x200 | 0xFC00;
    // Byte 112 of a DDS file is the header's second caps word, counting the four bytes of the
    // file's magic.
    memcpy(out.data() + 112, &caps2, 4);
    return out;
}

Bytes MapwCubeMapChunk(const std::vector<MapwCubeSample> &samples, uint32_t version) {
    Bytes out;
    Put32(&out, 0x45425543);
    Put32(&out, version);
    Put8(&out, 0);
    Put16(&out, (uint16_t)samples.size());
    for (const MapwCubeSample &s : samples) {
        // The size comes first in the sample's 20 bytes of fields, as the picture follows them
        // directly and nothing else marks its end.
        Put32(&out, (uint32_t)s.dds.size());
        PutF32(&out, s.x);
        PutF32(&out, s.y);
        PutF32(&out, s.z);
        Put32(&out, s.flags);
        out.insert(out.end(), s.dds.begin(), s.dds.end());
    }
    Put8(&out, 255);
    return out;
}

// Tag 0 holds the default names, tag 1 the sources at 24 bytes each. Names appear only as numbers;
// the strings travel beside the bytes in MapwSoundEntry.
Bytes MapwSoundChunk(const MapwSound &sound) {
    Bytes out;
    Put32(&out, 0x6D736E64);
    Put32(&out, sound.version);
    Put8(&out, 0);
    Put16(&out, sound.defaultMix);
    Put16(&out, sound.defaultSingle);
    Put8(&out, 1);
    Put16(&out, (uint16_t)sound.sources.size());
    for (const MapwSoundSource &s : sound.sources) {
        Put16(&out, s.mixName);
        Put16(&out, s.singleName);
        Put32(&out, (uint32_t)s.x);
        Put32(&out, (uint32_t)s.y);
        // The outer radius is written before the middle one, so the order is not that of rising
        // distance.
        Put32(&out, s.inner);
        Put32(&out, s.outer);
        Put32(&out, s.middle);
    }
    Put8(&out, 255);
    return out;
}

// Bytes and names must come from the same sound, since the numbers in the chunk refer to this
// list.
MapwChunk MapwSoundEntry(const MapwSound &sound) {
    MapwChunk chunk;
    chunk.kind = 18;
    chunk.bytes = MapwSoundChunk(sound);
    chunk.names = sound.names;
    return chunk;
}
