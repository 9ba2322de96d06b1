// Reading material files: header checks, the chunk walk bounded by the file,
// the 'GRMT' and 'GRSN' chunks bounded by their chunk, and the conversions of
// file values.
#include <gtest/gtest.h>

#include "engine/gr/grmatfile.h"
#include "tests/support/qmat_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool Find(const Bytes &b, u32 id, u32 *chunkBytes = nullptr) {
    const u8 *chunk;
    u32 n;
    bool found = IGrMatFileFindChunk((u32)b.size(), b.data(), id, &chunk, &n);
    if (chunkBytes)
        *chunkBytes = n;
    return found;
}

TEST(GrMatRead, HeaderReasons) {
    struct Case {
        Bytes bytes;
        const char *reason; // null: accepted
    } cases[] = {
        {{}, "No or insufficient data"},
        {{'Q', 'M', 'A', 'T', 4, 0, 0}, "No or insufficient data"},
        {{'Q', 'M', 'A', 'X', 4, 0, 0, 0}, "Incorrect signature"},
        {{'Q', 'M', 'A', 'T', 3, 0, 0, 0}, "Incorrect version"},
        {{'Q', 'M', 'A', 'T', 4, 0, 0, 0}, nullptr},
    };
    for (const Case &c : cases) {
        const char *reason = nullptr;
        bool ok = IGrMatFileCheckHeader((u32)c.bytes.size(), c.bytes.data(), &reason);
        EXPECT_EQ(ok, c.reason == nullptr);
        if (c.reason) {
            EXPECT_STREQ(reason, c.reason);
        }
    }
}

TEST(GrMatRead, ChunkWalkStaysInsideTheFile) {
    qmat::Writer w;
    w.Chunk(0x11111111, {1, 2, 3}).Grmt({}).Chunk(qmat::CHUNK_DX9S, {});
    u32 n = 0;
    EXPECT_TRUE(Find(w.Bytes(), qmat::CHUNK_GRMT, &n));
    EXPECT_EQ(n, 32u);
    EXPECT_TRUE(Find(w.Bytes(), qmat::CHUNK_DX9S, &n)); // an empty last chunk
    EXPECT_EQ(n, 8u);
    EXPECT_FALSE(Find(w.Bytes(), qmat::CHUNK_GRSN));

    // 15 bytes with a valid header: no room for a chunk header.
    Bytes fifteen = qmat::Writer().Bytes();
    fifteen.resize(15, 0);
    EXPECT_FALSE(Find(fifteen, 0));

    // A chunk whose size runs past the end hides itself and what follows.
    Bytes overrun = qmat::Writer().Chunk(0x22222222, {}).Grmt({}).Bytes();
    overrun[12] = 0xF0; // size of the first chunk
    EXPECT_FALSE(Find(overrun, qmat::CHUNK_GRMT));
    Bytes huge = qmat::Writer().Grmt({}).Bytes();
    huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;
    EXPECT_FALSE(Find(huge, qmat::CHUNK_GRMT));

    // Four bytes left over end the walk quietly.
    Bytes tail = qmat::Writer().Grmt({}).Bytes();
    tail.insert(tail.end(), {1, 2, 3, 4});
    EXPECT_TRUE(Find(tail, qmat::CHUNK_GRMT));
}

TEST(GrMatRead, MaterialChunk) {
    qmat::Material m;
    m.texArrayRange = 2;
    m.textureCount = 3;
    m.texTransformRange = 1;
    m.sortClass = 4;
    m.flags = 0x181;
    m.textureTypes = 0x4;
    m.textureMask[0] = 7;
    m.textureMask[3] = 1;
    Bytes b = qmat::Writer().Grmt(m).Bytes();
    QMatMaterial r;
    ASSERT_TRUE(IGrMatFileReadMaterial((u32)b.size(), b.data(), &r));
    EXPECT_EQ(r.texArrayRange, 2u);
    EXPECT_EQ(r.textureCount, 3u);
    EXPECT_EQ(r.texTransformRange, 1u);
    EXPECT_EQ(r.sortClass, 4u);
    EXPECT_EQ(r.flags, 0x181u);
    EXPECT_EQ(r.textureTypes, 0x4u);
    EXPECT_EQ(r.textureMask[0], 7u);
    EXPECT_EQ(r.textureMask[3], 1u);

    // A chunk too short for its fields counts as missing.
    Bytes shortChunk = qmat::Writer().Chunk(qmat::CHUNK_GRMT, Bytes(23, 0)).Bytes();
    EXPECT_FALSE(IGrMatFileReadMaterial((u32)shortChunk.size(), shortChunk.data(), &r));
}

TEST(GrMatRead, LayerChunkArraysMustLieInsideTheChunk) {
    qmat::Layer a, b;
    b.op = 15;
    b.texArray = -5;
    b.texTransform = 2;
    b.flags = 0x3;
    b.texLayer = 1;
    Bytes bytes = qmat::Writer().Grsn({a, b}).Bytes();
    QMatLayers layers;
    ASSERT_TRUE(IGrMatFileReadLayers((u32)bytes.size(), bytes.data(), &layers));
    ASSERT_EQ(layers.layerCount, 2u);
    EXPECT_EQ(IGrMatFileLayerWord(layers.op, 1), 15u);
    EXPECT_EQ((i32)IGrMatFileLayerWord(layers.texArray, 1), -5);
    EXPECT_EQ(IGrMatFileLayerWord(layers.texTransform, 1), 2u);
    EXPECT_EQ(IGrMatFileLayerWord(layers.flags, 1), 3u);
    EXPECT_EQ(IGrMatFileLayerWord(layers.texLayer, 1), 1u);

    // Rel offsets pointing before the chunk or past its end, and a count the
    // chunk cannot hold.
    const size_t grsn = 8; // the chunk's id within the file
    for (u32 field = 0; field < 5; ++field) {
        for (i32 rel : {-100, 1000, -(i32)(12 + 4 * field) - 1}) {
            Bytes broken = bytes;
            u32 at = (u32)grsn + 12 + 4 * field;
            for (int i = 0; i < 4; ++i)
                broken[at + i] = (uint8_t)((u32)rel >> (8 * i));
            EXPECT_FALSE(IGrMatFileReadLayers((u32)broken.size(), broken.data(), &layers))
                << "field " << field << " rel " << rel;
        }
    }
    Bytes many = bytes;
    many[grsn + 8] = 0xFF;
    many[grsn + 9] = 0xFF;
    EXPECT_FALSE(IGrMatFileReadLayers((u32)many.size(), many.data(), &layers));
}

TEST(GrMatRead, ValueConversions) {
    const u32 sortOrders[13] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9, 2};
    for (u32 c = 0; c < 13; ++c)
        EXPECT_EQ(IGrMatFileSortOrder(c), sortOrders[c]) << c;
    EXPECT_EQ(IGrMatFileSortOrder(255), 2u);

    EXPECT_EQ(IGrMatFileTexOp(6), 7u);
    EXPECT_EQ(IGrMatFileTexOp(15), 6u);
    EXPECT_EQ(IGrMatFileTexOp(16), 0u);
    EXPECT_EQ(IGrMatFileTexArray(3), 3);
    EXPECT_EQ(IGrMatFileTexArray(-1), -1);
    EXPECT_EQ(IGrMatFileTexArray(-3), -3);
    EXPECT_EQ(IGrMatFileTexArray(-4), -2);

    EXPECT_EQ(IGrMatFileShaderFlags(0x1FF), 0x4000u | 0x80000 | 0x300000 | 0x40000000 | 0x20000 | 0x4000000 |
                                                0x400000);
    EXPECT_EQ(IGrMatFileShaderFlags(0x4), 0x80000u);

    struct {
        u32 file, stage;
    } flags[] = {
        {0x3, 0x0},                // two op bits: no op bits, hence no argument bits
        {0x5, 0x9},                // op 0x1 with argument 0x8
        {0x1, 0x0},                // an op without arguments loses its op bit
        {0x4, 0x0},                // arguments without an op are dropped
        {0x15, 0x0},               // 0x8 with 0x20 clear both, then the lone op bit goes
        {0x200005, 0x0},           // 0x1 and 0x4 both set: op bits cleared, then the arguments
        {0x1 | 0x8 | 0x100000 | 0x4000 | 0x80, 0x1 | 0x10 | 0x200000 | 0x8000 | 0x100},
        {0x2 | 0x20 | 0x40000, 0x2 | 0x40},
    };
    for (const auto &c : flags)
        EXPECT_EQ(IGrMatFileStageFlags(c.file), c.stage) << std::hex << c.file;
}

TEST(GrMatRead, DisplayNames) {
    char16_t archive[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(0x1234, archive);
    char16_t *name = FileGetDisplayName(archive);
    EXPECT_EQ(std::u16string(name), u"0x001234");
    MEM_FREE(name);
    FormatArchiveFileId(0xFFFFFFF, archive);
    name = FileGetDisplayName(archive);
    EXPECT_EQ(std::u16string(name), u"0xfffffff");
    MEM_FREE(name);
    name = FileGetDisplayName(u"data/stone.qmat");
    EXPECT_EQ(std::u16string(name), u"data/stone.qmat");
    MEM_FREE(name);
}

} // namespace
