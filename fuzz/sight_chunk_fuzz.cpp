// The line-of-sight chunk on arbitrary bytes: loaded, then queried with
// thin and thick segments under every mask and with prop states set.
//
// Input: 24 bytes of query (two points as 16-bit coordinates in the map,
// a radius byte, a mask byte, a prop id and a state), then the chunk.
// Properties: nothing crashes, asserts or reads outside the chunk's
// copies; a query's fraction lies in [0, 1] and it reports a hit exactly
// when the fraction is below 1; a query repeated gives the same answer.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/map/sight/sight.h"
#include "fuzz/fuzz_support.h"

namespace {

const MathRect s_rect = {-6144, -6144, 6144, 6144};

// A chunk of one root node listing one placement (identity transform, prop
// id 3) of a model with one box solid of class 0x8 and one of class 0x5.
fuzz::Bytes SeedChunk() {
    fuzz::Bytes tree, placements, models;
    for (u32 w : {0u, 0u, 0u, 1u, 0u})
        fuzz::PutNumber(&tree, w, 4);
    const float transform[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    fuzz::PutNumber(&placements, 0, 4);
    for (float f : transform) {
        u32 bits;
        memcpy(&bits, &f, 4);
        fuzz::PutNumber(&placements, bits, 4);
    }
    fuzz::PutNumber(&placements, 3, 4);
    const float box[6][4] = {{1, 0, 0, -50}, {-1, 0, 0, -50}, {0, 1, 0, -50},
                             {0, -1, 0, -50}, {0, 0, 1, 0},   {0, 0, -1, -50}};
    fuzz::PutNumber(&models, 2, 4);
    fuzz::PutNumber(&models, 12, 4);
    fuzz::PutNumber(&models, 12 + 8 + 96, 4);
    for (u32 flags : {8u, 5u}) {
        fuzz::PutNumber(&models, flags, 4);
        fuzz::PutNumber(&models, 6, 4);
        for (const auto &plane : box)
            for (float f : plane) {
                u32 bits;
                memcpy(&bits, &f, 4);
                fuzz::PutNumber(&models, bits, 4);
            }
    }
    fuzz::Bytes chunk;
    fuzz::PutNumber(&chunk, SIGHT_CHUNK_MAGIC, 4);
    fuzz::PutNumber(&chunk, SIGHT_CHUNK_VERSION, 4);
    const fuzz::Bytes *sections[] = {&tree, &placements, &models};
    for (u32 tag = 0; tag < 3; ++tag) {
        chunk.push_back((uint8_t)tag);
        fuzz::PutNumber(&chunk, (u32)sections[tag]->size(), 4);
        fuzz::PutBytes(&chunk, *sections[tag]);
    }
    chunk.push_back(255);
    fuzz::PutNumber(&chunk, 0, 4);
    return chunk;
}

void WriteSeeds(const std::string &dir) {
    fuzz::Bytes seed;
    for (u32 v : {0x8000u - 200, 0x8000u, 0x8000u, 0x8000u + 200, 0x8000u, 0x8000u})
        fuzz::PutNumber(&seed, v, 2);
    seed.push_back(0);
    seed.push_back(0);
    fuzz::PutNumber(&seed, 3, 4);
    fuzz::PutNumber(&seed, 1, 4);
    seed.resize(24);
    fuzz::PutBytes(&seed, SeedChunk());
    fuzz::WriteSeed(dir, "box", seed);
    seed[12] = 20; // thick
    fuzz::WriteSeed(dir, "box-thick", seed);
}

float Coord(fuzz::Reader *reader) {
    return ((float)reader->Number(2) - 32768.0f) * 0.1875f;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader reader(data, size);
    const fuzz::Bytes query = reader.Take(24);
    const fuzz::Bytes chunk = reader.Rest();
    Sight *sight = SightLoad(nullptr, s_rect, (u32)chunk.size(), chunk.empty() ? nullptr : chunk.data());
    if (!sight)
        return 0;
    fuzz::Reader q(query.data(), query.size());
    const MathVec3 a = {Coord(&q), Coord(&q), Coord(&q)};
    const MathVec3 b = {Coord(&q), Coord(&q), Coord(&q)};
    const float radius = (float)q.Byte();
    const u32 mask = q.Byte() & 0xF;
    const u32 id = q.Number(4), state = q.Number(4) % 3;
    SightSetPropState(sight, id, state);
    for (float r : {0.0f, radius}) {
        for (u32 m : {mask, 4u, 8u}) {
            float fraction = 1, again = 1;
            const u32 hit = SightQuery(sight, a, b, m, &fraction, r);
            FUZZ_CHECK(!(fraction < 0) && !(fraction > 1));
            FUZZ_CHECK(hit == (fraction < 1 ? 1u : 0u));
            FUZZ_CHECK(SightQuery(sight, a, b, m, &again, r) == hit);
            FUZZ_CHECK(again == fraction || (std::isnan(again) && std::isnan(fraction)));
        }
    }
    SightDestroy(sight);
    return 0;
}
