// The map writer's terrain chunk: the height encoder, the tile lists, the
// two-bit grid, the shadow records and the bloated form with the intensities
// the client computes. The writer has its own encoders; only the intensity
// shares the client's fast reciprocal square root, as its bytes depend on it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <queue>

#include "base/rtl/mathutil.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Vertices along one chunk side. A chunk therefore holds 1024 vertices, or 64 blocks of 4 x 4, and
// the 64s below depend on it.
constexpr uint32_t CHUNK = 32;
constexpr uint32_t MAGIC = 0x87821134;
// Symbols are written in 10 bits. 0 to 1022 stand for a coefficient plus 512, and the last one,
// ESCAPE, announces a coefficient written out in full.
constexpr uint32_t SYMBOLS = 1024;
constexpr uint32_t ESCAPE = 1023;
constexpr uint32_t MAX_LENGTH = 18;
// 272 rows of 34 bytes, one bit a texel: 9248 bytes.
constexpr uint32_t SHADOW_BYTES = 272 * 34;

// Ends the process, so callers rely on the checked condition after the call and return no error.
[[noreturn]] void Fail(const char *what) {
    fprintf(stderr, "mapwrite terrain: %s\n", what);
    abort();
}

void Put8(Bytes *out, uint8_t v) {
    out->push_back(v);
}
void Put16(Bytes *out, uint16_t v) {
    Put8(out, (uint8_t)v);
    Put8(out, (uint8_t)(v >> 8));
}
// Written byte by byte, low byte first, so the result does not depend on the host's byte order.
void Put32(Bytes *out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        Put8(out, (uint8_t)(v >> (8 * i)));
}
void PutF32(Bytes *out, float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    Put32(out, bits);
}
void PutBytes(Bytes *out, const Bytes &bytes) {
    out->insert(out->end(), bytes.begin(), bytes.end());
}
// A bloated sub-chunk: tag, u32 size, body.
void PutTagged(Bytes *out, uint8_t tag, const Bytes &body) {
    Put8(out, tag);
    Put32(out, (uint32_t)body.size());
    PutBytes(out, body);
}

// MSB-first bits.
struct Bits {
    Bytes bytes;
    uint32_t count = 0;
    void Write(uint32_t n, uint32_t value) {
        while (n) {
            if (!(count & 7))
                bytes.push_back(0);
            const uint32_t room = 8 - (count & 7), take = n < room ? n : room;
            // Takes the highest bits still unwritten. With 6 bits used in the last byte, a 10-bit
            // value puts its top 2 bits there and the other 8 in a fresh byte.
            const uint32_t bits = (value >> (n - take)) & ((1u << take) - 1);
            bytes.back() |= (uint8_t)(bits << (room - take));
            count += take;
            n -= take;
        }
    }
    // Only count moves, for instance from 13 to 16. The skipped bits are already zero because
    // bytes are opened as zero, and the next write opens a new byte.
    void Align() { count = (count + 7) & ~7u; }
};

// Bits needed to hold v: 5 gives 3 and 0 gives 0, so callers that need a usable field width raise
// the result to at least 1.
uint32_t BitLength(uint32_t v) {
    uint32_t n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

uint32_t DimsX(const MapwTerrain &t) {
    return CHUNK * t.chunksX;
}
uint32_t DimsY(const MapwTerrain &t) {
    return CHUNK * t.chunksY;
}
uint32_t ChunkCount(const MapwTerrain &t) {
    return t.chunksX * t.chunksY;
}

// The coefficients of block `block` (chunk-major), flat 0 when none are
// given.
const int32_t *Block(const MapwTerrain &t, uint32_t block) {
    static const int32_t zero[16] = {};
    if (t.coefficients.empty())
        return zero;
    if (t.coefficients.size() != (size_t)ChunkCount(t) * 64 * 16)
        Fail("the coefficients do not cover the chunks");
    return t.coefficients.data() + 16 * block;
}

// The decoder's transform: down each column, then along each row.
void Transform(const int32_t c[16], int32_t h[16]) {
    auto step = [](const int32_t *in, int32_t *out, uint32_t stride) {
        const int32_t a = in[0], b = in[stride], d = in[2 * stride], e = in[3 * stride];
        out[0] = a - b - d;
        out[stride] = a - b + d;
        out[2 * stride] = a + b - e;
        out[3 * stride] = a + b + e;
    };
    int32_t t[16];
    for (uint32_t j = 0; j < 4; ++j)
        step(c + j, t + j, 4);
    for (uint32_t i = 0; i < 4; ++i)
        step(t + 4 * i, h + 4 * i, 1);
}

// The exact inverse of the transform, in reals.
void Inverse(const double y[16], double c[16]) {
    auto step = [](const double *in, double *out, uint32_t stride) {
        const double y0 = in[0], y1 = in[stride], y2 = in[2 * stride], y3 = in[3 * stride];
        out[0] = (y0 + y1 + y2 + y3) / 4;
        out[stride] = (y2 + y3 - y0 - y1) / 4;
        out[2 * stride] = (y1 - y0) / 2;
        out[3 * stride] = (y3 - y2) / 2;
    };
    double t[16];
    for (uint32_t i = 0; i < 4; ++i)
        step(y + 4 * i, t + 4 * i, 1);
    for (uint32_t j = 0; j < 4; ++j)
        step(t + j, c + j, 4);
}

// Vertex (x, y) of a row-major grid to its chunk-major index.
uint32_t ChunkMajor(const MapwTerrain &t, uint32_t x, uint32_t y) {
    const uint32_t chunk = (y / CHUNK) * t.chunksX + x / CHUNK;
    return chunk * CHUNK * CHUNK + (y % CHUNK) * CHUNK + x % CHUNK;
}

template <class T>
std::vector<T> ToChunkMajor(const MapwTerrain &t, const std::vector<T> &rowMajor) {
    std::vector<T> out(rowMajor.size());
    for (uint32_t y = 0; y < DimsY(t); ++y)
        for (uint32_t x = 0; x < DimsX(t); ++x)
            out[ChunkMajor(t, x, y)] = rowMajor[(size_t)y * DimsX(t) + x];
    return out;
}

Bytes TileIds(const MapwTerrain &t) {
    const size_t n = (size_t)DimsX(t) * DimsY(t);
    if (t.tileIds.empty())
        return Bytes(n, 0);
    if (t.tileIds.size() != n)
        Fail("the tile ids do not cover the vertices");
    return ToChunkMajor(t, t.tileIds);
}

// The two-bit grid, chunk-major: 8 bytes a chunk row, quad 4k + i of a row
// in bits 2i and 2i + 1.
Bytes TwoBitGrid(const MapwTerrain &t) {
    const size_t quads = (size_t)DimsX(t) * DimsY(t);
    if (!t.variants.empty() && t.variants.size() != quads)
        Fail("the variants do not cover the quads");
    Bytes out(quads / 4, 0);
    for (uint32_t y = 0; y < DimsY(t); ++y) {
        for (uint32_t x = 0; x < DimsX(t); ++x) {
            const uint8_t v = t.variants.empty() ? 0 : t.variants[(size_t)y * DimsX(t) + x];
            // A larger value would spill into the bits of the neighbouring quads, which are merged
            // with OR.
            if (v > 3)
                Fail("a variant above 3");
            const uint32_t index = ChunkMajor(t, x, y);
            // Index 5 goes to byte 1, bits 2 and 3. A chunk row has 32 quads, a multiple of four,
            // so no byte is shared between rows.
            out[index / 4] |= (uint8_t)(v << (2 * (index % 4)));
        }
    }
    return out;
}

// A list of tags 4 and 5: 8 bits count, 3 bits width, the values, padding.
Bytes PackedList(const std::vector<uint8_t> &values) {
    if (values.size() > 255)
        Fail("a tile list of more than 255 entries");
    Bits bits;
    bits.Write(8, (uint32_t)values.size());
    if (values.empty())
        return bits.bytes;
    uint32_t largest = 0;
    for (uint8_t v : values)
        largest = std::max<uint32_t>(largest, v);
    // The 3-bit width field reaches 7 at most, so values must fit in 7 bits.
    if (largest > 127)
        Fail("a tile list value above 127");
    const uint32_t width = std::max<uint32_t>(1, BitLength(largest));
    bits.Write(3, width);
    for (uint8_t v : values)
        bits.Write(width, v);
    return bits.bytes;
}

// Huffman code lengths of the symbols with the given frequencies, at most
// MAX_LENGTH bits; a single symbol gets one bit.
std::vector<uint32_t> CodeLengths(const std::vector<uint32_t> &frequency) {
    std::vector<uint32_t> weights = frequency;
    for (;;) {
        std::vector<uint32_t> lengths(frequency.size(), 0);
        struct Node {
            uint64_t weight;
            int left, right, symbol;
        };
        std::vector<Node> nodes;
        using Entry = std::pair<uint64_t, int>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
        for (size_t s = 0; s < weights.size(); ++s) {
            // Tests the original frequency, so unused symbols keep length 0 in each retry even
            // though the weights change.
            if (!frequency[s])
                continue;
            nodes.push_back({weights[s], -1, -1, (int)s});
            queue.push({weights[s], (int)nodes.size() - 1});
        }
        // A lone symbol would be the root at depth 0 and get a code of no bits.
        if (nodes.size() == 1) {
            lengths[nodes[0].symbol] = 1;
            return lengths;
        }
        while (queue.size() > 1) {
            const Entry a = queue.top();
            queue.pop();
            const Entry b = queue.top();
            queue.pop();
            nodes.push_back({a.first + b.first, a.second, b.second, -1});
            queue.push({a.first + b.first, (int)nodes.size() - 1});
        }
        uint32_t longest = 0;
        // Walks the tree with an explicit stack. Leaves carry their symbol and joined nodes carry
        // -1.
        std::vector<std::pair<int, uint32_t>> stack = {{queue.top().second, 0}};
        while (!stack.empty()) {
            const auto [index, depth] = stack.back();
            stack.pop_back();
            const Node &node = nodes[index];
            if (node.symbol >= 0) {
                lengths[node.symbol] = depth;
                longest = std::max(longest, depth);
            } else {
                stack.push_back({node.left, depth + 1});
                stack.push_back({node.right, depth + 1});
            }
        }
        if (longest <= MAX_LENGTH)
            return lengths;
        // Halving with rounding up flattens the weights but never takes a used one to zero.
        // Repeated often enough they all become 1, and a tree of at most 1024 equal weights is no
        // deeper than 10, so the retries end.
        for (uint32_t &w : weights)
            w = (w + 1) / 2;
    }
}

// One chunk of the height stream.
void WriteChunk(const MapwTerrain &t, uint32_t chunk, Bits *bits) {
    const int32_t *blocks = Block(t, chunk * 64);
    int32_t lowA = INT32_MAX, highA = INT32_MIN, lowB = INT32_MAX, highB = INT32_MIN;
    std::vector<uint32_t> frequency(SYMBOLS, 0);
    auto symbolOf = [](int32_t c) -> uint32_t {
        // -512 becomes symbol 0 and 510 becomes 1022. 511 would collide with ESCAPE, so it is
        // escaped.
        return c >= -512 && c <= 510 ? (uint32_t)(c + 512) : ESCAPE;
    };
    for (uint32_t b = 0; b < 64; ++b) {
        // Without coefficients, blocks points at one shared zero block, so the pointer must stay
        // where it is.
        const int32_t *c = t.coefficients.empty() ? blocks : blocks + 16 * b;
        lowA = std::min(lowA, c[0]);
        highA = std::max(highA, c[0]);
        // c[0] is left out of the frequencies because it is written as a plain offset from lowA.
        // The other 15 of each block give 960 symbols a chunk, so the code table is never empty.
        for (uint32_t k = 1; k < 16; ++k) {
            const uint32_t s = symbolOf(c[k]);
            ++frequency[s];
            if (s == ESCAPE) {
                lowB = std::min(lowB, c[k]);
                highB = std::max(highB, c[k]);
            }
        }
    }
    // No coefficient was escaped, so the limits still hold their start values, which would fail
    // the range check below.
    if (lowB > highB)
        lowB = highB = 0;
    // Bits for the largest offset from the low end: values from -40 to 60 span 100 and need 7. The
    // minimum of 1 is needed because the header stores the width less one.
    const uint32_t widthA = std::max<uint32_t>(1, BitLength((uint32_t)(highA - lowA)));
    const uint32_t widthB = std::max<uint32_t>(1, BitLength((uint32_t)(highB - lowB)));
    // The low ends are stored in 16 bits and the widths, less one, in 4, so no width above 16 can
    // be written.
    if (lowA < -32768 || lowA > 32767 || widthA > 16 || lowB < -32768 || lowB > 32767 || widthB > 16)
        Fail("coefficients beyond the codec's ranges");
    bits->Write(16, (uint16_t)lowA);
    bits->Write(4, widthA - 1);
    bits->Write(16, (uint16_t)lowB);
    bits->Write(4, widthB - 1);
    bits->Align();

    // The table: the symbols by length, then by value; canonical codes.
    const std::vector<uint32_t> lengths = CodeLengths(frequency);
    uint32_t counts[MAX_LENGTH + 1] = {};
    for (uint32_t l : lengths)
        if (l)
            ++counts[l];
    uint32_t largest = 0;
    for (uint32_t l = 1; l <= MAX_LENGTH; ++l)
        largest = std::max(largest, counts[l]);
    // One width serves all the per-length counts, so it is sized for the largest of them.
    const uint32_t width = largest ? BitLength(largest) : 1;
    bits->Write(8, width - 1);
    for (uint32_t l = 1; l <= MAX_LENGTH; ++l)
        bits->Write(width, counts[l]);
    std::vector<uint32_t> code(SYMBOLS, 0);
    uint32_t next = 0;
    // Codes count up within a length and double on moving to the next. Lengths 1, 2, 2 give 0, 10
    // and 11 in binary. The counts and the symbol order are thus enough to rebuild the codes, and
    // none of them is stored.
    for (uint32_t l = 1; l <= MAX_LENGTH; ++l) {
        for (uint32_t s = 0; s < SYMBOLS; ++s) {
            if (lengths[s] != l)
                continue;
            bits->Write(10, s);
            code[s] = next++;
        }
        next *= 2;
    }
    for (uint32_t b = 0; b < 64; ++b) {
        const int32_t *c = t.coefficients.empty() ? blocks : blocks + 16 * b;
        bits->Write(widthA, (uint32_t)(c[0] - lowA));
        for (uint32_t k = 1; k < 16; ++k) {
            const uint32_t s = symbolOf(c[k]);
            bits->Write(lengths[s], code[s]);
            // The full value follows its ESCAPE code at once, as an offset from lowB.
            if (s == ESCAPE)
                bits->Write(widthB, (uint32_t)(c[k] - lowB));
        }
    }
    // Each chunk's data ends on a byte boundary, so the next chunk, or the tag after the stream,
    // starts on a fresh byte.
    bits->Align();
}

// The shadow record of chunk `chunk`: u32 count, the code, the quad mask.
void PutShadowRecord(Bytes *out, const MapwTerrain &t, uint32_t chunk) {
    // The code of an all-clear map is computed once and shared by the chunks that have no shadow
    // map of their own.
    static const Bytes clearCode = MapwShadowCode(Bytes(SHADOW_BYTES, 0));
    static const Bytes clearMask(128, 0);
    const Bytes *code = &clearCode, *mask = &clearMask;
    // Holds this chunk's code while the pointer refers to it, so it must outlive the writes at the
    // end.
    Bytes own;
    if (chunk < t.shadows.size() && !t.shadows[chunk].empty()) {
        if (t.shadows[chunk].size() != SHADOW_BYTES)
            Fail("a shadow map of another size than 272 x 272 bits");
        own = MapwShadowCode(t.shadows[chunk]);
        code = &own;
    }
    if (chunk < t.quadMasks.size() && !t.quadMasks[chunk].empty()) {
        if (t.quadMasks[chunk].size() != 128)
            Fail("a quad mask of another size than 128 bytes");
        mask = &t.quadMasks[chunk];
    }
    Put32(out, (uint32_t)code->size());
    PutBytes(out, *code);
    PutBytes(out, *mask);
}

Bytes ShinyRecord(const MapwTerrain &t) {
    Bytes out;
    Put8(&out, 0);
    PutF32(&out, t.shinyValues.normalScale);
    PutF32(&out, t.shinyValues.height);
    PutF32(&out, t.shinyValues.scale);
    PutF32(&out, t.shinyValues.strength);
    return out;
}

// Result in radians. A step of 254 gives about 1.5708, a quarter turn, and a step of 127 gives
// half of that.
float SunAngle(const MapwTerrain &t) {
    return (float)(t.sunStep * 282.74334716796875 / 45720.0);
}

// The light intensities of the row-major heights, row by row.
std::vector<uint8_t> Intensities(const MapwTerrain &t, const std::vector<float> &heights) {
    const uint32_t w = DimsX(t), h = DimsY(t);
    const float angle = SunAngle(t);
    const MathVec3 light = {cosf(angle), 0.0f, sinf(angle)};
    auto at = [&](int32_t x, int32_t y, float centre) {
        if (x < 0 || y < 0 || x >= (int32_t)w || y >= (int32_t)h)
            return centre;
        return heights[(size_t)y * w + x];
    };
    // normalise((C - B) x (A - B)), normalised once more.
    auto normal = [](const MathVec3 &a, const MathVec3 &b, const MathVec3 &c) {
        const MathVec3 u = {c.x - b.x, c.y - b.y, c.z - b.z};
        const MathVec3 v = {a.x - b.x, a.y - b.y, a.z - b.z};
        MathVec3 n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        MathVec3Normalize(&n, n);
        // The reciprocal square root is approximate, so the second pass can still alter the result
        // and is not redundant.
        MathVec3Normalize(&n, n);
        return n;
    };
    std::vector<uint8_t> out((size_t)w * h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const float centre = heights[(size_t)y * w + x];
            const MathVec3 p0 = {0, -96.0f, at((int32_t)x, (int32_t)y - 1, centre)};
            const MathVec3 p1 = {-96.0f, 0, at((int32_t)x - 1, (int32_t)y, centre)};
            const MathVec3 p2 = {0, 0, centre};
            const MathVec3 p3 = {96.0f, 0, at((int32_t)x + 1, (int32_t)y, centre)};
            const MathVec3 p4 = {0, 96.0f, at((int32_t)x, (int32_t)y + 1, centre)};
            // The corner order makes all four normals point towards positive z. Swapping two
            // arguments would flip one and cancel part of the sum.
            const MathVec3 n0 = normal(p0, p2, p1), n1 = normal(p0, p3, p2), n2 = normal(p1, p2, p4),
                           n3 = normal(p2, p3, p4);
            MathVec3 n = {n0.x + n1.x + n2.x + n3.x, n0.y + n1.y + n2.y + n3.y, n0.z + n1.z + n2.z + n3.z};
            MathVec3Normalize(&n, n);
            float d = n.x * light.x + n.z * light.z;
            d = d < 0.0f ? 0.0f : d > 1.0f ? 1.0f : d;
            // The fourth power lifts dim values strongly. On flat ground at sun step 127, d is
            // about 0.707, r about 0.293 and the intensity about 0.993, stored as 253.
            const float r = 1.0f - d;
            const float intensity = 1.0f - r * r * r * r;
            out[(size_t)y * w + x] = (uint8_t)MathRoundToUnsigned(intensity * 255.0f);
        }
    }
    return out;
}

} // namespace

// The chunk counts must be set first, since they size the coefficients. Existing coefficients are
// replaced, and height is called once for each vertex, block by block and not in row order.
void MapwTerrainSetHeights(MapwTerrain *terrain, const std::function<float(uint32_t vx, uint32_t vy)> &height) {
    MapwTerrain &t = *terrain;
    t.coefficients.assign((size_t)ChunkCount(t) * 64 * 16, 0);
    for (uint32_t chunk = 0; chunk < ChunkCount(t); ++chunk) {
        const uint32_t cx = chunk % t.chunksX, cy = chunk / t.chunksX;
        for (uint32_t b = 0; b < 64; ++b) {
            // Block 10 of a chunk is in column 2 of block row 1, so it starts 8 vertices right of
            // and 4 below the chunk's corner.
            const uint32_t x0 = CHUNK * cx + 4 * (b % 8), y0 = CHUNK * cy + 4 * (b / 8);
            double y[16], c[16];
            for (uint32_t i = 0; i < 4; ++i)
                for (uint32_t j = 0; j < 4; ++j)
                    y[4 * i + j] = height(x0 + j, y0 + i);
            Inverse(y, c);
            int32_t *out = t.coefficients.data() + 16 * (64 * chunk + b);
            // Rounding makes the heights approximate. Each vertex sums nine coefficients with
            // sign, each off by at most a half, so it can differ from the request by up to 4.5. A
            // constant whole height comes back exactly.
            for (uint32_t k = 0; k < 16; ++k)
                out[k] = (int32_t)std::lround(c[k]);
        }
    }
}

// Runs the stored coefficients through the decoder's transform, so these are the heights after
// rounding, in row-major order. Anything that must agree with the encoded ground should use them
// and not the function given to MapwTerrainSetHeights.
std::vector<float> MapwTerrainHeights(const MapwTerrain &t) {
    std::vector<float> out((size_t)DimsX(t) * DimsY(t));
    for (uint32_t chunk = 0; chunk < ChunkCount(t); ++chunk) {
        const uint32_t cx = chunk % t.chunksX, cy = chunk / t.chunksX;
        for (uint32_t b = 0; b < 64; ++b) {
            int32_t h[16];
            Transform(Block(t, 64 * chunk + b), h);
            const uint32_t x0 = CHUNK * cx + 4 * (b % 8), y0 = CHUNK * cy + 4 * (b / 8);
            for (uint32_t i = 0; i < 4; ++i)
                for (uint32_t j = 0; j < 4; ++j)
                    out[(size_t)(y0 + i) * DimsX(t) + x0 + j] = (float)h[4 * i + j];
        }
    }
    return out;
}

std::vector<uint8_t> MapwTerrainHeightStream(const MapwTerrain &t) {
    Bits bits;
    for (uint32_t chunk = 0; chunk < ChunkCount(t); ++chunk)
        WriteChunk(t, chunk, &bits);
    return bits.bytes;
}

// Each row is coded alone as run lengths that alternate between clear and set, starting with
// clear. A clear row of 272 bits becomes 255, 18 and a fully set one 0, 255, 18. The input must
// hold rows * pitch bytes.
std::vector<uint8_t> MapwShadowCode(const std::vector<uint8_t> &bits, uint32_t bitsPerRow, uint32_t pitch,
                                    uint32_t rows) {
    Bytes out;
    auto run = [&](uint32_t length) {
        // A byte of 255 means 254 bits with the same run continuing, so a run of 600 is 255, 255,
        // 92. A run of exactly 254 fits in one byte, and an empty run is a 0 byte.
        for (; length > 254; length -= 254)
            out.push_back(255);
        out.push_back((uint8_t)length);
    };
    for (uint32_t row = 0; row < rows; ++row) {
        auto bit = [&](uint32_t k) -> uint32_t { return (bits[(size_t)row * pitch + k / 8] >> (7 - k % 8)) & 1; };
        uint32_t current = 0, length = 0;
        for (uint32_t k = 0; k < bitsPerRow; ++k) {
            if (bit(k) == current) {
                ++length;
                continue;
            }
            run(length); // the first run of clear bits may be empty
            current = bit(k);
            length = 1;
        }
        run(length);
    }
    return out;
}

// The sections carry a tag but no size, so their order and exact lengths matter: a reader can find
// the next tag only by decoding the section before it.
std::vector<uint8_t> MapwTerrainChunk(const MapwTerrain &t) {
    if (!t.chunksX || !t.chunksY || t.chunksX > 256 || t.chunksY > 256 || t.viewChunks > 63)
        Fail("chunk counts of 1 to 256, a view distance below 64");
    Bytes out;
    Put32(&out, MAGIC);
    Put32(&out, t.version);
    Put8(&out, 0);
    // The chunk counts are stored less one, so that 256 fits in a byte. The view distance must
    // stay below 64 to keep clear of the 0x80 flag. Two by three chunks with a view of 10 give
    // 0x0102608A.
    Put32(&out, t.viewChunks | 0x80 | 96u << 8 | (t.chunksY - 1) << 16 | (t.chunksX - 1) << 24);
    Put8(&out, t.sunStep);
    Put16(&out, t.color);
    Put8(&out, t.ambient);
    Put8(&out, t.diffuse);
    Put8(&out, 1);
    PutBytes(&out, MapwTerrainHeightStream(t));
    Put8(&out, 2);
    PutBytes(&out, TileIds(t));
    Put8(&out, 4);
    PutBytes(&out, PackedList(t.tileTypes));
    Put8(&out, 5);
    PutBytes(&out, PackedList(t.tileValues));
    Put8(&out, 3);
    PutBytes(&out, TwoBitGrid(t));
    if (t.omitShadows) {
        Put8(&out, 0xEE);
    } else {
        Put8(&out, 7);
        for (uint32_t chunk = 0; chunk < ChunkCount(t); ++chunk)
            PutShadowRecord(&out, t, chunk);
    }
    // Tag 3 was already used for the two-bit grid, so only its place after the shadow section
    // tells this record apart.
    if (t.shiny) {
        Put8(&out, 3);
        PutBytes(&out, ShinyRecord(t));
    }
    Put8(&out, 255);
    return out;
}

// Writes the same terrain with its values unpacked and a size on each section. The section order
// follows MapwTerrainChunk, with the computed intensities added under tag 9 before the shadows.
std::vector<uint8_t> MapwTerrainBloated(const MapwTerrain &t) {
    Bytes out;
    Put32(&out, MAGIC);
    Put32(&out, t.version);
    Bytes dims;
    Put32(&dims, DimsX(t));
    Put32(&dims, DimsY(t));
    // 3072 is the length of one chunk side: 32 vertices at the 96-unit spacing that Intensities
    // also uses.
    PutF32(&dims, (float)t.viewChunks * 3072.0f);
    PutF32(&dims, SunAngle(t));
    Put16(&dims, t.color);
    // Maps the byte range 0 to 255 onto 0.0 to 2.0.
    PutF32(&dims, (float)(t.ambient * 2.0 / 255.0));
    PutF32(&dims, (float)(t.diffuse * 2.0 / 255.0));
    PutTagged(&out, 0, dims);
    // Both orders are needed. The intensities look up neighbours across chunk borders in the
    // row-major heights, while the section stores them chunk by chunk.
    const std::vector<float> heights = MapwTerrainHeights(t);
    const std::vector<float> chunkHeights = ToChunkMajor(t, heights);
    Bytes heightBytes(chunkHeights.size() * 4);
    memcpy(heightBytes.data(), chunkHeights.data(), heightBytes.size());
    PutTagged(&out, 1, heightBytes);
    PutTagged(&out, 2, TileIds(t));
    // Here the lists are a count byte and one plain byte a value, without the bit packing of
    // PackedList.
    auto list = [](const std::vector<uint8_t> &values) {
        Bytes body = {(uint8_t)values.size()};
        PutBytes(&body, values);
        return body;
    };
    PutTagged(&out, 4, list(t.tileTypes));
    PutTagged(&out, 5, list(t.tileValues));
    PutTagged(&out, 3, TwoBitGrid(t));
    PutTagged(&out, 9, ToChunkMajor(t, Intensities(t, heights)));
    Bytes records;
    for (uint32_t chunk = 0; chunk < ChunkCount(t); ++chunk) {
        // The section still holds one record a chunk when shadows are omitted: an empty code and a
        // clear mask of 128 bytes.
        if (t.omitShadows) {
            Put32(&records, 0);
            PutBytes(&records, Bytes(128, 0));
        } else {
            PutShadowRecord(&records, t, chunk);
        }
    }
    PutTagged(&out, 7, records);
    if (t.shiny)
        PutTagged(&out, 3, ShinyRecord(t));
    PutTagged(&out, 255, {});
    return out;
}
