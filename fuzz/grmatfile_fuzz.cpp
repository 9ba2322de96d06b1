// Material file bytes as the material code reads them: the header check, the
// chunk walk and the 'GRMT' and 'GRSN' chunks. Whatever the bytes, every
// chunk and layer array found lies inside the file, and the values converted
// from them stay in their ranges.
//
// Seeds: files written by the tests' material file writer.
#include <cstdint>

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
    fuzz::WriteSeed(dir, "grmt_grsn", qmat::Writer().Grmt(material).Grsn({qmat::Layer(), second}).Bytes());
    fuzz::WriteSeed(dir, "grmt_only", qmat::Writer().Grmt({}).Chunk(qmat::CHUNK_DX9S, {0, 0, 0, 0}).Bytes());
    fuzz::WriteSeed(dir, "header_only", qmat::Writer().Bytes());
}

bool Inside(const uint8_t *p, size_t bytes, const uint8_t *data, size_t size) {
    return p >= data && p + bytes <= data + size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::SeedModeRun(WriteSeeds);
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
