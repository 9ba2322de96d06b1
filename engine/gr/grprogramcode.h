// Writing programmed material files in the program: the shader model 1 token
// encoding the device's programs are written in, and a writer of the
// material file's little-endian words with its program records. The water,
// the post-processing passes and the footprints build their materials with
// these.
#pragma once

#include <bit>

#include "base/rtl/array.h"
#include "base/rtl/types.h"

namespace grcode {

enum : u32 {
    REG_TEMP = 0,
    REG_INPUT = 1,
    REG_CONST = 2,
    REG_TEXTURE = 3, // ps: t registers
    REG_RASTOUT = 4, // vs: oPos
    REG_ATTROUT = 5, // vs: oD
    REG_TEXCRDOUT = 6,
};

enum : u32 {
    OP_MOV = 1,
    OP_MAD = 4,
    OP_MUL = 5,
    OP_RSQ = 7,
    OP_DP3 = 8,
    OP_DP4 = 9,
    OP_MAX = 11,
    OP_LRP = 18,
    OP_DCL = 31,
    OP_TEX = 66,
    OP_DEF = 81,
    OP_END = 0xFFFF,
};

constexpr u32 VS_VERSION = 0xFFFE0101;
constexpr u32 PS_VERSION = 0xFFFF0101;
constexpr u32 SWZ = 0xE4; // .xyzw
constexpr u32 SWZ_X = 0x00, SWZ_Y = 0x55, SWZ_Z = 0xAA, SWZ_W = 0xFF;
constexpr u32 MASK_ALL = 0xF, MASK_RGB = 0x7, MASK_A = 0x8;
constexpr u32 MASK_X = 0x1, MASK_Y = 0x2, MASK_Z = 0x4, MASK_XY = 0x3, MASK_YZW = 0xE, MASK_ZW = 0xC;
constexpr u32 MOD_NEGATE = 1;
constexpr u32 MOD_BX2 = 4;
constexpr u32 RESULT_SATURATE = 1u << 20;

// A register token of the type and number.
constexpr u32 Reg(u32 type, u32 n) {
    return 0x80000000u | n | ((type & 7) << 28) | ((type >> 3) << 11);
}
// A destination with its write mask; a source with its swizzle and modifier.
constexpr u32 Dst(u32 type, u32 n, u32 mask = MASK_ALL) {
    return Reg(type, n) | mask << 16;
}
constexpr u32 Src(u32 type, u32 n, u32 swizzle = SWZ, u32 modifier = 0) {
    return Reg(type, n) | swizzle << 16 | modifier << 24;
}
// A float as the token that holds it (def instructions).
constexpr u32 F(float value) {
    return std::bit_cast<u32>(value);
}
// Temporaries and constants as destinations and sources.
constexpr u32 R(u32 n, u32 mask = MASK_ALL) {
    return Dst(REG_TEMP, n, mask);
}
constexpr u32 r(u32 n, u32 swizzle = SWZ, u32 modifier = 0) {
    return Src(REG_TEMP, n, swizzle, modifier);
}
constexpr u32 c(u32 n, u32 swizzle = SWZ) {
    return Src(REG_CONST, n, swizzle);
}

} // namespace grcode

// Little-endian words into a growing file; rel fields count from themselves.
class CGrFileWriter {
public:
    explicit CGrFileWriter(CArray<u8> *out) : m_out(out) {}
    u32 Here() const { return m_out->Count(); }
    // Appends a word; returns where it stands.
    u32 Put(u32 value);
    // Overwrites the word at `at`.
    void Set(u32 at, u32 value);
    // Makes the rel field at `field` point at `target`.
    void Rel(u32 field, u32 target) { Set(field, target - field); }
    u32 PutWords(const u32 *words, u32 count);
    // A zero-ended string padded to a word.
    u32 PutString(const char *text);
    // `count` zero words that the rel field at `field` points at.
    u32 Table(u32 field, u32 count);

private:
    CArray<u8> *m_out;
};

// A program record of the shader chunk: size, tokens, and the constants'
// registers (first | count << 16) and names.
void GrFileWriteProgram(CGrFileWriter &w, const u32 *tokens, u32 count, u32 constantCount, const u32 *registers,
                        const char *const *names);
