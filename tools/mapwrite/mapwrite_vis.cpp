// The map writer's visibility-data, occluder and water chunks.
#include <cstring>

#include "tools/mapwrite/mapwrite.h"

namespace {

void Put8(std::vector<uint8_t> *out, uint8_t v) {
    out->push_back(v);
}
void Put16(std::vector<uint8_t> *out, uint16_t v) {
    out->push_back((uint8_t)v);
    out->push_back((uint8_t)(v >> 8));
}
void Put32(std::vector<uint8_t> *out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back((uint8_t)(v >> (8 * i)));
}
void PutF32(std::vector<uint8_t> *out, float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    Put32(out, bits);
}

} // namespace

// A header, then each occluder as a point count, its id and three floats a point. The occluder
// count has 16 bits and each point count 8, so callers must stay within 65535 and 255.
std::vector<uint8_t> MapwOccludersChunk(const std::vector<MapwOccluder> &occluders, uint32_t version,
                                        bool omitEnd) {
    std::vector<uint8_t> out;
    Put32(&out, 0x46554342);
    Put32(&out, version);
    Put8(&out, 0);
    Put16(&out, (uint16_t)occluders.size());
    for (const MapwOccluder &o : occluders) {
        Put8(&out, (uint8_t)o.points.size());
        Put32(&out, o.id);
        for (const std::array<float, 3> &p : o.points)
            for (float v : p)
                PutF32(&out, v);
    }
    // The end marker here is the single byte 255, with no size after it.
    if (!omitEnd)
        Put8(&out, 255);
    return out;
}

MapwChunk MapwOccludersEntry(const std::vector<MapwOccluder> &occluders) {
    MapwChunk chunk;
    chunk.kind = 21;
    chunk.bytes = MapwOccludersChunk(occluders);
    return chunk;
}

// Five bytes in all: the version and the quality, without tags or an end marker.
std::vector<uint8_t> MapwWaterChunk(uint8_t reflectQuality, uint32_t version) {
    std::vector<uint8_t> out;
    Put32(&out, version);
    Put8(&out, reflectQuality);
    return out;
}

// The names are made up from the index alone, so the same count gives the same list.
MapwChunk MapwWaterEntry(uint8_t reflectQuality, uint32_t nameCount) {
    MapwChunk chunk;
    chunk.kind = 6;
    chunk.bytes = MapwWaterChunk(reflectQuality);
    for (uint32_t i = 0; i < nameCount; ++i) {
        std::u16string name = u"water/noise";
        // The letter runs through the alphabet before the digit moves on: index 0 ends in a0, 25
        // in z0 and 27 in b1. Names stay distinct, with a real digit, for up to 260 entries.
        name += (char16_t)(u'a' + i % 26);
        name += (char16_t)(u'0' + i / 26);
        name += u".dds";
        chunk.names.push_back(name);
    }
    return chunk;
}
