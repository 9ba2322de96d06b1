// The programmed water materials, built from the program tokens below on
// first use.
#include "engine/map/mapwaterprograms.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "engine/gr/grmatfile.h"
#include "engine/gr/grprogramcode.h"

namespace {

using namespace grcode;

// Encodes two pairs of vertex and pixel programs as token arrays and wraps each pair in a material
// file held in memory. The register and name tables describe the constants a program reads, and
// s_programs joins them to the tokens. BuildFile writes the fixed chunks and hands the rest to
// PutShaderChunk, which picks the pair by technique. Counts, sizes and offsets not yet known go
// out as zero and are patched once their target is written, so the order of writes fixes the
// layout.
constexpr u32 T(u32 n) {
    return Dst(REG_TEXTURE, n);
}
// Lower case builds a source token and the capital T a destination token for the same texture
// register; an instruction's first operand takes the destination form.
constexpr u32 t(u32 n, u32 swizzle = SWZ) {
    return Src(REG_TEXTURE, n, swizzle);
}
constexpr u32 V0 = Src(REG_INPUT, 0);
constexpr u32 O_POS(u32 mask) {
    return Dst(REG_RASTOUT, 0, mask);
}
constexpr u32 OT(u32 n, u32 mask = MASK_ALL) {
    return Dst(REG_TEXCRDOUT, n, mask);
}
// The destination form of a constant register, needed because OP_DEF writes the register that
// later instructions read through c().
constexpr u32 DEF_C(u32 n) {
    return Dst(REG_CONST, n);
}

// Vertex constants: the world-view-projection (c0..c3), the world-view
// (c4..c6) and the texture transforms of sets 0..3 (three registers each
// from c7).
enum : u32 { VC_WVP = 0, VC_WV = 4, VC_TEX = 7 };
// Pixel constants.
enum : u32 { PC_ABSORPTION = 0, PC_FRESNEL = 1, PC_PATTERN = 2, PC_SPECULAR = 3 };

// Position, camera-space position r0 (w = 1), coordinate sets 0 to 2.
#define VS_BODY                                                                                                  \
    OP_DCL, 0x80000000u, Dst(REG_INPUT, 0), OP_DEF, DEF_C(20), F(0), F(0), F(0), F(1), OP_DEF, DEF_C(21),       \
        F(0.5f), F(0.5f), F(0.5f), F(0.5f), OP_DP4, O_POS(MASK_X), V0, c(VC_WVP), OP_DP4, O_POS(MASK_Y), V0,       \
        c(VC_WVP + 1), OP_DP4, O_POS(MASK_Z), V0, c(VC_WVP + 2), OP_DP4, O_POS(0x8), V0, c(VC_WVP + 3), OP_DP4,    \
        R(0, MASK_X), V0, c(VC_WV), OP_DP4, R(0, MASK_Y), V0, c(VC_WV + 1), OP_DP4, R(0, MASK_Z), V0,              \
        c(VC_WV + 2), OP_MOV, R(0, 0x8), c(20, SWZ_W), VS_SET(0), VS_SET(1), VS_SET(2)
// Set n reads three rows from c(7 + 3n), so set 1 uses c10 to c12. The third row's result goes to
// both z and w, which gives a projected lookup its divisor in w.
#define VS_SET(n)                                                                                                \
    OP_DP4, OT(n, MASK_X), r(0), c(VC_TEX + 3 * (n)), OP_DP4, OT(n, MASK_Y), r(0), c(VC_TEX + 3 * (n) + 1), OP_DP4, \
        OT(n, MASK_ZW), r(0), c(VC_TEX + 3 * (n) + 2)

// Technique 3: set 3 is the Fresnel ramp at |cos| of the angle between the
// view ray and the surface's normal (the world z axis in camera space).
const u32 VS_FRESNEL[] = {
    VS_VERSION,
    VS_BODY,
    OP_MOV, R(1, MASK_X), c(VC_WV, SWZ_Z),
    OP_MOV, R(1, MASK_Y), c(VC_WV + 1, SWZ_Z),
    OP_MOV, R(1, MASK_Z), c(VC_WV + 2, SWZ_Z),
    OP_DP3, R(2, MASK_X), r(0), r(1),
    OP_DP3, R(2, MASK_Y), r(0), r(0),
    OP_RSQ, R(2, MASK_Y), r(2, SWZ_Y),
    OP_MUL, R(2, MASK_X), r(2, SWZ_X), r(2, SWZ_Y),
    OP_MAX, R(2, MASK_X), r(2, SWZ_X), r(2, SWZ_X, MOD_NEGATE),
    OP_MOV, OT(3, MASK_X), r(2, SWZ_X),
    OP_MOV, OT(3, MASK_YZW), c(21),
    OP_END,
};

// Technique 4: set 3 places the sun highlight.
const u32 VS_SUN[] = {
    VS_VERSION,
    VS_BODY,
    VS_SET(3),
    OP_END,
};

// r0 gathers the colour, so the blend must come first and the two additions after it. With f =
// 0.25 the blend gives a quarter of the reflection and three quarters of the absorption colour. c4
// is defined inside the program and therefore has no entry in the register table.
const u32 PS_FRESNEL[] = {
    PS_VERSION,
    OP_DEF, DEF_C(4), F(0.125f), F(0.125f), F(0.125f), F(0),
    OP_TEX, T(0), OP_TEX, T(1), OP_TEX, T(2), OP_TEX, T(3),
    OP_MUL, R(1, MASK_A), t(3, SWZ_W), c(PC_FRESNEL, SWZ_W),    // f
    OP_LRP, R(0, MASK_RGB), r(1, SWZ_W), t(1), c(PC_ABSORPTION), // f r + (1 - f) a
    OP_MAD, R(0, MASK_RGB), t(0), c(PC_PATTERN), r(0),
    OP_MAD, R(0, MASK_RGB), t(2), c(4), r(0),
    OP_MOV, R(0, MASK_A), c(PC_ABSORPTION, SWZ_W),
    OP_END,
};

// The weight here is the constant's alpha alone, copied to r1 for the blend. Texture 3 no longer
// scales the weight; its texel, times c3, is added to the colour instead.
const u32 PS_SUN[] = {
    PS_VERSION,
    OP_DEF, DEF_C(4), F(0.125f), F(0.125f), F(0.125f), F(0),
    OP_TEX, T(0), OP_TEX, T(1), OP_TEX, T(2), OP_TEX, T(3),
    OP_MOV, R(1), c(PC_FRESNEL),
    OP_LRP, R(0, MASK_RGB), r(1, SWZ_W), t(1), c(PC_ABSORPTION),
    OP_MAD, R(0, MASK_RGB), t(0), c(PC_PATTERN), r(0),
    OP_MAD, R(0, MASK_RGB), t(2), c(4), r(0),
    OP_MAD, R(0, MASK_RGB), t(3), c(PC_SPECULAR), r(0),
    OP_MOV, R(0, MASK_A), c(PC_ABSORPTION, SWZ_W),
    OP_END,
};

// The registers and names arrays run in parallel: entry i of one describes entry i of the other,
// for constantCount entries.
struct ProgramInfo {
    const u32 *tokens;
    u32 count;
    u32 constantCount;
    const u32 *registers; // first | count << 16
    const char *const *names;
};

// Each entry holds the first register in its low half and the register count in its high half: (7
// + 3) | 3 << 16 is 0x3000A, c10 to c12. The fourth texture transform is absent because this
// program computes set 3 itself.
const u32 REG_VS_FRESNEL[] = {VC_WVP | 4u << 16, VC_WV | 3u << 16, VC_TEX | 3u << 16, (VC_TEX + 3) | 3u << 16,
                              (VC_TEX + 6) | 3u << 16};
const u32 REG_VS_SUN[] = {VC_WVP | 4u << 16,         VC_WV | 3u << 16,         VC_TEX | 3u << 16,
                          (VC_TEX + 3) | 3u << 16, (VC_TEX + 6) | 3u << 16, (VC_TEX + 9) | 3u << 16};
// Shared by both vertex programs, so the order must match both register tables. The technique 3
// table has five entries and leaves the sixth name unused.
const char *const NAMES_VS[] = {"grWorldViewProj", "grWorldView", "grTexTrans0", "grTexTrans1", "grTexTrans2",
                                "grTexTrans3"};
const u32 REG_PS_FRESNEL[] = {PC_ABSORPTION | 1u << 16, PC_FRESNEL | 1u << 16, PC_PATTERN | 1u << 16};
const u32 REG_PS_SUN[] = {PC_ABSORPTION | 1u << 16, PC_FRESNEL | 1u << 16, PC_PATTERN | 1u << 16,
                          PC_SPECULAR | 1u << 16};
const char *const NAMES_PS[] = {"waterAbsorption", "waterFresnel", "waterPattern", "waterSpecularColor"};

// The constant count comes from the register table, not the names, so a longer shared name list is
// cut to what the program reads. The arguments must be arrays, since arrsize needs their length.
#define PROGRAM(tokens, regs, names) {tokens, arrsize(tokens), arrsize(regs), regs, names}

// Vertex then pixel program of technique 3, then the same for technique 4. PutShaderChunk and the
// callers of MapWaterProgramTokens select by these positions.
const ProgramInfo s_programs[4] = {
    PROGRAM(VS_FRESNEL, REG_VS_FRESNEL, NAMES_VS),
    PROGRAM(PS_FRESNEL, REG_PS_FRESNEL, NAMES_PS),
    PROGRAM(VS_SUN, REG_VS_SUN, NAMES_VS),
    PROGRAM(PS_SUN, REG_PS_SUN, NAMES_PS),
};

// The 'DX9S' chunk: four samplers (the reflection and the Fresnel ramp or
// the highlight clamped, the others wrapped), the two programs and the technique "high"
// of one pass blending by the source alpha.
void PutShaderChunk(CGrFileWriter &w, u32 technique) {
    const ProgramInfo &vertex = s_programs[technique == 3 ? 0 : 2];
    const ProgramInfo &pixel = s_programs[technique == 3 ? 1 : 3];
    const u32 chunk = w.Put(QMAT_CHUNK_DX9);
    // Patched at the end of the function, when the chunk's length is known.
    const u32 size = w.Put(0);
    w.Put(MAP_WATER_PROGRAM_TEXTURES);
    // A count followed by an offset slot; the Table call further down fills the slot when the
    // table itself is written. The shader and technique tables work the same way.
    const u32 samplerTable = w.Put(0);
    w.Put(2);
    const u32 shaderTable = w.Put(0);
    w.Put(1);
    const u32 techniqueTable = w.Put(0);

    // The first word has four bits set and four values follow it. The lists differ only in the
    // first two of those values, 1 for wrapped and 3 for clamped.
    static const u32 wrapped[] = {(1u << 1) | (1u << 2) | (1u << 5) | (1u << 6), 1, 1, 2, 2};
    static const u32 clamped[] = {(1u << 1) | (1u << 2) | (1u << 5) | (1u << 6), 3, 3, 2, 2};
    const bool clamp[MAP_WATER_PROGRAM_TEXTURES] = {false, true, false, true};
    u32 st = w.Table(samplerTable, MAP_WATER_PROGRAM_TEXTURES);
    for (u32 i = 0; i < MAP_WATER_PROGRAM_TEXTURES; ++i) {
        w.Rel(st + 4 * i, w.Put(i));
        // The count leaves out the leading mask word: 5 - 1 = 4 values.
        w.Put(arrsize(wrapped) - 1);
        u32 rel = w.Put(0);
        w.Rel(rel, w.PutWords(clamp[i] ? clamped : wrapped, arrsize(wrapped)));
    }

    u32 pt = w.Table(shaderTable, 2);
    u32 at = w.Here();
    // The pixel program takes slot 0 of the table and the vertex program slot 1. The pass below
    // names its programs by these slots, so a change of order has to be made in both places.
    GrFileWriteProgram(w, pixel.tokens, pixel.count, pixel.constantCount, pixel.registers, pixel.names);
    w.Rel(pt, at);
    at = w.Here();
    GrFileWriteProgram(w, vertex.tokens, vertex.count, vertex.constantCount, vertex.registers, vertex.names);
    w.Rel(pt + 4, at);

    u32 tt = w.Table(techniqueTable, 1);
    u32 tech = w.Put(QMAT_DATA_CHUNK_TECHNIQUE);
    w.Rel(tt, tech);
    w.Put(0);
    u32 name = w.Put(0);
    w.Put(0);
    w.Put(1);
    u32 passTable = w.Put(0);
    w.Put(0x0101 | 0x0101u << 16);
    w.Rel(name, w.PutString("high"));
    u32 ptab = w.Table(passTable, 1);
    u32 pass = w.Put(0x53534150); // 'PASS'
    w.Rel(ptab, pass);
    w.Put(0);
    static const u32 blendList[] = {(1u << 19) | (1u << 20) | (1u << 27), 0, 5, 6, 1};
    // This count includes the mask word, so it is 5 for three set bits and their values.
    w.Put(arrsize(blendList));
    u32 renderList = w.Put(0);
    w.Put(MAP_WATER_PROGRAM_TEXTURES);
    u32 samplers = w.Put(0);
    w.Put(0); // pixel program
    w.Put(1); // vertex program
    w.Put(MAP_WATER_PROGRAM_TEXTURES);
    u32 coords = w.Put(0);
    u32 transforms = w.Put(0);
    w.Put(0);     // key bits
    w.Put(0x800); // pass flags: the model's texture transforms are loaded
    // The lists are written after the pass's fixed words, which keeps those words contiguous; each
    // Rel then points an earlier zero slot at its list.
    w.Rel(renderList, w.PutWords(blendList, arrsize(blendList)));
    static const u32 samplerIndex[] = {0, 1, 2, 3};
    w.Rel(samplers, w.PutWords(samplerIndex, MAP_WATER_PROGRAM_TEXTURES));
    // Coordinate sets: three-dimensional transforms of camera-space
    // positions; the reflection (and the highlight) projected.
    const u32 coordWords[] = {1, 1 | 0x100, 1, technique == 4 ? 1 | 0x100u : 0xFFFFFFFFu};
    // Set i takes texture transform i. In technique 3 the last set has none, because its vertex
    // program writes the ramp coordinate directly.
    const u32 transformWords[] = {0, 1, 2, technique == 4 ? 3 : 0xFFFFFFFFu};
    w.Rel(coords, w.PutWords(coordWords, MAP_WATER_PROGRAM_TEXTURES));
    w.Rel(transforms, w.PutWords(transformWords, MAP_WATER_PROGRAM_TEXTURES));
    // The size leaves out the chunk's own tag and size words, 8 bytes: a chunk from 100 to 300
    // stores 192.
    w.Set(size, w.Here() - chunk - 8);
}

void BuildFile(u32 technique, CArray<u8> *out) {
    CGrFileWriter w(out);
    w.Put(QMAT_MAGIC);
    w.Put(QMAT_VERSION);
    // 'GRMT': one texture array, four textures, sort class 1.
    w.Put(QMAT_CHUNK_MATERIAL);
    // The bytes after this word: two words and one for each level, which makes 24 with four
    // levels. The literal has to follow any change of QMAT_LEVELS.
    w.Put(24);
    // Packs to 0x01000401 with four textures.
    w.Put(1 | MAP_WATER_PROGRAM_TEXTURES << 8 | 1u << 24);
    w.Put(0);
    for (u32 i = 0; i < QMAT_LEVELS; ++i)
        w.Put(0xFFFFFFFF);
    // 'GRSN': one layer drawing the first texture (the pattern).
    w.Put(QMAT_CHUNK_LAYERS);
    // One count, five offsets and five values: 11 words, 44 bytes.
    w.Put(24 + 5 * 4);
    w.Put(1);
    // Offsets count from their own position. Entry i sits at 12 + 4i from the chunk's start and
    // its value at 32 + 4i, so each offset is 20.
    for (u32 i = 0; i < 5; ++i)
        w.Put((32 + 4 * i) - (12 + 4 * i));
    w.Put(0);          // op
    w.Put(0);          // texture array
    w.Put(0xFFFFFFFF); // no texture transform
    w.Put(0x5);        // texture colour
    w.Put(0);          // texture layer
    PutShaderChunk(w, technique);
}

struct ProgramFiles {
    CArray<u8> bytes[2];
    bool built = false;
};

} // namespace

// The first call builds both files, whichever technique it asks for, so a later call for the other
// one changes neither array and pointers already handed out stay valid. The arrays keep ownership
// of the bytes.
const u8 *MapWaterProgramMaterialData(u32 technique, u32 *bytes) {
    ASSERT(technique == 3 || technique == 4);
    static ProgramFiles s_files;
    if (!s_files.built) {
        BuildFile(3, &s_files.bytes[0]);
        BuildFile(4, &s_files.bytes[1]);
        s_files.built = true;
    }
    CArray<u8> &file = s_files.bytes[technique - 3];
    *bytes = file.Count();
    return file.m_data;
}

// The name list can be longer than *constantCount: program 0 reports 5 constants while its list
// holds 6 names. Callers must stop at the count.
const u32 *MapWaterProgramTokens(u32 index, u32 *count, u32 *constantCount, const char *const **constantNames) {
    ASSERT(index < arrsize(s_programs));
    const ProgramInfo &program = s_programs[index];
    *count = program.count;
    *constantCount = program.constantCount;
    *constantNames = program.names;
    return program.tokens;
}
