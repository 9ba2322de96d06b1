// Baseline JPEG encoder: YCbCr with 2 x 2 chroma subsampling, the example
// quantisation tables of the JPEG standard scaled to quality 95, the
// standard's example Huffman tables, a floating-point AAN forward DCT. All
// tables are built at compile time, so the writer needs no set-up and keeps
// no state between calls.
#include "engine/gr/img/imgjpeg.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

constexpr u32 BLOCK = 64;
constexpr u32 MCU = 16;

// Natural (row-major) index of the k-th coefficient in zig-zag order.
constexpr u8 s_zigzag[BLOCK] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Example tables of the standard (quality 50), in natural order.
constexpr u8 s_lumaBase[BLOCK] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24,  40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
};
constexpr u8 s_chromaBase[BLOCK] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
};

struct QuantTable {
    u8 q[BLOCK]; // natural order
};

// Quality scaling of the usual encoders: below 50 the tables grow by 50 /
// quality, above it they shrink to (200 - 2 quality) percent.
constexpr QuantTable ScaleQuant(const u8 (&base)[BLOCK], u32 quality) {
    QuantTable table = {};
    u32 scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    for (u32 i = 0; i < BLOCK; ++i) {
        u32 q = (base[i] * scale + 50) / 100;
        table.q[i] = (u8)(q < 1 ? 1 : q > 255 ? 255 : q);
    }
    return table;
}

constexpr QuantTable s_lumaQuant = ScaleQuant(s_lumaBase, IMG_JPEG_QUALITY);
constexpr QuantTable s_chromaQuant = ScaleQuant(s_chromaBase, IMG_JPEG_QUALITY);

// Huffman table specifications: code counts per length 1..16 and symbols.
constexpr u8 s_dcLumaBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr u8 s_dcChromaBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr u8 s_dcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr u8 s_acLumaBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr u8 s_acLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};
constexpr u8 s_acChromaBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr u8 s_acChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

// Code and length of every symbol of one table.
struct HuffCodes {
    u16 code[256];
    u8 length[256];
};

// Canonical code assignment: codes of each length count up from the last
// length's next code shifted left.
template <u32 N>
constexpr HuffCodes BuildCodes(const u8 (&bits)[16], const u8 (&values)[N]) {
    HuffCodes codes = {};
    u32 code = 0;
    u32 k = 0;
    for (u32 length = 1; length <= 16; ++length) {
        for (u32 i = 0; i < bits[length - 1]; ++i, ++k, ++code) {
            codes.code[values[k]] = (u16)code;
            codes.length[values[k]] = (u8)length;
        }
        code <<= 1;
    }
    return codes;
}

constexpr HuffCodes s_dcLuma = BuildCodes(s_dcLumaBits, s_dcValues);
constexpr HuffCodes s_dcChroma = BuildCodes(s_dcChromaBits, s_dcValues);
constexpr HuffCodes s_acLuma = BuildCodes(s_acLumaBits, s_acLumaValues);
constexpr HuffCodes s_acChroma = BuildCodes(s_acChromaBits, s_acChromaValues);

// The DCT below leaves coefficient (u, v) scaled by 8 * s[u] * s[v].
constexpr float s_aanScale[8] = {1.0f,         1.387039845f, 1.306562965f, 1.175875602f,
                                 1.0f,         0.785694958f, 0.541196100f, 0.275899379f};

struct Divisors {
    float recip[BLOCK]; // natural order
};

void BuildDivisors(const QuantTable &table, Divisors *div) {
    for (u32 row = 0; row < 8; ++row)
        for (u32 col = 0; col < 8; ++col) {
            u32 i = row * 8 + col;
            div->recip[i] = 1.0f / ((float)table.q[i] * s_aanScale[row] * s_aanScale[col] * 8.0f);
        }
}

// One 8-point forward DCT (Arai, Agui and Nakajima) over data[0], data[step],
// ... data[7 * step].
inline void Fdct8(float *d, u32 step) {
    float tmp0 = d[0] + d[7 * step], tmp7 = d[0] - d[7 * step];
    float tmp1 = d[step] + d[6 * step], tmp6 = d[step] - d[6 * step];
    float tmp2 = d[2 * step] + d[5 * step], tmp5 = d[2 * step] - d[5 * step];
    float tmp3 = d[3 * step] + d[4 * step], tmp4 = d[3 * step] - d[4 * step];

    float tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
    float tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    d[0] = tmp10 + tmp11;
    d[4 * step] = tmp10 - tmp11;
    float z1 = (tmp12 + tmp13) * 0.707106781f;
    d[2 * step] = tmp13 + z1;
    d[6 * step] = tmp13 - z1;

    tmp10 = tmp4 + tmp5;
    tmp11 = tmp5 + tmp6;
    tmp12 = tmp6 + tmp7;
    float z5 = (tmp10 - tmp12) * 0.382683433f;
    float z2 = 0.541196100f * tmp10 + z5;
    float z4 = 1.306562965f * tmp12 + z5;
    float z3 = tmp11 * 0.707106781f;
    float z11 = tmp7 + z3, z13 = tmp7 - z3;
    d[5 * step] = z13 + z2;
    d[3 * step] = z13 - z2;
    d[step] = z11 + z4;
    d[7 * step] = z11 - z4;
}

// Output: the caller's array, grown ahead of each MCU so that the entropy
// coder writes through a plain pointer.
struct JpegOut {
    CArray<u8> *array;
    u8 *pos;
    u64 bits;
    u32 bitCount;

    u32 Count() const { return (u32)(pos - array->m_data); }
    void Reserve(u32 bytes) {
        u32 count = Count();
        array->m_count = count;
        ArrayReserve(*array, bytes);
        pos = array->m_data + count;
    }
    void Byte(u32 b) { *pos++ = (u8)b; }
    void Word(u32 w) {
        Byte(w >> 8);
        Byte(w);
    }
    void Bytes(const u8 *b, u32 n) {
        memcpy(pos, b, n);
        pos += n;
    }

    // Appends `length` (at most 16) bits, stuffing a 0 after every 0xFF.
    void Bits(u32 code, u32 length) {
        bits = bits << length | code;
        bitCount += length;
        while (bitCount >= 8) {
            bitCount -= 8;
            u8 b = (u8)(bits >> bitCount);
            *pos++ = b;
            if (b == 0xFF)
                *pos++ = 0;
        }
    }
    // Pads the last byte with 1 bits.
    void Flush() {
        if (bitCount)
            Bits((1u << (8 - bitCount)) - 1, 8 - bitCount);
        bits = 0;
    }
};

// Worst case of one MCU of six blocks: per block a DC code and 63 AC codes
// of at most 16 + 10 bits, every byte possibly stuffed.
constexpr u32 MCU_MAX_BYTES = 6 * 2 * (27 + 63 * 26) / 8 + 64;

u32 BitLength(u32 value) {
    return value ? 32 - (u32)__builtin_clz(value) : 0;
}

void EncodeBlock(JpegOut *out, float *block, const Divisors &div, const HuffCodes &dc, const HuffCodes &ac,
                 i32 *prevDc) {
    for (u32 row = 0; row < 8; ++row)
        Fdct8(block + row * 8, 1);
    for (u32 col = 0; col < 8; ++col)
        Fdct8(block + col, 8);

    i32 q[BLOCK];
    for (u32 k = 0; k < BLOCK; ++k) {
        u32 n = s_zigzag[k];
        // Round half away from zero without a library call: offset to positive.
        q[k] = (i32)(block[n] * div.recip[n] + 16384.5f) - 16384;
    }
    // Baseline AC values have at most 10 magnitude bits; rounding error must
    // not push one past the table.
    for (u32 k = 1; k < BLOCK; ++k)
        q[k] = q[k] > 1023 ? 1023 : q[k] < -1023 ? -1023 : q[k];

    i32 diff = q[0] - *prevDc;
    *prevDc = q[0];
    u32 magnitude = (u32)(diff < 0 ? -diff : diff);
    u32 size = BitLength(magnitude);
    out->Bits(dc.code[size], dc.length[size]);
    if (size)
        out->Bits((u32)(diff < 0 ? diff - 1 : diff) & ((1u << size) - 1), size);

    u32 run = 0;
    for (u32 k = 1; k < BLOCK; ++k) {
        i32 v = q[k];
        if (!v) {
            ++run;
            continue;
        }
        while (run > 15) {
            out->Bits(ac.code[0xF0], ac.length[0xF0]);
            run -= 16;
        }
        magnitude = (u32)(v < 0 ? -v : v);
        size = BitLength(magnitude);
        u32 symbol = run << 4 | size;
        out->Bits(ac.code[symbol], ac.length[symbol]);
        out->Bits((u32)(v < 0 ? v - 1 : v) & ((1u << size) - 1), size);
        run = 0;
    }
    if (run)
        out->Bits(ac.code[0x00], ac.length[0x00]);
}

void WriteHuffTable(JpegOut *out, u32 classAndId, const u8 (&bits)[16], const u8 *values, u32 count) {
    out->Byte(classAndId);
    out->Bytes(bits, 16);
    out->Bytes(values, count);
}

void WriteHeaders(JpegOut *out, const ImgDims &dims) {
    static const u8 jfif[] = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    out->Word(0xFFD8); // start of image
    out->Word(0xFFE0);
    out->Word(2 + sizeof(jfif));
    out->Bytes(jfif, sizeof(jfif));

    out->Word(0xFFDB); // quantisation tables, zig-zag order
    out->Word(2 + 2 * (1 + BLOCK));
    const QuantTable *tables[] = {&s_lumaQuant, &s_chromaQuant};
    for (u32 t = 0; t < 2; ++t) {
        out->Byte(t);
        for (u32 k = 0; k < BLOCK; ++k)
            out->Byte(tables[t]->q[s_zigzag[k]]);
    }

    out->Word(0xFFC0); // baseline frame: Y sampled 2 x 2, Cb and Cr 1 x 1
    out->Word(17);
    out->Byte(8);
    out->Word(dims.y);
    out->Word(dims.x);
    out->Byte(3);
    const u8 components[] = {1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
    out->Bytes(components, sizeof(components));

    out->Word(0xFFC4);
    out->Word(2 + 4 * 17 + 12 + 12 + 162 + 162);
    WriteHuffTable(out, 0x00, s_dcLumaBits, s_dcValues, 12);
    WriteHuffTable(out, 0x10, s_acLumaBits, s_acLumaValues, 162);
    WriteHuffTable(out, 0x01, s_dcChromaBits, s_dcValues, 12);
    WriteHuffTable(out, 0x11, s_acChromaBits, s_acChromaValues, 162);

    out->Word(0xFFDA); // one scan of all three components
    out->Word(12);
    const u8 scan[] = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
    out->Bytes(scan, sizeof(scan));
}

// Converts the 16 x 16 pixels of an MCU (edges repeated past the image) to
// four level-shifted Y blocks and 2 x 2 averaged Cb and Cr blocks.
void LoadMcu(const u8 *pixels, const ImgDims &dims, u32 mcuX, u32 mcuY, float y[4][BLOCK], float *cb, float *cr) {
    i32 cbSum[BLOCK] = {};
    i32 crSum[BLOCK] = {};
    for (u32 row = 0; row < MCU; ++row) {
        u32 sy = mcuY + row < dims.y ? mcuY + row : dims.y - 1;
        const u8 *line = pixels + (size_t)sy * dims.x * 4;
        for (u32 col = 0; col < MCU; ++col) {
            u32 sx = mcuX + col < dims.x ? mcuX + col : dims.x - 1;
            const u8 *p = line + (size_t)sx * 4;
            i32 b = p[0], g = p[1], r = p[2];
            // Fixed-point JFIF conversion, 16 fraction bits.
            i32 lum = (19595 * r + 38470 * g + 7471 * b + 32768) >> 16;
            i32 blue = (-11059 * r - 21709 * g + 32768 * b + (128 << 16) + 32767) >> 16;
            i32 red = (32768 * r - 27439 * g - 5329 * b + (128 << 16) + 32767) >> 16;
            y[(row >> 3) * 2 + (col >> 3)][(row & 7) * 8 + (col & 7)] = (float)(lum - 128);
            u32 c = (row >> 1) * 8 + (col >> 1);
            cbSum[c] += blue;
            crSum[c] += red;
        }
    }
    for (u32 i = 0; i < BLOCK; ++i) {
        // Alternating rounding bias, so that halves do not all round one way.
        i32 bias = 1 + (i & 1);
        cb[i] = (float)(((cbSum[i] + bias) >> 2) - 128);
        cr[i] = (float)(((crSum[i] + bias) >> 2) - 128);
    }
}

} // namespace

u32 ImgJpegWrite(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                 CArray<u8> *buffer) {
    if (format != GR_FORMAT_XRGB8888 || levels != 1)
        return 0;
    if (!dims.x || !dims.y || dims.x > IMG_JPEG_MAX_DIM || dims.y > IMG_JPEG_MAX_DIM)
        return 0;
    ASSERT(buffer);
    Divisors luma, chroma;
    BuildDivisors(s_lumaQuant, &luma);
    BuildDivisors(s_chromaQuant, &chroma);

    JpegOut out = {buffer, buffer->m_data + buffer->m_count, 0, 0};
    out.Reserve(1024);
    WriteHeaders(&out, dims);

    const u8 *pixels = (const u8 *)levelBits[0];
    float y[4][BLOCK], cb[BLOCK], cr[BLOCK];
    i32 prevDc[3] = {0, 0, 0};
    for (u32 mcuY = 0; mcuY < dims.y; mcuY += MCU) {
        for (u32 mcuX = 0; mcuX < dims.x; mcuX += MCU) {
            out.Reserve(MCU_MAX_BYTES);
            LoadMcu(pixels, dims, mcuX, mcuY, y, cb, cr);
            for (u32 b = 0; b < 4; ++b)
                EncodeBlock(&out, y[b], luma, s_dcLuma, s_acLuma, &prevDc[0]);
            EncodeBlock(&out, cb, chroma, s_dcChroma, s_acChroma, &prevDc[1]);
            EncodeBlock(&out, cr, chroma, s_dcChroma, s_acChroma, &prevDc[2]);
        }
    }
    out.Reserve(16);
    out.Flush();
    out.Word(0xFFD9); // end of image
    buffer->m_count = out.Count();
    return 1;
}
