// The decoder's process-wide tables, built once from the standard's lists:
// the Huffman decoders, the power and gain tables, the transform windows and
// cosines, the scaled synthesis window and the stereo factors.
#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/mem.h"
#include "engine/sound/mp3/mp3int.h"
#include "engine/sound/mp3/mp3tables.h"

Mp3Tables s_mp3Tables;

namespace {

constexpr u32 MP3_TREE_NODES = 512;
constexpr double MP3_PI = 3.14159265358979323846;

// Adds one code to the tree, creating its inner nodes in order.
void Mp3TreeAdd(Mp3HuffNode *tree, u32 *nodes, u32 code, u32 length, i16 x, i16 y) {
    u32 node = 0;
    for (u32 bit = 0; bit < length; ++bit) {
        const u32 b = (code >> (length - 1 - bit)) & 1;
        if (!tree[node].next[b]) {
            ASSERT(*nodes < MP3_TREE_NODES);
            const u32 made = (*nodes)++;
            tree[made] = {{0, 0}, -1, -1};
            tree[node].next[b] = (i16)made;
        }
        node = (u32)tree[node].next[b];
    }
    tree[node].x = x;
    tree[node].y = y;
}

// Follows up to `bits` bits of `code` (most significant first) from `node`
// until a leaf; *length receives the bits taken.
u32 Mp3TreeWalk(const Mp3HuffNode *tree, u32 node, u32 code, u32 bits, u32 *length) {
    *length = 0;
    while (*length < bits && tree[node].x < 0) {
        node = (u32)tree[node].next[(code >> (bits - 1 - *length)) & 1];
        ++*length;
    }
    return node;
}

// Depth of the deepest leaf below `node`.
u32 Mp3TreeDepth(const Mp3HuffNode *tree, u32 node) {
    if (tree[node].x >= 0)
        return 0;
    const u32 a = Mp3TreeDepth(tree, (u32)tree[node].next[0]);
    const u32 b = Mp3TreeDepth(tree, (u32)tree[node].next[1]);
    return 1 + (a > b ? a : b);
}

// Builds the tree of a code list and its first-level lookup. `values` gives
// each code's value as x | y << 4 (x-major lists) or the quadruple's bits.
void Mp3BuildDecoder(Mp3HuffDecoder *dec, u32 count, const u16 *codes, const u8 *lengths, bool quad, u32 size) {
    dec->tree = (Mp3HuffNode *)MEM_ALLOC(MP3_TREE_NODES * sizeof(Mp3HuffNode), MEM_FLAG_ZERO);
    dec->tree[0] = {{0, 0}, -1, -1};
    dec->nodes = 1;
    for (u32 i = 0; i < count; ++i) {
        const i16 x = quad ? (i16)i : (i16)(i / size);
        const i16 y = quad ? 0 : (i16)(i % size);
        ASSERT(lengths[i] && lengths[i] <= MP3_HUFF_MAX_LENGTH);
        Mp3TreeAdd(dec->tree, &dec->nodes, codes[i], lengths[i], x, y);
    }
    // Every inner node has both branches: the lists are complete codes.
    for (u32 node = 0; node < dec->nodes; ++node)
        if (dec->tree[node].x < 0)
            ASSERT(dec->tree[node].next[0] && dec->tree[node].next[1]);
    u32 secondCount = 0;
    for (u32 index = 0; index < 256; ++index) {
        u32 length = 0;
        const u32 node = Mp3TreeWalk(dec->tree, 0, index, 8, &length);
        Mp3HuffEntry &entry = dec->lookup[index];
        entry = {};
        entry.node = (u16)node;
        if (dec->tree[node].x >= 0) {
            entry.value = (u16)(dec->tree[node].x | dec->tree[node].y << 4);
            entry.length = (u8)length;
        } else {
            entry.length = 9;
            entry.subBits = (u8)Mp3TreeDepth(dec->tree, node);
            entry.sub = (u16)secondCount;
            secondCount += 1u << entry.subBits;
        }
    }
    dec->second = (Mp3HuffEntry *)MEM_ALLOC((secondCount ? secondCount : 1) * sizeof(Mp3HuffEntry), MEM_FLAG_ZERO);
    for (u32 index = 0; index < 256; ++index) {
        const Mp3HuffEntry &entry = dec->lookup[index];
        for (u32 k = 0; entry.subBits && k < (1u << entry.subBits); ++k) {
            u32 length = 0;
            const u32 leaf = Mp3TreeWalk(dec->tree, entry.node, k, entry.subBits, &length);
            Mp3HuffEntry &second = dec->second[entry.sub + k];
            second.value = (u16)(dec->tree[leaf].x | dec->tree[leaf].y << 4);
            second.length = (u8)(8 + length);
        }
    }
}

} // namespace

void Mp3BuildTables() {
    Mp3Tables &t = s_mp3Tables;
    MemZero(&t, sizeof(t));

    // Huffman decoders: tables sharing a list share nothing else but it.
    for (u32 table = 1; table < MP3_HUFF_TABLES; ++table) {
        const Mp3HuffList &list = Mp3GetHuffList(table);
        Mp3BuildDecoder(&t.huff[table], list.size * list.size, list.codes, list.lengths, false, list.size);
        t.huff[table].linbits = Mp3GetLinbits(table);
    }
    for (u32 table = 0; table < 2; ++table)
        Mp3BuildDecoder(&t.quad[table], 16, Mp3GetQuadCodes(table), Mp3GetQuadLengths(table), true, 0);

    // n^(4/3) with the exponent rounded to f32, as the tables were always made.
    t.pow43 = (float *)MEM_ALLOC(MP3_POW43_COUNT * sizeof(float), 0);
    const double exponent = (double)(float)(4.0 / 3.0);
    for (u32 n = 0; n < MP3_POW43_COUNT; ++n)
        t.pow43[n] = (float)std::pow((double)n, exponent);
    for (i32 q = MP3_GAIN_MIN; q <= MP3_GAIN_MAX; ++q)
        t.gain[q - MP3_GAIN_MIN] = (float)std::exp2((double)q / 4.0);

    // Windows of the 36-point transform by block type.
    for (u32 i = 0; i < 36; ++i) {
        const float w0 = (float)std::sin((i + 0.5) * MP3_PI / 36.0);
        t.window36[0][i] = w0;
        t.window36[2][i] = w0;
        float w1 = 0.0f;
        if (i < 18)
            w1 = w0;
        else if (i < 24)
            w1 = 1.0f;
        else if (i < 30)
            w1 = (float)std::sin((i - 18 + 0.5) * MP3_PI / 12.0);
        t.window36[1][i] = w1;
        float w3 = 0.0f;
        if (i >= 6 && i < 12)
            w3 = (float)std::sin((i - 6 + 0.5) * MP3_PI / 12.0);
        else if (i >= 12 && i < 18)
            w3 = 1.0f;
        else if (i >= 18)
            w3 = w0;
        t.window36[3][i] = w3;
    }
    for (u32 i = 0; i < 12; ++i)
        t.window12[i] = (float)std::sin((i + 0.5) * MP3_PI / 12.0);

    // The inverse MDCTs are computed as a DCT-IV of half their length.
    for (u32 k = 0; k < 18; ++k)
        for (u32 n = 0; n < 18; ++n)
            t.dct18[k][n] = (float)std::cos(MP3_PI / 72.0 * (2 * n + 1) * (2 * k + 1));
    for (u32 k = 0; k < 6; ++k)
        for (u32 n = 0; n < 6; ++n)
            t.dct6[k][n] = (float)std::cos(MP3_PI / 24.0 * (2 * n + 1) * (2 * k + 1));

    // The 32-point DCT-II halves its length five times; each stage scales
    // the differences by 1 / (2 cos(pi (2k + 1) / 2N)).
    u32 at = 0;
    for (u32 n = 32; n > 1; n /= 2)
        for (u32 k = 0; k < n / 2; ++k)
            t.dctScale[at++] = (float)(0.5 / std::cos(MP3_PI * (2 * k + 1) / (2.0 * n)));

    // The window is D x 16383.5 for a matrixing that yields twice the
    // standard's V; the matrixing here yields V itself, so the window carries
    // the factor 2, and a full-scale sine reaches +-32767.
    for (u32 i = 0; i < 512; ++i)
        t.synthWindow[i] = (float)(Mp3SynthWindow(i) * 16383.5 * 2.0);

    for (u32 i = 0; i < 8; ++i) {
        const double root = std::sqrt(1.0 + MP3_ALIAS_C[i] * MP3_ALIAS_C[i]);
        t.aliasCs[i] = (float)(1.0 / root);
        t.aliasCa[i] = (float)(MP3_ALIAS_C[i] / root);
    }

    // MPEG-1 intensity: ratio tan(p pi / 12) split as ratio / (1 + ratio) and
    // 1 / (1 + ratio), written with sine and cosine so that position 6 gives
    // exactly 1 and 0.
    for (u32 p = 0; p < 7; ++p) {
        const double s = std::sin(p * MP3_PI / 12.0);
        const double c = p == 6 ? 0.0 : std::cos(p * MP3_PI / 12.0);
        t.intensity1[p][0] = (float)(s / (s + c));
        t.intensity1[p][1] = (float)(c / (s + c));
    }
    // MPEG-2 intensity: base 0.70710677 for an odd scale, 0.8408964 for an
    // even one; an odd position scales the left channel, an even one the right.
    for (u32 parity = 0; parity < 2; ++parity) {
        const double base = parity ? 0.70710677 : 0.8408964;
        for (u32 p = 0; p < 32; ++p) {
            float left = 1.0f;
            float right = 1.0f;
            if (p & 1)
                left = (float)std::pow(base, (p + 1) / 2);
            else if (p)
                right = (float)std::pow(base, p / 2);
            t.intensity2[parity][p][0] = left;
            t.intensity2[parity][p][1] = right;
        }
    }
}

void Mp3FreeTableMemory() {
    Mp3Tables &t = s_mp3Tables;
    for (u32 table = 0; table < MP3_HUFF_TABLES; ++table) {
        MEM_FREE(t.huff[table].tree);
        MEM_FREE(t.huff[table].second);
        t.huff[table].tree = nullptr;
        t.huff[table].second = nullptr;
    }
    for (u32 table = 0; table < 2; ++table) {
        MEM_FREE(t.quad[table].tree);
        MEM_FREE(t.quad[table].second);
        t.quad[table].tree = nullptr;
        t.quad[table].second = nullptr;
    }
    MEM_FREE(t.pow43);
    t.pow43 = nullptr;
}
