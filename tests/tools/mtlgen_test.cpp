// The built-in model material files: the committed source is what the
// generator writes, and every file's shader chunk is one the Direct3D 9 back
// end accepts.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/gr/dx9/dx9precomp.h"
#include "tools/mtlgen/mtlgen.h"

namespace {

TEST(MtlGen, CommittedSourceIsTheGeneratorsOutput) {
    // Binary mode keeps the line endings as they are on disk, since the comparison is byte for
    // byte.
    std::ifstream in(VX_SOURCE_DIR "/engine/model/mdlmtlfiles.cpp", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    // The two texts are compared inside EXPECT_TRUE so that a mismatch prints the command to run
    // rather than both whole files.
    EXPECT_TRUE(text.str() == MtlGenSource())
        << "engine/model/mdlmtlfiles.cpp is stale: run vx-mtlgen engine/model/mdlmtlfiles.cpp";
}

// The terrain file is the generator's second output path, so the command in the message names the
// model file first.
TEST(MtlGen, CommittedTerrainSourceIsTheGeneratorsOutput) {
    std::ifstream in(VX_SOURCE_DIR "/engine/map/terrain/trnmtlfiles.cpp", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(text.str() == MtlGenTerrainSource())
        << "engine/map/terrain/trnmtlfiles.cpp is stale: run vx-mtlgen engine/model/mdlmtlfiles.cpp "
           "engine/map/terrain/trnmtlfiles.cpp";
}

// A file is laid out as two header words, the material chunk's tag and size, its 24 bytes from
// offset 16, and the shader chunk from offset 40 to the end.
TEST(MtlGen, FilesHoldTheirMaterialChunkAndAValidShaderChunk) {
    const std::vector<std::vector<uint8_t>> files = MtlGenBuiltinFiles();
    ASSERT_EQ(files.size(), 5u);
    const uint8_t grmtC[24] = {0x01, 0x02, 0x00, 0x08, 0x02, 0, 0, 0, 0, 0, 0, 0,
                               0, 0, 0, 0, 0x03, 0, 0, 0, 0x03, 0, 0, 0};
    for (size_t i = 0; i < files.size(); ++i) {
        const std::vector<uint8_t> &f = files[i];
        // This guards the fixed offsets read below and keeps size - 40 from wrapping round.
        ASSERT_GT(f.size(), 40u);
        uint32_t words[4];
        memcpy(words, f.data(), 16);
        EXPECT_EQ(words[0], 0x54414D51u) << i; // "QMAT"
        EXPECT_EQ(words[1], 4u) << i;
        EXPECT_EQ(words[2], 0x544D5247u) << i; // 'GRMT'
        EXPECT_EQ(words[3], 24u) << i;
        EXPECT_EQ(f[16 + 1], i == 4 ? 3 : 2) << "texture count of file " << i;
        // Files 2 and 3 share one material chunk, which is compared whole; for the others only the
        // texture count is checked.
        if (i == 2 || i == 3) {
            EXPECT_EQ(memcmp(f.data() + 16, grmtC, 24), 0) << i;
        }
        const uint8_t *chunk = f.data() + 40;
        EXPECT_TRUE(IDxShaderBinaryValidate(chunk, (u32)(f.size() - 40))) << "file " << i;
        bool badName = false;
        EXPECT_EQ(IDxShaderBinaryChooseTechnique(chunk, 3, 0x0101, 0x0101, &badName), 0) << i;
        EXPECT_FALSE(badName);
    }
    // Direct3D 9 shader code is a sequence of 32-bit tokens, so a size that is not a multiple of 4
    // would mean a broken program.
    EXPECT_EQ(MtlGenGlowProgram().size() % 4, 0u);
}

} // namespace
