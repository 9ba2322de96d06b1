// The height decoder (see trncodecheight.h).
#include "engine/map/terrain/trncodecheight.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/map/terrain/trnhuffman.h"

using namespace ITerrain;

namespace {

// Decodes a bit stream of compressed heights into square chunks of floats and appends them to a
// byte array. One bit reader runs through the whole stream, so chunks can only be decoded in
// order, each starting where the last one aligned. A chunk reads its own bases, widths and code
// table, then rebuilds each 4 x 4 block by running InverseStep over columns and then rows. The
// table and decoder objects are shared storage, refilled for each chunk.
constexpr u32 BLOCKS_PER_ROW = TERRAIN_CHUNK_SIZE / 4;
constexpr u32 CHUNK_BYTES = TERRAIN_CHUNK_SIZE * TERRAIN_CHUNK_SIZE * 4;

// One 1-D step of the inverse transform, at stride `stride`.
void InverseStep(const i32 *in, i32 *out, u32 stride) {
    // Inputs 10, 1, 2, 3 give 7, 11, 8, 14: b parts the two pairs, d splits the first and e the
    // second.
    const i32 a = in[0], b = in[stride], d = in[2 * stride], e = in[3 * stride];
    out[0] = a - b - d;
    out[stride] = a - b + d;
    out[2 * stride] = a + b - e;
    out[3 * stride] = a + b + e;
}

// Decodes one chunk into `heights` (32 x 32, row-major).
bool DecodeChunk(BitReader *reader, HuffTable *table, HuffDecoder *decoder, float *heights) {
    // The i16 cast restores the sign, so 0xFFFF reads as -1. Widths are stored less one, so 4 bits
    // cover 1 to 16.
    const i32 baseA = (i16)reader->Read(16);
    const u32 widthA = reader->Read(4) + 1;
    const i32 baseB = (i16)reader->Read(16);
    const u32 widthB = reader->Read(4) + 1;
    reader->Align();
    TerrainHuffTableInit(table, TERRAIN_HEIGHT_SYMBOLS, TERRAIN_HEIGHT_MAX_LENGTH);
    if (!TerrainHuffTableRead(table, reader, TERRAIN_HEIGHT_COUNT_WIDTH_BITS))
        return false;
    TerrainHuffDecoderBuild(decoder, table);
    for (u32 by = 0; by < BLOCKS_PER_ROW; ++by) {
        for (u32 bx = 0; bx < BLOCKS_PER_ROW; ++bx) {
            i32 c[16];
            if (!reader->GetValidBits())
                return false;
            c[0] = (i32)reader->Read(widthA) + baseA;
            for (u32 k = 1; k < 16; ++k) {
                // Tested before each coefficient, so input that runs out inside a block fails the
                // chunk before that block is written.
                if (!reader->GetValidBits())
                    return false;
                const u32 symbol = TerrainHuffDecode(decoder, reader);
                // Symbol 500 means -12. The escape with raw bits 5 and baseB -2000 means -1995.
                c[k] = symbol == TERRAIN_HEIGHT_ESCAPE ? (i32)reader->Read(widthB) + baseB
                                                       : (i32)symbol - TERRAIN_HEIGHT_SYMBOL_BIAS;
            }
            i32 t[16], h[16];
            for (u32 j = 0; j < 4; ++j)
                InverseStep(c + j, t + j, 4);
            for (u32 i = 0; i < 4; ++i)
                InverseStep(t + 4 * i, h + 4 * i, 1);
            // Block by = 1, bx = 2 starts at sample 4 * 32 + 8 = 136.
            float *block = heights + 4 * by * TERRAIN_CHUNK_SIZE + 4 * bx;
            for (u32 i = 0; i < 4; ++i)
                for (u32 j = 0; j < 4; ++j)
                    block[i * TERRAIN_CHUNK_SIZE + j] = (float)h[4 * i + j];
        }
    }
    reader->Align();
    return true;
}

} // namespace

bool TerrainHeightDecode(const TerrainDims &dims, const u8 **cursor, const u8 *end, CArray<u8> *output) {
    if (!(dims.x % TERRAIN_CHUNK_SIZE == 0))
        AssertFail("dims.x % CHUNK_SIZE == 0", __FILE__, __LINE__);
    if (!(dims.y % TERRAIN_CHUNK_SIZE == 0))
        AssertFail("dims.y % CHUNK_SIZE == 0", __FILE__, __LINE__);
    ASSERT(cursor && *cursor <= end);
    ASSERT(output);
    const u32 chunks = (dims.x / TERRAIN_CHUNK_SIZE) * (dims.y / TERRAIN_CHUNK_SIZE);
    BitReader reader;
    reader.Init(*cursor, end);
    HuffTable table;
    HuffDecoder decoder;
    for (u32 chunk = 0; chunk < chunks; ++chunk) {
        float heights[TERRAIN_CHUNK_SIZE * TERRAIN_CHUNK_SIZE];
        const bool ok = DecodeChunk(&reader, &table, &decoder, heights);
        // The failed chunk is not appended and *cursor stays where it was.
        if (!ok)
            return false;
        ArrayAddRange(*output, (const u8 *)heights, CHUNK_BYTES);
    }
    reader.Align();
    *cursor += reader.GetBytesUsed();
    return true;
}
