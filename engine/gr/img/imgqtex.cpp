// Own compressed texture format: probe, decoder and encoder.
#include "engine/gr/img/imgqtex.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgmem.h"

namespace {

typedef u32 dword;

constexpr u32 DXT_BLOCK_CX = 4;
constexpr u32 DXT_BLOCK_CY = 4;
// A run covers 1 to this many eligible blocks.
constexpr u32 QTEX_RUN_MAX = 18;
// Terrain tiles: the level size at which border blocks may be left out.
constexpr u32 QTEX_TERRAIN_DIM = 256;

// Lets a block size be built inside a call and passed where ImgDims is expected, through the
// conversion operator.
struct Coord2u {
    u32 x;
    u32 y;
    Coord2u(u32 cx, u32 cy) : x(cx), y(cy) {}
    operator ImgDims() const { return {x, y}; }
};

inline u32 LoadLe32(const u8 *p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

inline void StoreLe32(u8 *p, u32 value) {
    p[0] = (u8)value;
    p[1] = (u8)(value >> 8);
    p[2] = (u8)(value >> 16);
    p[3] = (u8)(value >> 24);
}

inline u32 LoadLe16(const u8 *p) {
    return (u32)p[0] | (u32)p[1] << 8;
}

// Extent of a mip level, clamped to 1 so that narrow textures keep a texel in their last levels:
// size 256 gives 1 at level 8, and at level 9 the shift gives 0, which becomes 1. Levels from 32
// up skip the shift, which would be undefined for a u32.
inline u32 LevelExtent(u32 size, u32 level) {
    u32 extent = level < 32 ? size >> level : 0;
    return extent ? extent : 1;
}

// Which parts a block of a format has and which predictors apply to it.
struct QtexParts {
    u32 blockWords;     // 2 or 4
    u32 colorWord;      // first word of the colour part
    bool alpha;         // words 0-1 hold an alpha part (DXTL included)
    bool color;         // a DXT colour part exists
    bool transparent;   // QTEX_LEVEL_TRANSPARENT applies
    bool explicitAlpha; // QTEX_LEVEL_EXPLICIT_ALPHA applies
    bool interpAlpha;   // QTEX_LEVEL_INTERP_ALPHA applies
    bool dxt1;          // three-colour solid blocks allowed
};

// Derives the block layout from the format alone, so encoder and decoder agree on it without
// storing it in the file. Each part takes two words, and the alpha part comes first when there is
// one, which moves the colour part to word 2.
void QtexGetParts(u32 format, QtexParts *parts) {
    u32 cls = ImgFmtClassify(format);
    bool alphaClass = (cls & (IMG_FMT_ALPHA_MULTIBIT | IMG_FMT_NORMAL_MAP)) != 0;
    parts->color = (cls & (IMG_FMT_COLOR | IMG_FMT_NORMAL_MAP)) != 0;
    parts->alpha = alphaClass || format == GR_FORMAT_DXTL;
    parts->colorWord = parts->alpha ? 2 : 0;
    parts->blockWords = (parts->alpha ? 2 : 0) + (parts->color ? 2 : 0);
    // Limited to formats without an alpha part, where a colour block itself can say that its
    // texels are transparent. With this set, colorWord is 0 and a block is two words long.
    parts->transparent = parts->color && !alphaClass && format != GR_FORMAT_DXTL;
    parts->explicitAlpha = format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3;
    parts->interpAlpha = format == GR_FORMAT_DXT4 || format == GR_FORMAT_DXT5 || format == GR_FORMAT_DXTA ||
                         format == GR_FORMAT_DXTL;
    parts->dxt1 = format == GR_FORMAT_DXT1;
}

// ---------------------------------------------------------------------------
// Bit stream: 32-bit little-endian words, each read from its top bit down.

class CQtexBitReader {
public:
    // Loads two words ahead, so that Peek can show 32 bits at any position. Words past the end
    // read as 0, so short data yields zero bits and no read beyond the record.
    CQtexBitReader(const u8 *words, u32 wordCount) : m_cur(words), m_left(wordCount) {
        m_rackData0 = NextWord();
        m_rackData1 = NextWord();
        m_rackBits1 = 32;
    }

    u32 Peek() const { return m_rackData0; }

    u32 Read(u32 bitCount) {
        // Fields of 0 to 31 bits are allowed. A count of 32 would turn the complementary shifts
        // here and in Skip into shifts by 0 or by the full word width.
        ASSERT(bitCount < 8 * sizeof(m_rackData0));
        if (!bitCount)
            return 0;
        u32 value = m_rackData0 >> (32 - bitCount);
        Skip(bitCount);
        return value;
    }

    // Moves the 64-bit window, held in two words, forward by 0 to 31 bits. The unused low bits of
    // m_rackData1 are kept at 0, so they can be shifted into m_rackData0 and the real bits added
    // later with an OR.
    void Skip(u32 bitCount) {
        if (!bitCount)
            return;
        m_bitsUsed += bitCount;
        m_rackData0 = (m_rackData0 << bitCount) | (m_rackData1 >> (32 - bitCount));
        if (bitCount < m_rackBits1) {
            m_rackData1 <<= bitCount;
            m_rackBits1 -= bitCount;
            return;
        }
        // The second word ran out within this skip. With 12 valid bits left and a skip of 16, 4
        // bits are missing: the top 4 bits of the next word fill the low end of m_rackData0, and
        // its other 28 become m_rackData1. The tests for 0 avoid a shift by 32.
        u32 missing = bitCount - m_rackBits1; // 0..30 bits still to shift in
        u32 next = NextWord();
        m_rackData0 |= missing ? next >> (32 - missing) : 0;
        m_rackData1 = missing ? next << missing : next;
        m_rackBits1 = 32 - missing;
    }

    // Whole words the fields read so far occupy.
    u32 WordsUsed() const { return (m_bitsUsed + 31) / 32; }

private:
    u32 NextWord() {
        if (!m_left)
            return 0;
        u32 word = LoadLe32(m_cur);
        m_cur += 4;
        --m_left;
        return word;
    }

    const u8 *m_cur;
    u32 m_left;
    u32 m_rackData0;
    u32 m_rackData1;
    u32 m_rackBits1; // valid bits at the top of m_rackData1 (1..32)
    // Counts consumed bits only, not the words loaded ahead, so that WordsUsed gives the place
    // where the raw words begin.
    u32 m_bitsUsed = 0;
};

class CQtexBitWriter {
public:
    CQtexBitWriter(u8 *output, const u8 *end) : m_cur(output), m_end(end) {}

    // Appends the low `bitCount` bits, top bit first. `value` must have no bits set above that
    // count, since they would be merged into fields already pending.
    void Write(u32 value, u32 bitCount) {
        ASSERT(bitCount < 8 * sizeof(value));
        if (!bitCount)
            return;
        if (bitCount < m_freeBits) {
            m_freeBits -= bitCount;
            m_pending |= value << m_freeBits;
            return;
        }
        // The field fills the current word, and `rest` bits spill into the next. With 4 bits free,
        // writing 101101 in 6 bits puts 1011 in the stored word and leaves 01 at the top of
        // m_pending, with 30 bits free. When nothing spills, the shift by 32 is avoided.
        u32 rest = bitCount - m_freeBits;
        StoreWord(m_pending | (value >> rest));
        m_pending = rest ? value << (32 - rest) : 0;
        m_freeBits = 32 - rest;
    }

    // Stores a partly filled word; returns where the next word goes.
    u8 *Finish() {
        // An empty or just completed word stores nothing, so the number of words written equals
        // what the reader's WordsUsed computes from its bit count. Raw data can therefore follow
        // directly.
        if (m_freeBits < 32)
            StoreWord(m_pending);
        m_pending = 0;
        m_freeBits = 32;
        return m_cur;
    }

private:
    // Checks against the end of the whole output buffer, not the end of a level.
    void StoreWord(u32 word) {
        ASSERT(m_cur + 4 <= m_end);
        StoreLe32(m_cur, word);
        m_cur += 4;
    }

    u8 *m_cur;
    const u8 *m_end;
    u32 m_pending = 0;
    u32 m_freeBits = 32;
};

// Run codes: v = L - 1 as 1 (v 0), 01 (v 17) or 00 and 16 - v in 4 bits.
u32 QtexRunCodeBits(u32 length) {
    u32 v = length - 1;
    return v == 0 ? 1 : v == 17 ? 2 : 6;
}

// Lengths 2 to 17 give 16 - v from 15 down to 0, so the top two of the six bits stay 00 and cannot
// be taken for the short codes. Length 5 has v 4 and is written as 12, bits 001100.
void QtexWriteRunCode(CQtexBitWriter &writer, u32 length) {
    u32 v = length - 1;
    if (v == 0)
        writer.Write(1, 1);
    else if (v == 17)
        writer.Write(1, 2);
    else
        writer.Write(16 - v, 6);
}

// Looks at six bits but consumes only those of the code found. Bits 001100 give 16 - 12 + 1 = 5.
// Zero bits past the end of the data read as runs of 17, so a loop over runs still moves forward.
u32 QtexReadRunLength(CQtexBitReader &reader) {
    u32 peek = reader.Peek() >> 26;
    if (peek & 0x20) {
        reader.Skip(1);
        return 1;
    }
    if (peek & 0x10) {
        reader.Skip(2);
        return 18;
    }
    reader.Skip(6);
    return 16 - (peek & 0xF) + 1;
}

// Mode bits: one bit, or for three-mode sections 0, 10 and 11.
u32 QtexModeBits(u32 mode, bool threeModes) {
    return threeModes && mode ? 2 : 1;
}

// In a three-mode section mode 1 is written as 10 and mode 2 as 11. Mode 0 stays one bit in both
// kinds of section.
void QtexWriteMode(CQtexBitWriter &writer, u32 mode, bool threeModes) {
    if (threeModes && mode)
        writer.Write(mode == 1 ? 2 : 3, 2);
    else
        writer.Write(mode, 1);
}

u32 QtexReadMode(CQtexBitReader &reader, bool threeModes) {
    if (!reader.Read(1))
        return 0;
    if (!threeModes)
        return 1;
    return reader.Read(1) ? 2 : 1;
}

// ---------------------------------------------------------------------------
// Per-level state: the level's blocks and the done marks of their parts.

inline bool BitTest(const u32 *bits, u32 n) {
    return (bits[n >> 5] >> (n & 31)) & 1;
}

inline void BitSet(u32 *bits, u32 n) {
    bits[n >> 5] |= 1u << (n & 31);
}

// The mask holds 32 blocks and repeats through n & 31, so in a 64-block tile side, block 32 is
// treated like block 0. The same test serves columns and rows.
inline bool IsTerrainBorder(u32 n) {
    return (1u << (n & 31)) & TERRAIN_BORDERS;
}

// Working state for one level, shared by the section and raw passes. A set bit in doneAlpha or
// doneColor means that this part of the block needs nothing more from the stream; later sections
// and the raw pass skip it. Encoder and decoder must set these bits in the same order, since the
// runs and raw words do not carry block numbers.
struct QtexLevelCtx {
    QtexParts parts;
    u8 *bits; // the level's blocks
    u32 blocksX;
    u32 blocksY;
    u32 count;
    u32 *doneAlpha;
    u32 *doneColor;
    u8 *modes;     // encoder: mode of each block in the current section
    u32 *colors;   // encoder: candidate colours and their sort buffer
    u32 *colorTmp;

    // Copies through memcpy, so the level's bits need no 4-byte alignment. The offset is widened
    // to size_t before the multiplication.
    u32 GetWord(u32 block, u32 word) const {
        u32 value;
        memcpy(&value, bits + ((size_t)block * parts.blockWords + word) * 4, 4);
        return value;
    }
    void SetWord(u32 block, u32 word, u32 value) {
        memcpy(bits + ((size_t)block * parts.blockWords + word) * 4, &value, 4);
    }
    // Returns `count` when no unmarked block is left, which is the end condition of the loops
    // built on it.
    u32 NextEligible(const u32 *done, u32 pos) const {
        while (pos < count && BitTest(done, pos))
            ++pos;
        return pos;
    }
};

// Scratch for the largest level: two mark arrays (and encoder buffers).
struct QtexScratch {
    u8 *block = nullptr;
    u32 markWords = 0;

    // One allocation holds everything. For 4096 blocks the two mark arrays take 128 words each,
    // 1024 bytes, and the encoder adds 9 bytes per block: 4 for its colour, 4 for the sort buffer
    // and 1 for its mode.
    void Alloc(u32 blocks, bool encoder) {
        markWords = (blocks + 31) / 32;
        u64 bytes = (u64)markWords * 8;
        if (encoder)
            bytes += (u64)blocks * 9; // modes, candidate colours, sort buffer
        ASSERT(bytes < MAX_ALLOC);
        block = (u8 *)MEM_ALLOC((u32)bytes, 0);
    }
    ~QtexScratch() {
        if (block)
            MEM_FREE(block);
    }
    // Places the u32 arrays first and the byte array last, so that the u32 arrays stay aligned.
    // `blocks` must be the count given to Alloc for an encoder. The decoder passes 0, and its
    // colors, colorTmp and modes pointers must not be used, as no room was allocated for them.
    void Attach(QtexLevelCtx &ctx, u32 blocks) const {
        ctx.doneAlpha = (u32 *)block;
        ctx.doneColor = ctx.doneAlpha + markWords;
        ctx.colors = ctx.doneColor + markWords;
        ctx.colorTmp = ctx.colors + blocks;
        ctx.modes = (u8 *)(ctx.colorTmp + blocks);
    }
};

// Must run before each level is coded: it clears the marks left by the previous level and sets the
// block counts. Partial blocks count as whole ones, so a level 5 texels wide has 2 blocks per row.
// The scratch must already be attached.
void QtexBeginLevel(QtexLevelCtx &ctx, const QtexParts &parts, void *levelBits, const ImgDims &levelDims) {
    ctx.parts = parts;
    ctx.bits = (u8 *)levelBits;
    ctx.blocksX = (levelDims.x + DXT_BLOCK_CX - 1) / DXT_BLOCK_CX;
    ctx.blocksY = (levelDims.y + DXT_BLOCK_CY - 1) / DXT_BLOCK_CY;
    ctx.count = ctx.blocksX * ctx.blocksY;
    u32 words = (ctx.count + 31) / 32;
    memset(ctx.doneAlpha, 0, words * 4);
    memset(ctx.doneColor, 0, words * 4);
}

// Marks both parts of the border blocks as done before any section runs, which keeps them out of
// the run counts and out of the raw words. Both encoder and decoder call it first, or their runs
// would cover different blocks.
void QtexMarkTerrainBorders(QtexLevelCtx &ctx) {
    for (u32 y = 0; y < ctx.blocksY; ++y) {
        for (u32 x = 0; x < ctx.blocksX; ++x) {
            if (IsTerrainBorder(x) || IsTerrainBorder(y)) {
                BitSet(ctx.doneAlpha, y * ctx.blocksX + x);
                BitSet(ctx.doneColor, y * ctx.blocksX + x);
            }
        }
    }
}

bool QtexIsTerrainLevel(u32 format, const ImgDims &levelDims) {
    return levelDims.x == QTEX_TERRAIN_DIM && levelDims.y == QTEX_TERRAIN_DIM &&
           (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3);
}

// Left-right mirror of one 16-bit row of 4-bit alphas and of four 2-bit
// indices in each byte.
inline u32 MirrorAlphaRowsX(u32 word) {
    u32 out = 0;
    for (u32 row = 0; row < 2; ++row) {
        u32 r = (word >> (16 * row)) & 0xFFFF;
        u32 m = (r & 0xF) << 12 | (r & 0xF0) << 4 | (r & 0xF00) >> 4 | (r & 0xF000) >> 12;
        out |= m << (16 * row);
    }
    return out;
}

// Each byte is one row of four 2-bit indices: 0xE4, indices 3 2 1 0 from the top bits down,
// becomes 0x1B.
inline u32 MirrorIndicesX(u32 word) {
    u32 out = 0;
    for (u32 b = 0; b < 4; ++b) {
        u32 r = (word >> (8 * b)) & 0xFF;
        u32 m = (r & 3) << 6 | (r & 0xC) << 2 | (r & 0x30) >> 2 | (r & 0xC0) >> 6;
        out |= m << (8 * b);
    }
    return out;
}

// Rebuilds the border blocks of a terrain tile (DXT2/DXT3, 16-byte blocks)
// from their mirrored inner neighbours.
void QtexRebuildTerrainBorders(QtexLevelCtx &ctx) {
    for (u32 y = 0; y < ctx.blocksY; ++y) {
        for (u32 x = 0; x < ctx.blocksX; ++x) {
            bool borderX = IsTerrainBorder(x);
            bool borderY = IsTerrainBorder(y);
            if (!borderX && !borderY)
                continue;
            // Flipping the low two bits mirrors the position within a group of four blocks: 0
            // takes 3, and 1 takes 2. An axis that is not on a border keeps its coordinate, while
            // a corner is mirrored on both.
            u32 xSource = borderX ? x ^ 3 : x;
            u32 ySource = borderY ? y ^ 3 : y;
            ASSERT(!(1 << (xSource & 31) & TERRAIN_BORDERS));
            ASSERT(!(1 << (ySource & 31) & TERRAIN_BORDERS));
            u32 source = ySource * ctx.blocksX + xSource;
            u32 alpha0 = ctx.GetWord(source, 0);
            u32 alpha1 = ctx.GetWord(source, 1);
            u32 colors = ctx.GetWord(source, 2);
            u32 indices = ctx.GetWord(source, 3);
            if (borderX) {
                alpha0 = MirrorAlphaRowsX(alpha0);
                alpha1 = MirrorAlphaRowsX(alpha1);
                indices = MirrorIndicesX(indices);
            }
            // Turns the block upside down. The alpha words hold rows 0-1 and 2-3, so they change
            // places and each swaps its halves. The indices have one byte per row, so a byte swap
            // reverses the rows. The two endpoint colours do not depend on position and are copied
            // unchanged.
            if (borderY) {
                u32 a0 = alpha0;
                alpha0 = alpha1 >> 16 | alpha1 << 16;
                alpha1 = a0 >> 16 | a0 << 16;
                indices = __builtin_bswap32(indices);
            }
            u32 dest = y * ctx.blocksX + x;
            ctx.SetWord(dest, 0, alpha0);
            ctx.SetWord(dest, 1, alpha1);
            ctx.SetWord(dest, 2, colors);
            ctx.SetWord(dest, 3, indices);
        }
    }
}

// Applies `apply(block, mode)` to the eligible blocks of a section's runs.
template <class Apply>
void QtexDecodeRuns(CQtexBitReader &reader, QtexLevelCtx &ctx, const u32 *done, bool threeModes, Apply apply) {
    // Runs count only blocks whose bit in `done` is clear, so a run can pass over marked blocks.
    // The callback may mark the block it is given, because the search continues behind it. A last
    // run that claims more blocks than remain is cut off at the level's end.
    u32 pos = ctx.NextEligible(done, 0);
    while (pos < ctx.count) {
        u32 length = QtexReadRunLength(reader);
        u32 mode = QtexReadMode(reader, threeModes);
        for (u32 n = 0; n < length && pos < ctx.count; ++n) {
            apply(pos, mode);
            pos = ctx.NextEligible(done, pos + 1);
        }
    }
}

// Raw words of a record; reads past its last whole word give 0.
struct QtexRawReader {
    const u8 *cur;
    u32 left;
    u32 Next() {
        if (!left)
            return 0;
        u32 word = LoadLe32(cur);
        cur += 4;
        --left;
        return word;
    }
};

// Rebuilds one level in three steps: bit-coded sections fill predictable parts and mark them, raw
// words fill the parts left unmarked, and terrain borders are mirrored last. QtexBeginLevel must
// have prepared `ctx`, and `recordBytes` must be at least the record header's size. A trailing
// partial word is ignored.
void QtexDecodeLevel(QtexLevelCtx &ctx, u32 format, const ImgDims &levelDims, const u8 *record, u32 recordBytes) {
    const QtexParts &parts = ctx.parts;
    u32 flags = LoadLe32(record + 4);
    const u8 *data = record + sizeof(QtexLevel);
    u32 dataWords = (recordBytes - (u32)sizeof(QtexLevel)) / 4;

    // The flag alone is not enough: the rebuild assumes four-word blocks and the 256 x 256 layout,
    // so both are checked first.
    bool terrain = (flags & QTEX_LEVEL_TERRAIN_BORDERS) && QtexIsTerrainLevel(format, levelDims);
    if (terrain)
        QtexMarkTerrainBorders(ctx);

    u32 rawStart = 0;
    if (flags) {
        CQtexBitReader reader(data, dataWords);
        // The sections share one bit stream and carry no lengths, so they must be read in exactly
        // the order in which QtexEncodeLevel writes them.
        if ((flags & QTEX_LEVEL_TRANSPARENT) && parts.transparent) {
            QtexDecodeRuns(reader, ctx, ctx.doneColor, false, [&](u32 block, u32 mode) {
                if (mode) {
                    // The first endpoint is 0xFFFE and the second 0xFFFF. A first endpoint not
                    // above the second selects the DXT1 mode in which index 3 is transparent, and
                    // all sixteen indices are 3.
                    ctx.SetWord(block, parts.colorWord, 0xFFFFFFFE);
                    ctx.SetWord(block, parts.colorWord + 1, 0xFFFFFFFF);
                    BitSet(ctx.doneAlpha, block);
                    BitSet(ctx.doneColor, block);
                }
            });
        }
        if ((flags & QTEX_LEVEL_EXPLICIT_ALPHA) && parts.explicitAlpha) {
            u32 alpha = reader.Read(4);
            QtexDecodeRuns(reader, ctx, ctx.doneAlpha, true, [&](u32 block, u32 mode) {
                if (mode) {
                    // Multiplying by 0x11111111 repeats the nibble in all eight positions of the
                    // word, so alpha 0xA gives 0xAAAAAAAA.
                    u32 word = mode == 1 ? 0 : alpha * 0x11111111u;
                    ctx.SetWord(block, 0, word);
                    ctx.SetWord(block, 1, word);
                    BitSet(ctx.doneAlpha, block);
                }
            });
        }
        if ((flags & QTEX_LEVEL_INTERP_ALPHA) && parts.interpAlpha) {
            u32 alpha = reader.Read(8);
            QtexDecodeRuns(reader, ctx, ctx.doneAlpha, true, [&](u32 block, u32 mode) {
                if (mode) {
                    // Both endpoints get the same alpha and all codes are 0, which selects the
                    // first endpoint. Alpha 0x80 gives the word 0x00008080 followed by 0.
                    ctx.SetWord(block, 0, mode == 1 ? 0 : alpha | alpha << 8);
                    ctx.SetWord(block, 1, 0);
                    BitSet(ctx.doneAlpha, block);
                }
            });
        }
        if ((flags & QTEX_LEVEL_SOLID_COLOR) && parts.color) {
            u32 rgb = reader.Read(24);
            // The block is built once per level, as all blocks predicted by this section show the
            // same colour. Only its 24-bit value is in the stream.
            ImgDxtColorBlock solid;
            ImgDxtSolidColorBlock(&solid, rgb, parts.dxt1);
            u32 word0 = (u32)solid.color0 | (u32)solid.color1 << 16;
            QtexDecodeRuns(reader, ctx, ctx.doneColor, false, [&](u32 block, u32 mode) {
                if (mode) {
                    ctx.SetWord(block, parts.colorWord, word0);
                    ctx.SetWord(block, parts.colorWord + 1, solid.indices);
                    BitSet(ctx.doneColor, block);
                }
            });
        }
        // The raw words start at the next word boundary after the sections. If no section was
        // read, this is 0.
        rawStart = reader.WordsUsed();
    }

    QtexRawReader raw{data + (size_t)rawStart * 4, rawStart < dataWords ? dataWords - rawStart : 0};
    if (parts.alpha) {
        for (u32 block = 0; block < ctx.count; ++block) {
            if (!BitTest(ctx.doneAlpha, block)) {
                ctx.SetWord(block, 0, raw.Next());
                ctx.SetWord(block, 1, raw.Next());
            }
        }
    }
    if (parts.color) {
        // Alpha parts are stored block by block, but colour parts are split: first the endpoint
        // words of all unmarked blocks, then their index words. Three blocks give c0 c1 c2 i0 i1
        // i2.
        for (u32 word = 0; word < 2; ++word) {
            for (u32 block = 0; block < ctx.count; ++block) {
                if (!BitTest(ctx.doneColor, block))
                    ctx.SetWord(block, parts.colorWord + word, raw.Next());
            }
        }
    }

    if (terrain)
        QtexRebuildTerrainBorders(ctx);
}

// ---------------------------------------------------------------------------
// Encoder

// Walks the runs of the current section's modes over the eligible blocks.
template <class Emit>
void QtexForEachRun(const QtexLevelCtx &ctx, const u32 *done, Emit emit) {
    // Groups unmarked blocks of equal mode, stepping over marked ones as the decoder does. Twenty
    // equal blocks become runs of 18 and 2. `emit` must not change `done`, because the next start
    // has already been looked up.
    u32 pos = ctx.NextEligible(done, 0);
    while (pos < ctx.count) {
        u32 mode = ctx.modes[pos];
        u32 length = 1;
        u32 next = ctx.NextEligible(done, pos + 1);
        while (next < ctx.count && ctx.modes[next] == mode && length < QTEX_RUN_MAX) {
            ++length;
            next = ctx.NextEligible(done, next + 1);
        }
        emit(length, mode);
        pos = next;
    }
}

// Writes the section (value field, then runs) when its cost in bits is below
// 64 bits per predicted block, and marks the predicted blocks done in `mark`
// (both parts when `markBoth`). Returns whether the section was written.
bool QtexTrySection(QtexLevelCtx &ctx, CQtexBitWriter &writer, u32 *done, bool threeModes, u32 value,
                    u32 valueBits, bool markBoth) {
    // The section is measured first, since the writer cannot take bits back. A predicted block
    // saves its two raw words, 64 bits. One run of 18 solid blocks costs 24 + 2 + 1 = 27 bits
    // against 1152 saved. With nothing predicted the test fails, so no empty section is written.
    u64 cost = valueBits;
    u64 predicted = 0;
    QtexForEachRun(ctx, done, [&](u32 length, u32 mode) {
        cost += QtexRunCodeBits(length) + QtexModeBits(mode, threeModes);
        if (mode)
            predicted += length;
    });
    if (!(cost < 64 * predicted))
        return false;
    writer.Write(value, valueBits);
    QtexForEachRun(ctx, done, [&](u32 length, u32 mode) {
        QtexWriteRunCode(writer, length);
        QtexWriteMode(writer, mode, threeModes);
    });
    // Marks are set only after both walks, as the written runs must be based on the same marks
    // that the decoder has when it starts the section.
    for (u32 block = ctx.NextEligible(done, 0); block < ctx.count; block = ctx.NextEligible(done, block + 1)) {
        if (ctx.modes[block]) {
            BitSet(done, block);
            if (markBoth) {
                BitSet(ctx.doneAlpha, block);
                BitSet(ctx.doneColor, block);
            }
        }
    }
    return true;
}

bool QtexEncodeTransparent(QtexLevelCtx &ctx, CQtexBitWriter &writer) {
    u32 *done = ctx.doneColor;
    for (u32 block = ctx.NextEligible(done, 0); block < ctx.count; block = ctx.NextEligible(done, block + 1)) {
        u32 colors = ctx.GetWord(block, ctx.parts.colorWord);
        u32 indices = ctx.GetWord(block, ctx.parts.colorWord + 1);
        // Index 3 in every texel is transparent only if the first endpoint is not above the
        // second. The endpoints' exact values are not kept; the decoder puts its own fixed pair
        // there.
        ctx.modes[block] = indices == 0xFFFFFFFF && (colors >> 16) >= (colors & 0xFFFF);
    }
    return QtexTrySection(ctx, writer, done, false, 0, 0, true);
}

// Modes of the constant-alpha sections: 1 for a uniform alpha of 0, 2 for a
// uniform alpha equal to the section's value, else 0.
inline u8 QtexAlphaMode(bool uniform, u32 alpha, u32 value) {
    if (!uniform)
        return 0;
    return alpha == 0 ? 1 : alpha == value ? 2 : 0;
}

// Counts the uniform non-zero alphas to choose the one value the section can carry, then gives
// each block its mode. On a tie the value that reached the highest count first wins.
bool QtexEncodeExplicitAlpha(QtexLevelCtx &ctx, CQtexBitWriter &writer) {
    u32 *done = ctx.doneAlpha;
    u32 counts[16] = {};
    u32 bestAlpha = 0;
    u32 bestCount = 0;
    // Writes the low nibble to `alpha` even when the block is not uniform, so the result must be
    // checked before the value is used.
    auto uniformAlpha = [&](u32 block, u32 *alpha) {
        u32 w0 = ctx.GetWord(block, 0);
        *alpha = w0 & 0xF;
        return w0 == *alpha * 0x11111111u && ctx.GetWord(block, 1) == w0;
    };
    for (u32 block = ctx.NextEligible(done, 0); block < ctx.count; block = ctx.NextEligible(done, block + 1)) {
        u32 alpha;
        if (uniformAlpha(block, &alpha) && alpha && ++counts[alpha] > bestCount) {
            bestCount = counts[alpha];
            bestAlpha = alpha;
        }
    }
    ASSERT(bestAlpha <= 0x0f);
    for (u32 block = ctx.NextEligible(done, 0); block < ctx.count; block = ctx.NextEligible(done, block + 1)) {
        u32 alpha;
        bool uniform = uniformAlpha(block, &alpha);
        ctx.modes[block] = QtexAlphaMode(uniform, alpha, bestAlpha);
    }
    return QtexTrySection(ctx, writer, done, true, bestAlpha, 4, false);
}

// Whether all sixteen 3-bit codes of an interpolated alpha part are equal,
// and the alpha they all select.
bool QtexUniformInterpAlpha(const QtexLevelCtx &ctx, u32 block, u32 *alpha) {
    u32 w0 = ctx.GetWord(block, 0);
    // Joins the 48 code bits: 16 from the upper half of word 0 and 32 from word 1. The multiplier
    // has a bit at every third position, so code 5 must give 0xB6DB6DB6DB6D to count as uniform.
    u64 codes = (u64)(w0 >> 16) | (u64)ctx.GetWord(block, 1) << 16;
    u32 code = (u32)(codes & 7);
    if (codes != code * 0x249249249249ull)
        return false;
    // The code is resolved through the block's own endpoints, so blocks with different endpoints
    // but the same visible alpha are counted together. They are decoded to one common bit pattern.
    u8 palette[8];
    ImgDxtBuildAlphaPalette(palette, w0 & 0xFF, (w0 >> 8) & 0xFF);
    *alpha = palette[code];
    return true;
}

// Same two passes as for explicit alpha, but over 8-bit values taken from the palette. `alpha` is
// set only for uniform blocks, which is why the first pass tests the result before it uses the
// value as an index.
bool QtexEncodeInterpAlpha(QtexLevelCtx &ctx, CQtexBitWriter &writer) {
    u32 *done = ctx.doneAlpha;
    u32 counts[256] = {};
    u32 bestAlpha = 0;
    u32 bestCount = 0;
    for (u32 block = ctx.NextEligible(done, 0); block < ctx.count; block = ctx.NextEligible(done, block + 1)) {
        u32 alpha;
        if (QtexUniformInterpAlpha(ctx, block, &alpha) && alpha && ++counts[alpha] > bestCount) {
            bestCount = counts[alpha];
            bestAlpha = alpha;
        }
    }
    for (u32 block = ctx.NextEligible(done, 0); block < ctx.count; block = ctx.NextEligible(done, block + 1)) {
        u32 alpha = 0;
        bool uniform = QtexUniformInterpAlpha(ctx, block, &alpha);
        ctx.modes[block] = QtexAlphaMode(uniform, alpha, bestAlpha);
    }
    return QtexTrySection(ctx, writer, done, true, bestAlpha, 8, false);
}

// The opaque colour (0xRRGGBB) that every texel of a colour part shows, when
// its four index words select one palette entry.
bool QtexUniformColor(const QtexLevelCtx &ctx, u32 block, u32 *rgb) {
    u32 indices = ctx.GetWord(block, ctx.parts.colorWord + 1);
    // These are the four words in which all sixteen 2-bit indices are equal, so the low two bits
    // name the palette entry for the whole block.
    if (indices != 0 && indices != 0x55555555 && indices != 0xAAAAAAAA && indices != 0xFFFFFFFF)
        return false;
    u32 colors = ctx.GetWord(block, ctx.parts.colorWord);
    ImgDxtColorBlock colorBlock = {(u16)colors, (u16)(colors >> 16), indices};
    u32 index = indices & 3;
    if (colorBlock.color0 <= colorBlock.color1 && index == 3)
        return false; // transparent
    u32 palette[4];
    ImgDxtBuildColorPalette(palette, colorBlock, false);
    *rgb = palette[index] & 0xFFFFFF;
    return true;
}

// The colour a solid-colour block built for `rgb` shows, repeated until it
// no longer changes: what the decoder reproduces from the written value.
u32 QtexSolidColorFixedPoint(u32 rgb, bool threeColorAllowed) {
    for (;;) {
        ImgDxtColorBlock solid;
        ImgDxtSolidColorBlock(&solid, rgb, threeColorAllowed);
        u32 palette[4];
        ImgDxtBuildColorPalette(palette, solid, false);
        u32 next = palette[solid.indices & 3] & 0xFFFFFF;
        if (next == rgb)
            return rgb;
        rgb = next;
    }
}

// Sorts 24-bit values (three byte-wide counting passes).
void QtexSortColors(u32 *values, u32 *tmp, u32 count) {
    for (u32 shift = 0; shift < 24; shift += 8) {
        // Counts are stored one slot up, so that the running sum leaves the start of bucket b in
        // offsets[b]. Bytes 0, 0, 1 give starts 0 and 2.
        u32 offsets[257] = {};
        for (u32 i = 0; i < count; ++i)
            ++offsets[((values[i] >> shift) & 0xFF) + 1];
        for (u32 b = 0; b < 256; ++b)
            offsets[b + 1] += offsets[b];
        for (u32 i = 0; i < count; ++i)
            tmp[offsets[(values[i] >> shift) & 0xFF]++] = values[i];
        memcpy(values, tmp, (size_t)count * 4);
    }
}

// Finds the most common solid colour by sorting the candidates and measuring groups of equal
// values, as 24-bit colours are too many for a count table. Each block adds at most one candidate,
// so ctx.colors cannot overflow.
bool QtexEncodeSolidColor(QtexLevelCtx &ctx, CQtexBitWriter &writer) {
    u32 *done = ctx.doneColor;
    u32 candidates = 0;
    for (u32 block = ctx.NextEligible(done, 0); block < ctx.count; block = ctx.NextEligible(done, block + 1)) {
        u32 rgb;
        if (QtexUniformColor(ctx, block, &rgb))
            ctx.colors[candidates++] = rgb;
    }
    if (!candidates)
        return false;
    QtexSortColors(ctx.colors, ctx.colorTmp, candidates);
    // Most frequent; on a tie the smallest value, which comes first.
    u32 best = ctx.colors[0];
    u32 bestCount = 0;
    for (u32 i = 0; i < candidates;) {
        u32 j = i + 1;
        while (j < candidates && ctx.colors[j] == ctx.colors[i])
            ++j;
        if (j - i > bestCount) {
            bestCount = j - i;
            best = ctx.colors[i];
        }
        i = j;
    }
    for (u32 block = ctx.NextEligible(done, 0); block < ctx.count; block = ctx.NextEligible(done, block + 1)) {
        u32 rgb;
        ctx.modes[block] = QtexUniformColor(ctx, block, &rgb) && rgb == best;
    }
    // Blocks are matched against `best`, the colour they show, while the value field carries the
    // result of the round trip.
    u32 written = QtexSolidColorFixedPoint(best, ctx.parts.dxt1);
    return QtexTrySection(ctx, writer, done, false, written, 24, false);
}

// Encodes one level record at `record`; returns its size in bytes.
u32 QtexEncodeLevel(QtexLevelCtx &ctx, u32 format, const ImgDims &dims, u32 level, bool terrain, u8 *record,
                    const u8 *end) {
    const QtexParts &parts = ctx.parts;
    u32 flags = 0;
    if (terrain) {
        flags |= QTEX_LEVEL_TERRAIN_BORDERS;
        QtexMarkTerrainBorders(ctx);
    }
    // Output starts behind the record header, which can be filled in only when the size and the
    // flags are known.
    CQtexBitWriter writer(record + sizeof(QtexLevel), end);
    // Each section sees the marks of the ones before it, so a block predicted as transparent is no
    // longer offered to the solid colour section. The order is part of the format and must match
    // QtexDecodeLevel.
    if (parts.transparent && QtexEncodeTransparent(ctx, writer))
        flags |= QTEX_LEVEL_TRANSPARENT;
    if (parts.explicitAlpha && QtexEncodeExplicitAlpha(ctx, writer))
        flags |= QTEX_LEVEL_EXPLICIT_ALPHA;
    if (parts.interpAlpha && QtexEncodeInterpAlpha(ctx, writer))
        flags |= QTEX_LEVEL_INTERP_ALPHA;
    if (parts.color && QtexEncodeSolidColor(ctx, writer))
        flags |= QTEX_LEVEL_SOLID_COLOR;
    u8 *out = writer.Finish();

    auto put = [&](u32 word) {
        ASSERT(out + 4 <= end);
        StoreLe32(out, word);
        out += 4;
    };
    // Everything still unmarked is stored raw, in the order in which the decoder's raw reader
    // expects it.
    if (parts.alpha) {
        for (u32 block = 0; block < ctx.count; ++block) {
            if (!BitTest(ctx.doneAlpha, block)) {
                put(ctx.GetWord(block, 0));
                put(ctx.GetWord(block, 1));
            }
        }
    }
    if (parts.color) {
        for (u32 word = 0; word < 2; ++word) {
            for (u32 block = 0; block < ctx.count; ++block) {
                if (!BitTest(ctx.doneColor, block))
                    put(ctx.GetWord(block, parts.colorWord + word));
            }
        }
    }

    QtexLevel levelHeader = {(u32)(out - record), flags};
    QtexLevel *levelInfo = &levelHeader;
    u32 bitCount = ImgFmtGetBitsPerPixel(format);
    // Holds because each section costs less than the raw words it replaces, even after rounding up
    // to a whole word: a record is at most its 8-byte header plus the raw level. ImgQtexEncode
    // sizes its buffer on this bound.
    if (!(levelInfo->bytes <= 2 * sizeof(dword) +
                                  ImgCalcLevelSize(bitCount, Coord2u(DXT_BLOCK_CX, DXT_BLOCK_CY), dims, level)))
        AssertFail("levelInfo->bytes <= 2 * sizeof(dword) + ImgCalcLevelSize(bitCount, Coord2u(DXT_BLOCK_CX, "
                   "DXT_BLOCK_CY), dims, level)",
                   __FILE__, __LINE__);
    StoreLe32(record, levelInfo->bytes);
    StoreLe32(record + 4, levelInfo->flags);
    return levelInfo->bytes;
}

void QtexRefuse(const char *reason, u32 width, u32 height) {
    LogMsg(1, "Texture file refused: %s (%ux%u)", reason, width, height);
}

} // namespace

// Accepts both magics and walks the whole chain of level records, so that the decoder can rely on
// their sizes. The outputs are optional and are written only on success.
u32 ImgQtexProbe(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels) {
    if (bytes < QTEX_MIN_FILE_BYTES)
        return 0;
    const u8 *p = (const u8 *)data;
    u32 magic = LoadLe32(p);
    if (magic != QTEX_MAGIC && magic != QTTX_MAGIC)
        return 0;
    u32 fileFormat = ImgDxtFormatFromFourCc(LoadLe32(p + 4));
    if (fileFormat == GR_FORMATS)
        return 0;
    ImgDims fileDims = {LoadLe16(p + 8), LoadLe16(p + 10)};

    // Kept in 64 bits so that adding a record size read from the file cannot wrap around before it
    // is compared with `bytes`.
    u64 offset = QTEX_HEADER_BYTES;
    u32 count = 0;
    // Stops at the end of the data or when both sides have shifted down to 0. A 256 x 256 texture
    // has at most 9 levels, and bytes after the last are not examined. The file stores no level
    // count, so it is found here.
    while (offset != bytes && ((fileDims.x >> count) | (fileDims.y >> count))) {
        if (!(offset + sizeof(QtexLevel) <= bytes))
            return 0;
        u32 levelBytes = LoadLe32(p + offset);
        u32 flags = LoadLe32(p + offset + 4);
        // A record must be longer than its own header, which also makes every step move forward,
        // and must end within the file. Unknown flag bits are refused, as their sections could not
        // be read.
        if (levelBytes <= sizeof(QtexLevel) || offset + levelBytes > bytes || flags >= QTEX_LEVEL_FLAGS_END)
            return 0;
        offset += levelBytes;
        ++count;
    }

    // Size limits: nothing is allocated for a file that declares no texels or
    // more than the cap.
    if (!fileDims.x || !fileDims.y) {
        QtexRefuse("empty dimension", fileDims.x, fileDims.y);
        return 0;
    }
    if (fileDims.x > IMG_FILE_MAX_DIM || fileDims.y > IMG_FILE_MAX_DIM ||
        !ImgMemCanAlloc(fileFormat, fileDims, 0, false)) {
        QtexRefuse("too large", fileDims.x, fileDims.y);
        return 0;
    }

    if (format)
        *format = fileFormat;
    if (dims)
        *dims = fileDims;
    if (levels)
        *levels = count;
    return 1;
}

// Expects the values that ImgQtexProbe returned for the same data, since record sizes are only
// asserted here. Each levelBits entry must have room for all blocks of its level, including
// partial ones. Compressed formats have no palette, so `palette` must be null.
u32 ImgQtexDecode(const void *data, u32 bytes, u32 format, const ImgDims &dims, u32 levels,
                  void *const *levelBits, u32 *palette) {
    ASSERT(!palette);
    ASSERT(ImgFmtClassify(format) & IMG_FMT_COMPRESSED);
    QtexParts parts;
    QtexGetParts(format, &parts);
    if (!levels)
        return 0;

    QtexLevelCtx ctx;
    QtexScratch scratch;
    // Level 0 has the most blocks, so one scratch allocation serves all levels.
    u32 maxBlocks = ((dims.x + 3) / 4) * ((dims.y + 3) / 4);
    scratch.Alloc(maxBlocks ? maxBlocks : 1, false);
    scratch.Attach(ctx, 0);

    const u8 *p = (const u8 *)data;
    u64 offset = QTEX_HEADER_BYTES;
    for (u32 level = 0; level < levels; ++level) {
        ASSERT(offset + sizeof(QtexLevel) < bytes);
        QtexLevel levelInfo = {LoadLe32(p + offset), LoadLe32(p + offset + 4)};
        ASSERT(levelInfo.bytes > sizeof(QtexLevel));
        ASSERT(offset + levelInfo.bytes <= bytes);
        ImgDims levelDims = {LevelExtent(dims.x, level), LevelExtent(dims.y, level)};
        QtexBeginLevel(ctx, parts, levelBits[level], levelDims);
        QtexDecodeLevel(ctx, format, levelDims, p + offset, levelInfo.bytes);
        offset += levelInfo.bytes;
    }
    return 0;
}

void **ImgQtexLoad(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels, u32 **palette) {
    return ImgFileLoad(ImgQtexProbe, ImgQtexDecode, data, bytes, format, dims, levels, palette);
}

// Writes the header and one record per level. The source levels are only read. Uncompressed
// formats, sides of 65536 or more, zero levels and outputs too large to allocate return 0, in each
// case before the buffer is touched.
u32 ImgQtexEncode(void *const *levelBits, u32 format, const ImgDims &dims, u32 levels, u32 magic,
                  CArray<u8> *buffer) {
    if (!(ImgFmtClassify(format) & IMG_FMT_COMPRESSED))
        return 0;
    // The header stores each side in 16 bits, so 65535 is the largest that fits.
    if (dims.x >= 65536 || dims.y >= 65536 || !levels)
        return 0;
    ASSERT(magic == QTEX_MAGIC || magic == QTTX_MAGIC);
    u32 fourCC = ImgDxtFourCcFromFormat(format);
    u32 bitCount = ImgFmtGetBitsPerPixel(format);

    // Worst case: every level raw.
    u64 total = QTEX_HEADER_BYTES;
    for (u32 level = 0; level < levels; ++level) {
        // Summed in 64 bits and checked after every level, so the later conversion to u32 loses
        // nothing.
        total += sizeof(QtexLevel) + ImgCalcLevelSize64(bitCount, Coord2u(DXT_BLOCK_CX, DXT_BLOCK_CY), dims, level);
        if (total >= MAX_ALLOC)
            return 0;
    }
    ArraySetCount(*buffer, (u32)total);
    u8 *out = buffer->m_data;
    const u8 *end = out + total;
    StoreLe32(out, magic);
    StoreLe32(out + 4, fourCC);
    out[8] = (u8)dims.x;
    out[9] = (u8)(dims.x >> 8);
    out[10] = (u8)dims.y;
    out[11] = (u8)(dims.y >> 8);
    u8 *cur = out + QTEX_HEADER_BYTES;

    QtexParts parts;
    QtexGetParts(format, &parts);
    QtexLevelCtx ctx;
    QtexScratch scratch;
    u32 maxBlocks = ((LevelExtent(dims.x, 0) + 3) / 4) * ((LevelExtent(dims.y, 0) + 3) / 4);
    scratch.Alloc(maxBlocks, true);
    scratch.Attach(ctx, maxBlocks);

    for (u32 level = 0; level < levels; ++level) {
        ImgDims levelDims = {LevelExtent(dims.x, level), LevelExtent(dims.y, level)};
        QtexBeginLevel(ctx, parts, levelBits[level], levelDims);
        // Only the top level of a QTTX file can leave out its border blocks; smaller levels and
        // other formats are stored in full.
        bool terrain = magic == QTTX_MAGIC && level == 0 && QtexIsTerrainLevel(format, levelDims);
        cur += QtexEncodeLevel(ctx, format, dims, level, terrain, cur, end);
    }
    // The buffer was sized for the worst case and is cut here to the bytes really written.
    ArrayTruncate(*buffer, (u32)(cur - out));
    return 1;
}

u32 ImgQtexWrite(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                 CArray<u8> *buffer) {
    return ImgQtexEncode(levelBits, format, dims, levels, QTEX_MAGIC, buffer);
}

// For a 256 x 256 DXT2 or DXT3 texture the border blocks of level 0 are not stored. Decoding fills
// them with mirrored neighbours, so border content that is not such a mirror image does not come
// back. Other textures differ from ImgQtexWrite only in the magic.
u32 ImgQttxWrite(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                 CArray<u8> *buffer) {
    return ImgQtexEncode(levelBits, format, dims, levels, QTTX_MAGIC, buffer);
}
