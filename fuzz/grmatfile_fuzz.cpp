// Material file bytes as the material code reads them: the header check, the
// chunk walk and the 'GRMT' and 'GRSN' chunks. Whatever the bytes, every
// chunk and layer array found lies inside the file, and the values converted
// from them stay in their ranges. Then the bytes become a material of file
// data: binding never asserts, a bound material has a sort order, a valid one
// a texture-coordinate range of at most 8, and the back end's read of its
// passes gives records that name only the material's textures and transforms
// (or the default pass).
// Byte 0: texture count (bits 0-1) and transform count (bits 2-3).
//
// Seeds: files written by the tests' material file writer.
#include <cstdint>

#include "engine/gr/grbuild.h"
#include "engine/gr/grmatfile.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/qmat_writer.h"

namespace {

void WriteSeeds(const std::string &dir) {
    qmat::Material material;
    material.textureCount = 2;
    qmat::Layer second;
    second.op = 6;
    second.texArray = -1;
    second.flags = 0x22;
    second.texLayer = 1;
    auto seed = [&](const char *name, uint8_t selector, const fuzz::Bytes &file) {
        fuzz::Bytes bytes(1, selector);
        bytes.insert(bytes.end(), file.begin(), file.end());
        fuzz::WriteSeed(dir, name, bytes);
    };
    seed("grmt_grsn", 2, qmat::Writer().Grmt(material).Grsn({qmat::Layer(), second}).Bytes());
    seed("grmt_only", 1, qmat::Writer().Grmt({}).Chunk(qmat::CHUNK_DX9S, {0, 0, 0, 0}).Bytes());
    seed("header_only", 0, qmat::Writer().Bytes());
    // Valid layer flags the stage planner cannot take: a layer modulated by
    // the vertex colour over a plain load.
    qmat::Layer load, modulated;
    load.flags = 0;
    modulated.op = 12;
    modulated.flags = 0x12;
    seed("unplannable_layers", 1, qmat::Writer().Grmt({}).Grsn({load, modulated}).Bytes());
}

bool Inside(const uint8_t *p, size_t bytes, const uint8_t *data, size_t size) {
    return p >= data && p + bytes <= data + size;
}

} // namespace

// The material of file data, bound, and its passes as the back end reads them.
void CheckMaterial(uint32_t selector, const uint8_t *data, size_t size) {
    static HGrTexture textures[3] = {GrBuildColorTexture(0xFF102030), GrBuildColorTexture(0xFF405060),
                                     GrBuildColorTexture(0xFF708090)};
    static const u32 transforms[3] = {2, 0, 1};
    const u32 textureCount = selector & 3, transformCount = (selector >> 2) & 3;
    HGrMaterial handle = GrMaterialCreateFromData((u32)size, data, textureCount, textures, transformCount,
                                                  transforms, 0);
    CIGrMaterial *material = IGrMaterialFromHandle(handle);
    const bool valid = IGrMaterialIsValid(material);
    GrMaterialDrawInfo info;
    IGrMaterialGetDrawInfo(material, &info);
    FUZZ_CHECK(info.sortOrder >= 1 && info.sortOrder < GR_SORTS);
    FUZZ_CHECK(!valid || IGrMaterialGetTexArrayRange(material) <= QMAT_MAX_RANGE);
    // Every pass as the back end asks for it, each with room for 16 records:
    // planned records name only the material's textures and the caller's
    // transforms; anything else gives the default pass.
    constexpr u32 RECORDS = 16, PASSES = 32;
    DdiStageRecord records[RECORDS];
    u32 counts[PASSES];
    bool last = false;
    for (u32 pass = 0; pass < PASSES && !last; ++pass) {
        counts[pass] = RECORDS;
        u32 flags;
        const bool planned =
            IGrCallbacksGet()->shaderGetPass((u32)info.shaderId, pass, counts, records, &flags, &last);
        FUZZ_CHECK(counts[pass] <= RECORDS);
        FUZZ_CHECK(planned || last);
        for (u32 r = 0; planned && r < counts[pass]; ++r) {
            FUZZ_CHECK(!valid || records[r].texLayer < (i32)textureCount);
            FUZZ_CHECK(records[r].texTransform == -1 || records[r].texTransform <= 2);
        }
    }
    GrMaterialRelease(handle);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::SeedModeRun(WriteSeeds);
    if (size < 2)
        return 0;
    const uint32_t selector = data[0];
    ++data;
    --size;
    CheckMaterial(selector, data, size);
    const char *reason = nullptr;
    if (!IGrMatFileCheckHeader((u32)size, data, &reason)) {
        FUZZ_CHECK(reason != nullptr);
        return 0;
    }
    const u8 *chunk;
    u32 chunkBytes;
    for (u32 id : {QMAT_CHUNK_MATERIAL, QMAT_CHUNK_LAYERS, QMAT_CHUNK_DX9})
        if (IGrMatFileFindChunk((u32)size, data, id, &chunk, &chunkBytes))
            FUZZ_CHECK(Inside(chunk, chunkBytes, data, size));

    QMatMaterial material;
    if (IGrMatFileReadMaterial((u32)size, data, &material)) {
        FUZZ_CHECK(material.textureCount < 256 && material.flags < 0x10000);
        const u32 order = IGrMatFileSortOrder(material.sortClass);
        FUZZ_CHECK(order >= 1 && order < GR_SORTS);
    }
    QMatLayers layers;
    if (IGrMatFileReadLayers((u32)size, data, &layers)) {
        for (const u8 *array : {layers.op, layers.texArray, layers.texTransform, layers.flags, layers.texLayer})
            FUZZ_CHECK(Inside(array, 4 * (size_t)layers.layerCount, data, size));
        for (u32 layer = 0; layer < layers.layerCount; ++layer) {
            FUZZ_CHECK(IGrMatFileTexOp(IGrMatFileLayerWord(layers.op, layer)) < 16);
            FUZZ_CHECK(IGrMatFileTexArray((i32)IGrMatFileLayerWord(layers.texArray, layer)) >= -3);
            const u32 flags = IGrMatFileStageFlags(IGrMatFileLayerWord(layers.flags, layer));
            const u32 ops = flags & 0x7;
            FUZZ_CHECK(!(ops & (ops - 1)));
        }
    }
    return 0;
}
